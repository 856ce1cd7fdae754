// townsim on scene files: the summary line, the grid written as a code map
// that reads back to the very grid the scene walk casts, and the --scene
// variants running on that grid.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/engine_core/program_run.h"
#include "tests/town/scene_kit.h"
#include "town/model_library.h"
#include "town/sim/code_map.h"
#include "town/town_scene.h"

namespace {

// Runs the townsim program as a child process and checks its exit status and standard output
// against scenes built in memory. A test writes its models, builds the scene bytes, saves them to
// the fixture's folder and passes that path on the command line. The grid test also loads the same
// bytes in its own process, so the tool's written map is compared with a cast made without the
// tool.
struct ToolRun {
  int status;
  std::string out;
};

ToolRun Townsim(const std::string& arguments, const std::string& input = "") {
  const std::string command = std::string(TOWNSIM_PROGRAM) + " " + arguments + " 2>/dev/null";
  std::string full = command;
  // The shell's printf expands the escapes, so callers write \\n for a line end; a single quote or
  // a percent sign in the input would be misread. The pipeline's status is that of its last
  // command, the tool.
  if (!input.empty()) full = "printf '" + input + "' | " + command;
  ToolRun run{-1, {}};
  run.status = testkit::RunCommand(full, &run.out);
  return run;
}

class TownsimSceneTest : public scenekit::SceneTest {
 protected:
  // The library is a global that outlives the fixture, so its names are freed between tests.
  void TearDown() override {
    g_modelLibrary.FreeNames();
    SceneTest::TearDown();
  }
  // The temporary stream closes at the end of its statement, so the file is complete before the
  // tool opens it. A second call in one test overwrites the first scene.
  std::string SaveScene(const scenekit::Bytes& bytes) {
    const std::string path = (folder_ / "town.scn").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
};

TEST_F(TownsimSceneTest, TheGridWrittenAsACodeMapReadsBackToTheCastGrid) {
  // Pavement (20) over cells 0..9 x 0..9, an odd code (77) beside it, a
  // crossing (9) row, and a named billboard with a copy.
  Write("pavement.obj", scenekit::GroundObj(0, 0, 40, 40, 0));
  // Cells are 4 units wide, so x 40 to 80 covers cells 10 to 19.
  Write("odd.obj", scenekit::GroundObj(40, 0, 80, 40, 0));
  Write("crossing.obj", scenekit::GroundObj(0, 40, 80, 44, 0));
  Write("box.obj", scenekit::BoxObj());
  const scenekit::Bytes bytes = Build(
      "scene\nmaterial pavement\nuserdata maxMatID int 20\nmaterial odd\nuserdata maxMatID int 77\n"
      "material crossing\nuserdata maxMatID int 9\nmaterial m\n"
      "world\nmesh pavement.obj material pavement\nmesh odd.obj material odd\nmesh crossing.obj material crossing\n"
      "end\nclump sign\natomic root box.obj material m\nuserdata name string Billboard_1\nend\n"
      "instance sign translate 20 0 20\n");
  const std::string scene = SaveScene(bytes);
  const std::string map = (folder_ / "grid.map").string();

  const ToolRun run = Townsim("scene '" + scene + "' --grid-out '" + map + "'");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("world=1 records=2 objects=1 billboards=1 cameras=0 instances=1 uvmaterials=0 skipped=0\n"),
            std::string::npos)
      << run.out;

  std::ifstream in(map);
  std::stringstream text;
  text << in.rdbuf();
  TownGrid fromMap;
  std::string error;
  ASSERT_TRUE(ParseCodeMap(text.str(), &fromMap, &error)) << error;
  TownScene cast;
  ASSERT_EQ(cast.LoadBytes(bytes.data(), bytes.size()), DataProblem::kNone);
  int differing = 0;
  // Counting the differences over the whole grid gives one failure instead of one per cell.
  for (int z = 0; z < TownGrid::kSize; ++z)
    for (int x = 0; x < TownGrid::kSize; ++x) differing += fromMap.Cell(x, z) != cast.Grid().Cell(x, z);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(fromMap.Code(12, 3), 77);
  EXPECT_TRUE(fromMap.IsWalkable(15, 10));

  // Routes on the scene's grid: along the pavement, and none into the odd
  // code's cells.
  const ToolRun path = Townsim("path --scene '" + scene + "'", "0 0 9 0\\n0 0 15 5\\n");
  EXPECT_EQ(path.status, 0);
  // Cells 0 to 9 make ten points, and a straight route keeps just its two ends as corners.
  EXPECT_NE(path.out.find("points=10 corners=2 find=2 path=0,0;9,0\n"), std::string::npos) << path.out;
  // Cell (15, 5) has code 77; a route not found still leaves the exit status 0.
  EXPECT_NE(path.out.find("points=0 corners=0 find=-1 path=\n"), std::string::npos) << path.out;
}

TEST_F(TownsimSceneTest, AFileWithoutAWorldOrUnreadableIsRefused) {
  Write("box.obj", scenekit::BoxObj());
  const std::string noWorld = SaveScene(Build("scene\nmaterial m\nclump c\natomic root box.obj material m\nend\n"));
  struct Row {
    const char* name;
    std::string arguments;
    int status;
  } rows[] = {
      {"no world", "scene '" + noWorld + "'", 1},
      // (bad input exits 1, bad usage 2)
      {"no file", "scene '" + (folder_ / "missing.scn").string() + "'", 1},
      {"no world to run on", "path --scene '" + noWorld + "'", 1},
      {"map and scene", "check --map a --scene b", 2},
      {"grid-out without scene", "path --map a --grid-out b", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Townsim(row.arguments).status, row.status);
  }
  // The summary is still printed for a scene refused with status 1.
  EXPECT_NE(Townsim("scene '" + noWorld + "'").out.find("world=0 records=1 "), std::string::npos);
}

}  // namespace

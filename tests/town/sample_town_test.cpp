// The sample town as the build makes it: town.map's ground written by
// townsim ground, the objects of town_objects.txt after it, built by the
// scene tool and read by the town's scene: the grid the scene casts is
// the map's, cell for cell, and the floor and the houses are there.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/town/scene_kit.h"
#include "town/model_library.h"
#include "town/sim/code_map.h"
#include "town/sim/name_lists.h"
#include "town/town_scene.h"
#include "town/world_object.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SampleTown : public scenekit::SceneTest {
 protected:
  void TearDown() override {
    g_modelLibrary.FreeNames();
    SceneTest::TearDown();
  }
  int Townsim(const std::string& arguments) {
    const std::string command = std::string(TOWNSIM_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output_ += buffer;
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string output_;
};

TEST_F(SampleTown, TheSceneCastsTheMapsGridAndHoldsItsBuildings) {
  const std::string town = std::string(PILLWICK_ASSETS) + "/town/";
  ASSERT_EQ(Townsim("ground " + town + "town.map --textures " + town + "ground_looks.txt -o " +
                    (folder_ / "ground").string()),
            0)
      << output_;
  Write("box.obj", ReadText(town + "box.obj"));
  const scenekit::Bytes bytes =
      Build("scene\n" + ReadText((folder_ / "ground.materials").string()) + ReadText(town + "town_objects.txt"));
  ASSERT_FALSE(bytes.empty());
  TownScene scene;
  ASSERT_TRUE(scene.LoadBytes(bytes.data(), bytes.size()));
  ASSERT_NE(scene.GetGrid(), nullptr);
  TownGrid expected;
  std::string error;
  ASSERT_TRUE(ParseCodeMap(ReadText(town + "town.map"), &expected, &error)) << error;
  int differences = 0, ground = 0;
  for (int32_t z = 0; z < TownGrid::kSize; ++z)
    for (int32_t x = 0; x < TownGrid::kSize; ++x) {
      if (scene.Grid().Cell(x, z) != expected.Cell(x, z) && differences++ < 5)
        ADD_FAILURE() << "cell (" << x << ", " << z << "): " << scene.Grid().Cell(x, z) << " cast, "
                      << expected.Cell(x, z) << " in the map";
      if (expected.Code(x, z) != 255) ++ground;
    }
  EXPECT_EQ(differences, 0);
  EXPECT_EQ(ground, 80 * 80) << "the town lies within cells 0 to 79";
  int floors = 0;
  for (const auto& object : scene.Objects())
    if (object->id == WorldObject::kFloor) ++floors;
  EXPECT_EQ(floors, 1);
  EXPECT_EQ(scene.Counts().instances, 5);
}

TEST_F(SampleTown, GroundRefusesCodesWithoutALookAndBadLooks) {
  Write("map.txt", "gLp\n");
  struct Row {
    const char* looks;
    const char* expect;
  };
  const Row rows[] = {{"13 - 1 2 3\n15 - 1 2 3\n", "no look for the surface code 20"},
                      {"13 - 1 2\n", "looks.txt:1: expected CODE TEXTURE|- R G B"},
                      {"255 - 1 2 3\n", "looks.txt:1"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.looks);
    Write("looks.txt", row.looks);
    output_.clear();
    EXPECT_EQ(Townsim("ground " + (folder_ / "map.txt").string() + " --textures " + (folder_ / "looks.txt").string() +
                      " -o " + (folder_ / "g").string()),
              2);
    EXPECT_NE(output_.find(row.expect), std::string::npos) << output_;
  }
  Write("looks.txt", "13 grass 1 2 3\n15 - 4 5 6\n20 - 7 8 9\n");
  output_.clear();
  ASSERT_EQ(Townsim("ground " + (folder_ / "map.txt").string() + " --textures " + (folder_ / "looks.txt").string() +
                    " -o " + (folder_ / "g").string()),
            0)
      << output_;
  // By hand: cell (1, 0) is the quad from (5.5, 1.5) to (9.5, 5.5), in the
  // colour (4, 5, 6) / 255.
  const std::string obj = ReadText((folder_ / "g.obj").string());
  const std::string c = " 0.01569 0.01961 0.02353";
  EXPECT_NE(obj.find("usemtl code15\nv 5.5 0 1.5" + c + "\nv 5.5 0 5.5" + c + "\nv 9.5 0 5.5" + c + "\nv 9.5 0 1.5" + c +
                     "\nf 5 6 7 8\n"),
            std::string::npos)
      << obj;
  EXPECT_EQ(ReadText((folder_ / "g.materials").string()),
            "material code13 color 1 2 3 255 texture grass\nuserdata maxMatID int 13\n"
            "material code15 color 4 5 6 255\nuserdata maxMatID int 15\n"
            "material code20 color 7 8 9 255\nuserdata maxMatID int 20\n");
}

}  // namespace

namespace {

TEST(SampleTownData, NameListsHoldTheirInventedNames) {
  struct Row {
    const char* file;
    size_t count;
    const char* first;
  };
  const Row rows[] = {{"boyonames.txt", 60, "Adam"}, {"girlynames.txt", 60, "Abby"}, {"streetNames.txt", 12, "Mill Lane"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    std::vector<std::string> names;
    NameLists::SplitEntries(ReadText(std::string(PILLWICK_ASSETS) + "/data/" + row.file), &names);
    ASSERT_EQ(names.size(), row.count);
    EXPECT_EQ(names[0], row.first);
    for (const std::string& name : names) {
      EXPECT_FALSE(name.empty());
      EXPECT_LT(name.size(), 78u) << "one read of the list";
    }
  }
}

}  // namespace

// The sample town as the build makes it: town.map's ground written by
// townsim ground, the objects of town_objects.txt after it, built by the
// scene tool and read by the town's scene: the grid the scene casts is
// the map's, cell for cell, the named buildings, billboards, houses,
// trees and moving water are there, the fountains stand in their basins
// and the townspeople's sources are doors on the pavement.
#include <fstream>
#include <memory>
#include <sstream>
#include <set>
#include <regex>
#include <string>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/core/texture.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "tests/engine_core/program_run.h"
#include "tests/town/scene_kit.h"
#include "tools/tool_kit/headless_engine.h"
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
    std::string out;
    const int status = testkit::RunCommand(std::string(TOWNSIM_PROGRAM) + " " + arguments + " 2>&1", &out);
    output_ += out;
    return status;
  }
  std::string output_;
};

// Every (x, z) pair of the attributes of the elements named `element` in
// an XML file of the sample data.
std::vector<std::pair<float, float>> Points(const std::string& xml, const std::string& element) {
  std::vector<std::pair<float, float>> points;
  const std::regex pattern("<" + element + "\\s+x=\"([-0-9.]+)\"\\s+z=\"([-0-9.]+)\"");
  for (std::sregex_iterator it(xml.begin(), xml.end(), pattern), last; it != last; ++it)
    points.push_back({std::stof((*it)[1]), std::stof((*it)[2])});
  return points;
}

bool HasBillboardTexture(Clump* clump) {
  bool found = false;
  ClumpForAllAtomics(
      clump,
      [](Atomic* atomic, void* data) {
        const MaterialList& list = atomic->geometry->materials;
        for (int32_t i = 0; i < list.count; ++i) {
          const Material* m = MaterialListGet(&list, i);
          if (m != nullptr && m->texture != nullptr && std::strstr(m->texture->name, "billboard") != nullptr)
            *static_cast<bool*>(data) = true;
        }
        return atomic;
      },
      &found);
  return found;
}

// The scene's textures need a device that keeps rasters: the headless
// driver's memory device, not the scene tests' fake one.
class BuiltSampleTown : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkit::EngineOptions start;
    start.flags = kEngineFlagNoFreeLists;
    start.attach = EngineAttachPlugins;
    start.fileSystem = false;
    start.imageFormats = false;
    ASSERT_TRUE(toolkit::StartEngine(start));
  }
  void TearDown() override {
    g_modelLibrary.FreeNames();
    toolkit::StopEngine();
  }
};

// The scene the build wrote into the data tree, read as the town reads it.
TEST_F(BuiltSampleTown, SceneCastsTheMapsGridAndHoldsTheTown) {
  const std::string town = std::string(PILLWICK_ASSETS) + "/town/";
  const std::string file = ReadText(std::string(PILLWICK_GAMEDATA) + "/world/sim2_town.SCN");
  ASSERT_FALSE(file.empty());
  auto scene = std::make_unique<TownScene>();
  ASSERT_EQ(scene->LoadBytes(reinterpret_cast<const uint8_t*>(file.data()), file.size()), DataProblem::kNone);
  ASSERT_NE(scene->GetGrid(), nullptr);
  EXPECT_EQ(scene->Counts().skipped, 0);
  TownGrid expected;
  std::string error;
  ASSERT_TRUE(ParseCodeMap(ReadText(town + "town.map"), &expected, &error)) << error;
  int differences = 0, ground = 0;
  for (int32_t z = 0; z < TownGrid::kSize; ++z)
    for (int32_t x = 0; x < TownGrid::kSize; ++x) {
      if (scene->Grid().Cell(x, z) != expected.Cell(x, z) && differences++ < 5)
        ADD_FAILURE() << "cell (" << x << ", " << z << "): " << scene->Grid().Cell(x, z) << " cast, "
                      << expected.Cell(x, z) << " in the map";
      if (expected.Code(x, z) != 255) ++ground;
    }
  EXPECT_EQ(differences, 0);
  EXPECT_EQ(ground, 80 * 80) << "the town lies within cells 0 to 79";

  // The named buildings, the floor object and the two billboards, whose
  // posters the billboard swapper finds by their textures' names.
  std::multiset<std::string> names;
  int floors = 0;
  for (const auto& object : scene->Objects()) {
    names.insert(object->name);
    if (object->id == WorldObject::kFloor) ++floors;
    if (object->id == WorldObject::kBillboard) {
      EXPECT_TRUE(HasBillboardTexture(object->clump)) << object->name;
    }
  }
  EXPECT_EQ(names, (std::multiset<std::string>{"3_floor_flat", "Bank", "Billboard_1", "Billboard_2", "Library",
                                               "School", "TownHall"}));
  EXPECT_EQ(floors, 1);
  EXPECT_EQ(scene->Counts().billboards, 2);
  // Houses, trees and the second fountain are copies.
  const std::string objects = ReadText(town + "town_objects.txt");
  int instanceLines = 0;
  for (size_t at = 0; (at = objects.find("\ninstance ", at)) != std::string::npos; ++at) ++instanceLines;
  EXPECT_GT(instanceLines, 100);
  EXPECT_EQ(scene->Counts().instances, instanceLines);
  // The fountains' water moves: its material carries the UV animation.
  ASSERT_GE(scene->UvMaterialCount(), 1);
  for (const Material* m : scene->UvMaterials()) {
    ASSERT_NE(m->texture, nullptr) << scene->UvMaterialCount();
    EXPECT_STREQ(m->texture->name, "water");
  }
}

// Surface codes of the map: 17 houses, 19 fountain basins, 20 pavement.
TEST(SampleTownData, FountainsStandInTheirBasinsAndSourcesAreDoorsOnThePavement) {
  const std::string town = std::string(PILLWICK_ASSETS) + "/town/";
  TownGrid grid;
  std::string error;
  ASSERT_TRUE(ParseCodeMap(ReadText(town + "town.map"), &grid, &error)) << error;
  const std::string data = std::string(PILLWICK_ASSETS) + "/data/";
  // Fountains are in world units, four to a cell.
  const auto fountains = Points(ReadText(data + "fountainList.xml"), "fountain");
  EXPECT_EQ(fountains.size(), 2u);
  for (const auto& f : fountains) {
    SCOPED_TRACE(testing::Message() << "fountain " << f.first << ", " << f.second);
    EXPECT_EQ(grid.Code(int32_t(f.first / 4), int32_t(f.second / 4)), 19);
  }
  // Sources are cells: each on the pavement with a house's wall beside it.
  const auto sources = Points(ReadText(data + "waypoints.xml"), "Source");
  EXPECT_EQ(sources.size(), 21u) << "twenty doors and the school";
  for (const auto& s : sources) {
    SCOPED_TRACE(testing::Message() << "source " << s.first << ", " << s.second);
    const int32_t x = int32_t(s.first), z = int32_t(s.second);
    EXPECT_EQ(grid.Code(x, z), 20);
    EXPECT_TRUE(grid.IsWalkable(x, z));
    const bool byHouse = grid.Code(x - 1, z) == 17 || grid.Code(x + 1, z) == 17 || grid.Code(x, z - 1) == 17 ||
                         grid.Code(x, z + 1) == 17;
    EXPECT_TRUE(byHouse);
  }
}

TEST_F(SampleTown, GroundRefusesCodesWithoutALookAndBadLooks) {
  Write("map.txt", "gLp\n");
  struct Row {
    const char* looks;
    const char* expect;
  };
  const Row rows[] = {{"13 - 1 2 3\n15 - 1 2 3\n", "no look for the surface code 20"},
                      {"13 - 1 2\n", "looks.txt:1: expected CODE TEXTURE|- R G B"},
                      {"255 - 1 2 3\n", "looks.txt:1"},
                      {"13 grass 1 2 3 away\n", "looks.txt:1: expected CODE TEXTURE|- R G B [away CODE]"},
                      {"13 - 1 2 3 away 14\n", "looks.txt:1: expected"},
                      {"13 grass 1 2 3 away 255\n", "looks.txt:1: expected"},
                      {"13 grass 1 2 3 turn 14\n", "looks.txt:1: expected"},
                      {"13 grass 1 2 3 away 14 x\n", "looks.txt:1: expected"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.looks);
    Write("looks.txt", row.looks);
    output_.clear();
    EXPECT_EQ(Townsim("ground " + (folder_ / "map.txt").string() + " --textures " + (folder_ / "looks.txt").string() +
                      " -o " + (folder_ / "g").string()),
              1)
        << "bad input, not bad usage";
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
  // A textured code's cell spans its texture once.
  EXPECT_EQ(obj.find("vt 0 0\nvt 0 1\nvt 1 1\nvt 1 0\n"), obj.find('\n') + 1) << obj;
  const std::string w = " 0.003922 0.007843 0.01176";
  EXPECT_NE(obj.find("usemtl code13\nv 1.5 0 1.5" + w + "\nv 1.5 0 5.5" + w + "\nv 5.5 0 5.5" + w + "\nv 5.5 0 1.5" + w +
                     "\nf 1/1 2/2 3/3 4/4\n"),
            std::string::npos)
      << obj;
  EXPECT_EQ(ReadText((folder_ / "g.materials").string()),
            "material code13 color 1 2 3 255 texture grass\nuserdata maxMatID int 13\n"
            "material code15 color 4 5 6 255\nuserdata maxMatID int 15\n"
            "material code20 color 7 8 9 255\nuserdata maxMatID int 20\n");
}


// A lane's texture turns away from its verge: its left edge (u = 0) lies
// on the side across from the verge, where the other lane is, on roads
// running along x and along z.
TEST_F(SampleTown, GroundTurnsALanesTextureAwayFromItsVerge) {
  Write("looks.txt", "14 - 9 9 9\n15 lane 255 255 255 away 14\n");
  struct Row {
    const char* map;
    const char* faces[2];  // the two lane cells, in the order written
  };
  // Corners run (x0, z0), (x0, z1), (x1, z1), (x1, z0); the shared texture
  // coordinates are 1 (0 0), 2 (0 1), 3 (1 1), 4 (1 0). The verge cells
  // come first (code 14), each lane cell's vertices after them.
  const Row rows[] = {
      // across x: the left lane's u = 0 at x1 (+x), the right one's at x0
      {"vLLv\n", {"f 9/4 10/3 11/2 12/1\n", "f 13/1 14/2 15/3 16/4\n"}},
      // across z: the upper lane's u = 0 at z1 (+z), the lower one's at z0
      {"v\nL\nL\nv\n", {"f 9/4 10/1 11/2 12/3\n", "f 13/1 14/4 15/3 16/2\n"}},
      // a verge on both sides: not turned
      {"vLv\n", {"f 9/1 10/2 11/3 12/4\n", nullptr}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.map);
    Write("map.txt", row.map);
    ASSERT_EQ(Townsim("ground " + (folder_ / "map.txt").string() + " --textures " + (folder_ / "looks.txt").string() +
                      " -o " + (folder_ / "g").string()),
              0)
        << output_;
    const std::string obj = ReadText((folder_ / "g.obj").string());
    for (const char* face : row.faces) {
      if (face == nullptr) continue;
      EXPECT_NE(obj.find(face), std::string::npos) << face << obj;
    }
  }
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

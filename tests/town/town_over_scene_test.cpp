// The town's simulation over a real scene: the grid it walks and drives on
// is the one cast from the scene's ground, the scene's clock and lights
// follow the ticks, and teardown in the application's order (scene, then
// town) leaves nothing behind.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>

#include "game/game_services.h"
#include "game/xml_read.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "tests/town/scene_kit.h"
#include "engine/world/light.h"
#include "town/model_library.h"
#include "town/sim/fountain_list.h"
#include "town/sim/people_waypoints.h"
#include "town/sim/town.h"
#include "town/town_scene.h"

namespace {

class TownOverSceneTest : public scenekit::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    g_gameServices = GameServices{};
    names_.Write("data/boyonames.txt", "Al\nBo\n");
    names_.Write("data/girlynames.txt", "Ann\nBea\n");
    names_.Write("data/streetNames.txt", "High Street\nMill Lane\n");
    TiXmlDocument document;
    ASSERT_TRUE(XmlParseText(&document, "<W><Source x='1' z='1'/><Source x='8' z='8'/>"
                                        "<Source x='5' z='2' name='School'/></W>"));
    ASSERT_TRUE(waypoints_.LoadXml(XmlRoot(document)));
  }
  void TearDown() override {
    g_gameServices = GameServices{};
    g_modelLibrary.FreeNames();
    SceneTest::TearDown();
  }

  TempDirectory names_;
  // The town reads its name lists inside the game's data folder.
  CurrentFolder in_{names_.Path()};
  CTestPlatform platform_;
  PeopleWaypoints waypoints_;
  FountainList fountains_;
};

TEST_F(TownOverSceneTest, TheTownWalksOnTheScenesGroundAndDrivesItsClockAndLights) {
  Write("pavement.obj", scenekit::GroundObj(0, 0, 40, 40, 0));
  Write("grass.obj", scenekit::GroundObj(40, 0, 80, 40, 0));
  const scenekit::Bytes bytes = Build(
      "scene\nmaterial pavement\nuserdata maxMatID int 20\nmaterial grass\nuserdata maxMatID int 13\n"
      "world\nmesh pavement.obj material pavement\nmesh grass.obj material grass\nend\n");
  auto scene = std::make_unique<TownScene>();
  ASSERT_EQ(scene->LoadBytes(bytes.data(), bytes.size()), DataProblem::kNone);

  TownContext context;
  context.scene = scene.get();
  context.waypoints = &waypoints_;
  context.fountains = &fountains_;
  auto town = std::make_unique<Town>(context);
  town->SetPopulation(0, 6);
  town->Update(0.02f);  // the load
  ASSERT_TRUE(town->IsLoaded());
  struct Row {
    int x, z;
    int code;
    bool walkable;
  } rows[] = {{0, 0, 20, true}, {9, 9, 20, true}, {10, 0, 13, false}, {19, 9, 13, false}, {20, 0, 255, false},
              {0, 10, 255, false}, {50, 47, 255, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.z));
    EXPECT_EQ(town->Grid().Code(row.x, row.z), row.code);
    EXPECT_EQ(town->Grid().IsWalkable(row.x, row.z), row.walkable);
  }
  EXPECT_EQ(town->People().size(), 6u);

  const float before = scene->GetLight1()->color.red;
  for (int i = 0; i < 30; ++i) town->Update(0.02f);
  EXPECT_NEAR(scene->SceneTime(), 30 * 0.02f, 1e-4f);
  // The town's daylight replaces the scene's starting 0.6.
  EXPECT_NE(scene->GetLight1()->color.red, before);

  // The application's order: the scene goes first, the town after it.
  scene.reset();
  town.reset();
}

}  // namespace

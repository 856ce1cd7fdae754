// The Town: its load (the draws, the holes), the order of a tick through
// recording seams, the pauses, daylight, the fountain's level, sending
// people out, interviews and demand.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/game_random.h"
#include "game/xml_read.h"
#include "game/zadodor_interior.h"
#include "base/random.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "town/sim/code_map.h"
#include "town/sim/fountain_list.h"
#include "town/sim/people_waypoints.h"
#include "town/sim/town.h"

namespace {

// Every seam of the town, writing one log of calls.
struct Seams : ILessonEvents, ITownScene, ITownView, IFountainVolume, ITownBodies {
  // One log shared by all five interfaces, so a test can compare the order of calls across them,
  // not just within one.
  std::vector<std::string> log;
  const TownGrid* grid = nullptr;
  // MakeTown points this at the newest town. The two input seams call SetPaused through it, so it
  // must name a living town before pauseInInput is set.
  Town* town = nullptr;
  // Makes UpdatePointer and HandleInput pause the town from inside its own tick, which is how the
  // tests reach the steps that follow a pause.
  bool pauseInInput = false;
  bool ground = true;
  float groundX = 0.0f, groundZ = 0.0f;
  // The volumes as exact floats. The matching log line carries just the name and the pan, so size
  // changes here show when a level was sent.
  std::vector<float> volumes;
  bool models = true;

  void RaiseEvent(int32_t code) override { log.push_back("event " + std::to_string(code)); }
  // Not logged, so asking for the grid leaves no trace in the expected call lists. A null grid
  // plays a scene without ground.
  const TownGrid* GetGrid() override { return grid; }
  void UpdateObjects() override { log.push_back("UpdateObjects"); }
  void MakeDictionaryCurrent() override { log.push_back("MakeDictionaryCurrent"); }
  // Logs the first component of each array. std::to_string prints a float with six decimals, which
  // is why the expected lines read "0.000000 0.700000".
  void ApplyLighting(const float* d, const float* a) override {
    log.push_back("ApplyLighting " + std::to_string(d[0]) + " " + std::to_string(a[0]));
  }
  void AdvanceTime(float) override { log.push_back("AdvanceTime"); }
  void UpdatePointer(float, bool) override {
    log.push_back("UpdatePointer");
    if (pauseInInput) town->SetPaused(1);
  }
  void ResetPointer() override { log.push_back("ResetPointer"); }
  void SelectMainCamera() override { log.push_back("SelectMainCamera"); }
  void HandleInput(float) override {
    log.push_back("HandleInput");
    if (pauseInInput) town->SetPaused(1);
  }
  void UpdateViewCamera() override { log.push_back("UpdateViewCamera"); }
  void UpdateCloseUpCamera() override { log.push_back("UpdateCloseUpCamera"); }
  // The coordinates are written even when the answer is false, so a town that ignored the return
  // value would act on them and be caught.
  bool GetViewGroundPoint(float* x, float* z) override {
    log.push_back("GetViewGroundPoint");
    *x = groundX;
    *z = groundZ;
    return ground;
  }
  void SetVolumePanByName(const char* name, float volume, float pan) override {
    log.push_back(std::string("SetVolumePanByName ") + name + " " + std::to_string(pan));
    volumes.push_back(volume);
  }
  void LoadCarModels() override { log.push_back("LoadCarModels"); }
  // The same answer for every slot: either all the models are there or none is.
  bool HasCarModel(int32_t) override { return models; }
  void AddCar(int32_t car, int32_t slot) override {
    log.push_back("AddCar " + std::to_string(car) + " " + std::to_string(slot));
  }
  void PlaceCar(int32_t, float, float, float, float) override {}
  void AddPickBox(int32_t person) override { log.push_back("AddPickBox " + std::to_string(person)); }
  void PlacePickBox(int32_t, float, float, float, int32_t) override {}
};

class TownTest : public ::testing::Test {
 protected:
  // Runs before any town exists, so the name files are in place when a load looks for them. Four
  // names per sex let a test see the list wrap, and twelve streets match the % 12 of the street
  // draw. The grid starts empty unless a test fills it.
  void SetUp() override {
    g_gameServices = GameServices{};
    g_gameServices.lessons = &seams;
    seams.grid = &grid;
    dir.Write("data/boyonames.txt", "Al\nBo\nCy\nDan\n");
    dir.Write("data/girlynames.txt", "Ann\nBea\nCat\nDot\n");
    std::string streets;
    for (int i = 0; i < 12; ++i) streets += "Street " + std::to_string(i) + "\n";
    dir.Write("data/streetNames.txt", streets);
  }
  // A loaded town leaves pointers to itself and its advertising in the global services. The test's
  // local town is already destroyed here, so they are dropped before the next test can follow
  // them.
  void TearDown() override { g_gameServices = GameServices{}; }

  // A pavement square 0..19 with two sources and a school.
  void PavementTown() {
    std::string map;
    for (int z = 0; z < 20; ++z) map += std::string(20, 'p') + "\n";
    std::string error;
    // A fatal assertion leaves this helper, not the test that called it. A caller that must stop
    // as well wraps the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(ParseCodeMap(map, &grid, &error)) << error;
    LoadWaypoints("<W><Source x='1' z='1'/><Source x='15' z='15'/><Source x='10' z='2' name='School'/></W>");
  }
  void LoadWaypoints(const char* xml) {
    TiXmlDocument document;
    ASSERT_TRUE(XmlParseText(&document, xml));
    ASSERT_TRUE(waypoints.LoadXml(XmlRoot(document)));
  }
  // Builds a town over the fixture's objects without loading it: the load runs in the first
  // Update. That leaves room between the two calls to clear the log or start capturing output. The
  // context holds plain pointers, so the fixture's members must outlive the town.
  std::unique_ptr<Town> MakeTown(int32_t cars, int32_t people, ITownHooks* hooks = nullptr) {
    TownContext context;
    context.scene = &seams;
    context.view = &seams;
    context.fountainVolume = &seams;
    context.bodies = &seams;
    context.waypoints = &waypoints;
    context.fountains = &fountains;
    context.hooks = hooks;
    auto town = std::make_unique<Town>(context);
    seams.town = town.get();
    town->SetPopulation(cars, people);
    return town;
  }

  // Declared before the current folder because that one is built from its path. Destruction runs
  // in reverse, so the folder guard goes first and the directory after it.
  TempDirectory dir;
  // The town reads its name lists inside the game's data folder.
  CurrentFolder in{dir.Path()};
  CTestPlatform platform;
  Seams seams;
  TownGrid grid;
  PeopleWaypoints waypoints;
  FountainList fountains;
};

}  // namespace

TEST_F(TownTest, PeopleAreMadeWithTheirDrawsInOrder) {
  // The expected rows below hold for this seed alone. Each of the two people takes four draws in
  // turn: street, house number, type, age. The type picks the age range: type 5 gets 18 to 57,
  // type 7 gets 11 to 15.
  GameSrand(1);
  auto town = MakeTown(0, 40);
  town->Update(0.02f);
  ASSERT_EQ(town->People().size(), 40u);
  const struct {
    int32_t index;
    const char* address;
    uint32_t type;
    int32_t age;
    const char* name;
  } rows[] = {
      {0, "67 Street 5", 5, 38, "Al"},   // 41 % 12, 18467 % 100, (6334 >> 9) % 8 + 1, 26500 % 40 + 18
      {1, "24 Street 5", 7, 14, "Ann"},  // 19169 % 12, 15724 % 100, (11478 >> 9) % 8 + 1, 29358 % 5 + 11
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    const GamePerson& p = *town->People()[size_t(row.index)];
    EXPECT_EQ(p.GetAddress(), row.address);
    EXPECT_EQ(p.GetType(), row.type);
    EXPECT_EQ(p.GetAge(), row.age);
    EXPECT_EQ(p.GetName(), row.name);
    EXPECT_FLOAT_EQ(p.GetInterviewTime(), 180.0f);
  }
  // Names go in list order per sex and wrap after the fourth.
  const char* const boys[] = {"Al", "Bo", "Cy", "Dan", "Al"};
  int32_t boy = 0;
  for (const auto& p : town->People())
    if (IsMalePersonType(p->GetType()) && boy < 5) {
      EXPECT_EQ(p->GetName(), boys[boy++]);
    }
  // Fails if fewer than five males were drawn, in which case the wrap back to "Al" would not have
  // been tested at all.
  EXPECT_EQ(boy, 5);
  // Every pick box goes in after all the people are made, in list order.
  ASSERT_GE(seams.log.size(), 40u);
  // Looks at the last 40 lines of the log. The index is unsigned, so the size check above must
  // come first or a short log would wrap around.
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(seams.log[seams.log.size() - 40 + i], "AddPickBox " + std::to_string(i));
}

TEST_F(TownTest, CarsDrawTheirModelThenTheirPlace) {
  struct Row {
    const char* what;
    bool roads, models;
    // How many random numbers the load must take. With no model loaded, two cars use 200, which is
    // 100 for each, and neither is made.
    int32_t cars, made, draws;
  };
  const Row rows[] = {
      // Seed 1 draws 41: 41 % 11 = 8, a model; with no road no placement draw.
      {"no roads", false, true, 1, 0, 1},
      {"no model loaded", false, false, 2, 0, 200},
      // 8, then the one section: 18467 % 1.
      {"one road", true, true, 1, 1, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The grid belongs to the fixture and is shared by the rows, so each row lays its roads on an
    // empty one.
    grid.Clear();
    if (row.roads) {
      grid.SetCode(20, 30, 5);
      grid.SetCode(21, 30, 14);
      grid.SetCode(19, 30, 15);
      // Ten cells in a line, z 20 to 29, which end at the cell with code 5 and make the single
      // section the last row counts on.
      for (int32_t z = 20; z < 30; ++z) grid.SetCode(20, z, 15);
    }
    seams.models = row.models;
    seams.log.clear();
    GameSrand(1);
    // Steps a copy of the generator by hand and compares states, which proves the exact number of
    // draws and not just their outcome. From seed 1 one step gives 214013 + 2531011 = 2745024, and
    // 2745024 >> 16 is the first draw, 41. The unsigned arithmetic wraps at 32 bits as the
    // generator needs.
    uint32_t expected = GameRandState();
    for (int32_t i = 0; i < row.draws; ++i) expected = expected * 214013u + 2531011u;
    // No people here, since their draws would also move the generator's state.
    auto town = MakeTown(row.cars, 0);
    town->Update(0.02f);
    EXPECT_EQ(int32_t(town->Cars().size()), row.made);
    EXPECT_EQ(GameRandState(), expected);
    if (row.made == 1) {
      EXPECT_EQ(town->Cars()[0]->Slot(), 8);
      // A cell is four units wide, so 80 is cell 20, the low end of the strip.
      EXPECT_FLOAT_EQ(town->Cars()[0]->Z(), 80.0f);
      EXPECT_EQ(town->Cars()[0]->State(), 1);
    }
  }
}

TEST_F(TownTest, LoadGoesOnThroughEveryHole) {
  // No ground, no name files, no sources, no school, no fountains.
  std::remove(dir.PathOf("data/boyonames.txt").c_str());
  std::remove(dir.PathOf("data/girlynames.txt").c_str());
  std::remove(dir.PathOf("data/streetNames.txt").c_str());
  // With no grid the load has neither pavement nor road to work from, yet it must still reach its
  // end.
  seams.grid = nullptr;
  GameSrand(1);
  auto town = MakeTown(Town::kCarCount, Town::kPeopleCount);
  town->Update(0.02f);
  EXPECT_TRUE(town->IsLoaded());
  EXPECT_TRUE(town->Cars().empty());
  ASSERT_EQ(town->People().size(), 100u);
  // People do not depend on the name files: all 100 are made, and a missing list leaves an empty
  // string in place of the name or the address.
  EXPECT_EQ(town->People()[0]->GetName(), "");
  EXPECT_EQ(town->People()[0]->GetAddress(), "");
  // Ten seconds of ticks, so that sending people out gets many turns and still nobody sets off.
  for (int i = 0; i < 600; ++i) town->Update(1.0f / 60.0f);
  for (const auto& p : town->People()) EXPECT_FALSE(p->IsWalking());
  EXPECT_EQ(town->Network().Count(), 0);
  // Whatever the load opened has to be closed again, also when the lists were not there.
  EXPECT_EQ(platform.OpenFileCount(), 0);
}

// A scene without ground has named its file in one line that says no
// roads, no cars and nobody walks: the town adds no line of its own. With
// ground but no road, the cars that found none are the town's to say.
TEST_F(TownTest, AGroundlessSceneLeavesTheWordToTheScene) {
  for (const bool ground : {false, true}) {
    SCOPED_TRACE(ground ? "ground without roads" : "no ground");
    ASSERT_NO_FATAL_FAILURE(PavementTown());
    seams.grid = ground ? &grid : nullptr;
    auto town = MakeTown(Town::kCarCount, 4);
    // Capturing starts after the town is built and ends after one tick, so it holds what the load
    // says and nothing else.
    testing::internal::CaptureStderr();
    town->Update(0.02f);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(town->IsLoaded());
    EXPECT_EQ(said.find("town: the scene gave no ground"), std::string::npos) << said;
    // One comparison checks both rows: the line about the cars must be there with ground and must
    // be absent without it. The pavement square has no road, so no car finds a place in either
    // row.
    EXPECT_EQ(said.find("cars found a model") != std::string::npos, ground) << said;
  }
}

TEST_F(TownTest, TheLoadCallsItsSeamsInOrder) {
  PavementTown();
  auto town = MakeTown(0, 2);
  town->Update(0.02f);
  // The whole log is compared, uncleared since the town was built. This also shows that building a
  // town calls no seam, and that the first tick loads without running the steps of an ordinary
  // tick such as SelectMainCamera.
  const std::vector<std::string> expected = {"ResetPointer", "UpdateObjects", "MakeDictionaryCurrent", "LoadCarModels",
                                             "AddPickBox 0", "AddPickBox 1"};
  EXPECT_EQ(seams.log, expected);
  // The day starts at 8:00 of day 0, with the view's start.
  EXPECT_FLOAT_EQ(town->GetTimeOfDay(), 480.0f);
  EXPECT_EQ(town->GetDayNumber(), 0);
  EXPECT_FLOAT_EQ(town->ViewState().targetPosition[0], 150.0f);
  EXPECT_FLOAT_EQ(town->ViewState().targetPosition[2], 200.0f);
  EXPECT_FLOAT_EQ(town->ViewState().currentAngles[1], 315.0f);
  EXPECT_EQ(g_gameServices.clock, town.get());
  EXPECT_EQ(g_gameServices.advertising, &town->Advertising());
}

TEST_F(TownTest, ATickRunsItsStepsInOrderAndAPauseCutsItShort) {
  PavementTown();
  // With no fountain to hear, a full tick ends at GetViewGroundPoint and no volume line follows
  // it.
  fountains.Clear();
  const struct {
    const char* what;
    // The mode picks the input step after SelectMainCamera: 0 calls HandleInput, 2 calls
    // UpdatePointer and 1 calls neither.
    int32_t mode;
    bool paused, pauseInInput;
    std::vector<std::string> calls;
    bool personSelected = false;
  } rows[] = {
      {"running, mode 0", 0, false, false,
       {"SelectMainCamera", "HandleInput", "ApplyLighting 0.000000 0.700000", "UpdateViewCamera", "event 0",
        "AdvanceTime", "GetViewGroundPoint"}},
      {"running, mode 1", 1, false, false,
       {"SelectMainCamera", "ApplyLighting 0.000000 0.700000", "UpdateViewCamera", "event 0", "AdvanceTime",
        "GetViewGroundPoint"}},
      {"running, mode 2", 2, false, false,
       {"SelectMainCamera", "UpdatePointer", "ApplyLighting 0.000000 0.700000", "UpdateViewCamera", "event 0",
        "AdvanceTime", "GetViewGroundPoint"}},
      {"paused", 0, true, false, {"UpdatePointer"}},
      {"paused by a click", 0, false, true, {"SelectMainCamera", "HandleInput", "ApplyLighting 0.000000 0.700000"}},
      // In mode 2 a pause during the tick still moves the camera.
      {"paused during the pointer's update, mode 2", 2, false, true,
       {"SelectMainCamera", "UpdatePointer", "ApplyLighting 0.000000 0.700000", "UpdateViewCamera"}},
      // An interview stops the clock over the view: its close-up of the
      // person still follows them.
      {"paused with a person selected", 0, true, false, {"UpdatePointer", "UpdateCloseUpCamera"}, true},
      {"paused by a click with a person selected", 0, false, true,
       {"SelectMainCamera", "HandleInput", "ApplyLighting 0.000000 0.700000", "UpdateCloseUpCamera"}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto town = MakeTown(0, row.personSelected ? 1 : 0);
    // Spends the load tick, so the one measured below is an ordinary tick. The load calls no input
    // seam, so a pauseInInput left over from the row before has no effect in it.
    town->Update(0.02f);
    town->SetViewMode(row.mode, 1);
    town->SetPaused(row.paused ? 1 : 0);
    town->SelectPerson(row.personSelected ? town->GetPerson(0) : nullptr);
    ASSERT_EQ(town->GetSelectedPerson() != nullptr, row.personSelected);
    seams.pauseInInput = row.pauseInInput;
    // Cleared after the setup, so that the calls of the load do not count towards the row.
    seams.log.clear();
    town->Update(1.0f / 60.0f);
    EXPECT_EQ(seams.log, row.calls);
  }
}

TEST_F(TownTest, DaylightFollowsTheLastClockStepWithinItsRange) {
  auto town = MakeTown(0, 0);
  town->Update(0.02f);
  // With a rate of 0, AdvanceClock takes its step at the time just set without moving it.
  town->SetClockRate(0.0f);
  const struct {
    // The time that is set chooses the formula, while the value put into it is the time of the
    // last clock step. The two differ only in the last two rows, which push the formula out of its
    // range.
    int32_t stepAt, setTo;  // the clock steps at stepAt, then the time is set
    // The level climbs from 0 to 137 over the 60 minutes from 300 and falls the same way from
    // 1080, cut to a whole number. At 330 it is 30 * 137 / 60 = 68.5, so 68; at 359 it is 134.7,
    // so 134.
    uint32_t level;
  } rows[] = {{299, 299, 0},   {330, 330, 68},  {720, 720, 137}, {1110, 1110, 68}, {1141, 1141, 0},
              {300, 300, 0},   {359, 359, 134}, {1080, 1080, 137}, {1140, 1140, 0},
              {840, 1100, 137},  // the step's 14:00 in the evening formula: 685, held to 137
              {0, 330, 0}};     // the step's 0:00 in the morning formula: below 0, held to 0
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.stepAt << " then " << row.setTo);
    town->SetTimeOfDay(row.stepAt);
    town->AdvanceClock(0.0f);
    town->SetTimeOfDay(row.setTo);
    // Three different starting values, none of them an expected level, so a channel left unwritten
    // would show.
    uint32_t r = 1, g = 2, b = 3;
    town->GetDaylightLevel(&r, &g, &b);
    EXPECT_EQ(r, row.level);
    EXPECT_EQ(g, row.level);
    EXPECT_EQ(b, row.level);
  }
  // In hours these are 5:00, 6:00, 18:00 and 19:00: the start and end of the morning rise, then of
  // the evening fall.
  int32_t t[4];
  Town::GetDaylightTimes(&t[0], &t[1], &t[2], &t[3]);
  EXPECT_EQ(std::vector<int32_t>(t, t + 4), (std::vector<int32_t>{300, 360, 1080, 1140}));
}

TEST_F(TownTest, TheFountainLevelIsSentOnlyWhenItMovesMoreThanAFiftieth) {
  TiXmlDocument document;
  ASSERT_TRUE(XmlParseText(&document, "<F><fountain x='0' z='0'/></F>"));
  ASSERT_TRUE(fountains.LoadXml(XmlRoot(document)));
  auto town = MakeTown(0, 0);
  town->Update(0.02f);
  std::vector<int32_t> sentAt;
  for (int32_t d = 0; d <= 70; ++d) {
    // The fountain stands at the origin and groundZ stays 0, so this is the distance itself,
    // growing by one unit a tick.
    seams.groundX = float(d);
    const size_t before = seams.volumes.size();
    town->Update(1.0f / 60.0f);
    if (seams.volumes.size() != before) sentAt.push_back(d);
  }
  // 1 - d² / 2888: 1.0 at 0, 0.941 at 13 (the first more than 0.05 below),
  // 0.888 at 18, and 0 from 54 on (2916 > 2888).
  ASSERT_GE(sentAt.size(), 4u);
  EXPECT_EQ(sentAt[0], 0);
  // At 12 the level has dropped by 144 / 2888 = 0.0499, just too little to send; at 13 it is 169 /
  // 2888 = 0.0585. The next drop is measured from the level sent at 13, not from 1.0.
  EXPECT_EQ(sentAt[1], 13);
  EXPECT_EQ(sentAt[2], 18);
  EXPECT_FLOAT_EQ(seams.volumes[0], 1.0f);
  EXPECT_FLOAT_EQ(seams.volumes.back(), 0.0f);
  // Past 54 the level stays at 0, so there is no further movement to send.
  EXPECT_LE(sentAt.back(), 54);
  for (size_t i = 1; i < seams.volumes.size(); ++i) EXPECT_GT(std::fabs(seams.volumes[i] - seams.volumes[i - 1]), 0.05f);
  // The literal stands for a name with two backslashes in a row, and the comparison needs both of
  // them.
  EXPECT_NE(std::find(seams.log.begin(), seams.log.end(), "SetVolumePanByName sound\\\\fountain.wav 0.000000"),
            seams.log.end());
  // No ground point: the level is kept.
  seams.ground = false;
  // Back on the fountain the level would jump from 0 to 1.0. Nothing being sent therefore shows
  // that the missing ground point was heeded.
  seams.groundX = 0.0f;
  const size_t sent = seams.volumes.size();
  town->Update(1.0f / 60.0f);
  EXPECT_EQ(seams.volumes.size(), sent);
}

TEST_F(TownTest, ChildrenGoToSchoolTwoATickUntilHalfPastEight) {
  PavementTown();
  auto town = MakeTown(0, 0);
  town->Update(0.02f);
  for (int32_t i = 0; i < 5; ++i) town->AddPerson(std::make_unique<GamePerson>(i, "Kid", "", 8, 12));
  // A tiny rate, together with ticks of no length, keeps the clock on the minute each row sets.
  town->SetClockRate(0.001f);
  const struct {
    // The rows run on one town and build on each other: two more children leave in the second, and
    // in the third the fifth child stays although its turn would have come.
    int32_t minutes;
    std::vector<bool> walking;  // after the tick
  } rows[] = {
      {480, {true, true, false, false, false}},
      {480, {true, true, true, true, false}},
      {510, {true, true, true, true, false}},  // 8:30: no more school walks
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.minutes);
    town->SetTimeOfDay(row.minutes);
    town->Update(0.0f);
    std::vector<bool> walking;
    for (const auto& p : town->People()) walking.push_back(p->IsWalking());
    EXPECT_EQ(walking, row.walking);
  }
  // They walk to the school's cell.
  const GamePerson& first = *town->People()[0];
  EXPECT_EQ(first.GetPathCell(first.GetPathLength() - 1), (GridCell{10, 2}));
  EXPECT_EQ(first.GetOccupation(), "SchoolBoy");
}

TEST_F(TownTest, AdultsAreSentAtAnyHourAndAFailedSendingUsesItsTurn) {
  PavementTown();
  auto town = MakeTown(0, 0);
  town->Update(0.02f);
  for (int32_t i = 0; i < 3; ++i) town->AddPerson(std::make_unique<GamePerson>(i, "Al", "", 4, 30));
  // 23:00 is 1380 minutes, far beyond the 510 at which school walks end.
  town->SetTimeOfDay(23 * 60);
  // Taken and thrown away, so that the next reading covers just the tick in between.
  town->TakeCounters();
  town->Update(0.0f);
  TownCounters c = town->TakeCounters();
  EXPECT_EQ(c.sendings, 2);
  EXPECT_TRUE(town->People()[0]->IsWalking());
  EXPECT_TRUE(town->People()[1]->IsWalking());
  EXPECT_FALSE(town->People()[2]->IsWalking());

  // A source walled off from everything: every sending fails, and still
  // only two are tried per tick.
  grid.Clear();
  // A single cell with nothing around it. The first town shares this grid and these waypoints, and
  // it is not ticked again after the change.
  grid.SetCode(50, 50, 20);
  LoadWaypoints("<W><Source x='50' z='50'/></W>");
  auto walled = MakeTown(0, 0);
  walled->Update(0.02f);
  for (int32_t i = 0; i < 3; ++i) walled->AddPerson(std::make_unique<GamePerson>(i, "Al", "", 4, 30));
  walled->TakeCounters();
  walled->Update(1.0f / 60.0f);
  c = walled->TakeCounters();
  EXPECT_EQ(c.sendings, 2);
  EXPECT_EQ(c.walks, 0);
  EXPECT_FLOAT_EQ(walled->People()[2]->X(), 0.0f);  // never put on a source
  // Cell 50 lies at 50 * 4 = 200. The person is put on the source before the walk fails, so a
  // failed sending still moves them.
  EXPECT_FLOAT_EQ(walled->People()[1]->X(), 200.0f);
}

TEST_F(TownTest, InterviewsRaiseTheInfluenceAndTheSelectedPersonsDemand) {
  auto town = MakeTown(0, 0);
  town->Update(0.02f);
  // People 0 to 2 get type 1 and 3 to 5 type 4; the rows further down rely on person 1 not being
  // male and person 4 being male.
  for (int32_t i = 0; i < 6; ++i) town->AddPerson(std::make_unique<GamePerson>(i, "P", "", i < 3 ? 1 : 4, 30));
  EXPECT_FLOAT_EQ(town->GetInterviewInfluence(), 0.0f);
  town->GetPerson(4)->SetInterviewed();
  EXPECT_FLOAT_EQ(town->GetInterviewInfluence(), 0.25f);
  for (int32_t i : {0, 1, 2}) town->GetPerson(i)->SetInterviewed();
  // Four interviews give 0.95 and not 4 * 0.25 = 1.0, so the influence is no plain multiple of the
  // count.
  EXPECT_FLOAT_EQ(town->GetInterviewInfluence(), 0.95f);
  int32_t indexes[20];
  EXPECT_EQ(town->CollectPeople(indexes, 20), 4);
  // The indexes come out in list order: person 4 was interviewed first but stands last.
  EXPECT_EQ(std::vector<int32_t>(indexes, indexes + 4), (std::vector<int32_t>{0, 1, 2, 4}));
  // The second argument is the room in the array, and collecting stops there even though four
  // people qualify.
  EXPECT_EQ(town->CollectPeople(indexes, 2), 2);

  float out[8];
  // Filled with a value that is not expected back, so the zeros below must have been written by
  // the call.
  for (float& v : out) v = 9.0f;
  // Nobody selected: all zero.
  EXPECT_FLOAT_EQ(town->GetPersonDemand(out), 0.1f);
  for (float v : out) EXPECT_EQ(v, 0.0f);

  ZadodorInterior interior;
  // The global borrows a local object, so it is set back to null further down, before the object's
  // scope ends.
  g_zadodorInterior = &interior;
  const struct {
    int32_t person;
    bool male;
  } rows[] = {{1, false}, {4, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.person);
    town->OnPersonClicked(town->GetPerson(row.person));
    EXPECT_FLOAT_EQ(town->GetPersonDemand(out), 0.1f);
    float sum = 0.0f;
    for (float v : out) sum += v;
    // The eight entries are shares of one whole; the tolerance covers rounding in the sum.
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    if (row.male) {
      EXPECT_EQ(out[2], 0.0f);
      EXPECT_EQ(out[4], 0.0f);
    }
    // The person's list index names the person: the same answer again.
    float again[8];
    town->GetPersonDemand(again);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(again[i], out[i]);
  }
  float profile[8];
  EXPECT_FLOAT_EQ(town->GetDemandProfile(profile), 0.95f);
  g_zadodorInterior = nullptr;
  // Clicks count only people not interviewed yet.
  const int32_t clicks = town->GetInterviewClickCount();
  // Two clicks raise the count by one: person 5 has not been interviewed, person 0 has.
  town->OnPersonClicked(town->GetPerson(5));
  town->OnPersonClicked(town->GetPerson(0));
  EXPECT_EQ(town->GetInterviewClickCount(), clicks + 1);
  // A new day clears the clicks, the selection and the interviews, the last seen in the influence
  // falling back to 0.
  town->StartDay();
  EXPECT_EQ(town->GetInterviewClickCount(), 0);
  EXPECT_EQ(town->GetSelectedPerson(), nullptr);
  EXPECT_FLOAT_EQ(town->GetInterviewInfluence(), 0.0f);
}

TEST_F(TownTest, TheSelectedPersonAtRestStandsFacingWestWithoutTheView) {
  PavementTown();
  auto town = MakeTown(0, 0);
  town->Update(0.02f);
  town->AddPerson(std::make_unique<GamePerson>(0, "P", "", 4, 30));
  GamePerson* p = town->GetPerson(0);
  town->SetTimeOfDay(600);
  town->OnPersonClicked(p);
  // Waits for the sending, at most 30 ticks; the assertion after the loop tells a walk from a
  // timeout.
  for (int i = 0; i < 30 && !p->IsWalking(); ++i) town->Update(1.0f / 60.0f);
  ASSERT_TRUE(p->IsWalking());
  // Half a second for the selected walker to come to rest.
  for (int i = 0; i < 30; ++i) town->Update(1.0f / 60.0f);
  ASSERT_TRUE(p->IsAtRest());
  // It halted where it was, facing -x on frame 0.
  const float x = p->X(), z = p->Z();
  town->Update(1.0f / 60.0f);
  // Compared exactly, not within a tolerance, because a person at rest must not drift at all.
  EXPECT_EQ(p->X(), x);
  EXPECT_EQ(p->Z(), z);
  EXPECT_EQ(p->GetFacing(), 0);
  EXPECT_EQ(p->GetFrame(), 0);
}

TEST_F(TownTest, ViewHelpersReadTheCurrentAnglesAndTheSelection) {
  // No tick is run: the helpers work from the view state alone, so a town that has not loaded will
  // do.
  auto town = MakeTown(0, 0);
  TownViewState& view = town->ViewState();
  view.currentAngles[0] = 325.0f;
  view.currentAngles[1] = 90.0f;
  view.currentAngles[2] = 4.0f;
  float angles[3] = {};
  town->GetViewAngles(angles);
  EXPECT_FLOAT_EQ(angles[0], 325.0f);
  EXPECT_FLOAT_EQ(angles[1], 90.0f);
  EXPECT_FLOAT_EQ(angles[2], 4.0f);

  // Pi is taken as 3.141: a quarter turn leaves z = 10 cos(1.5705) off
  // zero, a half turn x = 10 sin(3.141).
  struct Move {
    float heading, x, z, distance, expectedX, expectedZ;
  } moves[] = {
      {0.0f, 1.0f, 2.0f, 10.0f, 1.0f, 12.0f},
      {90.0f, 0.0f, 0.0f, 10.0f, 10.0f, 0.00296f},
      {180.0f, 1.0f, 2.0f, 10.0f, 1.00593f, -8.0f},
      {270.0f, 5.0f, 5.0f, -4.0f, 9.0f, 5.00356f},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.heading);
    view.currentAngles[1] = m.heading;
    float x = m.x, z = m.z;
    town->MoveAlongHeading(&x, &z, m.distance);
    // Tight enough to tell 3.141 from a closer pi, which would give about 0 where 0.00296 is
    // expected. Heading 0 moves along +z and heading 90 along +x.
    EXPECT_NEAR(x, m.expectedX, 2e-5f);
    EXPECT_NEAR(z, m.expectedZ, 2e-5f);
  }

  struct Area {
    // Corners count as inside and may come in either order: {2, 3, 5, 1} covers 4 columns by 3
    // rows, so 12. A first x of -1 means no selection and gives 0, whatever the other three hold.
    int32_t rect[4];  // x1, z1, x2, z2
    int64_t expected;
  } areas[] = {
      {{-1, -1, -1, -1}, 0}, {{-1, 3, 4, 4}, 0}, {{5, 5, 5, 5}, 1}, {{2, 3, 5, 1}, 12}, {{7, 0, 0, 9}, 80},
      {{0, 0, 199, 199}, 40000},
  };
  for (const Area& a : areas) {
    SCOPED_TRACE(a.expected);
    for (int i = 0; i < 4; ++i) view.selection[i] = a.rect[i];
    EXPECT_EQ(town->GetSelectionArea(), a.expected);
  }

  EXPECT_FLOAT_EQ(Town::GetReferenceDistance(), 75.0f);
}

TEST_F(TownTest, SamplesAccumulateIntoASumAndACount) {
  auto town = MakeTown(0, 0);
  EXPECT_EQ(town->GetSampleCount(), 0);
  EXPECT_FLOAT_EQ(town->GetSampleSum(), 0.0f);
  // Samples add with their sign, so 1.5 - 0.5 + 4.0 = 5.0, while a negative one still counts as a
  // sample.
  for (float v : {1.5f, -0.5f, 4.0f}) town->AccumulateSample(v);
  EXPECT_EQ(town->GetSampleCount(), 3);
  EXPECT_FLOAT_EQ(town->GetSampleSum(), 5.0f);
}

// The shop's scene is read by the town's load just before the shop's data,
// once, and only when there is a shop whose data is not loaded yet; the
// people are attached after the car models.
TEST_F(TownTest, TheShopsSceneIsReadBeforeItsDataOnlyWhenThereIsAShopToLoad) {
  // The shop's hooks, writing into the seams' one log.
  struct Hooks : ITownHooks {
    std::vector<std::string>* log = nullptr;
    void LoadShopScene() override { log->push_back("LoadShopScene"); }
    void AttachPeople() override { log->push_back("AttachPeople"); }
  } hooks;
  // Sharing the log puts the hooks' calls and LoadCarModels in one sequence, which is what makes
  // their order testable.
  hooks.log = &seams.log;
  struct Row {
    const char* what;
    bool shop;
    std::vector<std::string> want;
  } rows[] = {
      {"no shop", false, {"LoadCarModels", "AttachPeople"}},
      {"a shop", true, {"LoadShopScene", "LoadCarModels", "AttachPeople"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Fresh for each row, so its data is not loaded yet. It is declared before the town and
    // therefore outlives it.
    ZadodorInterior interior;
    g_zadodorInterior = row.shop ? &interior : nullptr;
    auto town = MakeTown(0, 0, &hooks);
    seams.log.clear();
    town->Update(0.02f);
    // The second tick would repeat the load's calls if they were not made just once.
    town->Update(0.02f);
    std::vector<std::string> hooks;
    // Keeps the three calls under test and drops the rest, including those of the ordinary second
    // tick.
    for (const std::string& line : seams.log)
      if (line == "LoadShopScene" || line == "LoadCarModels" || line == "AttachPeople") hooks.push_back(line);
    EXPECT_EQ(hooks, row.want);
    g_zadodorInterior = nullptr;
  }
}

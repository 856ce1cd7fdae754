// Whole days of the town through the harness `townsim run` uses, on the
// 3 x 3 road lattice with 100 people and 50 cars: the invariants every
// tick, the day's events and length, determinism with and without the
// route memo, other frame steps, the clock driven hard, crowded roads, a
// town with holes in its data, and the shop beside the town.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/human_player.h"
#include "base/test_support/temp_directory.h"
#include "tools/townsim/town_harness.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

const std::string kRoot = std::string(PILLWICK_TEST_DATA) + "/town";

HarnessOptions Lattice() {
  HarnessOptions o;
  o.root = kRoot;
  o.mapText = Read(kRoot + "/lattice.map");
  return o;
}

void ExpectNoBrokenInvariant(const TownHarness& h) {
  EXPECT_EQ(h.Invariants().Total(), 0) << h.DescribeInvariants();
  EXPECT_GT(h.Invariants().ticks, 0);
}

std::vector<DayNote> RunDays(const HarnessOptions& options, int32_t days, InvariantCounts* invariants = nullptr) {
  TownHarness h(options);
  std::string error;
  EXPECT_TRUE(h.Load(&error)) << error;
  h.RunDays(days);
  ExpectNoBrokenInvariant(h);
  if (invariants != nullptr) *invariants = h.Invariants();
  return h.Days();
}

}  // namespace

TEST(TownScenarioTest, BaselineDaysKeepEveryInvariantAndTheDaysRules) {
  TownHarness h(Lattice());
  std::string error;
  ASSERT_TRUE(h.Load(&error)) << error;
  EXPECT_EQ(h.GetTown().Cars().size(), 50u);
  EXPECT_EQ(h.GetTown().People().size(), 100u);
  h.RunDays(4);
  ASSERT_EQ(h.Days().size(), 4u);
  ExpectNoBrokenInvariant(h);
  for (const DayNote& day : h.Days()) {
    SCOPED_TRACE(h.Describe(day));
    // 615 minutes at 17.5 a second is 35.14 s: 2109 frames, one more to
    // end the day after closing.
    EXPECT_NEAR(double(day.frames), 2110.0, 2.0);
    EXPECT_EQ(day.hourEvents, 11);  // 9:00 .. 18:00, and 8:00 of its own start
    EXPECT_EQ(day.closeEvents, 1);
    EXPECT_EQ(day.newDayEvents, 1);
    EXPECT_GT(day.sendings, 50);
    EXPECT_EQ(day.walks, day.sendings);  // every pair of sources is joined
    EXPECT_GT(day.sectionChanges, 30);
  }
  // Ends at 8:00 of the day after, after 11, 9, 0.
  const std::vector<int32_t>& events = h.Events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(std::vector<int32_t>(events.end() - 3, events.end()), (std::vector<int32_t>{11, 9, 0}));
  EXPECT_EQ(h.GetTown().GetDayNumber(), 4);
  // No car stood still for more than two light cycles.
  EXPECT_LT(h.LongestCarWait(), 85.0);
}

TEST(TownScenarioTest, RunsRepeatExactlyWithOrWithoutTheRouteMemo) {
  HarnessOptions options = Lattice();
  options.bot = true;
  const std::vector<DayNote> first = RunDays(options, 3);
  EXPECT_EQ(RunDays(options, 3), first);
  options.memo = false;
  EXPECT_EQ(RunDays(options, 3), first);
  options.memo = true;
  options.gameSeed = 2;
  const std::vector<DayNote> other = RunDays(options, 3);
  ASSERT_EQ(other.size(), 3u);
  EXPECT_NE(other[0].notes, first[0].notes);
}

TEST(TownScenarioTest, OtherFrameStepsKeepTheRules) {
  for (float dt : {0.02f, 0.1f, 0.3f}) {
    SCOPED_TRACE(dt);
    HarnessOptions options = Lattice();
    options.dt = dt;
    const std::vector<DayNote> days = RunDays(options, 3);
    ASSERT_EQ(days.size(), 3u);
    for (const DayNote& day : days) EXPECT_EQ(day.closeEvents, 1);
  }
}

TEST(TownScenarioTest, TheBotsClockHoldsPausesAndRestarts) {
  HarnessOptions options = Lattice();
  options.bot = true;
  TownHarness h(options);
  std::string error;
  ASSERT_TRUE(h.Load(&error)) << error;
  h.RunDays(5);
  ASSERT_EQ(h.Days().size(), 5u);
  ExpectNoBrokenInvariant(h);
  // The clock held for 10 s after closing (600 frames), and a 3 s pause.
  EXPECT_GT(h.Days()[1].frames, 2110 + 600 + 180 - 5);
  // The fifth day went back to 8:00 at 14:00.
  EXPECT_GT(h.Days()[4].frames, h.Days()[1].frames + 1000);
  // 8:00 and 9:00 .. 14:00, back to 8:00 at the restart, then 9:00 .. 18:00.
  EXPECT_EQ(h.Days()[4].hourEvents, 1 + 6 + 1 + 10);
  EXPECT_EQ(h.GetTown().GetDayNumber(), 1);  // restarted days count from 0
  for (const DayNote& day : h.Days()) EXPECT_GE(day.interviews, 9);
  // Interviews keep the influence within its bounds, and the interviewed
  // are collected in list order.
  Town& town = h.GetTown();
  EXPECT_GE(town.GetInterviewInfluence(), 0.0f);
  EXPECT_LE(town.GetInterviewInfluence(), 0.95f);
  int32_t indexes[20];
  const int32_t n = town.CollectPeople(indexes, 20);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_LT(town.GetPerson(indexes[i])->GetInterviewTime(), 180.0f);
    if (i > 0) {
      EXPECT_LT(indexes[i - 1], indexes[i]);
    }
  }
}

TEST(TownScenarioTest, AClockRunFastStillEndsItsDays) {
  TownHarness h(Lattice());
  std::string error;
  ASSERT_TRUE(h.Load(&error)) << error;
  h.GetTown().SetClockRate(100.0f);
  h.RunDays(3);
  ASSERT_EQ(h.Days().size(), 3u);
  ExpectNoBrokenInvariant(h);
  for (const DayNote& day : h.Days()) {
    EXPECT_NEAR(double(day.frames), 615.0 / 100.0 * 60.0, 3.0);
    EXPECT_EQ(day.hourEvents, 11);
  }
}

TEST(TownScenarioTest, CrowdedRoadsStayFiniteAndMoving) {
  for (int32_t cars : {150, 250}) {
    SCOPED_TRACE(cars);
    HarnessOptions options = Lattice();
    options.cars = cars;
    TownHarness h(options);
    std::string error;
    ASSERT_TRUE(h.Load(&error)) << error;
    h.RunDays(2);
    EXPECT_EQ(h.Days().size(), 2u);
    ExpectNoBrokenInvariant(h);
    EXPECT_GT(h.Days()[1].sectionChanges, 0);
  }
}

TEST(TownScenarioTest, ATownWithHolesInItsDataRunsQuietly) {
  TempDirectory dir;
  // Four fountains, a source off the grid, no unnamed source left on it
  // ... and no names, no school, no ground.
  dir.Write("town/data/fountainList.xml",
            "<F><fountain x='1' z='1'/><fountain x='2' z='2'/><fountain x='3' z='3'/><fountain x='4' z='4'/></F>");
  dir.Write("town/data/waypoints.xml", "<W><Source x='250' z='3'/><Source x='3' z='3' name='Park'/></W>");
  HarnessOptions options;
  options.root = dir.Path() + "/town";
  TownHarness h(options);
  std::string error;
  ASSERT_TRUE(h.Load(&error)) << error;
  EXPECT_TRUE(h.GetTown().Cars().empty());
  EXPECT_EQ(h.GetTown().People().size(), 100u);
  h.RunDays(2);
  EXPECT_EQ(h.Days().size(), 2u);
  ExpectNoBrokenInvariant(h);
  for (const DayNote& day : h.Days()) EXPECT_EQ(day.sendings, 0);
  for (const auto& p : h.GetTown().People()) EXPECT_FALSE(p->IsWalking());

  // Without its start-up data the town does not start.
  HarnessOptions bare;
  bare.root = dir.Path();
  TownHarness none(bare);
  EXPECT_FALSE(none.Load(&error));
  EXPECT_NE(error.find("fountainList"), std::string::npos);
}

TEST(TownScenarioTest, TheShopTradesOnTheTownsClock) {
  TempDirectory dir;
  for (const auto& entry : std::filesystem::directory_iterator(PILLWICK_SAMPLE_DATA))
    std::filesystem::copy_file(entry.path(), dir.Path() + "/" + entry.path().filename().string());
  std::filesystem::create_directories(dir.Path() + "/root/data");
  for (const auto& entry : std::filesystem::directory_iterator(PILLWICK_SAMPLE_DATA))
    std::filesystem::rename(dir.Path() + "/" + entry.path().filename().string(),
                            dir.Path() + "/root/data/" + entry.path().filename().string());
  // The town's own files win over the sample data's.
  for (const auto& entry : std::filesystem::directory_iterator(kRoot + "/data"))
    std::filesystem::copy_file(entry.path(), dir.Path() + "/root/data/" + entry.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing);
  HarnessOptions options = Lattice();
  options.root = dir.Path() + "/root";
  options.shop = true;
  options.bot = true;
  TownHarness h(options);
  std::string error;
  ASSERT_TRUE(h.Load(&error)) << error;
  const int32_t money = g_humanPlayer->GetMoney();
  h.RunDays(3);
  ASSERT_EQ(h.Days().size(), 3u);
  ExpectNoBrokenInvariant(h);
  // The shop sold, and the rent was charged at each day's end.
  EXPECT_NE(g_humanPlayer->GetMoney(), money);
  EXPECT_GT(g_humanPlayer->GetOutgoings(), 0u);
  // The town's advertising table is the game's.
  EXPECT_GT(h.GetTown().Advertising().GetCost(0), 0u);
}

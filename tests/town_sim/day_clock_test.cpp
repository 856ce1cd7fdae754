// The day clock: the length of a trading day, the order of its lesson
// events, a stopped clock holding the day open, and the start of the days.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/game_services.h"
#include "game/human_player.h"
#include "town/sim/day_clock.h"

namespace {

// Keeps the codes in the order they are raised, so a test can compare the whole sequence and catch
// a missing, extra or misplaced event.
struct EventLog : ILessonEvents {
  std::vector<int32_t> codes;
  void RaiseEvent(int32_t code) override { codes.push_back(code); }
};

class DayClockTest : public ::testing::Test {
 protected:
  // The globals are pointed at the fixture's own members, so each test starts with a new log and
  // player.
  void SetUp() override {
    g_gameServices = GameServices{};
    g_gameServices.lessons = &events;
    g_humanPlayer = &player;
    g_stockList = &player;
  }
  // The members die with the fixture, so the globals must let go of them here.
  void TearDown() override {
    g_gameServices = GameServices{};
    g_humanPlayer = nullptr;
    g_stockList = nullptr;
  }
  EventLog events;
  HumanPlayer player;
  DayClock clock;
};

}  // namespace

TEST_F(DayClockTest, ATradingDayLastsAboutThirtyFiveSecondsAndEndsWithElevenNineZero) {
  clock.StartDay();
  const float dt = 1.0f / 60.0f;
  int frames = 0;
  while (clock.GetDayNumber() == 0 && frames < 10000) {
    clock.Advance(dt);
    ++frames;
  }
  // From 8:00 (480) to the close at 18:15 (1095) is 615 game minutes, which at 17.5 a second take
  // 35.1 s.
  EXPECT_NEAR(frames * dt, 615.0f / 17.5f, 2 * dt);
  // The first step: hour 0 to 8. Then 9:00 to 18:00, then closing and the
  // new day back at 8.
  std::vector<int32_t> expected(11, 0);
  expected.insert(expected.end(), {11, 9, 0});
  EXPECT_EQ(events.codes, expected);
  int32_t hour = -1, minute = -1;
  clock.GetClock(&hour, &minute);
  EXPECT_EQ(hour, 8);
  EXPECT_EQ(minute, 0);
  EXPECT_FALSE(clock.IsDayOver());
  // The new day's charges: rent and the default repayment.
  EXPECT_EQ(player.GetMoney(), 10000 - 1500 - 1000);
  EXPECT_EQ(player.GetOutgoings(), 2500u);
}

TEST_F(DayClockTest, AStoppedClockHoldsTheDayOpen) {
  clock.StartDay();
  // A step of 0.1 s adds 1.75 minutes, which carries 1094.9 past 1095, where the day is over.
  clock.SetTimeOfDay(1094.9f);
  clock.Advance(0.1f);
  EXPECT_TRUE(clock.IsDayOver());
  clock.SetClockRate(0.0f);
  events.codes.clear();
  for (int i = 0; i < 100; ++i) clock.Advance(0.1f);
  EXPECT_TRUE(events.codes.empty());
  EXPECT_EQ(clock.GetDayNumber(), 0);
  clock.SetClockRate(17.5f);
  clock.Advance(0.1f);
  EXPECT_EQ(clock.GetDayNumber(), 1);
  // Code 11 came at closing, before the log was cleared; the turn of the day itself gives 9 and 0.
  EXPECT_EQ(events.codes, (std::vector<int32_t>{9, 0}));
}

TEST_F(DayClockTest, OneLongStepRaisesOneHourEvent) {
  clock.StartDay();
  // The first step raises its own event for hour 0 to 8, so it is taken and cleared before the
  // measured one.
  clock.Advance(0.01f);
  events.codes.clear();
  clock.SetClockRate(100000.0f);
  // 500 is 8:20, and 175 minutes later it is 11:15, past 9, 10 and 11 o'clock.
  clock.SetTimeOfDay(500);
  clock.SetClockRate(17.5f);
  clock.Advance(10.0f);  // 175 minutes: three hours crossed
  EXPECT_EQ(events.codes, std::vector<int32_t>{0});
}

TEST_F(DayClockTest, TimeSetsFollowAtTheNextStepAndBadValuesAreHeld) {
  clock.StartDay();
  clock.Advance(0.0f);
  clock.SetTimeOfDay(14 * 60 + 30);
  int32_t hour = 0, minute = 0;
  clock.GetClock(&hour, &minute);
  EXPECT_EQ(hour, 8);
  // A step of no time still works out the hour and minute again; until then GetClock gives the old
  // 8:00.
  clock.Advance(0.0f);
  clock.GetClock(&hour, &minute);
  EXPECT_EQ(hour, 14);
  EXPECT_EQ(minute, 30);
  EXPECT_EQ(clock.GetAbsoluteMinutes(), uint32_t(14 * 60 + 30));

  // NaN and negative values become 0; values too large are held at kMaxRate and at 1439, which is
  // 23:59.
  struct Row {
    float value;
    float rate, time;
  } rows[] = {{std::nanf(""), 0.0f, 0.0f}, {-5.0f, 0.0f, 0.0f}, {1e30f, DayClock::kMaxRate, 1439.0f},
              {20.0f, 20.0f, 20.0f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    clock.SetClockRate(row.value);
    clock.SetTimeOfDay(row.value);
    EXPECT_EQ(clock.GetClockRate(), row.rate);
    EXPECT_EQ(clock.GetTimeOfDay(), row.time);
  }
}

TEST_F(DayClockTest, StartDayResetsTheBusinessButNotTheFinanceOption) {
  player.SetFinanceOption(2);
  player.AddMoney(-777);
  clock.SetTimeOfDay(900);
  clock.StartDay();
  EXPECT_EQ(clock.GetTimeOfDay(), 480.0f);
  EXPECT_EQ(clock.GetDayNumber(), 0);
  EXPECT_EQ(player.GetMoney(), 10000);
  // Option 2 repays 800 instead of the default 1000, so 800 shows that the option outlived
  // StartDay.
  EXPECT_EQ(player.GetRepayment(), 800u);
}

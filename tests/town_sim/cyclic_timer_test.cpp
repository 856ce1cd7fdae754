// The traffic cycle: 17 steps of 2.5 s, the people's walk steps, the car
// phases late in steps 0, 4, 8 and 12, and at most one step an update.
#include <gtest/gtest.h>

#include "town/sim/cyclic_timer.h"

TEST(CyclicTimerTest, StepsAndPhasesOverTime) {
  const struct {
    float time;  // seconds of updates of 0.1 s (never an exact multiple of 2.5)
    int32_t step;
    bool phase0, phase4, walk;
  } rows[] = {
      {0.0f, 0, false, false, false}, {0.7f, 0, false, false, false}, {0.8f, 0, true, false, false},
      {2.6f, 1, false, false, false}, {5.1f, 2, false, false, true},  {10.6f, 4, false, false, false},
      {11.3f, 4, false, true, false}, {12.4f, 4, false, true, false}, {15.1f, 6, false, false, true},
      {40.1f, 16, false, false, false}, {42.6f, 0, false, false, false}, {43.4f, 0, true, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.time);
    CyclicTimer timer;
    for (int i = 0; i < int(row.time * 10.0f + 0.5f); ++i) timer.Update(0.1f);
    EXPECT_EQ(timer.GetStep(), row.step);
    EXPECT_EQ(timer.IsPhase(0), row.phase0);
    EXPECT_EQ(timer.IsPhase(4), row.phase4);
    EXPECT_EQ(timer.IsWalkPhase(), row.walk);
  }
}

TEST(CyclicTimerTest, WalkStepsAndPhasesOnlyWhereTheyBelong) {
  CyclicTimer timer;
  for (int32_t step = 0; step < 17; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(timer.GetStep(), step);
    EXPECT_EQ(timer.IsWalkPhase(), step == 2 || step == 6 || step == 10 || step == 14);
    timer.Update(1.0f);  // 1.5 s left: late enough for a car phase
    for (int32_t p = 0; p < 17; ++p)
      EXPECT_EQ(timer.IsPhase(p), p == step && (p == 0 || p == 4 || p == 8 || p == 12)) << p;
    timer.Update(1.55f);
  }
  EXPECT_EQ(timer.GetStep(), 0);
}

TEST(CyclicTimerTest, ALongFrameAdvancesOneStepOnly) {
  CyclicTimer timer;
  timer.Update(3.0f);
  EXPECT_EQ(timer.GetStep(), 1);
  EXPECT_FLOAT_EQ(timer.GetTimeLeft(), 2.0f);
  timer.Update(10.0f);
  EXPECT_EQ(timer.GetStep(), 2);
}

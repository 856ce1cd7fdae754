// A townsperson's walk: the kerb wait until the cycle's walk step, the
// feet read one unit ahead when walking down an axis, the walk frames, a
// corner reached in a refused step, and the interview time.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/game_random.h"
#include "town/sim/cyclic_timer.h"
#include "town/sim/game_person.h"
#include "town/sim/path_finder.h"
#include "town/sim/town_seams.h"

namespace {

// A pavement row z = 2 from x = 0 to 19 with crossing cells 10..14.
TownGrid CrossingRow() {
  TownGrid grid;
  for (int32_t x = 0; x < 20; ++x) grid.SetCode(x, 2, x >= 10 && x <= 14 ? 8 : 20);
  return grid;
}

}  // namespace

TEST(GamePersonTest, AtTheKerbUntilTheWalkStepThenAcrossInAnyStep) {
  const struct {
    const char* what;
    int16_t from, to;
    float kerbLow, kerbHigh;  // where the person waits
  } rows[] = {
      // Walking +x the feet are read at x + 3: the crossing (cell 10) starts at x = 37.
      {"towards +x", 2, 18, 36.9f, 37.0f},
      // Walking -x they are read at x + 2: cell 14 ends at x = 58.
      {"towards -x", 18, 2, 58.0f, 58.1f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const TownGrid grid = CrossingRow();
    PathFinder finder(&grid);
    GamePerson person(0, "Ann", "1 Lane", 1, 30);
    GameSrand(1);
    ASSERT_TRUE(person.SetOut(row.from, 2, row.to, 2, "Doctor", 1, &finder));
    CyclicTimer timer;
    for (int i = 0; i < 76; ++i) timer.Update(0.1f);  // into step 3, so the person meets a red phase
    ASSERT_EQ(timer.GetStep(), 3);
    const float dt = 1.0f / 60.0f;
    float waitX = -1.0f;
    int32_t still = 0;
    bool crossed = false;
    std::vector<int32_t> stepsOnCrossing;
    for (int32_t frame = 0; frame < 60 * 40 && person.IsWalking(); ++frame) {
      timer.Update(dt);
      const float x = person.X();
      person.Update(dt, grid, timer, nullptr);
      if (person.X() == x && !crossed) {
        ++still;
        waitX = x;
        EXPECT_EQ(person.GetFrame(), 0);
        EXPECT_FALSE(timer.IsWalkPhase());
        EXPECT_EQ(person.GetCrossingState(), 0);
      }
      if (person.GetCrossingState() == 1) {
        if (!crossed) {
          EXPECT_EQ(timer.GetStep(), 6);
        }
        crossed = true;
        if (stepsOnCrossing.empty() || stepsOnCrossing.back() != timer.GetStep())
          stepsOnCrossing.push_back(timer.GetStep());
      }
      EXPECT_EQ(person.Z(), 8.0f);
    }
    EXPECT_GT(still, 10);
    EXPECT_GE(waitX, row.kerbLow);
    EXPECT_LT(waitX, row.kerbHigh);
    // Once on the crossing it walks on through the next step.
    EXPECT_EQ(stepsOnCrossing, (std::vector<int32_t>{6, 7}));
    EXPECT_FALSE(person.IsWalking());
    EXPECT_EQ(person.X(), row.to * 4.0f);
  }
}

TEST(GamePersonTest, WalkFramesCycleAndStandingIsFrameZero) {
  TownGrid grid;
  for (int32_t x = 0; x < 40; ++x) grid.SetCode(x, 2, 20);
  PathFinder finder(&grid);
  GamePerson person(0, "Ann", "1 Lane", 4, 30);
  GameSrand(1);  // 41 % 1000: speed 1.041
  ASSERT_TRUE(person.SetOut(0, 2, 39, 2, "Doctor", 1, &finder));
  EXPECT_FLOAT_EQ(person.GetSpeed(), 1.041f);
  CyclicTimer timer;
  std::vector<int32_t> frames;
  for (int32_t i = 0; i < 46; ++i) {
    person.Update(1.0f / 60.0f, grid, timer, nullptr);
    if (frames.empty() || frames.back() != person.GetFrame()) frames.push_back(person.GetFrame());
  }
  // The first step stands on the source (the route's first cell): frame 0.
  EXPECT_EQ(frames, (std::vector<int32_t>{0, 1, 2, 3, 4, 1}));
  EXPECT_EQ(person.GetFacing(), 1);
}

TEST(GamePersonTest, ACornerReachedInARefusedStepIsNotPassed) {
  // Corners (2, 2), (3, 2) and (3, 8), the middle one on a crossing; one
  // step of a second covers a whole cell.
  TownGrid grid;
  grid.SetCode(2, 2, 20);
  grid.SetCode(3, 2, 8);
  for (int32_t z = 3; z <= 8; ++z) grid.SetCode(3, z, 20);
  PathFinder finder(&grid);
  GamePerson person(0, "Ann", "1 Lane", 1, 30);
  GameSrand(1);
  ASSERT_TRUE(person.SetOut(2, 2, 3, 8, "Doctor", 1, &finder));
  ASSERT_EQ(person.GetPathLength(), 3);
  const CyclicTimer redForPeople;  // step 0
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    person.Update(1.0f, grid, redForPeople, nullptr);
    // Never off the first leg: z stays on row 2 and x within 8..12.
    EXPECT_FLOAT_EQ(person.Z(), 8.0f);
    EXPECT_GE(person.X(), 8.0f);
    EXPECT_LE(person.X(), 12.0f);
    EXPECT_LE(person.GetPathIndex(), 1);
  }
}

TEST(GamePersonTest, InterviewsAgeOnlyWhileWalking) {
  TownGrid grid;
  for (int32_t x = 0; x < 10; ++x) grid.SetCode(x, 0, 20);
  PathFinder finder(&grid);
  GamePerson person(0, "Ann", "1 Lane", 2, 30);
  EXPECT_FALSE(person.WasInterviewedRecently());
  EXPECT_FLOAT_EQ(person.GetInterviewRecency(), 0.0f);
  person.SetInterviewed();
  EXPECT_EQ(person.GetInterviewState(), 1);
  EXPECT_FLOAT_EQ(person.GetInterviewRecency(), 1.0f);
  const CyclicTimer timer;
  for (int i = 0; i < 100; ++i) person.Update(0.5f, grid, timer, nullptr);  // standing: no time passes
  EXPECT_FLOAT_EQ(person.GetInterviewTime(), 0.0f);
  GameSrand(1);
  ASSERT_TRUE(person.SetOut(0, 0, 9, 0, "Doctor", 1, &finder));
  for (int i = 0; i < 4; ++i) person.Update(0.5f, grid, timer, nullptr);
  EXPECT_FLOAT_EQ(person.GetInterviewTime(), 2.0f);
  EXPECT_NEAR(person.GetInterviewRecency(), 1.0f - 2.0f / 180.0f, 1e-6f);
  // After 90 s of walking since the interview, half of it is left.
  TownGrid road;
  for (int32_t x = 0; x < 200; ++x) road.SetCode(x, 1, 20);
  PathFinder along(&road);
  ASSERT_TRUE(person.SetOut(0, 1, 199, 1, "Doctor", 1, &along));
  person.SetInterviewed();
  for (int i = 0; i < 90 * 60; ++i) person.Update(1.0f / 60.0f, road, timer, nullptr);
  ASSERT_TRUE(person.IsWalking());
  EXPECT_NEAR(person.GetInterviewRecency(), 0.5f, 1e-3f);
  person.ResetInterview();
  EXPECT_EQ(person.GetInterviewState(), 0);
  EXPECT_FALSE(person.WasInterviewedRecently());
}

TEST(GamePersonTest, NoRouteLeavesThePersonOnItsSource) {
  TownGrid grid;
  grid.SetCode(5, 5, 20);
  PathFinder finder(&grid);
  GamePerson person(0, "Ann", "1 Lane", 2, 30);
  GameSrand(1);
  EXPECT_FALSE(person.SetOut(5, 5, 5, 5, "Doctor", 1, &finder));
  EXPECT_FALSE(person.IsWalking());
  EXPECT_EQ(person.GetPathLength(), 255);
  EXPECT_FLOAT_EQ(person.X(), 20.0f);
  EXPECT_EQ(person.GetOccupation(), "Doctor");
  // Cells off the grid never reach the search.
  EXPECT_FALSE(person.SetOut(70000.0f, 5, 5, 5, "Doctor", 1, &finder));
  EXPECT_FALSE(person.SetOut(std::nanf(""), 5, 5, 5, "Doctor", 1, &finder));
}

namespace {

struct SpriteRecorder : ISpriteSink {
  bool AddSprite(float x, float z, uint32_t type, int32_t frame, int32_t icon) override {
    sprites.push_back({x, z, float(type), float(frame), float(icon)});
    return true;
  }
  std::vector<std::vector<float>> sprites;
};

}  // namespace

TEST(GamePersonTest, DrawnAtTheOffsetInTheRowOfItsFacingWithoutIcon) {
  TownGrid grid;
  for (int32_t x = 0; x < 40; ++x) grid.SetCode(x, 2, 20);
  PathFinder finder(&grid);
  GamePerson person(0, "Ann", "1 Lane", 7, 12);
  GameSrand(1);
  ASSERT_TRUE(person.SetOut(0, 2, 39, 2, "", 0, &finder));
  // The sheets' rows run -x, -z, +x, +z; facings 0 to 3 walk -x, +x, -z, +z.
  struct Row {
    int32_t facing, firstFrame;
  };
  const Row rows[] = {{0, 0}, {1, 14}, {2, 7}, {3, 21}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.facing);
    person.SetFacing(row.facing, true);
    SpriteRecorder sink;
    person.Draw(&sink);
    ASSERT_EQ(sink.sprites.size(), 1u);
    EXPECT_EQ(sink.sprites[0], (std::vector<float>{3.0f, 12.0f, 7.0f, float(row.firstFrame), 11.0f}));
  }
  // Walking towards +x, the walk frame counts from the row's start.
  CyclicTimer timer;
  for (int32_t i = 0; i < 20; ++i) person.Update(1.0f / 60.0f, grid, timer, nullptr);
  ASSERT_EQ(person.GetFacing(), 1);
  ASSERT_GT(person.GetFrame(), 0);
  SpriteRecorder sink;
  person.Draw(&sink);
  ASSERT_EQ(sink.sprites.size(), 1u);
  EXPECT_EQ(sink.sprites[0][3], float(14 + person.GetFrame()));
  EXPECT_EQ(sink.sprites[0][0], person.X() + 3.0f);
  person.Draw(nullptr);
}

// Cars on the road: the red light, keeping behind a tail, waiting at a
// stop line with nowhere to go, a refused exit, and the eight turns of the
// crossroads driven through.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/game_random.h"
#include "base/random.h"
#include "town/sim/car.h"
#include "town/sim/cyclic_timer.h"
#include "town/sim/road_lattice.h"
#include "town/sim/road_network.h"

namespace {

// One northbound section from (20, 20) to the stop line (20, 30) of the
// given code, with no exit anywhere.
TownGrid OneLane(int32_t code) {
  TownGrid grid;
  grid.SetCode(20, 30, code);
  grid.SetCode(21, 30, 14);
  grid.SetCode(19, 30, 15);
  for (int32_t z = 20; z < 30; ++z) grid.SetCode(20, z, 15);
  return grid;
}

// The town's car step for the given cars.
void Step(float dt, std::vector<CCar*> cars, RoadNetwork* network, TownGrid* grid, const CyclicTimer& timer) {
  grid->ClearOccupancy();
  network->ClearOccupancy();
  for (CCar* car : cars) car->OccupyCells(network, grid);
  for (CCar* car : cars) car->Drive(dt, network, grid, timer, nullptr);
}

int32_t SectionStartingAt(const RoadNetwork& network, int32_t x, int32_t z) {
  for (int32_t i = 0; i < network.Count(); ++i)
    if (network.Get(i).start == GridCell{int16_t(x), int16_t(z)}) return i;
  return -1;
}

}  // namespace

TEST(CarTest, ASignalledStopLineHoldsTheCarUntilItsPhase) {
  TownGrid grid = OneLane(1);
  RoadNetwork network;
  network.Build(grid);
  CCar car(0, 1);
  car.SetPlacement(0, 80.0f, 100.0f);  // two cells before the stop line
  car.SnapToGrid();
  CyclicTimer timer;
  timer.Update(2.6f);  // step 1: no phase for anybody
  const float dt = 1.0f / 60.0f;
  int32_t movedOnRed = 0, movedOnGreen = 0;
  for (int32_t frame = 0; frame < 60 * 60; ++frame) {
    timer.Update(dt);
    const bool red = grid.Code(car.LaneX(), car.LaneZ()) >= 1 && grid.Code(car.LaneX(), car.LaneZ()) <= 4;
    const float z = car.Z();
    Step(dt, {&car}, &network, &grid, timer);
    if (car.Z() != z) (red ? (timer.IsPhase(4) ? movedOnGreen : movedOnRed) : movedOnGreen)++;
  }
  EXPECT_EQ(movedOnRed, 0);
  EXPECT_GT(movedOnGreen, 0);
  // It ends exactly on the stop line, with nowhere to go, and finite.
  EXPECT_FLOAT_EQ(car.Z(), 120.0f);
  EXPECT_FLOAT_EQ(car.X(), 80.0f);
  EXPECT_EQ(car.State(), 1);
}

TEST(CarTest, TheRearCarStopsAtTheFrontCarsTailAndBothWaitFinitely) {
  TownGrid grid = OneLane(5);
  RoadNetwork network;
  network.Build(grid);
  CCar front(0, 1), rear(1, 1);
  front.SetPlacement(0, 80.0f, 104.0f);
  rear.SetPlacement(0, 80.0f, 80.0f);
  front.SnapToGrid();
  rear.SnapToGrid();
  CyclicTimer timer;
  for (int32_t frame = 0; frame < 600; ++frame) {
    Step(1.0f / 60.0f, {&front, &rear}, &network, &grid, timer);
    ASSERT_NE(front.Cell(), rear.Cell()) << frame;
    ASSERT_TRUE(std::isfinite(front.X()) && std::isfinite(front.Z()) && std::isfinite(rear.Z()));
  }
  EXPECT_FLOAT_EQ(front.Z(), 120.0f);
  // The front car's cell is (20, 30); its tail covers (20, 29) and (20, 28),
  // and the rear car stops on the first of them it reaches.
  EXPECT_EQ(front.Cell(), (GridCell{20, 30}));
  EXPECT_EQ(rear.Cell(), (GridCell{20, 28}));
  EXPECT_EQ(network.Get(0).cars, 2);
}

TEST(CarTest, ARefusedExitLeavesTheCarStraightAndItsTailMarked) {
  TownGrid grid;
  std::string error;
  ASSERT_TRUE(BuildRoadLattice({10, 40, 70}, &grid, &error));
  RoadNetwork network;
  network.Build(grid);
  const int32_t north = SectionStartingAt(network, 44, 40);
  ASSERT_GE(north, 0);
  CCar car(0, 1);
  car.SetPlacement(north, 176.0f, 160.0f);  // exactly on the stop line
  car.SnapToGrid();
  CyclicTimer timer;
  while (!timer.IsPhase(4)) timer.Update(0.05f);
  Random::Seed(5489);
  for (int32_t frame = 0; frame < 10; ++frame) {
    grid.ClearOccupancy();
    network.ClearOccupancy();
    car.OccupyCells(&network, &grid);
    EXPECT_TRUE(grid.IsOccupied(44, 39));
    EXPECT_TRUE(grid.IsOccupied(44, 38));
    // Every exit's far stop line is taken.
    for (int32_t link : network.Get(north).links) grid.SetOccupied(network.Get(link).start.x, network.Get(link).start.z);
    car.Drive(1.0f / 60.0f, &network, &grid, timer, nullptr);
    EXPECT_EQ(car.Section(), north);
    EXPECT_FALSE(car.IsTurning());
    EXPECT_FLOAT_EQ(car.X(), 176.0f);
    EXPECT_FLOAT_EQ(car.Z(), 160.0f);
  }
}

TEST(CarTest, EveryTurnOfTheCrossroadsEndsOnTheNewLaneGoingTheNewWay) {
  TownGrid grid;
  std::string error;
  ASSERT_TRUE(BuildRoadLattice({10, 40, 70}, &grid, &error));
  RoadNetwork network;
  network.Build(grid);
  const int32_t stopLines[4][2] = {{44, 40}, {43, 47}, {40, 43}, {47, 44}};
  int32_t turns = 0;
  for (const auto& line : stopLines) {
    const int32_t from = SectionStartingAt(network, line[0], line[1]);
    ASSERT_GE(from, 0);
    for (int32_t link : network.Get(from).links) {
      if (link < 0) continue;
      const int32_t previous = RoadNetwork::GetDirection(network.Get(from));
      const int32_t next = RoadNetwork::GetDirection(network.Get(link));
      if (next == previous) continue;
      ++turns;
      SCOPED_TRACE(::testing::Message() << "turn " << previous << " to " << next);
      CCar car(0, 1);
      car.SetPlacement(from, line[0] * 4.0f, line[1] * 4.0f);
      car.SnapToGrid();
      CyclicTimer timer;
      timer.Update(1.0f);  // step 0, late: the first direction's green
      const float dt = 1.0f / 240.0f;
      // Only the wanted exit has room on the first step.
      network.ClearOccupancy();
      for (int32_t other : network.Get(from).links)
        if (other >= 0 && other != link) network.Get(other).cars = network.Get(other).capacity;
      grid.ClearOccupancy();
      bool turning = false;
      float lastDx = 0.0f, lastDz = 0.0f;
      int32_t frame = 0;
      for (; frame < 240 * 20; ++frame) {
        const float x = car.X(), z = car.Z();
        car.Drive(dt, &network, &grid, timer, nullptr);
        if (frame == 0) {
          ASSERT_EQ(car.Section(), link);
          ASSERT_TRUE(car.IsTurning());
          network.ClearOccupancy();
        }
        turning = turning || car.IsTurning();
        if (car.X() != x || car.Z() != z) lastDx = car.X() - x, lastDz = car.Z() - z;
        ASSERT_TRUE(std::isfinite(car.X()) && std::isfinite(car.Z()));
        if (!car.IsTurning()) break;
      }
      ASSERT_LT(frame, 240 * 20) << "the turn never ended";
      const RoadSection& s = network.Get(link);
      // Near the new lane's line (a turn may end up to 2 units off it; the
      // straight run then pulls it in), moving along it.
      const bool alongZ = next == 0 || next == 1;
      const float across = alongZ ? car.X() - s.start.x * 4.0f : car.Z() - s.start.z * 4.0f;
      EXPECT_LE(std::fabs(across), 2.0f);
      const float fx = next == 2 ? -1.0f : next == 3 ? 1.0f : 0.0f;
      const float fz = next == 0 ? -1.0f : next == 1 ? 1.0f : 0.0f;
      EXPECT_GT(lastDx * fx + lastDz * fz, 0.0f);
      EXPECT_LT(std::fabs(alongZ ? lastDx : lastDz), std::fabs(alongZ ? lastDz : lastDx));
      EXPECT_EQ(car.State(), 1);
    }
  }
  EXPECT_EQ(turns, 8);
}

TEST(CarTest, ATurnaroundSnapsOntoTheOtherLaneAndDrivesBack) {
  // Eastbound lane z = 20 from (6, 20) to its turnaround (20, 20), code 7,
  // whose exit 2f - s is (22, 21), the end of the westbound lane z = 21
  // that runs to (8, 21).
  TownGrid grid;
  for (int32_t x = 6; x < 20; ++x) grid.SetCode(x, 20, 15);
  for (int32_t x = 9; x <= 22; ++x) grid.SetCode(x, 21, 15);
  grid.SetCode(20, 20, 7);
  grid.SetCode(21, 20, 13);
  grid.SetCode(8, 21, 6);
  grid.SetCode(7, 21, 13);
  RoadNetwork network;
  network.Build(grid);
  ASSERT_EQ(network.Count(), 2);
  const int32_t east = SectionStartingAt(network, 20, 20), west = SectionStartingAt(network, 8, 21);
  ASSERT_GE(east, 0);
  ASSERT_GE(west, 0);
  EXPECT_EQ(RoadNetwork::GetDirection(network.Get(east)), 3);
  EXPECT_EQ(RoadNetwork::GetDirection(network.Get(west)), 2);
  EXPECT_EQ(network.Get(east).links[0], west);  // nothing leads into the turnaround, but it leads on
  CCar car(0, 1);
  car.SetPlacement(east, 24.0f, 80.0f);
  car.SnapToGrid();
  CyclicTimer timer;
  bool turned = false;
  for (int32_t frame = 0; frame < 60 * 20; ++frame) {
    const int32_t before = car.Section();
    Step(1.0f / 60.0f, {&car}, &network, &grid, timer);
    ASSERT_TRUE(std::isfinite(car.X()) && std::isfinite(car.Z()));
    if (before == east && car.Section() == west) {
      turned = true;
      // Put on the other lane where it stands.
      EXPECT_FLOAT_EQ(car.X(), 80.0f);
      EXPECT_FLOAT_EQ(car.Z(), 84.0f);
    }
  }
  EXPECT_TRUE(turned);
  EXPECT_FLOAT_EQ(car.X(), 32.0f);
  EXPECT_FLOAT_EQ(car.Z(), 84.0f);
  EXPECT_EQ(car.Section(), west);
}

TEST(CarTest, TheDumpNamesThePositionAndNoRoute) {
  CCar car(0, 1);
  car.SetPlacement(0, 12.5f, -4.0f);
  EXPECT_EQ(car.DumpState(),
            "Current position: (12.500000, -4.000000)\nRoute: 0 steps, [angle, LFR, turnTaken={L, F, R}]\n");
}

TEST(CarTest, RouteStepsWithAChoiceAreDumpedFourToALine) {
  CCar car(0, 1);
  car.SetPlacement(0, 1.0f, 2.0f);
  const struct {
    int32_t angle;
    uint32_t options;
    int32_t turn;
  } steps[] = {
      {90, 7, 1},   // left, forward and right
      {0, 4, 0},    // a single option: not recorded
      {180, 3, 2},  // forward and right
      {270, 2, 1},  // single
      {45, 5, 0},   // left and right
      {0, 6, 1},    // left and forward: the fourth recorded step
      {10, 0, 0},   // no option at all is not a single one
  };
  for (const auto& s : steps) car.AppendRouteStep(s.angle, s.options, s.turn);
  EXPECT_EQ(car.DumpState(),
            "Current position: (1.000000, 2.000000)\nRoute: 5 steps, [angle, LFR, turnTaken={L, F, R}]\n"
            "(90, 111, 1), (180, 011, 2), (45, 101, 0), (0, 110, 1), \n(10, 000, 0), ");
}

TEST(CarTest, TheObjectUpdateSnapsTheCarBackToTheGrid) {
  CCar car(0, 1);
  car.SetPlacement(0, 41.0f, 83.0f);
  car.OnObjectUpdate();
  EXPECT_EQ(car.Cell(), (GridCell{10, 20}));
  EXPECT_EQ(car.State(), 1);
  EXPECT_FALSE(car.IsTurning());
}

// The road network cut from a code map: the 3 x 3 lattice, its stop lines
// and exits, a mirrored junction found out, maps that run off the grid,
// placement of cars and the choice of exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>
#include <string>

#include "game/game_random.h"
#include "base/random.h"
#include "town/sim/code_map.h"
#include "town/sim/road_lattice.h"
#include "town/sim/road_network.h"

namespace {

TownGrid Lattice() {
  TownGrid grid;
  std::string error;
  EXPECT_TRUE(BuildRoadLattice({10, 40, 70}, &grid, &error)) << error;
  return grid;
}

int32_t SectionStartingAt(const RoadNetwork& network, int32_t x, int32_t z) {
  for (int32_t i = 0; i < network.Count(); ++i)
    if (network.Get(i).start == GridCell{int16_t(x), int16_t(z)}) return i;
  return -1;
}

std::set<std::pair<int, int>> LinkEnds(const RoadNetwork& network, int32_t section) {
  std::set<std::pair<int, int>> ends;
  for (int32_t link : network.Get(section).links)
    if (link >= 0) ends.insert({network.Get(link).end.x, network.Get(link).end.z});
  return ends;
}

}  // namespace

TEST(RoadNetworkTest, TheThreeByThreeLatticeLinksEveryExit) {
  RoadNetwork network;
  network.Build(Lattice());
  const RoadReport& r = network.Report();
  EXPECT_EQ(r.sections, 24);
  EXPECT_EQ(r.links, 44);
  EXPECT_TRUE(r.unresolved.empty());
  EXPECT_EQ(r.deadEnds, 0);
  EXPECT_EQ(r.zeroCapacity, 0);
  EXPECT_EQ(r.capacityMin, 11);
  EXPECT_EQ(r.capacityMax, 12);

  // The crossroads at (40, 40): its four stop lines, their directions and
  // the ends of the sections their exits lead into (right, left, ahead).
  const struct {
    int32_t x, z, direction;
    std::set<std::pair<int, int>> exits;
  } rows[] = {
      {44, 40, 1, {{47, 43}, {40, 44}, {44, 47}}},  // northbound
      {43, 47, 0, {{40, 44}, {47, 43}, {43, 40}}},  // southbound
      {40, 43, 3, {{43, 40}, {44, 47}, {47, 43}}},  // eastbound
      {47, 44, 2, {{44, 47}, {43, 40}, {40, 44}}},  // westbound
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.x << "," << row.z);
    const int32_t s = SectionStartingAt(network, row.x, row.z);
    ASSERT_GE(s, 0);
    EXPECT_EQ(RoadNetwork::GetDirection(network.Get(s)), row.direction);
    EXPECT_EQ(LinkEnds(network, s), row.exits);
  }
  // Every stop line has the exits its code gives: three at a crossroads,
  // two at a T, one at a bend.
  TownGrid grid = Lattice();
  int32_t byCode[8] = {};
  for (int32_t i = 0; i < network.Count(); ++i) {
    const GridCell start = network.Get(i).start;
    const int32_t code = grid.Code(start.x, start.z);
    SCOPED_TRACE(::testing::Message() << start.x << "," << start.z << " code " << code);
    const size_t expected[8] = {0, 3, 2, 2, 2, 1, 1, 1};
    ASSERT_TRUE(code >= 1 && code <= 6);
    EXPECT_EQ(LinkEnds(network, i).size(), expected[code]);
    ++byCode[code];
  }
  // One crossroads, four T's and four bends.
  EXPECT_EQ(byCode[1], 4);
  EXPECT_EQ(byCode[2] + byCode[3] + byCode[4], 12);
  EXPECT_EQ(byCode[5] + byCode[6], 8);
}

TEST(RoadNetworkTest, QuarterTurnsOfAJunctionComeBackToItself) {
  for (int32_t t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    for (int32_t v = 0; v < 8; ++v)
      for (int32_t u = 0; u < 8; ++u) {
        EXPECT_EQ(JunctionCode(JunctionTemplate(t), 4, u, v), JunctionCode(JunctionTemplate(t), 0, u, v));
        // One turn carries (u, v) to (7 - v, u).
        EXPECT_EQ(JunctionCode(JunctionTemplate(t), 1, 7 - v, u), JunctionCode(JunctionTemplate(t), 0, u, v));
      }
  }
  // The crossroads' northbound stop line becomes the westbound one.
  EXPECT_EQ(JunctionCode(JunctionTemplate::kCrossroads, 0, 4, 0), 1);
  EXPECT_EQ(JunctionCode(JunctionTemplate::kCrossroads, 1, 7, 4), 1);
}

TEST(RoadNetworkTest, AMirroredJunctionLeavesExitsUnresolved) {
  TownGrid grid = Lattice();
  TownGrid mirrored = grid;
  for (int32_t v = 0; v < 8; ++v)
    for (int32_t u = 0; u < 8; ++u) mirrored.SetCode(40 + u, 40 + v, grid.Code(47 - u, 40 + v));
  RoadNetwork network;
  network.Build(mirrored);
  EXPECT_FALSE(network.Report().unresolved.empty());
}

TEST(RoadNetworkTest, HostileMapsStayOnTheGrid) {
  struct Row {
    const char* what;
    void (*build)(TownGrid*);
    int32_t sections;
    GridCell firstEnd;  // (0, 0): not checked
    size_t unresolved;
  };
  const Row rows[] = {
      {"no ground", [](TownGrid*) {}, 0, {0, 0}, 0},
      {"a lane that runs to the east edge",
       [](TownGrid* g) {
         g->SetCode(150, 100, 1);
         g->SetCode(149, 100, 15);
         g->SetCode(150, 99, 15);
         for (int32_t x = 151; x < 200; ++x) g->SetCode(x, 100, 15);
       },
       1, {199, 100}, 3},
      {"a stop line on the last column",
       [](TownGrid* g) {
         g->SetCode(199, 50, 1);
         for (int32_t z = 40; z < 50; ++z) g->SetCode(199, z, 15);
         g->SetCode(198, 50, 15);
       },
       1, {199, 40}, 3},
      // Every start looks its exits up through the index of section ends:
      // 39,601 stop lines build at once. Each section is its own end and
      // runs towards -z; exits at (-3, -3), (4, -4) and (0, -7) leave the
      // cells 1..199 for 1185, 1576 and 1393 of them.
      {"stop lines everywhere",
       [](TownGrid* g) {
         for (int32_t z = 0; z < 200; ++z)
           for (int32_t x = 0; x < 200; ++x) g->SetCode(x, z, 1);
       },
       199 * 199, {1, 1}, 1185 + 1576 + 1393},
      {"an exit onto grass",
       [](TownGrid* g) {
         std::string error;
         BuildRoadLattice({10, 40, 70}, g, &error);
         g->SetCode(47, 43, 13);
       },
       24, {0, 0}, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TownGrid grid;
    row.build(&grid);
    RoadNetwork network;
    network.Build(grid);
    EXPECT_EQ(network.Count(), row.sections);
    if (row.firstEnd != GridCell{0, 0}) {
      EXPECT_EQ(network.Get(0).end, row.firstEnd);
    }
    EXPECT_EQ(network.Report().unresolved.size(), row.unresolved);
  }
}

TEST(RoadNetworkTest, PlacementFillsASectionFromItsEndAndThenGivesUp) {
  // One northbound section from (20, 20) to its stop line (20, 30):
  // capacity 10 / 2 = 5.
  TownGrid grid;
  grid.SetCode(20, 30, 5);
  grid.SetCode(21, 30, 14);
  grid.SetCode(19, 30, 15);
  for (int32_t z = 20; z < 30; ++z) grid.SetCode(20, z, 15);
  RoadNetwork network;
  network.Build(grid);
  ASSERT_EQ(network.Count(), 1);
  EXPECT_EQ(network.Get(0).capacity, 5);
  EXPECT_EQ(RoadNetwork::GetDirection(network.Get(0)), 1);
  GameSrand(1);
  for (int32_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    float x = -1.0f, z = -1.0f;
    EXPECT_EQ(network.PlaceCar(&x, &z), 0);
    EXPECT_FLOAT_EQ(x, 80.0f);
    EXPECT_FLOAT_EQ(z, 80.0f + 8.0f * float(k));
  }
  // Full: ten draws, then no section.
  uint32_t state = GameRandState();
  for (int i = 0; i < 10; ++i) state = state * 214013u + 2531011u;
  float x = -1.0f, z = -1.0f;
  EXPECT_EQ(network.PlaceCar(&x, &z), -1);
  EXPECT_EQ(GameRandState(), state);
  EXPECT_FLOAT_EQ(x, -1.0f);
  // No sections: no draw at all.
  RoadNetwork empty;
  empty.Build(TownGrid());
  EXPECT_EQ(empty.PlaceCar(&x, &z), -1);
  EXPECT_EQ(GameRandState(), state);
}

TEST(RoadNetworkTest, EveryFullSectionFilledUpToItsCapacity) {
  RoadNetwork network;
  network.Build(Lattice());
  GameSrand(3);
  int32_t placed = 0, room = 0;
  for (int32_t i = 0; i < network.Count(); ++i) room += network.Get(i).capacity;
  float x, z;
  while (network.PlaceCar(&x, &z) >= 0) ++placed;
  EXPECT_EQ(placed, room);
  for (int32_t i = 0; i < network.Count(); ++i) EXPECT_TRUE(network.Get(i).IsFull()) << i;
}

TEST(RoadNetworkTest, ChoosingAnExitDrawsOnlyBetweenTwoOrThree) {
  RoadNetwork network;
  network.Build(Lattice());
  const int32_t north = SectionStartingAt(network, 44, 40);
  ASSERT_GE(north, 0);
  const int32_t* links = network.Get(north).links;
  const struct {
    int32_t full;  // how many of the links are full, from the first
    int32_t draws;
  } rows[] = {{0, 1}, {1, 1}, {2, 0}, {3, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.full);
    network.ClearOccupancy();
    for (int32_t k = 0; k < row.full; ++k) network.Get(links[k]).cars = network.Get(links[k]).capacity;
    Random::Seed(99);
    const uint32_t first = Random::Next(), second = Random::Next();
    Random::Seed(99);
    bool turn = false;
    const int32_t next = network.ChooseNext(north, &turn);
    if (row.full == 3) {
      EXPECT_EQ(next, -1);
    } else {
      EXPECT_NE(next, -1);
      EXPECT_FALSE(network.Get(next).IsFull());
      EXPECT_EQ(turn, RoadNetwork::GetDirection(network.Get(next)) != 1);
    }
    EXPECT_EQ(Random::Next(), row.draws == 1 ? second : first);
  }
}

TEST(RoadNetworkTest, EverySectionGetsOneRedDebugQuadOverItsCells) {
  RoadNetwork network;
  network.Build(Lattice());
  const std::vector<RoadDebugVertex>& quads = network.DebugQuads();
  ASSERT_EQ(quads.size(), size_t(network.Count()) * 6);
  for (int32_t s = 0; s < network.Count(); ++s) {
    SCOPED_TRACE(s);
    const RoadSection& section = network.Get(s);
    // The quad covers the end and the start cell, corners on cell edges.
    float lowX = 1e9f, highX = -1e9f, lowZ = 1e9f, highZ = -1e9f;
    for (size_t v = size_t(s) * 6; v < size_t(s) * 6 + 6; ++v) {
      EXPECT_EQ(quads[v].colour, 0xFFC00000u);
      lowX = std::min(lowX, quads[v].x);
      highX = std::max(highX, quads[v].x);
      lowZ = std::min(lowZ, quads[v].z);
      highZ = std::max(highZ, quads[v].z);
    }
    for (const GridCell& cell : {section.end, section.start}) {
      EXPECT_LE(lowX, cell.x * 4.0f);
      EXPECT_GE(highX, cell.x * 4.0f + 4.0f);
      EXPECT_LE(lowZ, cell.z * 4.0f);
      EXPECT_GE(highZ, cell.z * 4.0f + 4.0f);
    }
    // One cell wide across the lane.
    EXPECT_EQ(std::min(highX - lowX, highZ - lowZ), 4.0f);
  }
  // A rebuild replaces them; an empty grid leaves none.
  network.Build(TownGrid());
  EXPECT_TRUE(network.DebugQuads().empty());
}

// Route finding: the specified cases, the corners handed to people, the
// memo, and the search against a literal transcription of the path-copying
// search on 1,000 random grids.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <cstdlib>
#include <vector>

#include "town/sim/path_finder.h"
#include "town/sim/town_grid.h"

namespace {

// Both ends are included, so x0 = 10 and x1 = 20 give 11 cells. The tests here use code 20 for
// walkable ground and 13 or 0 for walls.
void Fill(TownGrid* grid, int32_t x0, int32_t z0, int32_t x1, int32_t z1, int32_t code) {
  for (int32_t z = z0; z <= z1; ++z)
    for (int32_t x = x0; x <= x1; ++x) grid->SetCode(x, z, code);
}

// An answer of -1 becomes an empty list, so no route and a route with more than capacity corners
// look alike to the caller.
std::vector<GridCell> Corners(PathFinder* finder, GridCell from, GridCell to, int32_t capacity = 64) {
  std::vector<GridCell> out(static_cast<size_t>(capacity));
  const int32_t n = finder->FindPathInto(out.data(), capacity, from, to);
  out.resize(n < 0 ? 0 : size_t(n));
  return out;
}

// The search as the path-copying design describes it: paths as lists of
// cells, a FIFO of paths, each dequeued path tested for the goal among its
// last cell's neighbours (-x, +x, +z, -z), then extended by every walkable
// unreached neighbour: copies for all but the last, the path itself for
// the last.
std::vector<GridCell> LiteralSearch(const TownGrid& grid, GridCell from, GridCell to) {
  // The start is used as an index into open below, so ends off the grid must be turned away first.
  if (!TownGrid::InRange(from.x, from.z) || !TownGrid::InRange(to.x, to.z)) return {};
  std::vector<uint8_t> open(TownGrid::kCells);
  for (int32_t z = 0; z < 200; ++z)
    for (int32_t x = 0; x < 200; ++x) open[size_t(z * 200 + x)] = grid.IsWalkable(x, z) ? 1 : 0;
  // The start is closed even when walkable, so no path is extended into it again. It is not tested
  // either, so a route may leave an unwalkable start.
  open[size_t(from.z * 200 + from.x)] = 0;
  std::deque<std::vector<GridCell>> work;
  work.push_back({from});
  // The order settles which of several equally short routes is found, so it must match the
  // finder's for the cells to agree.
  const int dx[4] = {-1, 1, 0, 0}, dz[4] = {0, 0, 1, -1};
  while (!work.empty()) {
    std::vector<GridCell> p = std::move(work.front());
    work.pop_front();
    const GridCell l = p.back();
    // The goal is tested by position alone, so it may be unwalkable or the closed start. From (5,
    // 5) to (5, 5) the first path finds no goal beside it and steps to (4, 5), whose +x neighbour
    // is the goal: three cells.
    for (int d = 0; d < 4; ++d)
      if (l.x + dx[d] == to.x && l.z + dz[d] == to.z) {
        p.push_back(to);
        return p;
      }
    std::vector<GridCell> next;
    for (int d = 0; d < 4; ++d) {
      // The range check keeps a step off the side from wrapping: x = -1 in row 5 would give index
      // 999, which is (199, 4).
      const int32_t nx = l.x + dx[d], nz = l.z + dz[d];
      if (TownGrid::InRange(nx, nz) && open[size_t(nz * 200 + nx)]) next.push_back(GridCell{int16_t(nx), int16_t(nz)});
    }
    for (size_t i = 0; i < next.size(); ++i) {
      // A cell is closed when it is queued, not when it is taken out, so it cannot be queued a
      // second time from another path.
      open[size_t(next[i].z * 200 + next[i].x)] = 0;
      // The path itself may be extended only after the copies are made, or they would carry a
      // stray cell.
      if (i + 1 == next.size()) {
        p.push_back(next[i]);
        work.push_back(p);
      } else {
        std::vector<GridCell> copy = p;
        copy.push_back(next[i]);
        work.push_back(std::move(copy));
      }
    }
  }
  return {};
}

}  // namespace

TEST(PathFinderTest, SpecifiedRoutesAndTheirCorners) {
  struct Row {
    const char* what;
    void (*build)(TownGrid*);
    GridCell from, to;
    // Counts the cells with both ends, so x = 10 to 20 is 11; 0 means no route.
    int32_t points;
    std::vector<GridCell> corners;  // empty: FindPathInto gives -1
  };
  // Many routes of 11 cells join (0, 0) and (5, 5); the order of the neighbours makes the one
  // along x win. In the row about wrapping, the two cells are neighbours only as flat indices,
  // 1000 and 999.
  const Row rows[] = {
      {"corridor", [](TownGrid* g) { Fill(g, 10, 10, 20, 10, 20); }, {10, 10}, {20, 10}, 11, {{10, 10}, {20, 10}}},
      {"L-shaped route", [](TownGrid* g) { Fill(g, 10, 10, 20, 10, 20), Fill(g, 20, 10, 20, 15, 20); },
       {10, 10}, {20, 15}, 16, {{10, 10}, {20, 10}, {20, 15}}},
      {"open ground goes x first", [](TownGrid* g) { Fill(g, 0, 0, 39, 39, 20); }, {0, 0}, {5, 5}, 11,
       {{0, 0}, {5, 0}, {5, 5}}},
      {"open ground the other way", [](TownGrid* g) { Fill(g, 0, 0, 39, 39, 20); }, {20, 20}, {0, 0}, 41,
       {{20, 20}, {0, 20}, {0, 0}}},
      {"same cell steps out and back", [](TownGrid* g) { Fill(g, 0, 0, 39, 39, 20); }, {5, 5}, {5, 5}, 3,
       {{5, 5}, {4, 5}, {5, 5}}},
      {"unwalkable goal beside the route", [](TownGrid* g) { Fill(g, 10, 10, 15, 10, 20); }, {10, 10}, {15, 11}, 7,
       {{10, 10}, {15, 10}, {15, 11}}},
      {"unwalkable start", [](TownGrid* g) { Fill(g, 11, 10, 15, 10, 20); }, {10, 10}, {15, 10}, 6,
       {{10, 10}, {15, 10}}},
      {"walled-off goal", [](TownGrid* g) { Fill(g, 0, 0, 9, 9, 20), Fill(g, 30, 30, 35, 35, 20); }, {0, 0}, {32, 32},
       0, {}},
      {"corner to corner of the whole grid", [](TownGrid* g) { Fill(g, 0, 0, 199, 199, 20); }, {0, 0}, {199, 199}, 399,
       {{0, 0}, {199, 0}, {199, 199}}},
      {"no wrap from x = 0 to the row below", [](TownGrid* g) { Fill(g, 0, 5, 0, 5, 20), Fill(g, 199, 4, 199, 4, 20); },
       {0, 5}, {199, 4}, 0, {}},
      {"start off the grid", [](TownGrid* g) { Fill(g, 0, 0, 39, 39, 20); }, {250, 3}, {5, 5}, 0, {}},
      {"goal off the grid", [](TownGrid* g) { Fill(g, 0, 0, 39, 39, 20); }, {5, 5}, {-1, 5}, 0, {}},
      {"same cell with no walkable neighbour", [](TownGrid* g) { Fill(g, 5, 5, 5, 5, 20); }, {5, 5}, {5, 5}, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TownGrid grid;
    row.build(&grid);
    PathFinder finder(&grid);
    std::vector<GridCell> cells;
    EXPECT_EQ(finder.FindPath(row.from, row.to, &cells), row.points);
    EXPECT_EQ(Corners(&finder, row.from, row.to), row.corners);
  }
}

TEST(PathFinderTest, MoreThanSixteenCornersIsNoRouteForAPerson) {
  // A staircase: every step a corner.
  TownGrid grid;
  // Each i adds a cell and its +x neighbour, so the route turns at every cell: (10, 10), (11, 10),
  // (11, 11) and so on.
  for (int32_t i = 0; i < 10; ++i) {
    grid.SetCode(10 + i, 10 + i, 20);
    grid.SetCode(11 + i, 10 + i, 20);
  }
  PathFinder finder(&grid);
  GridCell buffer[16];
  const GridCell from{10, 10}, to{19, 19};
  // A route that does not fit is refused whole, not cut short. The same pair asked below with room
  // for 64 gives all 19 points, so the refusal must not be remembered as "no route".
  EXPECT_EQ(finder.FindPathInto(buffer, 16, from, to), -1);
  EXPECT_EQ(Corners(&finder, from, to).size(), 19u);  // (10,10), then two corners a step, then the goal
  EXPECT_EQ(finder.FindPathInto(buffer, 16, GridCell{10, 10}, GridCell{15, 14}), 10);
}

TEST(PathFinderTest, SimplifyKeepsShortRoutesAndTheTurns) {
  // In the last row the repeated cell reads as rising z inside a falling run, so the direction
  // changes twice and both copies stay.
  const struct {
    std::vector<GridCell> in, out;
  } rows[] = {
      {{{1, 1}, {2, 1}, {3, 1}}, {{1, 1}, {2, 1}, {3, 1}}},  // three points stay
      {{{1, 1}, {2, 1}, {3, 1}, {4, 1}}, {{1, 1}, {4, 1}}},
      {{{5, 5}, {5, 4}, {5, 3}, {4, 3}}, {{5, 5}, {5, 3}, {4, 3}}},
      // z staying counts as rising: a repeated cell is no turn on a +z run.
      {{{5, 5}, {5, 6}, {5, 6}, {5, 7}}, {{5, 5}, {5, 7}}},
      {{{5, 5}, {5, 4}, {5, 4}, {5, 3}}, {{5, 5}, {5, 4}, {5, 4}, {5, 3}}},
  };
  for (const auto& row : rows) {
    std::vector<GridCell> cells = row.in;
    PathFinder::SimplifyPath(&cells);
    EXPECT_EQ(cells, row.out);
  }
}

TEST(PathFinderTest, TheMemoAnswersAsTheSearchAndForgetsAChangedGrid) {
  TownGrid grid;
  Fill(&grid, 0, 0, 30, 30, 20);
  // The wall at x = 10 leaves only (10, 30) open, so routes between the two sides go round through
  // that gap.
  Fill(&grid, 10, 0, 10, 29, 13);
  PathFinder memo(&grid), plain(&grid);
  plain.SetMemoEnabled(false);
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    // Values run to 31, one past the filled square, so unwalkable ends are asked for too. The
    // fixed seed and the left-to-right evaluation inside braces give the same pairs in every run.
    const GridCell from{int16_t(rng() % 32), int16_t(rng() % 32)}, to{int16_t(rng() % 32), int16_t(rng() % 32)};
    ASSERT_EQ(Corners(&memo, from, to), Corners(&plain, from, to));
    ASSERT_EQ(Corners(&memo, from, to), Corners(&plain, from, to));  // the second from the memo
  }
  // Each of the 300 pairs is searched once and then answered from the memo; the exact count also
  // relies on the seed drawing no pair twice.
  EXPECT_EQ(memo.Stats().memoHits, 300u);
  EXPECT_GT(memo.Stats().memoHits, 0u);
  EXPECT_EQ(plain.Stats().memoHits, 0u);
  // A "no path" answer is remembered too, and dropped when the grid changes.
  Fill(&grid, 10, 0, 10, 30, 13);
  EXPECT_TRUE(Corners(&memo, GridCell{0, 0}, GridCell{20, 0}).empty());
  const uint64_t searches = memo.Stats().searches;
  EXPECT_TRUE(Corners(&memo, GridCell{0, 0}, GridCell{20, 0}).empty());
  // The count of searches standing still shows that the second empty answer came from the memo.
  EXPECT_EQ(memo.Stats().searches, searches);
  // Opens the wall at z = 5; a memo kept past this change would still answer that there is no
  // route.
  grid.SetCode(10, 5, 20);
  EXPECT_FALSE(Corners(&memo, GridCell{0, 0}, GridCell{20, 0}).empty());
}

TEST(PathFinderTest, TheMemoStopsGrowingAt4096Entries) {
  TownGrid grid;
  Fill(&grid, 0, 0, 99, 99, 20);
  PathFinder finder(&grid);
  GridCell buffer[16];
  // The loop asks from 5000 different starts, (0, 0) to (99, 49). The start (0, 49) used below is
  // i = 4900, so it was first asked when the memo was already full.
  for (int32_t i = 0; i < 5000; ++i)
    finder.FindPathInto(buffer, 16, GridCell{int16_t(i % 100), int16_t(i / 100)}, GridCell{50, 50});
  EXPECT_EQ(finder.MemoEntries(), 4096u);
  // Past the cap answers are still right, only not remembered.
  EXPECT_EQ(finder.FindPathInto(buffer, 16, GridCell{0, 49}, GridCell{50, 50}), 3);
}

TEST(PathFinderTest, AgreesWithTheLiteralSearchOnAThousandRandomGrids) {
  std::mt19937 rng(2024);
  PathFinder* finder = nullptr;
  TownGrid grid;
  PathFinder search(&grid);
  // Without the memo each answer comes from a search. One finder serves all the grids, so marks
  // left over from an earlier search would show up as a mismatch.
  search.SetMemoEnabled(false);
  finder = &search;
  int found = 0;
  for (int trial = 0; trial < 1000; ++trial) {
    grid.Clear();
    const int32_t size = 8 + int32_t(rng() % 53);
    // Some grids touch the map's edges, so the edge rules are exercised.
    const int32_t x0 = (trial % 4 == 0) ? 0 : (trial % 4 == 1) ? 200 - size : int32_t(rng() % (200 - size));
    const int32_t z0 = (trial % 3 == 0) ? 0 : (trial % 3 == 1) ? 200 - size : int32_t(rng() % (200 - size));
    const double density = 0.4 + 0.5 * double(rng() % 1000) / 1000.0;
    for (int32_t z = z0; z < z0 + size; ++z)
      for (int32_t x = x0; x < x0 + size; ++x)
        grid.SetCode(x, z, double(rng() % 1000) / 1000.0 < density ? 20 : 13);
    for (int q = 0; q < 3; ++q) {
      // Ends anywhere in the square and one cell around it, sometimes the
      // same cell.
      const GridCell from{int16_t(x0 - 1 + int32_t(rng() % uint32_t(size + 2))),
                          int16_t(z0 - 1 + int32_t(rng() % uint32_t(size + 2)))};
      // The third query asks for the start itself. Where the square touches the map's edge, an end
      // may fall at -1 or 200, off the grid.
      const GridCell to = q == 2 ? from
                                 : GridCell{int16_t(x0 - 1 + int32_t(rng() % uint32_t(size + 2))),
                                            int16_t(z0 - 1 + int32_t(rng() % uint32_t(size + 2)))};
      SCOPED_TRACE(::testing::Message() << "trial " << trial << " from " << from.x << "," << from.z << " to " << to.x
                                        << "," << to.z);
      std::vector<GridCell> ours;
      finder->FindPath(from, to, &ours);
      const std::vector<GridCell> literal = LiteralSearch(grid, from, to);
      // The whole cell lists must agree, so an equally short route by another way fails too; with
      // no route both lists must be empty.
      ASSERT_EQ(ours, literal);
      found += literal.empty() ? 0 : 1;
    }
  }
  // The grids must give both answers often enough to mean something.
  EXPECT_GT(found, 900);
  EXPECT_LT(found, 2900);
}

TEST(PathFinderTest, CopyPathOutWritesThePackedCellsInOrder) {
  const std::vector<GridCell> path = {{10, 10}, {20, 10}, {20, 15}, {0, 199}};
  // The fifth word is a guard: the path has four cells, so it must keep its value.
  uint32_t words[5] = {0, 0, 0, 0, 0xDEADBEEFu};
  EXPECT_EQ(PathFinder::CopyPathOut(path, words), 4);
  EXPECT_EQ(words[0], 0x000A000Au);
  // z goes in the high half and x in the low half: (20, 10) gives 0x000A and 0x0014.
  EXPECT_EQ(words[1], 0x000A0014u);
  EXPECT_EQ(words[2], 0x000F0014u);
  EXPECT_EQ(words[3], 0x00C70000u);
  EXPECT_EQ(words[4], 0xDEADBEEFu);
  EXPECT_EQ(PathFinder::CopyPathOut({}, words), 0);
  EXPECT_EQ(PathFinder::CopyPathOut(path, nullptr), 0);
}

TEST(PathFinderTest, TheAStarSearchFindsWalkableTargetsOnly) {
  struct Row {
    const char* what;
    void (*build)(TownGrid*);
    // These are world units, four to a cell: 43.9 falls in cell 10 and 83.5 in cell 20.
    float fromX, fromZ, toX, toZ;
    int32_t points;  // -1: none
  };
  // Unlike FindPath, this search needs a walkable target. In the last two rows 200 cells along x
  // and 44 more to z = 176 / 4 make 244 points, which is accepted; one cell further gives none.
  const Row rows[] = {
      {"corridor", [](TownGrid* g) { Fill(g, 10, 10, 20, 10, 20); }, 40, 40, 80, 40, 11},
      {"coordinates inside a cell", [](TownGrid* g) { Fill(g, 10, 10, 20, 10, 20); }, 43.9f, 41, 83.5f, 43, 11},
      {"around a wall",
       [](TownGrid* g) { Fill(g, 0, 0, 20, 20, 20), Fill(g, 10, 0, 10, 18, 0); }, 20, 20, 60, 20, 0},
      {"unwalkable target", [](TownGrid* g) { Fill(g, 10, 10, 15, 10, 20); }, 40, 40, 60, 44, -1},
      {"walled-off target", [](TownGrid* g) { Fill(g, 0, 0, 9, 9, 20), Fill(g, 30, 30, 35, 35, 20); }, 0, 0, 128, 128,
       -1},
      {"off the grid", [](TownGrid* g) { Fill(g, 0, 0, 9, 9, 20); }, -4, 0, 8, 8, -1},
      {"exactly 244 points", [](TownGrid* g) { Fill(g, 0, 0, 199, 0, 20), Fill(g, 199, 0, 199, 45, 20); }, 0, 0,
       796, 176, 244},
      {"245 points are too many", [](TownGrid* g) { Fill(g, 0, 0, 199, 0, 20), Fill(g, 199, 0, 199, 45, 20); }, 0,
       0, 796, 180, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TownGrid grid;
    row.build(&grid);
    PathFinder finder(&grid);
    std::vector<GridCell> cells;
    int32_t n = finder.FindPathAStar(row.fromX, row.fromZ, row.toX, row.toZ, &cells);
    // Here 0 marks the row whose length is not fixed by the table, so its route is checked step by
    // step.
    if (row.points == 0) {
      // Around the wall: start and goal, every step to a walkable
      // neighbour.
      ASSERT_GT(n, 2);
      EXPECT_EQ(cells.front(), (GridCell{5, 5}));
      EXPECT_EQ(cells.back(), (GridCell{15, 5}));
      // A summed difference of 1 rules out diagonal steps, jumps and repeated cells.
      for (size_t i = 1; i < cells.size(); ++i) {
        EXPECT_EQ(std::abs(cells[i].x - cells[i - 1].x) + std::abs(cells[i].z - cells[i - 1].z), 1);
        EXPECT_TRUE(grid.IsWalkable(cells[i].x, cells[i].z));
      }
      continue;
    }
    EXPECT_EQ(n, row.points);
    EXPECT_EQ(int32_t(cells.size()), n < 0 ? 0 : n);
  }
}

TEST(PathFinderTest, PointsPrintAndTheVisitMapShowsWhatTheSearchDidNotReach) {
  const GridCell points[] = {{1, 2}, {-3, 40}};
  EXPECT_EQ(PathFinder::FormatPoints(points, 2), "(1, 2), (-3, 40), ");
  EXPECT_EQ(PathFinder::FormatPoints(points, 0), "");
  // A null pointer gives an empty string even when the count is not 0.
  EXPECT_EQ(PathFinder::FormatPoints(nullptr, 3), "");

  TownGrid grid;
  Fill(&grid, 0, 0, 4, 0, 20);  // a corridor searched from its west end
  Fill(&grid, 0, 2, 1, 2, 20);  // a walkable pair the search cannot reach
  PathFinder finder(&grid);
  std::string map = finder.DumpVisitMap();
  ASSERT_EQ(map.size(), size_t(200 * 201));
  EXPECT_EQ(map.substr(0, 6), "111110");  // before any search: all walkable
  std::vector<GridCell> cells;
  ASSERT_EQ(finder.FindPath({0, 0}, {3, 0}, &cells), 4);
  // A 1 is a walkable cell that the search has not entered. When cell 2 is taken from the queue
  // its neighbour 3 is the goal, so the search ends before entering 3.
  map = finder.DumpVisitMap();
  // Row 0: the start and cells 1, 2 reached; 3 is the goal, tested but not
  // entered, as 4 beyond it.
  EXPECT_EQ(map.substr(0, 6), "000110");
  EXPECT_EQ(map[200], '\n');
  // A row takes 201 characters with its newline, so row 2 starts at 402; its two walkable cells
  // were not reached and still show 1.
  EXPECT_EQ(map.substr(2 * 201, 3), "110");
}

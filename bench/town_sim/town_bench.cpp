// The town's tick and its route searches on the 3 x 3 road lattice, each
// beside its anchor in the same run: the tick with the route memo beside
// the tick without it, our search (breadth first, memoised) beside a plain
// A* (a priority queue, the Manhattan estimate, fresh vectors per query,
// the same corner simplification), with and without the memo, on the
// lattice and on an open grid.
#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "game/game_random.h"
#include "game/game_services.h"
#include "game/xml_read.h"
#include "base/random.h"
#include "town/sim/fountain_list.h"
#include "town/sim/path_finder.h"
#include "town/sim/people_waypoints.h"
#include "town/sim/road_lattice.h"
#include "town/sim/town.h"

namespace {

// Measures route searches and whole town ticks on fixed, repeatable input. The two grids are built
// once and shared by reference, and the query lists come from a small generator with fixed seeds,
// so our search and the A* answer the same questions. FindPathOurs and FindPathAStar hold the
// timed loops, and the short BM_ functions choose grid, queries and memo. TownTick instead drives
// a Town through a scene stub and warms it up before timing.
const TownGrid& LatticeGrid() {
  static TownGrid grid = [] {
    TownGrid g;
    std::string error;
    // Without a lattice there is nothing to measure, so a failed build ends the process.
    if (!BuildRoadLattice({10, 40, 70}, &g, &error)) std::abort();
    return g;
  }();
  return grid;
}

// Every cell gets the same code, so no roads or blocks narrow the search as they do on the
// lattice.
const TownGrid& OpenGrid() {
  static TownGrid grid = [] {
    TownGrid g;
    for (int32_t z = 0; z < TownGrid::kSize; ++z)
      for (int32_t x = 0; x < TownGrid::kSize; ++x) g.SetCode(x, z, 20);
    return g;
  }();
  return grid;
}

// 25 pavement cells beside the lattice's roads.
std::vector<GridCell> LatticeSources() {
  std::vector<GridCell> cells;
  const int16_t along[] = {25, 30, 55, 60, 35};
  // An even `a` is used as z and an odd one as x, so the cells lie along both road directions: 30
  // with side 11 gives (11, 30), 25 with side 11 gives (25, 11).
  for (int16_t a : along)
    for (int16_t side : {11, 16, 41, 46, 71}) cells.push_back(a % 2 == 0 ? GridCell{side, a} : GridCell{a, side});
  return cells;
}

// The fixed seed gives the same list in every run. 25 sources allow at most 625 different pairs,
// so a list of 2000 must repeat some, which gives the memo something to answer. A pair may have
// the same cell twice.
std::vector<std::pair<GridCell, GridCell>> Queries(const std::vector<GridCell>& sources, int32_t count) {
  std::vector<std::pair<GridCell, GridCell>> q;
  uint32_t state = 12345;
  for (int32_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are dropped
    // before the remainder is taken.
    const GridCell a = sources[(state >> 8) % sources.size()];
    state = state * 1664525u + 1013904223u;
    q.push_back({a, sources[(state >> 8) % sources.size()]});
  }
  return q;
}

std::vector<std::pair<GridCell, GridCell>> OpenQueries(int32_t count) {
  std::vector<std::pair<GridCell, GridCell>> q;
  uint32_t state = 777;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return int16_t((state >> 8) % 200);
  };
  for (int32_t i = 0; i < count; ++i) {
    // Braces evaluate their items from left to right, so x is drawn before z with every compiler;
    // a call with parentheses would not promise that.
    const GridCell a{next(), next()};
    q.push_back({a, GridCell{next(), next()}});
  }
  return q;
}

// A textbook A*: 4-connected, Manhattan estimate, a binary heap, fresh
// score and parent vectors for every query, then the same simplification.
int32_t AStarInto(const TownGrid& grid, GridCell* buffer, int32_t capacity, GridCell from, GridCell to) {
  const int32_t n = TownGrid::kCells;
  // INT32_MAX marks a cell not reached yet. Only reached cells are expanded, so the + 1 below
  // cannot overflow.
  std::vector<int32_t> g(size_t(n), INT32_MAX);
  std::vector<int32_t> parent(size_t(n), -1);
  using Entry = std::pair<int32_t, int32_t>;  // (f, cell)
  // std::greater puts the smallest f on top; equal f values are ordered by cell number.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  const int32_t start = from.z * 200 + from.x, goal = to.z * 200 + to.x;
  // Each step costs 1 and changes this estimate by at most 1, so the goal's first pop already has
  // the shortest length.
  const auto h = [&](int32_t c) { return std::abs(c % 200 - to.x) + std::abs(c / 200 - to.z); };
  g[size_t(start)] = 0;
  open.push({h(start), start});
  const int32_t dx[4] = {-1, 1, 0, 0}, dz[4] = {0, 0, 1, -1};
  bool found = false;
  while (!open.empty()) {
    const auto [f, c] = open.top();
    open.pop();
    if (c == goal) {
      found = true;
      break;
    }
    // A cell is pushed again when its score improves, and the old entry stays in the heap. An
    // entry pushed with g = 7 is skipped here once the cell has g = 5.
    if (f - h(c) > g[size_t(c)]) continue;
    for (int d = 0; d < 4; ++d) {
      const int32_t x = c % 200 + dx[d], z = c / 200 + dz[d];
      const int32_t m = z * 200 + x;
      // The range test must come first: from x = 199 a step right would otherwise number the first
      // cell of the next row. The goal is accepted even if it is not walkable, and the start is
      // not tested.
      if (!TownGrid::InRange(x, z) || (m != goal && !grid.IsWalkable(x, z))) continue;
      if (g[size_t(c)] + 1 < g[size_t(m)]) {
        g[size_t(m)] = g[size_t(c)] + 1;
        parent[size_t(m)] = c;
        open.push({g[size_t(m)] + h(m), m});
      }
    }
  }
  // A query from a cell to itself counts as no route.
  if (!found || start == goal) return -1;
  std::vector<GridCell> path;
  // Follows the parents back from the goal; the start still has parent -1, which ends the walk,
  // and the list is then reversed.
  for (int32_t c = goal; c != -1; c = parent[size_t(c)]) path.push_back(GridCell{int16_t(c % 200), int16_t(c / 200)});
  std::reverse(path.begin(), path.end());
  PathFinder::SimplifyPath(&path);
  // Capacity is compared after simplifying, so only the remaining corners have to fit; on failure
  // the buffer is left untouched.
  if (int32_t(path.size()) > capacity) return -1;
  std::copy(path.begin(), path.end(), buffer);
  return int32_t(path.size());
}

void FindPathOurs(benchmark::State& state, const TownGrid& grid, const std::vector<std::pair<GridCell, GridCell>>& q,
                  bool memo) {
  PathFinder finder(&grid);
  finder.SetMemoEnabled(memo);
  GridCell buffer[64];
  int64_t found = 0;
  for (auto _ : state) {
    // Emptying the memo on each pass means that it can answer only pairs repeated within that
    // pass, not the whole list from the pass before.
    finder.ClearMemo();
    for (const auto& [a, b] : q) found += finder.FindPathInto(buffer, 64, a, b) > 0 ? 1 : 0;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * int64_t(q.size()));
  state.counters["expanded_max"] = finder.Stats().expandedMax;
}

void FindPathAStar(benchmark::State& state, const TownGrid& grid, const std::vector<std::pair<GridCell, GridCell>>& q) {
  GridCell buffer[64];
  int64_t found = 0;
  for (auto _ : state)
    for (const auto& [a, b] : q) found += AStarInto(grid, buffer, 64, a, b) > 0 ? 1 : 0;
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * int64_t(q.size()));
}

void BM_FindPath_Ours(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count.
  static const auto q = Queries(LatticeSources(), 2000);
  FindPathOurs(state, LatticeGrid(), q, true);
}
void BM_FindPath_AStar(benchmark::State& state) {
  static const auto q = Queries(LatticeSources(), 2000);
  FindPathAStar(state, LatticeGrid(), q);
}
void BM_PathSearch_Ours(benchmark::State& state) {
  static const auto q = Queries(LatticeSources(), 200);
  // The memo is off here, so each of the 200 queries is a real search, to be compared with the A*
  // on an equal list.
  FindPathOurs(state, LatticeGrid(), q, false);
}
void BM_PathSearch_AStar(benchmark::State& state) {
  static const auto q = Queries(LatticeSources(), 200);
  FindPathAStar(state, LatticeGrid(), q);
}
void BM_PathSearch_Ours_OpenGrid(benchmark::State& state) {
  static const auto q = OpenQueries(50);
  FindPathOurs(state, OpenGrid(), q, false);
}
void BM_PathSearch_AStar_OpenGrid(benchmark::State& state) {
  static const auto q = OpenQueries(50);
  FindPathAStar(state, OpenGrid(), q);
}

// The scene seam for the tick: the lattice's grid, nothing else.
struct LatticeScene : ITownScene {
  const TownGrid* GetGrid() override { return &LatticeGrid(); }
  // The empty hooks keep scene work out of the measured tick.
  void UpdateObjects() override {}
  void MakeDictionaryCurrent() override {}
  void ApplyLighting(const float*, const float*) override {}
  void AdvanceTime(float) override {}
};

void TownTick(benchmark::State& state, bool memo) {
  static LatticeScene scene;
  static PeopleWaypoints waypoints;
  TiXmlDocument document;
  std::string xml = "<W>";
  for (GridCell c : LatticeSources()) xml += "<Source x='" + std::to_string(c.x) + "' z='" + std::to_string(c.z) + "'/>";
  xml += "<Source x='56' z='46' name='School'/></W>";
  XmlParseText(&document, xml.c_str());
  waypoints.LoadXml(XmlRoot(document));
  static FountainList fountains;
  TownContext context;
  context.scene = &scene;
  context.waypoints = &waypoints;
  context.fountains = &fountains;
  // Both generators are seeded before the Town is made, so the runs with and without the memo
  // start from the same random state.
  GameSrand(1);
  Random::Seed(5489);
  Town town(context);
  town.Finder().SetMemoEnabled(memo);
  town.Update(0.02f);
  // 3000 ticks of 1/60 second are 50 simulated seconds.
  for (int i = 0; i < 3000; ++i) town.Update(1.0f / 60.0f);  // a warm memo and traffic under way
  for (auto _ : state) town.Update(1.0f / 60.0f);
  // Read after timing; these show whether the two runs carried a similar load.
  state.counters["cars"] = double(town.Cars().size());
  state.counters["people"] = double(town.People().size());
  // Resets the global services so that the next benchmark does not start with what this run left
  // there.
  g_gameServices = GameServices{};
}

void BM_TownTick(benchmark::State& state) { TownTick(state, true); }
void BM_TownTick_NoMemo(benchmark::State& state) { TownTick(state, false); }

}  // namespace

// Benchmarks run in the order they are registered, so each one is reported next to its anchor.
BENCHMARK(BM_TownTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TownTick_NoMemo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPath_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPath_AStar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathSearch_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathSearch_AStar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathSearch_Ours_OpenGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathSearch_AStar_OpenGrid)->Unit(benchmark::kMicrosecond);

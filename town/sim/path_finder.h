// PathFinder: shortest 4-connected routes over the grid's walkable cells,
// cut down to their corners for the townspeople.
//
// The search is breadth first from the start. Cells are reached once, in
// the neighbour order -x, +x, +z, -z, and the goal is tested among the
// four neighbours of each cell taken from the queue, so neither the start
// nor the goal needs to be walkable, and a route from a cell to itself is
// start, first reached neighbour, start. Working storage covers the whole
// grid (a generation-stamped visit map, a queue of every cell, one
// direction per cell to walk back), so no route is ever too long or too
// wide to find.
//
// Walkability never changes after the grid is built, so FindPathInto
// remembers its answers by (from, to), "no path" included, up to 4096 of
// them; the memo is emptied when the grid changes, and a run with it off
// gives exactly the same answers.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "town/sim/town_grid.h"

struct GridCell {
  int16_t x = 0;
  int16_t z = 0;
  bool operator==(const GridCell& o) const { return x == o.x && z == o.z; }
  bool operator!=(const GridCell& o) const { return !(*this == o); }
  // x in the low half, z in the high half.
  uint32_t Packed() const { return uint32_t(uint16_t(x)) | uint32_t(uint16_t(z)) << 16; }
};

struct PathStats {
  uint64_t searches = 0;   // searches run (memo misses and memo off)
  uint64_t memoHits = 0;
  uint32_t expandedMax = 0;  // most cells taken from the queue in one search
};

class PathFinder {
 public:
  static constexpr size_t kMemoCapacity = 4096;

  explicit PathFinder(const TownGrid* grid) : grid_(grid) {}

  // The route's cells, start and goal included, into out; the number of
  // them, 0 when there is no route or the start or goal lies off the grid.
  int32_t FindPath(GridCell from, GridCell to, std::vector<GridCell>* out);
  // Keeps the first cell, every interior cell where the direction of travel
  // changes, and the last; three cells or fewer are left as they are.
  static void SimplifyPath(std::vector<GridCell>* cells);
  // Search and simplify; -1 when there is no route or it has more corners
  // than capacity, else the corners copied into buffer and their number.
  int32_t FindPathInto(GridCell* buffer, int32_t capacity, GridCell from, GridCell to);

  // The path's cells as packed words (x low, z high), in order, into
  // output; the number written.
  static int32_t CopyPathOut(const std::vector<GridCell>& path, uint32_t* output);

  // A second search, which the game does not use: A*-style over world
  // coordinates divided by 4 (truncated), 4-connected over walkable cells,
  // with the estimate min(|dx|, |dz|) + 2 max(|dx|, |dz|). The target cell
  // must be walkable. The route, start and goal included, into out; -1
  // when there is none or it would have more than kAStarMostPoints points.
  static constexpr int32_t kAStarMostPoints = 244;
  int32_t FindPathAStar(float fromX, float fromZ, float toX, float toZ, std::vector<GridCell>* out);
  // "(x, z), " for each point.
  static std::string FormatPoints(const GridCell* points, int32_t count);
  // The last breadth-first search's visit map: 200 rows (z from 0) of 200
  // characters (x from 0), '1' for a walkable cell it did not reach, else
  // '0', each row ended by a line break.
  std::string DumpVisitMap() const;

  void SetMemoEnabled(bool enabled) {
    memoEnabled_ = enabled;
    memo_.clear();
  }
  size_t MemoEntries() const { return memo_.size(); }
  const PathStats& Stats() const { return stats_; }
  void ClearMemo() { memo_.clear(); }

 private:
  const TownGrid* grid_;
  std::vector<uint32_t> stamp_;
  std::vector<uint8_t> from_;  // the step that reached each cell
  std::vector<int32_t> queue_;
  std::vector<GridCell> route_;
  uint32_t generation_ = 0;
  bool memoEnabled_ = true;
  uint32_t memoRevision_ = 0;
  std::unordered_map<uint64_t, std::vector<GridCell>> memo_;
  PathStats stats_;
};

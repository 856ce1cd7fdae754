// PathCache: stored routes between cells, and their file "data\paths.dat"
// (little-endian: u32 number of routes, then per route the from cell and
// the to cell (i16 x, i16 z each), u32 n and n cells). Nothing in the game
// constructs one; the format is kept readable and writable.
//
// A file is trusted with nothing: a route claims at most 40,000 cells and
// never more than the bytes left, and a file that breaks either rule or
// ends inside a route leaves the cache empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "town/sim/path_finder.h"

class PathCache {
 public:
  static constexpr uint32_t kMaxPoints = TownGrid::kCells;
  static constexpr const char* kPathsFile = "data\\paths.dat";

  struct PathData {
    GridCell from;
    GridCell to;
    std::vector<GridCell> points;
  };

  // Through the platform's files; false when the file cannot be opened or
  // read as a whole, or breaks the format.
  bool Read(const char* name = kPathsFile);
  bool Write(const char* name = kPathsFile) const;
  // The same from and into memory.
  bool ReadBytes(const uint8_t* data, size_t size);
  std::vector<uint8_t> WriteBytes() const;

  // The first route with that from and to; null when none.
  const PathData* Find(GridCell from, GridCell to) const;
  // The existing route with that from and to, else a new one with a copy
  // of the points.
  const PathData* Add(GridCell from, GridCell to, const GridCell* points, uint32_t n);
  void Clear() { paths_.clear(); }
  size_t Count() const { return paths_.size(); }
  const PathData& Get(size_t i) const { return paths_[i]; }

 private:
  std::vector<PathData> paths_;
};

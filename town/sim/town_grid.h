// TownGrid: the town's 200 x 200 ground cells, row z, column x, index
// z * 200 + x, each cell 4 x 4 world units. A cell's low byte is the
// surface code under its centre (255: no ground) and bit 8 says people may
// walk there. Every read outside 0..199 answers "no ground, not walkable"
// and every write there is ignored, so a position or a file value that
// strays off the map can never reach memory outside the grid.
//
// The car step's "occupied" flags live in a separate bit set rather than
// in the cells: nothing reads them through a cell word, and clearing 5 KB
// once a tick is far cheaper than rewriting 40,000 cells.
#pragma once

#include <bitset>
#include <cstdint>

class TownGrid {
 public:
  static constexpr int32_t kSize = 200;
  static constexpr int32_t kCells = kSize * kSize;
  static constexpr uint16_t kWalkableBit = 0x100;
  static constexpr uint8_t kNoGround = 255;

  TownGrid() { Clear(); }

  static bool InRange(int32_t x, int32_t z) { return x >= 0 && x < kSize && z >= 0 && z < kSize; }
  // Surface codes people may walk on: 8..12 (crossings and kerbs) and
  // 20..22 (pavements and squares).
  static bool IsWalkableCode(int32_t code) { return (code >= 8 && code <= 12) || (code >= 20 && code <= 22); }

  // Every cell "no ground", nothing occupied.
  void Clear();
  uint16_t Cell(int32_t x, int32_t z) const { return InRange(x, z) ? cells_[Index(x, z)] : uint16_t(kNoGround); }
  uint8_t Code(int32_t x, int32_t z) const { return uint8_t(Cell(x, z) & 0xFF); }
  bool IsWalkable(int32_t x, int32_t z) const { return (Cell(x, z) & kWalkableBit) != 0; }
  // Stores a surface code by the grid's rules: a code outside 0..254 is no
  // ground; walkable codes get bit 8, every other code a clear high byte.
  void SetCode(int32_t x, int32_t z, int32_t code);
  // Bit 8 on the nine cells the town always lets people cross:
  // (50, 47), (48, 54), (47, 55) and (30..35, 52).
  void MarkFixedWalkableCells();
  // Raised by every change of a cell, so that whatever remembers answers
  // about the grid (the path memo) can tell they are stale.
  uint32_t Revision() const { return revision_; }

  void ClearOccupancy() { occupied_.reset(); }
  bool IsOccupied(int32_t x, int32_t z) const { return InRange(x, z) && occupied_.test(size_t(Index(x, z))); }
  void SetOccupied(int32_t x, int32_t z) {
    if (InRange(x, z)) occupied_.set(size_t(Index(x, z)));
  }

 private:
  static int32_t Index(int32_t x, int32_t z) { return z * kSize + x; }
  uint16_t cells_[kCells];
  std::bitset<kCells> occupied_;
  uint32_t revision_ = 0;
};

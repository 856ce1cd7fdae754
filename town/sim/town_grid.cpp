/*
 * Changes the ground cells and raises revision_ with each change, which marks remembered paths as
 * stale.
 */
#include "town/sim/town_grid.h"

void TownGrid::Clear() {
  for (uint16_t& cell : cells_) cell = kNoGround;
  occupied_.reset();
  ++revision_;
}

void TownGrid::SetCode(int32_t x, int32_t z, int32_t code) {
  if (!InRange(x, z)) return;
  if (code < 0 || code > 254) code = kNoGround;
  // Replaces the whole word, so code 9 is stored as 0x109 and code 5 loses any earlier walkable
  // bit.
  cells_[Index(x, z)] = uint16_t(code) | (IsWalkableCode(code) ? kWalkableBit : 0);
  ++revision_;
}

void TownGrid::MarkFixedWalkableCells() {
  static const int32_t kFixed[][2] = {{50, 47}, {48, 54}, {47, 55}, {30, 52}, {31, 52},
                                      {32, 52}, {33, 52}, {34, 52}, {35, 52}};
  for (const auto& cell : kFixed) cells_[Index(cell[0], cell[1])] |= kWalkableBit;
  ++revision_;
}

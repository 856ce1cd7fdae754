/*
 * Builds a town's ground codes from a list of block corners. BuildRoadLattice checks the list,
 * lays grass, then draws the connecting roads and stamps a junction on each pair of corners. The
 * template and its quarter turns are chosen by matching the sides on which a block has neighbours;
 * JunctionCode then reads the turned template cell by cell.
 */
#include "town/sim/road_lattice.h"

namespace {

// The first string is the row v = 7, hence the 7 - v in JunctionCode. A digit stands for its own
// code: the '1' in the first crossroads row is code 1 at u = 3, v = 7.
const char* const kTemplates[3][8] = {
    {"gpv1Lvpg", "ppxxxxpp", "vxxxxxxv", "Lxxjjxx1", "1xxjjxxL", "vxxxxxxv", "ppxxxxpp", "gpvL1vpg"},
    {"gpv3Lvpg", "ppxxxxpp", "vxxxxxxv", "Lxxjjxx4", "2xxjjxxL", "vxxvvxxv", "pppppppp", "gggggggg"},
    {"gpvLLvpg", "gpv5Lvpp", "gpvjjjvv", "gpvjjj6L", "gpvjjjLL", "gpvvvvvv", "gppppppp", "gggggggg"},
};

int32_t CodeOf(char c) {
  switch (c) {
    case 'g': return 13;
    case 'p': return 20;
    case 'v': return 14;
    case 'L': return 15;
    case 'x': return 8;
    case 'j': return 16;
    default: return c - '0';
  }
}

// Arms of an unturned template: north, east, south, west.
const bool kArms[3][4] = {{true, true, true, true}, {true, true, false, true}, {true, true, false, false}};

// After one quarter turn an arm pointing east points north, north west,
// west south and south east.
void TurnArms(bool arms[4]) {
  const bool n = arms[0], e = arms[1], s = arms[2], w = arms[3];
  arms[0] = e, arms[3] = n, arms[2] = w, arms[1] = s;
}

}  // namespace

// Only the low two bits of turns count, so 4 turns equal none. With one turn, cell (0, 3) is read
// from template cell (3, 7), which in the crossroads is code 1.
int32_t JunctionCode(JunctionTemplate junction, int32_t turns, int32_t u, int32_t v) {
  // Undo the turns: the cell (u, v) came from (v, 7 - u) one turn earlier.
  for (int32_t t = 0; t < (turns & 3); ++t) {
    const int32_t pu = v, pv = 7 - u;
    u = pu, v = pv;
  }
  return CodeOf(kTemplates[int32_t(junction)][7 - v][u]);
}

void StampJunction(TownGrid* grid, JunctionTemplate junction, int32_t turns, int32_t a, int32_t b) {
  for (int32_t v = 0; v < 8; ++v)
    for (int32_t u = 0; u < 8; ++u) grid->SetCode(a + u, b + v, JunctionCode(junction, turns, u, v));
}

bool BuildRoadLattice(const std::vector<int32_t>& corners, TownGrid* grid, std::string* error) {
  grid->Clear();
  const auto fail = [&](const char* what) {
    grid->Clear();
    if (error != nullptr) *error = what;
    return false;
  };
  if (corners.size() < 2) return fail("a lattice needs at least two block corners");
  for (size_t i = 0; i < corners.size(); ++i) {
    if (corners[i] < 0 || corners[i] + 8 > TownGrid::kSize) return fail("every block must lie inside the grid (0..192)");
    // Nine leaves at least one road cell between two 8-cell blocks. The same test refuses equal
    // and descending corners.
    if (i > 0 && corners[i] - corners[i - 1] < 9) return fail("block corners must rise by at least 9");
  }
  // Grass around the lattice, and a margin of it; no ground beyond.
  const int32_t extent = corners.back() + 10 < TownGrid::kSize ? corners.back() + 10 : TownGrid::kSize;
  for (int32_t z = 0; z < extent; ++z)
    for (int32_t x = 0; x < extent; ++x) grid->SetCode(x, z, 13);
  const int32_t n = int32_t(corners.size());
  // The profile reads the same from both ends, so one table serves roads along either axis.
  static const char kRoad[8] = {'g', 'p', 'v', 'L', 'L', 'v', 'p', 'g'};
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      const int32_t a = corners[size_t(i)], b = corners[size_t(j)];
      // Roads north and east to the next blocks.
      if (j + 1 < n)
        for (int32_t z = b + 8; z < corners[size_t(j + 1)]; ++z)
          for (int32_t u = 0; u < 8; ++u) grid->SetCode(a + u, z, CodeOf(kRoad[u]));
      if (i + 1 < n)
        for (int32_t x = a + 8; x < corners[size_t(i + 1)]; ++x)
          for (int32_t v = 0; v < 8; ++v) grid->SetCode(x, b + v, CodeOf(kRoad[v]));
      // Same order as kArms: north, east, south, west. A block on the west edge with neighbours
      // north and south wants {true, true, true, false}, which is the T after three turns.
      const bool want[4] = {j + 1 < n, i + 1 < n, j > 0, i > 0};
      for (int32_t t = 0; t < 3; ++t)
        for (int32_t turns = 0; turns < 4; ++turns) {
          bool arms[4] = {kArms[t][0], kArms[t][1], kArms[t][2], kArms[t][3]};
          for (int32_t k = 0; k < turns; ++k) TurnArms(arms);
          if (arms[0] == want[0] && arms[1] == want[1] && arms[2] == want[2] && arms[3] == want[3]) {
            StampJunction(grid, JunctionTemplate(t), turns, a, b);
            // The break leaves only the loop over turns; setting t to 3 ends the loop over
            // templates as well.
            t = 3;
            break;
          }
        }
    }
  grid->MarkFixedWalkableCells();
  return true;
}

/*
 * Turns the grid's surface codes into one-way road sections, links them at junctions and answers
 * the questions of cars driving on them. Build works in passes that depend on each other: cut the
 * sections, index them by end cell, resolve each stop line's exits through that index, prune links
 * into dead ends, then fill the report and debug quads. Afterwards links and car positions refer
 * to sections by index, so indexes held by a caller lose their meaning when Build runs again.
 * PlaceCar and ChooseNext both pass over full sections, judged by the cars counter.
 */
#include "town/sim/road_network.h"

#include <algorithm>
#include <cstdlib>

#include "game/game_random.h"
#include "base/random.h"

namespace {

// The two tables share an index: a kerb on side kKerbStep[k] means the lane runs from the stop
// line along kRunStep[k]. With the kerb at +x the lane extends towards -z, so cars travel towards
// +z with the kerb beside them.
constexpr int32_t kKerbStep[4][2] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}};
constexpr int32_t kRunStep[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};

bool IsKerbCode(uint8_t code) { return code == 14 || code == TownGrid::kNoGround; }

bool IsReversal(int32_t a, int32_t b) {
  return (a == 0 && b == 1) || (a == 1 && b == 0) || (a == 2 && b == 3) || (a == 3 && b == 2);
}

}  // namespace

void RoadNetwork::Forward(int32_t direction, int32_t* fx, int32_t* fz) {
  static const int32_t kF[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  const int32_t d = direction & 3;
  *fx = kF[d][0];
  *fz = kF[d][1];
}

// For a section cut by Build with at least one lane cell, this step points to the kerb the lane
// was recognised by, so adding it to an exit moves towards the kerb and subtracting it moves
// across the road.
void RoadNetwork::Side(int32_t direction, int32_t* sx, int32_t* sz) {
  static const int32_t kS[4][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
  const int32_t d = direction & 3;
  *sx = kS[d][0];
  *sz = kS[d][1];
}

void RoadNetwork::Build(const TownGrid& grid) {
  sections_.clear();
  report_ = RoadReport{};
  // The scan order fixes the section indexes, and with them which section wins wherever the first
  // match is taken.
  for (int32_t z = 1; z < TownGrid::kSize; ++z)
    for (int32_t x = 1; x < TownGrid::kSize; ++x) {
      const uint8_t code = grid.Code(x, z);
      if (code < 1 || code > 7) continue;
      int32_t k = 0;
      for (int32_t i = 0; i < 4; ++i) {
        const int32_t dx = kKerbStep[i][0], dz = kKerbStep[i][1];
        // The kerb must be on one side and absent on the opposite one. The first match wins; with
        // no match k stays 0.
        if (IsKerbCode(grid.Code(x + dx, z + dz)) && !IsKerbCode(grid.Code(x - dx, z - dz))) {
          k = i;
          break;
        }
      }
      const int32_t rx = kRunStep[k][0], rz = kRunStep[k][1];
      int32_t ex = x + rx, ez = z + rz;
      // Follows the lane away from the stop line and halts one cell past it, so the end is one
      // step back. A stop line at z = 20 with lane cells at z = 19 down to 10 ends at z = 10, with
      // span 10 and capacity 5. With no lane cell the end equals the start, and capacity 0 makes
      // the section count as full.
      while (grid.Code(ex, ez) == 15) {
        ex += rx;
        ez += rz;
      }
      RoadSection section;
      section.start = GridCell{int16_t(x), int16_t(z)};
      section.end = GridCell{int16_t(ex - rx), int16_t(ez - rz)};
      const int32_t span = std::max(std::abs(section.end.x - section.start.x), std::abs(section.end.z - section.start.z));
      section.capacity = uint8_t(std::min(span / 2, 255));
      sections_.push_back(section);
    }

  byEnd_.assign(TownGrid::kCells, -1);
  // Filled from the last section to the first, so that the lowest index remains when several
  // sections end on one cell.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const GridCell e = sections_[size_t(i)].end;
    byEnd_[size_t(e.z * TownGrid::kSize + e.x)] = i;
  }

  for (int32_t i = 0; i < Count(); ++i) {
    RoadSection& section = sections_[size_t(i)];
    const GridCell p = section.start;
    int32_t code = grid.Code(p.x, p.z);
    // This one stop line is linked as code 3 whatever the grid holds. The grid is not changed, but
    // an unresolved exit is reported with code 3.
    if (p.x == 40 && p.z == 101) code = 3;
    int32_t fx, fz, sx, sz;
    Forward(GetDirection(section), &fx, &fz);
    Side(GetDirection(section), &sx, &sz);
    int32_t exits[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    // Exits are offsets from the stop line built from the forward and side steps, so one table
    // serves all four directions. For code 1 travelling towards -z, forward is (0, -1) and side is
    // (-1, 0), which gives exits at (-3, -3), (4, -4) and (0, -7).
    switch (code) {
      case 1:
        exits[0][0] = 3 * (sx + fx), exits[0][1] = 3 * (sz + fz);
        exits[1][0] = 4 * (fx - sx), exits[1][1] = 4 * (fz - sz);
        exits[2][0] = 7 * fx, exits[2][1] = 7 * fz;
        break;
      case 2:
        exits[0][0] = 4 * (fx - sx), exits[0][1] = 4 * (fz - sz);
        exits[1][0] = 7 * fx, exits[1][1] = 7 * fz;
        break;
      case 3:
        exits[0][0] = 3 * (sx + fx), exits[0][1] = 3 * (sz + fz);
        exits[1][0] = 4 * (fx - sx), exits[1][1] = 4 * (fz - sz);
        break;
      case 4:
        exits[0][0] = 3 * (sx + fx), exits[0][1] = 3 * (sz + fz);
        exits[1][0] = 7 * fx, exits[1][1] = 7 * fz;
        break;
      case 5:
        exits[0][0] = 3 * (fx - sx), exits[0][1] = 3 * (fz - sz);
        break;
      case 6:
        exits[0][0] = 2 * (fx + sx), exits[0][1] = 2 * (fz + sz);
        break;
      case 7:
        exits[0][0] = 2 * fx - sx, exits[0][1] = 2 * fz - sz;
        break;
      default:
        break;
    }
    for (int32_t e = 0; e < 3; ++e) {
      // (0, 0) marks an unused slot; none of the exits above comes to that.
      if (exits[e][0] == 0 && exits[e][1] == 0) continue;
      const GridCell cell{int16_t(p.x + exits[e][0]), int16_t(p.z + exits[e][1])};
      section.links[e] = FindSectionByEnd(cell);
      if (section.links[e] < 0) report_.unresolved.push_back(RoadReport::Unresolved{i, cell, code});
    }
  }

  // A section whose only way on is to turn back is a dead end: no car is
  // ever routed into it.
  std::vector<bool> deadEnd(sections_.size(), false);
  // All dead ends are marked before any link is removed, so the result does not depend on section
  // order. The pruning is not repeated for sections that lose links because of it.
  for (int32_t i = 0; i < Count(); ++i) {
    const RoadSection& s = sections_[size_t(i)];
    int32_t count = 0, only = -1;
    for (int32_t link : s.links)
      if (link >= 0) ++count, only = link;
    deadEnd[size_t(i)] = count == 1 && IsReversal(GetDirection(s), GetDirection(sections_[size_t(only)]));
  }
  for (RoadSection& s : sections_)
    for (int32_t e = 0; e < 3;) {
      if (s.links[e] >= 0 && deadEnd[size_t(s.links[e])]) {
        // Moves the later links down and leaves e where it is, so the link that slid into this
        // slot is tested too. With 7 a dead end, {5, 7, 9} becomes {5, 9, -1}.
        for (int32_t m = e; m < 2; ++m) s.links[m] = s.links[m + 1];
        s.links[2] = -1;
      } else {
        ++e;
      }
    }

  report_.sections = Count();
  report_.capacityMin = Count() > 0 ? 255 : 0;
  for (const RoadSection& s : sections_) {
    int32_t links = 0;
    for (int32_t link : s.links) links += link >= 0 ? 1 : 0;
    report_.links += links;
    // Counts sections left with no link after the pruning, which is not the same set as deadEnd
    // above.
    if (links == 0) ++report_.deadEnds;
    if (s.capacity == 0) ++report_.zeroCapacity;
    report_.capacityMin = std::min<int32_t>(report_.capacityMin, s.capacity);
    report_.capacityMax = std::max<int32_t>(report_.capacityMax, s.capacity);
  }
  BuildDebugQuads();
}

void RoadNetwork::BuildDebugQuads() {
  debugQuads_.clear();
  debugQuads_.reserve(sections_.size() * 6);
  for (const RoadSection& s : sections_) {
    // The cells from end to start, both included, on the ground.
    const float x0 = float(std::min(s.end.x, s.start.x)) * 4.0f;
    // The + 1 takes in the whole far cell: a lane in column 10 spans x from 40 to 44.
    const float x1 = float(std::max(s.end.x, s.start.x) + 1) * 4.0f;
    const float z0 = float(std::min(s.end.z, s.start.z)) * 4.0f;
    const float z1 = float(std::max(s.end.z, s.start.z) + 1) * 4.0f;
    const RoadDebugVertex a{x0, kDebugQuadHeight, z0, kDebugQuadColour};
    const RoadDebugVertex b{x1, kDebugQuadHeight, z0, kDebugQuadColour};
    const RoadDebugVertex c{x1, kDebugQuadHeight, z1, kDebugQuadColour};
    const RoadDebugVertex d{x0, kDebugQuadHeight, z1, kDebugQuadColour};
    for (const RoadDebugVertex& v : {a, b, c, a, c, d}) debugQuads_.push_back(v);
  }
}

int32_t RoadNetwork::FindSectionByEnd(GridCell cell) const {
  if (!TownGrid::InRange(cell.x, cell.z) || byEnd_.empty()) return -1;
  return byEnd_[size_t(cell.z * TownGrid::kSize + cell.x)];
}

int32_t RoadNetwork::PlaceCar(float* x, float* z) {
  if (sections_.empty()) return -1;
  int32_t chosen = -1;
  for (int32_t draw = 0; draw < 10 && chosen < 0; ++draw) {
    const int32_t i = GameRand() % Count();
    if (!sections_[size_t(i)].IsFull()) chosen = i;
  }
  // Runs only if the draws all hit full sections, so a free section is found whenever one exists.
  for (int32_t i = 0; i < Count() && chosen < 0; ++i)
    if (!sections_[size_t(i)].IsFull()) chosen = i;
  if (chosen < 0) return -1;
  RoadSection& s = sections_[size_t(chosen)];
  float px = float(s.end.x) * 4.0f, pz = float(s.end.z) * 4.0f;
  // Eight units are two cells, the same spacing the capacity is based on. With capacity 5 the
  // fifth car stands 32 units in, still short of the start 40 units away.
  const float along = float(s.cars) * 8.0f;
  switch (GetDirection(s)) {
    case 0: pz -= along; break;
    case 1: pz += along; break;
    case 2: px -= along; break;
    default: px += along; break;
  }
  if (x != nullptr) *x = px;
  if (z != nullptr) *z = pz;
  // The car is counted even when x or z is null, so the next one placed here stands behind this
  // position's successor along the lane.
  ++s.cars;
  return chosen;
}

int32_t RoadNetwork::ChooseNext(int32_t section, bool* turn) {
  if (!IsValid(section)) return -1;
  const RoadSection& s = sections_[size_t(section)];
  int32_t candidates[3];
  int32_t n = 0;
  for (int32_t link : s.links)
    if (link >= 0 && !sections_[size_t(link)].IsFull()) candidates[n++] = link;
  int32_t chosen;
  // A random number is drawn only when there is a real choice, so the number of draws depends on
  // how full the exits are. The chosen section's cars counter is not raised here, and turn is left
  // unwritten on -1.
  if (n == 3) {
    chosen = candidates[Random::Next() % 3];
  } else if (n == 2) {
    chosen = candidates[Random::Next() & 1];
  } else if (n == 1) {
    chosen = candidates[0];
  } else {
    return -1;
  }
  if (turn != nullptr) *turn = GetDirection(sections_[size_t(chosen)]) != GetDirection(s);
  return chosen;
}

void RoadNetwork::ClearOccupancy() {
  for (RoadSection& s : sections_) s.cars = 0;
}

bool RoadNetwork::IsBeforeEnd(int32_t section, float x, float z) const {
  if (!IsValid(section)) return false;
  const RoadSection& s = sections_[size_t(section)];
  const float ex = float(s.end.x) * 4.0f, ez = float(s.end.z) * 4.0f;
  // Only the coordinate along the direction of travel is compared. For direction 0 with the end at
  // z = 30 the limit is 120: z = 121 gives false, 120 and below give true.
  switch (GetDirection(s)) {
    case 0: return !(z > ez);
    case 1: return !(z < ez);
    case 2: return !(x > ex);
    default: return !(x < ex);
  }
}

bool RoadNetwork::IsAtStart(int32_t section, float x, float z) const {
  if (!IsValid(section)) return false;
  const RoadSection& s = sections_[size_t(section)];
  // Exact comparison works because multiples of 4 in this range are exact floats; a car must be
  // set onto the corner, as one that merely passes near it does not match.
  return x == float(s.start.x) * 4.0f && z == float(s.start.z) * 4.0f;
}

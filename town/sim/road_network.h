// RoadNetwork: the one-way road sections cars drive on, cut from the grid's
// surface codes. A section runs from its end cell (where cars enter) along
// a lane of straight road (code 15) to its start cell, a junction stop line
// (codes 1..7, 1..4 with traffic lights). At the start up to three links
// lead on to the sections that leave that junction; which exits a stop
// line has, and where they lie relative to it, comes from its code.
//
// Links are section indexes (-1: none). Build also reports what it could
// not link, so a map whose junctions do not fit the exit table is found
// before any car drives into nowhere.
#pragma once

#include <cstdint>
#include <vector>

#include "town/sim/path_finder.h"
#include "town/sim/town_grid.h"

struct RoadSection {
  GridCell end;
  GridCell start;
  int32_t links[3] = {-1, -1, -1};
  uint8_t cars = 0;      // counted every tick
  uint8_t capacity = 0;  // max(|dx|, |dz|) / 2

  bool IsFull() const { return cars >= capacity; }
};

// A corner of a section's debug quad (world units, ARGB colour).
struct RoadDebugVertex {
  float x, y, z;
  uint32_t colour;
};

struct RoadReport {
  struct Unresolved {
    int32_t section = 0;
    GridCell exit;
    int32_t code = 0;  // the stop line's code
  };
  int32_t sections = 0;
  int32_t links = 0;
  std::vector<Unresolved> unresolved;
  int32_t deadEnds = 0;      // sections left without any link
  int32_t zeroCapacity = 0;
  int32_t capacityMin = 0;
  int32_t capacityMax = 0;
};

class RoadNetwork {
 public:
  // A section's direction: 0 travels towards -z, 1 towards +z, 2 towards
  // -x, 3 towards +x.
  static int32_t GetDirection(const RoadSection& section) {
    if (section.end.x > section.start.x) return 2;
    if (section.end.x < section.start.x) return 3;
    return section.end.z < section.start.z ? 1 : 0;
  }
  // Forward and side steps of a direction.
  static void Forward(int32_t direction, int32_t* fx, int32_t* fz);
  static void Side(int32_t direction, int32_t* sx, int32_t* sz);

  // Cuts the sections from the grid, scanning z outer and x inner over
  // 1..199, links them, and drops links into dead ends that only turn
  // back. Replaces whatever was built before.
  void Build(const TownGrid& grid);
  const RoadReport& Report() const { return report_; }

  // Chooses a section with room for a new car: up to 10 random draws, then
  // the first section with room; -1 when none has room (or there are no
  // sections, when nothing is drawn). The position is the end cell moved
  // along the travel direction by 8 units per car already there.
  int32_t PlaceCar(float* x, float* z);
  // A random exit of the section that is not full; -1 when none. turn
  // says whether the exit leaves in another direction.
  int32_t ChooseNext(int32_t section, bool* turn);
  void ClearOccupancy();
  // The first section whose end is that cell; -1 when none.
  int32_t FindSectionByEnd(GridCell cell) const;
  // True once a car coming in has reached the section's end cell
  // (direction 0: z <= end z * 4, and so on).
  bool IsBeforeEnd(int32_t section, float x, float z) const;
  // Exactly on the start cell's corner.
  bool IsAtStart(int32_t section, float x, float z) const;

  // One red quad (two triangles, 6 vertices) over each section's cells,
  // made by Build for a developer's drawing (town_debug::DrawRoadQuads).
  static constexpr uint32_t kDebugQuadColour = 0xFFC00000u;
  static constexpr float kDebugQuadHeight = 0.1f;
  const std::vector<RoadDebugVertex>& DebugQuads() const { return debugQuads_; }

  int32_t Count() const { return int32_t(sections_.size()); }
  RoadSection& Get(int32_t i) { return sections_[size_t(i)]; }
  const RoadSection& Get(int32_t i) const { return sections_[size_t(i)]; }
  bool IsValid(int32_t i) const { return i >= 0 && i < Count(); }

 private:
  void BuildDebugQuads();

  std::vector<RoadSection> sections_;
  std::vector<int32_t> byEnd_;  // the first section ending at each cell, or -1
  RoadReport report_;
  std::vector<RoadDebugVertex> debugQuads_;
};

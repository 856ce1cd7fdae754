// PeopleWaypoints: the grid cells people set out from and walk to, read
// from "data\waypoints.xml": every "Source" child of the root (x, z, and
// an optional "name"; named sources such as "School" are goals), and the
// "Waypoints" children, which nothing reads. A source whose x or z lies
// outside 0..199 is dropped at load rather than narrowed into some other
// cell, the file named once through the data report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TiXmlElement;

class PeopleWaypoints {
 public:
  static constexpr const char* kWaypointsFile = "data\\waypoints.xml";

  struct Tile {
    uint16_t x = 0;
    uint16_t z = 0;
    std::string name;
  };

  // False, with everything left empty, when the document does not parse.
  bool Load(const char* path = kWaypointsFile);
  bool LoadXml(const TiXmlElement* root, const char* path = kWaypointsFile);
  void Clear();

  // A random unnamed source; false (and no draw) when there is none.
  bool RandomSource(uint16_t* x, uint16_t* z) const;
  // The first named source with that name, case ignored; false when none.
  bool FindSource(uint16_t* x, uint16_t* z, const char* name) const;

  const std::vector<Tile>& Unnamed() const { return unnamed_; }
  const std::vector<Tile>& Named() const { return named_; }
  const std::vector<Tile>& Waypoints() const { return waypoints_; }
  // Sources dropped for lying off the grid.
  int32_t Dropped() const { return dropped_; }

 private:
  std::vector<Tile> unnamed_, named_, waypoints_;
  int32_t dropped_ = 0;
};

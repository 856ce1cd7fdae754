/*
 * Reads source and waypoint cells from an XML file into three lists and answers lookups on the
 * sources. Load parses the file and hands its root to LoadXml, which sorts the entries into
 * unnamed sources, named sources and waypoints. RandomSource then draws from the unnamed list and
 * FindSource searches the named one.
 */
#include "town/sim/people_waypoints.h"

#include <strings.h>
#include <tinyxml.h>

#include <string>

#include "base/data_report.h"
#include "base/xml_document.h"
#include "game/game_random.h"
#include "game/xml_read.h"

namespace {

// Checks the range while the values are still signed 32-bit, before narrowing. x and z are written
// only on success.
bool ReadCell(const TiXmlElement* element, uint16_t* x, uint16_t* z) {
  const int32_t cx = XmlInt(element, "x"), cz = XmlInt(element, "z");
  if (cx < 0 || cx > 199 || cz < 0 || cz > 199) return false;
  *x = uint16_t(cx);
  *z = uint16_t(cz);
  return true;
}

}  // namespace

void PeopleWaypoints::Clear() {
  unnamed_.clear();
  named_.clear();
  waypoints_.clear();
  dropped_ = 0;
}

bool PeopleWaypoints::Load(const char* path) {
  Clear();
  CXmlDocument document;
  if (!XmlLoadGameFile(&document, path, "start-up fails without the town's sources")) return false;
  return LoadXml(XmlRoot(document), path);
}

bool PeopleWaypoints::LoadXml(const TiXmlElement* root, const char* path) {
  Clear();
  // A missing root counts as an empty document, not as a failure.
  if (root == nullptr) return true;
  int32_t offGrid = 0;
  std::string first;  // the first entry off the grid
  for (const TiXmlElement* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    const bool source = e->ValueStr() == "Source";
    if (!source && e->ValueStr() != "Waypoints") continue;
    Tile tile;
    if (!ReadCell(e, &tile.x, &tile.z)) {
      // Only sources count in dropped_, while offGrid counts waypoints too: one bad entry of each
      // kind gives Dropped() 1 and a report of 2 entries.
      if (source) ++dropped_;
      if (offGrid++ == 0)
        first = std::string(e->Value()) + " at (" + (XmlText(e, "x") != nullptr ? XmlText(e, "x") : "0") + ", " +
                (XmlText(e, "z") != nullptr ? XmlText(e, "z") : "0") + ")";
      continue;
    }
    const char* name = XmlText(e, "name");
    if (!source) {
      waypoints_.push_back(tile);
    } else if (name != nullptr) {
      tile.name = name;
      named_.push_back(tile);
    } else {
      unnamed_.push_back(tile);
    }
  }
  if (offGrid > 0) {
    const std::string detail = offGrid == 1 ? first + " lies off the grid"
                                            : std::to_string(offGrid) + " entries lie off the grid, the first " + first;
    ReportDataProblem(path, DataProblem::kNotFormat, detail.c_str(), offGrid == 1 ? "it is dropped" : "they are dropped");
  }
  return true;
}

bool PeopleWaypoints::RandomSource(uint16_t* x, uint16_t* z) const {
  if (unnamed_.empty()) return false;
  // The cast to unsigned keeps the remainder from being negative, and the empty test above keeps
  // the divisor from being zero.
  const Tile& tile = unnamed_[uint32_t(GameRand()) % unnamed_.size()];
  *x = tile.x;
  *z = tile.z;
  return true;
}

bool PeopleWaypoints::FindSource(uint16_t* x, uint16_t* z, const char* name) const {
  if (name == nullptr) return false;
  for (const Tile& tile : named_)
    if (strcasecmp(tile.name.c_str(), name) == 0) {
      *x = tile.x;
      *z = tile.z;
      return true;
    }
  return false;
}

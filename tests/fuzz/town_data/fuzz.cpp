// The town's data files over arbitrary bytes: the first byte chooses the
// reader (0 a code map, then its roads, cars and routes; 1 the sources;
// 2 the fountains; 3 a name list; 4 the stored routes), the rest is the
// file. Nothing a file says may crash the town or leave it half built.
#include <tinyxml.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/game_random.h"
#include "game/xml_read.h"
#include "town/sim/car.h"
#include "town/sim/code_map.h"
#include "town/sim/cyclic_timer.h"
#include "town/sim/fountain_list.h"
#include "town/sim/name_lists.h"
#include "town/sim/path_cache.h"
#include "town/sim/path_finder.h"
#include "town/sim/people_waypoints.h"
#include "town/sim/road_network.h"

namespace {

// Feeds one of the town's readers per input, picked by the first byte modulo five, so 7 reaches
// the fountains just as 2 does. Text a reader refuses ends the run quietly; what it accepts is put
// to use, and a broken expectation traps. CodeMap goes furthest: roads are built from the parsed
// grid, cars placed and driven on them, then paths sought over the same grid.
void CodeMap(const std::string& text) {
  // Static, so each parse is handed the grid as the previous input left it.
  static TownGrid grid;
  std::string error;
  if (!ParseCodeMap(text, &grid, &error)) return;
  RoadNetwork network;
  network.Build(grid);
  // A fixed seed makes the game's random numbers repeat, so the same input can be replayed.
  GameSrand(1);
  std::vector<CCar> cars;
  for (int32_t i = 0; i < 60; ++i) {
    float x = 0.0f, z = 0.0f;
    const int32_t section = network.PlaceCar(&x, &z);
    if (section < 0) break;
    cars.emplace_back(i, 1);
    cars.back().SetPlacement(section, x, z);
    cars.back().SnapToGrid();
  }
  CyclicTimer timer;
  for (int32_t tick = 0; tick < 300; ++tick) {
    timer.Update(0.1f);
    // All cars mark their cells before any is driven, so the first car already meets the marks of
    // the last.
    grid.ClearOccupancy();
    network.ClearOccupancy();
    for (const CCar& car : cars) car.OccupyCells(&network, &grid);
    for (CCar& car : cars) {
      car.Drive(0.1f, &network, &grid, timer, nullptr);
      if (!std::isfinite(car.X()) || !std::isfinite(car.Z())) __builtin_trap();
    }
  }
  PathFinder finder(&grid);
  GridCell corners[16];
  for (int32_t i = 0; i < 8; ++i) {
    // Every coordinate stays within 0 to 199: i = 7 gives (175, 91) to (24, 3).
    const GridCell from{int16_t(i * 25), int16_t(i * 13)}, to{int16_t(199 - i * 25), int16_t(i * 29 % 200)};
    finder.FindPathInto(corners, 16, from, to);
  }
}

void Waypoints(const std::string& text) {
  TiXmlDocument document;
  if (!XmlParseText(&document, text.c_str())) return;
  PeopleWaypoints waypoints;
  waypoints.LoadXml(XmlRoot(document));
  uint16_t x = 0, z = 0;
  GameSrand(1);
  for (int i = 0; i < 4; ++i)
    if (waypoints.RandomSource(&x, &z) && (x > 199 || z > 199)) __builtin_trap();
  if (waypoints.FindSource(&x, &z, "School") && (x > 199 || z > 199)) __builtin_trap();
}

void Fountains(const std::string& text) {
  TiXmlDocument document;
  if (!XmlParseText(&document, text.c_str())) return;
  FountainList fountains;
  fountains.LoadXml(XmlRoot(document));
  const float d = fountains.NearestDistanceSquared(150.0f, 200.0f);
  if (std::isnan(d)) __builtin_trap();
}

void Names(const std::string& bytes) {
  std::vector<std::string> list;
  NameLists::SplitEntries(bytes, &list);
  for (const std::string& entry : list)
    if (entry.empty() || entry.size() > NameLists::kPieceBytes) __builtin_trap();
}

void Paths(const uint8_t* data, size_t size) {
  PathCache cache;
  // A refused file must leave the cache empty, not partly filled.
  if (!cache.ReadBytes(data, size)) {
    if (cache.Count() != 0) __builtin_trap();
    return;
  }
  const std::vector<uint8_t> back = cache.WriteBytes();
  // The rewritten bytes must be a prefix of the input, so unused trailing bytes are accepted. Size
  // is compared first, since std::equal would otherwise read past the input.
  if (back.size() > size || !std::equal(back.begin(), back.end(), data)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a first byte there is no reader to choose, and size - 1 would wrap.
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0: CodeMap(text); break;
    case 1: Waypoints(text); break;
    case 2: Fountains(text); break;
    case 3: Names(text); break;
    default: Paths(data + 1, size - 1); break;
  }
  return 0;
}

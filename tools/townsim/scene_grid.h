// The scene side of townsim: the engine opened as the scene tool opens it
// (headless, no driver), a scene file walked by TownScene::Load's walk,
// and what it held.
#pragma once

#include <string>

#include "town/sim/town_grid.h"

struct SceneSummary {
  bool world = false;
  int records = 0, objects = 0, billboards = 0, cameras = 0, instances = 0, uvMaterials = 0, skipped = 0;
};

// Loads FILE as the town's scene; false with a message when the engine
// does not start or the file cannot be read. Without a world in the file
// `summary->world` is false and the grid is all "no ground".
bool LoadSceneGrid(const std::string& path, TownGrid* grid, SceneSummary* summary, std::string* error);

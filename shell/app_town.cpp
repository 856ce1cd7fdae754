// The town's place in the application. The scene is read before the town
// exists, so that the town's load finds its grid, dictionary and lights.
#include "shell/app_town.h"

#include "game/game_services.h"
#include "shell/media/sound_handler.h"
#include "town/sim/fountain_list.h"
#include "town/sim/people_waypoints.h"
#include "town/sim/town.h"
#include "town/town_scene.h"

TownScene* g_townScene = nullptr;
Town* g_town = nullptr;
PeopleWaypoints* g_peopleWaypoints = nullptr;
FountainList g_fountainList;

namespace {

// The fountain's loop through the sound handler, when there is one.
class FountainSound : public IFountainVolume {
 public:
  void SetVolumePanByName(const char* name, float volume, float pan) override {
    if (g_soundHandler != nullptr) g_soundHandler->SetVolumePanByName(name, volume, pan);
  }
};

FountainSound g_fountainSound;

}  // namespace

bool LoadTownFountains() { return g_fountainList.Load(); }

bool LoadTownWaypoints() {
  if (g_peopleWaypoints == nullptr) g_peopleWaypoints = new PeopleWaypoints;
  return g_peopleWaypoints->Load();
}

void CreateTownAndScene() {
  if (g_townScene != nullptr || g_town != nullptr) return;
  g_townScene = new TownScene;
  g_townScene->Load("world\\", "sim2_town");
  TownContext context;
  context.scene = g_townScene;
  context.fountainVolume = &g_fountainSound;
  context.waypoints = g_peopleWaypoints;
  context.fountains = &g_fountainList;
  g_town = new Town(context);
}

void UpdateTown(float step) {
  if (g_town != nullptr) g_town->Update(step);
}

void ClearTownPointer() {
  if (g_town != nullptr) g_town->SetPointerOverView(false);
}

void DeleteTownAndScene() {
  delete g_townScene;
  g_townScene = nullptr;
  delete g_town;
  g_town = nullptr;
}

void DeleteTownWaypoints() {
  delete g_peopleWaypoints;
  g_peopleWaypoints = nullptr;
}

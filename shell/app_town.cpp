// The town's place in the application. The scene is read before the town
// exists, so that the town's load finds its grid, dictionary and lights;
// the view's on-screen controls go where the program draws them.
#include "shell/app_town.h"

#include "frontend/menu_object.h"
#include "frontend/menu_script_handler.h"
#include "game/game_services.h"
#include "game_ui/game_start_up.h"
#include "game_ui/town_view_input.h"
#include "script_vm/menu_interpreter.h"
#include "media/audio_channels.h"
#include "media/sound_handler.h"
#include "town/audio_camera_source.h"
#include "town/camera_manager.h"
#include "town/car_model_library.h"
#include "town/model_library.h"
#include "town/sim/fountain_list.h"
#include "town/sim/people_waypoints.h"
#include "town/sim/town.h"
#include "town/town_bodies.h"
#include "town/town_picker.h"
#include "town/town_scene.h"
#include "town/town_view.h"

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

// The town's engine side: the car models, the bodies of cars and people in
// world 2, the view with its input and picker.
CarModelLibrary* g_carModels = nullptr;
TownBodies* g_townBodies = nullptr;
ScenePicker* g_townPicker = nullptr;
ShellTownViewInput g_townViewInput;

CMenuObject* ProgramObject(const char* name) {
  CMenuInterpreter* vm = g_menuScriptHandler != nullptr ? g_menuScriptHandler->GetInterpreter() : nullptr;
  return vm != nullptr ? AsMenuObject(vm->FindObject(name)) : nullptr;
}

// The view's rotate button and direction pad are where the town page
// draws their pictures, so the program alone decides where they lie. A
// program without both pictures leaves the controls out of reach.
void PlaceTownViewControls() {
  CMenuObject* rotate = ProgramObject("TOWN@ROTATE");
  CMenuObject* pad = ProgramObject("TOWN@PAD");
  if (rotate == nullptr || pad == nullptr) return;
  g_townView->PlaceViewControls(rotate->GetX(), rotate->GetY(), pad->GetX(), pad->GetY());
}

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
  context.hooks = GetShopTownHooks();
  g_carModels = new CarModelLibrary(&g_modelLibrary);
  g_townBodies = new TownBodies(g_townScene, g_carModels, &g_modelLibrary);
  g_townPicker = new ScenePicker(g_townScene, &g_cameraManager, g_townBodies, nullptr);
  g_townView = new TownView(nullptr, &g_cameraManager, &g_townViewInput, g_townPicker);
  context.view = g_townView;
  context.bodies = g_townBodies;
  g_town = new Town(context);
  g_townView->SetTown(g_town);
  PlaceTownViewControls();
  g_townPicker->SetTown(g_town);
  g_audioChannels.SetCamera(&g_cameraAudioSource);
}

void UpdateTown(float step) {
  if (g_town != nullptr) g_town->Update(step);
}

void ClearTownPointer() {
  if (g_town != nullptr) g_town->SetPointerOverView(false);
}

void DeleteTownAndScene() {
  // The shop's scene holds camera slot 16 in its world: out before the
  // cameras go. World 2 takes the cars' and people's bodies with it; the
  // car models are in no world and go last.
  ReleaseShopScene();
  delete g_townScene;
  g_townScene = nullptr;
  delete g_town;
  g_town = nullptr;
  g_audioChannels.SetCamera(nullptr);
  delete g_townView;
  g_townView = nullptr;
  delete g_townPicker;
  g_townPicker = nullptr;
  delete g_townBodies;
  g_townBodies = nullptr;
  delete g_carModels;
  g_carModels = nullptr;
}

TownPicker* GetTownPicker() { return g_townPicker; }

void DeleteTownWaypoints() {
  delete g_peopleWaypoints;
  g_peopleWaypoints = nullptr;
}

// The town's place in the application. The scene is read before the town
// exists, so that the town's load finds its grid, dictionary and lights;
// the view's on-screen controls go where the program draws them.
#include "shell/app_town.h"

#include "frontend/menu_object.h"
#include "frontend/menu_script_handler.h"
#include "game/game_services.h"
#include "game_ui/game_start_up.h"
#include "game_ui/town_view_input.h"
#include "media/audio_channels.h"
#include "media/sound_handler.h"
#include "script_vm/menu_interpreter.h"
#include "shell/this_app.h"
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

namespace {

// The fountain's loop through the sound handler, when there is one.
class FountainSound : public IFountainVolume {
 public:
  void SetVolumePanByName(const char* name, float volume, float pan) override {
    if (g_soundHandler != nullptr) g_soundHandler->SetVolumePanByName(name, volume, pan);
  }
};

FountainSound g_fountainSound;
ShellTownViewInput g_townViewInput;

CMenuObject* ProgramObject(const char* name) {
  CMenuInterpreter* vm = g_menuScriptHandler != nullptr ? g_menuScriptHandler->GetInterpreter() : nullptr;
  return vm != nullptr ? AsMenuObject(vm->FindObject(name)) : nullptr;
}

// The view's rotate button and direction pad are where the town page
// draws their pictures, so the program alone decides where they lie. A
// program without both pictures leaves the controls out of reach.
void PlaceTownViewControls(TownView* view) {
  CMenuObject* rotate = ProgramObject("TOWN@ROTATE");
  CMenuObject* pad = ProgramObject("TOWN@PAD");
  if (rotate == nullptr || pad == nullptr) return;
  view->PlaceViewControls(rotate->GetX(), rotate->GetY(), pad->GetX(), pad->GetY());
}

}  // namespace

TownObjects::TownObjects(PeopleWaypoints* waypoints, FountainList* fountains) {
  scene_ = std::make_unique<TownScene>();
  g_townScene = scene_.get();
  scene_->Load("world\\", "sim2_town");
  TownContext context;
  context.scene = scene_.get();
  context.fountainVolume = &g_fountainSound;
  context.waypoints = waypoints;
  context.fountains = fountains;
  context.hooks = GetShopTownHooks();
  carModels_ = std::make_unique<CarModelLibrary>(&g_modelLibrary);
  bodies_ = std::make_unique<TownBodies>(scene_.get(), carModels_.get(), &g_modelLibrary);
  picker_ = std::make_unique<ScenePicker>(scene_.get(), &g_cameraManager, bodies_.get(), nullptr);
  view_ = std::make_unique<TownView>(nullptr, &g_cameraManager, &g_townViewInput, picker_.get());
  g_townView = view_.get();
  context.view = view_.get();
  context.bodies = bodies_.get();
  town_ = std::make_unique<Town>(context);
  view_->SetTown(town_.get());
  PlaceTownViewControls(view_.get());
  picker_->SetTown(town_.get());
  g_audioChannels.SetCamera(&g_cameraAudioSource);
}

TownObjects::~TownObjects() {
  // The shop's scene holds camera slot 16 in its world: out before the
  // cameras go. The scene's world 2 takes the cars' and people's bodies
  // with it; the bodies own only those that never reached a world.
  ReleaseShopScene();
  g_audioChannels.SetCamera(nullptr);
  g_townView = nullptr;
  g_townScene = nullptr;
}

TownPicker* TownObjects::GetPicker() const { return picker_.get(); }

Town* AppTown() {
  const CThisApp* app = CThisApp::Existing();
  return app != nullptr && app->GetTown() != nullptr ? app->GetTown()->GetTown() : nullptr;
}

TownPicker* GetTownPicker() {
  const CThisApp* app = CThisApp::Existing();
  return app != nullptr && app->GetTown() != nullptr ? app->GetTown()->GetPicker() : nullptr;
}

PeopleWaypoints* AppWaypoints() {
  const CThisApp* app = CThisApp::Existing();
  return app != nullptr ? app->GetWaypoints() : nullptr;
}

FountainList* AppFountains() {
  const CThisApp* app = CThisApp::Existing();
  return app != nullptr ? app->GetFountains() : nullptr;
}

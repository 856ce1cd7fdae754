// The game's registrations with the script host and the adapters behind
// g_gameServices.
#include "game_ui/game_start_up.h"

#include <cstdint>

#include "frontend/menu_object.h"
#include "frontend/menu_script_handler.h"
#include "frontend/multimedia_functions.h"
#include "game/game_services.h"
#include "game_ui/billboard_swapper.h"
#include "game_ui/game_widgets.h"
#include "game_ui/interior_scene.h"
#include "game_ui/lesson_manager.h"
#include "game_ui/mixing_machine_widget.h"
#include "game_ui/zadodor_functions.h"
#include "game_ui/zadodor_render_functions.h"
#include "script_vm/menu_interpreter.h"
#include "media/pointer.h"
#include "media/sound_handler.h"
#include "town/sim/town_seams.h"

MousePoints* g_mousePoints = nullptr;

namespace {

// Null without a script handler, so each caller tests the result before using it.
CMenuInterpreter* Interpreter() {
  return g_menuScriptHandler != nullptr ? g_menuScriptHandler->GetInterpreter() : nullptr;
}

// The program's movie player: the open dialogs close, "movieName" names
// the movie and the entry point "PLAYMOVIE" shows it.
class ScriptHostAdapter : public IGameScripts {
 public:
  void PlayMovie(const char* movieName) override {
    CMenuScriptHandler* host = g_menuScriptHandler;
    if (host == nullptr || movieName == nullptr) return;
    host->CloseDialogs(false);
    // The name must be in place before the entry point runs, since PLAYMOVIE takes the movie from
    // this variable.
    host->SetVariableText("movieName", movieName);
    if (CMenuInterpreter* vm = Interpreter()) vm->RunByName("PLAYMOVIE");
  }
  const char* LookUpText(const char* key) override {
    return g_menuScriptHandler != nullptr && key != nullptr ? g_menuScriptHandler->LookUpText(key) : nullptr;
  }
};

class FrontEndAdapter : public IShopFrontEnd {
 public:
  // The pointer's whole-number position is widened to float, and the call reports success every
  // time. Both x and y must point to valid storage.
  bool GetPointerPosition(float* x, float* y) override {
    int32_t px = 0, py = 0;
    g_pointer.GetPosition(&px, &py);
    *x = static_cast<float>(px);
    *y = static_cast<float>(py);
    return true;
  }
  float GetAvailableFunction(int32_t element) override {
    CMenuInterpreter* vm = Interpreter();
    CMenuVariable* v = vm != nullptr ? vm->FindVariable("AVAILABLEFUNCTIONS") : nullptr;
    // A missing interpreter, a missing variable or a negative element all read as 0, so the caller
    // cannot tell them from a stored 0.
    return v != nullptr && element >= 0 ? v->GetValue(static_cast<uint32_t>(element)) : 0.0f;
  }
  // "ONCLICK" on the named object of the page "MAINMENUBAR"; nothing when
  // the page, the object or the event is missing.
  void FireMainMenuClick(const char* objectName) override {
    CMenuInterpreter* vm = Interpreter();
    if (vm == nullptr || objectName == nullptr) return;
    CMenuItem* page = vm->FindPage("MAINMENUBAR");
    CMenuObject* object = page != nullptr ? AsMenuObject(vm->FindObject(objectName, page)) : nullptr;
    if (object == nullptr) return;
    const int32_t event = vm->GetObjectEventId("ONCLICK");
    // The id 23 stands for an event the interpreter does not know, so it is not fired.
    if (event != 23) object->FireEvent(static_cast<uint32_t>(event));
  }
};

// The "MULTIMEDIA" effect list, and the sound handler's own catalogue.
class SoundAdapter : public IGameSounds {
 public:
  void SoundEffectControl(const char* name, int32_t mode, int32_t frequency, bool useFrequency) override {
    // A local copy, because the sound function takes the frequency by pointer and reads null as
    // none given. Only mode 1 is passed on as true; every other mode becomes false.
    const uint32_t f = static_cast<uint32_t>(frequency);
    ::SoundEffectControl(name, mode == 1, useFrequency ? &f : nullptr);
  }
  // The leading :: matters in these forwards: without it the name would find this class's own
  // method, and the call would recurse without end.
  void SoundEffectQuery(const char* name) override { ::SoundEffectQuery(name); }
  bool SoundEffectIsPlaying(const char* name) override { return ::SoundEffectIsPlaying(name); }
  bool IsPlaying(const char* name) override { return g_soundHandler != nullptr && g_soundHandler->IsPlaying(name); }
};

class ShopTownHooks : public ITownHooks {
 public:
  void LoadShopScene() override {
    if (g_interiorScene == nullptr) g_interiorScene = new InteriorScene;
    // Tested apart from the object itself, so a scene that exists but has no world is loaded
    // again, while one that has its world is left alone.
    if (g_interiorScene->GetWorld() == nullptr) g_interiorScene->Load();
  }
  void AttachPeople() override {}
};

// The adapters live as long as the program. g_gameServices and the town hold plain pointers to
// them, and nobody may delete them.
ScriptHostAdapter g_scriptHostAdapter;
ShopTownHooks g_shopTownHooks;
FrontEndAdapter g_frontEndAdapter;
SoundAdapter g_soundAdapter;

}  // namespace

// Each library gives either a function that creates a widget or one that dispatches script calls,
// and null for the other. Without a host nothing is registered.
void RegisterGameLibraries(CMenuScriptHandler* host) {
  if (host == nullptr) return;
  host->RegisterLibrary("BUSINESSUBPAGE", CreateBusinessSubPage, nullptr);
  host->RegisterLibrary("ZADODORFUNCTIONS", nullptr, ZadodorFunctions::Dispatch);
  host->RegisterLibrary("LESSONACCESS", nullptr, LessonAccessFunctions::Dispatch);
  host->RegisterLibrary("MIXINGMACHINE", CreateMixingMachine, nullptr);
  host->RegisterLibrary("GAMEINFORMATION", CreateGameInformation, nullptr);
  host->RegisterLibrary("DIRECTIONCONTROL", CreateDirectionControl, nullptr);
  host->RegisterLibrary("ZADODORINTERIORVIEW", CreateZadodorInteriorView, nullptr);
  host->RegisterLibrary("ZADODORRENDERFUNCTIONS", nullptr, ZadodorRenderFunctions::Dispatch);
}

ITownHooks* GetShopTownHooks() { return &g_shopTownHooks; }

void ReleaseShopScene() {
  delete g_interiorScene;
  // Reset so that a later LoadShopScene builds a new scene instead of using the deleted one.
  // Calling this with no scene is harmless, as deleting null does nothing.
  g_interiorScene = nullptr;
}

void InstallGameServices() {
  // Copies the pointer as it is now, so the lesson manager must exist before this call; one made
  // later is not picked up.
  g_gameServices.lessons = g_lessonManager;
  g_gameServices.scripts = &g_scriptHostAdapter;
  g_gameServices.frontEnd = &g_frontEndAdapter;
  g_gameServices.sounds = &g_soundAdapter;
  // This makes the swapper if need be but does not initialise it: until its Init has run,
  // AddClump, Apply and Restore do nothing.
  g_gameServices.billboards = BillboardSwapper::Instance();
}

void RemoveGameServices() {
  // Lessons are taken out only if they are still the current manager, so one installed by other
  // code stays. The other services are cleared without a test, and the adapters themselves are not
  // destroyed.
  if (g_gameServices.lessons == g_lessonManager) g_gameServices.lessons = nullptr;
  g_gameServices.scripts = nullptr;
  g_gameServices.frontEnd = nullptr;
  g_gameServices.sounds = nullptr;
  g_gameServices.billboards = nullptr;
}

// The opened game's set-up, shutdown and player's reach.
#include "tests/sample_game/game_app_fixture.h"

#include <cmath>

#include "base/memory.h"
#include "engine/core/engine.h"
#include "engine/core/headless_driver.h"
#include "engine/world/plugins/plugin_attach.h"
#include "frontend/menu_container.h"
#include "frontend/menu_script_handler.h"
#include "media/pointer.h"
#include "media/sound.h"
#include "platform/dsound/mixer.h"
#include "shell/app_town.h"
#include "shell/create_platform.h"
#include "shell/file_systems.h"
#include "shell/main_window.h"
#include "town/sim/town.h"

// The order matters: the folder, the engine with its plugins and file systems, then the sound
// device, and only then the application and its town. An ASSERT that fails returns at once and
// leaves the later members unset, which TearDown has to cope with.
void GameAppTest::SetUp() {
  // The game reads its files by their names inside its data folder.
  inData_.emplace(GAMEDATA_DIR);
  EngineUseHeadlessDriver();
  ASSERT_NE(EngineInit(GetEngineMemoryFunctions(), 0, 0x100000), 0);
  ASSERT_EQ(EngineAttachPlugins(), 1);
  ASSERT_TRUE(InstallFileSystems());
  ASSERT_EQ(EngineOpen(&window_), 1);
  ASSERT_EQ(EngineStart(), 1);
  if (withSound) {
    platform::MixerUsePull(true);
    ASSERT_EQ(g_soundDevice.Initialize(nullptr, 2, 2, 22050, 16), DS_OK);
  }
  app_ = CThisApp::Instance();
  ASSERT_TRUE(app_->Open(nullptr));
  app_->CreateTown();
  ASSERT_NE(AppTown(), nullptr);
  Frames(2);
  vm_ = g_menuScriptHandler->GetInterpreter();
  ASSERT_NE(vm_, nullptr);
}

// Also runs after a SetUp that stopped early; deleting a null app_ does nothing. The sound device
// goes after the application that uses it, and the data folder is left last.
void GameAppTest::TearDown() {
  // The application lets go of everything it made and closes the engine.
  delete app_;
  app_ = nullptr;
  if (withSound) g_soundDevice.Release();
  inData_.reset();
}

// Every frame gets the same step of 0.02, so Frames(2) advances the application by 0.04 however
// long the test takes.
void GameAppTest::Frames(int n) {
  for (int i = 0; i < n; ++i) app_->Frame(0.02f);
}

// A page without a name gives "" just as no page does.
std::string GameAppTest::PageShown() {
  CMenuPage* page = g_menuScriptHandler->GetActivePage();
  return page != nullptr && page->GetName() != nullptr ? page->GetName() : "";
}

CMenuObject* GameAppTest::Object(const std::string& name) { return AsMenuObject(vm_->FindObject(name.c_str())); }

bool GameAppTest::Reachable(const std::string& name) {
  CMenuObject* object = Object(name);
  if (object == nullptr) {
    ADD_FAILURE() << "no object " << name;
    return false;
  }
  // The centre is rounded down to a whole pixel: an object at x 10 with width 25 is tested at 22,
  // not 22.5.
  return ReachableAt(name, std::floor(object->GetRenderX() + object->GetWidth() / 2.0f),
                     std::floor(object->GetRenderY() + object->GetHeight() / 2.0f));
}

// A hidden object counts as not hit, and an object lying over this one makes the test fail. The
// failure is not fatal, so callers must look at the result before they click.
bool GameAppTest::ReachableAt(const std::string& name, float x, float y) {
  CMenuObject* object = Object(name);
  if (object == nullptr) {
    ADD_FAILURE() << "no object " << name;
    return false;
  }
  CMenuItem* owner = nullptr;
  CMenuObject* hit = object->IsVisible() ? g_menuScriptHandler->HitTest(x, y, &owner) : nullptr;
  if (hit != object) {
    ADD_FAILURE() << name << " is not what a click at (" << x << ", " << y << ") reaches on " << PageShown()
                  << (hit != nullptr && hit->GetName() != nullptr ? std::string(": ") + hit->GetName() : "");
    return false;
  }
  return true;
}

void GameAppTest::CloseTheDaysMovie() {
  EXPECT_EQ("MOVIE", PageShown()) << "the day's movie";
  // EXPECT_EQ does not stop the test, so the page is checked again to avoid looking for the close
  // button on some other page.
  if (PageShown() == "MOVIE") Click("MOVIE@CLOSE");
}

void GameAppTest::Click(const std::string& name) {
  if (Reachable(name)) FireClick(Object(name));
}

void GameAppTest::ClickAt(const std::string& name, int x, int y) {
  if (!ReachableAt(name, static_cast<float>(x), static_cast<float>(y))) return;
  // The pointer is moved before the event fires, because the object's handler may read its
  // position; it stays there afterwards.
  g_pointer.SetPosition(x, y);
  FireClick(Object(name));
}

// The object must not be null; both callers have checked it through the reach test. The previous
// current object is put back before the two frames run, so they do not see the one set for the
// click.
void GameAppTest::FireClick(CMenuObject* object) {
  CMenuItem* saved = g_menuScriptHandler->GetCurrentObject();
  g_menuScriptHandler->SetCurrentObject(object->ResolveByName());
  object->FireEvent(static_cast<uint32_t>(vm_->GetObjectEventId("ONCLICK")));
  g_menuScriptHandler->SetCurrentObject(saved);
  Frames(2);
}

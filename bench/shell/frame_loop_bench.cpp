// One pass of the main loop with the application open as start-up opens
// it (the engine-backed platform over the Direct3D 8 driver, and the town
// made over the sample data tree), headless, in two states: on a program
// whose one page is empty, with the town paused (the frame's clears,
// camera brackets and present); and on the sample game's own program
// showing its town screen, where the business sub-page draws the running
// town between the main menu bar's panels. Beside them the same device work
// straight through the Direct3D 8 layer: two clears of the 1024 x 768
// colour and depth targets and one Present.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/d3d8/d3d8_device.h"
#include "frontend/menu_script_handler.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "platform/win32/user32.h"
#include "script_vm/meex_text.h"
#include "shell/app_town.h"
#include "shell/create_platform.h"
#include "shell/main_loop.h"
#include "shell/main_window.h"
#include "shell/this_app.h"
#include "town/camera_manager.h"
#include "town/sim/town.h"

namespace {

const char* const kEmptyPage = R"(
.header entry=start
.page "EMPTY"
start:
  INT_PAGE 1, 0, EMPTY
  STOP
)";

void QuitAfterFrame() { PostQuitMessage(0); }

// The application, opened once for the whole program, on a copy of the
// sample data tree whose "code.mee" is the empty page's program; the sample
// game's program waits beside it as "sample.mee". The game opens its files
// from the current directory, so it is opened, and each benchmark that
// runs it runs, inside the tree (Inside); the folder the program started
// in is the current one again afterwards.
struct OpenApplication {
  OpenApplication() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::SetHeadless(true);
    std::error_code failed;
    std::filesystem::copy(PILLWICK_GAMEDATA, tree.Path(), std::filesystem::copy_options::recursive, failed);
    if (failed) return;
    std::filesystem::rename(tree.Path() + "/code.mee", tree.Path() + "/sample.mee", failed);
    if (failed) return;
    MeexImage image;
    std::string error;
    if (!AssembleProgram(kEmptyPage, &image, &error)) return;
    const std::vector<uint8_t> bytes = image.Write();
    tree.Write("code.mee", std::string(bytes.begin(), bytes.end()));
    const CurrentFolder inside = Inside();

    app = CThisApp::Instance();
    if (RegisterMainWindowClass(nullptr) == 0) return;
    window = CreateMainWindow(nullptr);
    g_mainWindow = g_shellWindow = window;
    if (CreatePlatform() == nullptr) return;
    if (!app->Open(window)) return;
    app->OpenDeviceSlots();
    StartFrameClock();
    g_appActive = 1;
    app->CreateTown();
    MainLoopHooks hooks;
    hooks.afterFrame = QuitAfterFrame;
    SetMainLoopHooks(hooks);
    ready = g_menuScriptHandler->GetActivePage() != nullptr && D3D8Device != nullptr && AppTown() != nullptr;
  }
  CurrentFolder Inside() const { return CurrentFolder(tree.Path()); }
  // Loads a program of the tree when it is not the one loaded; false when
  // it does not load.
  bool Use(const char* program) {
    if (loaded == program) return true;
    loaded.clear();
    if (g_menuScriptHandler->LoadProgram(program) != 0) return false;
    loaded = program;
    return true;
  }
  TempDirectory tree;
  HWND window = nullptr;
  CThisApp* app = nullptr;
  bool ready = false;
  std::string loaded = "code.mee";
};

OpenApplication& Application() {
  static OpenApplication application;
  return application;
}

void BM_FrameLoop_Shell(benchmark::State& state) {
  OpenApplication& application = Application();
  if (!application.ready) {
    state.SkipWithError("the application did not open");
    return;
  }
  const CurrentFolder inside = application.Inside();
  if (!application.Use("code.mee")) {
    state.SkipWithError("the empty page's program did not load");
    return;
  }
  AppTown()->SetPaused(true);
  const unsigned before = platform::d3d8::PresentedFrames(D3D8Device);
  for (auto _ : state) RunMainLoop(application.app);
  // Every pass presents a frame, as the device-only twin does.
  state.counters["presents_per_pass"] =
      static_cast<double>(platform::d3d8::PresentedFrames(D3D8Device) - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameLoop_Shell)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The sample game's town screen: its entry shows the title, and the town
// screen is then opened as its menu button opens it.
void BM_GameFrame(benchmark::State& state) {
  OpenApplication& application = Application();
  if (!application.ready) {
    state.SkipWithError("the application did not open");
    return;
  }
  const CurrentFolder inside = application.Inside();
  if (!application.Use("sample.mee")) {
    state.SkipWithError("the sample game's program did not load");
    return;
  }
  g_menuScriptHandler->SetPageByName("TOWN");
  const char* page = g_menuScriptHandler->GetCurrentPageName();
  if (page == nullptr || std::strcmp(page, "TOWN") != 0) {
    state.SkipWithError("the sample game's program has no town screen");
    return;
  }
  AppTown()->SetPaused(false);
  const unsigned before = platform::d3d8::PresentedFrames(D3D8Device);
  for (auto _ : state) RunMainLoop(application.app);
  state.counters["presents_per_pass"] =
      static_cast<double>(platform::d3d8::PresentedFrames(D3D8Device) - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FrameLoop_BareDevice(benchmark::State& state) {
  if (!Application().ready) {
    state.SkipWithError("the application did not open");
    return;
  }
  IDirect3DDevice8* device = D3D8Device;
  for (auto _ : state) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  state.counters["presents_per_pass"] = 1;
}
BENCHMARK(BM_FrameLoop_BareDevice)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// The entry point: start-up, the loop, shutdown.
#include "shell/win_main.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "platform/dshow/dshow.h"
#include "platform/win32/user32.h"
#include "platform/win32/win32.h"
#include "base/platform.h"
#include "base/random.h"
#include "shell/create_platform.h"
#include "shell/main_loop.h"
#include "shell/main_window.h"
#include "media/input.h"
#include "media/mp3_player.h"
#include "media/sound.h"
#include "shell/this_app.h"

const char* const kStartupFailureText =
    "Pillwick failed to initialise.\nPlease check you have DirectX 8.1 or higher installed.";
const char* const kStartupFailureCaption = "Merkanta";

namespace {

constexpr int kFailed = 1;

// The message box, and one line on standard error with the step that
// failed: the box's sentence alone does not say what to look at.
int FailStartup(HWND window, const char* step) {
  MessageBoxA(nullptr, kStartupFailureText, kStartupFailureCaption, MB_ICONEXCLAMATION);
  char folder[4096];
  if (getcwd(folder, sizeof folder) == nullptr) std::snprintf(folder, sizeof folder, "%s", "(unknown)");
  std::fprintf(stderr, "pillwick: start-up stopped: %s (data folder %s)\n", step, folder);
  DestroyWindow(window);
  return kFailed;
}

}  // namespace

// Black, three times shown, then once more: the screen is clean before the
// first frame. Nothing when the camera or its raster cannot be made.
void ClearScreen(HWND window) {
  Camera* camera = CameraCreate();
  if (camera == nullptr) return;
  Raster* raster = RasterCreate(g_appRecord.width, g_appRecord.height, 0, kRasterCamera);
  if (raster == nullptr) {
    CameraDestroy(camera);
    return;
  }
  camera->frameBuffer = raster;
  static const uint8_t kBlack[4] = {0, 0, 0, 255};
  for (int i = 0; i < 3; ++i) {
    CameraClear(camera, kBlack, 3);
    CameraShowRaster(camera, window, 1);
  }
  CameraClear(camera, kBlack, 3);
  // Detached before it goes, so the camera never names a freed raster.
  camera->frameBuffer = nullptr;
  RasterDestroy(raster);
  CameraDestroy(camera);
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
  g_instance = instance;
  Random::Seed(timeGetTime());
  srand(static_cast<unsigned>(platform::CalendarSeconds()));

  // Every way out from here on ends the run through the application,
  // which lets go of what it made and closes the engine.
  std::unique_ptr<CThisApp> app(CThisApp::Instance());
  if (app == nullptr) return kFailed;

  app->CopySize(g_appRecord);

  if (RegisterMainWindowClass(instance) == 0) return kFailed;
  HWND window = CreateMainWindow(instance);
  g_shellWindow = g_mainWindow = window;
  if (window == nullptr) return kFailed;
  Input::SetMainWindow(window);
  MP3Player::SetNotifyWindow(window);

  g_platform = CreatePlatform();
  // Without a platform (the engine did not open) nothing further can: the
  // user is told.
  if (g_platform == nullptr) {
    app.reset();
    return FailStartup(window, "the 3D engine and its Direct3D 8 device over OpenGL did not open");
  }

  g_soundDevice.Initialize(window, 2, 2, 22050, 16);

  if (!app->Open(window)) {
    app.reset();
    return FailStartup(window, "the game did not open its data files and program");
  }

  ClearScreen(window);

  CoInitialize(nullptr);

  if (g_fullScreen != 0) {
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_POPUP));
    ShowCursor(FALSE);
    SetCursor(nullptr);
  }

  app->Initialize(commandLine);

  ShowWindow(window, show);
  UpdateWindow(window);
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);

  if (!Keyboard::Init(g_exclusiveKeyboard != 0, nullptr)) {
    app.reset();
    CoUninitialize();
    return kFailed;
  }
  Joystick::EnumerateAll();
  Input::Start(false, nullptr);

  app->OpenDeviceSlots();

  StartFrameClock();

  g_appActive = 1;
  Input::SetActive(true);

  app->CreateTown();

  RunMainLoop(app.get());

  ShowCursor(TRUE);
  app.reset();
  Input::Shutdown();
  DestroyWindow(g_mainWindow);
  CoUninitialize();
  return 0;
}

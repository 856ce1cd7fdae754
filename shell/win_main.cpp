// The entry point: start-up, the loop, shutdown.
#include "shell/win_main.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "frontend/menu_script_handler.h"
#include "frontend/multimedia_functions.h"
#include "game_ui/billboard_swapper.h"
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
#include "shell/app_town.h"
#include "town/camera_manager.h"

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

  CThisApp* app = CThisApp::Instance();
  g_shellApp = app;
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
  if (g_platform == nullptr) return FailStartup(window, "the 3D engine and its Direct3D 8 device over OpenGL did not open");

  g_soundDevice.Initialize(window, 2, 2, 22050, 16);

  if (!app->Open(window)) return FailStartup(window, "the game did not open its data files and program");

  ClearScreen(window);

  CoInitialize(nullptr);
  g_comInitialised = 1;

  if (g_fullScreen != 0) {
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_POPUP));
    ShowCursor(FALSE);
    SetCursor(nullptr);
  }

  app->Initialize(commandLine);

  ShowWindow(window, show);
  UpdateWindow(window);
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);

  if (!Keyboard::Init(g_exclusiveKeyboard != 0, nullptr)) return kFailed;
  Joystick::EnumerateAll();
  Input::Start(false, nullptr);

  app->OpenDeviceSlots();

  StartFrameClock();

  g_appActive = 1;
  Input::SetActive(true);

  app->CreateTown();

  RunMainLoop();

  MultimediaShutdown();
  ShowCursor(TRUE);
  DeleteTownAndScene();
  static const struct {
    int slot;
    bool rasters;
  } kCameras[] = {{1, true}, {0, false}, {16, true}, {15, true}, {13, true}, {14, false}, {2, false}};
  for (const auto& camera : kCameras) g_cameraManager.DestroyCamera(camera.slot, camera.rasters);
  // The static host is emptied here; its own destructor at exit then finds
  // nothing to free.
  g_menuScriptHandler->Shutdown();
  // The poster goes while the engine and the platform are still open.
  BillboardSwapper::Release();
  delete g_app;
  g_app = nullptr;
  g_shellApp = nullptr;
  Input::Shutdown();
  DestroyWindow(g_mainWindow);
  CoUninitialize();
  return 0;
}

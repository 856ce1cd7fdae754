// The main loop: foreground and background passes, the frame clock, the
// quit request, and the launcher's hooks.
#include "shell/main_loop.h"

#include "platform/win32/user32.h"
#include "platform/win32/win32.h"
#include "shell/app_skeleton.h"
#include "app_state/this_app_data.h"
#include "shell/main_window.h"
#include "media/input.h"
#include "media/pointer.h"
#include "shell/shell_request_queue.h"

namespace {

int64_t g_previousReading = 0;
int64_t g_frequency = 0;
MainLoopHooks g_hooks;

int64_t ReadCounter() {
  LARGE_INTEGER reading;
  QueryPerformanceCounter(&reading);
  return reading.QuadPart;
}

bool MainWindowInFront() { return GetForegroundWindow() == g_mainWindow; }

// The system cursor shows wherever the game draws no pointer of its own,
// in a window and full screen alike, and hides while the game draws one
// (two pointers, one a frame behind the other, would be one too many).
// Behind other windows no frame runs and the drawn pointer stands still
// where it was: the mouse over the window shows the system's cursor then.
void FollowDrawnPointer(bool framesRun) {
  const bool wanted = !framesRun || g_pointer.visible == 0;
  if (wanted != platform::SystemCursorShown()) ShowCursor(wanted ? TRUE : FALSE);
}

void SetActive(bool active) {
  g_appActive = active ? 1 : 0;
  Input::SetActive(active);
}

}  // namespace

void StartFrameClock() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  g_frequency = frequency.QuadPart;
  g_previousReading = ReadCounter();
}

void RestartFrameClock() { g_previousReading = ReadCounter(); }

float TakeFrameStep() {
  const int64_t now = ReadCounter();
  const float step =
      g_frequency != 0 ? static_cast<float>(static_cast<double>(now - g_previousReading) / static_cast<double>(g_frequency))
                       : 0.0f;
  g_previousReading = now;
  return step > kLongestStep ? kStandInStep : step;
}

void SetMainLoopHooks(const MainLoopHooks& hooks) { g_hooks = hooks; }

int RunMainLoop(AppSkeleton* app) {
  MSG msg{};
  bool closeSent = false;
  if (g_hooks.beforeFirstPass != nullptr) g_hooks.beforeFirstPass();
  for (;;) {
    if (g_appActive != 0 && g_shellRequests.RunNext()) {
      // The launched program comes to the front; wait until it has.
      while (MainWindowInFront()) Sleep(1000);
      SetActive(false);
    }
    SetCursor(nullptr);
    if (g_appActive != 0) {
      bool quit = false;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          quit = true;
          break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      if (quit) break;
      const float step = TakeFrameStep();
      Input::Update();
      if (app != nullptr) app->Frame(step);
      FollowDrawnPointer(true);
      // A quit the game asked for closes the window, as closing it would.
      if (!closeSent && g_app != nullptr && g_app->IsQuitRequested()) {
        PostMessageA(g_mainWindow, WM_CLOSE, 0, 0);
        closeSent = true;
      }
      if (g_hooks.afterFrame != nullptr) g_hooks.afterFrame();
      SetActive(MainWindowInFront());
    } else {
      FollowDrawnPointer(false);
      if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      } else {
        Sleep(250);
        InvalidateRect(GetForegroundWindow(), nullptr, TRUE);
        PostMessageA(HWND_BROADCAST, WM_PAINT, 0, 0);
      }
      RestartFrameClock();
      SetActive(MainWindowInFront());
    }
  }
  if (g_hooks.afterLoop != nullptr) g_hooks.afterLoop();
  return static_cast<int>(msg.wParam);
}

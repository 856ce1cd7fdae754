// The main window: its class, its creation, the window procedure and the
// size limits; and the shell's globals.
#include "shell/main_window.h"

#include "app_state/this_app_data.h"
#include "shell/main_loop.h"
#include "media/input.h"
#include "media/mp3_player.h"
#include "media/sample_player.h"

// Holds the shell's shared globals and the main window that input and sound messages arrive at.
// RegisterMainWindowClass has to run before CreateMainWindow, which finds the class by its name in
// g_appRecord. MainWindowProc then queues keys for the game, marks it active when the window is
// activated, and hands the players' messages on to them.
HINSTANCE g_instance = nullptr;
HWND g_shellWindow = nullptr;
HWND g_mainWindow = nullptr;
uint8_t g_appActive = 0;
uint8_t g_windowed = 0;
uint8_t g_exclusiveKeyboard = 0;
uint8_t g_fullScreen = 0;

namespace {

constexpr WORD kIconResource = 101;
// Numbers from WM_APP up are left to applications, so these do not collide with system messages.
// Whoever posts them must use the same values.
constexpr UINT kGraphMessage = WM_APP + 1;
constexpr UINT kSampleTimerMessage = WM_APP + 2;

void QueueKey(uint8_t code) {
  // Keys that arrive while no game object exists are dropped.
  if (g_app != nullptr) g_app->QueueKey(code);
}

}  // namespace

ATOM RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_BYTEALIGNWINDOW;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconResource));
  windowClass.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(kIconResource));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(1));
  windowClass.lpszClassName = g_appRecord.className;
  return RegisterClassExA(&windowClass);
}

HWND CreateMainWindow(HINSTANCE instance) {
  RECT rect{0, 0, g_appRecord.width, g_appRecord.height};
  const DWORD style = g_windowed != 0 ? static_cast<DWORD>(WS_OVERLAPPEDWINDOW) : static_cast<DWORD>(WS_POPUP);
  // Grows the client area to the outer size. With a frame, left and top turn negative, so the
  // width and height below are taken as differences.
  AdjustWindowRect(&rect, style, FALSE);
  return CreateWindowExA(0, g_appRecord.className, g_appRecord.title, style, CW_USEDEFAULT, CW_USEDEFAULT,
                         rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
}

void OnGetMinMaxInfo(MINMAXINFO* information) {
  if (information == nullptr) return;
  RECT rect{0, 0, g_appRecord.width, g_appRecord.height};
  AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
  const POINT size{rect.right - rect.left, rect.bottom - rect.top};
  information->ptMaxSize = size;
  information->ptMaxTrackSize = size;
  // With the minimum equal to the maximum, the full-screen window has just one permitted size.
  if (g_fullScreen != 0) information->ptMinTrackSize = size;
}

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      return 0;
    case WM_ACTIVATE:
      if (wParam != WA_INACTIVE) {
        g_appActive = 1;
        Input::SetActive(true);
        // Otherwise the first step after coming back would include the time spent behind other
        // windows. Losing the front is not handled here: the main loop notices it after a frame.
        RestartFrameClock();
      }
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      // The posted WM_QUIT ends RunMainLoop, and its 0 becomes the loop's result.
      PostQuitMessage(0);
      return 0;
    case WM_GETMINMAXINFO:
      OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    case WM_KEYDOWN:
      // The arrows and Delete produce no WM_CHAR, so they are queued here; typed characters come
      // through WM_CHAR below.
      switch (wParam) {
        case VK_LEFT: QueueKey(CThisAppData::kKeyLeft); break;
        case VK_RIGHT: QueueKey(CThisAppData::kKeyRight); break;
        case VK_UP: QueueKey(CThisAppData::kKeyUp); break;
        case VK_DOWN: QueueKey(CThisAppData::kKeyDown); break;
        case VK_DELETE: QueueKey(CThisAppData::kKeyDelete); break;
        default: break;
      }
      break;
    case WM_CHAR:
      QueueKey(static_cast<uint8_t>(wParam & 0xFF));
      break;
    case WM_SYSCOMMAND:
      switch (wParam) {
        case SC_SIZE:
        case SC_MOVE:
        case SC_MAXIMIZE:
        case SC_KEYMENU:
        case SC_SCREENSAVE:
        case SC_MONITORPOWER:
          // Returning before DefWindowProcA keeps the default action of the commands matched here
          // from happening.
          return 1;
        default:
          break;
      }
      break;
    case kGraphMessage:
      // A player deleted while its message waited is not touched.
      MP3Player::HandleGraphMessage(lParam);
      break;
    case kSampleTimerMessage:
      SamplePlayer::HandleTimerMessage();
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

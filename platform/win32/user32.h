// Windows and the message queue: the USER32 calls the game's main loop and
// the Direct3D 8 driver make. A window is an SDL2 window when a display is
// present (or SDL_VIDEODRIVER names a driver, as the tests' "offscreen"
// does), otherwise a record only; either way the record holds the client
// size, the style and the minimised and focus flags that the calls answer.
//
// The queue is ours: PostMessageA may be called from any thread (the MP3
// player posts WM_APP + 1 to the main window from its own), and
// PeekMessageA is the one place that drains SDL's event queue, turning
// window, focus, key and text events into messages. Input stand-ins read
// device state (SDL_GetKeyboardState and the like) and never poll events;
// one that needs the raw events registers an observer below.
#pragma once

#include <string>

#include "platform/win32/win32_types.h"

union SDL_Event;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

// Messages. WM_APP is the first number free for the application.
enum : UINT {
  WM_NULL = 0,
  WM_SIZE = 0x05,
  WM_ACTIVATE = 0x06,
  WM_PAINT = 0x0F,
  WM_CLOSE = 0x10,
  WM_QUIT = 0x12,
  WM_GETMINMAXINFO = 0x24,
  WM_KEYDOWN = 0x100,
  WM_KEYUP = 0x101,
  WM_CHAR = 0x102,
  WM_SYSCOMMAND = 0x112,
  WM_APP = 0x8000,
};
enum : WPARAM { WA_INACTIVE = 0, WA_ACTIVE = 1 };

// System commands (the low four bits are free for the system's own use).
enum : WPARAM {
  SC_SIZE = 0xF000,
  SC_MOVE = 0xF010,
  SC_MINIMIZE = 0xF020,
  SC_MAXIMIZE = 0xF030,
  SC_CLOSE = 0xF060,
  SC_KEYMENU = 0xF100,
  SC_SCREENSAVE = 0xF140,
  SC_MONITORPOWER = 0xF170,
};

// Virtual keys: letters and digits are their upper-case characters.
enum : WPARAM {
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_DELETE = 0x2E,
};

// Styles.
enum : DWORD {
  WS_OVERLAPPED = 0x00000000,
  WS_MAXIMIZEBOX = 0x00010000,
  WS_MINIMIZEBOX = 0x00020000,
  WS_THICKFRAME = 0x00040000,
  WS_SYSMENU = 0x00080000,
  WS_CAPTION = 0x00C00000,
  WS_MAXIMIZE = 0x01000000,
  WS_VISIBLE = 0x10000000,
  WS_MINIMIZE = 0x20000000,
  WS_POPUP = 0x80000000u,
  WS_OVERLAPPEDWINDOW = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
  CS_BYTEALIGNWINDOW = 0x2000,
};
enum : int { GWL_STYLE = -16, GWL_EXSTYLE = -20 };
enum : int {
  SW_HIDE = 0,
  SW_SHOWNORMAL = 1,
  SW_SHOWMINIMIZED = 2,
  SW_MAXIMIZE = 3,
  SW_SHOW = 5,
  SW_MINIMIZE = 6,
  SW_RESTORE = 9,
};
// SetWindowPos flags. SWP_NOZORDER | SWP_NOACTIVATE is 6: the driver's
// window check passes 6 to move and resize the window.
enum : UINT {
  SWP_NOSIZE = 0x1,
  SWP_NOACTIVATE = 0x2,
  SWP_NOZORDER = 0x4,
  SWP_NOMOVE = 0x8,
  SWP_FRAMECHANGED = 0x20,
  SWP_SHOWWINDOW = 0x40,
  SWP_HIDEWINDOW = 0x80,
};
enum : UINT { PM_NOREMOVE = 0, PM_REMOVE = 1 };
enum : int { CW_USEDEFAULT = static_cast<int>(0x80000000u) };

#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<intptr_t>(0xFFFF)))
#define MAKEINTRESOURCEA(id) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(id))))

// Classes and windows.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);  // harmless on a window already destroyed
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
HMENU GetMenu(HWND window);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL IsIconic(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL SetWindowTextA(HWND window, LPCSTR text);
// The title, cut to size - 1 characters; its length, 0 for no window.
int GetWindowTextA(HWND window, LPSTR buffer, int size);
// Hooks: no other hook is ever installed here, so the next one answers 0.
LRESULT CallNextHookEx(void* hook, int code, WPARAM wParam, LPARAM lParam);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HWND GetForegroundWindow();

// The cursor: positions are client coordinates of the main window.
int ShowCursor(BOOL show);
HCURSOR SetCursor(HCURSOR cursor);
BOOL GetCursorPos(POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);

// The queue.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace platform {

// The first window created and not yet destroyed (null when none).
HWND MainWindow();
// The SDL_Window* behind a window, or null when it is a record only.
void* WindowSdlHandle(HWND window);

// The runner's headless switch: windows are records only (no SDL window,
// whatever SDL_VIDEODRIVER says) and the main window is always in front.
// Takes effect for windows created afterwards.
void SetHeadless(bool headless);
// True when windows are records only.
bool IsHeadless();

// Whether the window covers its screen (an SDL window made full screen);
// false for a record without an SDL window and for an ordinary window.
bool WindowIsFullScreen(HWND window);
// Makes a window on a screen cover it (SDL's full screen at the desktop's
// resolution); its client area keeps its size, and what is drawn into it
// is shown scaled to the screen with its proportions kept
// (FitPicture). Nothing for a record, or a window of SDL's off-screen
// and dummy drivers.
void WindowSetFullScreen(HWND window);
// Where a picture of pictureWidth x pictureHeight shows in an area of
// areaWidth x areaHeight: scaled to fill as much of it as its proportions
// allow, and centred. The whole area for an empty picture.
RECT FitPicture(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight);

// How a window on a screen shows its client area, whatever size the
// window manager, the person or a full screen gave the window: the
// client area's picture scaled into it with its proportions kept,
// centred, black beside it. The one transform that the present, the
// mouse's events and the cursor's position all go through.
struct WindowPicture {
  int pictureWidth = 0, pictureHeight = 0;
  RECT inWindow{0, 0, 0, 0};    // in the window's coordinates (SDL's mouse events)
  RECT inDrawable{0, 0, 0, 0};  // in the drawable's pixels (the present)
  int drawableWidth = 0, drawableHeight = 0;
  // Whether the picture covers the whole drawable.
  bool Fills() const;
  // A point of the window in the picture's coordinates, rounded down, also
  // left of and above the picture.
  void ToPicture(int* x, int* y) const;
};
// The transform for a picture of pictureWidth x pictureHeight in a window
// of windowWidth x windowHeight whose drawable is drawableWidth x
// drawableHeight pixels (larger on a screen with a scale factor).
WindowPicture PictureIn(int pictureWidth, int pictureHeight, int windowWidth, int windowHeight, int drawableWidth,
                        int drawableHeight);
// The transform of an SDL window now, for a picture of that size.
WindowPicture SdlWindowPicture(void* sdlWindow, int pictureWidth, int pictureHeight);
// A point of the main window's SDL window (what SDL's mouse events and
// state report) in its client coordinates.
void WindowPointToClient(int* x, int* y);
// Where the pointer is over an SDL window, asked of the display itself
// (in the window's coordinates); false when the display cannot say. For
// the moments SDL's own idea of it is stale: a window mapped, moved or
// entered under a resting pointer.
bool WindowPointerFromDisplay(void* sdlWindow, int* x, int* y);
// What shows a window's last picture again (the device that draws into
// it): the default processing of WM_PAINT runs it, which comes when the
// window is uncovered and while the game waits in the background. None
// for a window nobody draws into.
typedef void (*WindowRepainter)(void* context);
void SetWindowRepainter(HWND window, WindowRepainter repaint, void* context);

// Waits, a second at most, until the window manager has framed a window
// just shown and said how wide its frame is (SDL_GetWindowBordersSize);
// at once without a window manager or on another driver.
void AwaitWindowFrame(void* sdlWindow);
// The X display under the main window: errors about the window once it
// is destroyed under us, and a broken connection, become a lost display
// instead of Xlib ending the process. Nothing for other drivers.
enum class DisplayLoss { kNone = 0, kWindowDestroyed, kConnectionBroken };
void WatchDisplay(void* sdlMainWindow);
void UnwatchDisplay();
// SDL_DestroyWindow, and on X the display's answers to it heard at once.
void DestroySdlWindow(void* sdlWindow);
DisplayLoss DisplayLost();
// The display's name as Xlib gives it (":1"), for a message.
std::string LostDisplayName();
// Called when the connection has broken, before the process ends with
// status 1 (nothing can be asked of the display any more): the program
// writes what it must keep. A window destroyed under us instead closes
// the main window (WM_CLOSE), as the person closing it would.
void SetBrokenConnectionHandler(void (*handler)());

// Whether the system cursor shows over our windows (ShowCursor's count is
// not below 0).
bool SystemCursorShown();

// Test and runner controls of a window's record (and of its SDL window
// when there is one).
void WindowSetClientSize(HWND window, int width, int height);
void WindowSetMinimised(HWND window, bool minimised);
void WindowSetFocus(HWND window, bool focused);

// The road of an arriving SDL event (observers, then its messages), for
// input played back from a file.
void InjectSdlEvent(const SDL_Event& event);
// While set, key, text and mouse events from SDL itself are dropped, and
// the input devices read the state that arriving events leave, whether or
// not SDL's video runs.
void SetLiveInputIgnored(bool ignored);
bool LiveInputIgnored();

// Called by PeekMessageA for every SDL event before it is translated.
typedef void (*SdlEventObserver)(const SDL_Event& event, void* context);
void AddSdlEventObserver(SdlEventObserver observer, void* context);
void RemoveSdlEventObserver(SdlEventObserver observer, void* context);

// Destroys every window and empties the queue and the class list, and
// shows the system cursor again (tests).
void WindowsReset();

}  // namespace platform

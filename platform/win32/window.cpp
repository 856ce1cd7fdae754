// Window classes and windows: a record per window (client size, style,
// minimised and focus flags), with an SDL2 window behind it when a display
// is present or SDL_VIDEODRIVER names a driver.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/user32.h"
#include "platform/win32/window_records.h"

namespace platform {
namespace {

// Frame sizes that AdjustWindowRect adds for a framed window. The values
// are ours; only their consistency matters.
constexpr LONG kBorder = 4;
constexpr LONG kCaption = 24;

bool g_forcedHeadless = false;

bool DisplayPresent() {
  if (g_forcedHeadless) return false;
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

bool WantSdl() { return !g_forcedHeadless && (DisplayPresent() || std::getenv("SDL_VIDEODRIVER") != nullptr); }

// The display named for a message.
const char* DisplayName() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::strcmp(driver, "wayland") == 0 && std::getenv("WAYLAND_DISPLAY") != nullptr) {
    return std::getenv("WAYLAND_DISPLAY");
  }
  if (std::getenv("DISPLAY") != nullptr) return std::getenv("DISPLAY");
  if (std::getenv("WAYLAND_DISPLAY") != nullptr) return std::getenv("WAYLAND_DISPLAY");
  return std::getenv("SDL_VIDEODRIVER") != nullptr ? std::getenv("SDL_VIDEODRIVER") : "(none)";
}

// SDL's video driver puts windows on a screen (X11, Wayland, ...), as
// opposed to its off-screen and dummy drivers.
bool RealVideoDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0 &&
         std::strcmp(driver, "evdev") != 0;
}

// A framed window just shown is made to fit, frame and all, into the
// work area of its screen (the screen less the panels): at its own size
// when that fits, else at the largest size with its proportions that
// does. A window larger than the screen would put its buttons where
// nobody can reach them.
void FitIntoWorkArea(WindowRecord& w) {
  SDL_Window* sdl = static_cast<SDL_Window*>(w.sdl);
  AwaitWindowFrame(sdl);
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  SDL_Rect area{};
  const int display = SDL_GetWindowDisplayIndex(sdl);
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0) return;
  const int roomWidth = area.w - left - right, roomHeight = area.h - top - bottom;
  if (roomWidth <= 0 || roomHeight <= 0) return;
  if (w.clientWidth <= roomWidth && w.clientHeight <= roomHeight) return;
  const RECT fitted = FitPicture(w.clientWidth, w.clientHeight, roomWidth, roomHeight);
  SDL_SetWindowSize(sdl, std::max<int>(1, fitted.right - fitted.left), std::max<int>(1, fitted.bottom - fitted.top));
  SDL_SetWindowPosition(sdl, area.x + left, area.y + top);
  w.x = area.x;
  w.y = area.y;
}

}  // namespace

WindowRegistry& Windows() {
  static WindowRegistry registry;
  return registry;
}

WindowRecord* FindWindow(HWND window) {
  WindowRegistry& r = Windows();
  auto it = r.windows.find(window);
  return it != r.windows.end() && !it->second->destroyed ? it->second.get() : nullptr;
}

WindowRecord* FindSdlWindow(uint32_t sdlId) {
  for (auto& entry : Windows().windows) {
    WindowRecord& w = *entry.second;
    if (!w.destroyed && w.sdl != nullptr && SDL_GetWindowID(static_cast<SDL_Window*>(w.sdl)) == sdlId) return &w;
  }
  return nullptr;
}

HWND MainWindow() {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  return Windows().main;
}

void* WindowSdlHandle(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  return w != nullptr ? w->sdl : nullptr;
}

bool WindowIsFullScreen(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  return w != nullptr && w->sdl != nullptr &&
         (SDL_GetWindowFlags(static_cast<SDL_Window*>(w->sdl)) & SDL_WINDOW_FULLSCREEN) != 0;
}

void WindowSetFullScreen(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  if (w == nullptr || w->sdl == nullptr || !RealVideoDriver()) return;
  SDL_Window* sdl = static_cast<SDL_Window*>(w->sdl);
  // A window manager answers the request below; without one nobody does,
  // so the window first covers its screen by itself.
  SDL_Rect screen{};
  const int display = SDL_GetWindowDisplayIndex(sdl);
  if (display >= 0 && SDL_GetDisplayBounds(display, &screen) == 0) {
    SDL_SetWindowSize(sdl, screen.w, screen.h);
    SDL_SetWindowPosition(sdl, screen.x, screen.y);
  }
  SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

RECT FitPicture(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight) {
  if (pictureWidth <= 0 || pictureHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) {
    return RECT{0, 0, std::max(0, areaWidth), std::max(0, areaHeight)};
  }
  // The side that limits the scale fills the area; the other is centred.
  const int64_t wide = int64_t(areaWidth) * pictureHeight, tall = int64_t(areaHeight) * pictureWidth;
  int width = areaWidth, height = areaHeight;
  if (wide > tall) {
    width = static_cast<int>(tall / pictureHeight);
  } else if (tall > wide) {
    height = static_cast<int>(wide / pictureWidth);
  }
  const LONG left = (areaWidth - width) / 2, top = (areaHeight - height) / 2;
  return RECT{left, top, left + width, top + height};
}

bool WindowPicture::Fills() const {
  return inDrawable.left == 0 && inDrawable.top == 0 && inDrawable.right == drawableWidth &&
         inDrawable.bottom == drawableHeight;
}

void WindowPicture::ToPicture(int* x, int* y) const {
  const int64_t shownWidth = inWindow.right - inWindow.left, shownHeight = inWindow.bottom - inWindow.top;
  if (shownWidth <= 0 || shownHeight <= 0) return;
  const auto scale = [](int64_t offset, int64_t picture, int64_t shown) {
    const int64_t product = offset * picture;
    return static_cast<int>(product >= 0 ? product / shown : -((-product + shown - 1) / shown));
  };
  *x = scale(*x - inWindow.left, pictureWidth, shownWidth);
  *y = scale(*y - inWindow.top, pictureHeight, shownHeight);
}

WindowPicture PictureIn(int pictureWidth, int pictureHeight, int windowWidth, int windowHeight, int drawableWidth,
                        int drawableHeight) {
  WindowPicture picture;
  picture.pictureWidth = pictureWidth;
  picture.pictureHeight = pictureHeight;
  picture.drawableWidth = drawableWidth;
  picture.drawableHeight = drawableHeight;
  picture.inWindow = FitPicture(pictureWidth, pictureHeight, windowWidth, windowHeight);
  picture.inDrawable = FitPicture(pictureWidth, pictureHeight, drawableWidth, drawableHeight);
  return picture;
}

WindowPicture SdlWindowPicture(void* sdlWindow, int pictureWidth, int pictureHeight) {
  SDL_Window* sdl = static_cast<SDL_Window*>(sdlWindow);
  int width = pictureWidth, height = pictureHeight;
  SDL_GetWindowSize(sdl, &width, &height);
  int drawableWidth = width, drawableHeight = height;
  if ((SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL) != 0) SDL_GL_GetDrawableSize(sdl, &drawableWidth, &drawableHeight);
  return PictureIn(pictureWidth, pictureHeight, width, height, drawableWidth, drawableHeight);
}

void WindowPointToClient(int* x, int* y) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(Windows().main);
  if (w == nullptr || w->sdl == nullptr) return;
  SdlWindowPicture(w->sdl, w->clientWidth, w->clientHeight).ToPicture(x, y);
}

bool SystemCursorShown() {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  return Windows().cursorCounter >= 0;
}

void WindowSetClientSize(HWND window, int width, int height) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  if (w == nullptr) return;
  w->clientWidth = std::max(0, width);
  w->clientHeight = std::max(0, height);
  if (w->sdl != nullptr) SDL_SetWindowSize(static_cast<SDL_Window*>(w->sdl), w->clientWidth, w->clientHeight);
}

void SetWindowRepainter(HWND window, WindowRepainter repaint, void* context) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  if (w == nullptr) return;
  w->repaint = repaint;
  w->repaintContext = context;
}

void WindowSetMinimised(HWND window, bool minimised) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  if (w == nullptr) return;
  w->minimised = minimised;
  if (minimised) w->focused = false;
}

void SetHeadless(bool headless) { g_forcedHeadless = headless; }
bool IsHeadless() { return !WantSdl(); }

void WindowSetFocus(HWND window, bool focused) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  if (w != nullptr) w->focused = focused;
}

void WindowsReset() {
  {
    std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
    std::vector<HWND> all;
    for (auto& entry : Windows().windows) all.push_back(entry.first);
    for (HWND h : all) DestroyWindow(h);
    Windows().windows.clear();
    Windows().classes.clear();
    Windows().main = nullptr;
    Windows().cursorCounter = 0;
  }
  MessageQueueReset();
}

}  // namespace platform

using platform::FindWindow;
using platform::WindowRecord;
using platform::Windows;

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  auto& classes = Windows().classes;
  const std::string name = windowClass->lpszClassName;
  if (classes.count(name) != 0) return 0;
  classes[name] = platform::WindowClass{windowClass->lpfnWndProc, static_cast<ATOM>(classes.size() + 1)};
  return classes[name].atom;
}

HWND CreateWindowExA(DWORD /*exStyle*/, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND /*parent*/, HMENU /*menu*/, HINSTANCE /*instance*/, LPVOID /*param*/) {
  if (className == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  platform::WindowRegistry& r = Windows();
  auto cls = r.classes.find(className);
  if (cls == r.classes.end()) return nullptr;
  auto record = std::make_unique<WindowRecord>();
  record->procedure = cls->second.procedure;
  record->style = style;
  record->title = title != nullptr ? title : "";
  record->x = x == CW_USEDEFAULT ? 0 : x;
  record->y = y == CW_USEDEFAULT ? 0 : y;
  // The size given is the outer size: take the frame off for the client.
  RECT frame{0, 0, 0, 0};
  AdjustWindowRect(&frame, style, FALSE);
  record->clientWidth = std::max(0, width == CW_USEDEFAULT ? 640 : width - static_cast<int>(frame.right - frame.left));
  record->clientHeight =
      std::max(0, height == CW_USEDEFAULT ? 480 : height - static_cast<int>(frame.bottom - frame.top));
  if (platform::WantSdl()) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      // A display was asked for and cannot be had: no window, rather than
      // a run nobody sees.
      std::fprintf(stderr, "Windows: no window on the display %s (%s)\n", platform::DisplayName(), SDL_GetError());
      return nullptr;
    }
    // With nothing asked of SDL, a display that cannot be reached leaves
    // SDL its off-screen driver: nobody would see the game.
    if (platform::DisplayPresent() && std::getenv("SDL_VIDEODRIVER") == nullptr && !platform::RealVideoDriver()) {
      std::fprintf(stderr, "Windows: no window on the display %s (SDL reaches none, only its %s driver)\n",
                   platform::DisplayName(), SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "no");
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return nullptr;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN;
    // Only a window on a screen is drawn into; SDL's off-screen and dummy
    // drivers show nothing, and their devices draw off-screen.
    if (platform::RealVideoDriver()) {
      flags |= SDL_WINDOW_OPENGL;
      // The window is only ever the target of the finished frame (the
      // device draws into its own framebuffer): it needs no depth or
      // stencil buffer, and without one llvmpipe draws the scaled frame
      // on its fast 8-bit path (platform/d3d8/context.cpp ScaledPresent).
      SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
      SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    }
    // A framed window can be resized and maximised; its client area keeps
    // its size and shows scaled (WindowPicture).
    flags |= (style & WS_POPUP) != 0 ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_RESIZABLE;
    SDL_Window* sdl = SDL_CreateWindow(record->title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                       std::max(1, record->clientWidth), std::max(1, record->clientHeight), flags);
    if (sdl == nullptr) {
      std::fprintf(stderr, "Windows: the display %s gives no window (%s)\n", platform::DisplayName(), SDL_GetError());
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return nullptr;
    }
    record->sdl = sdl;
    SDL_StartTextInput();
  }
  HWND handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(r.nextHandle));
  r.nextHandle += 4;
  record->handle = handle;
  r.windows[handle] = std::move(record);
  if (r.main == nullptr) {
    r.main = handle;
    if (r.windows[handle]->sdl != nullptr) platform::WatchDisplay(r.windows[handle]->sdl);
  }
  return handle;
}

BOOL DestroyWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  if (w == nullptr) return FALSE;  // already destroyed, or never ours: nothing happens
  w->destroyed = true;
  if (w->sdl != nullptr) {
    platform::DestroySdlWindow(w->sdl);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    w->sdl = nullptr;
  }
  if (Windows().main == window) {
    Windows().main = nullptr;
    platform::UnwatchDisplay();
  }
  return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD /*exStyle*/) {
  if (rect == nullptr) return FALSE;
  // A pop-up window has no frame: its outer rectangle is its client area.
  if ((style & WS_POPUP) == 0 && (style & (WS_CAPTION | WS_THICKFRAME)) != 0) {
    rect->left -= platform::kBorder;
    rect->right += platform::kBorder;
    rect->top -= platform::kBorder + ((style & WS_CAPTION) == WS_CAPTION ? platform::kCaption : 0);
    rect->bottom += platform::kBorder;
  }
  if (menu) rect->top -= platform::kCaption;
  return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

LONG GetWindowLongA(HWND window, int index) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  if (w == nullptr || index != GWL_STYLE) return 0;
  DWORD style = w->style;
  if (w->visible) style |= WS_VISIBLE;
  if (w->minimised) style |= WS_MINIMIZE;
  return static_cast<LONG>(style);
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  if (w == nullptr || index != GWL_STYLE) return 0;
  const LONG previous = static_cast<LONG>(w->style);
  w->style = static_cast<DWORD>(value) & ~(WS_VISIBLE | WS_MINIMIZE);
  if (w->sdl != nullptr) {
    SDL_SetWindowBordered(static_cast<SDL_Window*>(w->sdl), (w->style & WS_POPUP) == 0 ? SDL_TRUE : SDL_FALSE);
  }
  return previous;
}

HMENU GetMenu(HWND /*window*/) { return nullptr; }

BOOL GetClientRect(HWND window, RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  if (w == nullptr || rect == nullptr) return FALSE;
  *rect = RECT{0, 0, w->minimised ? 0 : w->clientWidth, w->minimised ? 0 : w->clientHeight};
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  if (w == nullptr || rect == nullptr) return FALSE;
  RECT r{w->x, w->y, w->x + w->clientWidth, w->y + w->clientHeight};
  AdjustWindowRect(&r, w->style, FALSE);
  // The frame grows outwards from the client area's corner.
  const LONG dx = w->x - r.left, dy = w->y - r.top;
  *rect = RECT{w->x, w->y, r.right + dx, r.bottom + dy};
  return TRUE;
}

BOOL IsIconic(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  return w != nullptr && w->minimised ? TRUE : FALSE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  if (w == nullptr) return FALSE;
  w->title = text != nullptr ? text : "";
  if (w->sdl != nullptr) SDL_SetWindowTitle(static_cast<SDL_Window*>(w->sdl), w->title.c_str());
  return TRUE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  if (w == nullptr) return 0;
  const size_t length = std::min(w->title.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, w->title.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

LRESULT CallNextHookEx(void*, int, WPARAM, LPARAM) { return 0; }

BOOL ShowWindow(HWND window, int command) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  if (w == nullptr) return FALSE;
  const BOOL wasVisible = w->visible ? TRUE : FALSE;
  SDL_Window* sdl = static_cast<SDL_Window*>(w->sdl);
  switch (command) {
    case SW_HIDE:
      w->visible = false;
      if (sdl != nullptr) SDL_HideWindow(sdl);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      w->visible = true;
      w->minimised = true;
      w->focused = false;
      if (sdl != nullptr) SDL_MinimizeWindow(sdl);
      break;
    default:  // SW_SHOWNORMAL, SW_SHOW, SW_RESTORE, SW_MAXIMIZE
      w->visible = true;
      w->minimised = false;
      if (sdl != nullptr) {
        SDL_ShowWindow(sdl);
        if (command == SW_RESTORE) SDL_RestoreWindow(sdl);
        if (!wasVisible && (w->style & WS_POPUP) == 0 && platform::RealVideoDriver()) {
          platform::FitIntoWorkArea(*w);
        }
      }
      break;
  }
  return wasVisible;
}

BOOL UpdateWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  return FindWindow(window) != nullptr ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND window, HWND /*insertAfter*/, int x, int y, int cx, int cy, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(window);
  if (w == nullptr) return FALSE;
  SDL_Window* sdl = static_cast<SDL_Window*>(w->sdl);
  if ((flags & SWP_NOMOVE) == 0) {
    w->x = x;
    w->y = y;
    // The place is the frame's; SDL places the window inside it.
    int top = 0, left = 0;
    if (sdl != nullptr && SDL_GetWindowBordersSize(sdl, &top, &left, nullptr, nullptr) != 0) top = left = 0;
    if (sdl != nullptr) SDL_SetWindowPosition(sdl, x + left, y + top);
  }
  if ((flags & SWP_NOSIZE) == 0) {
    // cx and cy are the outer size, as for CreateWindowExA.
    RECT frame{0, 0, 0, 0};
    AdjustWindowRect(&frame, w->style, FALSE);
    w->clientWidth = std::max(0, cx - static_cast<int>(frame.right - frame.left));
    w->clientHeight = std::max(0, cy - static_cast<int>(frame.bottom - frame.top));
    if (sdl != nullptr) SDL_SetWindowSize(sdl, std::max(1, w->clientWidth), std::max(1, w->clientHeight));
  }
  if ((flags & SWP_SHOWWINDOW) != 0) w->visible = true;
  if ((flags & SWP_HIDEWINDOW) != 0) w->visible = false;
  return TRUE;
}

BOOL InvalidateRect(HWND /*window*/, const RECT* /*rect*/, BOOL /*erase*/) { return TRUE; }

HICON LoadIconA(HINSTANCE /*instance*/, LPCSTR /*name*/) { return nullptr; }

HWND GetForegroundWindow() {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  WindowRecord* w = FindWindow(Windows().main);
  if (w == nullptr) return nullptr;
  // Headless there is no one else to take the focus, and no window
  // manager would ever give it back.
  if (!platform::DisplayPresent()) return w->handle;
  return w->focused && !w->minimised ? w->handle : nullptr;
}

int ShowCursor(BOOL show) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  int& counter = Windows().cursorCounter;
  counter += show ? 1 : -1;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_ShowCursor(counter >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return counter;
}

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  HCURSOR previous = Windows().cursor;
  Windows().cursor = cursor;
  return previous;
}

BOOL GetCursorPos(POINT* point) {
  if (point == nullptr) return FALSE;
  int x = 0, y = 0;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_GetMouseState(&x, &y);
  *point = POINT{x, y};
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  // GetCursorPos already answers in the main window's client coordinates.
  std::lock_guard<std::recursive_mutex> lock(Windows().mutex);
  return point != nullptr && FindWindow(window) != nullptr ? TRUE : FALSE;
}

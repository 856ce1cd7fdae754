// What only the X display itself can tell about our windows: where the
// pointer is over one, and whether the display is still there. Xlib ends
// the process by default when a window of ours is destroyed under us or
// the connection breaks; here either becomes a lost display that the
// program is told of, so that it can end as it ends after a quit.
// Ours first: Xlib's macros (None, Bool, Status) would meet its names.
#include "platform/win32/user32.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace platform {
namespace {

// The X window behind an SDL window, and its connection; false for a
// window of another driver.
bool XWindowOf(void* sdlWindow, Display** display, ::Window* window) {
  if (sdlWindow == nullptr) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  *display = info.info.x11.display;
  *window = info.info.x11.window;
  return *display != nullptr && *window != 0;
}

struct Watch {
  bool installed = false;
  XErrorHandler previousError = nullptr;
  std::atomic<unsigned long> window{0};  // the main window's X window
  std::atomic<int> lost{0};              // a DisplayLoss
  std::string name;                      // the display's name, for the message
  void (*onBrokenConnection)() = nullptr;
};

Watch& TheWatch() {
  static Watch watch;
  return watch;
}

// An error about the main window once it is gone is the window lost; any
// other goes to the handler there was before (Xlib's own ends the
// process, as for a fault of ours).
int OnXError(Display* display, XErrorEvent* error) {
  Watch& w = TheWatch();
  const unsigned long window = w.window.load();
  if (window != 0 && error->resourceid == window &&
      (error->error_code == BadWindow || error->error_code == BadDrawable || error->request_code > 127)) {
    int expected = 0;
    w.lost.compare_exchange_strong(expected, static_cast<int>(DisplayLoss::kWindowDestroyed));
    return 0;
  }
  if (w.lost.load() != 0) return 0;  // what follows from the loss
  return w.previousError != nullptr ? w.previousError(display, error) : 0;
}

// Xlib ends the process once this returns; nothing more can be asked of
// the display. The program writes what it must first.
int OnXConnectionBroken(Display* /*display*/) {
  Watch& w = TheWatch();
  w.lost.store(static_cast<int>(DisplayLoss::kConnectionBroken));
  if (w.onBrokenConnection != nullptr) w.onBrokenConnection();
  _exit(1);
}

}  // namespace

bool WindowPointerFromDisplay(void* sdlWindow, int* x, int* y) {
  Display* display = nullptr;
  ::Window window = 0;
  if (XWindowOf(sdlWindow, &display, &window)) {
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned mask = 0;
    if (XQueryPointer(display, window, &root, &child, &rootX, &rootY, &windowX, &windowY, &mask) == 0) return false;
    *x = windowX;
    *y = windowY;
    return true;
  }
  // Other drivers (Wayland) hear of the pointer only over their own
  // windows, and SDL keeps that place in the window's own coordinates.
  if (sdlWindow == nullptr || SDL_GetMouseFocus() != sdlWindow) return false;
  SDL_GetMouseState(x, y);
  return true;
}

void AwaitWindowFrame(void* sdlWindow) {
  Display* display = nullptr;
  ::Window window = 0;
  if (!XWindowOf(sdlWindow, &display, &window)) return;
  // A window manager that runs names itself on the root window.
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type, &format,
                         &items, &after, &data) != Success) {
    return;
  }
  if (data != nullptr) XFree(data);
  if (items == 0) return;
  SDL_Window* sdl = static_cast<SDL_Window*>(sdlWindow);
  for (int i = 0; i < 100; ++i) {
    SDL_PumpEvents();
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right) != 0) return;
    if (top != 0 || left != 0 || bottom != 0 || right != 0) return;
    SDL_Delay(10);
  }
}

void WatchDisplay(void* sdlMainWindow) {
  Display* display = nullptr;
  ::Window window = 0;
  if (!XWindowOf(sdlMainWindow, &display, &window)) return;
  Watch& w = TheWatch();
  w.window.store(window);
  w.lost.store(0);
  w.name = DisplayString(display) != nullptr ? DisplayString(display) : "";
  if (!w.installed) {
    w.installed = true;
    w.previousError = XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXConnectionBroken);
  }
}

void DestroySdlWindow(void* sdlWindow) {
  Display* display = nullptr;
  ::Window window = 0;
  const bool x = XWindowOf(sdlWindow, &display, &window);
  SDL_DestroyWindow(static_cast<SDL_Window*>(sdlWindow));
  // The errors of a window already gone arrive now, while they are still
  // ours to hear: SDL puts Xlib's own handler back when its video stops.
  if (x) XSync(display, False);
}

void UnwatchDisplay() { TheWatch().window.store(0); }

DisplayLoss DisplayLost() { return static_cast<DisplayLoss>(TheWatch().lost.load()); }

std::string LostDisplayName() { return TheWatch().name; }

void SetBrokenConnectionHandler(void (*handler)()) { TheWatch().onBrokenConnection = handler; }

}  // namespace platform

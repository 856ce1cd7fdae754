// The records behind window handles, shared by window.cpp and the message
// queue. Internal to platform/win32.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win32/user32.h"

namespace platform {

struct WindowClass {
  WNDPROC procedure = nullptr;
  ATOM atom = 0;
};

struct WindowRecord {
  HWND handle = nullptr;
  WNDPROC procedure = nullptr;
  std::string title;
  DWORD style = 0;
  LONG x = 0, y = 0;
  LONG clientWidth = 0, clientHeight = 0;
  bool visible = false;
  bool minimised = false;
  bool focused = true;  // a new window starts in the foreground
  bool destroyed = false;
  void* sdl = nullptr;  // SDL_Window*, holding a reference on SDL's video subsystem
  WindowRepainter repaint = nullptr;  // shows the window's last picture again
  void* repaintContext = nullptr;
};

struct WindowRegistry {
  std::recursive_mutex mutex;
  std::map<std::string, WindowClass> classes;
  std::map<HWND, std::unique_ptr<WindowRecord>> windows;  // destroyed ones stay, marked, so handles never recur
  HWND main = nullptr;
  uintptr_t nextHandle = 0x1000;
  int cursorCounter = 0;
  HCURSOR cursor = nullptr;
};

WindowRegistry& Windows();
// The live record of a handle, or null. Callers hold Windows().mutex.
WindowRecord* FindWindow(HWND window);
WindowRecord* FindSdlWindow(uint32_t sdlId);
void MessageQueueReset();

}  // namespace platform

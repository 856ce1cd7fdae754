// The message box: the text goes to standard error as "caption: text", and
// the answer is always OK. Only a person at a display sees a box as well:
// never headless, never under SDL's off-screen or dummy video, never with
// CI set, where a box would wait for ever.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/user32.h"
#include "platform/win32/win32.h"

namespace {

bool PersonAtADisplay() {
  if (std::getenv("CI") != nullptr || platform::IsHeadless()) return false;
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) return false;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return driver == nullptr || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0);
}

}  // namespace

int MessageBoxA(HWND /*window*/, LPCSTR text, LPCSTR caption, UINT type) {
  std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
  if (PersonAtADisplay()) {
    const Uint32 flags = (type & 0xF0) == MB_ICONEXCLAMATION ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, caption != nullptr ? caption : "", text != nullptr ? text : "", nullptr);
  }
  return IDOK;
}

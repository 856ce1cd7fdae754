// The message queue: posts from any thread, in order (WM_QUIT included, so
// a quit posted between two messages ends the drain there), and the one
// pump of SDL's events, run inside PeekMessageA.
#include <SDL2/SDL.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/win32/user32.h"
#include "platform/win32/win32.h"
#include "platform/win32/window_records.h"

namespace platform {
namespace {

// Feeds a Windows-style message loop from the program's own posts and from SDL. PeekMessageA first
// pumps SDL: each event goes to the observers and then to Translate, which pushes messages onto
// the one shared queue. The caller then passes what it took to TranslateMessage and
// DispatchMessageA, which calls the window's procedure. Push may take the queue's mutex while the
// window registry's is held, so the two must never be nested the other way round. Neither is held
// while observers, window procedures or repainters run.
struct Queue {
  std::mutex mutex;
  std::deque<MSG> messages;
  std::vector<std::pair<SdlEventObserver, void*>> observers;
};

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

// Takes the queue's mutex itself, which is not recursive, so callers must not hold it.
void Push(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool front = false) {
  MSG msg{window, message, wParam, lParam, timeGetTime(), POINT{0, 0}};
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (front) {
    q.messages.push_front(msg);
  } else {
    q.messages.push_back(msg);
  }
}

// Letters map to their capitals, as Windows numbers them: SDLK_c gives 'A' + 2, which is 'C'. 0
// means the key has no mapping, and Translate then posts nothing.
WPARAM VirtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<WPARAM>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<WPARAM>('0' + (key - SDLK_0));
  switch (key) {
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    default: return 0;
  }
}

// Windows-1252 bytes 0x80..0x9F and the code points they stand for.
const uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// One Windows-1252 byte for a code point; 0 when it has none.
uint8_t ToCp1252(uint32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
  for (int i = 0; i < 32; ++i) {
    // The index gives the byte: 0x2122 stands at index 25, so it becomes 0x99. Zero marks a byte
    // without a character.
    if (kCp1252High[i] != 0 && kCp1252High[i] == c) return static_cast<uint8_t>(0x80 + i);
  }
  return 0;
}

// Holds back only input polled by PumpSdl; events given to InjectSdlEvent do not pass this test.
bool g_liveInputIgnored = false;

bool IsInputEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      return true;
    default:
      return false;
  }
}

void PostText(HWND window, const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    uint32_t c = *p;
    // The lead byte tells how many continuation bytes follow, and the mask below keeps its payload
    // bits. C3 A9 leaves 3, then (3 << 6) | 0x29 gives 0xE9.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
    ++p;
    // Stops at the first byte that is not a continuation, the terminating zero included, so a
    // sequence cut short cannot run past the end of the text.
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) c = (c << 6) | (*p & 0x3F);
    const uint8_t byte = ToCp1252(c);
    // Control characters come from TranslateMessage, never from text.
    if (byte >= 0x20) Push(window, WM_CHAR, byte, 0);
  }
}

void Translate(const SDL_Event& e) {
  WindowRegistry& r = Windows();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  switch (e.type) {
    case SDL_QUIT:
      // Sent as a close request, not as WM_QUIT, so the window procedure decides what happens.
      // Without a main window the event is dropped.
      if (r.main != nullptr) Push(r.main, WM_CLOSE, 0, 0);
      return;
    case SDL_WINDOWEVENT: {
      WindowRecord* w = FindSdlWindow(e.window.windowID);
      if (w == nullptr) return;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          Push(w->handle, WM_CLOSE, 0, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          w->focused = true;
          Push(w->handle, WM_ACTIVATE, WA_ACTIVE, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          w->focused = false;
          Push(w->handle, WM_ACTIVATE, WA_INACTIVE, 0);
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          w->minimised = true;
          w->focused = false;
          Push(w->handle, WM_ACTIVATE, WA_INACTIVE, 0);
          break;
        case SDL_WINDOWEVENT_RESTORED:
          // Focus is not given back here; it returns with SDL_WINDOWEVENT_FOCUS_GAINED.
          w->minimised = false;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          Push(w->handle, WM_PAINT, 0, 0);
          break;
        // The height goes in the high 16 bits and the width in the low: 640 by 480 gives
        // 0x01E00280.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // A window resized by the person or the window manager, or made
          // full screen, shows its client area scaled (WindowPicture): the
          // client area keeps its size.
          Push(w->handle, WM_SIZE, 0,
               static_cast<LPARAM>((static_cast<uint32_t>(w->clientHeight) << 16) | (w->clientWidth & 0xFFFF)));
          break;
        default:
          break;
      }
      return;
    }
    case SDL_KEYDOWN: {
      const WPARAM vk = VirtualKey(e.key.keysym.sym);
      // Keys go to the main window, whichever window the event names. A repeat sets bit 30, which
      // in Windows says that the key was already down.
      if (vk != 0 && r.main != nullptr) Push(r.main, WM_KEYDOWN, vk, e.key.repeat ? 0x40000000 : 0);
      return;
    }
    case SDL_KEYUP: {
      const WPARAM vk = VirtualKey(e.key.keysym.sym);
      if (vk != 0 && r.main != nullptr) Push(r.main, WM_KEYUP, vk, 0);
      return;
    }
    case SDL_TEXTINPUT:
      if (r.main != nullptr) PostText(r.main, e.text.text);
      return;
    default:
      return;
  }
}

void DeliverSdlEvent(const SDL_Event& event) {
  // Called from a copy, with the mutex released, so an observer may post messages or add and
  // remove observers without deadlock. One removed during a delivery can still receive that event.
  std::vector<std::pair<SdlEventObserver, void*>> observers;
  {
    std::lock_guard<std::mutex> lock(TheQueue().mutex);
    observers = TheQueue().observers;
  }
  for (auto& o : observers) o.first(event, o.second);
  Translate(event);
}

// The mouse's place in an event, in the client coordinates of the main
// window (the window's own unless it shows its client area scaled).
void ToClient(SDL_Event* e) {
  switch (e->type) {
    case SDL_MOUSEMOTION:
      WindowPointToClient(&e->motion.x, &e->motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      WindowPointToClient(&e->button.x, &e->button.y);
      break;
    default:
      break;
  }
}

// PumpSdl checks for a loss at every peek; without this latch each of them would queue another
// WM_CLOSE. It is cleared once the display is back.
bool g_lossClosed = false;

// A display lost under the main window closes it, once, as the person
// closing it would: the program ends as after a quit.
void CloseOnLostDisplay() {
  if (DisplayLost() == DisplayLoss::kNone) {
    g_lossClosed = false;
    return;
  }
  if (g_lossClosed) return;
  g_lossClosed = true;
  WindowRegistry& r = Windows();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  if (r.main != nullptr) Push(r.main, WM_CLOSE, 0, 0);
}

void PumpSdl() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  CloseOnLostDisplay();
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    // Ignored input is still taken off SDL's queue, so it does not turn up later when live input
    // is allowed again.
    if (g_liveInputIgnored && IsInputEvent(event)) continue;
    // Only polled events are converted; injected ones must already be in client coordinates.
    ToClient(&event);
    DeliverSdlEvent(event);
  }
}

bool Matches(const MSG& m, HWND window, UINT low, UINT high) {
  if (window != nullptr && m.hwnd != window) return false;
  // As in Windows, a range of 0 to 0 means no filter on the message number.
  if (low == 0 && high == 0) return true;
  return m.message >= low && m.message <= high;
}

}  // namespace

void InjectSdlEvent(const SDL_Event& event) { DeliverSdlEvent(event); }

void SetLiveInputIgnored(bool ignored) { g_liveInputIgnored = ignored; }
bool LiveInputIgnored() { return g_liveInputIgnored; }

void AddSdlEventObserver(SdlEventObserver observer, void* context) {
  std::lock_guard<std::mutex> lock(TheQueue().mutex);
  TheQueue().observers.emplace_back(observer, context);
}

void RemoveSdlEventObserver(SdlEventObserver observer, void* context) {
  std::lock_guard<std::mutex> lock(TheQueue().mutex);
  auto& o = TheQueue().observers;
  // Function and context must both match, and a pair that was added twice goes completely.
  o.erase(std::remove(o.begin(), o.end(), std::make_pair(observer, context)), o.end());
}

void MessageQueueReset() {
  g_lossClosed = false;
  std::lock_guard<std::mutex> lock(TheQueue().mutex);
  // Only messages are dropped; the observers and the live-input setting stay as they were.
  TheQueue().messages.clear();
}

}  // namespace platform

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  platform::WindowRegistry& r = platform::Windows();
  std::vector<HWND> targets;
  {
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    if (window == HWND_BROADCAST) {
      // Only our own windows exist, so a broadcast reaches just them.
      for (auto& entry : r.windows) {
        if (!entry.second->destroyed) targets.push_back(entry.first);
      }
    } else if (window == nullptr || platform::FindWindow(window) != nullptr) {
      // A null window is accepted: the message is queued for PeekMessageA to return, but
      // DispatchMessageA does nothing with it.
      targets.push_back(window);
    } else {
      return FALSE;
    }
  }
  for (HWND target : targets) platform::Push(target, message, wParam, lParam);
  return TRUE;
}

// Goes to the back with no window, so earlier messages come first. The loop has to look for
// WM_QUIT itself, as DispatchMessageA calls no procedure for it.
void PostQuitMessage(int exitCode) { platform::Push(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  // Must come before the lock: pumping pushes messages, which takes the same mutex.
  platform::PumpSdl();
  platform::Queue& q = platform::TheQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
    if (!platform::Matches(*it, window, filterMin, filterMax)) continue;
    if (msg != nullptr) *msg = *it;
    // Without PM_REMOVE the message stays in place and the next peek finds it again.
    if ((remove & PM_REMOVE) != 0) q.messages.erase(it);
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
  // Text input never carries control characters: the keys make them.
  switch (msg->wParam) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
      // Put at the front so that the character directly follows its key press, ahead of anything
      // queued since. These four key codes equal their control characters (Return is 13 in both),
      // so wParam passes unchanged.
      platform::Push(msg->hwnd, WM_CHAR, msg->wParam, msg->lParam, true);
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  WNDPROC procedure = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(platform::Windows().mutex);
    platform::WindowRecord* w = platform::FindWindow(msg->hwnd);
    // The window may have gone while its message was waiting; the message is then dropped.
    if (w == nullptr) return 0;
    procedure = w->procedure;
  }
  return procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_PAINT: {
      platform::WindowRepainter repaint = nullptr;
      void* context = nullptr;
      {
        std::lock_guard<std::recursive_mutex> lock(platform::Windows().mutex);
        platform::WindowRecord* w = platform::FindWindow(window);
        if (w != nullptr && !w->minimised) {
          repaint = w->repaint;
          context = w->repaintContext;
        }
      }
      // Called after the lock is released, so a slow repaint does not block other threads that
      // need the registry.
      if (repaint != nullptr) repaint(context);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      // Windows keeps the low four bits of wParam for its own use, so they are masked off before
      // comparing. The close is posted, so it waits its turn behind messages already queued.
      if ((wParam & 0xFFF0) == SC_CLOSE) PostMessageA(window, WM_CLOSE, 0, 0);
      return 0;
    default:
      return 0;
  }
}

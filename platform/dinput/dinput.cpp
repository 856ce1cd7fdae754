// DirectInput over SDL2: one object per device, reading SDL's keyboard
// and mouse state (or the fed state: headless, or input played back) and SDL joysticks, with the
// acquire / lost-input behaviour and the per-object range and dead zone
// properties that DirectInput applies to axes.
#include "platform/dinput/dinput.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/win32/user32.h"

namespace {

// CreateDevice refuses a controller index at or above this limit, so FaultsOf finds a slot for the
// devices it makes and the device methods use the result without a null check.
constexpr int kMaxControllers = 16;
constexpr int kAxes = 8;        // X, Y, Z, Rx, Ry, Rz, slider 0, slider 1
// Goes in Data2 of a controller's GUID, where the fixed GUIDs have 0. Without it controller 1
// would carry the same GUID as the system keyboard, since both have 1 in Data1.
constexpr uint16_t kJoystickMark = 0x4A53;

// Failures arranged for one device, and the log of its calls. The two counters run down as calls
// use them up, and lose clears itself after one read.
struct Faults {
  bool lose = false;
  int failAcquires = 0;
  int failReads = 0;
  HRESULT readError = DI_OK;
  // Force feedback axes the controller claims to have, 0 to 2. At 0 CreateEffect refuses.
  int forceAxes = 0;
  platform::InputCallLog log;
};

// A button going down or up, in DirectInput's slot order.
struct ButtonChange {
  int slot;
  bool down;
};
// Changes beyond this many waiting for a read are applied at once: nobody
// reads the mouse, and no click can be kept for later anyway.
constexpr size_t kMaxWaitingChanges = 64;

// The process has one fed state, shared by the device objects: motion taken by one mouse device's
// read is gone for another.
struct FedState {
  // Indexed by SDL scancode and holding 0 or 1; ReadKeyboard translates to DirectInput's codes and
  // to 0x80.
  uint8_t keys[SDL_NUM_SCANCODES] = {};
  LONG dx = 0, dy = 0, wheel = 0;
  // What the last read reported, 0x80 for down. Changes still in the queue are not in here yet.
  uint8_t buttons[8] = {};
  // Button changes not yet read, oldest first. A read takes them in
  // order up to the first that would undo one it already took, so a press
  // and its release within one frame reach two reads and the frame
  // between them sees the button down.
  std::deque<ButtonChange> waiting;
  int cursorX = 0, cursorY = 0;
  bool cursorPlaced = false;  // a place was fed: the cursor is somewhere
  // The window appeared, moved, was resized, entered or focused since the
  // last place was fed: the place may be stale until the display is asked.
  bool cursorStale = true;
};

FedState g_fed;

// Bit n of taken marks slot n as changed in this read. With left down, left up, right down
// waiting, the first read takes left down and stops; right down stays behind too, because skipping
// ahead would break the order. The next read takes both of the others.
void TakeButtonChanges() {
  unsigned taken = 0;
  while (!g_fed.waiting.empty()) {
    const ButtonChange change = g_fed.waiting.front();
    if ((taken & (1u << change.slot)) != 0) break;
    taken |= 1u << change.slot;
    g_fed.buttons[change.slot] = change.down ? 0x80 : 0;
    g_fed.waiting.pop_front();
  }
}

// Every arriving event sets the fed state, from the start, so that input
// played back reaches the devices in every mode.
const bool g_fedByEvents = [] {
  // Runs during static initialisation. g_fed is defined above in the same file, so it is
  // constructed before an event can be written to it.
  platform::AddSdlEventObserver([](const SDL_Event& event, void*) { platform::InputFeedEvent(event); }, nullptr);
  return true;
}();
// Slot 0 is the keyboard, slot 1 the mouse, and controller i sits at 2 + i.
Faults g_faults[2 + kMaxControllers];
// One record for all effects: the latest SetParameters overwrites it, and its joystick field tells
// whose effect it describes.
platform::InputEffectRecord g_lastEffect;
int g_directInputObjects = 0;

// Null comes back for a controller index out of range; for the keyboard and the mouse the index is
// ignored.
Faults* FaultsOf(platform::InputDevice device, int index) {
  switch (device) {
    case platform::InputDevice::kKeyboard: return &g_faults[0];
    case platform::InputDevice::kMouse: return &g_faults[1];
    case platform::InputDevice::kController:
      if (index < 0 || index >= kMaxControllers) return nullptr;
      return &g_faults[2 + index];
  }
  return nullptr;
}

bool WindowSystemRunning() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// SDL's own device state stands for a person at the keyboard; played-back
// input lives in the fed state in every mode.
bool ReadsSdlState() { return WindowSystemRunning() && !platform::LiveInputIgnored(); }

// The object type of axis i, in the order of the joystick state.
const GUID& AxisType(int i) {
  // Holds addresses, not copies, because the GUIDs are defined further down and may not have their
  // values yet. Both sliders share one type, so a caller tells them apart by offset or instance
  // number.
  static const GUID* const kTypes[kAxes] = {&GUID_XAxis,  &GUID_YAxis,  &GUID_ZAxis,  &GUID_RxAxis,
                                            &GUID_RyAxis, &GUID_RzAxis, &GUID_Slider, &GUID_Slider};
  return *kTypes[i];
}

// The last two fields are the same in each GUID made here, so the pair (a, b) alone must keep them
// distinct.
GUID MakeGuid(uint32_t a, uint16_t b) { return GUID{a, b, 0x5049, {'P', 'i', 'l', 'l', 'w', 'i', 'c', 'k'}}; }

// Hundredths of a degree, clockwise from up. A centred hat gives all bits set, because 0 already
// means up.
DWORD PovFromHat(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFFu;
  }
}

}  // namespace

// SetDataFormat keeps just the size from these, and GetDeviceState later demands a buffer of
// exactly that size.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 256};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), sizeof(DIMOUSESTATE2)};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), sizeof(DIJOYSTATE)};

const GUID GUID_SysKeyboard = MakeGuid(1, 0);
const GUID GUID_SysMouse = MakeGuid(2, 0);
const GUID GUID_XAxis = MakeGuid(10, 0);
const GUID GUID_YAxis = MakeGuid(11, 0);
const GUID GUID_ZAxis = MakeGuid(12, 0);
const GUID GUID_RxAxis = MakeGuid(13, 0);
const GUID GUID_RyAxis = MakeGuid(14, 0);
const GUID GUID_RzAxis = MakeGuid(15, 0);
const GUID GUID_Slider = MakeGuid(16, 0);
const GUID GUID_Button = MakeGuid(17, 0);
const GUID GUID_POV = MakeGuid(18, 0);
const GUID GUID_ConstantForce = MakeGuid(19, 0);
const IID IID_IDirectInput8A = MakeGuid(20, 0);

// Multiplies in 64 bits, so the product cannot overflow, and rounds halves away from zero: 7 * 1 /
// 2 gives 4 and -7 * 1 / 2 gives -4. A zero denominator or a result outside 32 bits gives -1,
// which a caller cannot tell from a true -1.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const int64_t product = int64_t(number) * numerator;
  // Rounding works on magnitudes, with the sign put back afterwards; adding half to a negative
  // product would round it the wrong way.
  const int64_t half = (denominator < 0 ? -int64_t(denominator) : denominator) / 2;
  const bool negative = (product < 0) != (denominator < 0);
  const int64_t magnitude = ((product < 0 ? -product : product) + half) / std::llabs(denominator);
  const int64_t result = negative ? -magnitude : magnitude;
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return static_cast<int>(result);
}

namespace platform {

// The state behind one device object, which owns it and deletes it in its destructor.
struct InputDeviceImpl {
  InputDevice kind = InputDevice::kKeyboard;
  int index = 0;
  // Null for keyboard and mouse. The device's destructor closes it.
  SDL_Joystick* joystick = nullptr;
  // 0 until SetDataFormat is called, and Acquire refuses while it is 0.
  DWORD dataSize = 0;
  bool acquired = false;
  LONG rangeMin[kAxes] = {};
  LONG rangeMax[kAxes] = {};
  // In ten-thousandths of the travel from the centre, 0 to 10000.
  DWORD deadZone[kAxes] = {};

  InputDeviceImpl() {
    for (int i = 0; i < kAxes; ++i) rangeMax[i] = 65535;
  }

  // An SDL axis (-32768..32767) in DirectInput's terms: the property
  // range, and 0 deflection inside the dead zone with the rest of the
  // travel scaled to reach the range's ends.
  LONG Axis(int axis) const {
    const int naxes = SDL_JoystickNumAxes(joystick);
    // Centre and offset are kept doubled until the last line, so that a range with an odd sum
    // loses its half only once. The default 0 to 65535 rests at 32767.
    const int64_t centre2 = int64_t(rangeMin[axis]) + rangeMax[axis];
    if (axis >= naxes) return static_cast<LONG>(centre2 / 2);
    int64_t raw = SDL_JoystickGetAxis(joystick, axis);
    const bool negative = raw < 0;
    int64_t magnitude = negative ? -raw : raw;
    // SDL's negative side is one step longer; cutting -32768 to 32767 makes both ends reach the
    // range's limits exactly.
    if (magnitude > 32767) magnitude = 32767;
    const int64_t dead = int64_t(deadZone[axis]) * 32767 / 10000;
    const int64_t half2 = int64_t(rangeMax[axis]) - rangeMin[axis];  // twice the half range
    int64_t offset2 = 0;
    // With range -1000 to 1000 and dead zone 2000, dead is 6553. A raw 19660 gives 13107 * 2000 /
    // 26214 = 1000, which halves to 500, and a raw 32767 gives 1000. A dead zone of 10000 makes
    // dead 32767; the second test then avoids a division by zero and the axis stays centred.
    if (magnitude > dead && dead < 32767) offset2 = (magnitude - dead) * half2 / (32767 - dead);
    const int64_t value2 = negative ? centre2 - offset2 : centre2 + offset2;
    return static_cast<LONG>(value2 / 2);
  }

  // Reports the values SDL last gathered, so Poll or SDL's event handling has to run between reads
  // for them to change.
  void ReadJoystick(DIJOYSTATE* state) const {
    std::memset(state, 0, sizeof(*state));
    LONG* axes[kAxes] = {&state->lX,  &state->lY,  &state->lZ,           &state->lRx,
                         &state->lRy, &state->lRz, &state->rglSlider[0], &state->rglSlider[1]};
    for (int i = 0; i < kAxes; ++i) *axes[i] = Axis(i);
    const int hats = SDL_JoystickNumHats(joystick);
    // A missing hat must read as centred; the zero left by memset would mean that it is held up.
    for (int i = 0; i < 4; ++i) state->rgdwPOV[i] = i < hats ? PovFromHat(SDL_JoystickGetHat(joystick, i)) : 0xFFFFFFFFu;
    const int buttons = SDL_JoystickNumButtons(joystick);
    for (int i = 0; i < 32 && i < buttons; ++i) state->rgbButtons[i] = SDL_JoystickGetButton(joystick, i) ? 0x80 : 0;
  }

  void ReadKeyboard(uint8_t* keys) const {
    std::memset(keys, 0, 256);
    int count = 0;
    // SDL's array comes with its own length in count, so the loop below takes its limit from
    // whichever source was chosen.
    const Uint8* sdl = ReadsSdlState() ? SDL_GetKeyboardState(&count) : nullptr;
    if (sdl == nullptr) {
      sdl = g_fed.keys;
      count = SDL_NUM_SCANCODES;
    }
    for (int s = 0; s < count; ++s) {
      const uint8_t code = DirectInputKeyCode(s);
      // Keys are only set here, never cleared, so if two scancodes share a code, a released one
      // cannot hide the other that is held.
      if (sdl[s] && code != 0) keys[code] = 0x80;
    }
  }

  // The buttons come from the events in every mode: SDL's polled state
  // would lose a press and release that fall between two reads.
  void ReadMouse(DIMOUSESTATE2* state) const {
    std::memset(state, 0, sizeof(*state));
    // Must come before the copy below, which would otherwise report the buttons as they stood at
    // the previous read.
    TakeButtonChanges();
    std::memcpy(state->rgbButtons, g_fed.buttons, 8);
    state->lZ = g_fed.wheel;
    if (ReadsSdlState()) {
      int dx = 0, dy = 0;
      // This call also resets SDL's running total. The fed motion is cleared below in both modes;
      // otherwise it would pile up while SDL is read and arrive as one jump after a switch to the
      // fed state.
      SDL_GetRelativeMouseState(&dx, &dy);
      state->lX = dx;
      state->lY = dy;
    } else {
      state->lX = g_fed.dx;
      state->lY = g_fed.dy;
    }
    // Motion is relative to the last read, as SDL's own is.
    g_fed.dx = g_fed.dy = g_fed.wheel = 0;
  }
};

void InputFeedEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      InputFeedKey(event.key.keysym.scancode, event.type == SDL_KEYDOWN);
      break;
    case SDL_MOUSEMOTION:
      // Events add up until the next read, since several may arrive in one frame; InputFeedMouse
      // replaces the totals instead.
      g_fed.dx += event.motion.xrel;
      g_fed.dy += event.motion.yrel;
      InputFeedCursor(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      InputFeedMouseButton(event.button.button, event.type == SDL_MOUSEBUTTONDOWN);
      break;
    case SDL_MOUSEWHEEL:
      g_fed.wheel += event.wheel.y;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_ENTER:
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          // The stored place stays in use until InputCursorPosition can ask the display, or until
          // a motion event brings a new one.
          g_fed.cursorStale = true;
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

void InputFeedKey(int sdlScancode, bool down) {
  if (sdlScancode >= 0 && sdlScancode < SDL_NUM_SCANCODES) g_fed.keys[sdlScancode] = down ? 1 : 0;
}
void InputFeedMouse(LONG dx, LONG dy, LONG wheel) {
  g_fed.dx = dx;
  g_fed.dy = dy;
  g_fed.wheel = wheel;
}
void InputFeedMouseButton(int sdlButton, bool down) {
  // SDL numbers the buttons 1 left, 2 middle, 3 right; DirectInput orders
  // them left, right, middle.
  static const int kSlot[9] = {-1, 0, 2, 1, 3, 4, 5, 6, 7};
  // SDL's numbers start at 1, so slot -1 in the table is never used. Buttons beyond the eighth
  // have no place in the mouse state and are dropped.
  if (sdlButton < 1 || sdlButton > 8) return;
  g_fed.waiting.push_back({kSlot[sdlButton], down});
  // The oldest change is applied first, so the buttons still pass through their states in order
  // and end in the right one.
  if (g_fed.waiting.size() > kMaxWaitingChanges) {
    const ButtonChange oldest = g_fed.waiting.front();
    g_fed.waiting.pop_front();
    g_fed.buttons[oldest.slot] = oldest.down ? 0x80 : 0;
  }
}
void InputFeedCursor(int x, int y) {
  g_fed.cursorX = x;
  g_fed.cursorY = y;
  g_fed.cursorPlaced = true;
  g_fed.cursorStale = false;
}
// Drops waiting button changes and the cursor's place as well as keys and motion. Faults and logs
// are separate; InputResetFaults clears those.
void InputResetFed() { g_fed = FedState(); }

bool InputCursorPlaced() { return g_fed.cursorPlaced || (ReadsSdlState() && SDL_GetMouseFocus() != nullptr); }

void InputCursorPosition(int* x, int* y) {
  // Every motion, warps included, carries the place; SDL moves its own
  // idea of it only with the mouse, so a window that appeared, moved or
  // was entered under a resting mouse asks the display once.
  SDL_Window* over = ReadsSdlState() ? SDL_GetMouseFocus() : nullptr;
  int windowX = 0, windowY = 0;
  // If the display gives no answer, the last known place is returned and stays marked stale, so
  // the next call asks again.
  if (over != nullptr && g_fed.cursorStale && WindowPointerFromDisplay(over, &windowX, &windowY)) {
    WindowPointToClient(&windowX, &windowY);
    g_fed.cursorX = windowX;
    g_fed.cursorY = windowY;
    g_fed.cursorStale = false;
  }
  *x = g_fed.cursorX;
  *y = g_fed.cursorY;
}

// Takes effect at the device's next GetDeviceState, not at once. An index out of range is ignored,
// as in the functions below.
void InputLose(InputDevice device, int index) {
  if (Faults* f = FaultsOf(device, index)) f->lose = true;
}
void InputFailAcquire(InputDevice device, int index, int n) {
  if (Faults* f = FaultsOf(device, index)) f->failAcquires = n;
}
void InputFailReads(InputDevice device, int index, int n, HRESULT error) {
  if (Faults* f = FaultsOf(device, index)) {
    f->failReads = n;
    f->readError = error;
  }
}
void InputSetForceAxes(int index, int n) {
  // Held to 0 to 2, the number of directions an effect record stores: -1 becomes 0 and 5 becomes
  // 2.
  if (Faults* f = FaultsOf(InputDevice::kController, index)) f->forceAxes = n < 0 ? 0 : (n > 2 ? 2 : n);
}
const InputEffectRecord& InputLastEffect() { return g_lastEffect; }
InputCallLog& InputLog(InputDevice device, int index) {
  // Stands in for a controller index out of range, so the returned reference is valid. What
  // callers write to it is shared between such indexes.
  static InputCallLog none;
  Faults* f = FaultsOf(device, index);
  return f ? f->log : none;
}
void InputResetFaults() {
  // The call logs and the force axis counts live in Faults, so they go back to their defaults too.
  for (Faults& f : g_faults) f = Faults();
  g_lastEffect = InputEffectRecord();
}

}  // namespace platform

using platform::InputDevice;
using platform::InputDeviceImpl;

// --- effect ----------------------------------------------------------------

ULONG IDirectInputEffect::Release() {
  // The record may describe another controller's effect by now, and that one must not be marked as
  // stopped. There is no reference count here: the first Release deletes the object.
  if (g_lastEffect.joystick == joystick_) g_lastEffect.running = false;
  delete this;
  return 0;
}

// Records only the parts that flags selects; the others keep what an earlier call left, perhaps
// one for another joystick.
HRESULT IDirectInputEffect::SetParameters(const DIEFFECT* effect, DWORD flags) {
  if (effect == nullptr) return DIERR_INVALIDPARAM;
  g_lastEffect.joystick = joystick_;
  g_lastEffect.calls++;
  g_lastEffect.flags = flags;
  if ((flags & DIEP_DIRECTION) && effect->rglDirection != nullptr) {
    // Both entries are written even for a one-axis effect, so no old second direction remains.
    for (DWORD i = 0; i < 2; ++i) g_lastEffect.direction[i] = i < effect->cAxes ? effect->rglDirection[i] : 0;
  }
  if ((flags & DIEP_TYPESPECIFICPARAMS) && effect->lpvTypeSpecificParams != nullptr &&
      effect->cbTypeSpecificParams >= sizeof(DICONSTANTFORCE)) {
    g_lastEffect.magnitude = static_cast<const DICONSTANTFORCE*>(effect->lpvTypeSpecificParams)->lMagnitude;
  }
  if (flags & DIEP_START) g_lastEffect.running = true;
  return DI_OK;
}

HRESULT IDirectInputEffect::Stop() {
  if (g_lastEffect.joystick == joystick_) g_lastEffect.running = false;
  return DI_OK;
}

// --- device ----------------------------------------------------------------

IDirectInputDevice8A::~IDirectInputDevice8A() {
  if (impl_->joystick != nullptr) SDL_JoystickClose(impl_->joystick);
  delete impl_;
}

ULONG IDirectInputDevice8A::AddRef() { return ++refs_; }

ULONG IDirectInputDevice8A::Release() {
  // Kept in a local because the member is gone once the object has deleted itself.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT IDirectInputDevice8A::SetDataFormat(const DIDATAFORMAT* format) {
  if (format == nullptr) return DIERR_INVALIDPARAM;
  // The size may not change while acquired, since GetDeviceState checks the caller's buffer
  // against it.
  if (impl_->acquired) return DIERR_ACQUIRED;
  impl_->dataSize = format->dwDataSize;
  return DI_OK;
}

HRESULT IDirectInputDevice8A::SetCooperativeLevel(HWND, DWORD flags) {
  const bool exclusive = flags & DISCL_EXCLUSIVE, nonexclusive = flags & DISCL_NONEXCLUSIVE;
  const bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
  // Each pair needs exactly one flag: the two are equal when both are given or neither is. The
  // accepted flags are logged and have no other effect here.
  if (exclusive == nonexclusive || foreground == background) return DIERR_INVALIDPARAM;
  platform::InputLog(impl_->kind, impl_->index).lastCooperativeFlags = flags;
  return DI_OK;
}

// Arranged failures come before the format check, so they are used up even by a device without a
// format. The log counts failed attempts as well.
HRESULT IDirectInputDevice8A::Acquire() {
  Faults* f = FaultsOf(impl_->kind, impl_->index);
  f->log.acquires++;
  if (f->failAcquires > 0) {
    f->failAcquires--;
    return DIERR_OTHERAPPHASPRIO;
  }
  if (impl_->dataSize == 0) return DIERR_INVALIDPARAM;
  if (impl_->acquired) return DI_NOEFFECT;
  impl_->acquired = true;
  return DI_OK;
}

HRESULT IDirectInputDevice8A::Unacquire() {
  if (!impl_->acquired) return DI_NOEFFECT;
  impl_->acquired = false;
  return DI_OK;
}

HRESULT IDirectInputDevice8A::Poll() {
  if (!impl_->acquired) return DIERR_NOTACQUIRED;
  // Refreshes all open joysticks, not just this one.
  if (impl_->joystick != nullptr) SDL_JoystickUpdate();
  return DI_OK;
}

HRESULT IDirectInputDevice8A::GetDeviceState(DWORD size, void* data) {
  Faults* f = FaultsOf(impl_->kind, impl_->index);
  f->log.reads++;
  // A loss comes before the other checks and also releases the device, so later reads give
  // DIERR_NOTACQUIRED until Acquire is called again.
  if (f->lose) {
    f->lose = false;
    impl_->acquired = false;
    return DIERR_INPUTLOST;
  }
  // Unlike a loss, a failed read leaves the device acquired; the caller can simply read again.
  if (f->failReads > 0) {
    f->failReads--;
    return f->readError;
  }
  if (!impl_->acquired) return DIERR_NOTACQUIRED;
  if (data == nullptr || size != impl_->dataSize) return DIERR_INVALIDPARAM;
  switch (impl_->kind) {
    case InputDevice::kKeyboard:
      impl_->ReadKeyboard(static_cast<uint8_t*>(data));
      break;
    case InputDevice::kMouse:
      impl_->ReadMouse(static_cast<DIMOUSESTATE2*>(data));
      break;
    case InputDevice::kController:
      impl_->ReadJoystick(static_cast<DIJOYSTATE*>(data));
      break;
  }
  return DI_OK;
}

HRESULT IDirectInputDevice8A::EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* context, DWORD flags) {
  if (callback == nullptr) return DIERR_INVALIDPARAM;
  if (impl_->joystick == nullptr) return DI_OK;
  // DIDFT_ALL is 0 and would match none of the tests below, so it is widened to a mask that covers
  // them.
  const DWORD mask = flags == DIDFT_ALL ? 0x1F : flags;
  const int forceAxes = FaultsOf(impl_->kind, impl_->index)->forceAxes;
  DIDEVICEOBJECTINSTANCEA object;
  // Returns false when the callback asks to stop. The one object is refilled for each report, so a
  // callback must copy what it wants to keep.
  auto report = [&](const GUID& type, DWORD ofs, DWORD typeBits, DWORD instance, DWORD objFlags) {
    std::memset(&object, 0, sizeof(object));
    object.dwSize = sizeof(object);
    object.guidType = type;
    object.dwOfs = ofs;
    // The instance number sits above the low 8 type bits; SetProperty shifts it back out when a
    // caller passes this value as dwObj.
    object.dwType = typeBits | (instance << 8);
    object.dwFlags = objFlags;
    return callback(&object, context) != DIENUM_STOP;
  };
  const int axes = SDL_JoystickNumAxes(impl_->joystick);
  if (mask & DIDFT_AXIS) {
    for (int i = 0; i < axes && i < kAxes; ++i) {
      const DWORD ff = (i < 2 && i < forceAxes) ? DWORD(DIDOI_FFACTUATOR) : DWORD(0);
      // Offsets follow DIJOYSTATE: six axes at 0 to 20, sliders at 24 and 28, hats from 32,
      // buttons from 48. A stop by the callback still counts as success.
      if (!report(AxisType(i), DWORD(i < 6 ? i * 4 : 24 + (i - 6) * 4), DIDFT_ABSAXIS, DWORD(i), ff)) return DI_OK;
    }
  }
  if (mask & DIDFT_BUTTON) {
    const int buttons = SDL_JoystickNumButtons(impl_->joystick);
    for (int i = 0; i < buttons && i < 32; ++i)
      if (!report(GUID_Button, DWORD(48 + i), DIDFT_PSHBUTTON, DWORD(i), 0)) return DI_OK;
  }
  if (mask & DIDFT_POV) {
    const int hats = SDL_JoystickNumHats(impl_->joystick);
    for (int i = 0; i < hats && i < 4; ++i)
      if (!report(GUID_POV, DWORD(32 + i * 4), DIDFT_POV, DWORD(i), 0)) return DI_OK;
  }
  return DI_OK;
}

HRESULT IDirectInputDevice8A::SetProperty(DWORD property, const DIPROPHEADER* header) {
  if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
  if (property != DIPROP_RANGE && property != DIPROP_DEADZONE) return DIERR_UNSUPPORTED;
  if (impl_->acquired) return DIERR_ACQUIRED;
  // Covers the whole device unless a single axis is named below.
  int first = 0, last = kAxes - 1;
  if (header->dwHow == DIPH_BYID) {
    if ((header->dwObj & DIDFT_AXIS) == 0) return DIERR_INVALIDPARAM;
    first = last = int((header->dwObj >> 8) & 0xFFFF);
    if (first >= kAxes) return DIERR_INVALIDPARAM;
  } else if (header->dwHow != DIPH_DEVICE) {
    return DIERR_UNSUPPORTED;
  }
  if (property == DIPROP_RANGE) {
    // The header is the first member of the larger structure, so its stated size is checked before
    // the cast reads past it.
    if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
    const DIPROPRANGE* range = reinterpret_cast<const DIPROPRANGE*>(header);
    // An empty or reversed range is refused, which keeps the scaling in Axis from turning round.
    if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
    for (int i = first; i <= last; ++i) {
      impl_->rangeMin[i] = range->lMin;
      impl_->rangeMax[i] = range->lMax;
    }
  } else {
    if (header->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
    const DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
    // The limit keeps the dead zone in Axis at or below the full travel of 32767.
    if (value > 10000) return DIERR_INVALIDPARAM;
    for (int i = first; i <= last; ++i) impl_->deadZone[i] = value;
  }
  return DI_OK;
}

HRESULT IDirectInputDevice8A::CreateEffect(REFGUID kind, const DIEFFECT* effect, IDirectInputEffect** out, void*) {
  if (out == nullptr) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (impl_->kind != InputDevice::kController || kind != GUID_ConstantForce) return DIERR_UNSUPPORTED;
  if (FaultsOf(impl_->kind, impl_->index)->forceAxes == 0) return DIERR_UNSUPPORTED;
  // Only the axis count is checked here. Direction and magnitude reach the effect record through
  // SetParameters, not through this call.
  if (effect == nullptr || effect->cAxes == 0 || effect->cAxes > 2) return DIERR_INVALIDPARAM;
  *out = new IDirectInputEffect(impl_->index);
  return DI_OK;
}

// --- DirectInput object ----------------------------------------------------

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, void** out, void*) {
  if (out == nullptr) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (version != DIRECTINPUT_VERSION || iid != IID_IDirectInput8A) return DIERR_INVALIDPARAM;
  // SDL counts these calls. Each DirectInput object takes one, and its last Release gives it back
  // with SDL_QuitSubSystem.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return DIERR_UNSUPPORTED;
  ++g_directInputObjects;
  *out = new IDirectInput8A();
  return DI_OK;
}

ULONG IDirectInput8A::Release() {
  const ULONG left = --refs_;
  if (left == 0) {
    --g_directInputObjects;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    delete this;
  }
  return left;
}

HRESULT IDirectInput8A::CreateDevice(REFGUID instance, IDirectInputDevice8A** out, void*) {
  if (out == nullptr) return DIERR_INVALIDPARAM;
  *out = nullptr;
  // Until the device object takes it over at the end, each failing path has to delete it.
  InputDeviceImpl* impl = new InputDeviceImpl();
  if (instance == GUID_SysKeyboard) {
    impl->kind = InputDevice::kKeyboard;
  } else if (instance == GUID_SysMouse) {
    impl->kind = InputDevice::kMouse;
  } else if (instance.Data2 == kJoystickMark && instance.Data1 < uint32_t(kMaxControllers)) {
    impl->kind = InputDevice::kController;
    impl->index = int(instance.Data1);
    // Data1 is SDL's device index at the time of enumeration, so a GUID kept while controllers are
    // plugged in or out may name a different one.
    impl->joystick = SDL_JoystickOpen(impl->index);
    if (impl->joystick == nullptr) {
      delete impl;
      return DIERR_DEVICENOTREG;
    }
  } else {
    delete impl;
    return DIERR_DEVICENOTREG;
  }
  *out = new IDirectInputDevice8A(impl);
  return DI_OK;
}

HRESULT IDirectInput8A::EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* context, DWORD) {
  if (callback == nullptr) return DIERR_INVALIDPARAM;
  // Keyboard and mouse are not listed; callers open them by their fixed GUIDs.
  if (deviceClass != DI8DEVCLASS_GAMECTRL) return DI_OK;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count && i < kMaxControllers; ++i) {
    DIDEVICEINSTANCEA instance;
    std::memset(&instance, 0, sizeof(instance));
    instance.dwSize = sizeof(instance);
    instance.guidInstance = MakeGuid(uint32_t(i), kJoystickMark);
    instance.guidProduct = instance.guidInstance;
    instance.dwDevType = DI8DEVCLASS_GAMECTRL;
    const char* name = SDL_JoystickNameForIndex(i);
    if (name == nullptr) name = "";
    // Copies at most size - 1 bytes, so the last byte keeps its zero from memset and a long name
    // is cut but still terminated.
    std::strncpy(instance.tszProductName, name, sizeof(instance.tszProductName) - 1);
    std::strncpy(instance.tszInstanceName, name, sizeof(instance.tszInstanceName) - 1);
    if (callback(&instance, context) == DIENUM_STOP) break;
  }
  return DI_OK;
}

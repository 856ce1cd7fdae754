// The input devices over DirectInput: creation, the per-frame poll with
// re-acquisition after the focus was lost, the controller table with its
// POV latches, and the constant-force effect of force-feedback pads.
#include "media/input.h"

#include <cmath>
#include <cstring>

#include "base/strings.h"

namespace {

// Keeps the state of the keyboard, mouse and game controllers in module-level tables, filled
// through DirectInput and read by the query functions. Keyboard::Init, Input::Start (which sets up
// the mouse) and Joystick::EnumerateAll share one DirectInput object, and Input::SetMainWindow has
// to come before them when they are to use the main window. Input::Update then refreshes the
// tables once per active frame, and the queries answer from that snapshot. Joystick::GetControl
// also changes state: it latches a POV press, which a later poll clears. Input::Shutdown releases
// the devices and empties the tables.
struct ControllerEntry {
  IDirectInputDevice8A* device = nullptr;
  uint32_t forceAxes = 0;
  IDirectInputEffect* effect = nullptr;
  DIJOYSTATE state = {};
  uint8_t axisMask = 0;
  uint8_t sliderPresent[8] = {};
  uint8_t povLatch[8] = {};
  uint8_t povPresent[8] = {};
  uint16_t sliderCount = 0;
  uint16_t povCount = 0;
};

// The joystick state holds 4 POVs and 2 sliders; more are not recorded.
constexpr uint16_t kMaxPovs = 4;
constexpr uint16_t kMaxSliders = 2;
// A keyboard that acquires but keeps failing its read is given up for
// the frame after this many attempts.
constexpr int kKeyboardAttempts = 3;

IDirectInput8A* g_directInput = nullptr;
IDirectInputDevice8A* g_keyboard = nullptr;
IDirectInputDevice8A* g_mouse = nullptr;
uint8_t g_keys[256] = {};
uint8_t g_previousKeys[256] = {};
int32_t g_motion[3] = {};
uint8_t g_buttonsNow[8] = {};
uint8_t g_buttonsPrevious[8] = {};
// Slots below g_controllerCount hold opened devices; a null device marks an empty slot, which the
// polls skip.
ControllerEntry g_controllers[Joystick::kMaxControllers];
int g_controllerCount = 0;
HWND g_mainWindow = nullptr;
bool g_active = true;

// Creates the shared object on the first call and reports success at once on later ones, so
// whichever set-up function runs first makes it for the others.
bool CreateDirectInput() {
  if (g_directInput != nullptr) return true;
  void* object = nullptr;
  if (DI_FAILED(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &object, nullptr))) return false;
  g_directInput = static_cast<IDirectInput8A*>(object);
  return true;
}

// Takes the pointer by reference so that the global or table entry itself becomes null. The polls
// test for that null, and a repeated release returns at once.
void ReleaseDevice(IDirectInputDevice8A*& device) {
  if (device == nullptr) return;
  device->Unacquire();
  device->Release();
  device = nullptr;
}

// Called once per axis, button or POV of a controller. Each axis is scaled before its type is
// recorded; buttons match none of the types and leave the entry unchanged.
BOOL EnumObjectCallback(const DIDEVICEOBJECTINSTANCEA* object, void* context) {
  ControllerEntry* entry = static_cast<ControllerEntry*>(context);
  if (object->dwType & DIDFT_AXIS) {
    DIPROPRANGE range = {};
    range.diph = {sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), object->dwType, DIPH_BYID};
    // With this range full deflection reads as 1000, the same value GetControl gives for a pressed
    // button or POV, so the action map can divide all of them by 1000.
    range.lMin = -1000;
    range.lMax = 1000;
    if (DI_FAILED(entry->device->SetProperty(DIPROP_RANGE, &range.diph))) return DIENUM_STOP;
    // DirectInput counts the dead zone in ten-thousandths of the range, so 1000 makes the inner
    // 10% around the centre read as 0.
    if (DI_FAILED(Joystick::SetProperty(entry->device, DIPROP_DEADZONE, object->dwType, DIPH_BYID, 1000)))
      return DIENUM_STOP;
  }
  const GUID& type = object->guidType;
  if (type == GUID_XAxis) entry->axisMask |= 0x01;
  else if (type == GUID_YAxis) entry->axisMask |= 0x02;
  else if (type == GUID_ZAxis) entry->axisMask |= 0x04;
  else if (type == GUID_RxAxis) entry->axisMask |= 0x08;
  else if (type == GUID_RyAxis) entry->axisMask |= 0x10;
  else if (type == GUID_RzAxis) entry->axisMask |= 0x20;
  else if (type == GUID_Slider) {
    if (entry->sliderCount < kMaxSliders) entry->sliderPresent[entry->sliderCount++] = 1;
  } else if (type == GUID_POV) {
    if (entry->povCount < kMaxPovs) {
      entry->povLatch[entry->povCount] = 0;
      entry->povPresent[entry->povCount++] = 1;
    }
  }
  return DIENUM_CONTINUE;
}

BOOL CountActuators(const DIDEVICEOBJECTINSTANCEA* object, void* context) {
  uint32_t* count = static_cast<uint32_t*>(context);
  // The count stops at 2 because the axis and direction arrays in ForceFeedback hold two elements.
  if ((object->dwFlags & DIDOI_FFACTUATOR) && *count < 2) ++*count;
  return DIENUM_CONTINUE;
}

bool NameIsGametrak(const char* name) {
  return StrCompareNI(name, "Game-Trak", 9) == 0 || StrCompareNI(name, "Gametrak", 8) == 0;
}

// Opens one attached controller into the next table slot. The count rises only after every step
// has succeeded, so a device that fails leaves its slot for the next one. Every path continues the
// enumeration, so one bad device does not hide those after it.
BOOL EnumDeviceCallback(const DIDEVICEINSTANCEA* instance, void*) {
  if (NameIsGametrak(instance->tszProductName)) return DIENUM_CONTINUE;
  if (g_controllerCount >= Joystick::kMaxControllers) return DIENUM_CONTINUE;
  ControllerEntry& entry = g_controllers[g_controllerCount];
  entry = ControllerEntry();
  if (DI_FAILED(g_directInput->CreateDevice(instance->guidInstance, &entry.device, nullptr))) {
    entry.device = nullptr;
    return DIENUM_CONTINUE;
  }
  // There is one window here: it is both the foreground and the main one.
  if (DI_FAILED(entry.device->SetDataFormat(&c_dfDIJoystick)) ||
      DI_FAILED(entry.device->SetCooperativeLevel(g_mainWindow, DISCL_EXCLUSIVE | DISCL_FOREGROUND))) {
    ReleaseDevice(entry.device);
    return DIENUM_CONTINUE;
  }
  if (DI_FAILED(entry.device->EnumObjects(EnumObjectCallback, &entry, DIDFT_AXIS | DIDFT_BUTTON | DIDFT_POV))) {
    ReleaseDevice(entry.device);
    return DIENUM_CONTINUE;
  }
  // Operation 0 prepares the force effect. It runs before the count is raised, which works because
  // ForceFeedback checks the table entry and not IsPresent. DirectInput requires the exclusive
  // access requested above for force feedback.
  Joystick::ForceFeedback(g_controllerCount, 0, 0, 0);
  ++g_controllerCount;
  return DIENUM_CONTINUE;
}

bool ReadFailedForFocus(HRESULT hr) { return hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED; }

void PollKeyboard() {
  // The copy has to be taken before the new read, since KeyPressed finds a fresh press by
  // comparing the two tables.
  std::memcpy(g_previousKeys, g_keys, sizeof(g_keys));
  std::memset(g_keys, 0, sizeof(g_keys));
  if (g_keyboard == nullptr) return;
  g_keyboard->Poll();
  HRESULT hr = g_keyboard->GetDeviceState(sizeof(g_keys), g_keys);
  // Keyboard::Init does not acquire the device, so the first poll normally comes through here too,
  // as does the first one after the focus returns. Other errors skip the loop.
  for (int attempt = 0; ReadFailedForFocus(hr) && attempt < kKeyboardAttempts; ++attempt) {
    if (DI_FAILED(g_keyboard->Acquire())) break;
    hr = g_keyboard->GetDeviceState(sizeof(g_keys), g_keys);
  }
  // A failed read may leave the buffer undefined, so it is cleared and all keys count as up for
  // this frame.
  if (DI_FAILED(hr)) std::memset(g_keys, 0, sizeof(g_keys));
}

// After a controller lost its input: the first that acquires again gets
// its force set to nothing (50 on the 0..100 scale).
void ReacquireControllers() {
  for (int i = 0; i < Joystick::kMaxControllers; ++i) {
    if (g_controllers[i].device != nullptr && !DI_FAILED(g_controllers[i].device->Acquire())) {
      Joystick::ForceFeedback(i, 1, 50, 50);
      return;
    }
  }
}

void PollControllers() {
  for (ControllerEntry& entry : g_controllers) {
    if (entry.device == nullptr) continue;
    entry.device->Acquire();
    entry.device->Poll();
    // Reading into a local keeps the entry's last good state when the call fails.
    DIJOYSTATE state;
    const HRESULT hr = entry.device->GetDeviceState(sizeof(state), &state);
    if (DI_FAILED(hr)) {
      // A failing controller is skipped for this frame; the others and
      // the mouse are still read.
      if (hr == DIERR_INPUTLOST) ReacquireControllers();
      continue;
    }
    entry.state = state;
    for (int k = 0; k < entry.povCount; ++k) {
      // The latch opens only once the POV is back at its centre, reported as 0xFFFFFFFF. Rolling
      // from one direction to another without passing the centre therefore gives no new press.
      if (entry.povPresent[k] && entry.povLatch[k] && entry.state.rgdwPOV[k] == 0xFFFFFFFFu) entry.povLatch[k] = 0;
    }
  }
}

void PollMouse() {
  if (g_mouse == nullptr) return;
  DIMOUSESTATE2 state;
  // A failed read only reacquires the mouse; motion and buttons keep their values until the next
  // successful poll.
  if (DI_FAILED(g_mouse->GetDeviceState(sizeof(state), &state))) {
    g_mouse->Acquire();
    return;
  }
  g_motion[0] = state.lX;
  g_motion[1] = state.lY;
  g_motion[2] = state.lZ;
  for (int i = 0; i < 8; ++i) {
    // Each button's old value moves over before the new one is stored; ButtonPressed depends on
    // this order.
    g_buttonsPrevious[i] = g_buttonsNow[i];
    g_buttonsNow[i] = state.rgbButtons[i] != 0;
  }
}

// Tests a POV angle, in hundredths of a degree clockwise from up, against control 0 left, 1 right,
// 2 up or 3 down. Up wraps around zero and so needs two ranges. Exact diagonals belong to no
// direction: 4500 lies just past up (4499) and just before right (4501). The centred value
// 0xFFFFFFFF is above every range.
bool PovPoints(int control, DWORD pov) {
  switch (control) {
    case 0: return pov >= 22501 && pov <= 31499;
    case 1: return pov >= 4501 && pov <= 13499;
    case 2: return pov <= 4499 || (pov >= 31501 && pov <= 35999);
    case 3: return pov >= 13501 && pov <= 22499;
  }
  return false;
}

int32_t AxisValue(const DIJOYSTATE& s, int axis) {
  switch (axis) {
    case 0: return s.lX;
    case 1: return s.lY;
    case 2: return s.lZ;
    case 3: return s.lRx;
    case 4: return s.lRy;
    case 5: return s.lRz;
    case 6: return s.rglSlider[0];
    default: return s.rglSlider[1];
  }
}

}  // namespace

// --- keyboard --------------------------------------------------------------

bool Keyboard::Init(bool exclusive, HWND window) {
  // A null window stands for the one given to Input::SetMainWindow.
  if (window == nullptr) window = g_mainWindow;
  if (!CreateDirectInput()) return false;
  const DWORD level = (exclusive ? DISCL_EXCLUSIVE : DISCL_NONEXCLUSIVE) | DISCL_FOREGROUND;
  HRESULT hr = g_directInput->CreateDevice(GUID_SysKeyboard, &g_keyboard, nullptr);
  if (!DI_FAILED(hr)) {
    hr = g_keyboard->SetDataFormat(&c_dfDIKeyboard);
    // DirectInput refuses to change the format of an acquired device; that answer is accepted as
    // success here.
    if (hr == DIERR_ACQUIRED) hr = DI_OK;
  }
  if (!DI_FAILED(hr)) hr = g_keyboard->SetCooperativeLevel(window, level);
  if (DI_FAILED(hr)) {
    // A failure here tears down everything in the module, including a mouse and controllers that
    // were already set up.
    Input::Shutdown();
    return false;
  }
  std::memset(g_keys, 0, sizeof(g_keys));
  return true;
}

bool Keyboard::IsKeyDown(int code) { return code >= 0 && code < 256 && (g_keys[code] & 0x80) != 0; }

// True only in the frame where the key goes down: bit 0x80 is set now and was clear in the
// previous poll.
bool Keyboard::KeyPressed(int code) {
  return code >= 0 && code < 256 && (g_keys[code] & 0x80) != 0 && (g_previousKeys[code] & 0x80) == 0;
}

// --- mouse -----------------------------------------------------------------

bool Mouse::ButtonPressed(int i) { return i >= 0 && i < 8 && g_buttonsNow[i] && !g_buttonsPrevious[i]; }

bool Mouse::IsButtonDown(int n) {
  // -1 asks whether any of the eight buttons is down.
  if (n == -1) {
    for (uint8_t down : g_buttonsNow)
      if (down) return true;
    return false;
  }
  return n >= 0 && n < 8 && g_buttonsNow[n] != 0;
}

void Mouse::GetMotion(int32_t* dx, int32_t* dy, int32_t* dz) {
  *dx = g_motion[0];
  *dy = g_motion[1];
  *dz = g_motion[2];
}

void Mouse::GetMotion2(int32_t* dx, int32_t* dy) {
  *dx = g_motion[0];
  *dy = g_motion[1];
}

// The position comes from the platform layer and not from the polled mouse state, which holds only
// relative motion.
void Mouse::GetCursorClientPos(int32_t* x, int32_t* y) {
  int cx = 0, cy = 0;
  platform::InputCursorPosition(&cx, &cy);
  *x = cx;
  *y = cy;
}

bool Mouse::CursorPlaced() { return platform::InputCursorPlaced(); }

void Mouse::SetCursorClientPos(int32_t x, int32_t y) { platform::InputFeedCursor(x, y); }

// --- controllers -----------------------------------------------------------

bool Joystick::EnumerateAll() {
  if (!CreateDirectInput()) return false;
  // Found controllers are added after those already counted; Input::Shutdown sets the count back
  // to 0.
  return !DI_FAILED(g_directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumDeviceCallback, nullptr, DIEDFL_ATTACHEDONLY));
}

bool Joystick::IsPresent(int i) { return i >= 0 && i < g_controllerCount && g_controllers[i].device != nullptr; }

int Joystick::Count() { return g_controllerCount; }

// Turns a numbered control into 0..1000: 0 to 3 are POV directions, 16 to 35 buttons 0 to 19, and
// 36 to 51 the negative and positive halves of eight axes. Numbers 4 to 15 give 0. The POV
// controls can also give -1, meaning a press already reported and not yet released.
int32_t Joystick::GetControl(int i, int control) {
  if (!IsPresent(i) || control < 0 || control >= kControls) return 0;
  ControllerEntry& entry = g_controllers[i];
  if (control <= 3) {
    // One latch serves all four directions, so after the first 1000 each of them answers -1 until
    // PollControllers sees the POV centred. The action map leaves an action unchanged on -1, which
    // keeps it held.
    if (entry.povLatch[0]) return -1;
    if (PovPoints(control, entry.state.rgdwPOV[0])) {
      entry.povLatch[0] = 1;
      return 1000;
    }
    return 0;
  }
  if (control < 16) return 0;
  if (control < 36) return entry.state.rgbButtons[control - 16] ? 1000 : 0;
  const int32_t value = AxisValue(entry.state, (control - 36) / 2);
  // Even controls give the negative half and odd ones the positive half. With lY at -600, control
  // 38 (axis 1) gives 600 and control 39 gives 0.
  if ((control & 1) == 0) return value <= 0 ? -value : 0;
  return value >= 0 ? value : 0;
}

// Operation 0 creates the effect, 1 sets the force and starts it, 2 and 3 stop it, and 4 releases
// it. When creation fails the effect stays null and the other operations do nothing.
void Joystick::ForceFeedback(int i, int op, int x, int y) {
  if (i < 0 || i >= kMaxControllers || g_controllers[i].device == nullptr) return;
  ControllerEntry& entry = g_controllers[i];
  entry.device->Acquire();
  switch (op) {
    case 0: {
      entry.forceAxes = 0;
      entry.device->EnumObjects(CountActuators, &entry.forceAxes, DIDFT_AXIS);
      // These are offsets into the joystick data format, as DIEFF_OBJECTOFFSETS demands, so
      // SetDataFormat must have been called before.
      DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
      LONG direction[2] = {0, 0};
      DICONSTANTFORCE force = {0};
      DIEFFECT effect = {};
      effect.dwSize = sizeof(effect);
      effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
      // The force has no end of its own; it lasts until it is changed or stopped.
      effect.dwDuration = INFINITE;
      effect.dwGain = DI_FFNOMINALMAX;
      effect.dwTriggerButton = DIEB_NOTRIGGER;
      effect.cAxes = entry.forceAxes;
      effect.rgdwAxes = axes;
      effect.rglDirection = direction;
      effect.cbTypeSpecificParams = sizeof(force);
      effect.lpvTypeSpecificParams = &force;
      if (DI_FAILED(entry.device->CreateEffect(GUID_ConstantForce, &effect, &entry.effect, nullptr)))
        entry.effect = nullptr;
      break;
    }
    case 1: {
      if (entry.effect == nullptr) return;
      auto scale = [](int v) {
        // Maps 0..100 to -10000..10000 with 50 as no force: 75 gives 15000 - 10000 = 5000. Inputs
        // outside the scale are clamped, so 120 gives 10000.
        const int s = MulDiv(v, 20000, 100) - 10000;
        return s < -10000 ? -10000 : (s > 10000 ? 10000 : s);
      };
      const LONG fx = scale(x), fy = scale(y);
      LONG direction[2] = {0, 0};
      DICONSTANTFORCE force = {0};
      DIEFFECT effect = {};
      effect.dwSize = sizeof(effect);
      effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
      effect.cAxes = entry.forceAxes;
      effect.rglDirection = direction;
      effect.cbTypeSpecificParams = sizeof(force);
      effect.lpvTypeSpecificParams = &force;
      // A single axis takes its direction from the sign of the magnitude, and y is ignored.
      // Otherwise the two forces form a vector: x = 80 and y = 90 give 6000 and 8000, with
      // magnitude 10000.
      if (entry.forceAxes == 1) {
        force.lMagnitude = fx;
      } else {
        direction[0] = fx;
        direction[1] = fy;
        force.lMagnitude = static_cast<LONG>(std::sqrt(double(fx) * fx + double(fy) * fy));
      }
      // Only the direction and magnitude are sent, so the duration and gain from operation 0 stay
      // in force. DIEP_START also restarts an effect that was stopped.
      entry.effect->SetParameters(&effect, DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS | DIEP_START);
      break;
    }
    case 2:
    case 3:
      if (entry.effect != nullptr) entry.effect->Stop();
      break;
    case 4:
      if (entry.effect != nullptr) {
        entry.effect->Release();
        entry.effect = nullptr;
      }
      break;
  }
}

HRESULT Joystick::SetProperty(IDirectInputDevice8A* device, DWORD property, DWORD object, DWORD how, DWORD value) {
  if (device == nullptr) return DIERR_INVALIDPARAM;
  DIPROPDWORD record = {};
  // The header is the first member of the record, so passing its address hands over the whole
  // record; the first size tells DirectInput how much follows.
  record.diph = {sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), object, how};
  record.dwData = value;
  return device->SetProperty(property, &record.diph);
}

// --- the poll --------------------------------------------------------------

bool Input::Start(bool exclusive, HWND window) {
  if (window == nullptr) window = g_mainWindow;
  if (!CreateDirectInput()) return false;
  const DWORD level = (exclusive ? DISCL_EXCLUSIVE : DISCL_NONEXCLUSIVE) | DISCL_FOREGROUND;
  if (DI_FAILED(g_directInput->CreateDevice(GUID_SysMouse, &g_mouse, nullptr))) {
    g_mouse = nullptr;
    return false;
  }
  if (DI_FAILED(g_mouse->SetDataFormat(&c_dfDIMouse2)) || DI_FAILED(g_mouse->SetCooperativeLevel(window, level)) ||
      DI_FAILED(g_mouse->Acquire())) {
    ReleaseDevice(g_mouse);
    // Unlike Keyboard::Init, a failure here releases the mouse alone.
    return false;
  }
  return true;
}

void Input::Update() {
  if (!g_active) return;
  PollKeyboard();
  PollControllers();
  PollMouse();
}

// Releases from the inside out: effects before their controllers, and devices before the
// DirectInput object that made them. The main window and the active flag are kept, so the set-up
// functions can run again.
void Input::Shutdown() {
  for (ControllerEntry& entry : g_controllers) {
    if (entry.device == nullptr) continue;
    if (entry.effect != nullptr) entry.effect->Release();
    ReleaseDevice(entry.device);
    entry = ControllerEntry();
  }
  g_controllerCount = 0;
  ReleaseDevice(g_mouse);
  ReleaseDevice(g_keyboard);
  if (g_directInput != nullptr) {
    g_directInput->Release();
    g_directInput = nullptr;
  }
  std::memset(g_keys, 0, sizeof(g_keys));
  std::memset(g_previousKeys, 0, sizeof(g_previousKeys));
  std::memset(g_motion, 0, sizeof(g_motion));
  std::memset(g_buttonsNow, 0, sizeof(g_buttonsNow));
  std::memset(g_buttonsPrevious, 0, sizeof(g_buttonsPrevious));
}

void Input::SetMainWindow(HWND window) { g_mainWindow = window; }

void Input::SetActive(bool active) { g_active = active; }

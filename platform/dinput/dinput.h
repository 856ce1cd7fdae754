// Our DirectInput 8: the keyboard, the mouse and game controllers, with
// the calls, records and result codes the input code makes and reads.
// Device state comes from SDL2's state calls (keyboard and mouse only
// while SDL's video subsystem runs, controllers through SDL's joystick
// API); SDL's event queue is never drained here, the window owns it.
// Headless, and while input is played back, the keyboard and mouse read
// the state arriving events leave (or the caller feeds), and
// tests can inject lost input and acquire failures.
#pragma once

#include <cstdint>

#include "platform/win32/guid.h"
#include "platform/win32/win32_types.h"

union SDL_Event;

// Results.
enum : HRESULT {
  DI_OK = 0,
  DI_NOEFFECT = 1,
  DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu),
  DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu),
  DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u),
  DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu),
  DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005u),
  DIERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u),
  DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u),
};
inline bool DI_FAILED(HRESULT hr) { return hr < 0; }

constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

// Cooperative levels.
enum : DWORD {
  DISCL_EXCLUSIVE = 0x1,
  DISCL_NONEXCLUSIVE = 0x2,
  DISCL_FOREGROUND = 0x4,
  DISCL_BACKGROUND = 0x8,
};

// Device classes and enumeration flags.
enum : DWORD {
  DI8DEVCLASS_GAMECTRL = 4,
  DIEDFL_ATTACHEDONLY = 0x1,
  DIENUM_STOP = 0,
  DIENUM_CONTINUE = 1,
};

// Object type bits (EnumObjects' mask 0x1F: axes, buttons and POVs).
enum : DWORD {
  DIDFT_RELAXIS = 0x1,
  DIDFT_ABSAXIS = 0x2,
  DIDFT_AXIS = 0x3,
  DIDFT_PSHBUTTON = 0x4,
  DIDFT_TGLBUTTON = 0x8,
  DIDFT_BUTTON = 0xC,
  DIDFT_POV = 0x10,
  DIDFT_ALL = 0x0,
  DIDOI_FFACTUATOR = 0x1,
};

// Property addressing.
enum : DWORD {
  DIPH_DEVICE = 0,
  DIPH_BYOFFSET = 1,
  DIPH_BYID = 2,
  DIPROP_RANGE = 4,
  DIPROP_DEADZONE = 5,
};

// Effects.
enum : DWORD {
  DIEFF_OBJECTOFFSETS = 0x2,
  DIEFF_CARTESIAN = 0x10,
  DIEP_DIRECTION = 0x40,
  DIEP_TYPESPECIFICPARAMS = 0x100,
  DIEP_START = 0x20000000,
  DI_FFNOMINALMAX = 10000,
  DIEB_NOTRIGGER = 0xFFFFFFFFu,
  DIJOFS_X = 0,
  DIJOFS_Y = 4,
};

// The three device state layouts.
struct DIJOYSTATE {
  LONG lX, lY, lZ;
  LONG lRx, lRy, lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];
  BYTE rgbButtons[32];
};
static_assert(sizeof(DIJOYSTATE) == 80, "joystick state is 80 bytes");

struct DIMOUSESTATE2 {
  LONG lX, lY, lZ;
  BYTE rgbButtons[8];
};
static_assert(sizeof(DIMOUSESTATE2) == 20, "mouse state is 20 bytes");

struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwDataSize;  // bytes of the state record
};
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse2;
extern const DIDATAFORMAT c_dfDIJoystick;

// Device kinds and object types.
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;
extern const GUID GUID_XAxis;
extern const GUID GUID_YAxis;
extern const GUID GUID_ZAxis;
extern const GUID GUID_RxAxis;
extern const GUID GUID_RyAxis;
extern const GUID GUID_RzAxis;
extern const GUID GUID_Slider;
extern const GUID GUID_Button;
extern const GUID GUID_POV;
extern const GUID GUID_ConstantForce;

struct DIDEVICEINSTANCEA {
  DWORD dwSize;
  GUID guidInstance;
  GUID guidProduct;
  DWORD dwDevType;
  CHAR tszInstanceName[260];
  CHAR tszProductName[260];
};

struct DIDEVICEOBJECTINSTANCEA {
  DWORD dwSize;
  GUID guidType;
  DWORD dwOfs;
  DWORD dwType;  // type bits | instance << 8
  DWORD dwFlags;
  CHAR tszName[260];
};

struct DIPROPHEADER {
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;
  DWORD dwHow;
};
struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin;
  LONG lMax;
};
struct DIPROPDWORD {
  DIPROPHEADER diph;
  DWORD dwData;
};

struct DICONSTANTFORCE {
  LONG lMagnitude;
};
struct DIEFFECT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDuration;
  DWORD dwSamplePeriod;
  DWORD dwGain;
  DWORD dwTriggerButton;
  DWORD dwTriggerRepeatInterval;
  DWORD cAxes;
  DWORD* rgdwAxes;
  LONG* rglDirection;
  void* lpEnvelope;
  DWORD cbTypeSpecificParams;
  void* lpvTypeSpecificParams;
  DWORD dwStartDelay;
};

typedef BOOL (*LPDIENUMDEVICESCALLBACKA)(const DIDEVICEINSTANCEA* instance, void* context);
typedef BOOL (*LPDIENUMDEVICEOBJECTSCALLBACKA)(const DIDEVICEOBJECTINSTANCEA* object, void* context);

class IDirectInputEffect {
 public:
  ULONG Release();
  HRESULT SetParameters(const DIEFFECT* effect, DWORD flags);
  HRESULT Stop();

 private:
  friend class IDirectInputDevice8A;
  explicit IDirectInputEffect(int joystick) : joystick_(joystick) {}
  int joystick_ = -1;
};

namespace platform {
struct InputDeviceImpl;
}

class IDirectInputDevice8A {
 public:
  ULONG AddRef();
  ULONG Release();
  HRESULT SetDataFormat(const DIDATAFORMAT* format);
  HRESULT SetCooperativeLevel(HWND window, DWORD flags);
  HRESULT Acquire();
  HRESULT Unacquire();
  HRESULT Poll();
  HRESULT GetDeviceState(DWORD size, void* data);
  HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* context, DWORD flags);
  HRESULT SetProperty(DWORD property, const DIPROPHEADER* header);
  HRESULT CreateEffect(REFGUID kind, const DIEFFECT* effect, IDirectInputEffect** out, void* outer);

 private:
  friend class IDirectInput8A;
  explicit IDirectInputDevice8A(platform::InputDeviceImpl* impl) : impl_(impl) {}
  ~IDirectInputDevice8A();
  platform::InputDeviceImpl* impl_ = nullptr;
  ULONG refs_ = 1;
};

class IDirectInput8A {
 public:
  ULONG Release();
  HRESULT CreateDevice(REFGUID instance, IDirectInputDevice8A** out, void* outer);
  HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* context, DWORD flags);

 private:
  friend HRESULT DirectInput8Create(HINSTANCE, DWORD, REFIID, void**, void*);
  IDirectInput8A() = default;
  ULONG refs_ = 1;
};

extern const IID IID_IDirectInput8A;
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, void** out, void* outer);

// Windows' rounded multiply-divide (-1 when divisor is 0).
int MulDiv(int number, int numerator, int denominator);

namespace platform {

// The DirectInput key code of an SDL scan code, 0 for keys it has none.
uint8_t DirectInputKeyCode(int sdlScancode);

// Fed device states. The keyboard and the mouse's motion read these
// whenever SDL's video subsystem is not running, and while live input is
// ignored (input played back); the mouse's buttons read them always.
// Every arriving SDL event (platform::InjectSdlEvent and the message
// pump) feeds them; the calls below set them directly. Keys are SDL scan
// codes; mouse buttons are SDL's numbers (1 left, 2 middle, 3 right, 4..
// extra). Mouse motion is what has gathered since the mouse was last
// read. Button changes wait for the reads: each read takes them in order
// up to one that would undo a change it already took, so every press and
// every release is seen by a read of its own.
void InputFeedEvent(const SDL_Event& event);
void InputFeedKey(int sdlScancode, bool down);
void InputFeedMouse(LONG dx, LONG dy, LONG wheel);
void InputFeedMouseButton(int sdlButton, bool down);
void InputFeedCursor(int x, int y);
void InputResetFed();
// The cursor in the main window's client coordinates.
void InputCursorPosition(int* x, int* y);
// Whether the cursor has a place: it is over the window, or a place was
// fed (before that, headless or before a played move, it is nowhere and
// its position reads 0, 0).
bool InputCursorPlaced();

// Fault injection, per device: a keyboard, the mouse, or the controller
// whose SDL device index is given.
enum class InputDevice { kKeyboard, kMouse, kController };
// Input is lost: the device is unacquired and its next read answers
// DIERR_INPUTLOST.
void InputLose(InputDevice device, int index = 0);
// The next n acquires of the device fail.
void InputFailAcquire(InputDevice device, int index, int n);
// The next n reads fail with the given error, acquired or not.
void InputFailReads(InputDevice device, int index, int n, HRESULT error);
// Give an SDL controller n force-feedback axes (0..2); the effects it
// then makes record their parameters instead of driving a motor.
void InputSetForceAxes(int index, int n);
struct InputEffectRecord {
  int joystick = -1;
  int calls = 0;
  LONG direction[2] = {};
  LONG magnitude = 0;
  DWORD flags = 0;
  bool running = false;
};
const InputEffectRecord& InputLastEffect();
// Counters of the calls a test may want to see.
struct InputCallLog {
  int acquires = 0;
  int reads = 0;
  DWORD lastCooperativeFlags = 0;
};
InputCallLog& InputLog(InputDevice device, int index = 0);
void InputResetFaults();

}  // namespace platform

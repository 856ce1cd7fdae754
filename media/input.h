// The input devices: the keyboard's 256 key bytes with the previous
// frame's copy, the mouse motion and its 8 buttons, and up to 8 game
// controllers turned into 52 numbered controls for the action map. Free
// functions over one set of module state; the main loop polls once per
// active frame and everything else reads the frame's state.
#pragma once

#include <cstdint>

#include "platform/dinput/dinput.h"

namespace Keyboard {
bool Init(bool exclusive, HWND window);
bool IsKeyDown(int code);
bool KeyPressed(int code);
}  // namespace Keyboard

namespace Mouse {
bool ButtonPressed(int i);
bool IsButtonDown(int n);
void GetMotion(int32_t* dx, int32_t* dy, int32_t* dz);
void GetMotion2(int32_t* dx, int32_t* dy);
void GetCursorClientPos(int32_t* x, int32_t* y);
// Whether the cursor is anywhere yet (see platform::InputCursorPlaced).
bool CursorPlaced();
void SetCursorClientPos(int32_t x, int32_t y);
}  // namespace Mouse

namespace Joystick {
constexpr int kMaxControllers = 8;
constexpr int kControls = 52;
bool EnumerateAll();
bool IsPresent(int i);
int Count();
int32_t GetControl(int i, int control);
void ForceFeedback(int i, int op, int x, int y);
HRESULT SetProperty(IDirectInputDevice8A* device, DWORD property, DWORD object, DWORD how, DWORD value);
}  // namespace Joystick

namespace Input {
bool Start(bool exclusive, HWND window);
void Update();
void Shutdown();
// Seams the application fills: the main window (for a null window
// argument) and whether it is the foreground window (the poll does
// nothing while it is not).
void SetMainWindow(HWND window);
void SetActive(bool active);
}  // namespace Input

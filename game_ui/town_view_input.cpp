/*
 * Passes each request of the town view on to the shell's global pointer, keyboard, mouse, 2D
 * renderer and script host. It keeps no state of its own, so objects of this class are
 * interchangeable. A script's arguments must be put in with SetRegister before RunByName starts
 * it.
 */
#include "game_ui/town_view_input.h"

#include "frontend/menu_script_handler.h"
#include "frontend/renderer_2d.h"
#include "script_vm/menu_interpreter.h"
#include "media/input.h"
#include "media/pointer.h"

void ShellTownViewInput::UpdatePointer(float dt, bool move) { g_pointer.Update(dt, move); }
void ShellTownViewInput::ResetPointer() { g_pointer.Reset(); }
void ShellTownViewInput::GetPointer(int32_t* x, int32_t* y) { g_pointer.GetPosition(x, y); }
float ShellTownViewInput::ViewportWidth() { return g_renderer2D.GetViewportWidth(); }
float ShellTownViewInput::ViewportHeight() { return g_renderer2D.GetViewportHeight(); }
bool ShellTownViewInput::IsKeyDown(int code) { return Keyboard::IsKeyDown(code); }
bool ShellTownViewInput::IsButtonDown(int button) { return Mouse::IsButtonDown(button); }
bool ShellTownViewInput::ButtonPressed(int button) { return Mouse::ButtonPressed(button); }

void ShellTownViewInput::SetRegister(uint32_t index, float value) {
  // The interpreter is fetched on each call, so a host made or replaced later is found; without
  // one the value is dropped.
  CMenuInterpreter* interpreter = g_menuScriptHandler != nullptr ? g_menuScriptHandler->GetInterpreter() : nullptr;
  if (interpreter != nullptr) interpreter->SetRegister(index, value);
}

void ShellTownViewInput::RunByName(const char* name) {
  CMenuInterpreter* interpreter = g_menuScriptHandler != nullptr ? g_menuScriptHandler->GetInterpreter() : nullptr;
  if (interpreter != nullptr) interpreter->RunByName(name);
}

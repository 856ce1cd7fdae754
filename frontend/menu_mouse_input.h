// MenuMouseInput: turns the pointer and the left mouse button into what
// the scripts see: the pointer variables every frame, one "ONCLICK" per
// press (object, then the container that was current, then the program's
// entry point), and "ONMOUSEENTER"/"ONMOUSEEXIT" when the object under the
// pointer changes.
#pragma once

#include <cstdint>

class CMenuObject;

void MenuMouseInput();
// Forgets every pointer into the loaded program (unload, reload).
void MenuMouseInputReset();
CMenuObject* GetMenuHoverObject();

// The keyboard step: while the switch is on (it starts on), the cursor
// keys, Enter, Space and the main keyboard's digits send "ONUP", "ONDOWN",
// "ONLEFT", "ONRIGHT", "ONENTER", "ONSPACE" and "ONBUT0".."ONBUT9" to the
// focus of the current page when they go down.
void MenuKeyboardInput();
void SetMenuKeyboardInput(bool on);
// True when the program's "DEBUG" variable is missing or a text, else
// whether its value truncated is not 1.
bool MenuDebugIsOff();

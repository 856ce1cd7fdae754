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

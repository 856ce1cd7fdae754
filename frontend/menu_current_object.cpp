// The host's current object.
#include "frontend/menu_current_object.h"

namespace {
CMenuItem* g_currentObject = nullptr;
}  // namespace

CMenuItem* GetMenuCurrentObject() { return g_currentObject; }
void SetMenuCurrentObject(CMenuItem* item) { g_currentObject = item; }

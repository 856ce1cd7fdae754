// CMenuItem's out-of-line members: the destructor (anchors the class's
// virtual table) and the property defaults of an item without properties.
#include "script_vm/menu_item.h"

CMenuItem::~CMenuItem() = default;

float CMenuItem::GetProperty(uint32_t) { return 0.0f; }

void CMenuItem::SetProperty(uint32_t, float) {}

const char* CMenuItem::GetPropertyText(uint32_t) { return nullptr; }

void CMenuItem::SetPropertyText(uint32_t, const char*) {}

bool CMenuItem::IsNumericProperty(uint32_t) const { return false; }

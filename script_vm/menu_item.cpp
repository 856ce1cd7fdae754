// CMenuItem's out-of-line destructor (anchors the class's virtual table).
#include "script_vm/menu_item.h"

CMenuItem::~CMenuItem() = default;

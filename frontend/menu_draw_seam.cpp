// The installed drawing seam and the default that draws nothing.
#include "frontend/menu_draw_seam.h"

namespace {
MenuDrawSeam g_defaultSeam;
MenuDrawSeam* g_seam = &g_defaultSeam;
}  // namespace

MenuDrawSeam* GetMenuDrawSeam() { return g_seam; }

void SetMenuDrawSeam(MenuDrawSeam* seam) { g_seam = seam != nullptr ? seam : &g_defaultSeam; }

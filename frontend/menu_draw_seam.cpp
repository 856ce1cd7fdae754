// The installed drawing seam; by default the 2D renderer's.
#include "frontend/menu_draw_seam.h"

#include "frontend/renderer_2d_seam.h"

namespace {
MenuDrawSeam* g_seam = nullptr;

MenuDrawSeam* DefaultSeam() {
  static Renderer2DSeam seam;
  return &seam;
}
}  // namespace

MenuDrawSeam* GetMenuDrawSeam() { return g_seam != nullptr ? g_seam : DefaultSeam(); }

void SetMenuDrawSeam(MenuDrawSeam* seam) { g_seam = seam; }

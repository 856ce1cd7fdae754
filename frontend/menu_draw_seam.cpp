// The installed drawing seam; by default the 2D renderer's.
#include "frontend/menu_draw_seam.h"

#include "frontend/renderer_2d_seam.h"

namespace {
// Hands out the drawing seam in use: the installed one, which is not owned, or else a
// Renderer2DSeam built on first use. Plain quads go through the virtual DrawQuad, so an installed
// seam receives them too.
MenuDrawSeam* g_seam = nullptr;

MenuDrawSeam* DefaultSeam() {
  static Renderer2DSeam seam;
  return &seam;
}
}  // namespace

void MenuDrawSeam::DrawPlainQuad(float x, float y, float width, float height, uint8_t red, uint8_t green, uint8_t blue,
                                 uint8_t alpha) {
  MenuQuadRequest quad;
  quad.x = x;
  quad.y = y;
  quad.width = width;
  quad.height = height;
  quad.red = red;
  quad.green = green;
  quad.blue = blue;
  quad.alpha = alpha;
  DrawQuad(quad);
}

MenuDrawSeam* GetMenuDrawSeam() { return g_seam != nullptr ? g_seam : DefaultSeam(); }

void SetMenuDrawSeam(MenuDrawSeam* seam) { g_seam = seam; }

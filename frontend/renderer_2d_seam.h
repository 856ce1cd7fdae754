// Renderer2DSeam: the drawing side of the front end's seam, and its
// default. Each request becomes Renderer2D calls in a fixed order (the
// order matters: the rectangle must be set before the rotation, and the
// texture before anything is queued), a pass begins with a reset and ends
// with a flush. A 3D view flushes the batch before it and, once drawn,
// resets the renderer and puts back the render states the 2D pass needs
// (clamped addressing, no z, no culling, alpha blending).
#pragma once

#include "frontend/menu_draw_seam.h"

class Renderer2DSeam : public MenuDrawSeam {
 public:
  void BeginPass() override;
  void EndPass() override;
  void DrawQuad(const MenuQuadRequest& quad) override;
  void DrawText(const MenuTextRequest& text) override;
  void DrawView(const MenuViewRequest& view) override;
  // The renderer's target; 1024 x 768 while it is not known yet.
  void GetTargetSize(int32_t* width, int32_t* height) override;
  void ForgetTexture(void* texture) override;
  void SetDrawSwitch(bool on) override;
  // The renderer's own clip rectangle (its half-unit storage round-trips).
  void SetClipRect(float left, float top, float right, float bottom) override;
  void GetClipRect(float* left, float* top, float* right, float* bottom) override;
};

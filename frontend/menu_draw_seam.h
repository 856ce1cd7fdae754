// MenuDrawSeam: the one road from the front end's object model to pixels.
// Objects, the host's frame and the effects never draw themselves: they
// hand quad, text and 3D view requests to the seam installed here, and ask
// it for the 2D target's size. The default seam draws through the 2D renderer
// (renderer_2d_seam.h); tests install one that records. This base draws
// nothing and answers a 1024 x 768 target.
#pragma once

#include <cstdint>

class CPlatformTexture;
class CMenuFont;

// One screen-space quad. A null texture draws the quad plain (colour only).
// The alpha is already alpha x render alpha, truncated and kept in 0..255.
// Rotation angle, pivot (absolute) and depth come from the object in
// object register 7 when it holds one, else from the drawing object.
struct MenuQuadRequest {
  CPlatformTexture* texture = nullptr;
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  float u1 = 0.0f, v1 = 0.0f, u2 = 0.0f, v2 = 0.0f;
  uint8_t red = 255, green = 255, blue = 255, alpha = 255;
  float angle = 0.0f, pivotX = 0.0f, pivotY = 0.0f;
  float depth = 0.0f;
};

// One block of text laid out in a rectangle by the style, or (line set)
// one text whose top-left is (x, y), centred on x when centred is set.
// Rotation and pivot come from the register-7 object as for quads; the
// depth is always the drawing object's own.
struct MenuTextRequest {
  CMenuFont* font = nullptr;
  uint8_t style = 0;
  const char* text = nullptr;
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  uint8_t red = 255, green = 255, blue = 255, alpha = 255;
  float angle = 0.0f, pivotX = 0.0f, pivotY = 0.0f;
  float depth = 0.0f;
  bool line = false;
  bool centred = false;
  // A block draws only the first length bytes of its text (-1: all of it).
  int32_t length = -1;
};

// A 3D view shown in a rectangle of the 2D target (left, top, right,
// bottom; where the view's camera draws). The seam draws what it batched
// so far, calls draw(context) with the 2D pass set aside, and takes the
// pass up again, unless draw answers false: a view whose camera would not
// open again leaves the pass where it stopped. A request without draw is
// ignored.
struct MenuViewRequest {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  bool (*draw)(void* context) = nullptr;
  void* context = nullptr;
};

class MenuDrawSeam {
 public:
  virtual ~MenuDrawSeam() = default;
  // A frame's 2D pass begins (the renderer resets its state) and ends (the
  // renderer flushes what it batched).
  virtual void BeginPass() {}
  virtual void EndPass() {}
  virtual void DrawQuad(const MenuQuadRequest& /*quad*/) {}
  virtual void DrawText(const MenuTextRequest& /*text*/) {}
  virtual void DrawView(const MenuViewRequest& /*view*/) {}
  // A plain quad of one colour, through DrawQuad.
  void DrawPlainQuad(float x, float y, float width, float height, uint8_t red, uint8_t green, uint8_t blue,
                     uint8_t alpha);
  virtual void GetTargetSize(int32_t* width, int32_t* height) {
    *width = 1024;
    *height = 768;
  }
  // A program's texture is about to go away (the program unloads).
  virtual void ForgetTexture(void* /*texture*/) {}
  // The scripts' draw switch (host interrupt 2/3).
  virtual void SetDrawSwitch(bool /*on*/) {}
  // The clip rectangle (target space: left, top, right, bottom) of the
  // quads and texts that follow; the renderer clips them to it. Widgets
  // save it, clip to themselves and give it back. The default seam only
  // keeps it.
  virtual void SetClipRect(float left, float top, float right, float bottom) {
    clip_[0] = left;
    clip_[1] = top;
    clip_[2] = right;
    clip_[3] = bottom;
  }
  virtual void GetClipRect(float* left, float* top, float* right, float* bottom) {
    *left = clip_[0];
    *top = clip_[1];
    *right = clip_[2];
    *bottom = clip_[3];
  }

 private:
  float clip_[4] = {0.0f, 0.0f, 1024.0f, 768.0f};
};

// The seam in use (never null); null restores the default.
MenuDrawSeam* GetMenuDrawSeam();
void SetMenuDrawSeam(MenuDrawSeam* seam);

// The front end's draw requests turned into Renderer2D calls.
#include "frontend/renderer_2d_seam.h"

#include "base/float_convert.h"
#include "engine/core/render_state.h"
#include "frontend/renderer_2d.h"

namespace {

// Turns the quad the renderer currently holds, so both branches of DrawQuad call it after SetRect.
// An axis value other than 1 or 2 falls to RotateQuad, the same choice ApplyTextRotation makes for
// glyphs.
void Rotate(float angle, float pivotX, float pivotY) {
  switch (g_renderer2D.GetRotationAxis()) {
    case 1:
      g_renderer2D.RotateQuadAboutHorizontal(angle, pivotX, pivotY);
      break;
    case 2:
      g_renderer2D.RotateQuadAboutVertical(angle, pivotX, pivotY);
      break;
    default:
      g_renderer2D.RotateQuad(angle, pivotX, pivotY);
      break;
  }
}

}  // namespace

void Renderer2DSeam::BeginPass() { g_renderer2D.Reset(1); }

void Renderer2DSeam::EndPass() { g_renderer2D.Flush(); }

void Renderer2DSeam::DrawQuad(const MenuQuadRequest& q) {
  Renderer2D& r = g_renderer2D;
  if (q.texture != nullptr) {
    r.SetTexture(q.texture);
    r.SetRect(q.x, q.y, q.width, q.height);
    r.SetUV(q.u1, q.v1, q.u2, q.v2);
    r.SetColour(q.red, q.green, q.blue, q.alpha);
    Rotate(q.angle, q.pivotX, q.pivotY);
    r.SetDepth(q.depth);
    r.DrawQuadClipped();
    return;
  }
  // Without a texture the request's UVs go unused, and the quad ends in ClipQuadToRect instead of
  // DrawQuadClipped.
  r.EndBatch();
  r.SetRect(q.x, q.y, q.width, q.height);
  r.SetColour(q.red, q.green, q.blue, q.alpha);
  Rotate(q.angle, q.pivotX, q.pivotY);
  r.SetDepth(q.depth);
  r.ClipQuadToRect();
}

void Renderer2DSeam::DrawText(const MenuTextRequest& t) {
  Renderer2D& r = g_renderer2D;
  if (t.line) {
    // One text from (x, y), centred on x when asked (the widgets' titles,
    // rows and fields).
    r.SetTextRotation(t.angle, t.pivotX, t.pivotY);
    r.SetDepth(t.depth);
    // The renderer moves a fractional start to a whole unit: a text 41 wide centred on x = 100
    // would start at 79.5, and trunc(79.5 + 0.99) makes it 80.
    r.DrawText(t.font, t.x, t.y, t.text, t.red, t.green, t.blue, t.alpha, t.centred ? 1 : 0);
    // The rotation stays in the renderer and would turn glyphs drawn later, so it goes back to
    // zero after the text.
    r.SetTextRotation(0.0f, 0.0f, 0.0f);
    return;
  }
  r.SetFont(t.font);
  r.SetFontStyle(t.style);
  // DrawTextBlock takes its colour, left and top from vertex 0 and its right edge from vertex 1,
  // so colour and rectangle must be in place before it runs.
  r.SetColour(t.red, t.green, t.blue, t.alpha);
  r.SetRect(t.x, t.y, t.width, t.height);
  r.SetTextRotation(t.angle, t.pivotX, t.pivotY);
  r.SetDepth(t.depth);
  r.DrawTextBlock(t.text, t.length);
  r.SetTextRotation(0.0f, 0.0f, 0.0f);
}

void Renderer2DSeam::DrawView(const MenuViewRequest& view) {
  if (view.draw == nullptr) return;
  g_renderer2D.FlushBatch();
  // A view that answers false gets no reset and no restored states, so any state it changed stays
  // changed.
  if (!view.draw(view.context)) return;
  g_renderer2D.Reset(1);
  EngineRenderStateSet(kEngineStateTextureAddress, kRenderAddressClamp);
  EngineRenderStateSet(kEngineStateZWriteEnable, 0);
  EngineRenderStateSet(kEngineStateCullMode, kRenderCullNone);
  EngineRenderStateSet(kEngineStateZTestEnable, 0);
  EngineRenderStateSet(kEngineStateSrcBlend, kRenderBlendSourceAlpha);
  EngineRenderStateSet(kEngineStateDestBlend, kRenderBlendInverseSourceAlpha);
}

void Renderer2DSeam::GetTargetSize(int32_t* width, int32_t* height) {
  const float w = g_renderer2D.GetTargetWidth(), h = g_renderer2D.GetTargetHeight();
  if (w > 0.0f && h > 0.0f) {
    *width = TruncateToInt32(w);
    *height = TruncateToInt32(h);
    return;
  }
  *width = 1024;
  *height = 768;
}

void Renderer2DSeam::ForgetTexture(void* texture) {
  // The cast is unchecked: the pointer must have started out as a CPlatformTexture.
  g_renderer2D.ForgetTexture(static_cast<CPlatformTexture*>(texture));
}

void Renderer2DSeam::SetDrawSwitch(bool on) { g_renderer2D.SetDrawSwitch(on ? 1 : 0); }

void Renderer2DSeam::SetClipRect(float left, float top, float right, float bottom) {
  g_renderer2D.SetClipRect(left, top, right, bottom);
}

void Renderer2DSeam::GetClipRect(float* left, float* top, float* right, float* bottom) {
  g_renderer2D.GetClipRect(left, top, right, bottom);
}

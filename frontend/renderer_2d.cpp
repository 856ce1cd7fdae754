// Renderer2D's quad: the target and screen scale, the current quad and its
// half-unit rules, rotation, the clip rectangle, rejection, edge-by-edge
// texture clipping, the orientation and screen mapping, and the hand-over
// to the platform's quad batch.
#include "frontend/renderer_2d.h"

#include <cmath>
#include <cstring>

#include "base/float_convert.h"
#include "base/platform.h"
#include "base/screen_quad_seam.h"

Renderer2D g_renderer2D;
bool Renderer2D::s_wave = false;

namespace {

uint8_t SeamSetClipSwitch(uint8_t on) {
  const uint8_t was = g_renderer2D.GetClipSwitch() ? 1 : 0;
  g_renderer2D.SetByteFlag(on);
  return was;
}

void SeamDrawQuadClipped(const ScreenQuad& quad) {
  g_renderer2D.SetTexture(quad.texture);
  g_renderer2D.SetColour(quad.red, quad.green, quad.blue, quad.alpha);
  g_renderer2D.SetUV(quad.leftU, quad.topV, quad.rightU, quad.bottomV);
  g_renderer2D.SetRect(quad.x, quad.y, quad.width, quad.height);
  g_renderer2D.DrawQuadClipped();
}

// The renderer is there from the start, so the code beneath the front end
// (the camera manager's blur) can draw through it at any time.
const bool s_screenQuadSeamFilled = [] {
  g_screenQuadSeam.setClipSwitch = SeamSetClipSwitch;
  g_screenQuadSeam.drawQuadClipped = SeamDrawQuadClipped;
  return true;
}();

// Rotations this small are taken as none, so upright text stays exact.
constexpr float kRotationThreshold = 0.0003f;

float ScreenWidth() { return g_platform != nullptr ? static_cast<float>(g_platform->GetScreenWidth()) : 0.0f; }
float ScreenHeight() { return g_platform != nullptr ? static_cast<float>(g_platform->GetScreenHeight()) : 0.0f; }

// A target size that is not a usable positive number (exactly -1 by
// contract, 0 or NaN by accident) means "the screen's".
bool UnknownSize(float v) { return !(v > 0.0f); }

}  // namespace

// ---- target and pass ----

void Renderer2D::SetTargetSize(float width, float height) {
  targetWidth_ = UnknownSize(width) ? ScreenWidth() : width;
  targetHeight_ = UnknownSize(height) ? ScreenHeight() : height;
  UpdateScreenScale();
  ResetClipRect();
}

void Renderer2D::GetTargetSize(float* width, float* height) const {
  *width = targetWidth_;
  *height = targetHeight_;
}

void Renderer2D::UpdateScreenScale() {
  const float sw = ScreenWidth(), sh = ScreenHeight();
  // A size still unknown (no screen yet) keeps the scale at 1 rather than
  // dividing by zero.
  auto ratio = [](float screen, float target) { return target > 0.0f && screen > 0.0f ? screen / target : 1.0f; };
  if (orientation_ == 0 || orientation_ == 2) {
    scaleX_ = ratio(sw, targetWidth_);
    scaleY_ = ratio(sh, targetHeight_);
  } else if (orientation_ == 1 || orientation_ == 3) {
    scaleY_ = ratio(sh, targetWidth_);
    scaleX_ = ratio(sw, targetHeight_);
  } else {
    return;
  }
  offsetX_ = 0.0f;
  offsetY_ = 0.0f;
}

void Renderer2D::Reset(uint8_t scaleToScreen, uint32_t) {
  if (targetWidth_ < 0.0f || targetHeight_ < 0.0f) SetTargetSize(-1.0f, -1.0f);
  textScale_ = 1.0f;
  clipStackCount_ = 0;
  ResetClipRect();
  scaleSwitch_ = scaleToScreen;
  texture_ = nullptr;
}

void Renderer2D::Flush() { FlushBatch(); }

void Renderer2D::FlushBatch() {
  if (g_platform != nullptr) g_platform->FlushQuads();
}

void Renderer2D::EndBatch() {
  if (texture_ != nullptr) FlushBatch();
  texture_ = nullptr;
}

// ---- the current quad ----

void Renderer2D::SetRect(float x, float y, float width, float height, uint8_t) {
  x -= 0.5f;
  y -= 0.5f;
  quad_[0].x = x;
  quad_[0].y = y;
  quad_[1].x = x + width;
  quad_[1].y = y;
  quad_[2].x = x + width;
  quad_[2].y = y + height;
  quad_[3].x = x;
  quad_[3].y = y + height;
  bounds_[0] = x;
  bounds_[1] = x + width;
  bounds_[2] = y;
  bounds_[3] = y + height;
}

void Renderer2D::SetUV(float leftU, float topV, float rightU, float bottomV) {
  SetVertexUVs(leftU, topV, rightU, topV, rightU, bottomV, leftU, bottomV);
}

void Renderer2D::SetVertexUVs(float u0, float v0, float u1, float v1, float u2, float v2, float u3, float v3) {
  quad_[0].u = u0;
  quad_[0].v = v0;
  quad_[1].u = u1;
  quad_[1].v = v1;
  quad_[2].u = u2;
  quad_[2].v = v2;
  quad_[3].u = u3;
  quad_[3].v = v3;
}

void Renderer2D::SetUVPixels(float x0, float y0, float x1, float y1) {
  // Without a current texture the recorded size (256 x 256 at first)
  // and a scale of 1 stand in for the texture's own.
  float w = texWidth_, h = texHeight_, us = 1.0f, vs = 1.0f;
  if (texture_ != nullptr) {
    w = static_cast<float>(texture_->GetWidth());
    h = static_cast<float>(texture_->GetHeight());
    us = texture_->GetUScale();
    vs = texture_->GetVScale();
  }
  SetUV(x0 / w * us, y0 / h * vs, x1 / w * us, y1 / h * vs);
}

void Renderer2D::SetColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  // One word per vertex: B, G, R, A in memory is the little-endian ARGB
  // word, and whole-word stores let the batch read it back at once.
  const uint32_t word = static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(red) << 16 |
                        static_cast<uint32_t>(green) << 8 | blue;
  for (Vertex2D& v : quad_) std::memcpy(&v.b, &word, 4);
}

void Renderer2D::SetVertexColour(uint32_t vertex, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  if (vertex > 3) return;
  quad_[vertex].b = blue;
  quad_[vertex].g = green;
  quad_[vertex].r = red;
  quad_[vertex].a = alpha;
}

void Renderer2D::SetDepth(float z) {
  const auto wrapped = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(TruncateToInt32(z))));
  for (Vertex2D& v : quad_) v.z = static_cast<float>(wrapped);
}

void Renderer2D::RotateQuad(float angle, float pivotX, float pivotY) {
  if (std::fabs(angle) < kRotationThreshold) return;
  const float c = std::cos(-angle), s = std::sin(-angle);
  for (Vertex2D& v : quad_) {
    const float dx = v.x - pivotX, dy = v.y - pivotY;
    v.x = c * dx - s * dy + pivotX;
    v.y = s * dx + c * dy + pivotY;
  }
}

void Renderer2D::RotateQuadAboutHorizontal(float angle, float, float pivotY) {
  if (std::fabs(angle) < kRotationThreshold) return;
  const float c = std::cos(-angle);
  for (Vertex2D& v : quad_) v.y = pivotY + c * (v.y - pivotY);
}

void Renderer2D::RotateQuadAboutVertical(float angle, float pivotX, float) {
  if (std::fabs(angle) < kRotationThreshold) return;
  const float c = std::cos(-angle);
  for (Vertex2D& v : quad_) v.x = pivotX + c * (v.x - pivotX);
}

void Renderer2D::GetQuadBounds(float* minX, float* maxX, float* minY, float* maxY) const {
  *minX = bounds_[0];
  *maxX = bounds_[1];
  *minY = bounds_[2];
  *maxY = bounds_[3];
}

// ---- texture and drawing ----

void Renderer2D::SetTexture(CPlatformTexture* texture) {
  if (texture == nullptr || texture == texture_) return;
  FlushBatch();
  texWidth_ = static_cast<float>(texture->GetWidth());
  texHeight_ = static_cast<float>(texture->GetHeight());
  texture_ = texture;
}

void Renderer2D::ForgetTexture(CPlatformTexture* texture) {
  if (texture != nullptr && texture == texture_) texture_ = nullptr;
}

bool Renderer2D::Rejected() const {
  // Strict tests on the unrotated bounds; a NaN bound rejects nothing
  // here, and the platform copes with the odd quad.
  return bounds_[1] < clip_[0] || bounds_[0] > clip_[2] || bounds_[3] < clip_[1] || bounds_[2] > clip_[3];
}

void Renderer2D::ClipVertexU(int p, int q, float c) {
  const float d = quad_[q].x - quad_[p].x;
  // Both ends on one vertical (a quad turned a quarter): no direction to
  // move along, so the coordinate stays.
  if (d == 0.0f) return;
  quad_[p].u = quad_[p].u - (quad_[q].u - quad_[p].u) * (quad_[p].x - c) / d;
}

void Renderer2D::ClipVertexV(int p, int q, float c) {
  const float d = quad_[q].y - quad_[p].y;
  if (d == 0.0f) return;
  quad_[p].v = quad_[p].v - (quad_[q].v - quad_[p].v) * (quad_[p].y - c) / d;
}

void Renderer2D::ClipTexturedQuad() {
  const float left = clip_[0], top = clip_[1], right = clip_[2], bottom = clip_[3];
  if (quad_[0].x < left) {
    ClipVertexU(0, 1, left);
    quad_[0].x = left;
  }
  if (quad_[3].x < left) {
    ClipVertexU(3, 2, left);
    quad_[3].x = left;
  }
  if (quad_[1].x > right) {
    ClipVertexU(1, 0, right);
    quad_[1].x = right;
  }
  if (quad_[2].x > right) {
    ClipVertexU(2, 3, right);
    quad_[2].x = right;
  }
  if (quad_[0].y < top) {
    ClipVertexV(0, 3, top);
    quad_[0].y = top;
  }
  if (quad_[1].y < top) {
    ClipVertexV(1, 2, top);
    quad_[1].y = top;
  }
  if (quad_[2].y > bottom) {
    ClipVertexV(2, 1, bottom);
    quad_[2].y = bottom;
  }
  if (quad_[3].y > bottom) {
    ClipVertexV(3, 0, bottom);
    quad_[3].y = bottom;
  }
}

void Renderer2D::ApplyOrientation() {
  if (orientation_ == 0) return;
  const float w = targetWidth_, h = targetHeight_;
  for (Vertex2D& v : quad_) {
    const float x = v.x, y = v.y;
    switch (orientation_) {
      case 1:
        v.x = h - y;
        v.y = x;
        break;
      case 2:
        v.x = w - x;
        v.y = h - y;
        break;
      case 3:
        v.x = y;
        v.y = w - x;
        break;
      default:
        break;
    }
  }
}

void Renderer2D::DrawQuadClipped() {
  if (texture_ == nullptr) return;
  if (clipSwitch_ != 0) {
    if (Rejected()) return;
    ClipTexturedQuad();
  }
  ApplyOrientation();
  if (scaleSwitch_ != 0) {
    // Snapped to pixel centres only when the mapping is not the identity,
    // so an unscaled screen keeps positions exactly as built.
    if (scaleX_ != 1.0f || offsetX_ != 0.0f)
      for (Vertex2D& v : quad_) v.x = std::floor(v.x * scaleX_ + offsetX_) + 0.5f;
    if (scaleY_ != 1.0f || offsetY_ != 0.0f)
      for (Vertex2D& v : quad_) v.y = std::floor(v.y * scaleY_ + offsetY_) + 0.5f;
  }
  SubmitQuad();
}

void Renderer2D::ClipQuadToRect() {
  if (clipSwitch_ != 0) {
    if (Rejected()) return;
    const float left = clip_[0], top = clip_[1], right = clip_[2], bottom = clip_[3];
    if (quad_[0].x < left) quad_[0].x = left;
    if (quad_[3].x < left) quad_[3].x = left;
    if (quad_[1].x > right) quad_[1].x = right;
    if (quad_[2].x > right) quad_[2].x = right;
    if (quad_[0].y < top) quad_[0].y = top;
    if (quad_[1].y < top) quad_[1].y = top;
    if (quad_[2].y > bottom) quad_[2].y = bottom;
    if (quad_[3].y > bottom) quad_[3].y = bottom;
  }
  ApplyOrientation();
  if (scaleSwitch_ != 0) {
    if (scaleX_ != 1.0f || offsetX_ != 0.0f)
      for (Vertex2D& v : quad_) v.x = v.x * scaleX_ + offsetX_;
    if (scaleY_ != 1.0f || offsetY_ != 0.0f)
      for (Vertex2D& v : quad_) v.y = v.y * scaleY_ + offsetY_;
  }
  SubmitQuad();
}

void Renderer2D::SubmitQuad() {
  if (g_platform == nullptr) return;
  g_platform->SetQuadTexture(texture_);
  g_platform->AddQuad(quad_[0], quad_[1], quad_[2], quad_[3]);
}

// ---- clip rectangle ----

void Renderer2D::SetClipRect(float x0, float y0, float x1, float y1) {
  clip_[0] = std::trunc(x0 < x1 ? x0 : x1) - 0.5f;
  clip_[2] = std::trunc(x0 < x1 ? x1 : x0) - 0.5f;
  clip_[1] = std::trunc(y0 < y1 ? y0 : y1) - 0.5f;
  clip_[3] = std::trunc(y0 < y1 ? y1 : y0) - 0.5f;
}

void Renderer2D::GetClipRect(float* left, float* top, float* right, float* bottom) const {
  *left = clip_[0] + 0.5f;
  *top = clip_[1] + 0.5f;
  *right = clip_[2] + 0.5f;
  *bottom = clip_[3] + 0.5f;
}

void Renderer2D::ResetClipRect() {
  clip_[0] = -1.0f;
  clip_[1] = -1.0f;
  clip_[2] = targetWidth_ + 1.0f;
  clip_[3] = targetHeight_ + 1.0f;
}

void Renderer2D::ResetForTest() {
  ReleaseRibbonBuffer();
  *this = Renderer2D();
}

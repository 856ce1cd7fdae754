// Renderer2D's further operations: orientation, direct screen scale and
// offset, the clip switch and clip stack, single clip and quad edges,
// texel coordinates, edge colours and channels, free-form quads, filled
// rectangles, frames and gradients, text shortening and measuring by font
// index, the text rotation record, the screen mapping of points and the
// virtual screen. Only the unregistered script library and the engine's
// stroke text reach most of them.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "frontend/menu_font.h"
#include "frontend/menu_script_handler.h"
#include "frontend/renderer_2d.h"
#include "base/float_convert.h"
#include "base/platform.h"

namespace {

// Changes single parts of Renderer2D's shared state (clip rectangle, current quad, scale, text
// settings) and builds shapes on that one quad. A shape sets the corners first, then the colours,
// then passes the quad to a clipping draw or, for free corners, maps it to the screen and submits
// it itself. Each setter keeps the quad's recorded bounds in step with the corners it moves. Text
// shortening works on a copy in the caller's buffer and measures again after each deleted letter.
// Since the quad is shared, drawing any shape here replaces the rectangle and colours set before
// it.
uint8_t ClampChannel(int16_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Null for a negative index or before the script handler exists. The width functions then answer 0
// and the shortening leaves the text whole.
CMenuFont* FontOfIndex(int32_t index) {
  if (index < 0 || g_menuScriptHandler == nullptr) return nullptr;
  return g_menuScriptHandler->GetFont(static_cast<uint32_t>(index));
}

}  // namespace

void Renderer2D::SetOrientation(uint32_t orientation) {
  orientation_ = orientation;
  UpdateScreenScale();
}

// The slot keeps the bare texture pointer and takes no ownership, so the texture must outlive its
// use here.
void Renderer2D::SetInlineImage(int32_t index, CPlatformTexture* texture, float leftU, float topV, float rightU,
                                float bottomV, int32_t width, int32_t height, int32_t yOffset) {
  if (index < 0 || index >= kInlineImages) return;
  InlineImage& image = images_[index];
  image.texture = texture;
  image.leftU = leftU;
  image.topV = topV;
  image.rightU = rightU;
  image.bottomV = bottomV;
  image.width = width;
  image.height = height;
  image.yOffset = yOffset;
}

// Leaves the slot's texture and coordinates alone, so an image can be drawn at another size than
// its texels.
void Renderer2D::SetInlineImageSize(int32_t index, int32_t width, int32_t height, int32_t yOffset) {
  if (index < 0 || index >= kInlineImages) return;
  images_[index].width = width;
  images_[index].height = height;
  images_[index].yOffset = yOffset;
}

void Renderer2D::PushClipRect() {
  // With 12 rectangles saved a further push is dropped, which keeps the write inside the array.
  // The current rectangle stays in force either way.
  if (clipStackCount_ >= kClipStackSize) return;
  std::memcpy(clipStack_[clipStackCount_++], clip_, sizeof clip_);
}

void Renderer2D::PopClipRect() {
  // A pop on an empty stack leaves the current clip rectangle as it is.
  if (clipStackCount_ <= 0) return;
  std::memcpy(clip_, clipStack_[--clipStackCount_], sizeof clip_);
}

// Single clip edges follow the half-unit convention: the fraction is cut toward zero, then 0.5 is
// taken off. SetClipRight(110.7) stores 109.5, so pixel 109 is the last one inside.
void Renderer2D::SetClipLeft(float x) { clip_[0] = std::trunc(x) - 0.5f; }
void Renderer2D::SetClipTop(float y) { clip_[1] = std::trunc(y) - 0.5f; }
void Renderer2D::SetClipRight(float x) { clip_[2] = std::trunc(x) - 0.5f; }
void Renderer2D::SetClipBottom(float y) { clip_[3] = std::trunc(y) - 0.5f; }

void Renderer2D::GetTargetSizeWhole(int32_t* width, int32_t* height) const {
  *width = TruncateToInt32(targetWidth_);
  *height = TruncateToInt32(targetHeight_);
}

void Renderer2D::GetOrientedTargetSize(int32_t* width, int32_t* height) const {
  // Orientations 1 and 3 lie on their side, so the two outputs are swapped: a 1024 x 768 target
  // answers 768 wide and 1024 high.
  if (orientation_ == 1 || orientation_ == 3)
    GetTargetSizeWhole(height, width);
  else
    GetTargetSizeWhole(width, height);
}

void Renderer2D::GetScreenSize(float* width, float* height) const {
  *width = g_platform != nullptr ? static_cast<float>(g_platform->GetScreenWidth()) : 0.0f;
  *height = g_platform != nullptr ? static_cast<float>(g_platform->GetScreenHeight()) : 0.0f;
}

// Vertices run clockwise from the top left (0, 1, 2, 3), so each edge moves two of them. The
// matching bound must move too, because it describes the same quad.
void Renderer2D::SetEdge(Edge edge, float value) {
  switch (edge) {
    case Edge::kRight:
      quad_[1].x = quad_[2].x = bounds_[1] = std::trunc(value) - 0.5f;
      break;
    case Edge::kBottom:
      quad_[2].y = quad_[3].y = bounds_[3] = std::trunc(value) - 0.5f;
      break;
    case Edge::kRightByWidth:
      // Measured from vertex 0, which already carries the -0.5 after SetRect, so none is taken off
      // here: a left edge at 9.5 and a width of 100 give 109.5. The left edge must be in place
      // first.
      quad_[1].x = quad_[2].x = bounds_[1] = quad_[0].x + std::trunc(value);
      break;
    case Edge::kBottomByHeight:
      quad_[2].y = quad_[3].y = bounds_[3] = quad_[0].y + std::trunc(value);
      break;
    case Edge::kLeft:
      // The value wraps to a signed 16-bit number, without the half unit: 12.9 becomes 12 and
      // 40000 becomes -25536.
      quad_[0].x = quad_[3].x = bounds_[0] =
          static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(TruncateToInt32(value))));
      break;
    case Edge::kTop:
      quad_[0].y = quad_[1].y = bounds_[2] =
          static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(TruncateToInt32(value))));
      break;
  }
}

void Renderer2D::SetUVEdge(UVEdge edge, int32_t texel) {
  const float t = static_cast<float>(texel);
  switch (edge) {
    case UVEdge::kLeftU:
      quad_[0].u = quad_[3].u = t / texWidth_;
      break;
    case UVEdge::kTopV:
      quad_[0].v = quad_[1].v = t / texHeight_;
      break;
    case UVEdge::kRightU:
      quad_[1].u = quad_[2].u = t / texWidth_;
      break;
    case UVEdge::kBottomV:
      quad_[2].v = quad_[3].v = t / texHeight_;
      break;
  }
}

void Renderer2D::SetUVTexels(float x, float y, float width, float height) {
  // With no current texture the scale counts as 1, and the division still uses the recorded
  // texture size. At scale 1 and a size of 256, x 64 with width 64 gives u from 0.25 to 0.5.
  float us = 1.0f, vs = 1.0f;
  if (texture_ != nullptr) {
    us = texture_->GetUScale();
    vs = texture_->GetVScale();
  }
  SetUV(x * us / texWidth_, y * vs / texHeight_, (x + width) * us / texWidth_, (y + height) * vs / texHeight_);
}

void Renderer2D::SetEdgeColour(QuadSide side, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  // Rows follow the order of QuadSide (top, left, right, bottom), so the enum and this table must
  // change together.
  static const uint32_t kVertices[4][2] = {{0, 1}, {0, 3}, {1, 2}, {2, 3}};
  for (uint32_t v : kVertices[static_cast<int>(side)]) SetVertexColour(v, red, green, blue, alpha);
}

void Renderer2D::SetChannel(Channel channel, int16_t value) {
  for (uint32_t v = 0; v < 4; ++v) SetChannel(v, channel, value);
}

void Renderer2D::SetChannel(uint32_t vertex, Channel channel, int16_t value) {
  if (vertex > 3) return;
  // Clamped, not wrapped: 300 is stored as 255 and -5 as 0.
  const uint8_t c = ClampChannel(value);
  Vertex2D& v = quad_[vertex];
  switch (channel) {
    case Channel::kRed:
      v.r = c;
      break;
    case Channel::kGreen:
      v.g = c;
      break;
    case Channel::kBlue:
      v.b = c;
      break;
    case Channel::kAlpha:
      v.a = c;
      break;
  }
}

void Renderer2D::SetQuadCorners(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
  quad_[0].x = x0 - 0.5f;
  quad_[0].y = y0 - 0.5f;
  quad_[1].x = x1 - 0.5f;
  quad_[1].y = y1 - 0.5f;
  quad_[2].x = x2;
  quad_[2].y = y2;
  quad_[3].x = x3;
  quad_[3].y = y3;
  // The corners may form any shape in any order, so the bounds come from all four vertices and not
  // from fixed ones as in SetEdge.
  bounds_[0] = std::min({quad_[0].x, quad_[1].x, quad_[2].x, quad_[3].x});
  bounds_[1] = std::max({quad_[0].x, quad_[1].x, quad_[2].x, quad_[3].x});
  bounds_[2] = std::min({quad_[0].y, quad_[1].y, quad_[2].y, quad_[3].y});
  bounds_[3] = std::max({quad_[0].y, quad_[1].y, quad_[2].y, quad_[3].y});
}

void Renderer2D::DrawFreeQuad(bool withOrientation) {
  // Tested before the mapping, while the corners are still in target units like the clip
  // rectangle. A quad that passes is drawn whole; nothing is cut at the clip edges here.
  if (clipSwitch_ != 0 && Rejected()) return;
  if (withOrientation) ApplyOrientation();
  if (scaleSwitch_ != 0) {
    // The mapped corners overwrite the quad's own, so set the corners again before the next draw,
    // or they would be scaled twice.
    for (Vertex2D& v : quad_) {
      v.x = v.x * scaleX_ + offsetX_;
      v.y = v.y * scaleY_ + offsetY_;
    }
  }
  SubmitQuad();
}

void Renderer2D::DrawFilledRect(float x, float y, float width, float height, uint8_t red, uint8_t green,
                                uint8_t blue, uint8_t alpha) {
  EndBatch();
  SetRect(x, y, width, height);
  SetColour(red, green, blue, alpha);
  ClipQuadToRect();
}

void Renderer2D::DrawFrame(float x, float y, float width, float height, uint8_t red, uint8_t green, uint8_t blue,
                           uint8_t alpha) {
  EndBatch();
  // One screen pixel in target units; an unusable scale counts as 1.
  const float tx = scaleX_ > 0.0f && std::isfinite(scaleX_) ? 1.0f / scaleX_ : 1.0f;
  const float ty = scaleY_ > 0.0f && std::isfinite(scaleY_) ? 1.0f / scaleY_ : 1.0f;
  // The four bars lie inside the rectangle: top, bottom, left, right. At a vertical scale of 2 a
  // bar is 0.5 units high, so the bottom one starts at y + height - 0.5 and ends on the
  // rectangle's edge.
  const float edges[4][4] = {{x, y, width, ty},
                             {x, y + height - ty, width, ty},
                             {x, y, tx, height},
                             {x + width - tx, y, tx, height}};
  for (const auto& e : edges) {
    SetRect(e[0], e[1], e[2], e[3]);
    SetColour(red, green, blue, alpha);
    ClipQuadToRect();
  }
}

namespace {
// The casts keep the low byte after each shift: 0x80FF4000 gives alpha 128, red 255, green 64,
// blue 0.
void Unpack(uint32_t argb, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a) {
  *a = static_cast<uint8_t>(argb >> 24);
  *r = static_cast<uint8_t>(argb >> 16);
  *g = static_cast<uint8_t>(argb >> 8);
  *b = static_cast<uint8_t>(argb);
}
}  // namespace

void Renderer2D::DrawVerticalGradient(float x, float y, float width, float height, uint32_t topArgb,
                                      uint32_t bottomArgb) {
  uint8_t r, g, b, a;
  SetRect(x, y, width, height);
  Unpack(topArgb, &r, &g, &b, &a);
  // Top and bottom together cover all four vertices, so no colour of an earlier quad is left over.
  SetEdgeColour(QuadSide::kTop, r, g, b, a);
  Unpack(bottomArgb, &r, &g, &b, &a);
  SetEdgeColour(QuadSide::kBottom, r, g, b, a);
  if (texture_ != nullptr)
    DrawQuadClipped();
  else
    ClipQuadToRect();
}

void Renderer2D::DrawHorizontalGradient(float x, float y, float width, float height, uint32_t leftArgb,
                                        uint32_t rightArgb) {
  uint8_t r, g, b, a;
  SetRect(x, y, width, height);
  Unpack(leftArgb, &r, &g, &b, &a);
  SetEdgeColour(QuadSide::kLeft, r, g, b, a);
  Unpack(rightArgb, &r, &g, &b, &a);
  SetEdgeColour(QuadSide::kRight, r, g, b, a);
  // The current texture chooses the path; a caller who wants a plain gradient must have no texture
  // current.
  if (texture_ != nullptr)
    DrawQuadClipped();
  else
    ClipQuadToRect();
}

namespace {

// The cast comes first because isalpha is undefined for negative values. Bytes from 128 up count
// as letters, so accented characters do not break a word.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || static_cast<unsigned char>(c) >= 128; }

// Deletes one letter from the inside of the longest word (a word is a run
// of letters: spaces and digits end it); false when no word has an inside.
bool DeleteOneLetter(std::vector<char>* text) {
  // The text must end in a NUL; both the scan and the move below rely on it.
  char* s = text->data();
  size_t bestStart = 0, bestLength = 0;
  for (size_t i = 0; s[i] != '\0';) {
    if (!IsLetter(s[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (s[j] != '\0' && IsLetter(s[j])) ++j;
    // Strictly longer, so of several equally long words the first one loses the letter.
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  if (bestLength < 3) return false;
  // The letter before the word's last one: first and last letters stay.
  const size_t at = bestStart + bestLength - 2;
  // Moves the rest of the text down one byte, NUL included; memmove because the ranges overlap.
  // "Hello" becomes "Helo", then "Heo", then "Ho". The vector keeps its size.
  std::memmove(s + at, s + at + 1, std::strlen(s + at + 1) + 1);
  return true;
}

// Tests first, then deletes one letter at a time, looking for the longest word anew each round so
// the loss spreads. "Hello wide" cut to 8 bytes goes through "Helo wide" to "Heo wide". The loop
// ends when no word has an inside left, so the result can still be too long. The text must not
// point into the output vector, which is overwritten first.
template <typename Fits>
void Shorten(const char* text, std::vector<char>* out, Fits fits) {
  const char* t = text != nullptr ? text : "";
  out->assign(t, t + std::strlen(t) + 1);
  while (!fits(out->data()) && DeleteOneLetter(out)) {
  }
  // Drops the bytes left behind the new end, so the vector's size is the text plus its NUL.
  out->resize(std::strlen(out->data()) + 1);
}

}  // namespace

void Renderer2D::ShortenTextToWidth(CMenuFont* font, const char* text, float width, std::vector<char>* out) const {
  // Without a font nothing can be measured, so the text counts as fitting and is copied unchanged.
  Shorten(text, out, [&](const char* s) { return font == nullptr || GetScaledTextWidth(font, s) <= width; });
}

void Renderer2D::ShortenTextToWidth(int32_t fontIndex, const char* text, float width, std::vector<char>* out) const {
  ShortenTextToWidth(FontOfIndex(fontIndex), text, width, out);
}

void Renderer2D::ShortenTextToWidth(const char* text, int32_t bytes, std::vector<char>* out) const {
  // Compared as signed 64-bit, so a negative limit never fits instead of turning into a huge
  // unsigned one. The NUL is not counted.
  Shorten(text, out, [&](const char* s) { return static_cast<int64_t>(std::strlen(s)) <= bytes; });
}

float Renderer2D::GetTextWidthByIndex(int32_t fontIndex, const char* text) const {
  return GetScaledTextWidth(FontOfIndex(fontIndex), text);
}

float Renderer2D::GetTextWidthByIndexN(int32_t fontIndex, const char* text, int32_t n) const {
  return GetScaledTextWidthN(FontOfIndex(fontIndex), text, n);
}

float Renderer2D::GetScaledTextWidthN(CMenuFont* font, const char* text, int32_t n) const {
  if (font == nullptr) return 0.0f;
  return font->GetTextWidthN(text, n) * textScale_;
}

void Renderer2D::SetTextRotationFromRecord(const float record[3]) {
  SetTextRotation(record[0], record[1], record[2]);
}

void Renderer2D::ToScreen(float* x, float* y, bool addOffset) const {
  *x *= scaleX_;
  *y *= scaleY_;
  // Positions need the offset; widths and heights are mapped without it.
  if (addOffset) {
    *x += offsetX_;
    *y += offsetY_;
  }
}

// Fixed numbers, independent of the target size, scale and orientation.
void Renderer2D::GetVirtualScreen(float* left, float* top, float* right, float* bottom) const {
  *left = 0.0f;
  *top = 0.0f;
  *right = 640.0f;
  *bottom = 512.0f;
}

void Renderer2D::ClipTexturedQuadStaged() {
  if (clipStage_ == 1) ClipTexturedQuad();
}

void Renderer2D::SetScreenMode(uint8_t mode) {
  screenMode_ = mode;
  UpdateScreenScale();
}

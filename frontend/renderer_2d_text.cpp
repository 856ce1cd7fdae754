// Renderer2D's text: one textured quad per glyph (and one before it for
// its shadow) on the font's texture, inline codes for colours and small
// images, line breaks, word wrapping at the wrap edge, and blocks of lines
// placed and aligned inside the current quad. A whole text reaches the
// platform as one run of quads on one texture, so nothing is flushed in
// the middle of it unless an inline image changes the texture.
#include <cmath>
#include <cstring>

#include "frontend/menu_font.h"
#include "frontend/menu_script_handler.h"
#include "frontend/renderer_2d.h"
#include "base/float_convert.h"

namespace {

// A decimal number at p, read up to end; anything that is not a digit
// ends it. Kept within the int32 range.
int32_t ReadNumber(const char*& p, const char* end) {
  while (p < end && *p == ' ') ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  int64_t n = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    if (n < 100000000000LL) n = n * 10 + (*p - '0');
    ++p;
  }
  if (negative) n = -n;
  if (n > INT32_MAX) n = INT32_MAX;
  if (n < INT32_MIN) n = INT32_MIN;
  return static_cast<int32_t>(n);
}

}  // namespace

float Renderer2D::GetScaledTextWidth(CMenuFont* font, const char* text) const {
  if (font == nullptr) return 0.0f;
  return font->GetTextWidth(text) * textScale_;
}

void Renderer2D::SetTextRotation(float angle, float pivotX, float pivotY) {
  textAngle_ = angle;
  textPivotX_ = pivotX;
  textPivotY_ = pivotY;
}

void Renderer2D::GetTextRotation(float* angle, float* pivotX, float* pivotY) const {
  *angle = textAngle_;
  *pivotX = textPivotX_;
  *pivotY = textPivotY_;
}

void Renderer2D::ApplyTextRotation() {
  if (textAngle_ == 0.0f) return;
  if (rotationAxis_ == 1)
    RotateQuadAboutHorizontal(textAngle_, textPivotX_, textPivotY_);
  else if (rotationAxis_ == 2)
    RotateQuadAboutVertical(textAngle_, textPivotX_, textPivotY_);
  else
    RotateQuad(textAngle_, textPivotX_, textPivotY_);
}

// p points at byte 7. Answers where drawing goes on, or null when the code
// is cut off by the end of the text (nothing more is drawn then).
const char* Renderer2D::InlineCode(CMenuFont* font, const char* p, float* x, float y, uint8_t argAlpha,
                                   uint8_t colour[4]) {
  if (p[1] == '\0') return nullptr;
  if (p[1] != '(') return p + 2;  // the byte after 7 is dropped
  const char letter = p[2];
  if (letter == '\0') return nullptr;
  const char* arg = p + 3;
  const char* close = std::strchr(arg, ')');
  if (close == nullptr) return nullptr;
  const float scale = textScale_;
  if (letter == 'c') {
    const char* q = arg;
    const int32_t n = ReadNumber(q, close);
    if (n >= 0 && n < kInlineColours) {
      const InlineColour& e = colours_[n];
      bool shows = true;
      if (e.offTime > 0.0f) {
        const float t = blinkClock_ - e.phase, period = e.onTime + e.offTime;
        const float r = t - std::floor(t / period) * period;
        shows = r < e.onTime;
      }
      if (shows) {
        colour[0] = e.red;
        colour[1] = e.green;
        colour[2] = e.blue;
        colour[3] = static_cast<uint8_t>(e.alpha * argAlpha / 255);
      } else {
        colour[0] = colour[1] = colour[2] = colour[3] = 0;
      }
    }
  } else if (letter == 'i') {
    const char* q = arg;
    const int32_t n = ReadNumber(q, close);
    if (n >= 0 && n < kInlineImages) {
      const InlineImage& image = images_[n];
      const float lineHeight = font->GetLineHeight() * scale;
      if (image.texture != nullptr) {
        SetTexture(image.texture);
        const Vertex2D kept = quad_[0];
        SetColour(255, 255, 255, colour[3]);
        SetRect(*x + 2.0f,
                y + 2.0f + lineHeight / 2.0f - static_cast<float>(image.height) / 2.0f +
                    static_cast<float>(image.yOffset),
                static_cast<float>(image.width), static_cast<float>(image.height));
        SetUV(image.leftU, image.topV, image.rightU, image.bottomV);
        ApplyTextRotation();
        DrawQuadClipped();
        SetColour(kept.r, kept.g, kept.b, kept.a);
      }
      *x += static_cast<float>(image.width) + (font->GetSpacingA() + font->GetSpacingB()) * scale;
    }
  } else if (letter == 'r') {
    const char* q = arg;
    int32_t values[4] = {0, 0, 0, 255};
    for (int i = 0; i < 4 && q < close; ++i) {
      values[i] = ReadNumber(q, close);
      while (q < close && *q != ',') ++q;
      if (q < close) ++q;  // the comma
    }
    for (int i = 0; i < 4; ++i) colour[i] = static_cast<uint8_t>(static_cast<uint32_t>(values[i]));
  }
  return close + 1;
}

void Renderer2D::DrawText(CMenuFont* font, float x, float y, const char* text, uint8_t red, uint8_t green,
                          uint8_t blue, uint8_t alpha, uint8_t centre, uint8_t) {
  if (font == nullptr || text == nullptr || font->GetTexture() == nullptr) return;
  if (textObserver_ != nullptr && !inTextBlock_ && *text != '\0') textObserver_(textObserverContext_, text, std::strlen(text));
  CPlatformTexture* fontTexture = font->GetTexture();
  const float scale = textScale_;
  const float w = std::trunc(GetScaledTextWidth(font, text));
  if (centre != 0) x = x - w * 0.5f;
  if (x != std::trunc(x)) x = std::trunc(x + 0.99f);
  if (y != std::trunc(y)) y = std::trunc(y + 0.99f);
  const float lineStart = x;
  const float lineStep = font->GetLineHeight() * scale;
  // Wrapping measures words in the renderer's font; with none set, in the
  // font being drawn.
  CMenuFont* measure = font_ != nullptr ? font_ : font;
  uint8_t colour[4] = {red, green, blue, alpha};
  const float spacing = font->GetSpacingA() + font->GetSpacingB();

  const char* p = text;
  while (*p != '\0') {
    const auto c = static_cast<unsigned char>(*p);
    if (wrapEdge_ != 0.0f && c == ' ') {
      const float word = measure->GetWordWidth(p + 1) + font->GetCharAdvance(' ');
      if (wrapEdge_ <= x + word * scale) {
        y += lineStep;
        x = lineStart;
        ++p;
        continue;
      }
    }
    if (s_wave && c != 10) y += 15.0f * std::sin(x / 640.0f * 6.28f * 4.0f);
    if (c == 10) {
      y += lineStep;
      x = lineStart;
      ++p;
      continue;
    }
    if (c == 7) {
      p = InlineCode(font, p, &x, y, alpha, colour);
      if (p == nullptr) return;
      continue;
    }
    ++p;
    if (c < 32) continue;
    if (c == ' ') {
      x += font->GetCharAdvance(' ') * scale;
      continue;
    }
    const MenuGlyph* g = font->GetGlyph(c);
    if (g == nullptr || g->width == 0.0f) g = font->GetGlyph('*');
    if (g == nullptr) continue;
    x += g->before * scale;
    const float gw = g->width * scale, gh = g->height * scale;
    const float* uv = g->corners;
    if (font->HasShadow()) {
      SetTexture(fontTexture);
      SetColour(0, 0, 0, colour[3]);
      SetRect(x + 2.0f, y + 2.0f + g->spare, gw, gh);
      SetVertexUVs(uv[0], uv[1], uv[2], uv[3], uv[4], uv[5], uv[6], uv[7]);
      ApplyTextRotation();
      DrawQuadClipped();
    }
    SetTexture(fontTexture);
    SetColour(colour[0], colour[1], colour[2], colour[3]);
    if (font->HasShading()) {
      const auto shade = [](uint8_t v) { return static_cast<uint8_t>(v * 4 / 6); };
      SetVertexColour(3, shade(colour[0]), shade(colour[1]), shade(colour[2]), colour[3]);
      SetVertexColour(2, shade(colour[0]), shade(colour[1]), shade(colour[2]), colour[3]);
    }
    SetRect(x, y + g->spare, gw, gh);
    SetVertexUVs(uv[0], uv[1], uv[2], uv[3], uv[4], uv[5], uv[6], uv[7]);
    ApplyTextRotation();
    DrawQuadClipped();
    x += (g->width + g->after + spacing) * scale;
  }
}

void Renderer2D::DrawTextById(int32_t fontIndex, float x, float y, const char* text, uint8_t red, uint8_t green,
                              uint8_t blue, uint8_t alpha, uint8_t centre, uint8_t unused) {
  if (fontIndex < 0 || g_menuScriptHandler == nullptr) return;
  CMenuFont* font = g_menuScriptHandler->GetFont(static_cast<uint32_t>(fontIndex));
  if (font != nullptr) DrawText(font, x, y, text, red, green, blue, alpha, centre, unused);
}

void Renderer2D::DrawTextBlock(const char* text, int32_t length) {
  if (text == nullptr || font_ == nullptr) return;
  // The block's copy is as long as the text (a length beyond it stops at
  // the NUL); the buffer is kept, so it only grows.
  const size_t n = length < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(length));
  if (blockBuffer_.size() < n + 1) blockBuffer_.resize(n + 1);
  char* buffer = blockBuffer_.data();
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  if (textObserver_ != nullptr && n != 0) textObserver_(textObserverContext_, buffer, n);

  const float scale = textScale_;
  const int64_t b = TruncateToInt32(GetScaledTextWidth(font_, buffer));
  switch (fontStyle_ & 7) {
    case 1: {
      const int64_t sum = static_cast<int64_t>(TruncateToInt32(quad_[0].x)) + TruncateToInt32(quad_[1].x) - b;
      quad_[0].x = static_cast<float>(sum >> 1);
      break;
    }
    case 2:
      quad_[0].x = static_cast<float>(static_cast<int64_t>(TruncateToInt32(quad_[1].x)) - b);
      break;
    case 3:
      font_->WrapText(buffer, bounds_[1] - bounds_[0]);
      break;
    default:
      break;
  }
  const float left = quad_[0].x;
  float y = quad_[0].y;
  // The colour is read once: a glyph's drawing overwrites vertex 0, and an
  // "r" code in one line must not carry into the next.
  const uint8_t red = quad_[0].r, green = quad_[0].g, blue = quad_[0].b, alpha = quad_[0].a;
  CMenuFont* font = font_;
  const float lineStep = font->GetLineHeight() * scale;

  char* line = buffer;
  char* const end = buffer + std::strlen(buffer);
  while (line <= end) {
    char* feed = static_cast<char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    if (feed != nullptr) *feed = '\0';
    float x = left;
    switch (fontStyle_ & 3) {
      case 1:
        x = left + (static_cast<float>(b) - GetScaledTextWidth(font, line)) / 2.0f;
        break;
      case 2:
        x = left + static_cast<float>(b) - GetScaledTextWidth(font, line);
        break;
      default:
        break;
    }
    inTextBlock_ = true;
    DrawText(font, x, y, line, red, green, blue, alpha, 0);
    inTextBlock_ = false;
    y += lineStep;
    if (feed == nullptr) break;
    line = feed + 1;
  }
}

// CMenuFont: reading the font record, loading its texture, and the text
// measuring rules. The five width rules (CharWidth, GetCharAdvance,
// GetTextWidth, GetTextWidthN, GetLineWidth) treat spaces, the spacings,
// fixed pitch and code 7 differently on purpose: each screen measures with
// the one it was laid out with.
#include "frontend/menu_font.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "base/float_convert.h"
#include "base/platform.h"

namespace {

// Copies the bytes because p need not be aligned for a float; they are taken in the machine's own
// byte order.
float ReadF32(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

// A record holds 32 bytes for each glyph from code 32 to 255, 7168 in all, and then the font's
// metrics. A wrong size is refused before any member changes.
bool CMenuFont::InitFromRecord(const uint8_t* record, size_t size) {
  if (record == nullptr || size != kRecordSize) return false;
  widest_ = 0.0f;
  for (int i = 0; i < kGlyphCount; ++i) {
    const uint8_t* g = record + 32 * i;
    const float left = ReadF32(g), top = ReadF32(g + 4), right = ReadF32(g + 8), bottom = ReadF32(g + 12);
    MenuGlyph& glyph = glyphs_[i];
    // Corners are x, y pairs going round from the top left; LoadTexture relies on x at even and y
    // at odd places.
    const float corners[8] = {left, top, right, top, right, bottom, left, bottom};
    std::memcpy(glyph.corners, corners, sizeof corners);
    glyph.width = ReadF32(g + 16);
    glyph.height = ReadF32(g + 20);
    glyph.before = ReadF32(g + 24);
    glyph.after = ReadF32(g + 28);
    glyph.spare = 0.0f;
    if (glyph.width > widest_) widest_ = glyph.width;
  }
  spacingA_ = ReadF32(record + 7168);
  lineHeight_ = ReadF32(record + 7172);
  thirdMetric_ = ReadF32(record + 7176);
  spaceWidth_ = ReadF32(record + 7180);
  // One bit per flag: a byte of 5 sets flag0_ and textureFlag_ and clears flag1_.
  const uint8_t flags = record[7184];
  flag0_ = flags & 1;
  flag1_ = (flags >> 1) & 1;
  textureFlag_ = (flags >> 2) & 1;
  spacingB_ = ReadF32(record + 7188);
  return true;
}

void CMenuFont::LoadTextureNamed(const char* name) {
  std::strncpy(textureName_, name != nullptr ? name : "", 32);
  // strncpy writes no terminator when the name has 32 characters or more.
  textureName_[32] = '\0';
  LoadTexture();
}

// Turns the corners from texels into fractions of the texture in place, so InitFromRecord must
// have filled them afresh before each load.
void CMenuFont::LoadTexture() {
  if (g_platform == nullptr) return;
  texture_ = g_platform->LoadTexture(-1, textureName_, nullptr, textureFlag_ != 0);
  if (texture_ == nullptr) return;
  float w = static_cast<float>(texture_->GetWidth());
  float h = static_cast<float>(texture_->GetHeight());
  // This font's corners are divided by a fixed 256 by 1024, whatever size the loaded texture
  // reports.
  if (strcasecmp(textureName_, "YellowBord") == 0) {
    w = 256.0f;
    h = 1024.0f;
  }
  // A texture without a size keeps the corners in texels.
  if (!(w > 0.0f) || !(h > 0.0f)) return;
  for (MenuGlyph& glyph : glyphs_)
    for (int c = 0; c < 8; c += 2) {
      glyph.corners[c] /= w;
      glyph.corners[c + 1] /= h;
    }
}

void CMenuFont::SetFixedPitch(bool on, float width) {
  fixedPitch_ = on;
  // A width of -1 picks the widest glyph, which InitFromRecord has to have found first.
  if (on) pitch_ = width == -1.0f ? widest_ : width;
}

// Null outside codes 32 to 255. In fixed pitch the result points to one shared glyph that the next
// call overwrites, so use it before asking for another.
const MenuGlyph* CMenuFont::GetGlyph(uint32_t code) {
  if (code < 32 || code > 255) return nullptr;
  const MenuGlyph& glyph = glyphs_[code - 32];
  if (!fixedPitch_) return &glyph;
  fixedGlyph_ = glyph;
  const int32_t d = TruncateToInt32(pitch_ - glyph.width);
  // Shares the spare room between both sides, the odd unit going after: pitch 20 and width 13
  // leave 7, split into 3 and 4. floor keeps this rule for glyphs wider than the pitch, where -3
  // becomes -2 and -1.
  const int32_t half = static_cast<int32_t>(std::floor(d / 2.0));
  fixedGlyph_.before = static_cast<float>(half);
  fixedGlyph_.after = static_cast<float>(static_cast<int64_t>(d) - half);
  return &fixedGlyph_;
}

float CMenuFont::CharWidth(uint32_t code) {
  // A negative width marks a line break for the caller.
  if (code == 10) return -1.0f;
  if (fixedPitch_) return pitch_ + spacingA_ + spacingB_;
  if (code == 32) return spaceWidth_;
  const MenuGlyph* g = GetGlyph(code);
  if (g == nullptr) return 0.0f;
  return g->before + g->width + g->after + spacingA_ + spacingB_;
}

float CMenuFont::GetCharAdvance(uint32_t code) {
  if (code < 32) return 0.0f;
  if (code == 32) return fixedPitch_ ? CharWidth(32) : spaceWidth_;
  const MenuGlyph* g = GetGlyph(code);
  // g is not null for codes up to 255, which the callers here keep to by reading unsigned
  // characters.
  return g->before + g->width + g->after + spacingA_ + spacingB_;
}

float CMenuFont::GetTextWidth(const char* text) {
  if (text == nullptr) return 0.0f;
  float widest = 0.0f, line = 0.0f;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p == 10) {
      if (line > widest) widest = line;
      line = 0.0f;
      continue;
    }
    // Code 7 and the character after it take no width; if that character is an opening bracket,
    // everything up to the closing one is skipped too. Only the A counts in code 7 followed by
    // "(12)A".
    if (*p == 7) {
      if (p[1] == 0) break;
      ++p;
      if (*p == '(') {
        while (p[1] != 0 && *p != ')') ++p;
      }
      continue;
    }
    line += GetCharAdvance(*p);
  }
  return line > widest ? line : widest;
}

// Code 7 has no special meaning here: it adds 0 itself, but the characters after it are measured.
float CMenuFont::GetTextWidthN(const char* text, int32_t n) {
  if (text == nullptr) return 0.0f;
  float widest = 0.0f, line = 0.0f;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (int32_t i = 0; i < n && p[i] != 0; ++i) {
    if (p[i] == 10) {
      if (line > widest) widest = line;
      line = 0.0f;
      continue;
    }
    line += GetCharAdvance(p[i]);
  }
  return line > widest ? line : widest;
}

float CMenuFont::GetTextHeight(const char* text, int32_t n) {
  // Empty or null text still has the height of one line; a negative n counts to the end of the
  // text.
  int32_t lines = 1;
  if (text != nullptr)
    for (int32_t i = 0; (n < 0 || i < n) && text[i] != '\0'; ++i) lines += text[i] == '\n';
  return static_cast<float>(lines) * lineHeight_;
}

float CMenuFont::GetLineWidth(const char* text) {
  if (text == nullptr) return 0.0f;
  float width = 0.0f;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p >= 32; ++p) {
    if (*p == 32) {
      width += GetCharAdvance(32);
      continue;
    }
    const MenuGlyph* g = GetGlyph(*p);
    // Leaves out the room before and after the glyph, unlike GetCharAdvance.
    width += g->width + spacingA_ + spacingB_;
  }
  return width;
}

float CMenuFont::GetWordWidth(const char* text) {
  if (text == nullptr) return 0.0f;
  float width = 0.0f;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p >= 33; ++p) width += GetCharAdvance(*p);
  return width;
}

// Breaks by turning spaces into newlines, so the text keeps its length. With 10 per character and
// width 70, "aaa bbb ccc" fits up to "bbb" at exactly 70, and the space before "ccc" becomes the
// break. A word too wide by itself stays whole.
int32_t CMenuFont::WrapLine(char* line, size_t length, float width) {
  int32_t breaks = 0;
  size_t start = 0;  // the current line's first character
  size_t pos = 0;
  while (pos < length) {
    const size_t wordStart = pos;
    while (pos < length && line[pos] != ' ') ++pos;
    // Measure from the line start to the end of this word.
    if (GetTextWidthN(line + start, static_cast<int32_t>(pos - start)) > width && wordStart > start &&
        line[wordStart - 1] == ' ') {
      line[wordStart - 1] = '\n';
      start = wordStart;
      ++breaks;
    }
    if (pos < length) ++pos;  // the space
  }
  return breaks;
}

int32_t CMenuFont::WrapText(char* text, float width) {
  if (text == nullptr || text[0] == '\0') return 0;
  int32_t count = 0;
  char* line = text;
  for (;;) {
    char* end = std::strchr(line, '\n');
    // Found before wrapping, so the newlines that WrapLine adds are not counted again.
    const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
    count += WrapLine(line, length, width);
    if (end == nullptr) break;
    ++count;  // the break already there
    line = end + 1;
  }
  // Old and new breaks together, one less than the number of lines.
  return count;
}

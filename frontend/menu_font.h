// CMenuFont: a bitmap font of the loaded program: 224 glyphs for the
// character codes 32 to 255, each a rectangle of one texture with its width
// and spacing, plus font-wide spacing, line height and space width. It
// measures and wraps text; drawing is the renderer's.
//
// The program file holds each font as a 7200-byte record (little-endian):
// 224 glyphs of 8 f32 (left, top, right, bottom in texels, width, height,
// space before, space after) from offset 0; then f32 spacing A at 7168,
// line height 7172, an unused metric 7176, space width 7180, a flag byte
// at 7184 (bit 0 shadow, bit 1 shading, bit 2 alpha-mask texture) and f32
// spacing B at 7188; the rest is zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script_vm/menu_item.h"

class CPlatformTexture;

struct MenuGlyph {
  // Corner texture coordinates (u, v): left-top, right-top, right-bottom,
  // left-bottom.
  float corners[8] = {};
  float width = 0.0f;
  float height = 0.0f;
  float before = 0.0f;
  float after = 0.0f;
  float spare = 0.0f;
};

class CMenuFont : public CMenuItem {
 public:
  static constexpr size_t kRecordSize = 7200;
  static constexpr int kGlyphCount = 224;

  CMenuFont() { SetKind(Kind::kFont); }
  ~CMenuFont() override = default;
  virtual void ForgetTexture() { texture_ = nullptr; }

  // From the program's record; false (and an empty font) for a record of
  // another size.
  bool InitFromRecord(const uint8_t* record, size_t size);
  void LoadTextureNamed(const char* name);
  void LoadTexture();
  // The texture loaded again by its kept name.
  void Reload() override { LoadTexture(); }
  void SetFixedPitch(bool on, float width);

  const MenuGlyph* GetGlyph(uint32_t code);
  float CharWidth(uint32_t code);
  float GetMaxGlyphWidth() const { return widest_; }
  float GetCharAdvance(uint32_t code);
  float GetTextWidth(const char* text);
  float GetTextWidthN(const char* text, int32_t n);
  float GetLineHeight() const { return lineHeight_; }
  float GetTextHeight(const char* text, int32_t n);
  float GetLineWidth(const char* text);
  float GetWordWidth(const char* text);
  // Replaces spaces by line feeds so that every line fits the width;
  // answers the number of line breaks (those already there included).
  int32_t WrapText(char* text, float width);

  CPlatformTexture* GetTexture() const { return texture_; }
  const char* GetTextureName() const { return textureName_; }
  bool HasShadow() const { return flag0_ != 0; }
  bool HasShading() const { return flag1_ != 0; }
  bool IsFixedPitch() const { return fixedPitch_ != 0; }
  float GetSpacingA() const { return spacingA_; }
  float GetSpacingB() const { return spacingB_; }
  float GetSpaceWidth() const { return spaceWidth_; }

 private:
  int32_t WrapLine(char* line, size_t length, float width);

  char textureName_[33] = {};
  CPlatformTexture* texture_ = nullptr;
  MenuGlyph glyphs_[kGlyphCount];
  float spacingA_ = 0.0f;
  float spacingB_ = 0.0f;
  float lineHeight_ = 0.0f;
  float widest_ = 0.0f;
  float thirdMetric_ = 0.0f;
  float spaceWidth_ = 0.0f;
  uint8_t flag0_ = 0, flag1_ = 0;
  uint8_t textureFlag_ = 1;
  MenuGlyph fixedGlyph_;
  uint8_t fixedPitch_ = 0;
  float pitch_ = 0.0f;
};

// The item as a font, or null for an item of another kind.
inline CMenuFont* AsMenuFont(CMenuItem* item) {
  return item != nullptr && item->GetKind() == CMenuItem::Kind::kFont ? static_cast<CMenuFont*>(item) : nullptr;
}

// Fuzz target: text through the 2D renderer into a recording platform. The
// input gives the synthetic font's metrics (spacing, line height, space
// width, one glyph's width, the shadow and shading switches), the block's
// style, the wrap edge, the text scale, the position and the rectangle,
// then the text bytes; the text is drawn with DrawText (centred or not)
// and as a block of a length the input gives. Every quad handed over must
// carry the font's texture.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/menu_font.h"
#include "frontend/renderer_2d.h"
#include "frontend/test_support/frontend_test_kit.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  float Float() {
    float v = 0.0f;
    if (at + 4 <= size) std::memcpy(&v, data + at, 4);
    at += 4;
    return v;
  }
  uint8_t Byte() { return at < size ? data[at++] : (at++, 0); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RecordingPlatform* platform = [] {
    auto* p = new RecordingPlatform;
    p->AddTexture("font", 256, 256);
    return p;
  }();
  Reader in{data, size};
  std::vector<uint8_t> record = SyntheticFontRecord();
  const uint8_t flags = in.Byte();
  const uint8_t style = in.Byte();
  const uint8_t glyph = in.Byte();
  const uint8_t centre = in.Byte();
  const float spacingA = in.Float(), lineHeight = in.Float(), spaceWidth = in.Float(), glyphWidth = in.Float();
  const float wrap = in.Float(), scale = in.Float(), x = in.Float(), y = in.Float(), w = in.Float();
  const int32_t length = static_cast<int32_t>(in.Byte() | in.Byte() << 8) - 1;
  std::memcpy(record.data() + 7168, &spacingA, 4);
  std::memcpy(record.data() + 7172, &lineHeight, 4);
  std::memcpy(record.data() + 7180, &spaceWidth, 4);
  record[7184] = flags & 3;
  if (glyph >= 32) std::memcpy(record.data() + 32 * (glyph - 32) + 16, &glyphWidth, 4);
  CMenuFont font;
  Check(font.InitFromRecord(record.data(), record.size()));
  font.LoadTextureNamed("font");
  Check(font.GetTexture() != nullptr);

  const std::string text(reinterpret_cast<const char*>(data) + (in.at < size ? in.at : size),
                         in.at < size ? size - in.at : 0);
  g_renderer2D.ResetForTest();
  g_renderer2D.SetTargetSize(1024, 768);
  g_renderer2D.Reset(1);
  g_renderer2D.SetTextScale(scale);
  g_renderer2D.SetWrapEdge(wrap);
  platform->calls.clear();
  g_renderer2D.DrawText(&font, x, y, text.c_str(), 1, 2, 3, 4, centre & 1);
  g_renderer2D.SetFont(flags & 4 ? &font : nullptr);
  g_renderer2D.SetFontStyle(style);
  g_renderer2D.SetColour(9, 8, 7, 6);
  g_renderer2D.SetRect(x, y, w, lineHeight);
  g_renderer2D.DrawTextBlock(text.c_str(), length);
  g_renderer2D.Flush();
  for (const RecordingPlatform::Call& c : platform->calls)
    if (c.kind == RecordingPlatform::Call::kAddQuad) Check(c.texture == font.GetTexture());
  g_renderer2D.ResetForTest();
  return 0;
}

// The 2D renderer's text on the synthetic font and a recording platform.
// Synthetic glyph of code c: width 6 + c % 3, height 16, 1 before, 2 after,
// spacing 0.5 + 0.25, line height 18, space 5; so "A" (width 8) advances
// 11.75, "B" (6) 9.75, "C" (7) 10.75, "a" (7) 10.75, "b" (8) 11.75, "c"
// (6) 9.75, "d" (7) 10.75. A glyph quad starts at x + 1 (its space before),
// and SetRect moves it by -0.5.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frontend/menu_font.h"
#include "frontend/renderer_2d.h"
#include "frontend/test_support/frontend_test_kit.h"

namespace {

using Call = RecordingPlatform::Call;

class Text2DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_renderer2D.ResetForTest();
    g_renderer2D.SetTargetSize(1024.0f, 768.0f);
    g_renderer2D.Reset(1);
    platform.AddTexture("font", 256, 256);
    MakeFont(&font, 0);
  }
  void TearDown() override {
    g_renderer2D.ResetForTest();
    Renderer2D::s_wave = false;
  }

  // flags: bit 0 shadow, bit 1 shading. zeroWidth: a code whose glyph is
  // made 0 wide.
  void MakeFont(CMenuFont* f, uint8_t flags, int zeroWidth = -1) {
    std::vector<uint8_t> record = SyntheticFontRecord();
    record[7184] = flags;
    if (zeroWidth >= 32) {
      const float zero = 0.0f;
      std::memcpy(record.data() + 32 * (zeroWidth - 32) + 16, &zero, 4);
    }
    ASSERT_TRUE(f->InitFromRecord(record.data(), record.size()));
    f->LoadTextureNamed("font");
    ASSERT_NE(f->GetTexture(), nullptr);
  }

  std::vector<Call> Quads() { return platform.Quads(); }

  RecordingPlatform platform;
  CMenuFont font;
};

TEST_F(Text2DTest, StartPositionsRoundUpWhenNotWhole) {
  const struct {
    const char* what;
    float x, y;
    const char* text;
    bool centre;
    float left, top;  // first glyph quad's corner
  } rows[] = {
      {"x 10.5 starts at 11", 10.5f, 20, "A", false, 11.5f, 19.5f},
      {"x 10.005 starts at 10", 10.005f, 20, "A", false, 10.5f, 19.5f},
      {"x 10 stays", 10, 20, "A", false, 10.5f, 19.5f},
      {"y 20.2 starts at 21", 10, 20.2f, "A", false, 10.5f, 20.5f},
      {"negative x -3.5 goes to trunc(-2.51) = -2", -3.5f, 0, "A", false, -1.5f, -0.5f},
      // "AC" is 22.5 wide: 200 - 22 x 0.5 = 189.
      {"centred", 200, 0, "AC", true, 189.5f, -0.5f},
      // "A" is 11.75 wide: 200 - 11 x 0.5 = 194.5, then 195.
      {"centred, odd width", 200, 0, "A", true, 195.5f, -0.5f},
  };
  g_renderer2D.SetClipRect(-100, -100, 1000, 700);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    platform.calls.clear();
    g_renderer2D.DrawText(&font, row.x, row.y, row.text, 255, 255, 255, 255, row.centre ? 1 : 0);
    const auto quads = Quads();
    ASSERT_FALSE(quads.empty());
    EXPECT_FLOAT_EQ(quads[0].v[0].x, row.left);
    EXPECT_FLOAT_EQ(quads[0].v[0].y, row.top);
  }
}

TEST_F(Text2DTest, GlyphsAdvanceAndCarryTheirCoordinates) {
  g_renderer2D.DrawText(&font, 10, 20, "AB C\nA", 1, 2, 3, 4, 0);
  const auto quads = Quads();
  ASSERT_EQ(quads.size(), 4u);
  // A at 11 (8 wide), B at 10 + 11.75 + 1, a space of 5, C after it,
  // then the second line back at 10, 18 lower.
  const float left[4] = {10.5f, 22.25f, 37.0f, 10.5f};
  const float width[4] = {8, 6, 7, 8};
  const float top[4] = {19.5f, 19.5f, 19.5f, 37.5f};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(quads[i].v[0].x, left[i]);
    EXPECT_FLOAT_EQ(quads[i].v[1].x - quads[i].v[0].x, width[i]);
    EXPECT_FLOAT_EQ(quads[i].v[0].y, top[i]);
    EXPECT_FLOAT_EQ(quads[i].v[3].y - quads[i].v[0].y, 16.0f);
    EXPECT_EQ(quads[i].v[0].r, 1);
    EXPECT_EQ(quads[i].v[0].b, 3);
    EXPECT_EQ(quads[i].v[0].a, 4);
  }
  // Glyph A (code 65, index 33) sits at texel (16, 32) of the 256 x 256 font.
  EXPECT_FLOAT_EQ(quads[0].v[0].u, 16.0f / 256.0f);
  EXPECT_FLOAT_EQ(quads[0].v[0].v, 32.0f / 256.0f);
  EXPECT_FLOAT_EQ(quads[0].v[2].u, 24.0f / 256.0f);
  EXPECT_FLOAT_EQ(quads[0].v[2].v, 48.0f / 256.0f);
}

TEST_F(Text2DTest, ShadowsAndShading) {
  CMenuFont shadowed, shaded;
  MakeFont(&shadowed, 1);
  MakeFont(&shaded, 2);
  g_renderer2D.DrawText(&shadowed, 10, 20, "AB", 200, 100, 50, 99, 0);
  auto quads = Quads();
  ASSERT_EQ(quads.size(), 4u);
  const float left[4] = {12.5f, 10.5f, 24.25f, 22.25f};
  const float top[4] = {21.5f, 19.5f, 21.5f, 19.5f};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(quads[i].v[0].x, left[i]);
    EXPECT_FLOAT_EQ(quads[i].v[0].y, top[i]);
    const bool shadow = i % 2 == 0;
    EXPECT_EQ(quads[i].v[2].r, shadow ? 0 : 200);
    EXPECT_EQ(quads[i].v[2].g, shadow ? 0 : 100);
    EXPECT_EQ(quads[i].v[2].a, 99);
  }
  // One run on one texture: the only flush is the change to the font.
  const auto& calls = platform.calls;
  size_t firstQuad = 0;
  while (calls[firstQuad].kind != Call::kAddQuad) ++firstQuad;
  for (size_t i = firstQuad; i < calls.size(); ++i) EXPECT_NE(calls[i].kind, Call::kFlushQuads);

  platform.calls.clear();
  g_renderer2D.DrawText(&shaded, 10, 20, "A", 200, 100, 50, 99, 0);
  quads = Quads();
  ASSERT_EQ(quads.size(), 1u);
  // Vertices 3 and 2 get 4/6 of each channel, whole-number division.
  const uint8_t expect[4][4] = {{200, 100, 50, 99}, {200, 100, 50, 99}, {133, 66, 33, 99}, {133, 66, 33, 99}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(quads[0].v[i].r, expect[i][0]);
    EXPECT_EQ(quads[0].v[i].g, expect[i][1]);
    EXPECT_EQ(quads[0].v[i].b, expect[i][2]);
    EXPECT_EQ(quads[0].v[i].a, expect[i][3]);
  }
}

TEST_F(Text2DTest, AZeroWidthGlyphIsDrawnAsAStar) {
  CMenuFont f;
  MakeFont(&f, 0, 200);
  g_renderer2D.DrawText(&f, 0, 0, "\xC8", 255, 255, 255, 255, 0);
  const auto quads = Quads();
  ASSERT_EQ(quads.size(), 1u);
  // '*' (42) is 6 wide, at texel (160, 0).
  EXPECT_FLOAT_EQ(quads[0].v[1].x - quads[0].v[0].x, 6.0f);
  EXPECT_FLOAT_EQ(quads[0].v[0].u, 160.0f / 256.0f);
}

TEST_F(Text2DTest, InlineCodes) {
  const struct {
    const char* what;
    const char* text;
    size_t quads;
    uint8_t last[4];  // r, g, b, a of the last quad
    float lastLeft;
  } rows[] = {
      {"red", "A\x07(r255,0,0)B", 2, {255, 0, 0, 255}, 22.25f},
      {"blue with alpha", "A\x07(r0,0,255,128)B", 2, {0, 0, 255, 128}, 22.25f},
      {"commas after the code are text", "\x07(r255,0,0)A,B", 3, {255, 0, 0, 255}, 0},
      {"a colour code: the table is zero, so transparent", "A\x07(c0)B", 2, {0, 0, 0, 0}, 22.25f},
      {"colour number outside 0-9: nothing", "A\x07(c12)B", 2, {10, 20, 30, 40}, 22.25f},
      {"image number outside 0-15: nothing", "A\x07(i16)B", 2, {10, 20, 30, 40}, 22.25f},
      {"an empty image: no quad, no advance", "A\x07(i3)B", 2, {10, 20, 30, 40}, 23.0f},
      {"an unknown letter is skipped", "A\x07(z9)B", 2, {10, 20, 30, 40}, 22.25f},
      {"the byte after 7 is dropped", "A\x07xB", 2, {10, 20, 30, 40}, 22.25f},
      {"7 as the last byte", "A\x07", 1, {10, 20, 30, 40}, 10.5f},
      {"nothing after the bracket", "A\x07(", 1, {10, 20, 30, 40}, 10.5f},
      {"no closing bracket", "A\x07(r255,0,0B", 1, {10, 20, 30, 40}, 10.5f},
      {"control bytes are skipped", "A\x01\x1f" "B", 2, {10, 20, 30, 40}, 22.25f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    platform.calls.clear();
    g_renderer2D.DrawText(&font, 10, 0, row.text, 10, 20, 30, 40, 0);
    const auto quads = Quads();
    ASSERT_EQ(quads.size(), row.quads);
    const Vertex2D& v = quads.back().v[0];
    EXPECT_EQ(v.r, row.last[0]);
    EXPECT_EQ(v.g, row.last[1]);
    EXPECT_EQ(v.b, row.last[2]);
    EXPECT_EQ(v.a, row.last[3]);
    if (row.lastLeft != 0) {
      EXPECT_FLOAT_EQ(v.x, row.lastLeft);
    }
  }
}

TEST_F(Text2DTest, InlineImages) {
  FakeTexture* icon = platform.AddTexture("icon", 32, 32);
  g_renderer2D.SetInlineImage(3, icon, 0.0f, 0.0f, 0.5f, 0.5f, 12, 10, 1);
  platform.calls.clear();
  g_renderer2D.DrawText(&font, 10, 0, "A\x07(i3)B", 10, 20, 30, 40, 0);
  const auto quads = Quads();
  ASSERT_EQ(quads.size(), 3u);
  // After A, x = 21.75; the image at (x + 2, 2 + 18 / 2 - 10 / 2 + 1) =
  // (23.75, 7), white at the text's alpha, its own size, unscaled.
  EXPECT_EQ(quads[1].texture, icon);
  EXPECT_FLOAT_EQ(quads[1].v[0].x, 23.25f);
  EXPECT_FLOAT_EQ(quads[1].v[0].y, 6.5f);
  EXPECT_FLOAT_EQ(quads[1].v[2].x - quads[1].v[0].x, 12.0f);
  EXPECT_FLOAT_EQ(quads[1].v[2].u, 0.5f);
  EXPECT_EQ(quads[1].v[0].r, 255);
  EXPECT_EQ(quads[1].v[0].a, 40);
  // B after 21.75 + 12 + 0.75, in the text's colour on the font again.
  EXPECT_EQ(quads[2].texture, font.GetTexture());
  EXPECT_FLOAT_EQ(quads[2].v[0].x, 35.0f);
  EXPECT_EQ(quads[2].v[0].r, 10);
  // The image changes the texture, so the run is flushed twice.
  EXPECT_EQ(platform.Count(Call::kFlushQuads), 3);
}

TEST_F(Text2DTest, WrappingAtTheWrapEdge) {
  const struct {
    const char* what;
    float edge;
    const char* text;
    float secondLeft, secondTop;
  } rows[] = {
      // After "AAA" from 250, x = 285.25; the next word and a space
      // measure 35.25 + 5, reaching 325.5.
      {"the word reaches the edge: new line", 300, "AAA AAA", 250.5f, 17.5f},
      {"the word fits: the space is drawn", 400, "AAA AAA", 290.75f, -0.5f},
      {"reaching it exactly wraps", 325.5f, "AAA AAA", 250.5f, 17.5f},
      {"no wrap edge", 0, "AAA AAA", 290.75f, -0.5f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    platform.calls.clear();
    g_renderer2D.SetWrapEdge(row.edge);
    g_renderer2D.DrawText(&font, 250, 0, row.text, 255, 255, 255, 255, 0);
    const auto quads = Quads();
    ASSERT_EQ(quads.size(), 6u);
    EXPECT_FLOAT_EQ(quads[3].v[0].x, row.secondLeft);
    EXPECT_FLOAT_EQ(quads[3].v[0].y, row.secondTop);
  }
  // A space as the last byte measures an empty word: 285.25 + 5 < 300.
  platform.calls.clear();
  g_renderer2D.SetWrapEdge(300);
  g_renderer2D.DrawText(&font, 250, 0, "AAA A", 255, 255, 255, 255, 0);
  g_renderer2D.DrawText(&font, 250, 0, "AAA ", 255, 255, 255, 255, 0);
  EXPECT_EQ(Quads().size(), 7u);
}

TEST_F(Text2DTest, TheWaveLiftsGlyphsAfterTheFirst) {
  Renderer2D::s_wave = true;
  g_renderer2D.DrawText(&font, 0, 100, "AB", 255, 255, 255, 255, 0);
  const auto quads = Quads();
  ASSERT_EQ(quads.size(), 2u);
  // Before A: sin(0) = 0. Before B (x = 11.75): 15 sin(11.75 / 640 x
  // 6.28 x 4) = 6.67518.
  EXPECT_FLOAT_EQ(quads[0].v[0].y, 99.5f);
  EXPECT_NEAR(quads[1].v[0].y, 99.5f + 6.67518f, 1e-3);
}

TEST_F(Text2DTest, BlocksArePlacedAndAligned) {
  // "ab" is 22.5 wide (B = 22), "cd" 20.5; the rectangle 100-300 becomes
  // 99.5-299.5.
  const struct {
    const char* what;
    uint32_t style;
    const char* text;
    float rectWidth;
    float firstLeft, secondLeft, secondTop;
  } rows[] = {
      // (99 + 299 - 22) >> 1 = 188; "ab" at 188 - 0.25 -> 188, "cd" at 188.75 -> 189.
      {"centred", 1, "ab\ncd", 200, 188.5f, 189.5f, 67.5f},
      // 299 - 22 = 277; "ab" at 276.5 -> 277, "cd" at 278.5 -> 279.
      {"right", 2, "ab\ncd", 200, 277.5f, 279.5f, 67.5f},
      {"left", 0, "ab\ncd", 200, 100.5f, 100.5f, 67.5f},
      // Wrapped to the 40 units of the rectangle: "ab cd" is 48.
      {"wrapped", 3, "ab cd", 40, 100.5f, 100.5f, 67.5f},
      // Placement 4 is none, but the lines align as style 0.
      {"placement 4", 4, "ab\ncd", 200, 100.5f, 100.5f, 67.5f},
      // Decoration bits draw nothing.
      {"decoration", 0x10, "ab\ncd", 200, 100.5f, 100.5f, 67.5f},
      {"double decoration", 0x21, "ab\ncd", 200, 188.5f, 189.5f, 67.5f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    platform.calls.clear();
    g_renderer2D.SetFont(&font);
    g_renderer2D.SetFontStyle(row.style);
    g_renderer2D.SetColour(1, 2, 3, 4);
    g_renderer2D.SetRect(100, 50, row.rectWidth, 40);
    g_renderer2D.DrawTextBlock(row.text, -1);
    const auto quads = Quads();
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_FLOAT_EQ(quads[0].v[0].x, row.firstLeft);
    EXPECT_FLOAT_EQ(quads[0].v[0].y, 49.5f);
    EXPECT_FLOAT_EQ(quads[2].v[0].x, row.secondLeft);
    EXPECT_FLOAT_EQ(quads[2].v[0].y, row.secondTop);
    EXPECT_EQ(quads[3].v[0].r, 1);
    EXPECT_EQ(quads[3].v[0].a, 4);
  }
}

TEST_F(Text2DTest, BlockLengthsAndColour) {
  g_renderer2D.SetFont(&font);
  const struct {
    const char* what;
    const char* text;
    int32_t length;
    size_t quads;
  } rows[] = {
      {"the first five bytes", "ABCDEFGH", 5, 5},
      {"a length beyond the text stops at its end", "AB", 100, 2},
      {"the whole text", "ABCDEFGH", -1, 8},
      {"nothing", "ABC", 0, 0},
      {"a line feed inside the length", "AB\nCD", 4, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    platform.calls.clear();
    g_renderer2D.SetRect(0, 0, 100, 100);
    g_renderer2D.DrawTextBlock(row.text, row.length);
    EXPECT_EQ(Quads().size(), row.quads);
  }
  // A text far longer than any fixed buffer (drawn unclipped, as it runs
  // far off the target).
  const std::string longText(5000, 'A');
  platform.calls.clear();
  g_renderer2D.SetByteFlag(0);
  g_renderer2D.SetFontStyle(0);
  g_renderer2D.SetRect(0, 0, 100, 100);
  g_renderer2D.DrawTextBlock(longText.c_str(), -1);
  EXPECT_EQ(Quads().size(), 5000u);
  g_renderer2D.SetByteFlag(1);

  // The colour of vertex 0 is read once: the "r" code of line one does
  // not carry into line two.
  platform.calls.clear();
  g_renderer2D.SetColour(0, 255, 0, 255);
  g_renderer2D.SetRect(0, 0, 100, 100);
  g_renderer2D.DrawTextBlock("\x07(r255,0,0)A\nB", -1);
  const auto quads = Quads();
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(quads[0].v[0].r, 255);
  EXPECT_EQ(quads[1].v[0].r, 0);
  EXPECT_EQ(quads[1].v[0].g, 255);
}

TEST_F(Text2DTest, MissingPiecesDrawNothing) {
  CMenuFont bare;  // no texture
  const std::vector<uint8_t> record = SyntheticFontRecord();
  ASSERT_TRUE(bare.InitFromRecord(record.data(), record.size()));
  g_renderer2D.DrawText(nullptr, 0, 0, "A", 255, 255, 255, 255, 0);
  g_renderer2D.DrawText(&font, 0, 0, nullptr, 255, 255, 255, 255, 0);
  g_renderer2D.DrawText(&bare, 0, 0, "A", 255, 255, 255, 255, 0);
  g_renderer2D.DrawTextBlock("A", -1);  // no font set
  g_renderer2D.SetFont(&font);
  g_renderer2D.DrawTextBlock(nullptr, -1);
  EXPECT_TRUE(Quads().empty());
  // Wrapping with no renderer font measures in the text's own font.
  g_renderer2D.SetFont(nullptr);
  g_renderer2D.SetWrapEdge(20);
  g_renderer2D.DrawText(&font, 0, 0, "A A", 255, 255, 255, 255, 0);
  const auto quads = Quads();
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_FLOAT_EQ(quads[1].v[0].y, 17.5f);
  // Non-finite positions never crash.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  g_renderer2D.SetFont(&font);
  g_renderer2D.SetFontStyle(1);
  g_renderer2D.SetRect(nan, nan, nan, nan);
  g_renderer2D.DrawTextBlock("AB\nC", -1);
  g_renderer2D.DrawText(&font, nan, std::numeric_limits<float>::infinity(), "AB", 255, 255, 255, 255, 1);
}

}  // namespace

// Bitmap fonts on the synthetic font: the five measuring rules, fixed
// pitch, wrapping, and texture coordinates divided by the texture's size.
// Synthetic glyph of code c: width 6 + c % 3, 1 before, 2 after; spacing
// A 0.5 and B 0.25, so an advance is width + 3.75: "A" 11.75, "B" 9.75,
// "C" 10.75, "." 10.75; space 5.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/menu_font.h"
#include "frontend/test_support/frontend_test_kit.h"

namespace {

// Fills the font from the synthetic record. A refusal is reported with EXPECT, so the calling test
// still goes on with the font as it stands.
void MakeFont(CMenuFont* font) {
  const std::vector<uint8_t> record = SyntheticFontRecord();
  EXPECT_TRUE(font->InitFromRecord(record.data(), record.size()));
}

TEST(MenuFont, MeasuringRules) {
  CMenuFont font;
  const std::vector<uint8_t> record = SyntheticFontRecord();
  ASSERT_TRUE(font.InitFromRecord(record.data(), record.size()));
  // The first rows add plain advances: "ABC" is 11.75 + 9.75 + 10.75 = 32.25, and "A B" is 11.75 +
  // 5 + 9.75 = 26.5. The code 7 and two-line rows must come to the same 32.25, which shows what
  // the sum leaves out.
  const struct {
    const char* what;
    const char* text;
    float width;
  } rows[] = {
      {"one glyph", "A", 11.75f},
      {"three glyphs", "ABC", 32.25f},
      {"code 7 with a bracket measures nothing", "AB\x07(x)C", 32.25f},
      {"code 7 takes one character", "AB\x07xC", 32.25f},
      {"the longer line", "AB\nABC", 32.25f},
      {"a space", "A B", 26.5f},
      {"control bytes measure 0", "\x01" "A\x1f", 11.75f},
      {"code 7 at the end", "A\x07", 11.75f},
      {"empty", "", 0.0f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_FLOAT_EQ(font.GetTextWidth(row.text), row.width);
  }
  EXPECT_EQ(font.GetTextWidth(nullptr), 0.0f);
  // Over the first n characters, code 7 has no meaning: "(" 10.75, "x"
  // 9.75, ")" 11.75.
  EXPECT_FLOAT_EQ(font.GetTextWidthN("AB\x07(x)C", 7), 21.5f + 10.75f + 9.75f + 11.75f + 10.75f);
  // The count is in characters, so 2 takes "A" and "B": 11.75 + 9.75.
  EXPECT_FLOAT_EQ(font.GetTextWidthN("ABC", 2), 21.5f);
  // A line's width leaves out the space before and after each glyph.
  EXPECT_FLOAT_EQ(font.GetLineWidth("AB C\nX"), 8.75f + 6.75f + 5.0f + 7.75f);
  // A line ends at the first line feed, so a text that starts with one has an empty first line
  // whatever follows.
  EXPECT_EQ(font.GetLineWidth("\nAB"), 0.0f);
  EXPECT_FLOAT_EQ(font.GetWordWidth("AB C"), 21.5f);
  // A line feed answers -1, which sets it apart from other control codes, whose advance is 0.
  EXPECT_EQ(font.CharWidth(10), -1.0f);
  EXPECT_EQ(font.CharWidth(32), 5.0f);
  EXPECT_FLOAT_EQ(font.CharWidth('A'), 11.75f);
  EXPECT_EQ(font.GetCharAdvance(9), 0.0f);
  EXPECT_EQ(font.GetLineHeight(), 18.0f);
  // Three lines of 18 make 54. The second argument caps the lines counted, and -1 sets no cap.
  EXPECT_EQ(font.GetTextHeight("a\nb\nc", -1), 54.0f);
  EXPECT_EQ(font.GetTextHeight("a\nb\nc", 2), 36.0f);
  EXPECT_EQ(font.GetMaxGlyphWidth(), 8.0f);
  // "A", code 65, is glyph 33, so the table starts at code 32 and 31 lies just below it.
  EXPECT_EQ(font.GetGlyph(31), nullptr);
}

TEST(MenuFont, FixedPitchCentresEveryGlyphInTheWidestCell) {
  CMenuFont font;
  MakeFont(&font);
  font.SetFixedPitch(true, -1);
  // Cell 8: "B" (width 6) gets 1 before and 1 after; "C" (7) 0 and 1.
  EXPECT_FLOAT_EQ(font.GetCharAdvance('B'), 8.75f);
  EXPECT_FLOAT_EQ(font.GetCharAdvance(' '), 8.75f);
  // The cell leaves 8 - 7 = 1 spare pixel for "C". It cannot be halved, so it goes after the glyph
  // and none before.
  EXPECT_EQ(font.GetGlyph('C')->before, 0.0f);
  EXPECT_EQ(font.GetGlyph('C')->after, 1.0f);
  EXPECT_FLOAT_EQ(font.GetTextWidth("ABC"), 3 * 8.75f);
  // Switching back must restore the proportional widths, so the cell values may not replace them
  // for good.
  font.SetFixedPitch(false, 0);
  EXPECT_FLOAT_EQ(font.GetTextWidth("ABC"), 32.25f);
}

TEST(MenuFont, WrapBreaksAtSpacesAndCountsBreaks) {
  CMenuFont font;
  MakeFont(&font);
  // "AB" is 21.5 and "ABC" 32.25, so the two with a space take 58.75 and break at 50, while the
  // whole first text takes 85.25 and fits in 100. A word without spaces is left whole even when
  // too wide. The line feed already in the fourth text counts as one of its two breaks.
  const struct {
    const char* text;
    float width;
    const char* wrapped;
    int breaks;
  } rows[] = {
      {"AB ABC AB", 50, "AB\nABC\nAB", 2},
      {"AB ABC AB", 100, "AB ABC AB", 0},
      {"ABCABCABC", 10, "ABCABCABC", 0},
      {"AB\nAB ABC", 30, "AB\nAB\nABC", 2},
      {"", 10, "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    std::string text = row.text;
    // The text is wrapped in place: a space becomes a line feed, so the length stays the same and
    // the buffer need not grow.
    EXPECT_EQ(font.WrapText(&text[0], row.width), row.breaks);
    EXPECT_EQ(text, row.wrapped);
  }
}

TEST(MenuFont, CornersAreDividedByTheLoadedTexture) {
  FrontEndTestPlatform platform;
  platform.AddTexture("FONTTEX", 256, 128);
  platform.AddTexture("YellowBord", 64, 64);
  platform.AddTexture("EMPTY", 0, 0);
  // Glyph "A" is glyph 33: left 16, top 32, right 24, bottom 48.
  const struct {
    // "yellowbord" is divided by 256 x 1024 although its texture is 64 x 64, and it matches in
    // another case. An empty or missing texture leaves the corners in pixels, which also avoids a
    // division by zero.
    const char* texture;
    float u, v;
  } rows[] = {{"FONTTEX", 16.0f / 256, 32.0f / 128}, {"yellowbord", 16.0f / 256, 32.0f / 1024},
              {"EMPTY", 16.0f, 32.0f}, {"MISSING", 16.0f, 32.0f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.texture);
    // A new font for each row, so that one texture's division cannot carry over into the next.
    CMenuFont font;
  MakeFont(&font);
    font.LoadTextureNamed(row.texture);
    EXPECT_FLOAT_EQ(font.GetGlyph('A')->corners[0], row.u);
    EXPECT_FLOAT_EQ(font.GetGlyph('A')->corners[1], row.v);
  }
}

TEST(MenuFont, ProgramFontsAreFoundByNameAndNumber) {
  FrontEndHarness h;
  h.platform.AddTexture("FONTTEX", 256, 256);
  ASSERT_EQ(h.Load(SyntheticFontSource("BODY", "FONTTEX") + ".page \"P\"\nSTOP\n"), 0) << h.lastError;
  CMenuFont* font = h.host().FindFont("body");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(h.host().GetFont(0), font);
  EXPECT_FLOAT_EQ(font->GetTextWidth("ABC"), 32.25f);
  EXPECT_NE(font->GetTexture(), nullptr);
  // Starting from -1 shows that the interrupt wrote the font's number, 0, into the register.
  h.vm().SetRegister(0, -1);
  h.host().InterruptWithText("BODY", 0, 9);
  EXPECT_EQ(h.vm().GetRegister(0), 0.0f);
}

TEST(MenuFont, ARecordOfNonsenseStillMeasures) {
  std::vector<uint8_t> record(CMenuFont::kRecordSize, 0xFF);  // NaN everywhere
  CMenuFont font;
  ASSERT_TRUE(font.InitFromRecord(record.data(), record.size()));
  FrontEndTestPlatform platform;
  platform.AddTexture("T", 16, 16);
  font.LoadTextureNamed("T");
  // The widths of such a font mean nothing and are not compared; the calls only have to return.
  font.GetTextWidth("AB C\nD");
  std::string text = "AB CD EF";
  font.WrapText(&text[0], 10);
  font.SetFixedPitch(true, -1);
  font.GetTextWidth("AB");
  EXPECT_FALSE(font.InitFromRecord(record.data(), 100));
}

}  // namespace

TEST(MenuFont, ReloadFontsLoadsEveryProgramFontsTextureAgainInTableOrder) {
  FrontEndHarness h;
  h.platform.AddTexture("FONTTEX", 256, 256);
  h.platform.AddTexture("SMALLTEX", 128, 128);
  ASSERT_EQ(h.Load(SyntheticFontSource("BODY", "FONTTEX") + SyntheticFontSource("SMALL", "SMALLTEX") +
                   ".page \"P\"\nSTOP\n"),
            0)
      << h.lastError;
  CMenuFont* body = h.host().FindFont("BODY");
  CMenuFont* small = h.host().FindFont("SMALL");
  ASSERT_NE(body, nullptr);
  ASSERT_NE(small, nullptr);
  // Both textures are dropped first, so a texture found afterwards can only come from the reload.
  // Clearing the load list keeps the loads made with the program out of the comparison.
  body->ForgetTexture();
  small->ForgetTexture();
  h.platform.loads.clear();
  h.vm().ReloadFonts();
  EXPECT_EQ(h.platform.loads, (std::vector<std::string>{"FONTTEX", "SMALLTEX"}));
  EXPECT_NE(body->GetTexture(), nullptr);
  EXPECT_NE(small->GetTexture(), nullptr);
  // Without a program there is nothing to reload.
  h.Unload();
  h.platform.loads.clear();
  h.vm().ReloadFonts();
  EXPECT_TRUE(h.platform.loads.empty());
}

// fonttool through its command line: the image and the record lines it
// writes, read back the way the game reads them (the lines assembled into a
// program by meex, the record at the documented offsets, the image as
// pixels), its determinism and its refusals.
#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "script_vm/meex_image.h"
#include "tests/engine_core/png_read.h"

namespace {

struct GlyphBox {
  float left, top, right, bottom, width, height, before, after;
};

class FontToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
  }
  
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string ReadBack(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const {
    struct stat st;
    return stat(Path(name).c_str(), &st) == 0;
  }
  static int Status(const std::string& command) {
    const int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int FontTool(const std::string& arguments) const { return Status(std::string(FONTTOOL_PROGRAM) + " " + arguments); }
  // Renders the font into f.png and f.meex (extra switches after).
  int Make(const std::string& extra = "", const std::string& stem = "f") const {
    return FontTool(std::string(DEJAVU_SANS) + " --size 14 --name F --texture ftex --png " + Path(stem + ".png") +
                    " --lines " + Path(stem + ".meex") + " " + extra);
  }
  // The record as the program holds it: the lines included by a program
  // that meex assembles.
  bool Record(std::vector<uint8_t>* record, std::string* name, std::string* texture) const {
    std::ofstream(Path("p.meex")) << ".include \"f.meex\"\n";
    if (Status(std::string(MEEX_PROGRAM) + " asm " + Path("p.meex") + " -o " + Path("p.mee")) != 0) return false;
    const std::string bytes = ReadBack("p.mee");
    MeexImage image;
    if (image.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) != kLoadOk) return false;
    if (image.fonts.size() != 1) return false;
    *record = image.fonts[0].record;
    *name = image.fonts[0].name;
    *texture = image.fonts[0].textureName;
    return record->size() == 7200;
  }

  TempDirectory temp_;
  std::string dir_;
};

float F32(const std::vector<uint8_t>& r, size_t offset) {
  float v;
  std::memcpy(&v, r.data() + offset, 4);
  return v;
}

GlyphBox Glyph(const std::vector<uint8_t>& r, int code) {
  const size_t g = 32 * static_cast<size_t>(code - 32);
  return {F32(r, g), F32(r, g + 4), F32(r, g + 8), F32(r, g + 12), F32(r, g + 16), F32(r, g + 20), F32(r, g + 24),
          F32(r, g + 28)};
}

TEST_F(FontToolTest, GlyphsSitInTheirCellsAndTheRecordDescribesThem) {
  ASSERT_EQ(0, Make());
  std::vector<uint8_t> record;
  std::string name, texture;
  ASSERT_TRUE(Record(&record, &name, &texture));
  EXPECT_EQ("F", name);
  EXPECT_EQ("ftex", texture);
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(testkit::ReadPng(Path("f.png"), PNG_FORMAT_GRAY, &pixels, &width, &height));
  EXPECT_EQ(256, width);
  EXPECT_EQ(0, height & (height - 1)) << height;  // a power of two

  const float space = F32(record, 7180);
  const float lineHeight = F32(record, 7172);
  const float cellHeight = Glyph(record, 'A').height;
  EXPECT_GT(space, 0.0f);
  EXPECT_GE(lineHeight, cellHeight);
  EXPECT_GE(cellHeight, 14.0f);  // ascent plus descent cover the em
  EXPECT_EQ(0.0f, F32(record, 7168));  // spacing A
  EXPECT_EQ(0.0f, F32(record, 7176));  // the unused metric
  EXPECT_EQ(0.0f, F32(record, 7188));  // spacing B
  EXPECT_EQ(4, record[7184]);          // an alpha mask, no shadow, no shading

  // Which codes have a cell: Windows-1252 letters and signs do, the codes it
  // leaves undefined and the space (which has only its width) do not.
  const struct {
    int code;
    bool cell;
  } rows[] = {
      {'!', true},  {'A', true},  {'W', true},  {'i', true},  {'~', true},  {0x80, true} /* euro */,
      {0x8A, true} /* S caron */, {0x99, true} /* trade mark */, {0xE9, true} /* e acute */, {0xFF, true},
      {' ', false}, {0x81, false}, {0x8D, false}, {0x8F, false}, {0x90, false}, {0x9D, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    const GlyphBox g = Glyph(record, row.code);
    if (!row.cell) {
      EXPECT_EQ(0.0f, g.width);
      EXPECT_EQ(0.0f, g.right);
      continue;
    }
    EXPECT_GT(g.width, 0.0f);
    EXPECT_EQ(cellHeight, g.height);
    EXPECT_EQ(g.width, g.right - g.left);
    EXPECT_EQ(g.height, g.bottom - g.top);
    EXPECT_GE(g.left, 0.0f);
    EXPECT_GE(g.top, 0.0f);
    EXPECT_LE(g.right, static_cast<float>(width));
    EXPECT_LE(g.bottom, static_cast<float>(height));
    // some ink inside the cell
    int ink = 0;
    for (int y = static_cast<int>(g.top); y < static_cast<int>(g.bottom); ++y)
      for (int x = static_cast<int>(g.left); x < static_cast<int>(g.right); ++x) ink += pixels[y * width + x] != 0;
    EXPECT_GT(ink, 0);
  }
  // The face's own design: the accented e advances as far as the e, the
  // no-break space as far as the space, and W is wider than i.
  const GlyphBox e = Glyph(record, 'e'), eAcute = Glyph(record, 0xE9), nbsp = Glyph(record, 0xA0);
  EXPECT_EQ(e.before + e.width + e.after, eAcute.before + eAcute.width + eAcute.after);
  EXPECT_EQ(space, nbsp.before + nbsp.width + nbsp.after);
  EXPECT_GT(Glyph(record, 'W').width, Glyph(record, 'i').width);

  // Cells do not overlap, and nothing is drawn outside them.
  std::vector<int> owner(pixels.size(), -1);
  for (int code = 33; code <= 255; ++code) {
    const GlyphBox g = Glyph(record, code);
    for (int y = static_cast<int>(g.top); y < static_cast<int>(g.bottom); ++y)
      for (int x = static_cast<int>(g.left); x < static_cast<int>(g.right); ++x) {
        ASSERT_EQ(-1, owner[y * width + x]) << "codes " << owner[y * width + x] << " and " << code;
        owner[y * width + x] = code;
      }
  }
  int stray = 0;
  for (size_t i = 0; i < pixels.size(); ++i) stray += owner[i] == -1 && pixels[i] != 0;
  EXPECT_EQ(0, stray);
}

TEST_F(FontToolTest, SwitchesSetTheFlagsAndTheSameInputGivesTheSameBytes) {
  ASSERT_EQ(0, Make("", "a"));
  ASSERT_EQ(0, Make("", "b"));
  EXPECT_EQ(ReadBack("a.png"), ReadBack("b.png"));
  EXPECT_EQ(ReadBack("a.meex"), ReadBack("b.meex"));
  const struct {
    const char* switches;
    int flags;
  } rows[] = {{"--shadow", 5}, {"--shading", 6}, {"--shadow --shading", 7}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.switches);
    ASSERT_EQ(0, Make(row.switches));
    std::vector<uint8_t> record;
    std::string name, texture;
    ASSERT_TRUE(Record(&record, &name, &texture));
    EXPECT_EQ(row.flags, record[7184]);
    EXPECT_EQ(ReadBack("a.png"), ReadBack("f.png"));  // the image does not change
  }
}

TEST_F(FontToolTest, RefusesBadInput) {
  const std::string out = " --png " + Path("x.png") + " --lines " + Path("x.meex");
  const std::string font = std::string(DEJAVU_SANS);
  const struct {
    const char* label;
    std::string arguments;
    int status;
  } rows[] = {
      {"missing font file", Path("none.ttf") + " --size 14 --name F --texture t" + out, 1},
      {"not a font", Path("") + " --size 14 --name F --texture t" + out, 1},
      {"glyphs wider than the texture", font + " --size 14 --name F --texture t --width 4" + out, 1},
      {"size zero", font + " --size 0 --name F --texture t" + out, 2},
      {"size not a number", font + " --size big --name F --texture t" + out, 2},
      {"no name", font + " --size 14 --texture t" + out, 2},
      {"texture name over 32 characters", font + " --size 14 --name F --texture " + std::string(33, 't') + out, 2},
      {"quote in a name", font + " --size 14 --name 'A\"B' --texture t" + out, 2},
      {"no lines file", font + " --size 14 --name F --texture t --png " + Path("x.png"), 2},
      {"unknown switch", font + " --size 14 --name F --texture t --bold" + out, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(row.status, FontTool(row.arguments));
    EXPECT_FALSE(Exists("x.meex"));
  }
}

}  // namespace

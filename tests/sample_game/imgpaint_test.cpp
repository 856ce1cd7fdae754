// The picture painter behind imgpaint: shapes, blending, placed and
// clipped files, animation, and the faults it names by file and line; then
// the program's files and exit statuses.
// Descriptions and the files they use are held in memory; every expected
// pixel is worked out by hand from the 4 x 4 samples of a pixel.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "tools/imgpaint/picture.h"
#include "tests/engine_core/png_read.h"
#include "tests/engine_core/program_run.h"

namespace {

using imgpaint::Picture;

struct Pixel {
  int x, y;
  uint32_t rgba;  // 0xRRGGBBAA
};

uint32_t At(const Picture& p, int x, int y) {
  const uint8_t* c = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
  return uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3];
}

imgpaint::PaintOptions Options(const std::map<std::string, std::string>* files, int frame = 0, int frames = 1) {
  imgpaint::PaintOptions o;
  o.frame = frame;
  o.frames = frames;
  o.boldFont = DEJAVU_SANS;
  o.readFile = [files](const std::string& path, std::string* text) {
    const auto found = files->find(path);
    if (found == files->end()) return false;
    *text = found->second;
    return true;
  };
  return o;
}

TEST(ImgPaint, ShapesCoverTheSamplesTheyHold) {
  const std::map<std::string, std::string> files = {
      {"piece.txt", "size 2 2\nfill #ff0000\n"},
      {"spill.txt", "size 2 2\nrect -2 -2 10 10 #00ff00\n"},
  };
  const struct {
    const char* body;  // after "size 8 8"
    Pixel pixels[3];
  } rows[] = {
      // a whole-pixel rectangle covers exactly its pixels
      {"rect 2 3 4 5 #ff0000", {{2, 3, 0xff0000ff}, {5, 7, 0xff0000ff}, {6, 3, 0}}},
      // half a pixel: 8 of 16 samples, alpha 127.5 rounded up
      {"rect 0 0 1.5 1 #ffffff", {{0, 0, 0xffffffff}, {1, 0, 0xffffff80}, {2, 0, 0}}},
      // half-transparent blue over red: red 255 x (1 - 128/255) = 127, blue 128
      {"rect 0 0 8 8 #ff0000\nrect 0 0 8 8 #0000ff80", {{0, 0, 0x7f0080ff}, {7, 7, 0x7f0080ff}, {3, 3, 0x7f0080ff}}},
      // a disc of radius 4 fills its middle and misses the corner pixel,
      // whose nearest sample lies 4.42 from the centre
      {"ellipse 4 4 4 4 #00ff00", {{3, 3, 0x00ff00ff}, {4, 4, 0x00ff00ff}, {0, 0, 0}}},
      // a triangle below the diagonal x + y = 8
      {"polygon #0000ff 0 0 8 0 0 8", {{0, 0, 0x0000ffff}, {3, 3, 0x0000ffff}, {4, 4, 0}}},
      // an outline one pixel thick
      {"frame 0 0 4 4 1 #ffffff", {{0, 0, 0xffffffff}, {3, 2, 0xffffffff}, {1, 1, 0}}},
      // the lower half of a ring of radii 3 to 4: every sample of (3, 7)
      // lies 3.13 to 3.97 from the centre, below it; (3, 0) is above
      {"arc 4 4 4 4 1 0 180 #ffffff", {{3, 7, 0xffffffff}, {3, 0, 0}, {4, 4, 0}}},
      // black to white across 4 pixels, sampled at the pixel centres:
      // 0.125 x 255 = 31.9, 0.875 x 255 = 223.1
      {"gradient 0 0 4 1 #000000 #ffffff across", {{0, 0, 0x202020ff}, {3, 0, 0xdfdfdfff}, {0, 1, 0}}},
      // a 2 x 2 file placed at (2, 2) twice as large
      {"use \"piece.txt\" 2 2 2", {{2, 2, 0xff0000ff}, {5, 5, 0xff0000ff}, {6, 6, 0}}},
      // a used file paints only inside its own size
      {"use \"spill.txt\" 2 2", {{2, 2, 0x00ff00ff}, {3, 3, 0x00ff00ff}, {1, 1, 0}}},
      // named colours, and a later line over an earlier one
      {"colour sea #1060a0\nrect 0 0 8 8 sea\nrect 4 4 4 4 #ffffff",
       {{0, 0, 0x1060a0ff}, {3, 3, 0x1060a0ff}, {4, 4, 0xffffffff}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    Picture picture;
    std::string error;
    ASSERT_TRUE(imgpaint::PaintDescription("t.txt", std::string("size 8 8\n") + row.body + "\n", Options(&files),
                                           &picture, &error))
        << error;
    ASSERT_EQ(8, picture.width);
    ASSERT_EQ(8, picture.height);
    for (const Pixel& p : row.pixels) {
      SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
      EXPECT_EQ(p.rgba, At(picture, p.x, p.y));
    }
  }
}

TEST(ImgPaint, FramesMoveNumbersAndChooseLines) {
  // Over 4 frames "0~6" is 0, 2, 4, 6; "@2-3" shows on frames 2 and 3
  // (counted from 1).
  const std::string text = "size 8 2\nrect 0~6 0 2 1 #ffffff\n@2-3 rect 0 1 1 1 #ff0000\n";
  const struct {
    int frame;
    int boxAt;
    bool marked;
  } rows[] = {{0, 0, false}, {1, 2, true}, {2, 4, true}, {3, 6, false}};
  const std::map<std::string, std::string> none;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.frame);
    Picture picture;
    std::string error;
    ASSERT_TRUE(imgpaint::PaintDescription("t.txt", text, Options(&none, row.frame, 4), &picture, &error)) << error;
    for (int x = 0; x < 8; ++x) {
      const bool inBox = x == row.boxAt || x == row.boxAt + 1;
      EXPECT_EQ(inBox ? 0xffffffffu : 0u, At(picture, x, 0)) << x;
    }
    EXPECT_EQ(row.marked ? 0xff0000ffu : 0u, At(picture, 0, 1));
  }
}

TEST(ImgPaint, TextIsAnchoredWhereItIsAligned) {
  // A bold "I" 12 pixels high in a 32 x 16 picture: centred on x 16 it
  // stays within 4 pixels of the middle; right-aligned on 30 it ends there.
  const std::map<std::string, std::string> none;
  const struct {
    const char* line;
    int first, last;  // the columns its ink may use
  } rows[] = {
      {"text 16 0 12 #ffffff centre bold \"I\"", 12, 20},
      {"text 30 0 12 #ffffff right bold \"I\"", 24, 30},
      {"text 2 0 12 #ffffff left bold \"I\"", 2, 8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    Picture picture;
    std::string error;
    ASSERT_TRUE(imgpaint::PaintDescription("t.txt", std::string("size 32 16\n") + row.line + "\n", Options(&none),
                                           &picture, &error))
        << error;
    int inked = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) {
        if ((At(picture, x, y) & 0xff) == 0) continue;
        ++inked;
        EXPECT_GE(x, row.first);
        EXPECT_LE(x, row.last);
      }
    EXPECT_GT(inked, 8);
  }
}

TEST(ImgPaint, FaultsNameTheirFileAndLine) {
  const std::map<std::string, std::string> files = {
      {"a.txt", "size 2 2\nuse \"b.txt\" 0 0\n"},
      {"b.txt", "size 2 2\nuse \"a.txt\" 0 0\n"},
      {"bad.txt", "size 2 2\nrect 0 0 1\n"},
  };
  const struct {
    const char* text;
    const char* error;
  } rows[] = {
      {"", "t.txt:1: no size line"},
      {"# only a note\n", "t.txt:1: no size line"},
      {"rect 0 0 1 1 #ffffff\n", "t.txt:1: the first command must be size W H"},
      {"size 0 4\n", "t.txt:1: size must be two whole numbers from 1 to 4096"},
      {"size 4097 4\n", "t.txt:1: size must be two whole numbers from 1 to 4096"},
      {"size 4 4\nsize 4 4\n", "t.txt:2: size is given twice"},
      {"size 4 4\nrect 0 0 1 #ff0000\n", "t.txt:2: rect takes 5 values, not 4"},
      {"size 4 4\n\nrect 0 0 1 x #ff0000\n", "t.txt:3: \"x\" is not a number (or A~B)"},
      {"size 4 4\nrect 0 0 1 1e2 #ff0000\n", "t.txt:2: \"1e2\" is not a number (or A~B)"},
      {"size 4 4\nrect 0 0 1 -1 #ff0000\n", "t.txt:2: \"-1\" is below 0"},
      {"size 4 4\nellipse 1 1 1 1 red\n", "t.txt:2: no colour \"red\" (#RRGGBB, #RRGGBBAA or a name)"},
      {"size 4 4\nrect 0 0 1 1 #ff00\n", "t.txt:2: no colour \"#ff00\" (#RRGGBB, #RRGGBBAA or a name)"},
      {"size 4 4\nblob 1\n", "t.txt:2: no command \"blob\""},
      {"size 4 4\narc 2 2 1 1 1 90 0 #ffffff\n", "t.txt:2: an arc runs from A0 to A1 with A0 <= A1 <= A0 + 360"},
      {"size 4 4\npolygon #ffffff 0 0 1 1\n", "t.txt:2: polygon takes a colour and at least 3 points (X Y pairs)"},
      {"size 4 4\n@0 rect 0 0 1 1 #ffffff\n", "t.txt:2: \"@0\" is not a frame range (@F or @F-G, from 1)"},
      {"size 4 4\n@3-2 rect 0 0 1 1 #ffffff\n", "t.txt:2: \"@3-2\" is not a frame range (@F or @F-G, from 1)"},
      {"size 4 4\ntext 0 0 10 #ffffff left regular \"a\"\n", "t.txt:2: no regular font was given for text"},
      {"size 4 4\ntext 0 0 10 #ffffff left bold \"abc\n", "t.txt:2: a quoted text is not closed"},
      {"size 4 4\nuse \"t.txt\" 0 0\n", "t.txt:2: t.txt would use itself"},
      {"size 4 4\nuse \"a.txt\" 0 0\n", "b.txt:2: a.txt would use itself\n  used at a.txt:2\n  used at t.txt:2"},
      {"size 4 4\nuse \"bad.txt\" 1 1\n", "bad.txt:2: rect takes 5 values, not 3\n  used at t.txt:2"},
      {"size 4 4\nuse \"missing.txt\" 0 0\n", "t.txt:2: missing.txt cannot be read"},
      {"size 4 4\nuse \"a.txt\" 0 0 0\n", "t.txt:2: a scale of 0 paints nothing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Picture picture;
    std::string error;
    EXPECT_FALSE(imgpaint::PaintDescription("t.txt", row.text, Options(&files), &picture, &error));
    EXPECT_EQ(row.error, error);
  }
}

TEST(ImgPaint, FilesUseEachOtherAtMostSixteenDeep) {
  // f0 uses f1, which uses f2, ...: sixteen files below the top one are
  // painted, a seventeenth is refused.
  for (const int depth : {16, 17}) {
    SCOPED_TRACE(depth);
    std::map<std::string, std::string> files;
    for (int i = 1; i <= depth; ++i)
      files["f" + std::to_string(i) + ".txt"] =
          "size 1 1\n" + (i < depth ? "use \"f" + std::to_string(i + 1) + ".txt\" 0 0\n" : "fill #ffffff\n");
    Picture picture;
    std::string error;
    const bool ok =
        imgpaint::PaintDescription("f0.txt", "size 1 1\nuse \"f1.txt\" 0 0\n", Options(&files), &picture, &error);
    EXPECT_EQ(depth == 16, ok) << error;
    if (ok) {
      EXPECT_EQ(0xffffffffu, At(picture, 0, 0));
    } else {
      EXPECT_EQ(0u, error.find("f16.txt:2: files used more than 16 deep")) << error;
    }
  }
}

}  // namespace

namespace {

// The program itself: PNG files written through the engine, numbered
// frames, and its exit statuses.
class ImgPaintTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name)) << text;
  }
  static int Run(const std::string& arguments, std::string* out) {
    return testkit::RunCommand(std::string(IMGPAINT_PROGRAM) + " " + arguments + " 2>/dev/null", out);
  }
  TempDirectory temp_;
  std::string dir_;
};

TEST_F(ImgPaintTool, WritesEveryFrameUnderItsNumber) {
  Write("a.txt", "size 3 2\nrect 0~2 0 1 1 #ff0000\n");
  std::string out;
  ASSERT_EQ(0, Run(Path("a.txt") + " -o " + Path("one.png"), &out)) << out;
  EXPECT_TRUE(std::filesystem::exists(Path("one.png")));
  ASSERT_EQ(0, Run(Path("a.txt") + " --frames 3 -o " + Path("f-###.png"), &out)) << out;
  for (const char* name : {"f-001.png", "f-002.png", "f-003.png"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    ASSERT_TRUE(testkit::ReadPng(Path(name), PNG_FORMAT_RGBA, &rgba, &width, &height));
    EXPECT_EQ(3, width);
    EXPECT_EQ(2, height);
    // the red pixel moves one column a frame
    const int column = name[4] - '1';
    for (int x = 0; x < 3; ++x) EXPECT_EQ(x == column ? 255 : 0, rgba[4 * x + 3]) << x;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("f-004.png")));
}

TEST_F(ImgPaintTool, RefusesWithoutWritingAnything) {
  Write("a.txt", "size 2 2\nfill #ffffff\n");
  Write("bad.txt", "size 2 2\nfill #ffffff\nrect 0 0 1\n");
  const std::string a = Path("a.txt");
  const std::string out = Path("out.png");
  std::string printed;
  const std::vector<std::string> usage = {
      "",
      a,
      "-o " + out,
      a + " -o",
      a + " -o " + out + " --frames 0",
      a + " -o " + out + " --frames 2",
      a + " -o " + Path("x-#-#.png") + " --frames 2",
      a + " -o " + Path("x-#.png") + " --frames 10",
      a + " -o " + out + " --size 4",
      a + " " + a + " -o " + out,
  };
  for (const std::string& bad : usage) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(2, Run(bad, &printed));
    EXPECT_EQ("", printed);
  }
  EXPECT_EQ(1, Run(Path("bad.txt") + " -o " + out, &printed));
  EXPECT_EQ("error: " + Path("bad.txt") + ":3: rect takes 5 values, not 3\n", printed);
  EXPECT_EQ(1, Run(Path("missing.txt") + " -o " + out, &printed));
  EXPECT_EQ("error: " + Path("missing.txt") + " is missing\n", printed);
  EXPECT_EQ(1, Run(a + " -o " + Path("no/such/folder.png"), &printed));
  EXPECT_EQ(0u, printed.rfind("error: cannot write " + Path("no/such/folder.png"), 0)) << printed;
  EXPECT_FALSE(std::filesystem::exists(out));
  // a fault that shows only on the second frame takes the first one back
  Write("late.txt", "size 2 2\nfill #ffffff\n@2 ellipse 1 1 1\n");
  EXPECT_EQ(1, Run(Path("late.txt") + " --frames 3 -o " + Path("late-#.png"), &printed));
  EXPECT_EQ("error: " + Path("late.txt") + ":3: ellipse takes 5 values, not 3\n", printed);
  for (const char* name : {"late-1.png", "late-2.png", "late-3.png"}) EXPECT_FALSE(std::filesystem::exists(Path(name))) << name;
}

}  // namespace

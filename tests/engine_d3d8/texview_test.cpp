// tools/texview: image files and dictionaries drawn 1:1 through the driver
// into a screenshot, dictionaries rewritten as native ones, and the
// answers to bad usage and bad files.
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "engine/core/bmp_image.h"
#include "engine/core/file_system.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "tests/engine_core/program_run.h"
#include "tests/engine_d3d8/driver_fixture.h"

namespace d3d8test {
namespace {

// Runs the texview and tdbtool programs as separate commands on files written into a temporary
// directory, then checks exit status, standard output and the screenshots or dictionaries left
// behind. The engine also runs in this process, because the tests use it to make the input images
// and to read a screenshot back. SetUp therefore has to finish before Make, which records its
// images in a shared list that TearDown frees. Exit status 0 means success, 2 bad usage and 1 a
// file that could not be used.
class TexviewTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    StartEngine();
    FileSystemsOpen(0);
    fs_ = Win32FileSystemCreate(4, "", "unc");
    ASSERT_NE(fs_, nullptr);
    ASSERT_NE(FileSystemsRegister(fs_), 0);
    FileSystemsSetDefault(fs_);
    // With an empty path, dir_ would become "/" and the tests would write to the root directory.
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path() + "/";
  }
  void TearDown() override {
    // The images go first, while the engine that made them is still up; the base TearDown comes
    // last.
    for (Image* image : images_) ImageDestroy(image);
    FileSystemsUnregister(fs_);
    DriverTest::TearDown();
  }

  // Only standard output reaches out, so a message found there was not written to standard error.
  // The shell splits the arguments at spaces, so the paths in them must contain none.
  int Run(const std::string& program, const std::string& arguments, std::string* out) {
    return testkit::RunCommand(program + " " + arguments + " 2>/dev/null", out);
  }

  // An image whose pixel (x, y) is colour(x, y); palettised images take
  // palette entry i = colour(i, 0) and index (x + y) % entries.
  Image* Make(int32_t width, int32_t height, int32_t depth, uint32_t (*colour)(int32_t, int32_t)) {
    Image* image = ImageCreate(width, height, depth);
    ImageAllocatePixels(image);
    if (depth == 32) {
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          const uint32_t c = colour(x, y);
          uint8_t* p = image->pixels + y * image->stride + x * 4;
          // Bytes are stored red, green, blue, alpha whatever the machine's byte order: 0xC0FFEEFF
          // becomes C0 FF EE FF.
          p[0] = static_cast<uint8_t>(c >> 24);
          p[1] = static_cast<uint8_t>(c >> 16);
          p[2] = static_cast<uint8_t>(c >> 8);
          p[3] = static_cast<uint8_t>(c);
        }
      }
    } else {
      // 16 entries at depth 4 and 256 at depth 8. The pixels take one whole byte per index at both
      // depths.
      const int32_t entries = 1 << depth;
      for (int32_t i = 0; i < entries; ++i) {
        const uint32_t c = colour(i, 0);
        for (int k = 0; k < 4; ++k) image->palette[i * 4 + k] = static_cast<uint8_t>(c >> (24 - 8 * k));
      }
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) image->pixels[y * image->stride + x] = static_cast<uint8_t>((x + y) % entries);
      }
    }
    // The fixture owns the image from here on; callers must not destroy it.
    images_.push_back(image);
    return image;
  }

  // RRGGBBAA of an image's pixel, through its palette.
  static uint32_t At(const Image* image, int32_t x, int32_t y) {
    const uint8_t* p = image->depth == 32 ? image->pixels + y * image->stride + x * 4
                                          : image->palette + image->pixels[y * image->stride + x] * 4;
    // The first byte is widened before its shift because a value of 128 or more shifted by 24 does
    // not fit a signed int.
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  }

  FileSystem* fs_ = nullptr;
  TempDirectory temp_;
  std::string dir_;
  std::vector<Image*> images_;
};

// Red grows by 40 a column, so x = 4 gives 16 + 160 = 176. Alpha is 255 at each pixel, so the
// background cannot show through.
uint32_t Opaque(int32_t x, int32_t y) { return static_cast<uint32_t>(0x10 + x * 40) << 24 | (0x20 + y * 50) << 16 | 0x7700FF; }
// A checkerboard. The transparent texels carry a colour of their own, 0x123456, so drawing them
// without regard to alpha would differ from the background.
uint32_t Holes(int32_t x, int32_t y) { return (x + y) % 2 == 0 ? 0xC0FFEEFFu : 0x12345600u; }
// Entry 2 is red 74, green 255 - 22 = 233, blue 10. The images here use indexes up to 8 at most,
// and those entries all differ.
uint32_t Entries(int32_t i, int32_t) { return static_cast<uint32_t>(i * 37 % 256) << 24 | (255 - i * 11 % 256) << 16 | (i * 5) << 8 | 0xFF; }

// 32-bit, alpha, 8-bit and 4-bit files come out texel for texel at their
// places; transparent texels show the background.
TEST_F(TexviewTest, FilesDrawnOneToOneEqualTheirPixels) {
  struct File {
    const char* name;
    Image* image;
    bool bmp;
  };
  // The order matters: it is the order on the command line, and both the expected lines and
  // places[] follow it.
  const File files[] = {
      {"opaque.png", Make(5, 3, 32, Opaque), false},
      {"holes.png", Make(4, 2, 32, Holes), false},
      {"indexed.bmp", Make(6, 2, 8, Entries), true},
      {"sixteen.png", Make(7, 3, 4, Entries), false},
  };
  std::string inputs;
  for (const File& f : files) {
    const std::string path = dir_ + f.name;
    ASSERT_NE(f.bmp ? BMPImageWrite(f.image, path.c_str()) : PNGImageWrite(f.image, path.c_str()), nullptr) << path;
    inputs += " " + path;
  }
  std::string out;
  ASSERT_EQ(Run(TEXVIEW, "show --size 32x16 --background 102030 --screenshot " + dir_ + "shot.png" + inputs, &out), 0)
      << out;
  // Each x is the sum of the widths before it: 0, 5, 5 + 4 = 9, 9 + 6 = 15. The last image ends at
  // 22, within the width of 32, so all four stay in one row.
  const std::string expected =
      "texture name=opaque x=0 y=0 width=5 height=3 format=0x06\n"
      "texture name=holes x=5 y=0 width=4 height=2 format=0x05\n"
      "texture name=indexed x=9 y=0 width=6 height=2 format=0x26\n"
      "texture name=sixteen x=15 y=0 width=7 height=3 format=0x26\n"
      "screenshot width=32 height=16\n";
  EXPECT_EQ(out, expected);
  Image* shot = PNGImageRead((dir_ + "shot.png").c_str());
  ASSERT_NE(shot, nullptr);
  // Handed to the fixture at once, so a failed assertion below still frees it.
  images_.push_back(shot);
  ASSERT_EQ(shot->width, 32);
  const int32_t places[4] = {0, 5, 9, 15};
  for (int i = 0; i < 4; ++i) {
    const Image* image = files[i].image;
    for (int32_t y = 0; y < image->height; ++y) {
      for (int32_t x = 0; x < image->width; ++x) {
        uint32_t want = At(image, x, y);
        // The screenshot is opaque throughout: alpha 0 turns into the background colour, and
        // anything else keeps its colour with alpha 255. The test images hold no alpha between 0
        // and 255, so no blending has to be worked out.
        want = (want & 0xFF) == 0 ? 0x102030FFu : (want | 0xFF);
        ASSERT_EQ(At(shot, places[i] + x, y), want) << files[i].name << " " << x << "," << y;
      }
    }
  }
  // The far corner lies outside all the images and shows that the background fills the rest.
  EXPECT_EQ(At(shot, 31, 15), 0x102030FFu);
}

// A row that would pass the right edge starts under the tallest of the row.
TEST_F(TexviewTest, RowsWrapUnderTheTallest) {
  const std::string a = dir_ + "a.png", b = dir_ + "b.png", c = dir_ + "c.png";
  ASSERT_NE(PNGImageWrite(Make(10, 4, 32, Opaque), a.c_str()), nullptr);
  ASSERT_NE(PNGImageWrite(Make(10, 6, 32, Opaque), b.c_str()), nullptr);
  ASSERT_NE(PNGImageWrite(Make(10, 2, 32, Opaque), c.c_str()), nullptr);
  std::string out;
  ASSERT_EQ(Run(TEXVIEW, "show --size 24x16 --screenshot " + dir_ + "s.png " + a + " " + b + " " + c, &out), 0);
  // a and b take 20 of the 24 columns, and c would end at 30, so it wraps. Its y is 6, the height
  // of b; taking the height of the row's first image would give 4.
  EXPECT_NE(out.find("name=c x=0 y=6 "), std::string::npos) << out;
}

// A dictionary of images rewritten as a native one, in the same order; the
// native file read and written again is the same file, and draws the same.
TEST_F(TexviewTest, NativeDictionaries) {
  const std::string a = dir_ + "first.png", b = dir_ + "second.png";
  ASSERT_NE(PNGImageWrite(Make(4, 4, 32, Opaque), a.c_str()), nullptr);
  ASSERT_NE(PNGImageWrite(Make(8, 2, 8, Entries), b.c_str()), nullptr);
  std::string out;
  ASSERT_EQ(Run(TDBTOOL, "write " + dir_ + "images.tdb " + a + " " + b, &out), 0) << out;
  ASSERT_EQ(Run(TEXVIEW, "native " + dir_ + "images.tdb " + dir_ + "native.tdb", &out), 0) << out;
  EXPECT_EQ(out, "textures=2\n");
  ASSERT_EQ(Run(TEXVIEW, "native " + dir_ + "native.tdb " + dir_ + "again.tdb", &out), 0) << out;
  // A file that cannot be opened reads as empty, so comparing two results means something only
  // once the commands that write them have succeeded.
  auto bytes = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(bytes(dir_ + "again.tdb"), bytes(dir_ + "native.tdb"));
  std::string fromImages, fromNative;
  ASSERT_EQ(Run(TEXVIEW, "show --size 16x8 --screenshot " + dir_ + "i.png " + dir_ + "images.tdb", &fromImages), 0);
  ASSERT_EQ(Run(TEXVIEW, "show --size 16x8 --screenshot " + dir_ + "n.png " + dir_ + "native.tdb", &fromNative), 0);
  // The text includes each texture's place, size and format, so the rewriting must keep all of
  // them.
  EXPECT_EQ(fromNative, fromImages);
  // Rules out two outputs that agree only because neither lists the textures.
  EXPECT_NE(fromNative.find("texture name=first x=0 y=0"), std::string::npos) << fromNative;
  EXPECT_EQ(bytes(dir_ + "i.png"), bytes(dir_ + "n.png"));
}

TEST_F(TexviewTest, UsageAndFailures) {
  std::string out;
  EXPECT_EQ(Run(TEXVIEW, "--help", &out), 0);
  // rfind with position 0 matches at the start only, which makes this a prefix test.
  EXPECT_EQ(out.rfind("usage: texview", 0), 0u);
  // In turn: no command, no screenshot, a zero width, an unknown profile, a missing output name
  // and an unknown command. The tests never create a.png, so status 2 instead of 1 shows that the
  // arguments are judged before the files.
  for (const std::string& arguments : {std::string(""), std::string("show a.png"), std::string("show --size 0x4 --screenshot s.png a.png"),
                                       std::string("show --profile c --screenshot s.png a.png"), std::string("native one.tdb"),
                                       std::string("draw x")}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(Run(TEXVIEW, arguments, &out), 2);
    EXPECT_EQ(out, "");
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // tool runs.
  std::ofstream(dir_ + "broken.png") << "not an image";
  std::ofstream(dir_ + "broken.tdb") << "not a dictionary";
  for (const std::string& arguments : {"show --screenshot " + dir_ + "s.png " + dir_ + "none.png",
                                       "show --screenshot " + dir_ + "s.png " + dir_ + "broken.png",
                                       "show --screenshot " + dir_ + "s.png " + dir_ + "broken.tdb",
                                       "native " + dir_ + "broken.tdb " + dir_ + "out.tdb"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(Run(TEXVIEW, arguments, &out), 1);
    EXPECT_EQ(out.rfind("error:", 0), 0u) << out;
    // The first newline must be the last character. Empty output would also pass, as both sides
    // are then npos, but the prefix check above excludes it.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line";
  }
}

}  // namespace
}  // namespace d3d8test

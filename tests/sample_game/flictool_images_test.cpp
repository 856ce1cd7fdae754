// flictool make --images: movies made from pictures, decoded by the game's
// own decoder frame by frame against the pictures' colours, and what the
// tool refuses. The pictures are written here as PNG files.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "frontend/flic_movie.h"
#include "tests/engine_core/program_run.h"

namespace {

// Four single bytes in this order match libpng's PNG_FORMAT_RGBA layout, so a vector of these can
// be handed over as the raw pixel buffer.
struct Rgba {
  uint8_t r, g, b, a;
};

class FlicToolImages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
  }
  
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // `pixels` must hold width x height entries, row by row from the top: the row stride of 0 tells
  // libpng that the rows are packed. A failed write ends only this helper; the test is marked
  // failed but its body goes on.
  void WritePng(const std::string& name, int width, int height, const std::vector<Rgba>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, Path(name).c_str(), 0, pixels.data(), 0, nullptr));
  }

  // Returns the tool's exit status, with its standard output in *out. Standard error is thrown
  // away, so the error lines compared below are those printed on standard output.
  static int Run(const std::string& arguments, std::string* out) {
    return testkit::RunCommand(std::string(FLICTOOL_PROGRAM) + " " + arguments + " 2>/dev/null", out);
  }

  TempDirectory temp_;
  std::string dir_;
};

TEST_F(FlicToolImages, EveryFrameShowsItsPictureInThePicturesColours) {
  // Two 2 x 2 pictures; in the second, a clear pixel shows black and a
  // half-clear one (200, 100, 40) at alpha 128 shows over black as
  // (100, 50, 20): c x 128 / 255, rounded.
  WritePng("a.png", 2, 2, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}});
  WritePng("b.png", 2, 2, {{255, 255, 0, 255}, {9, 9, 9, 0}, {200, 100, 40, 128}, {0, 0, 0, 255}});
  // The last number of each entry is filler: the comparison below reads only r, g and b.
  const Rgba shown[2][4] = {{{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}},
                            {{255, 255, 0, 0}, {0, 0, 0, 0}, {100, 50, 20, 0}, {0, 0, 0, 0}}};
  // Without the switch each picture takes one frame, so the movie has 2. With a hold of 3 it has
  // 6: k / 3 gives picture 0 for frames 0 to 2 and picture 1 for frames 3 to 5.
  const struct {
    const char* hold;
    int holdFrames;
  } rows[] = {{"", 1}, {" --hold 3", 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.holdFrames);
    std::string out;
    const std::string movie = Path("m.flc");
    ASSERT_EQ(0, Run("make " + movie + " --images " + Path("a.png") + " " + Path("b.png") + row.hold, &out)) << out;
    std::ifstream in(movie, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(0u, bytes.size() % 2);
    FlicMovie flic;
    ASSERT_TRUE(flic.OpenFromMemory(bytes.data(), bytes.size(), FlicMovie::kDefaultPeriod));
    EXPECT_EQ(2, flic.GetWidth());
    EXPECT_EQ(2, flic.GetHeight());
    EXPECT_EQ(8, flic.GetDepth());
    ASSERT_EQ(2 * row.holdFrames, flic.GetFrameCount());
    for (int k = 0; k < flic.GetFrameCount(); ++k) {
      SCOPED_TRACE(k);
      // Opening already leaves the first frame decoded, so stepping before frame 0 would compare
      // every picture one frame late.
      if (k > 0) flic.Step();
      const Rgba* picture = shown[k / row.holdFrames];
      for (int i = 0; i < 4; ++i) {
        // A frame byte is an index into a palette of four-byte entries: index 3 has its red, green
        // and blue at bytes 12, 13 and 14.
        const uint8_t* colour = flic.GetPalette() + 4 * flic.GetFrame()[i];
        EXPECT_EQ(picture[i].r, colour[0]) << i;
        EXPECT_EQ(picture[i].g, colour[1]) << i;
        EXPECT_EQ(picture[i].b, colour[2]) << i;
      }
    }
  }
}

TEST_F(FlicToolImages, RefusesWhatItCannotMake) {
  WritePng("a.png", 2, 2, std::vector<Rgba>(4, {1, 2, 3, 255}));
  WritePng("wide.png", 3, 2, std::vector<Rgba>(6, {1, 2, 3, 255}));
  {
    // The inner scope closes the stream, so the text is on disk before the tool reads it.
    std::ofstream text(Path("text.png"));
    text << "not a picture\n";
  }
  const std::string m = Path("m.flc");
  const std::string a = Path("a.png");
  std::string out;
  // Wrong command lines end with status 2 and print nothing on standard output, unlike the
  // unusable pictures below, which end with 1 and an error line. The last row shows that --hold is
  // refused for a movie not made from pictures.
  const std::vector<std::string> usage = {
      "make " + m + " --images",
      "make " + m + " --images --hold 2",
      "make " + m + " --images " + a + " --frames 2",
      "make " + m + " --images " + a + " --seed 3",
      "make " + m + " --images " + a + " --hold 0",
      "make " + m + " --images " + a + " --hold 256",
      "make " + m + " --images " + a + " --images " + a,
      "make " + m + " --size 4x4 --frames 2 --hold 2",
  };
  for (const std::string& bad : usage) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(2, Run(bad, &out));
    EXPECT_EQ("", out);
  }
  // Without --size the first picture sets the size the later ones must have; with it, even the
  // first must match.
  const struct {
    std::string arguments;
    std::string error;
  } failures[] = {
      {"--images " + Path("missing.png"), "error: " + Path("missing.png") + " is missing"},
      {"--images " + Path("text.png"), "error: " + Path("text.png") + " is damaged, not the expected format (an image)"},
      {"--images " + a + " " + Path("wide.png"), "error: " + Path("wide.png") + " is 3x2, not 2x2"},
      {"--images " + a + " --size 4x4", "error: " + a + " is 2x2, not 4x4"},
  };
  for (const auto& row : failures) {
    SCOPED_TRACE(row.arguments);
    EXPECT_EQ(1, Run("make " + m + " " + row.arguments, &out));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // output begins with the error.
    EXPECT_EQ(0u, out.rfind(row.error, 0)) << out;
    // The first newline must also be the last character, which means exactly one line of output.
    EXPECT_EQ(out.find('\n'), out.size() - 1);
    // No run in this test succeeds, so the movie's path must still be empty after each refusal.
    EXPECT_FALSE(std::filesystem::exists(m));
  }
}

}  // namespace

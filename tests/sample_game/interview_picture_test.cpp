// The interview's picture of the selected person, as the built game shows
// it headless: a play file starts a new game, begins the research lesson,
// opens the town, clicks a townsperson and takes a shot of the dialog. The
// picture is the town's close-up of that person, drawn into the 128 x 128
// render target on the town view's green.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "tests/engine_core/png_read.h"

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

constexpr int kShotWidth = 1024;
// The dialog's corner (294, 126: centred on the view) plus the picture's place in
// it (24, 52).
constexpr int kPictureX = 318, kPictureY = 178, kPictureSize = 128;
// The colour the town view clears to, which the close-up is drawn on.
constexpr Rgb kViewGreen{47, 73, 0};

class InterviewPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string play =
        "10 click TITLE@NEWGAME\n"
        "30 click FINANCE@OPTION0\n"
        "40 click MOVIE@CLOSE\n"
        "50 click MAINMENUBAR@LESSONS\n"
        "70 click LESSONS@LESSON6\n"
        "90 click LESSONS@BEGIN\n"
        "100 click MOVIE@CLOSE\n"
        "110 click MAINMENUBAR@TOWN\n"
        "150 person\n"
        "200 shot " + dir_.Path() + "/interview.png\n";
    ASSERT_TRUE(dir_.Write("interview.play", play));
    const std::string command = "cd '" GAMEDATA_DIR "' && env -u DISPLAY -u WAYLAND_DISPLAY '" PILLWICK_PROGRAM
                                "' --headless --fixed-step 16.667 --frames 210 --play '" + dir_.Path() +
                                "/interview.play' >'" + dir_.Path() + "/out.txt' 2>'" + dir_.Path() + "/err.txt'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << dir_.Read("err.txt");
    int width = 0;
    ASSERT_TRUE(testkit::ReadPng(dir_.Path() + "/interview.png", PNG_FORMAT_RGB, &pixels_, &width));
    ASSERT_EQ(width, kShotWidth);
  }

  Rgb At(int x, int y) const {
    const uint8_t* p = pixels_.data() + (static_cast<size_t>(y) * kShotWidth + x) * 3;
    return {p[0], p[1], p[2]};
  }

  TempDirectory dir_;
  std::vector<uint8_t> pixels_;
};

// Before the close-up had a camera the render target was never drawn and
// the picture stayed black.
TEST_F(InterviewPicture, ShowsTheSelectedPersonOnTheViewsGreen) {
  // The close-up looks at the person's feet from 75 units off; its corners
  // show only the background.
  const struct {
    int x, y;
  } corners[] = {{kPictureX, kPictureY},
                 {kPictureX + kPictureSize - 1, kPictureY},
                 {kPictureX, kPictureY + kPictureSize - 1},
                 {kPictureX + kPictureSize - 1, kPictureY + kPictureSize - 1}};
  for (const auto& corner : corners) {
    SCOPED_TRACE(std::to_string(corner.x) + ", " + std::to_string(corner.y));
    EXPECT_EQ(kViewGreen, At(corner.x, corner.y));
  }
  // The person, 2.84 units tall (128 sheet pixels at scale 45) in a view
  // window 3.33 units high (view value 2.0 x 1.11 x 0.75, twice over), is
  // some 80 pixels tall and a few wide: well over 100 pixels not green.
  int person = 0;
  for (int y = kPictureY; y < kPictureY + kPictureSize; ++y) {
    for (int x = kPictureX; x < kPictureX + kPictureSize; ++x) person += At(x, y) == kViewGreen ? 0 : 1;
  }
  EXPECT_GT(person, 100);
  EXPECT_LT(person, kPictureSize * kPictureSize / 4) << "the person, not the town, fills the picture";
}

}  // namespace

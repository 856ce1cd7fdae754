// tools/imgconv: converts between BMP and PNG by extension, reports an
// image, and answers a bad file with one "error:" line and exit status 1.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/image.h"
#include "image_kit.h"
#include "tests/engine_core/program_run.h"

namespace {

class ImgConv : public imagekit::ImageTest {
 protected:
  // Runs the tool; returns its exit status and its standard output.
  int Run(const std::string& arguments, std::string* out) {
    return testkit::RunCommand(std::string(IMGCONV) + " " + arguments + " 2>/dev/null", out);
  }
};

TEST_F(ImgConv, ConvertsReportsAndRefuses) {
  std::string out;
  EXPECT_EQ(Run("--help", &out), 0);
  EXPECT_EQ(out.rfind("usage: imgconv", 0), 0u);

  Image* image = Make(5, 3, 8, 21);
  ASSERT_NE(ImageWriteFile(image, "in.bmp"), nullptr);
  EXPECT_EQ(Run(root_ + "in.bmp " + root_ + "out.png", &out), 0) << out;
  Image* back = ImageRead("out.png", nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(imagekit::SamePixels(image, back));
  ImageDestroy(back);
  ImageDestroy(image);
  EXPECT_EQ(Run("--info " + root_ + "out.png", &out), 0);
  EXPECT_EQ(out, "width=5 height=3 depth=8 palette=256\n");

  WriteFile("broken.png", imagekit::Bytes(40, 7));
  for (const std::string& arguments : {"--info " + root_ + "broken.png", root_ + "broken.png " + root_ + "x.bmp",
                                       root_ + "in.bmp " + root_ + "x.gif", "--info " + root_ + "none.png"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(Run(arguments, &out), 1);
    EXPECT_EQ(out.rfind("error:", 0), 0u) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line";
  }
  // An output format no writer takes is named as such.
  EXPECT_EQ(Run(root_ + "in.bmp " + root_ + "out.jpg", &out), 1);
  EXPECT_EQ(out, "error: cannot write " + root_ + "out.jpg: only .bmp and .png files are written\n");
}

}  // namespace

// tools/townview: the sample town drawn from the built data tree, the
// sprite sheets painted from a colour description, read back through the
// engine's PNG reader, and the tool's refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "tests/town/scene_kit.h"

namespace {

class TownviewTool : public scenekit::SceneTest {
 protected:
  int Run(const std::string& arguments, std::string* out) {
    const std::string command = "cd '" + folder_.string() + "' && " + std::string(TOWNVIEW) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[512];
    out->clear();
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) *out += buffer;
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const uint8_t* Pixel(Image* image, int x, int y) { return image->pixels + y * image->stride + x * 4; }
};

const char kColours[] =
    "# test\n"
    "cb shirt 1,2,3 trousers 4,5,6 skin 7,8,9 hair 10,11,12\n"
    "f1 shirt 200,0,0 trousers 0,0,200 skin 240,200,170 hair 90,60,30\n"
    "f2 shirt 1,2,3 trousers 4,5,6 skin 7,8,9 hair 10,11,12\n"
    "f3 shirt 1,2,3 trousers 4,5,6 skin 7,8,9 hair 10,11,12\n"
    "m1 shirt 1,2,3 trousers 4,5,6 skin 7,8,9 hair 10,11,12\n"
    "m2 shirt 1,2,3 trousers 4,5,6 skin 7,8,9 hair 10,11,12\n"
    "m3 shirt 1,2,3 trousers 4,5,6 skin 7,8,9 hair 10,11,12\n"
    "g1 shirt 1,2,3 trousers 4,5,6 skin 7,8,9 hair 10,11,12\n"
    "b1 shirt 1,2,3 trousers 4,5,6 skin 7,8,9 hair 10,11,12\n";

TEST_F(TownviewTool, SheetsHoldFiguresInTheirCellsAndASoftShadow) {
  Write("colours.txt", kColours);
  std::filesystem::create_directories(folder_ / "out");
  std::string out;
  ASSERT_EQ(Run("sheets --colours colours.txt out", &out), 0) << out;
  for (const char* name : {"cb", "f1", "f2", "f3", "m1", "m2", "m3", "g1", "b1", "shadow"})
    EXPECT_TRUE(std::filesystem::exists(folder_ / "out" / (std::string(name) + ".png"))) << name;
  Image* f1 = PNGImageRead("out\\f1.png");
  ASSERT_NE(f1, nullptr);
  EXPECT_EQ(f1->width, 512);
  EXPECT_EQ(f1->height, 512);
  EXPECT_EQ(f1->depth, 32);
  struct Row {
    int x, y;
    uint8_t r, g, b, a;
  };
  const Row rows[] = {
      // The cell's bottom is its feet: the shirt runs from 22 to 76 pixels
      // below its top, the trousers below it, beside the middle.
      {28, 50, 200, 0, 0, 255},                  // row 0, standing
      {36, 100, 0, 0, 200, 255},
      {28 + 72 * 4, 384 + 50, 200, 0, 0, 255},   // row 3, walk frame 4
      {36 + 72 * 4, 384 + 100, 0, 0, 0, 0},      // between the legs, seen from the front
      {2, 2, 0, 0, 0, 0},           // a cell's corner is clear
      {36 + 72 * 5, 64, 0, 0, 0, 0},  // columns 5 and 6 hold nothing
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
    const uint8_t* p = Pixel(f1, row.x, row.y);
    EXPECT_EQ(p[0], row.r);
    EXPECT_EQ(p[1], row.g);
    EXPECT_EQ(p[2], row.b);
    EXPECT_EQ(p[3], row.a);
  }
  ImageDestroy(f1);
  Image* shadow = PNGImageRead("out\\shadow.png");
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(Pixel(shadow, 256, 256)[3], 255);
  EXPECT_GT(Pixel(shadow, 256, 150)[3], 0);
  EXPECT_LT(Pixel(shadow, 256, 150)[3], 255);
  EXPECT_EQ(Pixel(shadow, 0, 0)[3], 0);
  ImageDestroy(shadow);
}

TEST_F(TownviewTool, ShotDrawsTheSampleTownIntoTheViewsRectangle) {
  std::string out;
  ASSERT_EQ(Run(std::string("shot --root ") + PILLWICK_GAMEDATA + " --out shot.png --frames 3 --select 2", &out), 0)
      << out;
  EXPECT_NE(out.find("people=100 cars=50 sheets=10 scene=1"), std::string::npos) << out;
  Image* shot = PNGImageRead("shot.png");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->width, 1024);
  EXPECT_EQ(shot->height, 768);
  // Outside the view's rectangle (204, 59, 820, 605) slot 2's black; inside
  // it the town's ground, never the black of an empty scene.
  const uint8_t* outside = Pixel(shot, 100, 100);
  EXPECT_EQ(outside[0] + outside[1] + outside[2], 0);
  int lit = 0;
  for (int y = 100; y < 640; y += 60)
    for (int x = 250; x < 1000; x += 60) {
      const uint8_t* p = Pixel(shot, x, y);
      if (p[0] + p[1] + p[2] > 60) ++lit;
    }
  EXPECT_GT(lit, 100) << "of 130 samples";
  ImageDestroy(shot);
}

TEST_F(TownviewTool, RefusesBadDescriptionsAndUsage) {
  struct Row {
    const char* colours;
    const char* expect;
  };
  const Row rows[] = {
      {"cb shirt 1,2,3\n", "colours.txt:1: a sheet needs"},
      {"cb shirt 1,2,300 trousers 4,5,6 skin 7,8,9 hair 10,11,12\n", "colours.txt:1: expected"},
      {"cb shirt 1,2,3 trousers 4,5,6 skin 7,8,9 hair 10,11,12\n", "no colours for the sheet \"f1\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.colours);
    Write("colours.txt", row.colours);
    std::string out;
    EXPECT_EQ(Run("sheets --colours colours.txt .", &out), 1);
    EXPECT_NE(out.find("error: "), std::string::npos) << out;
    EXPECT_NE(out.find(row.expect), std::string::npos) << out;
  }
  std::string out;
  EXPECT_EQ(Run("sheets --colours missing.txt .", &out), 1);
  EXPECT_EQ(Run("sheets", &out), 2);
  EXPECT_NE(out.find("usage: townview"), std::string::npos);
  EXPECT_EQ(Run("--help", &out), 0);
  EXPECT_EQ(Run("shot --root .", &out), 2) << "no --out";
  EXPECT_EQ(Run("fps --root . --frames 0", &out), 2);
  EXPECT_EQ(Run("shot --root no_such_tree --out x.png", &out), 1);
  EXPECT_NE(out.find("error: cannot enter no_such_tree"), std::string::npos) << out;
}

}  // namespace

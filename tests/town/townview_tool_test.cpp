// tools/townview: the sample town drawn from the built data tree, the
// sprite sheets painted from a colour description, read back through the
// engine's PNG reader, and the tool's refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "tests/engine_core/program_run.h"
#include "tests/town/scene_kit.h"

namespace {

class TownviewTool : public scenekit::SceneTest {
 protected:
  int Run(const std::string& arguments, std::string* out) {
    const std::string command = "cd '" + folder_.string() + "' && " + std::string(TOWNVIEW) + " " + arguments + " 2>&1";
    return testkit::RunCommand(command, out);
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

// The day's first view looks at the town square: the fountain's blue
// water in the upper half, the first billboard's yellow poster across the
// middle and the grass and lawns.
TEST_F(TownviewTool, TheFirstViewShowsTheSquaresFountainAndABillboard) {
  std::string out;
  ASSERT_EQ(Run(std::string("shot --root ") + PILLWICK_GAMEDATA + " --out first.png --frames 3", &out), 0) << out;
  Image* shot = PNGImageRead("first.png");
  ASSERT_NE(shot, nullptr);
  int water = 0, poster = 0, grass = 0;
  for (int y = 59; y < 664; ++y)
    for (int x = 204; x < 1024; ++x) {
      const uint8_t* p = Pixel(shot, x, y);
      if (y < 300 && p[2] > 150 && p[2] > p[0] + 60) ++water;
      if (y >= 300 && y < 420 && p[0] > 200 && p[1] > 150 && p[2] < 90) ++poster;
      if (p[1] > 110 && p[1] > p[0] + 30 && p[1] > p[2] + 30) ++grass;
    }
  // The basin is about 150 x 90 pixels, the poster 100 x 40.
  EXPECT_GT(water, 3000);
  EXPECT_GT(poster, 1200);
  EXPECT_GT(grass, 20000);
  ImageDestroy(shot);
}

TEST_F(TownviewTool, SurfacesPaintEachLookAtItsSize) {
  Write("looks.txt",
        "# test\n"
        "paving slabs 64 200,0,0 0,0,0\n"
        "house wall 128 255,255,255 0,0,100 0,90,0\n"
        "poster1 poster 64 10,20,30 0,200,0 0,0,200\n"
        "road1 lane 64 10,10,10 10,10,10 250,250,250\n");
  std::filesystem::create_directories(folder_ / "out");
  std::string out;
  ASSERT_EQ(Run("surfaces --looks looks.txt out", &out), 0) << out;
  struct Row {
    const char* file;
    int size, x, y;
    int r0, r1, g0, g1, b0, b1;  // each channel within [low, high]
  };
  // By hand from the patterns: slabs 32 pixels square with their joints on
  // multiples of 32, a slab mixed at most a quarter towards the joint
  // colour and toned by 0.96 to 1.04; the wall's left half holds windows
  // (glass from the second colour, lighter to the top) and the right half
  // the door in the third colour; the poster's disc and bottom band.
  const Row rows[] = {
      {"paving", 64, 0, 0, 0, 0, 0, 0, 0, 0},        // a joint
      {"paving", 64, 32, 10, 0, 0, 0, 0, 0, 0},      // a joint
      {"paving", 64, 16, 16, 144, 208, 0, 0, 0, 0},  // a slab
      {"house", 128, 108, 102, 0, 0, 90, 90, 0, 0},  // the door
      {"house", 128, 12, 40, 0, 0, 0, 0, 100, 125},  // glass
      {"poster1", 64, 20, 28, 0, 0, 200, 200, 0, 0}, // the disc
      {"poster1", 64, 20, 56, 0, 0, 0, 0, 200, 200}, // the band
      // a lane: dashes two pixels wide on its left edge, from v 0.2 to 0.7
      {"road1", 64, 0, 32, 250, 250, 250, 250, 250, 250},
      {"road1", 64, 1, 20, 250, 250, 250, 250, 250, 250},
      {"road1", 64, 2, 32, 10, 10, 10, 10, 10, 10},
      {"road1", 64, 0, 5, 10, 10, 10, 10, 10, 10},
      {"road1", 64, 0, 50, 10, 10, 10, 10, 10, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.file << " " << row.x << ", " << row.y);
    Image* image = PNGImageRead((std::string("out\\") + row.file + ".png").c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, row.size);
    EXPECT_EQ(image->height, row.size);
    const uint8_t* p = Pixel(image, row.x, row.y);
    EXPECT_GE(p[0], row.r0);
    EXPECT_LE(p[0], row.r1);
    EXPECT_GE(p[1], row.g0);
    EXPECT_LE(p[1], row.g1);
    EXPECT_GE(p[2], row.b0);
    EXPECT_LE(p[2], row.b1);
    EXPECT_EQ(p[3], 255);
    ImageDestroy(image);
  }
  // The same description paints the same bytes.
  std::filesystem::create_directories(folder_ / "again");
  ASSERT_EQ(Run("surfaces --looks looks.txt again", &out), 0) << out;
  for (const char* name : {"paving.png", "house.png", "poster1.png", "road1.png"}) {
    std::ifstream a(folder_ / "out" / name, std::ios::binary), b(folder_ / "again" / name, std::ios::binary);
    const std::string first((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string second((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    EXPECT_EQ(first, second) << name;
  }
}

TEST_F(TownviewTool, SurfacesRefuseBadLooks) {
  struct Row {
    const char* looks;
    const char* expect;
  };
  const Row rows[] = {
      {"a bricks 64 1,2,3 4,5,6\n", "looks.txt:1: unknown pattern \"bricks\""},
      {"# c\na slabs 48 1,2,3 4,5,6\n", "looks.txt:2: the size must be a power of two"},
      {"a slabs 1024 1,2,3 4,5,6\n", "looks.txt:1: the size must be a power of two"},
      {"a wall 64 1,2,3 4,5,6\n", "looks.txt:1: the pattern \"wall\" needs 3 colours"},
      {"a slabs 64 1,2,3 4,5,256\n", "looks.txt:1: expected at most three colours"},
      {"a slabs 64 1,2,3 4,5,6\na water 64 1,2,3 4,5,6\n", "looks.txt:2: the name \"a\""},
      {"a slabs\n", "looks.txt:1: expected NAME PATTERN SIZE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.looks);
    Write("looks.txt", row.looks);
    std::string out;
    EXPECT_EQ(Run("surfaces --looks looks.txt .", &out), 1);
    EXPECT_NE(out.find("error: "), std::string::npos) << out;
    EXPECT_NE(out.find(row.expect), std::string::npos) << out;
  }
  std::string out;
  EXPECT_EQ(Run("surfaces --looks missing.txt .", &out), 1);
  EXPECT_EQ(Run("surfaces looks.txt .", &out), 2);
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
  EXPECT_NE(out.find("error: the root no_such_tree is missing"), std::string::npos) << out;
}

}  // namespace

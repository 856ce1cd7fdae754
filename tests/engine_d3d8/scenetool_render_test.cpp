// `scenetool render` run as a program over small built scenes: its pixels
// against hand-worked ones, its camera choices, its lights and its errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine_core/png_read.h"
#include "tests/engine_core/program_run.h"

namespace {

const std::string kData = std::string(PILLWICK_TEST_DATA) + "/scene_render/";

class SceneToolRender : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    char pattern[] = "/tmp/scenetool_render_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // The exit code; standard output and error.
  int Run(const std::string& arguments, std::string* out, std::string* err = nullptr) {
    const testkit::ToolRun run = testkit::RunProgram(SCENETOOL, arguments, dir_ + "stderr");
    *out = run.out;
    if (err != nullptr) *err = run.err;
    return run.status;
  }
  std::string Build(const std::string& description) {
    std::string out;
    const std::string file = dir_ + description + ".bsp";
    EXPECT_EQ(Run("build " + kData + description + ".txt -o " + file, &out), 0);
    return file;
  }
  // The PNG as 0xRRGGBB, top row first.
  std::vector<uint32_t> Read(const std::string& path, int* width, int* height) {
    std::vector<uint8_t> rgb;
    std::vector<uint32_t> px;
    if (!testkit::ReadPng(path, PNG_FORMAT_RGB, &rgb, width, height)) return px;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) px.push_back(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    return px;
  }

  std::string dir_;
};

// 64 x 48 at 90 degrees from (0, 0, -4): 8 pixels a unit at z = 0, the view
// centred on (32, 24); world x grows to the left on screen. The red square
// (-1..1) covers x 24..40, y 16..32; the blue one (2..3 by -0.5..0.5)
// x 8..16, y 20..28.
TEST_F(SceneToolRender, SectorAndAtomicAtHandWorkedPixels) {
  const std::string scene = Build("scene");
  std::string out;
  ASSERT_EQ(Run("render " + scene + " -o " + dir_ + "eye.png --size 64x48 --eye 0,0,-4 --look 0,0,0 --fov 90 "
                "--clear 0,0,40",
                &out),
            0);
  EXPECT_EQ(out, "rendered width=64 height=48 sectors=1 atomics=1\n");
  int w = 0, h = 0;
  const std::vector<uint32_t> px = Read(dir_ + "eye.png", &w, &h);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 48);
  struct Row {
    int x, y;
    uint32_t colour;
  };
  const Row rows[] = {
      {32, 24, 0xFF0000}, {25, 17, 0xFF0000}, {38, 30, 0xFF0000}, {38, 17, 0xFF0000}, {25, 30, 0xFF0000},
      {22, 24, 0x000028}, {41, 24, 0x000028}, {32, 14, 0x000028}, {32, 33, 0x000028},
      {12, 24, 0x0000FF}, {9, 21, 0x0000FF}, {14, 26, 0x0000FF},
      {6, 24, 0x000028},  {18, 24, 0x000028}, {12, 18, 0x000028}, {12, 29, 0x000028},
      {50, 24, 0x000028}, {0, 0, 0x000028},   {63, 47, 0x000028},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.x << "," << row.y);
    EXPECT_EQ(px[static_cast<size_t>(row.y) * 64 + row.x], row.colour);
  }
  // Whole areas: 16 x 16 red and 8 x 8 blue, give or take their edges.
  const long red = std::count(px.begin(), px.end(), 0xFF0000u);
  const long blue = std::count(px.begin(), px.end(), 0x0000FFu);
  EXPECT_GE(red, 14 * 14);
  EXPECT_LE(red, 17 * 17);
  EXPECT_GE(blue, 6 * 6);
  EXPECT_LE(blue, 9 * 9);
}

// The file's camera (window 1 x 0.75 at (0, 0, -4)) sees what the eye
// camera of 90 degrees there sees.
TEST_F(SceneToolRender, SectorSeenByTheFilesCamera) {
  const std::string scene = Build("scene");
  std::string out;
  ASSERT_EQ(Run("render " + scene + " -o " + dir_ + "camera.png --size 64x48 --camera 0", &out), 0);
  EXPECT_EQ(out, "rendered width=64 height=48 sectors=1 atomics=1\n");
  ASSERT_EQ(Run("render " + scene + " -o " + dir_ + "eye.png --size 64x48 --eye 0,0,-4 --look 0,0,0 --fov 90 "
                "--near 0.5 --far 100",
                &out),
            0);
  int w = 0, h = 0;
  const std::vector<uint32_t> camera = Read(dir_ + "camera.png", &w, &h);
  const std::vector<uint32_t> eye = Read(dir_ + "eye.png", &w, &h);
  ASSERT_FALSE(camera.empty());
  EXPECT_EQ(camera, eye);
  EXPECT_EQ(camera[24 * 64 + 32], 0xFF0000u);
}

// A lit, unprelit square: black without lights (lighting off draws it in
// the black texture factor), 0.6 x 255 = 153 under the town's lights,
// whose directional light shines away from its face.
TEST_F(SceneToolRender, LightTownLightsLightTheScene) {
  const std::string scene = Build("lit");
  struct Row {
    const char* options;
    uint32_t centre;
  };
  const Row rows[] = {{"", 0x000000u}, {" --town-lights", 0x999999u}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    std::string out;
    ASSERT_EQ(Run("render " + scene + " -o " + dir_ + "lit.png --size 32x24 --eye 0,0,-4 --look 0,0,0 --clear 0,0,255" +
                      row.options,
                  &out),
              0);
    int w = 0, h = 0;
    const std::vector<uint32_t> px = Read(dir_ + "lit.png", &w, &h);
    ASSERT_EQ(px.size(), 32u * 24u);
    EXPECT_EQ(px[12 * 32 + 16], row.centre);
    EXPECT_EQ(px[0], 0x0000FFu);
  }
}

TEST_F(SceneToolRender, SectorErrorsAndUsage) {
  const std::string scene = Build("scene");
  struct Row {
    std::string arguments;
    int code;
    const char* text;  // in standard error
  };
  const Row rows[] = {
      {"render " + dir_ + "none.bsp -o " + dir_ + "x.png --camera 0", 1, "error: "},
      {"render " + kData + "scene.txt -o " + dir_ + "x.png --camera 0", 1, "error: "},
      {"render " + scene + " -o " + dir_ + "x.png --camera 1", 1, "error: no camera clump 1"},
      {"render " + scene + " --camera 0", 2, "-o"},
      {"render " + scene + " -o " + dir_ + "x.png", 2, "--camera"},
      {"render " + scene + " -o " + dir_ + "x.png --camera 0 --eye 0,0,0 --look 0,0,1", 2, "not both"},
      {"render " + scene + " -o " + dir_ + "x.png --eye 0,0 --look 0,0,1", 2, "--eye"},
      {"render " + scene + " -o " + dir_ + "x.png --camera 0 --size 64", 2, "--size"},
      {"render " + scene + " -o " + dir_ + "x.png --camera 0 --clear 0,0,256", 2, "--clear"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    std::string out, err;
    EXPECT_EQ(Run(row.arguments, &out, &err), row.code);
    EXPECT_NE(err.find(row.text), std::string::npos) << err;
    EXPECT_EQ(out.find("rendered"), std::string::npos);
  }
}

}  // namespace

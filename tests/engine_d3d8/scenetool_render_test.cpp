// `scenetool render` run as a program over small built scenes: its pixels
// against hand-worked ones, its camera choices, its lights and its errors;
// a world too large for one sector built, drawn and picked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "tests/engine_core/png_read.h"
#include "tests/engine_core/program_run.h"

namespace {

const std::string kData = std::string(PILLWICK_TEST_DATA) + "/scene_render/";

class SceneToolRender : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path() + "/";
  }
  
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

  TempDirectory temp_;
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

namespace {

// 12,500 squares of 0.2 x 0.2 in a grid at z = 0 (x -12.5..12.5, y
// -10..10), each two triangles of their own three vertices: 75,000
// vertices, 25,000 triangles.
std::string GridObj() {
  std::string obj;
  obj.reserve(3u << 20);
  int next = 1;
  char line[96];
  for (int row = 0; row < 100; ++row) {
    for (int column = 0; column < 125; ++column) {
      const double x0 = -12.5 + 0.2 * column, y0 = -10.0 + 0.2 * row, x1 = x0 + 0.2, y1 = y0 + 0.2;
      // As square.obj winds its face: (x0, y0), (x0, y1), (x1, y1), (x1, y0).
      const double corners[2][3][2] = {{{x0, y0}, {x0, y1}, {x1, y1}}, {{x0, y0}, {x1, y1}, {x1, y0}}};
      for (const auto& triangle : corners) {
        for (const auto& corner : triangle) {
          std::snprintf(line, sizeof line, "v %.4f %.4f 0 1 1 1\n", corner[0], corner[1]);
          obj += line;
        }
        std::snprintf(line, sizeof line, "f %d %d %d\n", next, next + 1, next + 2);
        obj += line;
        next += 3;
      }
    }
  }
  return obj;
}

long Field(const std::string& text, const std::string& key) {
  const size_t at = text.find(" " + key + "=");
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size() + 2);
}

}  // namespace

// A world of more vertices than one sector can count is split until every
// sector holds at most 65535, though the triangle limit would keep it
// whole; it reads back, draws whole and is hit in each sector. One
// geometry of that many vertices is refused.
TEST_F(SceneToolRender, AWorldOfMoreVerticesThanASectorHoldsIsSplit) {
  {
    std::ofstream(dir_ + "grid.obj") << GridObj();
    std::ofstream(dir_ + "grid.txt") << "scene\nmaterial red color 255 0 0 255\n"
                                        "world sector-triangles 65535 modulate\nmesh grid.obj material red\nend\n";
    std::ofstream(dir_ + "atomic.txt") << "scene\nmaterial red color 255 0 0 255\n"
                                          "clump c\natomic root grid.obj material red\nend\n";
  }
  std::string out, err;
  ASSERT_EQ(Run("build " + dir_ + "grid.txt -o " + dir_ + "grid.bsp", &out, &err), 0) << err;

  ASSERT_EQ(Run("info " + dir_ + "grid.bsp", &out, &err), 0) << err;
  EXPECT_NE(out.find("world sectors=2 planes=1 triangles=25000 vertices=75000 "), std::string::npos) << out;
  long vertices = 0, triangles = 0, sectors = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("sector ", 0) != 0) continue;
    SCOPED_TRACE(line);
    ++sectors;
    EXPECT_GT(Field(line, "vertices"), 0);
    EXPECT_LE(Field(line, "vertices"), 65535);
    vertices += Field(line, "vertices");
    triangles += Field(line, "triangles");
  }
  EXPECT_EQ(sectors, 2);
  EXPECT_EQ(vertices, 75000);
  EXPECT_EQ(triangles, 25000);

  // 1.6 pixels a unit at 40 in front: the grid covers 40 x 32 pixels
  // around the centre, both halves of it.
  ASSERT_EQ(Run("render " + dir_ + "grid.bsp -o " + dir_ + "grid.png --size 128x96 --eye 0,0,-40 --look 0,0,0 "
                "--fov 90 --clear 0,0,40",
                &out, &err),
            0)
      << err;
  EXPECT_EQ(out, "rendered width=128 height=96 sectors=2 atomics=0\n");
  int w = 0, h = 0;
  const std::vector<uint32_t> px = Read(dir_ + "grid.png", &w, &h);
  ASSERT_EQ(px.size(), 128u * 96u);
  const long red = std::count(px.begin(), px.end(), 0xFF0000u);
  EXPECT_GE(red, 38 * 30);
  EXPECT_LE(red, 42 * 34);
  for (const int x : {48, 64, 80}) EXPECT_EQ(px[48 * 128 + x], 0xFF0000u) << x;
  for (const int x : {40, 88}) EXPECT_EQ(px[48 * 128 + x], 0x000028u) << x;

  // A segment through each half meets one triangle halfway, in its own
  // sector.
  std::string hits[2];
  const char* const segments[2] = {" -10.04 0.02 -5 -10.04 0.02 5", " 10.04 0.02 -5 10.04 0.02 5"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(segments[i]);
    ASSERT_EQ(Run("pick " + dir_ + "grid.bsp" + segments[i], &out, &err), 0) << err;
    ASSERT_EQ(out.rfind("hit sector=", 0), 0u) << out;
    EXPECT_NE(out.find(" t=0.5\nhits=1\n"), std::string::npos) << out;
    hits[i] = out.substr(0, out.find(' ', 4));
  }
  EXPECT_NE(hits[0], hits[1]);

  EXPECT_EQ(Run("build " + dir_ + "atomic.txt -o " + dir_ + "atomic.bsp", &out, &err), 1);
  EXPECT_NE(err.find("too many vertices for one geometry"), std::string::npos) << err;
}

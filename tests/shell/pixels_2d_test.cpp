// 2D pixels headless through the whole road: the 2D renderer, the
// engine-backed platform's batch, the engine and the Direct3D 8 driver
// over OpenGL on EGL, read back from the back buffer. Every expected pixel
// is worked out by hand: a pixel's centre sits at its whole coordinate and
// SetRect moves a corner by -0.5, so SetRect (x, y, w, h) covers the
// pixels x to x + w - 1 and y to y + h - 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/image.h"
#include "frontend/menu_font.h"
#include "frontend/renderer_2d.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "shell/test_support/engine_screen.h"

namespace {

struct Rgb {
  int r, g, b;
};

class Pixels2D : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    g_renderer2D.ResetForTest();
    ASSERT_TRUE(screen.Open(256, 192)) << screen.Error();
  }
  void TearDown() override {
    screen.Close();
    g_renderer2D.ResetForTest();
  }

  // One frame on white: draw() between the 2D pass's start and end.
  template <typename Draw>
  void Frame(Draw draw) {
    ASSERT_TRUE(screen.BeginFrame(255, 255, 255));
    g_renderer2D.Reset(1);
    draw();
    ASSERT_TRUE(screen.EndFrame());
    ASSERT_TRUE(screen.ReadPixels(&rgba));
  }
  Rgb At(int x, int y) const {
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * 256 + x) * 4;
    return {p[0], p[1], p[2]};
  }
  static bool Same(Rgb a, Rgb b, int tolerance = 0) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
  }
  // A w x h image file whose texel (x, y) is Texel(x, y).
  static Rgb Texel(int x, int y) { return {x * 30, y * 30, 40 + x * 10 + y * 20}; }
  CPlatformTexture* MakeTexture(const char* name, int w, int h, bool white = false) {
    Image* image = ImageCreate(w, h, 32);
    ImageAllocatePixels(image);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = image->pixels + y * image->stride + 4 * x;
        const Rgb t = white ? Rgb{255, 255, 255} : Texel(x, y);
        p[0] = static_cast<uint8_t>(t.r);
        p[1] = static_cast<uint8_t>(t.g);
        p[2] = static_cast<uint8_t>(t.b);
        p[3] = 255;
      }
    const std::string file = std::string(name) + ".png";
    EXPECT_NE(ImageWriteFile(image, file.c_str()), nullptr);
    ImageDestroy(image);
    return screen.Platform()->LoadTexture(-1, name, nullptr, false);
  }

  TempDirectory directory;
  // Before the screen, whose engine installs its files at the data folder,
  // where the textures are written and found by their names.
  CurrentFolder in{directory.Path()};
  EngineScreen screen;
  std::vector<uint8_t> rgba;
};

TEST_F(Pixels2D, APlainRectangleCoversExactlyItsPixels) {
  Frame([] {
    g_renderer2D.EndBatch();
    g_renderer2D.SetRect(10, 20, 100, 50);
    g_renderer2D.SetColour(255, 0, 0, 255);
    g_renderer2D.ClipQuadToRect();
  });
  const Rgb red{255, 0, 0}, white{255, 255, 255};
  const struct {
    int x, y;
    Rgb colour;
  } rows[] = {
      {10, 20, red},   {109, 20, red},  {10, 69, red},   {109, 69, red}, {60, 45, red},
      {9, 20, white},  {110, 20, white}, {10, 19, white}, {10, 70, white}, {109, 70, white},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
    EXPECT_TRUE(Same(At(row.x, row.y), row.colour));
  }
}

TEST_F(Pixels2D, ATextureDrawnOneToOneReproducesItsTexels) {
  CPlatformTexture* texture = MakeTexture("tiles", 4, 4);
  ASSERT_NE(texture, nullptr);
  Frame([&] {
    g_renderer2D.SetTexture(texture);
    g_renderer2D.SetRect(100, 50, 4, 4);
    g_renderer2D.SetUV(0, 0, 1, 1);
    g_renderer2D.SetColour(255, 255, 255, 255);
    g_renderer2D.DrawQuadClipped();
  });
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      EXPECT_TRUE(Same(At(100 + x, 50 + y), Texel(x, y)));
    }
  EXPECT_TRUE(Same(At(104, 50), Rgb{255, 255, 255}));
  EXPECT_TRUE(Same(At(99, 53), Rgb{255, 255, 255}));
}

TEST_F(Pixels2D, HalfAlphaOverWhite) {
  Frame([] {
    g_renderer2D.SetRect(0, 0, 20, 20);
    g_renderer2D.SetColour(255, 0, 0, 128);
    g_renderer2D.ClipQuadToRect();
    g_renderer2D.SetRect(30, 0, 20, 20);
    g_renderer2D.SetColour(0, 0, 0, 255);
    g_renderer2D.ClipQuadToRect();
  });
  // 255 x 128/255 + 255 x 127/255: red stays, the others 127.
  EXPECT_TRUE(Same(At(10, 10), Rgb{255, 127, 127}, 1));
  EXPECT_TRUE(Same(At(40, 10), Rgb{0, 0, 0}));
}

// Opaque batches skip the blend; what follows them still blends: a texture
// with see-through texels under opaque vertex colours, and a half-alpha
// quad in the batch after them.
TEST_F(Pixels2D, BatchesAfterAnOpaqueOneStillBlend) {
  Image* image = ImageCreate(4, 4, 32);
  ImageAllocatePixels(image);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = image->pixels + y * image->stride + 4 * x;
      p[0] = 0, p[1] = 0, p[2] = 255;
      p[3] = x < 2 ? 0 : 255;  // the left half see-through
    }
  ASSERT_NE(ImageWriteFile(image, "holes.png"), nullptr);
  ImageDestroy(image);
  CPlatformTexture* holes = screen.Platform()->LoadTexture(-1, "holes", nullptr, false);
  ASSERT_NE(holes, nullptr);
  Frame([&] {
    // Opaque red, alone in its batch: the texture that follows ends it.
    g_renderer2D.EndBatch();
    g_renderer2D.SetRect(0, 0, 20, 20);
    g_renderer2D.SetColour(255, 0, 0, 255);
    g_renderer2D.ClipQuadToRect();
    g_renderer2D.SetTexture(holes);
    g_renderer2D.SetRect(100, 50, 4, 4);
    g_renderer2D.SetUV(0, 0, 1, 1);
    g_renderer2D.SetColour(255, 255, 255, 255);
    g_renderer2D.DrawQuadClipped();
    g_renderer2D.EndBatch();
    g_renderer2D.SetRect(10, 0, 20, 20);
    g_renderer2D.SetColour(0, 0, 0, 128);
    g_renderer2D.ClipQuadToRect();
  });
  const struct {
    const char* what;
    int x, y;
    Rgb colour;
  } rows[] = {
      {"the opaque quad", 5, 10, {255, 0, 0}},
      {"half black over red", 15, 10, {127, 0, 0}},
      {"half black over white", 25, 10, {127, 127, 127}},
      {"a see-through texel", 100, 51, {255, 255, 255}},
      {"an opaque texel", 103, 51, {0, 0, 255}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Rgb at = At(row.x, row.y);
    EXPECT_TRUE(Same(at, row.colour, 1)) << at.r << "," << at.g << "," << at.b;
  }
}

TEST_F(Pixels2D, TwoGlyphsOfABlockFontLandWhereTheMetricsSay) {
  CMenuFont font;
  const std::vector<uint8_t> record = SyntheticFontRecord();
  ASSERT_TRUE(font.InitFromRecord(record.data(), record.size()));
  ASSERT_NE(MakeTexture("block", 256, 256, true), nullptr);
  font.LoadTextureNamed("block");
  ASSERT_NE(font.GetTexture(), nullptr);
  Frame([&] { g_renderer2D.DrawText(&font, 10, 20, "AB", 0, 0, 0, 255, 0); });
  // A: x 10 + 1 before, 8 wide, 16 high: pixels 11-18, rows 20-35. B:
  // 10 + 11.75 + 1 = 22.75, so its corner is 22.25 and 6 wide: the pixel
  // centres 23-28.
  const Rgb black{0, 0, 0}, white{255, 255, 255};
  const struct {
    int x, y;
    Rgb colour;
  } rows[] = {
      {11, 20, black}, {18, 35, black}, {10, 20, white}, {19, 20, white}, {11, 36, white}, {11, 19, white},
      {23, 20, black}, {28, 35, black}, {22, 20, white}, {29, 20, white},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
    EXPECT_TRUE(Same(At(row.x, row.y), row.colour));
  }
}

TEST_F(Pixels2D, AClippedGradientKeepsTheTexelsLeftOfTheClipEdge) {
  CPlatformTexture* texture = MakeTexture("strip", 8, 8);
  ASSERT_NE(texture, nullptr);
  Frame([&] {
    g_renderer2D.SetClipRect(0, 0, 104, 192);
    g_renderer2D.SetTexture(texture);
    g_renderer2D.SetUV(0, 0, 1, 1);
    g_renderer2D.DrawVerticalGradient(100, 50, 8, 8, 0xFFFFFFFFu, 0xFFFFFFFFu);
  });
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      EXPECT_TRUE(Same(At(100 + x, 50 + y), Texel(x, y)));
    }
    EXPECT_TRUE(Same(At(104, 50 + y), Rgb{255, 255, 255}));
  }
}

}  // namespace

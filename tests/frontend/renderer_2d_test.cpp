// The 2D renderer's quad on a recording platform: the half-unit corner,
// rejection and edge-by-edge texture clipping, the screen mapping, depth,
// rotation, colours and when the batch is flushed. Expected values are
// worked out by hand from the rules (a SetRect corner sits 0.5 up and left
// of its pixel; the clip rectangle is stored the same way).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "frontend/renderer_2d.h"
#include "frontend/test_support/frontend_test_kit.h"

namespace {

using Call = RecordingPlatform::Call;

// Drives the global g_renderer2D through its setters and draw calls, then compares its vertices,
// or the calls recorded by the platform, with tables of numbers. The renderer keeps its target
// size, clip rectangle, current texture and four vertices between calls, so the fixture resets it
// around every test. A drawing test sets clip and texture, then the rectangle and its coordinates,
// and submits with DrawQuadClipped for textured quads or ClipQuadToRect for plain ones. LastQuad,
// or the platform's quad list, then gives the vertices as they were handed over, after clipping
// and screen mapping.
class Renderer2DTest : public ::testing::Test {
 protected:
  // The order matters. ResetForTest forgets the target size, so the size is set next, and Reset(1)
  // comes last because it derives the default clip from that size and switches screen scaling on.
  // The recorder's screen is 1024 x 768 by default, so the scale is 1 unless a test changes it.
  void SetUp() override {
    g_renderer2D.ResetForTest();
    g_renderer2D.SetTargetSize(1024.0f, 768.0f);
    g_renderer2D.Reset(1);
    texture = platform.AddTexture("tex", 256, 256);
    other = platform.AddTexture("other", 64, 32);
  }
  // The renderer is a global that outlives the fixture. TearDown runs before the platform member
  // is destroyed, so the current texture is dropped while the recorder still exists.
  void TearDown() override { g_renderer2D.ResetForTest(); }

  // The last quad handed to the platform.
  Call LastQuad() {
    // A gtest ASSERT cannot be used in a function that returns a value, so an empty list is
    // reported by EXPECT and a default Call is returned instead of calling back() on an empty
    // vector.
    const auto quads = platform.Quads();
    EXPECT_FALSE(quads.empty());
    return quads.empty() ? Call() : quads.back();
  }

  RecordingPlatform platform;
  FakeTexture* texture = nullptr;
  FakeTexture* other = nullptr;
};

TEST_F(Renderer2DTest, SetRectMovesTheCornerByHalfAUnit) {
  const struct {
    float x, y, w, h;
    // Four x, y pairs, clockwise from the top left. In the last row the width is 0, so the left
    // and right corners coincide at -3.75.
    float corners[8];
    // Order is min x, max x, min y, max y, unlike the left, top, right, bottom of the clip calls.
    float bounds[4];
  } rows[] = {
      {10, 20, 100, 50, {9.5f, 19.5f, 109.5f, 19.5f, 109.5f, 69.5f, 9.5f, 69.5f}, {9.5f, 109.5f, 19.5f, 69.5f}},
      {0, 0, 1, 1, {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f, 0.5f}},
      {-3.25f, 7, 0, 2, {-3.75f, 6.5f, -3.75f, 6.5f, -3.75f, 8.5f, -3.75f, 8.5f}, {-3.75f, -3.75f, 6.5f, 8.5f}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.x);
    g_renderer2D.SetRect(row.x, row.y, row.w, row.h);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(g_renderer2D.Vertex(i).x, row.corners[2 * i]);
      EXPECT_FLOAT_EQ(g_renderer2D.Vertex(i).y, row.corners[2 * i + 1]);
    }
    float b[4];
    g_renderer2D.GetQuadBounds(&b[0], &b[1], &b[2], &b[3]);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(b[i], row.bounds[i]);
  }
}

// A cut corner takes the texture coordinate found at the cut. In the first row the quad spans x
// 149.5 to 249.5 and the clip's right edge is stored as 199.5, so u becomes 50 / 100 = 0.5. In the
// third, y spans 49.5 to 199.5 and is cut at 99.5 and 149.5, which gives v = 50 / 150 and 100 /
// 150.
TEST_F(Renderer2DTest, TexturedQuadsAreRejectedOrClippedEdgeByEdge) {
  // Vertices 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
  const struct {
    const char* what;
    // Left, top, right, bottom, whereas rect below is x, y, width, height.
    float clip[4];
    float rect[4];
    // u and v of the top left, then of the bottom right. The mirrored row runs u from 1 to 0, so a
    // cut a quarter of the way in gives 0.75, not 0.25.
    float uv[4];
    // Rejection needs the quad to lie strictly outside. With the clip's left edge at 99.5, a right
    // edge of 99.5 is still drawn at zero width, while a width of 49 ends at 98.5 and is rejected.
    bool drawn;
    float x[4], y[4], u[4], v[4];
  } rows[] = {
      {"right half cut",
       {0, 0, 200, 100},
       {150, 10, 100, 20},
       {0, 0, 1, 1},
       true,
       {149.5f, 199.5f, 199.5f, 149.5f},
       {9.5f, 9.5f, 29.5f, 29.5f},
       {0, 0.5f, 0.5f, 0},
       {0, 0, 1, 1}},
      {"left half cut",
       {100, 0, 400, 300},
       {50, 10, 100, 20},
       {0, 0, 1, 1},
       true,
       {99.5f, 149.5f, 149.5f, 99.5f},
       {9.5f, 9.5f, 29.5f, 29.5f},
       {0.5f, 1, 1, 0.5f},
       {0, 0, 1, 1}},
      {"top and bottom cut",
       {0, 100, 400, 150},
       {10, 50, 20, 150},
       {0, 0, 1, 1},
       true,
       {9.5f, 29.5f, 29.5f, 9.5f},
       {99.5f, 99.5f, 149.5f, 149.5f},
       {0, 1, 1, 0},
       {1.0f / 3.0f, 1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f}},
      {"all four edges at once",
       {0, 0, 100, 100},
       {-50, -50, 200, 200},
       {0, 0, 1, 1},
       true,
       {-0.5f, 99.5f, 99.5f, -0.5f},
       {-0.5f, -0.5f, 99.5f, 99.5f},
       {0.25f, 0.75f, 0.75f, 0.25f},
       {0.25f, 0.25f, 0.75f, 0.75f}},
      {"mirrored u clipped on the left",
       {75, 0, 400, 300},
       {50, 10, 100, 20},
       {1, 0, 0, 1},
       true,
       {74.5f, 149.5f, 149.5f, 74.5f},
       {9.5f, 9.5f, 29.5f, 29.5f},
       {0.75f, 0, 0, 0.75f},
       {0, 0, 1, 1}},
      {"max x on clip left: drawn at zero width",
       {100, 0, 400, 300},
       {50, 10, 50, 20},
       {0, 0, 1, 1},
       true,
       {99.5f, 99.5f, 99.5f, 99.5f},
       {9.5f, 9.5f, 29.5f, 29.5f},
       {1, 1, 1, 1},
       {0, 0, 1, 1}},
      {"wholly left of the clip", {100, 0, 400, 300}, {50, 10, 49, 20}, {0, 0, 1, 1}, false, {}, {}, {}, {}},
      {"wholly right of the clip", {0, 0, 100, 100}, {101, 10, 5, 5}, {0, 0, 1, 1}, false, {}, {}, {}, {}},
      {"wholly above the clip", {0, 50, 100, 100}, {10, 10, 5, 39}, {0, 0, 1, 1}, false, {}, {}, {}, {}},
      {"wholly below the clip", {0, 0, 100, 100}, {10, 101, 5, 5}, {0, 0, 1, 1}, false, {}, {}, {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Recorded calls accumulate, and the checks below rely on quads[0] being this row's quad.
    platform.calls.clear();
    g_renderer2D.SetClipRect(row.clip[0], row.clip[1], row.clip[2], row.clip[3]);
    g_renderer2D.SetTexture(texture);
    g_renderer2D.SetRect(row.rect[0], row.rect[1], row.rect[2], row.rect[3]);
    g_renderer2D.SetUV(row.uv[0], row.uv[1], row.uv[2], row.uv[3]);
    g_renderer2D.SetColour(10, 20, 30, 40);
    g_renderer2D.DrawQuadClipped();
    const auto quads = platform.Quads();
    ASSERT_EQ(quads.size(), row.drawn ? 1u : 0u);
    // Rejected rows leave their expected vertices zeroed, so there is nothing to compare.
    if (!row.drawn) continue;
    EXPECT_EQ(quads[0].texture, texture);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_FLOAT_EQ(quads[0].v[i].x, row.x[i]);
      EXPECT_FLOAT_EQ(quads[0].v[i].y, row.y[i]);
      EXPECT_FLOAT_EQ(quads[0].v[i].u, row.u[i]);
      EXPECT_FLOAT_EQ(quads[0].v[i].v, row.v[i]);
      // Colours are not interpolated by the clip.
      EXPECT_EQ(quads[0].v[i].r, 10);
      EXPECT_EQ(quads[0].v[i].a, 40);
    }
  }
}

TEST_F(Renderer2DTest, AClipAlongAnEdgeWithNoWidthLeavesTheCoordinate) {
  // Vertices 0 and 1 share one x (a quad turned a quarter): clipping 0
  // toward 1 has no direction, so u stays as it was instead of NaN.
  g_renderer2D.SetClipRect(100, 0, 400, 300);
  g_renderer2D.SetTexture(texture);
  // Both vertices 0 and 1 lie at x = 50, left of the stored edge 99.5. Interpolating between them
  // would divide by a difference of 0, so only x is moved to the edge.
  g_renderer2D.SetQuadCorners(50, 10, 50, 110, 150, 110, 150, 10);
  g_renderer2D.SetVertexUVs(0.25f, 0, 0.5f, 0, 1, 1, 0, 1);
  g_renderer2D.DrawQuadClipped();
  const Call q = LastQuad();
  EXPECT_FLOAT_EQ(q.v[0].x, 99.5f);
  EXPECT_FLOAT_EQ(q.v[0].u, 0.25f);
}

// The quad covers x 149.5 to 249.5 and y 89.5 to 109.5. Corners beyond the stored edges 199.5 and
// 99.5 are pulled back to them, and u stays 1 on the right, where the textured path would have
// given 0.5.
TEST_F(Renderer2DTest, UntexturedQuadsAreClampedNotClipped) {
  g_renderer2D.SetClipRect(0, 0, 200, 100);
  g_renderer2D.SetRect(150, 90, 100, 20);
  g_renderer2D.SetUV(0, 0, 1, 1);
  // This call also submits the quad, so no separate draw follows.
  g_renderer2D.ClipQuadToRect();
  const Call q = LastQuad();
  EXPECT_EQ(q.texture, nullptr);
  const float x[4] = {149.5f, 199.5f, 199.5f, 149.5f}, y[4] = {89.5f, 89.5f, 99.5f, 99.5f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(q.v[i].x, x[i]);
    EXPECT_FLOAT_EQ(q.v[i].y, y[i]);
  }
  EXPECT_FLOAT_EQ(q.v[1].u, 1.0f);  // coordinates untouched
}

TEST_F(Renderer2DTest, ClipRectangleRoundTrips) {
  float l, t, r, b;
  // After a reset: (-1, -1, W + 1, H + 1) unshifted, read back + 0.5.
  g_renderer2D.GetClipRect(&l, &t, &r, &b);
  EXPECT_FLOAT_EQ(l, -0.5f);
  EXPECT_FLOAT_EQ(t, -0.5f);
  EXPECT_FLOAT_EQ(r, 1025.5f);
  EXPECT_FLOAT_EQ(b, 769.5f);
  // Setting the values just read does not restore the reset rectangle. SetClipRect drops the
  // fraction first, so -0.5 becomes 0 and 1025.5 becomes 1025.
  g_renderer2D.SetClipRect(l, t, r, b);
  g_renderer2D.GetClipRect(&l, &t, &r, &b);
  EXPECT_FLOAT_EQ(l, 0.0f);
  EXPECT_FLOAT_EQ(t, 0.0f);
  EXPECT_FLOAT_EQ(r, 1025.0f);
  EXPECT_FLOAT_EQ(b, 769.0f);

  const struct {
    // Corners given in the wrong order are swapped, and fractions are cut toward zero: -5.5
    // becomes -5, where a floor would give -6.
    float in[4];
    float out[4];
  } rows[] = {
      {{10, 20, 300, 200}, {10, 20, 300, 200}},
      {{300, 200, 10, 20}, {10, 20, 300, 200}},
      {{10.9f, 20.2f, 300.7f, 200.99f}, {10, 20, 300, 200}},
      {{-5.5f, -2, 4, 3}, {-5, -2, 4, 3}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in[0]);
    g_renderer2D.SetClipRect(row.in[0], row.in[1], row.in[2], row.in[3]);
    g_renderer2D.GetClipRect(&l, &t, &r, &b);
    EXPECT_FLOAT_EQ(l, row.out[0]);
    EXPECT_FLOAT_EQ(t, row.out[1]);
    EXPECT_FLOAT_EQ(r, row.out[2]);
    EXPECT_FLOAT_EQ(b, row.out[3]);
    // Once the edges are whole numbers in the right order, a second round trip changes nothing.
    g_renderer2D.SetClipRect(l, t, r, b);
    float l2, t2, r2, b2;
    g_renderer2D.GetClipRect(&l2, &t2, &r2, &b2);
    EXPECT_FLOAT_EQ(l2, l);
    EXPECT_FLOAT_EQ(b2, b);
  }
}

// A target side of 0 or less is replaced by the screen's side, each axis on its own. In the first
// row the width falls back to 1024 while the height stays 600.
TEST_F(Renderer2DTest, TargetSizeAndScreenScale) {
  const struct {
    int32_t screenW, screenH;
    float targetW, targetH;
    // The scales are screen size over target size, for example 768 / 600 = 1.28. GetViewportWidth
    // and GetViewportHeight return these scales, not sizes in pixels.
    float width, height, scaleX, scaleY;
  } rows[] = {
      {1024, 768, -1, 600, 1024, 600, 1.0f, 1.28f},
      {1024, 768, 1024, 768, 1024, 768, 1.0f, 1.0f},
      {1280, 960, 1024, 768, 1024, 768, 1.25f, 1.25f},
      {800, 600, -1, -1, 800, 600, 1.0f, 1.0f},
      // A size of 0 would make the scale infinite: it counts as unknown.
      {1024, 768, 0, 0, 1024, 768, 1.0f, 1.0f},
      {1024, 768, 512, 0, 512, 768, 2.0f, 1.0f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.screenW);
    platform.SetScreenSize(row.screenW, row.screenH, 0, 0, 0, 0);
    g_renderer2D.SetTargetSize(row.targetW, row.targetH);
    EXPECT_FLOAT_EQ(g_renderer2D.GetTargetWidth(), row.width);
    EXPECT_FLOAT_EQ(g_renderer2D.GetTargetHeight(), row.height);
    EXPECT_FLOAT_EQ(g_renderer2D.GetViewportWidth(), row.scaleX);
    EXPECT_FLOAT_EQ(g_renderer2D.GetViewportHeight(), row.scaleY);
  }
}

TEST_F(Renderer2DTest, ScreenMappingRoundsTexturedQuadsOnly) {
  const struct {
    int32_t screenW, screenH;
    bool textured;
    // Expected place of vertex 0 after mapping. Rounding is decided per axis, and an axis with
    // scale 1 is left exact even when the other one is rounded.
    float x0, y0;
  } rows[] = {
      // Scale 1: no rounding at all.
      {1024, 768, true, 9.5f, 19.5f},
      {1024, 768, false, 9.5f, 19.5f},
      // Scale 1.25: 9.5 -> floor(11.875) + 0.5; 19.5 -> floor(24.375) + 0.5.
      {1280, 960, true, 11.5f, 24.5f},
      {1280, 960, false, 11.875f, 24.375f},
      // Only the vertical axis scaled (1024 x 960): x stays exact.
      {1024, 960, true, 9.5f, 24.5f},
  };
  for (const auto& row : rows) {
    // Combines width and kind, so the 1280 rows show as 12801 when textured and 12800 when not.
    SCOPED_TRACE(row.screenW * 10 + row.textured);
    platform.SetScreenSize(row.screenW, row.screenH, 0, 0, 0, 0);
    g_renderer2D.SetTargetSize(1024, 768);
    // Reset also drops the current texture. The textured branch must therefore set it again, and
    // the untextured one starts with none.
    g_renderer2D.Reset(1);
    if (row.textured) {
      g_renderer2D.SetTexture(texture);
      g_renderer2D.SetRect(10, 20, 100, 50);
      g_renderer2D.DrawQuadClipped();
    } else {
      g_renderer2D.SetRect(10, 20, 100, 50);
      g_renderer2D.ClipQuadToRect();
    }
    const Call q = LastQuad();
    EXPECT_FLOAT_EQ(q.v[0].x, row.x0);
    EXPECT_FLOAT_EQ(q.v[0].y, row.y0);
  }
  // Without the screen-scale switch nothing is mapped.
  g_renderer2D.Reset(0);
  g_renderer2D.SetTexture(texture);
  g_renderer2D.SetRect(10, 20, 100, 50);
  g_renderer2D.DrawQuadClipped();
  EXPECT_FLOAT_EQ(LastQuad().v[0].x, 9.5f);
}

TEST_F(Renderer2DTest, DepthIsAWrappedSixteenBitWholeNumber) {
  const struct {
    float in, out;
  } rows[] = {
      {70000.7f, 4464.0f}, {0.9f, 0.0f},        {-1.9f, -1.0f},  {32767.0f, 32767.0f},
      {32768.0f, -32768.0f}, {-32769.0f, 32767.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    g_renderer2D.SetDepth(row.in);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_renderer2D.Vertex(i).z, row.out);
  }
}

TEST_F(Renderer2DTest, RotationsTurnPositionsOnly) {
  const float kHalfPi = 1.5707963f;
  const struct {
    const char* what;
    int axis;  // 0 in the plane, 1 horizontal, 2 vertical
    // The tiny angle in the plane is a real check: 0.0002 over a height of 20 would move a corner
    // by 0.004, well beyond the tolerance of 1e-4.
    float angle;
    // In the quarter turn, vertex 2 lies at (10, 20) from the pivot, goes to (20, -10) and so ends
    // at (19.5, -10.5).
    float x[4], y[4];
  } rows[] = {
      {"below the threshold", 0, 0.0002f, {-0.5f, 9.5f, 9.5f, -0.5f}, {-0.5f, -0.5f, 19.5f, 19.5f}},
      {"below the threshold, horizontal", 1, -0.0002f, {-0.5f, 9.5f, 9.5f, -0.5f}, {-0.5f, -0.5f, 19.5f, 19.5f}},
      // A quarter turn about (-0.5, -0.5): (x, y) -> (y, -x) relative.
      {"quarter turn in the plane", 0, kHalfPi, {-0.5f, -0.5f, 19.5f, 19.5f}, {-0.5f, -10.5f, -10.5f, -0.5f}},
      // cos(pi / 3) = 0.5: y halves about the pivot (y = -0.5).
      {"about the horizontal", 1, 1.0471976f, {-0.5f, 9.5f, 9.5f, -0.5f}, {-0.5f, -0.5f, 9.5f, 9.5f}},
      {"about the vertical", 2, 1.0471976f, {-0.5f, 4.5f, 4.5f, -0.5f}, {-0.5f, -0.5f, 19.5f, 19.5f}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    g_renderer2D.SetRect(0, 0, 10, 20);
    g_renderer2D.SetUV(0, 0, 1, 1);
    if (row.axis == 1)
      g_renderer2D.RotateQuadAboutHorizontal(row.angle, 123.0f, -0.5f);
    else if (row.axis == 2)
      g_renderer2D.RotateQuadAboutVertical(row.angle, -0.5f, 321.0f);
    else
      g_renderer2D.RotateQuad(row.angle, -0.5f, -0.5f);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(g_renderer2D.Vertex(i).x, row.x[i], 1e-4);
      EXPECT_NEAR(g_renderer2D.Vertex(i).y, row.y[i], 1e-4);
    }
    float b[4];
    g_renderer2D.GetQuadBounds(&b[0], &b[1], &b[2], &b[3]);
    // The bounds keep the values from SetRect and do not follow the turned vertices: after the
    // quarter turn y reaches -10.5, yet the maximum is still 19.5.
    EXPECT_FLOAT_EQ(b[1], 9.5f);
    EXPECT_FLOAT_EQ(b[3], 19.5f);
    EXPECT_FLOAT_EQ(g_renderer2D.Vertex(2).u, 1.0f);
  }
}

TEST_F(Renderer2DTest, ColoursAreStoredBlueGreenRedAlpha) {
  g_renderer2D.SetColour(1, 2, 3, 4);
  g_renderer2D.SetVertexColour(2, 9, 8, 7, 6);
  g_renderer2D.SetVertexColour(4, 50, 50, 50, 50);  // no such vertex: ignored
  // The index is unsigned, so this is what -1 would turn into. Vertex 3 still has red 1 at the
  // end, which shows that a bad index is not clamped to the last vertex.
  g_renderer2D.SetVertexColour(0xFFFFFFFFu, 50, 50, 50, 50);
  uint8_t bytes[4];
  // Reads the raw memory instead of the named members, because the byte order is what counts here.
  // The colour follows x, y and z, three floats or 12 bytes, and red 1, green 2, blue 3 is stored
  // as 3, 2, 1.
  std::memcpy(bytes, reinterpret_cast<const uint8_t*>(&g_renderer2D.Vertex(0)) + 12, 4);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(bytes[2], 1);
  EXPECT_EQ(bytes[3], 4);
  std::memcpy(bytes, reinterpret_cast<const uint8_t*>(&g_renderer2D.Vertex(2)) + 12, 4);
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(bytes[2], 9);
  EXPECT_EQ(g_renderer2D.Vertex(3).r, 1);
}

TEST_F(Renderer2DTest, UVPixelsUseTheTextureOrTheRecordedSize) {
  // No texture yet: the recorded 256 x 256 and a scale of 1.
  g_renderer2D.SetUVPixels(0, 64, 128, 256);
  EXPECT_FLOAT_EQ(g_renderer2D.Vertex(0).u, 0.0f);
  EXPECT_FLOAT_EQ(g_renderer2D.Vertex(0).v, 0.25f);
  EXPECT_FLOAT_EQ(g_renderer2D.Vertex(2).u, 0.5f);
  EXPECT_FLOAT_EQ(g_renderer2D.Vertex(2).v, 1.0f);
  // 64 x 32 texture whose wished size is 32 x 16: scale 2 both ways.
  other->SetUVScale(32, 16);
  g_renderer2D.SetTexture(other);
  // Pixels are multiplied by the scale before dividing by the real size: 16 * 2 / 64 = 0.5 across
  // and 8 * 2 / 32 = 0.5 down.
  g_renderer2D.SetUVPixels(16, 8, 32, 16);
  EXPECT_FLOAT_EQ(g_renderer2D.Vertex(0).u, 0.5f);
  EXPECT_FLOAT_EQ(g_renderer2D.Vertex(0).v, 0.5f);
  EXPECT_FLOAT_EQ(g_renderer2D.Vertex(2).u, 1.0f);
  EXPECT_FLOAT_EQ(g_renderer2D.Vertex(3).v, 1.0f);
}

TEST_F(Renderer2DTest, FlushesOnlyWhenTheTextureChanges) {
  const struct {
    const char* what;
    // Lambdas without captures convert to a plain function pointer. They can reach the renderer
    // because it is a global, and the textures come in as arguments.
    void (*action)(FakeTexture* a, FakeTexture* b);
    int flushes;
  } rows[] = {
      {"the current texture again", [](FakeTexture* a, FakeTexture*) { g_renderer2D.SetTexture(a); }, 0},
      {"another texture, nothing queued", [](FakeTexture*, FakeTexture* b) { g_renderer2D.SetTexture(b); }, 1},
      {"null keeps the texture", [](FakeTexture*, FakeTexture*) { g_renderer2D.SetTexture(nullptr); }, 0},
      {"forgetting it", [](FakeTexture* a, FakeTexture*) { g_renderer2D.ForgetTexture(a); }, 0},
      {"forgetting another", [](FakeTexture*, FakeTexture* b) { g_renderer2D.ForgetTexture(b); }, 0},
      {"a reset", [](FakeTexture*, FakeTexture*) { g_renderer2D.Reset(1); }, 0},
      {"ending the batch", [](FakeTexture*, FakeTexture*) { g_renderer2D.EndBatch(); }, 1},
      {"a flush", [](FakeTexture*, FakeTexture*) { g_renderer2D.Flush(); }, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    g_renderer2D.SetTexture(texture);
    // Cleared after SetTexture, so that a flush caused by the setup is not counted for the row.
    platform.calls.clear();
    row.action(texture, other);
    EXPECT_EQ(platform.Count(Call::kFlushQuads), row.flushes);
    // Leaves no texture current, so each row starts from the same state whatever its action did.
    g_renderer2D.EndBatch();
  }
  // Ending the batch with no texture current flushes nothing.
  platform.calls.clear();
  g_renderer2D.EndBatch();
  EXPECT_EQ(platform.Count(Call::kFlushQuads), 0);
  // After Forget or Reset no texture is current: a textured draw draws nothing.
  g_renderer2D.SetTexture(texture);
  g_renderer2D.ForgetTexture(texture);
  g_renderer2D.SetRect(0, 0, 10, 10);
  g_renderer2D.DrawQuadClipped();
  // Counts from the clear before EndBatch, so a quad submitted at any point since then would show
  // up here.
  EXPECT_EQ(platform.Count(Call::kAddQuad), 0);
}

TEST_F(Renderer2DTest, ResetStartsAPass) {
  g_renderer2D.SetClipRect(5, 5, 10, 10);
  g_renderer2D.SetTextScale(3.0f);
  // Puts an entry on the clip stack, so that the count of 0 below shows that Reset empties it.
  g_renderer2D.PushClipRect();
  g_renderer2D.SetTexture(texture);
  g_renderer2D.Reset(1);
  float l, t, r, b;
  g_renderer2D.GetClipRect(&l, &t, &r, &b);
  // The target width survives Reset: 1024 + 1, read back with 0.5 added.
  EXPECT_FLOAT_EQ(r, 1025.5f);
  EXPECT_FLOAT_EQ(g_renderer2D.GetTextScale(), 1.0f);
  EXPECT_EQ(g_renderer2D.GetClipStackCount(), 0);
  EXPECT_EQ(g_renderer2D.GetCurrentTexture(), nullptr);
  // An unknown target is taken from the screen at the next reset.
  g_renderer2D.ResetForTest();
  g_renderer2D.Reset(1);
  EXPECT_FLOAT_EQ(g_renderer2D.GetTargetWidth(), 1024.0f);
  EXPECT_FLOAT_EQ(g_renderer2D.GetTargetHeight(), 768.0f);
}

TEST_F(Renderer2DTest, OrientationTurnsTheTarget) {
  // Target 1024 x 768; a SetRect (10, 20, ...) corner at (9.5, 19.5).
  const struct {
    uint32_t orientation;
    // With target W x H, orientation 1 maps (x, y) to (H - y, x), 2 to (W - x, H - y) and 3 to (y,
    // W - x). A value outside these, such as 7, leaves the point alone.
    float x0, y0;
  } rows[] = {
      {1, 768.0f - 19.5f, 9.5f},
      {2, 1024.0f - 9.5f, 768.0f - 19.5f},
      {3, 19.5f, 1024.0f - 9.5f},
      {7, 9.5f, 19.5f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.orientation);
    g_renderer2D.SetOrientation(row.orientation);
    g_renderer2D.SetByteFlag(0);
    // Scales of 1 keep the expected numbers down to the turn alone.
    g_renderer2D.SetScreenScaleX(1.0f);
    g_renderer2D.SetScreenScaleY(1.0f);
    g_renderer2D.SetRect(10, 20, 100, 50);
    g_renderer2D.ClipQuadToRect();
    const Call q = LastQuad();
    EXPECT_FLOAT_EQ(q.v[0].x, row.x0);
    EXPECT_FLOAT_EQ(q.v[0].y, row.y0);
  }
}

TEST_F(Renderer2DTest, NonFinitePositionsNeverCrash) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Each row serves as x, y, width and height, and its values are reused as rotation angle, pivot
  // and depth.
  const float values[][4] = {{nan, 0, 10, 10}, {0, nan, 10, 10}, {inf, -inf, inf, 1}, {0, 0, nan, nan}};
  // A scale of 1.25 sends the textured quads through the rounding step as well.
  platform.SetScreenSize(1280, 960, 0, 0, 0, 0);
  g_renderer2D.SetTargetSize(1024, 768);
  g_renderer2D.Reset(1);
  for (const auto& v : values) {
    g_renderer2D.SetTexture(texture);
    g_renderer2D.SetRect(v[0], v[1], v[2], v[3]);
    g_renderer2D.RotateQuad(v[2], v[0], v[1]);
    g_renderer2D.DrawQuadClipped();
    // Set again because the rotation has already moved the vertices.
    g_renderer2D.SetRect(v[0], v[1], v[2], v[3]);
    g_renderer2D.SetDepth(v[0]);
    g_renderer2D.ClipQuadToRect();
  }
  // No resulting position is checked; reaching this line is the whole test.
  SUCCEED();
}

}  // namespace

// The drawing seam's renderer side: requests of the object model become
// renderer calls in a fixed order, seen here through the quads that reach
// a recording platform (a rotation before the rectangle, or a missing
// EndBatch, shows in what is recorded).
#include <gtest/gtest.h>

#include <vector>

#include "frontend/menu_font.h"
#include "frontend/renderer_2d.h"
#include "frontend/renderer_2d_seam.h"
#include "frontend/test_support/frontend_test_kit.h"

namespace {

using Call = RecordingPlatform::Call;

class Renderer2DSeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_renderer2D.ResetForTest();
    g_renderer2D.SetTargetSize(1024.0f, 768.0f);
    texture = platform.AddTexture("tex", 128, 128);
    platform.AddTexture("font", 256, 256);
    const std::vector<uint8_t> record = SyntheticFontRecord();
    ASSERT_TRUE(font.InitFromRecord(record.data(), record.size()));
    font.LoadTextureNamed("font");
    seam.BeginPass();
  }
  void TearDown() override { g_renderer2D.ResetForTest(); }

  MenuQuadRequest Quad(CPlatformTexture* t) {
    MenuQuadRequest q;
    q.texture = t;
    q.x = 10;
    q.y = 20;
    q.width = 100;
    q.height = 50;
    q.u1 = 0.25f;
    q.v1 = 0.5f;
    q.u2 = 0.75f;
    q.v2 = 1.0f;
    q.red = 1;
    q.green = 2;
    q.blue = 3;
    q.alpha = 4;
    q.depth = 7.9f;
    return q;
  }

  RecordingPlatform platform;
  Renderer2DSeam seam;
  FakeTexture* texture = nullptr;
  CMenuFont font;
};

TEST_F(Renderer2DSeamTest, QuadsAreBuiltInOrder) {
  const float kHalfPi = 1.5707963f;
  const struct {
    const char* what;
    bool textured;
    uint32_t axis;
    float angle;
    float x[4], y[4];
  } rows[] = {
      {"textured, upright", true, 0, 0, {9.5f, 109.5f, 109.5f, 9.5f}, {19.5f, 19.5f, 69.5f, 69.5f}},
      {"plain, upright", false, 0, 0, {9.5f, 109.5f, 109.5f, 9.5f}, {19.5f, 19.5f, 69.5f, 69.5f}},
      // A quarter turn about the pivot (109.5, 69.5): (dx, dy) -> (dy, -dx).
      {"textured, quarter turn in the plane",
       true,
       0,
       kHalfPi,
       {59.5f, 59.5f, 109.5f, 109.5f},
       {169.5f, 69.5f, 69.5f, 169.5f}},
      // cos(pi / 3) = 0.5 about y = 69.5 or x = 109.5.
      {"textured, about the horizontal", true, 1, 1.0471976f, {9.5f, 109.5f, 109.5f, 9.5f}, {44.5f, 44.5f, 69.5f, 69.5f}},
      {"plain, about the vertical", false, 2, 1.0471976f, {59.5f, 109.5f, 109.5f, 59.5f}, {19.5f, 19.5f, 69.5f, 69.5f}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    platform.calls.clear();
    g_renderer2D.SetRotationAxis(row.axis);
    MenuQuadRequest q = Quad(row.textured ? texture : nullptr);
    q.angle = row.angle;
    q.pivotX = 109.5f;
    q.pivotY = 69.5f;
    seam.DrawQuad(q);
    const auto quads = platform.Quads();
    ASSERT_EQ(quads.size(), 1u);
    const Call& c = quads[0];
    EXPECT_EQ(c.texture, row.textured ? texture : nullptr);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(c.v[i].x, row.x[i], 1e-3);
      EXPECT_NEAR(c.v[i].y, row.y[i], 1e-3);
      EXPECT_EQ(c.v[i].z, 7.0f);
      EXPECT_EQ(c.v[i].r, 1);
      EXPECT_EQ(c.v[i].b, 3);
      EXPECT_EQ(c.v[i].a, 4);
    }
    if (row.textured) {
      EXPECT_FLOAT_EQ(c.v[0].u, 0.25f);
      EXPECT_FLOAT_EQ(c.v[2].v, 1.0f);
    }
  }
}

TEST_F(Renderer2DSeamTest, APlainQuadEndsTheTexturedBatchFirst) {
  seam.DrawQuad(Quad(texture));
  platform.calls.clear();
  seam.DrawQuad(Quad(nullptr));
  ASSERT_GE(platform.calls.size(), 3u);
  EXPECT_EQ(platform.calls[0].kind, Call::kFlushQuads);
  EXPECT_EQ(platform.calls[1].kind, Call::kSetQuadTexture);
  EXPECT_EQ(platform.calls[1].texture, nullptr);
  EXPECT_EQ(platform.calls[2].kind, Call::kAddQuad);
  EXPECT_EQ(g_renderer2D.GetCurrentTexture(), nullptr);
}

TEST_F(Renderer2DSeamTest, TextIsABlockInTheRequestRectangle) {
  MenuTextRequest t;
  t.font = &font;
  t.style = 2;  // right-aligned
  t.text = "AB";
  t.x = 100;
  t.y = 50;
  t.width = 200;
  t.height = 40;
  t.red = 9;
  t.alpha = 200;
  t.depth = -3.5f;
  t.angle = 0.0f;
  seam.DrawText(t);
  auto quads = platform.Quads();
  ASSERT_EQ(quads.size(), 2u);
  // "AB" is 21.5 wide: 299 - 21 = 278, the line at 278 - 0.5 -> 278, A at 279.
  EXPECT_FLOAT_EQ(quads[0].v[0].x, 278.5f);
  EXPECT_FLOAT_EQ(quads[0].v[0].y, 49.5f);
  EXPECT_EQ(quads[0].v[0].r, 9);
  EXPECT_EQ(quads[1].v[3].a, 200);
  EXPECT_EQ(quads[1].v[3].z, -3.0f);
  EXPECT_EQ(g_renderer2D.GetFont(), &font);

  // A rotated block turns every glyph about one pivot, and the rotation
  // is cleared afterwards.
  platform.calls.clear();
  t.style = 0;
  t.text = "A";
  t.angle = 3.14159265f;
  t.pivotX = 100.0f;
  t.pivotY = 100.0f;
  seam.DrawText(t);
  quads = platform.Quads();
  ASSERT_EQ(quads.size(), 1u);
  // A's corner (100.5, 49.5) turns a half about (100, 100) to (99.5, 150.5).
  EXPECT_NEAR(quads[0].v[0].x, 99.5f, 1e-3);
  EXPECT_NEAR(quads[0].v[0].y, 150.5f, 1e-3);
  float angle, px, py;
  g_renderer2D.GetTextRotation(&angle, &px, &py);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_EQ(px, 0.0f);
}

TEST_F(Renderer2DSeamTest, ALineOfTextStartsAtItsPointOrIsCentredOnIt) {
  MenuTextRequest t;
  t.font = &font;
  t.text = "AB";
  t.line = true;
  t.x = 100;
  t.y = 50;
  t.width = 0;  // no rectangle: a line is drawn from its point
  t.red = 9;
  seam.DrawText(t);
  auto quads = platform.Quads();
  ASSERT_EQ(quads.size(), 2u);
  const float left = quads[0].v[0].x;
  EXPECT_EQ(quads[0].v[0].r, 9);
  platform.calls.clear();
  t.centred = true;
  seam.DrawText(t);
  quads = platform.Quads();
  ASSERT_EQ(quads.size(), 2u);
  // "AB" is 21.5 wide: centred on 100 it starts about 10.5 further left.
  EXPECT_NEAR(left - quads[0].v[0].x, 10.5f, 1.0f);
  EXPECT_FLOAT_EQ(quads[0].v[0].y, quads[1].v[0].y);
}

TEST_F(Renderer2DSeamTest, PassesResetAndFlush) {
  seam.DrawQuad(Quad(texture));
  g_renderer2D.SetClipRect(0, 0, 10, 10);
  platform.calls.clear();
  seam.EndPass();
  ASSERT_EQ(platform.calls.size(), 1u);
  EXPECT_EQ(platform.calls[0].kind, Call::kFlushQuads);
  platform.calls.clear();
  seam.BeginPass();
  EXPECT_TRUE(platform.calls.empty());  // a reset never flushes
  EXPECT_EQ(g_renderer2D.GetCurrentTexture(), nullptr);
  float l, t, r, b;
  g_renderer2D.GetClipRect(&l, &t, &r, &b);
  EXPECT_FLOAT_EQ(r, 1025.5f);
}

// A view: the quads batched before it are drawn first, then the view's
// own drawing, then the pass starts over (no texture, the whole target
// as the clip), unless the view answered false, when nothing after it is
// touched. A request without a drawing does nothing at all.
TEST_F(Renderer2DSeamTest, AViewDrawsBetweenTheBatchBeforeItAndAFreshPass) {
  struct Seen {
    RecordingPlatform* platform;
    size_t callsAtDraw = 0;
    int draws = 0;
    bool answer = true;
  };
  const struct {
    const char* what;
    bool withDraw;
    bool answer;
    size_t flushesBefore;  // platform flushes when the view draws
    bool fresh;            // texture and clip reset after it
  } rows[] = {
      {"drawn", true, true, 1, true},
      {"the view's camera failed", true, false, 1, false},
      {"no drawing", false, true, 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    seam.BeginPass();
    seam.DrawQuad(Quad(texture));
    g_renderer2D.SetClipRect(0, 0, 10, 10);
    platform.calls.clear();
    Seen seen{&platform};
    seen.answer = row.answer;
    MenuViewRequest view;
    view.left = 204;
    view.top = 59;
    view.right = 1024;
    view.bottom = 664;
    view.context = &seen;
    if (row.withDraw)
      view.draw = [](void* context) {
        Seen* s = static_cast<Seen*>(context);
        s->callsAtDraw = s->platform->calls.size();
        ++s->draws;
        return s->answer;
      };
    seam.DrawView(view);
    EXPECT_EQ(seen.draws, row.withDraw ? 1 : 0);
    EXPECT_EQ(seen.callsAtDraw, row.flushesBefore);
    EXPECT_EQ(platform.Count(Call::kFlushQuads), static_cast<int>(row.flushesBefore)) << "only the batch before it";
    EXPECT_EQ(g_renderer2D.GetCurrentTexture() == nullptr, row.fresh);
    float l, t, r, b;
    g_renderer2D.GetClipRect(&l, &t, &r, &b);
    EXPECT_FLOAT_EQ(r, row.fresh ? 1025.5f : 10.0f);
  }
}

TEST_F(Renderer2DSeamTest, TargetSizeTexturesAndTheDefault) {
  int32_t w = 0, h = 0;
  seam.GetTargetSize(&w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  g_renderer2D.SetTargetSize(800, 600);
  seam.GetTargetSize(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  g_renderer2D.ResetForTest();  // not known yet
  seam.GetTargetSize(&w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);

  g_renderer2D.SetTexture(texture);
  seam.ForgetTexture(texture);
  EXPECT_EQ(g_renderer2D.GetCurrentTexture(), nullptr);

  // The clip rectangle is the renderer's.
  seam.SetClipRect(10, 20, 300, 200);
  float l, t, r, b;
  g_renderer2D.GetClipRect(&l, &t, &r, &b);
  EXPECT_FLOAT_EQ(l, 10.0f);
  EXPECT_FLOAT_EQ(b, 200.0f);
  g_renderer2D.SetClipRect(1, 2, 3, 4);
  seam.GetClipRect(&l, &t, &r, &b);
  EXPECT_FLOAT_EQ(t, 2.0f);
  EXPECT_FLOAT_EQ(r, 3.0f);

  // With no seam installed the renderer's is in use.
  SetMenuDrawSeam(nullptr);
  EXPECT_NE(dynamic_cast<Renderer2DSeam*>(GetMenuDrawSeam()), nullptr);
}

}  // namespace

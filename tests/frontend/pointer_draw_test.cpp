// The pointer's drawing on the real host: which image function runs, what
// the temporary object in object register 7 carries and that the
// register's binding comes back, and where the tooltip box lands (the
// synthetic font is "ARIAL11B", found as "arial11b": "AB" is 21.5 wide,
// lines 18 high).
#include <gtest/gtest.h>

#include <string>

#include "frontend/renderer_2d.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "media/pointer.h"

namespace {

class PointerDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    h.platform.AddTexture("font", 256, 256);
    const std::string program = SyntheticFontSource("ARIAL11B", "font") +
                                ".page \"P\" child=A\n.object \"A\" width=5 height=5\n"
                                "STOP\n"
                                "normal:\n  MOV_R_I r5, 10\n  MOV_R_P r1, or7.11\n  MOV_R_P r2, or7.14\n"
                                "  MOV_R_P r3, or7.1\n  MOV_R_P r4, or7.16\n  RET\n"
                                "down:\n  MOV_R_I r5, 20\n  RET\n"
                                "over:\n  MOV_R_I r5, 30\n  RET\n";
    ASSERT_EQ(h.Load(program), 0) << h.lastError;
    g_renderer2D.ResetForTest();
    // The tooltip rows below are worked out from this 1024 x 768 target; another size moves the
    // edges at which the box shifts or flips.
    g_renderer2D.SetTargetSize(1024, 768);
    g_renderer2D.Reset(1);
    // The pointer is a global, so its state is put aside here and restored in TearDown. Otherwise
    // later tests would keep code positions that belong to this test's program.
    saved_ = g_pointer;
    g_pointer.visible = 1;
    g_pointer.button = 0;
    g_pointer.tooltipText = nullptr;
    g_pointer.tooltipTime = 0.0f;
    // Positions count one per instruction: STOP is 0, normal has six from 1 to 6, and down has
    // two, 7 and 8. Adding a statement to a function shifts those after it, and the table of
    // entries must follow.
    for (int i = 0; i < 3; ++i) g_pointer.imageFunctions[i] = kEntry[i];
  }

  // The image functions are code positions: normal at 1 (after STOP),
  // down at 7, over at 9.
  static constexpr uint32_t kEntry[3] = {1, 7, 9};
  void TearDown() override {
    g_pointer = saved_;
    g_renderer2D.ResetForTest();
  }

  FrontEndHarness h;
  Pointer2D saved_;
};

TEST_F(PointerDraw, ChoosesTheImageFunction) {
  const uint32_t none = Pointer2D::kNoFunction, n = kEntry[0], d = kEntry[1], o = kEntry[2];
  // The marker is what the function that ran left in register 5: 10 normal, 20 down, 30 over.
  // Being over a target beats the button. A missing function falls back from over to down if the
  // button is held, and from there to normal; a missing normal falls back to nothing.
  const struct {
    const char* what;
    bool visible, over, button;
    uint32_t functions[3];
    float marker;
  } rows[] = {
      {"over a target", true, true, false, {n, d, o}, 30},
      {"over a target, button down", true, true, true, {n, d, o}, 30},
      {"button down", true, false, true, {n, d, o}, 20},
      {"over a target without its function, button down", true, true, true, {n, d, none}, 20},
      {"over a target without its function", true, true, false, {n, d, none}, 10},
      {"button down without its function", true, false, true, {n, none, o}, 10},
      {"normal", true, false, false, {n, d, o}, 10},
      {"nothing set", true, false, false, {none, d, o}, 0},
      {"invisible", false, true, true, {n, d, o}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Cleared for each row, because a marker left by the row before would look like a function
    // that ran.
    h.vm().SetRegister(5, 0);
    g_pointer.visible = row.visible ? 1 : 0;
    g_pointer.button = row.button ? 1 : 0;
    for (int i = 0; i < 3; ++i) g_pointer.imageFunctions[i] = row.functions[i];
    g_pointer.Draw(row.over);
    EXPECT_EQ(h.vm().GetRegister(5), row.marker);
  }
}

TEST_F(PointerDraw, RegisterSevenHoldsTheTemporaryObjectOnly) {
  CMenuObject* a = h.Object("A");
  ASSERT_NE(a, nullptr);
  // Binds a real object first, whose x is 0. If the image function read A instead of the temporary
  // object, register 3 would show 0 and not 123.
  h.vm().SetObjectRegister(7, a);
  g_pointer.SetColour(10, 20, 30, 40);
  g_pointer.SetPosition(123, 45);
  g_pointer.Draw(false);
  EXPECT_EQ(h.vm().GetRegister(5), 10.0f);
  EXPECT_EQ(h.vm().GetRegister(1), 10.0f);   // RED
  EXPECT_EQ(h.vm().GetRegister(2), 40.0f);   // ALPHA
  EXPECT_EQ(h.vm().GetRegister(3), 123.0f);  // X1
  EXPECT_EQ(h.vm().GetRegister(4), 123.0f);  // RENDERX1
  // After the draw the register must hold A again. The temporary object does not outlive the call,
  // so leaving it bound would give later scripts a dangling pointer.
  CMenuItem* seven = nullptr;
  h.vm().GetObjectRegister(7, &seven);
  EXPECT_EQ(seven, a);
  // An empty register stays empty.
  h.vm().SetObjectRegister(7, nullptr);
  g_pointer.Draw(false);
  h.vm().GetObjectRegister(7, &seven);
  EXPECT_EQ(seven, nullptr);
}

TEST_F(PointerDraw, TooltipBoxStaysOnTheScreen) {
  // The usual corner is the pointer's x and its y + 25, less the half pixel: 99.5 and 124.5. The
  // shifted rows lose the same half, 994.5 - 0.5 = 994 and 718 - 0.5 = 717.5. A rest of exactly
  // one second is not yet enough.
  const struct {
    const char* what;
    float x, y, time;
    bool shown;
    float left, top;  // the black box's corner as handed over (-0.5)
  } rows[] = {
      {"below and right of the pointer", 100, 100, 1.5f, true, 99.5f, 124.5f},
      // 1000 + 21.5 + 8 > 1024: left = 1024 - 21.5 - 8.
      {"moved left at the right edge", 1000, 100, 1.5f, true, 994.0f, 124.5f},
      // 740 + 25 + 18 + 4 > 768: top = 740 - 18 - 4.
      {"flipped above at the bottom", 100, 740, 1.5f, true, 99.5f, 717.5f},
      {"rested exactly a second: none", 100, 100, 1.0f, false, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Without image functions the pointer draws no picture, so whatever is flushed belongs to the
    // tooltip.
    g_pointer.imageFunctions[0] = g_pointer.imageFunctions[1] = g_pointer.imageFunctions[2] = Pointer2D::kNoFunction;
    g_pointer.x = row.x;
    g_pointer.y = row.y;
    g_pointer.tooltipText = "AB";
    g_pointer.tooltipTime = row.time;
    h.platform.Begin2D();
    g_renderer2D.Reset(1);
    g_pointer.Draw(false);
    g_renderer2D.Flush();
    const auto& batches = h.platform.FlushedBatches();
    if (!row.shown) {
      EXPECT_TRUE(batches.empty());
      continue;
    }
    // Both boxes have no texture and share the first batch, four vertices each; the text uses the
    // font texture and needs a second.
    ASSERT_EQ(batches.size(), 2u);
    // Two plain boxes, then the text on the font.
    ASSERT_EQ(batches[0].texture, nullptr);
    ASSERT_EQ(batches[0].vertices.size(), 8u);
    const Vertex2D* black = batches[0].vertices.data();
    const Vertex2D* inner = black + 4;
    EXPECT_FLOAT_EQ(black[0].x, row.left);
    EXPECT_FLOAT_EQ(black[0].y, row.top);
    // Vertex 2 is the corner opposite vertex 0. The black box is the text plus a margin, 21.5 + 6
    // = 27.5 by 18 + 4 = 22, and the inner box is one pixel smaller on every side, 25.5 by 20.
    EXPECT_FLOAT_EQ(black[2].x - black[0].x, 27.5f);
    EXPECT_FLOAT_EQ(black[2].y - black[0].y, 22.0f);
    EXPECT_EQ(black[0].r, 0);
    EXPECT_EQ(black[0].a, 255);
    EXPECT_FLOAT_EQ(inner[0].x, row.left + 1);
    EXPECT_FLOAT_EQ(inner[0].y, row.top + 1);
    EXPECT_FLOAT_EQ(inner[2].x - inner[0].x, 25.5f);
    EXPECT_FLOAT_EQ(inner[2].y - inner[0].y, 20.0f);
    EXPECT_EQ(inner[0].r, 255);
    EXPECT_EQ(inner[0].b, 225);
    ASSERT_EQ(batches[1].vertices.size(), 8u);
    EXPECT_EQ(batches[1].vertices[0].r, 0);
    EXPECT_FLOAT_EQ(batches[1].vertices[0].y, row.top + 2);
  }
}

}  // namespace

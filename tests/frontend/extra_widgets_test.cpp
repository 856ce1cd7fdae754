// The widget classes no start-up registers: page index control, roll box,
// selector, check box, scroll control, and the clip library.
#include <gtest/gtest.h>

#include <string>

#include "frontend/menu_extra_widgets.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "media/pointer.h"

namespace {

// Scripts and registers name a string by its number, so "Seite" must stay 1 and "TARGET" 2 for the
// tests below. CHECKBOX and ROUNDBUTTON are functions that the widgets look up by name and run
// when drawn; each leaves its letter in LOG.
const char* const kProgram = R"(
.string 1 "Seite"
.string 2 "TARGET"
.string 3 "c"
.string 4 "r"
.string 5 "k"
.var "LOG" text 1
.object "TARGET"
.page "P" child=TARGET
.function "CHECKBOX" check
.function "ROUNDBUTTON" round
STOP
check:
  APP_V_S LOG, "c"
  RET
round:
  APP_V_S LOG, "r"
  RET
clicked:
  APP_V_S LOG, "k"
  RET
)";

// The tests build their widgets directly on the stack, not through a page, so they set positions
// and fire events themselves.
class ExtraWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gives the arrow texture its size; the page control test multiplies by the width of 512 to
    // get texture coordinates back in pixels.
    h.platform.AddTexture("page3", 512, 64);
    ASSERT_EQ(h.Load(SyntheticFontSource("F", "FONTTEX") + kProgram), 0) << h.lastError;
  }
  // Calls a widget's method as a script would, with the argument in register 1. The result comes
  // back in the same register, so it has meaning only for methods that answer.
  float Call(CMenuObject* o, int32_t n, float r1 = 0.0f) {
    h.vm().SetRegister(1, r1);
    o->CallMethod(n);
    return h.vm().GetRegister(1);
  }
  FrontEndHarness h;
};

// Pages count from 0 inside and from 1 in the text. An arrow is drawn only where there is a page
// to turn to: one on page 0, both on page 1 of three.
TEST_F(ExtraWidgetTest, PageIndexControlShowsItsArrowsAndTurnsPages) {
  CMenuPageIndexControl control;
  control.SetRenderPosition(100, 50);
  control.SetWidth(120);
  control.SetPageCount(3);
  control.FireEvent(kEventDraw);
  EXPECT_STREQ(control.GetText(), "Page 1 of 3");
  EXPECT_EQ(h.Text("LOG"), "r");
  ASSERT_EQ(h.seam.quads.size(), 1u) << "on page 0 only the right arrow";
  // The right arrow stands 12 before the right edge: 100 + 120 - 12 = 208. It is 8 wide, so the
  // pointer at 212 is on it.
  EXPECT_EQ(h.seam.quads[0].x, 208.0f);
  EXPECT_EQ(h.seam.quads[0].y, 52.0f);
  EXPECT_EQ(h.seam.quads[0].width, 8.0f);
  EXPECT_EQ(h.seam.quads[0].height, 16.0f);
  EXPECT_EQ(h.seam.quads[0].u1 * 512, 275.0f) << "the right arrow is mirrored";
  EXPECT_EQ(h.seam.quads[0].u2 * 512, 260.0f);
  EXPECT_EQ(h.seam.quads[0].red, 0);
  g_pointer.SetPosition(212, 60);  // on the right arrow
  EXPECT_TRUE(control.IsMouseTarget());
  // Event 7 is the click, and the pointer's place decides which way the page turns.
  control.FireEvent(7);
  EXPECT_EQ(control.GetCurrentPage(), 1);
  h.seam.quads.clear();
  control.FireEvent(kEventDraw);
  EXPECT_EQ(h.seam.quads.size(), 2u);
  EXPECT_STREQ(control.GetText(), "Page 2 of 3");
  g_pointer.SetPosition(150, 60);
  EXPECT_FALSE(control.IsMouseTarget());

  // The native setter clamps, method 2 does not.
  control.SetCurrentPage(4);
  // Method 2 adds to the page: the setter held 4 to the last page, 2, and 2 + 2 gives 4 although
  // there are only three pages.
  Call(&control, 2, 2);
  EXPECT_EQ(control.GetCurrentPage(), 4);
  control.SetPageCount(2);
  EXPECT_EQ(control.GetCurrentPage(), 1);
  // With no pages the current one is 0, not the -1 that count - 1 would give.
  control.SetPageCount(0);
  EXPECT_EQ(control.GetCurrentPage(), 0);
  // Method 0 cuts 2.7 to 2, and method 1 hands it back.
  Call(&control, 0, 2.7f);
  EXPECT_EQ(Call(&control, 1), 2.0f);
  control.SetProperty(46, 9.9f);
  EXPECT_EQ(control.GetProperty(46), 9.0f);
  // Method 3 takes the label's string number from register 0, which Call leaves alone as it writes
  // only register 1.
  h.vm().SetRegisterStringIndex(0, 1);
  Call(&control, 3);
  EXPECT_STREQ(control.GetLabel(), "Seite");
}

// The box covers x 10 to 90 and y 10 to 50. The buttons are at its right end and divide at y 30:
// above it a click adds the step, below it takes the step away.
TEST_F(ExtraWidgetTest, RollBoxStepsWithinItsRangeAndShowsMoney) {
  CMenuRollBox box;
  box.SetRenderPosition(10, 10);
  box.SetWidth(80);
  box.SetHeight(40);
  Call(&box, 3, 99);
  Call(&box, 6, 5);
  g_pointer.SetPosition(85, 15);  // upper half of the buttons
  box.FireEvent(7);
  // A step that would pass the limit is refused whole: 99 stays 99 and does not become 100.
  EXPECT_EQ(box.GetValue(), 99) << "99 + 5 would pass 100";
  g_pointer.SetPosition(85, 45);  // lower half
  box.FireEvent(7);
  EXPECT_EQ(box.GetValue(), 94);
  g_pointer.SetPosition(50, 45);  // not on the buttons
  box.FireEvent(7);
  EXPECT_EQ(box.GetValue(), 94);
  Call(&box, 2, 90);
  EXPECT_EQ(Call(&box, 4), 90.0f);
  Call(&box, 1, 95);
  EXPECT_EQ(Call(&box, 4), 95.0f);
  Call(&box, 3, 500);  // not clamped
  EXPECT_EQ(box.GetValue(), 500);

  // Money values are in hundredths, and the part after the point has two digits: 105 is 1 and 05.
  struct Row {
    int32_t value;
    bool money;
    const char* text;
  } rows[] = {{50, false, "50"}, {50, true, "\xA3" "0.50"}, {105, true, "\xA3" "1.05"}, {1234, true, "\xA3" "12.34"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    box.SetValue(r.value);
    box.SetOption(CMenuRollBox::kMoney, r.money);
    char text[32];
    box.FormatValue(text, sizeof text);
    EXPECT_STREQ(text, r.text);
  }
  Call(&box, 5, 1.0f);
  box.SetValue(7);
  box.SetProperty(26, 0);  // font F
  box.FireEvent(kEventDraw);
  EXPECT_EQ(h.seam.quads.size(), 8u) << "six lines and two arrows";
  ASSERT_EQ(h.seam.texts.size(), 1u);
  EXPECT_EQ(h.seam.texts[0].text, "\xA3" "0.07");
}

// A step is the distance divided by the divisor, plus 0.1. The small extra lets a forward glide
// pass its target, where it is set exactly on the point and stops.
TEST_F(ExtraWidgetTest, SelectorGlidesToAPointAndStops) {
  CMenuSelector selector;
  selector.SetPointCount(3);
  selector.SetPoint(1, 10, 0);
  selector.SetCurrentPoint(0);
  EXPECT_EQ(selector.GetCurrentX(), 0.0f) << "new points start at 0";
  selector.MoveToPoint(1);
  EXPECT_FLOAT_EQ(selector.GetStepX(), 10.1f);
  EXPECT_FLOAT_EQ(selector.GetStepY(), 0.1f);
  // The target counts as the current point from the start of the glide, not from its arrival.
  EXPECT_EQ(selector.GetCurrentPoint(), 1);
  EXPECT_TRUE(selector.IsMoving());
  // One update makes one whole step whatever time it is given, so 0.02 s is enough for 10.1.
  selector.Update(0.02f);
  EXPECT_EQ(selector.GetCurrentX(), 10.0f);
  EXPECT_EQ(selector.GetCurrentY(), 0.0f);
  EXPECT_FALSE(selector.IsMoving());

  // A divisor of 0 counts as 1; stepping wraps around the points.
  selector.SetDivisor(0);
  selector.StepBy(-2);  // 1 - 2 + 3
  EXPECT_EQ(selector.GetCurrentPoint(), 2);
  // The 0.1 is added for either direction, so a step to the left is a little shorter: -9.9.
  EXPECT_FLOAT_EQ(selector.GetStepX(), -10.0f + 0.1f);
  selector.SetDivisor(4);
  selector.SetPoint(0, 40, 0);
  selector.SetCurrentPoint(2);
  selector.MoveToPoint(0);
  int updates = 0;
  // Each step is 40 / 4 + 0.1 = 10.1, giving 10.1, 20.2, 30.3 and 40.4, which is past 40. The
  // limit of 100 makes a glide that never arrives fail and not hang.
  while (selector.IsMoving() && updates < 100) {
    selector.Update(1.0f);
    ++updates;
  }
  EXPECT_EQ(updates, 4) << "a quarter of the way and a little more per update";
  EXPECT_EQ(selector.GetCurrentX(), 40.0f);
  selector.MoveToPoint(7);  // no such point
  EXPECT_FALSE(selector.IsMoving());
}

// The function is found by name in the loaded program, and the box is put in object register 0 so
// that the script can reach it.
TEST_F(ExtraWidgetTest, CheckBoxRunsItsFunctionAndTogglesOnAClick) {
  CMenuAutoCheckBox box;
  EXPECT_TRUE(box.FireEvent(kEventDraw));
  EXPECT_EQ(h.Text("LOG"), "c");
  CMenuItem* bound = nullptr;
  h.vm().GetObjectRegister(0, &bound);
  EXPECT_EQ(bound, &box);
  const bool before = (box.GetFlags() & kFlagHilighted) != 0;
  box.FireEvent(7);
  EXPECT_NE((box.GetFlags() & kFlagHilighted) != 0, before);
  // Another program without "CHECKBOX": looked up again, not run.
  h.Unload();
  ASSERT_EQ(h.Load(".var \"LOG\" text 1\n.page \"P\"\nSTOP\n"), 0);
  EXPECT_TRUE(box.FireEvent(kEventDraw));
  EXPECT_EQ(h.Text("LOG"), "");
  // A program without the function is a normal case and reports nothing.
  EXPECT_TRUE(h.diagnostics.empty());
}

// The position passes to the target's property 45 when the control is drawn, so each change is
// followed by a draw before the property is read.
TEST_F(ExtraWidgetTest, ScrollControlHandsItsPositionToTheTarget) {
  CMenuScrollControl control;
  control.SetPosition(17);
  control.FireEvent(kEventDraw);  // no target yet
  // Method 1 finds the target by name, from the string number in register 0.
  h.vm().SetRegisterStringIndex(0, 2);
  control.CallMethod(1);
  ASSERT_EQ(control.GetTarget(), h.Object("TARGET"));
  control.FireEvent(kEventDraw);
  EXPECT_EQ(h.Object("TARGET")->GetProperty(45), 17.0f);
  control.CallMethod(0);
  control.FireEvent(kEventDraw);
  EXPECT_EQ(h.Object("TARGET")->GetProperty(45), 0.0f);
}

// Functions 1 to 4 set left, right, top and bottom. The rows build on each other, as each one
// keeps the edges set before it; function 5 does not exist, changes nothing and still returns 0.
TEST_F(ExtraWidgetTest, ClipLibrarySetsOneEdgeAFunction) {
  h.seam.SetClipRect(0, 0, 1024, 768);
  struct Row {
    int32_t function;
    float value;
    RecordingSeam::Clip clip;
  } rows[] = {{1, 10, {10, 0, 1024, 768}}, {2, 500, {10, 0, 500, 768}}, {3, 20, {10, 20, 500, 768}},
              {4, 300, {10, 20, 500, 300}}, {5, 1, {10, 20, 500, 300}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.function);
    h.vm().SetRegister(1, r.value);
    EXPECT_EQ(ClipFunctions(h.vm(), r.function), 0);
    EXPECT_EQ(h.seam.CurrentClip(), r.clip);
  }
}

}  // namespace

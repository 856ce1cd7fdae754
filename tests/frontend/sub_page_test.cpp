// The sub-page widget on the real host: page choice by number, the closing
// page kept until its objects' exit effects end, drawing clipped to the
// widget's own rectangle, and hits through the hosted page.
#include <gtest/gtest.h>

#include <string>

#include "frontend/menu_sub_page.h"
#include "frontend/test_support/frontend_test_kit.h"

namespace {

const char* const kProgram = R"(
.string 1 "SUBPAGE"
.string 2 "a"
.string 3 "A"
.string 4 "f"
.string 5 "b"
.string 6 "B"
.string 7 "g"
.var "LOG" text 1
.object "S" x=100 y=50 width=200 height=100 class="SUBPAGE"
.object "A1" x=5 y=6 width=10 height=10 exit=0 exitstep=5 events=3/draw1
.object "B1" x=7 y=8 width=10 height=10 exit=0 exitstep=5 events=3/draw2
.object "C1" x=1 y=2 width=10 height=10 events=3/draw3
.page "P0"
.page "PA" child=A1 events=0/openA:2/closeA:3/frameA
.page "PB" child=B1 events=0/openB:2/closeB:3/frameB
.page "PC" child=C1
.page "MAIN" child=S
STOP
openA:
  APP_V_S LOG, "a"
  RET
closeA:
  APP_V_S LOG, "A"
  RET
frameA:
  APP_V_S LOG, "f"
  RET
openB:
  APP_V_S LOG, "b"
  RET
closeB:
  APP_V_S LOG, "B"
  RET
frameB:
  APP_V_S LOG, "g"
  RET
draw1:
  INT_OBJ 2, 1, A1
  RET
draw2:
  INT_OBJ 2, 1, B1
  RET
draw3:
  INT_OBJ 2, 1, C1
  RET
)";

class SubPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.host().RegisterLibrary("SUBPAGE", CreateSubPage, nullptr);
    ASSERT_EQ(h.Load(kProgram), 0) << h.lastError;
    sub = static_cast<CMenuSubPage*>(h.Object("S"));
    ASSERT_NE(sub, nullptr);
    ASSERT_STREQ(h.vm().GetPage(1)->GetName(), "PA");
    h.host().GotoPage(h.Page("MAIN"));
  }
  void Clear() { h.vm().FindVariable("LOG")->SetText("", 0); }
  FrontEndHarness h;
  CMenuSubPage* sub = nullptr;
};

TEST_F(SubPageTest, PropertyFortyFiveChoosesThePageByTruncation) {
  struct Row {
    float value;
    int32_t index;
    const char* page;     // hosted afterwards, null for none
    const char* closing;  // closing afterwards
    const char* log;      // the pages' handlers that ran
  } rows[] = {
      {1.0f, 1, "PA", nullptr, "af"},  // open, then one frame step
      {1.9f, 1, "PA", nullptr, ""},    // the same index: nothing
      {2.9f, 2, "PB", "PA", "Abg"},
      {-1.0f, -1, nullptr, "PB", "B"},
      {-0.5f, 0, "P0", nullptr, ""},  // truncated toward zero: page 0
      {9.0f, 9, nullptr, "P0", ""},   // beyond the program's pages: none, the index kept
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    Clear();
    sub->SetProperty(45, r.value);
    EXPECT_EQ(sub->GetHostedIndex(), r.index);
    EXPECT_EQ(sub->GetProperty(45), static_cast<float>(r.index));
    EXPECT_EQ(sub->GetPage(), r.page != nullptr ? h.Page(r.page) : nullptr);
    if (r.closing != nullptr) {
      EXPECT_EQ(sub->GetClosingPage(), h.Page(r.closing));
    }
    EXPECT_EQ(h.Text("LOG"), r.log);
  }
}

// The page that holds the sub-page, hosted in it: stepping and drawing
// stop at a fixed depth.
TEST_F(SubPageTest, HostingItsOwnPageEndsAtAFixedDepth) {
  sub->SetProperty(45, 4);
  EXPECT_EQ(sub->GetPage(), h.Page("MAIN"));
  h.Frame();
  EXPECT_TRUE(sub->FireEvent(kEventDraw));
  EXPECT_TRUE(h.seam.quads.empty());
}

TEST_F(SubPageTest, ChildrenArePlacedOnlyWhenThePageChanges) {
  sub->SetProperty(45, 1);
  CMenuObject* a = h.Object("A1");
  EXPECT_EQ(a->GetOriginX(), 100.0f);
  EXPECT_EQ(a->GetOriginY(), 50.0f);
  EXPECT_EQ(a->GetRenderX(), 105.0f);
  sub->SetProperty(1, 300);  // X1
  h.Frame();
  EXPECT_EQ(a->GetOriginX(), 100.0f) << "moving the sub-page does not move its page's objects";
  sub->SetProperty(45, 2);
  EXPECT_EQ(h.Object("B1")->GetOriginX(), 300.0f);
}

TEST_F(SubPageTest, ClosingPageStaysUntilItsExitEffectsHaveEnded) {
  sub->SetProperty(45, 1);
  sub->SetProperty(45, 2);
  CMenuObject* a = h.Object("A1");
  ASSERT_EQ(sub->GetClosingPage(), h.Page("PA"));
  ASSERT_TRUE(a->IsEffectRunning());
  int frames = 0;
  while (sub->GetClosingPage() != nullptr && frames < 100) {
    const bool running = a->IsEffectRunning();
    sub->FireEvent(kEventFrame);
    ++frames;
    if (sub->GetClosingPage() == nullptr) {
      EXPECT_FALSE(a->IsEffectRunning()) << "dropped only once the effect has ended";
    } else {
      EXPECT_TRUE(running || a->IsEffectRunning());
    }
  }
  EXPECT_LT(frames, 100) << "the closing page's effects are stepped, so it goes";
  EXPECT_GT(frames, 1);
  EXPECT_EQ(sub->GetPage(), h.Page("PB"));

  // A third page while the second still closes: the second's objects go
  // back to the origin and the second is replaced.
  sub->SetProperty(45, 3);
  ASSERT_EQ(sub->GetClosingPage(), h.Page("PB"));
  sub->SetProperty(45, 1);
  EXPECT_EQ(h.Object("B1")->GetOriginX(), 0.0f);
  EXPECT_EQ(sub->GetClosingPage(), h.Page("PC"));
  EXPECT_EQ(sub->GetPage(), h.Page("PA"));
}

TEST_F(SubPageTest, DrawsHostedThenClosingPageClippedToItsOwnRectangle) {
  sub->SetProperty(45, 3);
  sub->SetProperty(45, 1);  // PC closing, PA hosted
  sub->SetRenderPosition(700, 600);  // ignored by the clip
  h.seam.SetClipRect(1, 2, 3, 4);
  ASSERT_TRUE(sub->FireEvent(kEventDraw));
  ASSERT_EQ(h.seam.quads.size(), 2u);
  EXPECT_EQ(h.seam.quads[0].x, 105.0f) << "the hosted page first";
  EXPECT_EQ(h.seam.quads[1].x, 101.0f) << "then the closing page, on top";
  const RecordingSeam::Clip own{100, 50, 300, 150};
  EXPECT_EQ(h.seam.quadClips[0], own);
  EXPECT_EQ(h.seam.quadClips[1], own);
  EXPECT_EQ(h.seam.CurrentClip(), (RecordingSeam::Clip{1, 2, 3, 4})) << "the clip in force before is given back";

  // Clip flag 0: no clip; property 46 reads the base's custom value.
  h.seam.quads.clear();
  h.seam.quadClips.clear();
  sub->SetProperty(46, 0);
  EXPECT_FALSE(sub->ClipsToItself());
  sub->FireEvent(kEventDraw);
  ASSERT_EQ(h.seam.quads.size(), 2u);
  EXPECT_EQ(h.seam.quadClips[0], (RecordingSeam::Clip{1, 2, 3, 4}));
  sub->SetProperty(46, 5);
  EXPECT_TRUE(sub->ClipsToItself());
  EXPECT_EQ(sub->GetProperty(46), 0.0f);

  // Invisible: nothing.
  h.seam.quads.clear();
  sub->SetFlags(kFlagVisible, false);
  EXPECT_TRUE(sub->FireEvent(kEventDraw));
  EXPECT_TRUE(h.seam.quads.empty());
}

TEST_F(SubPageTest, HitsGoThroughTheHostedPage) {
  sub->SetMouseEnabled(true);
  sub->UpdateRenderPosition();
  CMenuItem* owner = nullptr;
  EXPECT_EQ(sub->HitTest(150, 70, &owner), nullptr) << "no page hosted: nothing";
  EXPECT_FALSE(sub->ContainsObject(h.Object("A1")));
  sub->SetProperty(45, 1);
  CMenuObject* a = h.Object("A1");
  a->SetMouseEnabled(true);
  struct Row {
    float x, y;
    CMenuObject* expected;
  } rows[] = {
      {110, 60, a},         // on A1 (render 105, 56, 10 x 10)
      {150, 120, sub},      // inside the sub-page only
      {50, 20, nullptr},    // outside both
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y));
    EXPECT_EQ(sub->HitTest(r.x, r.y, &owner), r.expected);
  }
  sub->SetMouseEnabled(false);
  EXPECT_EQ(sub->HitTest(150, 120, &owner), nullptr);
  EXPECT_FALSE(sub->IsMouseTarget());
  EXPECT_TRUE(sub->ContainsObject(a));
  EXPECT_FALSE(sub->ContainsObject(h.Object("B1")));
}

}  // namespace

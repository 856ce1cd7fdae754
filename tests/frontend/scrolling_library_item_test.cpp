// The rolling credits widget: updates counted per frame (1201 for a
// document of 600 in a box of 300), looping, choosing a document by pool
// text or variable with the language's suffix, unknown names, and the
// clipped drawing that leaves the whole target as the clip.
#include <gtest/gtest.h>

#include "frontend/library_doc.h"
#include "frontend/menu_scrolling_library_item.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "app_state/this_app_data.h"

namespace {

const char* const kProgram = R"(
.string 1 "SCROLLINGLIBRARYITEM"
.string 2 "Credits"
.string 3 "Nothing"
.var "NAME" text 1
.object "S" class="SCROLLINGLIBRARYITEM" x=50 y=40 width=200 height=300
.page "P" child=S
STOP
)";

// 590 + 10: a document 600 high.
const char* const kTall = "<root><image src=\"x\" u0=\"0\" v0=\"0\" u1=\"1\" v1=\"590\"/></root>";

class ScrollingLibraryItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.host().RegisterLibrary("SCROLLINGLIBRARYITEM", CreateScrollingLibraryItem, nullptr);
    ASSERT_EQ(h.Load(SyntheticFontSource("F", "FONTTEX") + kProgram), 0) << h.lastError;
    item = static_cast<CMenuScrollingLibraryItem*>(h.Object("S"));
    ASSERT_NE(item, nullptr);
    item->UpdateRenderPosition();
    for (const char* name : {"Credits", "Credits_fr"}) {
      MenuLibraryDoc* doc = new MenuLibraryDoc(name);
      ASSERT_TRUE(doc->LoadFromText(name[7] == 0 ? kTall : "<root>fr<br/></root>"));
      LibraryDocList::Add(doc);
    }
    g_languageFlag = 0;
  }
  void TearDown() override {
    LibraryDocList::Clear();
    g_languageFlag = 0;
  }
  float Method(int32_t n, float r1 = 0.0f) {
    h.vm().SetRegister(1, r1);
    item->CallMethod(n);
    return h.vm().GetRegister(1);
  }
  void Choose(int32_t pool) {
    h.vm().SetRegisterStringIndex(0, pool);
    item->CallMethod(0);
  }
  FrontEndHarness h;
  CMenuScrollingLibraryItem* item = nullptr;
};

TEST_F(ScrollingLibraryItemTest, RunsThroughAfterTwelveHundredAndOneUpdates) {
  Choose(2);
  EXPECT_EQ(item->GetDocumentIndex(), 0);
  EXPECT_EQ(item->GetDocumentHeight(), 600.0f);
  Method(4, 0);  // no loop
  for (int i = 0; i < 1200; ++i) item->Update(5.0f);  // the time step does not matter
  EXPECT_EQ(Method(3, 7), 0.0f);
  item->Update(0.0f);
  EXPECT_EQ(Method(3, 7), 1.0f);
  item->Update(0.02f);
  EXPECT_EQ(Method(3, 7), 1.0f) << "without loop it keeps rising";
  Method(1);
  EXPECT_EQ(Method(3, 7), 0.0f);
  EXPECT_EQ(item->GetScroll(), 0.0f);

  // With loop the 1201st update starts again at 0.
  Method(4, 1);
  for (int i = 0; i < 1201; ++i) item->Update(0.02f);
  EXPECT_EQ(item->GetScroll(), 0.0f);
  Method(2, 3);
  item->Update(0.02f);
  EXPECT_EQ(item->GetScroll(), 3.0f);
}

TEST_F(ScrollingLibraryItemTest, ChoosesByPoolTextOrVariableWithTheLanguage) {
  g_languageFlag = 4;
  Choose(2);
  EXPECT_EQ(item->GetDocumentIndex(), 1) << "Credits_fr";
  EXPECT_EQ(item->GetDocumentHeight(), 21.0f + 21.0f);
  g_languageFlag = 0;
  h.vm().FindVariable("NAME")->SetText("credits", 0);
  h.vm().SetVariableRegister(0, h.vm().FindVariable("NAME"), 0);
  item->CallMethod(0);
  EXPECT_EQ(item->GetDocumentIndex(), 0);
  // An unknown name keeps index -1 and height 0; nothing is drawn.
  Choose(3);
  EXPECT_EQ(item->GetDocumentIndex(), -1);
  EXPECT_EQ(item->GetDocumentHeight(), 0.0f);
  item->FireEvent(kEventDraw);
  EXPECT_TRUE(h.seam.quads.empty());
  EXPECT_TRUE(h.seam.clipsSet.empty());
  // Neither a pool text nor a variable: ignored.
  Choose(2);
  h.vm().SetRegisterStringIndex(0, -1);
  item->CallMethod(0);
  EXPECT_EQ(item->GetDocumentIndex(), 0);
}

TEST_F(ScrollingLibraryItemTest, DrawsClippedToItselfThenClipsToTheWholeTarget) {
  h.platform.AddTexture("x", 4, 1024);
  Choose(2);
  for (int i = 0; i < 4; ++i) item->Update(0.02f);  // scroll 3
  h.seam.SetClipRect(60, 60, 100, 100);  // say, a sub-page's
  h.seam.clipsSet.clear();
  EXPECT_TRUE(item->FireEvent(kEventDraw));
  ASSERT_EQ(h.seam.quads.size(), 1u);
  // The document's top at render y + HEIGHT - scroll, the image 5 below.
  EXPECT_EQ(h.seam.quads[0].y, 40 + 300 - 3 + 5.0f);
  EXPECT_EQ(h.seam.quadClips[0], (RecordingSeam::Clip{50, 40, 250, 340}));
  EXPECT_EQ(h.seam.CurrentClip(), (RecordingSeam::Clip{0, 0, 1024, 768}));
}

}  // namespace

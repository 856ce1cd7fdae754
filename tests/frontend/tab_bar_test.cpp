// The tab bar widget: the frame's quads against the three tables of
// texel rectangles of "page2" (first tab, a middle tab, a last tab flush
// with the panel), titles, methods, selection at the pointer, the pages it
// opens and never closes, a missing "page2", and titles that follow the
// language.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/menu_tab_bar.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "script_vm/string_table.h"
#include "media/pointer.h"

namespace {

const char* const kProgram = R"(
.string 1 "TABBAR"
.string 2 "One"
.string 3 "Two"
.string 4 "Three"
.string 5 "PA"
.string 6 "PB"
.string 7 "PC"
.string 8 "NOPAGE"
.string 9 "G"
.string 10 "a"
.string 11 "A"
.string 12 "b"
.string 13 "B"
.var "LOG" text 1
.object "BAR" class="TABBAR" x=10 y=20 width=360 height=300 font=0
.object "A1" x=5 y=6 width=10 height=10 events=3/draw1
.object "B1" x=7 y=8 width=10 height=10
.page "MAIN" child=BAR
.page "PA" child=A1 events=0/openA:2/closeA
.page "PB" child=B1 events=0/openB:2/closeB
.page "PC"
STOP
openA:
  APP_V_S LOG, "a"
  RET
closeA:
  APP_V_S LOG, "A"
  RET
openB:
  APP_V_S LOG, "b"
  RET
closeB:
  APP_V_S LOG, "B"
  RET
draw1:
  INT_OBJ 2, 1, A1
  RET
)";

struct Quad {
  float x, y, w, h, u1, v1, u2, v2;  // texels of "page2"
};

class TabBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (page2_) h.platform.AddTexture("page2", 512, 512);
    h.host().RegisterLibrary("TABBAR", CreateTabBar, nullptr);
    ASSERT_EQ(h.Load(SyntheticFontSource("F", "FONTTEX") + SyntheticFontSource("G", "FONTTEX") + kProgram), 0)
        << h.lastError;
    bar = static_cast<CMenuTabBar*>(h.Object("BAR"));
    ASSERT_NE(bar, nullptr);
    bar->UpdateRenderPosition();
  }
  float Method(int32_t n, float r1 = 0.0f, float r2 = 0.0f, float r3 = 0.0f) {
    h.vm().SetRegister(1, r1);
    h.vm().SetRegister(2, r2);
    h.vm().SetRegister(3, r3);
    bar->CallMethod(n);
    return h.vm().GetRegister(1);
  }
  // Method 6 with a pool title (or a strings-table id) and a page name.
  void AddTab(int32_t titlePool, int32_t pagePool, int32_t tableId = -1) {
    if (tableId == -1)
      h.vm().SetRegisterStringIndex(0, titlePool);
    else
      h.vm().SetRegisterTextId(0, tableId);
    h.vm().SetRegisterStringIndex(1, pagePool);
    bar->CallMethod(6);
  }
  void AddThree() {
    AddTab(2, 5);
    AddTab(3, 6);
    AddTab(4, 7);
  }
  std::vector<Quad> Drawn() {
    h.seam.quads.clear();
    h.seam.texts.clear();
    bar->FireEvent(kEventDraw);
    std::vector<Quad> out;
    for (const MenuQuadRequest& q : h.seam.quads)
      if (q.texture != nullptr && std::string(q.texture->GetName()) == "page2")
        out.push_back({q.x, q.y, q.width, q.height, q.u1 * 512, q.v1 * 512, q.u2 * 512, q.v2 * 512});
    return out;
  }
  void Clear() { h.vm().FindVariable("LOG")->SetText("", 0); }

  FrontEndHarness h;
  CMenuTabBar* bar = nullptr;
  bool page2_ = true;
};

void ExpectQuads(const std::vector<Quad>& got, const std::vector<Quad>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const Quad& a = got[i];
    const Quad& e = expected[i];
    EXPECT_FLOAT_EQ(a.x, e.x);
    EXPECT_FLOAT_EQ(a.y, e.y);
    EXPECT_FLOAT_EQ(a.w, e.w);
    EXPECT_FLOAT_EQ(a.h, e.h);
    EXPECT_FLOAT_EQ(a.u1, e.u1);
    EXPECT_FLOAT_EQ(a.v1, e.v1);
    EXPECT_FLOAT_EQ(a.u2, e.u2);
    EXPECT_FLOAT_EQ(a.v2, e.v2);
  }
}

// X 10, Y 20, W 360, H 300, TW 120, TH 60: the third tab ends at the
// panel's right edge.
TEST_F(TabBarTest, FrameQuadsFollowTheTexelTables) {
  AddThree();
  const std::vector<Quad> common = {
      {10, 296, 24, 24, 489, 0, 512, 24},      {346, 104, 24, 192, 463.5f, 23, 440, 23},
      {346, 296, 24, 24, 512, 0, 488, 24},     {34, 296, 312, 24, 511, 0, 511, 24},
      {34, 104, 312, 192, 511, 0, 511, 1},
  };
  struct Row {
    float selected;
    std::vector<Quad> quads;
  } rows[] = {
      {0,
       {{10, 20, 24, 24, 441, 0, 464, 24},
        {10, 44, 24, 252, 441, 23, 464, 23},
        {34, 20, 72, 24, 463, 0, 463, 24},
        {106, 20, 24, 24, 487.5f, 0, 464, 24},
        {34, 83, 96, 21, 463, 23, 463, 23},
        {106, 44, 24, 39, 488, 23, 464, 23},
        {34, 44, 72, 39, 463, 23, 463, 23},
        {130, 80, 216, 24, 463, 0, 463, 24},
        {346, 80, 24, 24, 463.5f, 0, 440, 24}}},
      {1,
       {{10, 80, 24, 24, 440, 0, 464, 24},
        {10, 104, 24, 192, 440, 23, 464, 23},
        {34, 80, 312, 24, 463, 0, 463, 24},
        {130, 20, 24, 24, 464.5f, 0, 488, 24},
        {130, 44, 24, 40, 464.5f, 23, 488, 23},
        {154, 20, 72, 24, 487, 0, 487, 23.5f},
        {226, 20, 24, 24, 487.5f, 0, 464, 24},
        {226, 44, 24, 40, 487.5f, 23, 464, 23},
        {154, 44, 72, 40, 458, 15, 458, 15},
        {346, 80, 24, 24, 463.5f, 0, 440, 24}}},
      {2,
       {{10, 80, 24, 24, 440, 0, 464, 24},
        {10, 104, 24, 192, 440, 23, 464, 23},
        {34, 80, 312, 24, 463, 0, 463, 24},
        {250, 20, 24, 24, 464.5f, 0, 488, 24},
        {250, 44, 24, 40, 464.5f, 23, 488, 23},
        {274, 20, 72, 24, 487, 0, 487, 23.5f},
        {346, 20, 24, 24, 463.5f, 0, 440, 24},
        {346, 44, 24, 40, 487.5f, 23, 464, 23},
        {274, 44, 72, 40, 458, 15, 458, 15},
        {346, 80, 24, 24, 487.5f, 23, 464, 23}}},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.selected);
    Method(2, r.selected);
    r.quads.insert(r.quads.end(), common.begin(), common.end());
    ExpectQuads(Drawn(), r.quads);
  }
  // Drawn while invisible too; every piece white.
  bar->SetFlags(kFlagVisible, false);
  EXPECT_EQ(Drawn().size(), 15u);
  EXPECT_EQ(h.seam.quads[0].alpha, 255);
  EXPECT_EQ(h.seam.quads[0].red, 255);
}

TEST_F(TabBarTest, TitlesAreCentredInTheirTabsAndThePageDrawsBelow) {
  AddThree();
  h.vm().SetRegisterStringIndex(0, 9);
  bar->CallMethod(8);  // the selected title's font: G (font 1)
  Method(9, 12, 34, 56);
  Method(10, 1, 2, 3);
  Method(2, 0);
  Drawn();
  ASSERT_EQ(h.seam.texts.size(), 3u);
  // The synthetic font's line height is 18: y = 20 + (60 - 18) / 2.
  const float xs[] = {70, 190, 310};
  const char* const titles[] = {"One", "Two", "Three"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const RecordedText& t = h.seam.texts[size_t(i)];
    EXPECT_EQ(t.text, titles[i]);
    EXPECT_TRUE(t.request.line);
    EXPECT_TRUE(t.request.centred);
    EXPECT_EQ(t.request.x, xs[i]);
    EXPECT_EQ(t.request.y, 41.0f);
    EXPECT_EQ(t.request.red, 12);
    EXPECT_EQ(t.request.green, 34);
    EXPECT_EQ(t.request.blue, 56);
    EXPECT_EQ(t.request.alpha, 255);
    EXPECT_EQ(t.request.font, h.host().FindFont(i == 0 ? "G" : "F"));
  }
  // Tab 0's page (PA at 10 + 10, 20 + 60 + 10) draws after the frame.
  ASSERT_EQ(h.seam.quads.size(), 15u) << "14 pieces of the frame, then the object";
  EXPECT_EQ(h.seam.quads.back().x, 25.0f);
  EXPECT_EQ(h.seam.quads.back().y, 96.0f);
}

class TabBarWithoutPage2Test : public TabBarTest {
 protected:
  TabBarWithoutPage2Test() { page2_ = false; }
};

TEST_F(TabBarWithoutPage2Test, TitlesAndPageDrawWithoutTheFrame) {
  AddThree();
  bar->FireEvent(kEventDraw);
  EXPECT_EQ(h.seam.texts.size(), 2u) << "the selected title has no font of its own yet";
  ASSERT_EQ(h.seam.quads.size(), 1u) << "only the page's object";
  EXPECT_EQ(h.seam.quads[0].x, 25.0f);
}

// "page2" is looked up by name once, and again only after the platform's
// textures changed: then a "page2" loaded late is drawn from the next
// frame, and one released is never drawn from a stale pointer.
TEST_F(TabBarWithoutPage2Test, ThePageTextureIsLookedUpOnlyAfterTexturesChange) {
  AddThree();
  struct Row {
    const char* what;
    std::function<void()> change;
    int lookups;        // during the three frames after the change
    bool framed;        // whether the frame is drawn from "page2"
  };
  const Row rows[] = {
      {"no page2 yet", [] {}, 1, false},
      {"nothing changed", [] {}, 0, false},
      {"page2 loaded", [this] { h.platform.AddTexture("page2", 512, 512); }, 1, true},
      {"nothing changed since", [] {}, 0, true},
      {"another texture loaded", [this] { h.platform.AddTexture("other", 4, 4); }, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.change();
    const int before = h.platform.finds;
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(!Drawn().empty(), row.framed);
    EXPECT_EQ(h.platform.finds - before, row.lookups);
  }
}

TEST_F(TabBarTest, MethodsSelectOpenAndNeverClose) {
  EXPECT_EQ(Method(5, 9), 0.0f);
  Clear();
  AddThree();
  EXPECT_EQ(h.Text("LOG"), "a") << "the first tab opens its page";
  EXPECT_EQ(bar->GetTabCount(), 3u);
  Method(2, 2.7f);
  EXPECT_EQ(Method(5), 2.0f);
  Method(2, 1);
  EXPECT_EQ(h.Text("LOG"), "ab") << "pages are opened, never closed";
  EXPECT_EQ(h.Object("B1")->GetOriginX(), 20.0f);
  EXPECT_EQ(h.Object("B1")->GetOriginY(), 90.0f);
  Method(2, 7);  // no such tab: ignored
  EXPECT_EQ(Method(5), 1.0f);
  AddTab(8, 8);  // a page name no page has: an empty tab
  Method(2, 3);
  EXPECT_EQ(Method(5), 3.0f);
  EXPECT_EQ(bar->GetTabPage(3), nullptr);
  Drawn();  // nothing of a page
  bar->SetMouseEnabled(false);
  CMenuItem* owner = nullptr;
  EXPECT_EQ(bar->HitTest(200, 200, &owner), nullptr);
  EXPECT_FALSE(bar->ContainsObject(h.Object("A1")));
  Method(3, 100);
  Method(7, 40);
  EXPECT_EQ(bar->GetTabWidth(), 100.0f);
  EXPECT_EQ(bar->GetTabHeight(), 40.0f);

  // The enter effect only asks for the page to be opened again at the next
  // frame update.
  Method(2, 0);
  Clear();
  EXPECT_FALSE(bar->PlayEnterEffect());
  EXPECT_EQ(h.Text("LOG"), "");
  bar->FireEvent(kEventFrame);
  EXPECT_EQ(h.Text("LOG"), "a");
  bar->FireEvent(kEventFrame);
  EXPECT_EQ(h.Text("LOG"), "a");
}

// A page with a tab bar goes idle like any other, so a page left for
// another is dropped at the next update instead of being drawn over it.
TEST_F(TabBarTest, APageWithATabBarIsLeftBehindAtTheNextUpdate) {
  AddThree();
  CMenuPage* main = AsMenuPage(h.vm().FindPage("MAIN"));
  CMenuPage* other = AsMenuPage(h.vm().FindPage("PC"));
  ASSERT_NE(main, nullptr);
  ASSERT_NE(other, nullptr);
  h.host().GotoPage(main);
  h.host().Update(0.02f);
  EXPECT_FALSE(bar->FireEvent(kEventFrame));
  h.host().GotoPage(other);
  EXPECT_EQ(h.host().GetClosingPage(), main);
  h.host().Update(0.02f);
  EXPECT_EQ(h.host().GetClosingPage(), nullptr);
  EXPECT_EQ(h.host().GetCurrentPage(), other);
}

TEST_F(TabBarTest, SelectAtPointerTakesOnlyTheTabRow) {
  AddThree();
  struct Row {
    int32_t x, y;
    float selected;  // after method 4, starting from tab 1
  } rows[] = {
      {15, 25, 0},    // first tab
      {250, 79, 2},   // third tab, last row of the tab row
      {250, 80, 1},   // the panel below the row
      {250, 19, 1},   // above the bar
      {5, 25, 1},     // left of the bar
      {375, 25, 1},   // right of the last tab
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y));
    Method(2, 1);
    g_pointer.SetPosition(r.x, r.y);
    Method(4);
    EXPECT_EQ(Method(5), r.selected);
  }
  // Only the tab row takes the mouse.
  bar->SetMouseEnabled(true);
  g_pointer.SetPosition(100, 70);
  EXPECT_TRUE(bar->IsMouseTarget());
  g_pointer.SetPosition(100, 90);
  EXPECT_FALSE(bar->IsMouseTarget());
  // Hits below the row go to the selected page's objects.
  Method(2, 0);
  h.Object("A1")->SetMouseEnabled(true);
  h.Object("A1")->UpdateRenderPosition();
  CMenuItem* owner = nullptr;
  EXPECT_EQ(bar->HitTest(30, 100, &owner), h.Object("A1"));
  EXPECT_EQ(bar->HitTest(300, 200, &owner), bar);
  EXPECT_TRUE(bar->ContainsObject(h.Object("A1")));
}

TEST_F(TabBarTest, TitlesFromTheStringTableFollowTheLanguage) {
  const std::vector<uint8_t> english = WriteStringsFile({{"T0", "Shop"}, {"T1", "Town"}});
  const std::vector<uint8_t> german = WriteStringsFile({{"T0", "Laden"}, {"T1", "Stadt"}});
  ASSERT_TRUE(h.vm().SetLanguageFromMemory("estrings.mee", english.data(), english.size()));
  AddTab(0, 5, 1);  // strings-table text 1
  AddTab(2, 6);     // plain "One"
  EXPECT_STREQ(bar->GetTitle(0), "Town");
  ASSERT_TRUE(h.vm().SetLanguageFromMemory("gstrings.mee", german.data(), german.size()));
  bar->RefreshText();
  EXPECT_STREQ(bar->GetTitle(0), "Stadt");
  EXPECT_STREQ(bar->GetTitle(1), "One");
}

}  // namespace

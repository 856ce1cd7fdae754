// Containers, pages and dialogs: open, idle and close, the overlap test,
// hit searches with dialogs and hosted pages, focus, centring, and pages
// that host themselves.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "frontend/menu_container.h"
#include "frontend/test_support/frontend_test_kit.h"

namespace {

// A widget that shows a page inside itself (as the sub-page widget does).
class HostingObject : public CMenuObject {
 public:
  // The page is borrowed, not owned, and may be null; a null page simply gives no hit.
  explicit HostingObject(CMenuPage* page) : page_(page) {}
  CMenuPage* GetPage() override { return page_; }
  // Passes the search on to the page, so the owner reported is whatever that page's search finds.
  // If the page contains this object, the calls come round again until the depth limit stops them.
  CMenuObject* HitTest(float x, float y, CMenuItem** owner) override {
    return page_ != nullptr ? page_->FindObjectAt(x, y, owner) : nullptr;
  }

 private:
  CMenuPage* page_;
};

// Each handler appends its own letter to LOG, so the text shows both which handlers ran and in
// what order. E handles only its close event and therefore leaves no trace when it steps or opens.
const char* const kDialogProgram = R"(
.string 1 "c"
.string 2 "h"
.string 3 "o"
.string 4 "i"
.string 5 "x"
.var "LOG" text 1
.object "P@A" x=0 y=0 width=50 height=50
.object "D@C" x=10 y=10 width=20 height=20
.object "E@F" x=0 y=0 width=10 height=10
.page "P" child=P@A handler=pagehandler
.dialog "D" child=D@C events=0/open:1/idle:2/close
.dialog "E" child=E@F events=2/closee
STOP
open:
  APP_V_S LOG, "o"
  RET
idle:
  APP_V_S LOG, "i"
  RET
close:
  APP_V_S LOG, "c"
  RET
closee:
  APP_V_S LOG, "x"
  RET
pagehandler:
  APP_V_S LOG, "h"
  RET
)";

TEST(MenuDialog, OpeningIdlesFirstAndClosingRunsTheCloseHandlerTwice) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(kDialogProgram), 0) << h.lastError;
  CMenuPage* p = h.Page("P");
  CMenuDialog* d = h.Dialog("D");
  ASSERT_NE(p, nullptr);
  ASSERT_NE(d, nullptr);
  // The dialog's position becomes its children's origin, hence the 200 expected from D@C below.
  EXPECT_TRUE(p->OpenDialog(d, 100, 200));
  // The dialog steps once before its open event: idle comes first.
  EXPECT_EQ(h.Text("LOG"), "io");
  EXPECT_EQ(d->GetPositionX(), 100.0f);
  EXPECT_EQ(h.Object("D@C")->GetOriginY(), 200.0f);
  EXPECT_EQ(d->GetOwnerPage(), p);
  // Closing adds "icch" to "io": one more idle step, the close handler twice, then the page's
  // handler.
  p->CloseDialog(true);
  EXPECT_EQ(h.Text("LOG"), "ioicch") << "open clears the idle state, so closing steps to idle again";
  EXPECT_EQ(p->GetOpenDialog(), nullptr);
  EXPECT_EQ(p->GetClosingDialog(), d);
  EXPECT_TRUE(d->IsClosing());
}

TEST(MenuDialog, OpeningOverAnOpenDialogClosesItFirst) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(kDialogProgram), 0) << h.lastError;
  CMenuPage* p = h.Page("P");
  p->OpenDialog(h.Dialog("E"), 0, 0);
  // Empties the log, so that only the second opening is recorded. The result is E's close twice
  // (xx), the page's handler (h), then D's idle and open (io).
  h.vm().FindVariable("LOG")->SetText("", 0);
  p->OpenDialog(h.Dialog("D"), 0, 0);
  EXPECT_EQ(h.Text("LOG"), "xxhio");
  EXPECT_EQ(p->GetClosingDialog(), h.Dialog("E"));
  EXPECT_EQ(p->GetOpenDialog(), h.Dialog("D"));
  EXPECT_FALSE(p->OpenDialog(nullptr, 0, 0)) << "a null dialog closes the open one and answers false";
  EXPECT_EQ(p->GetOpenDialog(), nullptr);
}

TEST(MenuDialog, AnOpenDialogHidesThePageFromTheMouse) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(kDialogProgram), 0) << h.lastError;
  CMenuPage* p = h.Page("P");
  CMenuObject* a = h.Object("P@A");
  CMenuObject* c = h.Object("D@C");
  a->SetMouseEnabled(true);
  c->SetMouseEnabled(true);
  // Nothing is drawn in this test, so render positions are refreshed by hand before each search.
  a->UpdateRenderPosition();
  CMenuItem* owner = nullptr;
  EXPECT_EQ(p->FindObjectAt(5, 5, &owner), a);
  EXPECT_EQ(owner, p);
  p->OpenDialog(h.Dialog("D"), 0, 0);
  c->UpdateRenderPosition();
  // (5, 5) lies in A but outside C, which covers 10 to 30. Null shows that the search does not
  // fall through to the page under an open dialog.
  EXPECT_EQ(p->FindObjectAt(5, 5, &owner), nullptr);
  EXPECT_EQ(p->FindObjectAt(15, 15, &owner), c);
  EXPECT_EQ(owner, h.Dialog("D"));
}

// The closing dialog is searched for in hosted pages too, and only closing
// dialogs count: an open dialog of a hosted page is not one.
TEST(MenuDialog, FindClosingDialogLooksThroughHostedPages) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(kDialogProgram), 0) << h.lastError;
  CMenuPage* p = h.Page("P");
  CMenuPage outer;
  HostingObject host(p);
  // The null slot comes first, so the search must step over it to reach the host.
  CMenuItem* children[] = {nullptr, &host};
  outer.SetChildren(children, 2);
  EXPECT_EQ(p->FindClosingDialog(), nullptr);
  EXPECT_EQ(outer.FindClosingDialog(), nullptr);
  p->OpenDialog(h.Dialog("D"), 0, 0);
  EXPECT_EQ(outer.FindClosingDialog(), nullptr) << "an open dialog is not a closing one";
  p->CloseDialog(true);
  // D is still closing while E is open. The search must tell them apart, both directly and through
  // the host.
  p->OpenDialog(h.Dialog("E"), 0, 0);
  EXPECT_EQ(p->GetOpenDialog(), h.Dialog("E"));
  EXPECT_EQ(p->FindClosingDialog(), h.Dialog("D"));
  EXPECT_EQ(outer.FindClosingDialog(), h.Dialog("D"));
  // A page hosting itself stops at the depth limit.
  CMenuPage self;
  HostingObject selfHost(&self);
  CMenuItem* selfChildren[] = {&selfHost};
  self.SetChildren(selfChildren, 1);
  EXPECT_EQ(self.FindClosingDialog(), nullptr);
}

TEST(MenuContainer, FindChildByNumberAnswersOnlyItsOwnObjects) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(kDialogProgram), 0) << h.lastError;
  CMenuPage* p = h.Page("P");
  CMenuObject* a = h.Object("P@A");
  CMenuObject* c = h.Object("D@C");
  float numberA = 0, numberC = 0;
  // Property 0 gives the object's number as a float, which is why it is converted for the lookups.
  a->GetProperty(0, &numberA);
  c->GetProperty(0, &numberC);
  ASSERT_GT(numberA, 0.0f);
  EXPECT_EQ(p->FindChildByNumber(uint32_t(numberA)), a);
  EXPECT_EQ(p->FindChildByNumber(uint32_t(numberC)), nullptr) << "the dialog's object is not the page's";
  EXPECT_EQ(h.Dialog("D")->FindChildByNumber(uint32_t(numberC)), c);
  // Number 0, a number far above those in use, and the largest 32-bit value must each find
  // nothing.
  EXPECT_EQ(p->FindChildByNumber(0), nullptr);
  EXPECT_EQ(p->FindChildByNumber(100000), nullptr);
  EXPECT_EQ(p->FindChildByNumber(0xFFFFFFFFu), nullptr);
}

TEST(MenuDialog, CentreWithoutYKeepsY) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(kDialogProgram), 0) << h.lastError;
  CMenuDialog* d = h.Dialog("D");
  d->SetPosition(7, 9);
  // Children's bounds: 10..30 by 10..30 on a 1024 x 768 target.
  d->Centre(nullptr, true, false);
  // This is 492. The children start 10 to the right of the dialog's position, so the visible box
  // runs from 502 to 522, the middle of 1024.
  EXPECT_EQ(d->GetPositionX(), (1024.0f - 20.0f) / 2.0f - 10.0f);
  EXPECT_EQ(d->GetPositionY(), 9.0f);
  h.seam.targetWidth = 200;
  // Centring on D@C alone uses the same 20 by 20 bounds: x = 80 on the narrower target and y =
  // 364.
  d->Centre(h.Object("D@C"), true, true);
  EXPECT_EQ(d->GetPositionX(), (200.0f - 20.0f) / 2.0f - 10.0f);
  EXPECT_EQ(d->GetPositionY(), (768.0f - 20.0f) / 2.0f - 10.0f);
}

// Objects A (number 8) and B (number 9) take the overlap test; the
// container event 5 handler appends "o".
std::string OverlapProgram(float bx) {
  // C lies exactly on A but does not take part in the overlap test; if it did, the log would show
  // extra letters. B's x is written last so that the number can be appended to the line.
  return R"(
.string 1 "o"
.var "LOG" text 1
.var "TEMP_I1" int 1
.var "TEMP_I2" int 1
.object "A" number=8 overlap=1 x=0 y=0 width=10 height=10
.object "C" number=5 x=0 y=0 width=10 height=10
.object "B" number=9 overlap=1 y=3 width=10 height=10 x=)" +
         std::to_string(bx) + R"(
.page "P" child=A child=C child=B events=5/hit
STOP
hit:
  APP_V_S LOG, "o"
  RET
)";
}

TEST(MenuContainerOverlap, TouchingEdgesCountAndNumbersComeInChildOrder) {
  const struct {
    float bx;
    // A covers 0 to 10 in x. B at 10 or -10 shares just an edge and counts, while at 10.5 a gap of
    // half a unit does not.
    const char* log;
  } rows[] = {{10.0f, "o"}, {10.5f, ""}, {-10.0f, "o"}, {5.0f, "o"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bx);
    FrontEndHarness h;
    ASSERT_EQ(h.Load(OverlapProgram(row.bx)), 0) << h.lastError;
    h.Page("P")->Update(0.02f);
    EXPECT_EQ(h.Text("LOG"), row.log);
    if (row.log[0] != '\0') {
      // At -10 B lies left of A, yet A's 8 still comes first: child order decides, not position.
      EXPECT_EQ(h.Value("TEMP_I1"), 8.0f);
      EXPECT_EQ(h.Value("TEMP_I2"), 9.0f);
    }
  }
}

TEST(MenuContainerOverlap, MoreThan1024PairsAbandonTheStep) {
  for (int n : {45, 46}) {
    SCOPED_TRACE(n);
    std::string text = ".var \"COUNT\" int 1\n";
    std::string children;
    for (int i = 0; i < n; ++i) {
      // No position is given, so all the objects lie on the same spot and each pair overlaps.
      text += ".object \"O" + std::to_string(i) + "\" overlap=1 width=5 height=5\n";
      children += " child=O" + std::to_string(i);
    }
    text += ".page \"P\"" + children + " events=5/hit\nSTOP\nhit:\n  INC_V COUNT\n  RET\n";
    FrontEndHarness h;
    ASSERT_EQ(h.Load(text), 0) << h.lastError;
    // The count for 46 is 0, not 1024, so the handler must not run for the pairs found before the
    // limit was passed.
    h.Page("P")->Update(0.02f);
    // 45 children make 990 pairs; 46 make 1035, and the step is dropped.
    EXPECT_EQ(h.Value("COUNT"), n == 45 ? 990.0f : 0.0f);
  }
}

TEST(MenuContainer, ChildrenOfUnregisteredClassesAreSkipped) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(".string 1 \"NOSUCHCLASS\"\n.var \"N\" int 1\n.object \"A\" events=5/f\n"
                   ".object \"GHOST\" class=\"NOSUCHCLASS\"\n.page \"P\" child=GHOST child=A\nSTOP\nf:\n  INC_V N\n  RET\n"),
            0)
      << h.lastError;
  CMenuPage* p = h.Page("P");
  // The unknown class leaves a null slot that still counts as a child. Each call below has to get
  // past it to reach A in slot 1.
  ASSERT_EQ(p->GetChildCount(), 2u);
  EXPECT_EQ(p->GetChild(0), nullptr);
  h.host().GotoPage(p);
  p->RenderChildren();
  p->SetFocus(h.Object("A"));
  EXPECT_EQ(p->GetFocus(), h.Object("A"));
  EXPECT_EQ(p->FindObjectAt(1, 1, nullptr), nullptr);
  p->SetPosition(3, 4);
  EXPECT_EQ(h.Object("A")->GetOriginX(), 3.0f);
  EXPECT_GT(h.Value("N"), 0.0f);
}

TEST(MenuContainer, APageHostingItselfStopsWithOneLine) {
  FrontEndHarness h;
  CMenuPage page;
  HostingObject host(&page);
  CMenuItem* children[] = {&host};
  page.SetChildren(children, 1);
  EXPECT_TRUE(page.RenderSubPages());
  EXPECT_EQ(page.FindObjectAt(5, 5, nullptr), nullptr);
  EXPECT_FALSE(page.HasOpenDialog());
  EXPECT_EQ(page.FindFocusedObject(), nullptr);
  page.CloseDialog(false);
  page.SetFocus(&host);
  const std::string& text = h.platform.DebugText();
  size_t lines = 0;
  // The limit is reported once per walk, not once per level. The total covers the calls above, so
  // changing which of them descend into hosted pages changes the expected 5.
  for (size_t at = text.find("a page hosts itself"); at != std::string::npos; at = text.find("a page hosts itself", at + 1))
    ++lines;
  EXPECT_EQ(lines, 5u) << "one line per descent:\n" << text;
}

TEST(MenuContainer, FocusMovesWithEvents) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(".string 1 \"+\"\n.string 2 \"-\"\n.var \"LOG\" text 1\n.object \"A\" events=0/gain:1/lose\n"
                   ".object \"B\" events=0/gain:1/lose\n.page \"P\" child=A child=B\nSTOP\n"
                   "gain:\n  APP_V_S LOG, \"+\"\n  RET\nlose:\n  APP_V_S LOG, \"-\"\n  RET\n"),
            0)
      << h.lastError;
  CMenuPage* p = h.Page("P");
  p->SetFocus(h.Object("A"));
  EXPECT_TRUE(h.Object("A")->HasFocus());
  p->SetFocus(h.Object("B"));
  // A gains, A loses, B gains: the old holder is told before the new one.
  EXPECT_EQ(h.Text("LOG"), "+-+");
  EXPECT_FALSE(h.Object("A")->HasFocus());
  EXPECT_EQ(p->GetFocus(), h.Object("B"));
  // Closing takes the focus away.
  p->FireContainerEvent(kContainerClose);
  EXPECT_EQ(h.Text("LOG"), "+-+-");
  EXPECT_EQ(p->GetFocus(), nullptr);
}

}  // namespace

namespace {

// A frame handler that opens its own page steps the page again from inside
// its step; the inner step does nothing, so the recursion ends at once
// instead of running every child's handlers at each of 16 levels.
TEST(MenuContainer, AStepReenteredFromItsOwnFrameHandlerDoesNothing) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(".var \"N\" int 1\n.object \"P@A\" events=5/frame\n.object \"P@B\" events=5/frame\n"
                   ".page \"P\" child=P@A child=P@B\nSTOP\nframe:\n  INC_V N\n  INT_PAGE 1, 0, P\n  RET\n"),
            0)
      << h.lastError;
  h.host().GotoPage(h.Page("P"));
  EXPECT_GT(h.Value("N"), 0.0f);
  // A loose bound that still catches recursion. If both children stepped the page again at each
  // level, the count would grow as 2 + 4 + 8 and so on, passing 200 by the seventh level.
  EXPECT_LT(h.Value("N"), 200.0f);
  EXPECT_EQ(h.host().GetCurrentPage(), h.Page("P"));
}

}  // namespace

TEST(MenuContainer, EventNumberMappings) {
  // Events 7 to 13 give 1 to 7, which is the event less 6; anything outside gives 0. INT32_MIN is
  // included because subtracting from it would overflow.
  const struct {
    int32_t event, ordinal;
  } toOrdinal[] = {{7, 1}, {10, 4}, {13, 7}, {6, 0}, {14, 0}, {0, 0}, {-7, 0}, {INT32_MIN, 0}};
  for (const auto& row : toOrdinal) {
    SCOPED_TRACE(row.event);
    EXPECT_EQ(MenuEventToOrdinal(row.event), row.ordinal);
  }
  // Ordinals 0 to 8 have 7 added, and from 9 on they come back unchanged, so UINT32_MAX does not
  // wrap. This does not undo the mapping above: event 7 gives ordinal 1, but ordinal 1 gives event
  // 8.
  const struct {
    uint32_t ordinal, event;
  } toEvent[] = {{0, 7}, {1, 8}, {8, 15}, {9, 9}, {100, 100}, {UINT32_MAX, UINT32_MAX}};
  for (const auto& row : toEvent) {
    SCOPED_TRACE(row.ordinal);
    EXPECT_EQ(MenuOrdinalToEvent(row.ordinal), row.event);
  }
}

// Bound texts and their drawing, fonts named by text, names that resolve
// to their page or dialog, and dialogs of pages hosted inside objects.
#include <gtest/gtest.h>

#include <string>

#include "frontend/menu_container.h"
#include "frontend/test_support/frontend_test_kit.h"

namespace {

TEST(MenuObjectText, BoundTextsReadTheirVariable) {
  FrontEndHarness h;
  h.platform.AddTexture("FONTTEX", 256, 256);
  ASSERT_EQ(h.Load(SyntheticFontSource("BODY", "FONTTEX") + SyntheticFontSource("HEAD", "FONTTEX") +
                   ".var \"NAME\" text 1\n.var \"SCORE\" float 1\n"
                   ".object \"T\" flags=3 text=8\n.object \"S\" flags=3 text=9\n.object \"X\" flags=3 text=40\nSTOP\n"),
            0)
      << h.lastError;
  h.vm().FindVariable("NAME")->SetText("Ada", 0);
  h.vm().FindVariable("SCORE")->SetFloat(2.5f, 0);
  EXPECT_STREQ(h.Object("T")->GetStringProperty(31), "Ada");
  EXPECT_STREQ(h.Object("S")->GetStringProperty(31), "2.500000");
  EXPECT_EQ(h.Object("X")->GetStringProperty(31), nullptr) << "a variable that is not there reads as no text";
  h.Object("T")->DrawText();
  h.Object("S")->DrawText();
  h.Object("X")->DrawText();
  ASSERT_EQ(h.seam.texts.size(), 2u);
  EXPECT_EQ(h.seam.texts[0].text, "Ada");
  EXPECT_EQ(h.seam.texts[0].request.font, h.host().GetFont(0));
  EXPECT_EQ(h.seam.texts[1].text, "2.500000");
  // Setting the text property unbinds it.
  h.Object("T")->SetStringProperty(31, "own");
  h.vm().FindVariable("NAME")->SetText("Bob", 0);
  EXPECT_STREQ(h.Object("T")->GetStringProperty(31), "own");
  // A font by name.
  h.Object("T")->SetStringProperty(26, "head");
  EXPECT_EQ(h.Object("T")->GetFontId(), 1);
  h.Object("T")->SetStringProperty(26, "nosuchfont");
  EXPECT_EQ(h.Object("T")->GetFontId(), 1);
}

TEST(MenuObjectNames, ResolveToTheirPageOrDialog) {
  FrontEndHarness h;
  const std::string longName(130, 'L');
  ASSERT_EQ(h.Load(".object \"MAIN@OK\"\n.object \"ASK@YES\"\n.object \"LONE\"\n.object \"" + longName + "@X\"\n"
                   ".page \"MAIN\"\n.page \"LONE\"\n.dialog \"ASK\"\nSTOP\n"),
            0)
      << h.lastError;
  EXPECT_EQ(h.Object("MAIN@OK")->ResolveByName(), h.Page("MAIN"));
  EXPECT_EQ(h.Object("ASK@YES")->ResolveByName(), h.Dialog("ASK"));
  EXPECT_EQ(h.Object("LONE")->ResolveByName(), h.Page("LONE"));
  EXPECT_EQ(h.Object((longName + "@X").c_str())->ResolveByName(), nullptr);
}

// A widget that shows a page inside itself.
class HostingObject : public CMenuObject {
 public:
  explicit HostingObject(CMenuPage* page) : page_(page) {}
  CMenuPage* GetPage() override { return page_; }
  bool ContainsObject(CMenuObject* object) override { return page_->ContainsObject(object); }
  CMenuObject* HitTest(float x, float y, CMenuItem** owner) override { return page_->FindObjectAt(x, y, owner); }

 private:
  CMenuPage* page_;
};

TEST(MenuHostedPages, DialogsOfAHostedPageHideTheOuterPage) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(".string 1 \"c\"\n.string 2 \"+\"\n.var \"LOG\" text 1\n"
                   ".object \"OUTER@A\" width=50 height=50\n.object \"INNER@B\" x=100 width=50 height=50 events=0/focus\n"
                   ".object \"D@C\" x=200 width=50 height=50\n"
                   ".page \"OUTER\" child=OUTER@A\n.page \"INNER\" child=INNER@B\n.dialog \"D\" child=D@C events=2/close\n"
                   "STOP\nclose:\n  APP_V_S LOG, \"c\"\n  RET\nfocus:\n  APP_V_S LOG, \"+\"\n  RET\n"),
            0)
      << h.lastError;
  CMenuPage* outer = h.Page("OUTER");
  CMenuPage* inner = h.Page("INNER");
  HostingObject widget(inner);
  CMenuItem* children[] = {h.Object("OUTER@A"), &widget};
  outer->SetChildren(children, 2);
  for (const char* name : {"OUTER@A", "INNER@B", "D@C"}) {
    h.Object(name)->SetMouseEnabled(true);
    h.Object(name)->UpdateRenderPosition();
  }
  CMenuItem* owner = nullptr;
  EXPECT_EQ(outer->FindObjectAt(110, 10, &owner), h.Object("INNER@B"));
  EXPECT_EQ(owner, inner);
  EXPECT_EQ(outer->FindObjectAt(10, 10, &owner), h.Object("OUTER@A"));
  // Focus passes into the hosted page.
  outer->SetFocus(h.Object("INNER@B"));
  EXPECT_EQ(outer->GetFocus(), &widget);
  EXPECT_EQ(inner->GetFocus(), h.Object("INNER@B"));
  EXPECT_EQ(h.Text("LOG"), "+");
  // A dialog opened on the hosted page: it is the one in focus, and the
  // outer page's own children are out of the mouse's reach.
  inner->OpenDialog(h.Dialog("D"), 0, 0);
  h.Object("D@C")->UpdateRenderPosition();
  EXPECT_EQ(outer->FindFocusedObject(), h.Dialog("D"));
  EXPECT_TRUE(outer->HasOpenDialog());
  EXPECT_EQ(outer->FindObjectAt(10, 10, &owner), nullptr);
  EXPECT_EQ(outer->FindObjectAt(210, 10, &owner), h.Object("D@C"));
  h.host().GotoPage(outer);
  EXPECT_EQ(h.host().GetFocusedObject(), h.Dialog("D"));
  EXPECT_EQ(h.host().HitTest(10, 10, &owner), nullptr);
  // Closing the dialogs reaches into the hosted page.
  h.host().CloseDialogs(true);
  EXPECT_EQ(inner->GetOpenDialog(), nullptr);
  EXPECT_EQ(h.Text("LOG"), "+cc");
  EXPECT_EQ(h.host().HitTest(10, 10, &owner), h.Object("OUTER@A"));
  // The widget goes before the program: the page lets go of it.
  outer->SetChildren(children, 1);
}

TEST(MenuDialogCentring, ThroughTheInterrupts) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(".object \"D@A\" x=10 y=20 width=100 height=50\n.object \"D@B\" x=200 y=20 width=10 height=10\n"
                   ".page \"P\"\n.dialog \"D\" child=D@A child=D@B\nSTOP\n"),
            0)
      << h.lastError;
  h.host().GotoPage(h.Page("P"));
  h.Page("P")->OpenDialog(h.Dialog("D"), 0, 0);
  // 0/12: by the children's bounds, 10..210 by 20..70.
  h.host().InterruptWithNoArgument(0, 12);
  EXPECT_EQ(h.Dialog("D")->GetPositionX(), (1024.0f - 200.0f) / 2.0f - 10.0f);
  EXPECT_EQ(h.Dialog("D")->GetPositionY(), (768.0f - 50.0f) / 2.0f - 20.0f);
  // 1/12: around one object, with the page as the current object.
  h.host().SetCurrentObject(h.Page("P"));
  h.host().InterruptWithObject(h.Object("D@B"), 1, 12);
  EXPECT_EQ(h.Dialog("D")->GetPositionX(), (1024.0f - 10.0f) / 2.0f - 200.0f);
  EXPECT_EQ(h.Dialog("D")->GetPositionY(), (768.0f - 10.0f) / 2.0f - 20.0f);
  EXPECT_EQ(h.Object("D@B")->GetOriginX(), h.Dialog("D")->GetPositionX());
}

}  // namespace

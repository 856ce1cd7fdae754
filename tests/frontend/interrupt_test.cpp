// The host's interrupt table, the rows not covered elsewhere: texture
// loads, lookups into the register slots, page links, effects, fades and
// bounce through the object interrupts, and animations by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/menu_effect.h"
#include "frontend/test_support/frontend_test_kit.h"

namespace {

// Calls the host's interrupt entry points directly, with the registers, variables and current page
// set by hand instead of by bytecode. The fixture loads this program afresh before each test, so
// nothing a test changes in it reaches the next one. Two numbers in each call select the
// operation. Further inputs come from the VM registers and results often go back there, so
// registers must be set before the call that reads them.
const char* const kProgram = R"(
.string 1 "TWO"
.string 2 "SPIN"
.texture 3 "PLAIN"
.texture 4 "DEFAULTED" flags=1
.var "NAME" text 1
.var "NUMBER" float 1
.var "TARGET" int 1
.animation "SPIN" 16 8
  .frame 7 1 2
.object "ONE@A" x=10 y=20 width=30 height=40 enter=9 exit=8
.object "TWO@B"
.page "ONE" child=ONE@A
.page "TWO" child=TWO@B
STOP
)";

class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.platform.AddTexture("PLAIN", 4, 4);
    h.platform.AddTexture("DEFAULTED", 4, 4);
    ASSERT_EQ(h.Load(kProgram), 0) << h.lastError;
  }
  // The item starts as null, so a lookup that wrote nothing shows up as a failed comparison and
  // not as a stray pointer.
  CMenuItem* ObjectRegister() {
    CMenuItem* item = nullptr;
    h.vm().GetObjectRegister(0, &item);
    return item;
  }
  FrontEndHarness h;
};

TEST_F(InterruptTest, TexturesLoadByNameOrByRecord) {
  // Empties the record first, so the exact comparison below covers only these four calls. Record
  // 4, declared with flags=1, is the one that gains the "default:" prefix, and the unknown record
  // 9 adds no entry.
  h.platform.loads.clear();
  h.vm().SetRegister(0, 2.9f);
  h.host().InterruptWithText("Free", 0, 0);
  h.host().InterruptWithNumber(3, 0, 0);
  h.host().InterruptWithNumber(4, 0, 0);
  h.host().InterruptWithNumber(9, 0, 0);  // no such record
  const std::vector<std::string> expected = {"Free", "PLAIN", "default:DEFAULTED"};
  EXPECT_EQ(h.platform.loads, expected);
  EXPECT_EQ(h.vm().GetTextureRecord(3)->handle, h.platform.FindTexture("PLAIN", -1));
}

TEST_F(InterruptTest, LookupsIntoTheSlots) {
  h.host().InterruptWithText("NUMBER", 0, 5);
  CMenuVariable* v = nullptr;
  h.vm().GetVariableRegister(0, &v, nullptr);
  EXPECT_EQ(v, h.vm().FindVariable("NUMBER"));
  // By a variable's text, and by a variable's number.
  h.vm().FindVariable("NAME")->SetText("TARGET", 0);
  h.host().InterruptWithVariable(h.vm().FindVariable("NAME"), 0, 5, 0);
  h.vm().GetVariableRegister(0, &v, nullptr);
  EXPECT_EQ(v, h.vm().FindVariable("TARGET"));
  h.vm().FindVariable("NAME")->SetText("A", 0);
  // The text is only "A"; the object found is ONE@A because page ONE is current, so the page must
  // be set before the lookup.
  h.host().SetCurrentObject(h.Page("ONE"));
  h.host().InterruptWithVariable(h.vm().FindVariable("NAME"), 0, 6, 0);
  EXPECT_EQ(ObjectRegister(), h.Object("ONE@A"));
  h.vm().FindVariable("NUMBER")->SetFloat(9.7f, 0);
  h.host().InterruptWithVariable(h.vm().FindVariable("NUMBER"), 0, 7, 0);
  EXPECT_EQ(ObjectRegister(), h.Object("TWO@B"));
  // A value no lookup here returns, so the 1 below must have been written by the call. TWO is the
  // second page declared, which gives index 1 when counting from 0.
  h.vm().SetRegister(0, -3);
  h.host().InterruptWithText("TWO", 0, 8);
  EXPECT_EQ(h.vm().GetRegister(0), 1.0f);
  h.host().InterruptWithText("NOSUCHPAGE", 0, 8);
  EXPECT_EQ(h.vm().GetRegister(0), 1.0f) << "a missing page leaves R0";
}

TEST_F(InterruptTest, PageLinks) {
  h.host().GotoPage(h.Page("ONE"));
  h.vm().SetRegisterStringIndex(0, 1);  // "TWO"
  h.host().InterruptWithPage(h.Page("ONE"), 1, 7);
  EXPECT_EQ(h.Page("ONE")->GetLink(1), h.Page("TWO"));
  EXPECT_EQ(h.Page("ONE")->GetLink(2), nullptr);
  // The numbers run crosswise here: operation 1 follows link 2 and operation 2 follows link 1.
  h.host().InterruptWithNoArgument(1, 1);  // link 2: not set
  EXPECT_EQ(h.host().GetCurrentPage(), h.Page("ONE"));
  h.host().InterruptWithNoArgument(1, 2);
  EXPECT_EQ(h.host().GetCurrentPage(), h.Page("TWO"));
  // TWO is already current, so the check is that neither call moves away from it.
  h.host().InterruptWithPage(h.Page("TWO"), 1, 11);
  h.host().InterruptWithPage(h.Page("TWO"), 1, 0);
  EXPECT_EQ(h.host().GetCurrentPage(), h.Page("TWO"));
}

TEST_F(InterruptTest, EffectsFadesAndBounceThroughTheObjectInterrupts) {
  CMenuObject* a = h.Object("ONE@A");
  h.host().InterruptWithObject(a, 1, 14);
  ASSERT_NE(a->GetEnterEffect(), nullptr);
  EXPECT_TRUE(a->GetEnterEffect()->IsRunning());
  EXPECT_TRUE(a->IsEffectRunning());
  h.host().InterruptWithObject(a, 1, 15);
  EXPECT_FALSE(a->GetEnterEffect()->IsRunning());
  EXPECT_TRUE(a->GetExitEffect()->IsRunning());
  // A move fade: targets R1, R2, step R3.
  h.vm().SetRegister(0, 2);
  h.vm().SetRegister(1, 20);
  h.vm().SetRegister(2, 20);
  h.vm().SetRegister(3, 4);
  h.host().InterruptWithObject(a, 1, 19);
  EXPECT_EQ(MenuFades::CountFor(a), 1);
  a->Update(0);
  EXPECT_FLOAT_EQ(a->GetX(), 10.0f + 4.0f * 10.0f / 10.0f) << "x and y are 10 and 0 from their targets";
  h.host().InterruptWithObject(a, 1, 20);
  EXPECT_EQ(MenuFades::CountFor(a), 0);
  // The fraction is dropped: 3.7 becomes direction 3.
  h.vm().SetRegister(0, 3.7f);
  h.host().InterruptWithObject(a, 1, 21);
  EXPECT_EQ(a->GetBounceDirection(), 3);
  EXPECT_EQ(a->GetBounceSpeed(), 1500);
  // Frame information of the animation named by the object's texture.
  a->SetStringProperty(44, "\"SPIN\"");
  h.host().InterruptWithObject(a, 1, 22);
  // The frame is "7 1 2" in an animation of 16 by 8: R0 gets the 7, and R3 and R4 get the far
  // corner, 1 + 16 = 17 and 2 + 8 = 10.
  EXPECT_EQ(h.vm().GetRegister(0), 7.0f);
  EXPECT_EQ(h.vm().GetRegister(3), 17.0f);
  EXPECT_EQ(h.vm().GetRegister(4), 10.0f);
}

TEST_F(InterruptTest, AnimationsByVariableText) {
  h.vm().FindVariable("NAME")->SetText("SPIN", 0);
  // The same operation 22 as for an object, but the animation's name comes from the variable's
  // text. R1 and R2 hold the frame's near corner, 1 and 2.
  h.host().InterruptWithVariable(h.vm().FindVariable("NAME"), 1, 22, 0);
  EXPECT_EQ(h.vm().GetRegister(0), 7.0f);
  EXPECT_EQ(h.vm().GetRegister(1), 1.0f);
  EXPECT_EQ(h.vm().GetRegister(2), 2.0f);
}

}  // namespace

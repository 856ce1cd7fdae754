// The script machine's property instructions on real menu objects: one
// virtual call per access through CMenuItem, texts and numbers, a null
// entry, and a property write that runs script code.
#include <gtest/gtest.h>

#include <string>

#include "frontend/test_support/frontend_test_kit.h"
#include "script_vm/menu_interpreter.h"

namespace {

// A widget whose custom value 1 runs its event 7 when written.
class ReenteringWidget : public CMenuObject {
 public:
  // The handler runs before the value is stored, in the middle of the instruction that writes the
  // property, so the interpreter is entered again while the outer program is still under way. The
  // base call then stores the value as for any other id.
  void SetProperty(uint32_t id, float value) override {
    if (id == 46) FireEvent(7);
    CMenuObject::SetProperty(id, value);
  }
};

const char* const kProgram = R"(
.header entry=start
.string 1 "hi"
.string 2 "a"
.string 3 "r"
.string 4 "WIDGET"
.string 5 "NOSUCH"
.var "LOG" text 1
.var "T" text 1
.object "A" x=10 y=20 width=5
.object "W" class="WIDGET" events=7/reenter
.object "GHOST" class="NOSUCH"
start:
  MOV_P_I A.1, 30
  MOV_R_P r1, A.16
  MOV_R_P r2, A.3
  ADD_P_I A.45, 2
  ADD_P_I A.45, 2
  MOV_R_P r3, A.45
  MOV_P_S A.31, "hi"
  SETS_V_P T, A.31
  MOV_P_I GHOST.45, 9
  MOV_R_P r4, GHOST.45
  MOV_P_I W.46, 1
  APP_V_S LOG, "a"
  STOP
reenter:
  APP_V_S LOG, "r"
  MOV_R_I r5, 5
  RET
)";

TEST(MenuObjectProperties, ThroughThePropertyInstructions) {
  FrontEndHarness h;
  // The class has to be known before the load creates W from it. "NOSUCH" is left unregistered on
  // purpose, which makes GHOST the null entry that the program writes to and reads from.
  h.host().RegisterLibrary("WIDGET", [] { return static_cast<CMenuItem*>(new ReenteringWidget); }, nullptr);
  // A value other than 0, so the 0 found later comes from reading the null entry and not from an
  // untouched register.
  h.vm().SetRegister(4, 77);
  ASSERT_EQ(h.Load(kProgram), 0) << h.lastError;
  // Loading leaves the render x at 0, so moving x from 10 to 30 brings it to 0 + 20. X2 then reads
  // 30 + 5 = 35, and adding 2 twice to a custom value that starts at 0 gives 4.
  EXPECT_EQ(h.vm().GetRegister(1), 20.0f) << "X1 moves the render position (0 before the first update) by the change";
  EXPECT_EQ(h.vm().GetRegister(2), 35.0f);
  EXPECT_EQ(h.vm().GetRegister(3), 4.0f);
  EXPECT_EQ(h.Text("T"), "hi");
  EXPECT_EQ(h.vm().GetRegister(4), 0.0f) << "a null entry reads 0";
  EXPECT_EQ(h.Text("LOG"), "ra") << "the write ran the handler, then the program went on";
  EXPECT_EQ(h.vm().GetRegister(5), 5.0f);
  // Access to the null entry is not reported as an error. The message calls front() on the list,
  // which is evaluated when the check fails and the list therefore has an entry.
  EXPECT_TRUE(h.diagnostics.empty()) << h.diagnostics.front();
}

// Each property the program names reaches the object's member of that
// name: the property list, the assembler and the objects' dispatch agree.
TEST(MenuObjectProperties, NamedPropertiesReachTheirMembers) {
  // The name goes through the assembler, and the result is read from the member's own getter.
  // Reading it back as a property would hide a wrong id used in both directions. X2 at 40, for
  // instance, must leave a width of 40 - 10 = 30.
  const struct {
    const char* statement;
    bool (*holds)(CMenuObject&);
  } rows[] = {
      {"MOV_P_I A.VISIBLE, 0", [](CMenuObject& o) { return !o.IsVisible(); }},
      {"MOV_P_I A.MOUSEENABLED, 1", [](CMenuObject& o) { return o.IsMouseEnabled(); }},
      {"MOV_P_I A.X2, 40", [](CMenuObject& o) { return o.GetWidth() == 30.0f; }},
      {"MOV_P_I A.RENDERY2, 50", [](CMenuObject& o) { return o.GetHeight() == 50.0f - o.GetRenderY(); }},
      {"MOV_P_I A.RENDERALPHA, 0.5", [](CMenuObject& o) { return o.GetRenderAlpha() == 0.5f; }},
      {"MOV_P_I A.FONTSTYLE, 3", [](CMenuObject& o) { return o.GetFontStyle() == 3; }},
      {"MOV_P_I A.OVERLAPTEST, 1", [](CMenuObject& o) { return o.TakesOverlapTest(); }},
      {"MOV_P_I A.EXITEFFECT, 2",
       [](CMenuObject& o) { return o.GetExitEffect() != nullptr && o.GetEnterEffect() == nullptr; }},
      {"MOV_P_I A.TEXTURE, 7", [](CMenuObject& o) { return o.GetTextureId() == 7; }},
      {"MOV_P_I A.CUSTOM15, 9", [](CMenuObject& o) { return o.GetCustomValue(15) == 9.0f; }},
      {"MOV_P_S A.TEXT, \"hi\"",
       [](CMenuObject& o) { return o.GetText() != nullptr && std::string(o.GetText()) == "hi"; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.statement);
    // A new harness per row, so no statement can pass on what an earlier one changed; the exit
    // effect row also needs an object whose enter effect was not set.
    FrontEndHarness h;
    ASSERT_EQ(h.Load(std::string(".header entry=start\n.object \"A\" x=10 y=20 width=5 height=5\nstart:\n  ") +
                     row.statement + "\n  STOP\n"),
              0)
        << h.lastError;
    ASSERT_NE(nullptr, h.Object("A"));
    EXPECT_TRUE(row.holds(*h.Object("A")));
  }
}

}  // namespace

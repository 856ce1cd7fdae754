// "TEXTFUNCTIONS" and "TIMESLICEDFUNCTIONS": the dispatchers called with
// registers set as a script would set them, and once each through the
// library-call interrupt.
#include <gtest/gtest.h>

#include <string>

#include "frontend/test_support/frontend_test_kit.h"
#include "frontend/text_functions.h"
#include "frontend/time_sliced_functions.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"

namespace {

// Tests two script libraries by calling their dispatchers with a function number after filling the
// VM registers, then by running small bytecode stubs that reach the same code through the
// library-call interrupt. Slots 0 and 1 carry a bound variable or a pool text, while the numbers
// in R1 and R2 are arguments; several functions also return their result in R1. The time-slice
// tests add a second step: a call only starts a function, and a later pass over the slots runs it.
// The last test follows how the host finds a library by name as libraries and programs change.
const char* const kTextProgram = R"(
.string 1 "F"
.string 2 "tail"
.string 3 "TEXTFUNCTIONS"
.var "A" text 1
.var "B" text 1
.var "N" int 1
.page "P"
STOP
call:
  BIND_V g0, A
  BIND_V g1, B
  MOV_R_I r0, 2
  MOV_R_I r1, 3
  INT_TEXT 1, 10, "TEXTFUNCTIONS"
  STOP
)";

class TextFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.platform.AddTexture("FONTTEX", 256, 256);
    ASSERT_EQ(h.Load(SyntheticFontSource("F", "FONTTEX") + kTextProgram), 0) << h.lastError;
  }
  // A null name clears the slot, so a binding left by an earlier call cannot leak into the next
  // check.
  void Bind(const char* v0, const char* v1) {
    h.vm().SetVariableRegister(0, v0 != nullptr ? h.vm().FindVariable(v0) : nullptr, 0);
    h.vm().SetVariableRegister(1, v1 != nullptr ? h.vm().FindVariable(v1) : nullptr, 0);
  }
  void SetText(const char* v, const char* text) { h.vm().FindVariable(v)->SetText(text, 0); }
  FrontEndHarness h;
};

TEST_F(TextFunctionsTest, CopiesAreKeptInsideTheText) {
  // Function 1 copies the first R1 characters, 2 the last R1, and 3 copies R2 characters from
  // offset R1. Counts are clamped: -2 gives an empty text, 99 the whole one. For 3, a start equal
  // to the length (5) writes an empty text, but a start past it (6) or below 0 leaves the target
  // alone.
  const struct {
    int function;
    float r1, r2;
    const char* b;
  } rows[] = {
      {1, 3, 0, "ABC"},  {2, 3, 0, "CDE"},     {3, 1, 2, "BC"},   {1, -2, 0, ""},   {1, 99, 0, "ABCDE"},
      {2, 99, 0, "ABCDE"}, {3, 4, 10, "E"},    {3, 6, 1, "old"},  {3, -1, 1, "old"}, {3, 5, 2, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.function) + " " + std::to_string(row.r1) + " " + std::to_string(row.r2));
    SetText("A", "ABCDE");
    // The marker "old" tells an untouched target from one overwritten with an empty text.
    SetText("B", "old");
    Bind("A", "B");
    h.vm().SetRegister(1, row.r1);
    h.vm().SetRegister(2, row.r2);
    EXPECT_EQ(TextFunctions(h.vm(), row.function), 0);
    EXPECT_EQ(h.Text("B"), row.b);
    EXPECT_EQ(h.Text("A"), "ABCDE");
  }
}

TEST_F(TextFunctionsTest, EditsInPlace) {
  // 7 empties the text, 8 replaces all of it with the one character whose code is in R1 (65 is
  // "A"), 13 and 14 change case. The byte e9 passes through 13 unchanged.
  const struct {
    int function;
    const char* a;
    float r1;
    const char* after;
  } rows[] = {
      {7, "xyz", 0, ""}, {8, "xyz", 65, "A"}, {13, "ab\xe9z", 0, "AB\xe9Z"}, {14, "AbC", 0, "abc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.function);
    SetText("A", row.a);
    Bind("A", nullptr);
    h.vm().SetRegister(1, row.r1);
    TextFunctions(h.vm(), row.function);
    EXPECT_EQ(h.Text("A"), row.after);
  }
  // Numbers are not texts: 7 leaves an integer variable alone.
  h.vm().FindVariable("N")->SetFloat(5, 0);
  Bind("N", nullptr);
  TextFunctions(h.vm(), 7);
  EXPECT_EQ(h.Value("N"), 5.0f);
}

TEST_F(TextFunctionsTest, LengthsCodesAndAppends) {
  SetText("A", "\xe9t\xe9");
  Bind("A", nullptr);
  TextFunctions(h.vm(), 5);
  EXPECT_EQ(h.vm().GetRegister(0), 3.0f);
  TextFunctions(h.vm(), 11);
  // Byte e9 is 233, which as a signed byte is 233 - 256 = -23.
  EXPECT_EQ(h.vm().GetRegister(1), -23.0f) << "the first byte as a signed byte";
  SetText("A", "");
  TextFunctions(h.vm(), 11);
  EXPECT_EQ(h.vm().GetRegister(1), 0.0f);
  // 5 without a variable: the pool text of slot 0.
  h.vm().SetRegisterStringIndex(0, 2);
  TextFunctions(h.vm(), 5);
  EXPECT_EQ(h.vm().GetRegister(0), 4.0f);
  // 6: a text variable in slot 1, or slot 1's pool text.
  SetText("A", "ab");
  SetText("B", "cd");
  Bind("A", "B");
  TextFunctions(h.vm(), 6);
  EXPECT_EQ(h.Text("A"), "abcd");
  // Giving the slot a string index takes it over from the bound variable: slot 1 supplied B's "cd"
  // a moment ago and now supplies "tail".
  h.vm().SetRegisterStringIndex(1, 2);
  TextFunctions(h.vm(), 6);
  EXPECT_EQ(h.Text("A"), "abcdtail");
  h.vm().SetVariableRegister(1, h.vm().FindVariable("N"), 0);
  TextFunctions(h.vm(), 6);
  EXPECT_EQ(h.Text("A"), "abcdtail") << "a number variable in slot 1 adds nothing";
}

TEST_F(TextFunctionsTest, UnboundRegistersDoNothing) {
  SetText("B", "keep");
  Bind(nullptr, nullptr);
  for (int f = 0; f <= 20; ++f) {
    if (f == 12 || f == 15) continue;
    SCOPED_TRACE(f);
    // Set again on every pass because some of the functions, such as 11 and 18, write R1.
    h.vm().SetRegister(1, 3);
    h.vm().SetRegister(2, 0);
    TextFunctions(h.vm(), f);
  }
  EXPECT_EQ(h.Text("B"), "keep");
}

TEST_F(TextFunctionsTest, FontMeasuringEllipsisAndWrapping) {
  // "ABCABC" is 64.5 wide; "..." 32.25.
  const struct {
    // At 50 the text is cut until it fits together with the dots. At 30 the dots alone (32.25) are
    // too wide, so the text stays whole. At 64.5 a text exactly as wide as the limit is still cut,
    // though the result, 32.25 + 32.25 = 64.5, may fill it.
    float width;
    const char* after;
  } rows[] = {{100, "ABCABC"}, {50, "A..."}, {30, "ABCABC"}, {64.5f, "ABC..."}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.width);
    SetText("A", "ABCABC");
    Bind("A", nullptr);
    h.vm().SetRegisterStringIndex(1, 1);  // font "F"
    // Slot 1 holds a text and a number side by side: the font's name and the width.
    h.vm().SetRegister(1, row.width);
    TextFunctions(h.vm(), 4);
    EXPECT_EQ(h.Text("A"), row.after);
  }
  SetText("A", "AB ABC AB");
  Bind("A", "B");
  h.vm().SetRegister(1, 50);
  // Function 9 takes its font by index from R2, unlike 4, which reads a font name from slot 1.
  h.vm().SetRegister(2, 0);
  TextFunctions(h.vm(), 9);
  EXPECT_EQ(h.Text("B"), "AB\nABC\nAB");
  h.vm().SetRegister(2, 7);  // no such font: copied unwrapped
  TextFunctions(h.vm(), 9);
  EXPECT_EQ(h.Text("B"), "AB ABC AB");
  h.vm().SetRegisterStringIndex(1, 2);  // "tail"
  h.vm().SetRegister(2, 0);
  TextFunctions(h.vm(), 18);
  // "t" 11.75 (code 116), "a" 10.75, "i" 9.75, "l" 9.75.
  EXPECT_FLOAT_EQ(h.vm().GetRegister(1), 11.75f + 10.75f + 9.75f + 9.75f);
}

TEST_F(TextFunctionsTest, LanguagesAndTheStringTable) {
  // Declared before the folder switch, so it is destroyed after it, once the switch has been
  // undone.
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // a language's table is read beside the program
  // The explicit length is needed: the data contains zero bytes, and without it the string would
  // end at the first one.
  const std::string strings("\x01\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00K\x00v\x00", 16);
  ASSERT_TRUE(dir.Write("dstrings.mee", strings));
  h.vm().SetRegister(1, 6);
  TextFunctions(h.vm(), 12);
  EXPECT_EQ(h.host().LookUpText("K"), nullptr);
  h.vm().SetRegister(1, 5);
  TextFunctions(h.vm(), 12);
  EXPECT_STREQ(h.host().LookUpText("K"), "v");
  EXPECT_STREQ(h.vm().GetLanguageSuffix(), "dstrings");
  SetText("A", "K");
  Bind("A", "B");
  TextFunctions(h.vm(), 19);
  EXPECT_EQ(h.Text("B"), "v");
  h.vm().SetRegister(1, 2);
  TextFunctions(h.vm(), 10);
  EXPECT_EQ(g_floatPrecision, 2);
  // This is a global and not part of the harness, so it is put back by hand.
  g_floatPrecision = 4;
  h.vm().SetRegister(1, 7);
  TextFunctions(h.vm(), 16);
  EXPECT_EQ(h.vm().GetRegister(1), 0.0f);
}

TEST_F(TextFunctionsTest, ThroughTheLibraryCall) {
  SetText("A", "ABCDE");
  // Instruction 0 is the program's first STOP, so "call" begins at 1. R0 = 2 selects the function
  // and R1 = 3 the count, which copies "CDE" from "ABCDE".
  h.vm().Run(1);
  EXPECT_EQ(h.Text("B"), "CDE");
}

const char* const kSliceProgram = R"(
.string 1 "S1"
.string 2 "S2"
.string 3 "S3"
.string 4 "S4"
.string 5 "S5"
.string 6 "NOPE"
.string 7 "TIMESLICEDFUNCTIONS"
.var "COUNT" int 1
.slice "S1" s1
.slice "S2" s2
.slice "S3" s3
.slice "S4" s4
.slice "S5" s5
.page "P"
STOP
s1:
  INC_V COUNT
  STOP
s2:
  STOP
s3:
  STOP
s4:
  STOP
s5:
  STOP
start:
  BIND_S g0, "S1"
  MOV_R_I r1, 10
  MOV_R_I r0, 0
  INT_TEXT 1, 10, "TIMESLICEDFUNCTIONS"
  STOP
)";

class TimeSliceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(h.Load(kSliceProgram), 0) << h.lastError; }
  // R1 is both the argument (the budget, when starting) and the place where functions 1 and 2
  // leave their answer, so read it right after the call.
  int32_t Call(int function, int32_t nameId, float r1) {
    h.vm().SetRegisterStringIndex(0, nameId);
    h.vm().SetRegister(1, r1);
    return TimeSlicedFunctions(h.vm(), function);
  }
  FrontEndHarness h;
};

TEST_F(TimeSliceTest, StartsLandFromSlotOneAndAFifthReplacesTheLatest) {
  for (int32_t id = 1; id <= 4; ++id) EXPECT_EQ(Call(0, id, 0), 1);  // budget 0: never runs
  // The cursor moves before it looks: S1-S3 land in slots 1-3, S4 in 0.
  bool active = false;
  int32_t function = -1;
  uint32_t elapsed = 0;
  for (uint32_t slot = 0; slot < 4; ++slot) {
    TimeSlicedSlotInfo(slot, &active, &function, &elapsed);
    EXPECT_TRUE(active);
    // The temporary string lives until the end of the full expression, so its c_str() stays valid
    // during the lookup.
    EXPECT_EQ(function, h.vm().FindSliceFunction(slot == 0 ? "S4" : ("S" + std::to_string(slot)).c_str())) << slot;
  }
  // With all four slots taken, S5 goes into slot 0, where S4 landed last, and not onward to slot
  // 1.
  EXPECT_EQ(Call(0, 5, 0), 1);
  TimeSlicedSlotInfo(0, &active, &function, &elapsed);
  EXPECT_EQ(function, h.vm().FindSliceFunction("S5"));
  Call(1, 4, 0);
  EXPECT_EQ(h.vm().GetRegister(1), 0.0f) << "S4 was replaced";
  Call(1, 1, 0);
  EXPECT_EQ(h.vm().GetRegister(1), 1.0f);
  TimeSlicedRunAll();
  Call(1, 1, 0);
  EXPECT_EQ(h.vm().GetRegister(1), 1.0f) << "a budget of 0 never runs, never ends";
}

TEST_F(TimeSliceTest, AFunctionThatEndsInItsFirstSliceKeepsItsElapsedTotal) {
  EXPECT_EQ(Call(0, 1, 10), 1);
  TimeSlicedRunAll();
  EXPECT_EQ(h.Value("COUNT"), 1.0f);
  // S1 has stopped, so 1 reports it inactive, yet 2 still returns its total of 10. The second pass
  // does not run it again.
  Call(1, 1, 0);
  EXPECT_EQ(h.vm().GetRegister(1), 0.0f);
  Call(2, 1, 0);
  EXPECT_EQ(h.vm().GetRegister(1), 10.0f);
  TimeSlicedRunAll();
  EXPECT_EQ(h.Value("COUNT"), 1.0f);
  Call(2, 2, 0);
  EXPECT_EQ(h.vm().GetRegister(1), 0.0f) << "never started";
}

TEST_F(TimeSliceTest, AnUnknownFunctionIsReported) {
  h.platform.ClearDebugText();
  EXPECT_EQ(Call(0, 6, 10), 0);
  EXPECT_EQ(h.platform.DebugText(), "Could not find function NOPE\n");
  // A function number outside 0 to 2 still returns 1; the 0 above is the answer to a name that has
  // no slice.
  EXPECT_EQ(Call(7, 1, 10), 1);
}

TEST_F(TimeSliceTest, ThroughTheLibraryCallAndTheFrame) {
  // "start" is the last block, five instructions long, so it begins at the count minus 5. Adding
  // an instruction to it means changing this number.
  h.vm().Run(h.vm().GetInstructionCount() - 5);
  h.host().GotoPage(h.Page("P"));
  h.Frame();
  EXPECT_EQ(h.Value("COUNT"), 1.0f);
}

}  // namespace

namespace {

int g_firstCalls = 0, g_secondCalls = 0;
int32_t FirstLibrary(CMenuInterpreter&, int32_t) { return ++g_firstCalls; }
int32_t SecondLibrary(CMenuInterpreter&, int32_t) { return ++g_secondCalls; }

}  // namespace

// The host keeps the library the last call named; a registration or a new
// program in between is seen at the next call.
TEST(LibraryCall, TheLibraryFoundFollowsRegistrationsAndPrograms) {
  const char* const program = R"(
.string 1 "LATE"
.function "CALL" call
STOP
call:
  MOV_R_I r0, 1
  INT_TEXT 1, 10, "LATE"
  STOP
)";
  FrontEndHarness h;
  ASSERT_EQ(h.Load(program), 0) << h.lastError;
  const uint32_t call = static_cast<uint32_t>(h.vm().FindFunction("CALL"));
  g_firstCalls = g_secondCalls = 0;
  // The failed lookup must not be remembered, or the two runs after the registration would not
  // reach FirstLibrary.
  h.vm().Run(call);  // no such library yet
  h.host().RegisterLibrary("LATE", nullptr, FirstLibrary);
  h.vm().Run(call);
  h.vm().Run(call);
  EXPECT_EQ(g_firstCalls, 2);
  // Another library registered in between: still the right one.
  h.host().RegisterLibrary("OTHER", nullptr, SecondLibrary);
  h.vm().Run(call);
  // The program loaded again (its texts elsewhere): found again.
  h.Unload();
  ASSERT_EQ(h.Load(program), 0);
  // The entry point is looked up again for the new load. The library is not registered again, so
  // the fourth call also shows that registrations outlive the program.
  h.vm().Run(static_cast<uint32_t>(h.vm().FindFunction("CALL")));
  EXPECT_EQ(g_firstCalls, 4);
  EXPECT_EQ(g_secondCalls, 0);
}

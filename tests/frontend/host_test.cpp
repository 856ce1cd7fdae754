// The script host: the frame without and with pages, page changes, the
// leave request, time variables, the interrupt table, library calls and
// the registry, "FRONTEND", rendering, and what unload and reload forget.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

#include "frontend/menu_current_object.h"
#include "frontend/menu_mouse_input.h"
#include "frontend/menu_run.h"
#include "frontend/menu_script_handler.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "frontend/time_sliced_functions.h"
#include "platform/dinput/dinput.h"
#include "script_vm/platform_io.h"
#include "media/pointer.h"
#include "media/sound_handler_library.h"

namespace {

// 2001-01-02 13:45:30.250 UTC.
void FixedClock(int64_t* seconds, int32_t* milliseconds) {
  *seconds = 978443130;
  *milliseconds = 250;
}

// Pins the calendar clock and the time zone, so that the time variables have known values. The
// clock is a static setting shared by all handlers, so the destructor puts the default back for
// the tests that follow.
class HostTest : public ::testing::Test {
 protected:
  HostTest() {
    setenv("TZ", "UTC", 1);
    // The C library takes up the changed TZ here.
    tzset();
    CMenuScriptHandler::SetCalendarClock(FixedClock);
  }
  ~HostTest() override { CMenuScriptHandler::SetCalendarClock(nullptr); }
  FrontEndHarness h;
};

// Each handler appends one letter to LOG: small letters for page ONE, capitals for TWO, with o for
// open, c for close and f for frame. The order of events can then be read straight from the text,
// for example "ofcOF".
const char* const kPages = R"(
.string 1 "o"
.string 2 "c"
.string 3 "f"
.string 4 "O"
.string 5 "C"
.string 6 "F"
.var "LOG" text 1
.var "TIME_HOUR" int 1
.var "TIME_MINUTE" int 1
.var "TIME_SECOND" int 1
.var "TIME_DAY" int 1
.var "TIME_YEAR" int 1
.var "TIME_DAYSFROM" int 1
.var "TIME_MILLISECOND" int 1
.page "ONE" events=0/open1:2/close1:3/frame1
.page "TWO" events=0/open2:2/close2:3/frame2
STOP
open1:
  APP_V_S LOG, "o"
  RET
close1:
  APP_V_S LOG, "c"
  RET
frame1:
  APP_V_S LOG, "f"
  RET
open2:
  APP_V_S LOG, "O"
  RET
close2:
  APP_V_S LOG, "C"
  RET
frame2:
  APP_V_S LOG, "F"
  RET
)";

// Update answers true while no page is shown and false once there is one. The year stays 0 because
// the time variables are not filled in, and Render succeeds without beginning a pass.
TEST_F(HostTest, WithoutAPageNothingRunsNotEvenTheClock) {
  ASSERT_EQ(h.Load(kPages), 0) << h.lastError;
  EXPECT_TRUE(h.host().Update(0.02f));
  EXPECT_EQ(h.Value("TIME_YEAR"), 0.0f);
  EXPECT_TRUE(h.host().Render());
  EXPECT_EQ(h.seam.passesBegun, 0);
}

TEST_F(HostTest, TimeVariablesComeFromTheCalendarClock) {
  ASSERT_EQ(h.Load(kPages), 0) << h.lastError;
  h.host().GotoPage(h.Page("ONE"));
  EXPECT_FALSE(h.host().Update(0.02f));
  const struct {
    const char* name;
    float value;
  } rows[] = {{"TIME_HOUR", 13},   {"TIME_MINUTE", 45},       {"TIME_SECOND", 30},      {"TIME_DAY", 1},
              {"TIME_YEAR", 2001}, {"TIME_DAYSFROM", 11324}, {"TIME_MILLISECOND", 250}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(h.Value(row.name), row.value);
  }
}

TEST_F(HostTest, PageChangesSendCloseToTheOldAndOpenThenFrameToTheNew) {
  ASSERT_EQ(h.Load(kPages), 0) << h.lastError;
  // Going to a page runs its open and frame handlers at once, before any update, so the log
  // already reads "of".
  h.host().GotoPage(h.Page("ONE"));
  EXPECT_EQ(h.Text("LOG"), "of");
  // Adds "c" from the old page, then "O" and "F" from the new one. The old page is kept as the
  // closing page until an update finds it idle.
  h.host().GotoPage(h.Page("TWO"));
  EXPECT_EQ(h.Text("LOG"), "ofcOF");
  EXPECT_EQ(h.host().GetClosingPage(), h.Page("ONE"));
  // The closing page is stepped (without its frame handler, it is closing)
  // and dropped once nothing in it is busy.
  h.host().Update(0.02f);
  EXPECT_EQ(h.host().GetClosingPage(), nullptr);
  EXPECT_EQ(h.Text("LOG"), "ofcOFF");
  // Going to the page already shown closes and opens it again, but it does
  // not become its own closing page.
  h.host().GotoPage(h.Page("TWO"));
  // The last three letters are "COF": the page shown closes, opens and runs a frame like any
  // other.
  EXPECT_EQ(h.Text("LOG"), "ofcOFFCOF");
  EXPECT_EQ(h.host().GetClosingPage(), nullptr);
  EXPECT_EQ(h.host().GetCurrentPage(), h.Page("TWO"));
}

TEST_F(HostTest, LeaveRequest) {
  // Each added routine is three instructions long and they stand at the end of the program. The
  // runs below find them by counting back from the end, 6 for the first and 3 for the second, so
  // an instruction added here moves both positions.
  ASSERT_EQ(h.Load(std::string(kPages) + "leaveminus:\n  MOV_R_I r0, -1\n  INT_NOARG 1, 3\n  STOP\n"
                                        "leavezero:\n  MOV_R_I r0, 0\n  INT_NOARG 1, 3\n  STOP\n"),
            0)
      << h.lastError;
  h.host().GotoPage(h.Page("ONE"));
  h.vm().Run(h.vm().GetInstructionCount() - 6);
  h.host().Update(0.02f);
  EXPECT_EQ(h.host().GetCurrentPage(), h.Page("ONE")) << "-1 does nothing";
  h.vm().Run(h.vm().GetInstructionCount() - 3);
  EXPECT_EQ(h.host().GetCurrentPage(), h.Page("ONE")) << "carried out by the next update";
  h.host().Update(0.02f);
  EXPECT_EQ(h.host().GetCurrentPage(), nullptr);
  // "of" comes from going to the page and the second "f" from the first update. The update that
  // carries out the request adds only "c".
  EXPECT_EQ(h.Text("LOG"), "offc") << "the closing page runs no frame handler";
}

// A library that records its calls.
std::string g_calls;
// Notes the function number of each call, so a test can tell which calls arrived and in what
// order.
int32_t RecordingLibrary(CMenuInterpreter&, int32_t function) {
  g_calls += std::to_string(function) + ";";
  return 7;
}

TEST_F(HostTest, LibraryCallsGoThroughTheRegistryByNameWithoutRegardToCase) {
  // STOP is instruction 0 and "call" starts at 1, which is where the test runs from. Register 5 is
  // set between the two library calls, so its 11 shows that the script went on after the first.
  ASSERT_EQ(h.Load(".string 1 \"MYLIB\"\n.string 2 \"NOSUCH\"\n.header entry=-1\nSTOP\n"
                   "call:\n  MOV_R_I r0, 3.9\n  INT_TEXT 1, 10, \"MYLIB\"\n  MOV_R_I r5, 11\n  MOV_R_I r0, -2.5\n"
                   "  INT_TEXT 1, 10, \"NOSUCH\"\n  STOP\n"),
            0)
      << h.lastError;
  g_calls.clear();
  // Registered after the load, in another case: still found.
  h.host().RegisterLibrary("MyLib", nullptr, RecordingLibrary);
  h.vm().Run(1);
  // Register 0 holds 3.9 at the call, and the library receives 3.
  EXPECT_EQ(g_calls, "3;") << "the function number is truncated";
  EXPECT_EQ(h.vm().GetRegister(0), -2.5f) << "an unknown library leaves the registers";
  EXPECT_EQ(h.vm().GetRegister(5), 11.0f);
  // The registry keeps the factory, the dispatcher and the destroy function
  // in separate slots; libraries make no objects.
  const CMenuInterpreter::CustomClass* sound = h.vm().FindCustomClass("soundhandler");
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->dispatch, &SoundHandlerLibrary);
  EXPECT_EQ(sound->create, nullptr);
  // A registered name is not enough to make an object: without a factory the result is null.
  EXPECT_EQ(h.vm().CreateCustomObject("SOUNDHANDLER"), nullptr);
  ASSERT_NE(h.vm().FindCustomClass("Frontend"), nullptr);
}

TEST_F(HostTest, NumberInterrupts) {
  ASSERT_EQ(h.Load(".page \"P\"\n.object \"A\"\nSTOP\n"), 0) << h.lastError;
  const struct {
    uint16_t function;
    float value;
    float r0;
  } rows[] = {{15, 0.0f, 0.0f},  {16, 0.0f, 1.0f},   {17, 16.0f, 4.0f}, {18, 1.0f, 0.0f},
              {18, 0.0f, 0.0f},  {19, 90.0f, 1.0f},  {20, 180.0f, -1.0f}, {24, 1.0f, 1.5707964f},
              {25, 1.0f, 0.0f},  {8, 3.0f, 77.0f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.function) + " " + std::to_string(row.value));
    // A value that none of the others produce, so that a function which writes nothing shows up as
    // 77.
    h.vm().SetRegister(0, 77.0f);
    h.host().InterruptWithNumber(row.value, 0, row.function);
    EXPECT_NEAR(h.vm().GetRegister(0), row.r0, 1e-6);
  }
  // Function 7 puts its result in object register 0, not in the numeric register 0 that the rows
  // above read.
  h.host().InterruptWithNumber(8.0f, 0, 7);
  CMenuItem* item = nullptr;
  h.vm().GetObjectRegister(0, &item);
  EXPECT_EQ(item, h.Object("A")) << "object number 8 is the first object";
}

TEST_F(HostTest, LanguageFiveThroughTheNumberInterruptDoesNothing) {
  ASSERT_EQ(h.Load(".page \"P\"\nSTOP\n"), 0);
  const uint8_t strings[] = {1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 'K', 0, 'v', 0};
  ASSERT_TRUE(h.vm().SetLanguageFromMemory("gstrings.mee", strings, sizeof strings));
  // The table loaded from memory must survive a 5. The 0 that follows does change it, so the same
  // interrupt is shown to work for another number.
  h.host().InterruptWithNumber(5.0f, 0, 4);
  EXPECT_STREQ(h.host().LookUpText("K"), "v");
  h.host().InterruptWithNumber(0.0f, 0, 4);  // estrings.mee is not there: the table empties
  EXPECT_EQ(h.host().LookUpText("K"), nullptr);
}

// The strings carry numbers because the tests put those numbers into registers: 1 is "P" and 3 is
// "ONCLICK". Renumbering them would make the library calls look up other names. Named event 0
// arrives as event number 7, which is why the object's handler is listed under 7.
const char* const kKinds = R"(
.string 1 "P"
.string 2 "FRONTEND"
.string 3 "ONCLICK"
.string 4 "k"
.objevent "ONCLICK" 0
.var "LOG" text 1
.var "RESULT" int 1
.object "P@A" events=7/clicked
.object "D@B"
.page "P" child=P@A
.dialog "D" child=D@B
STOP
clicked:
  APP_V_S LOG, "k"
  RET
)";

TEST_F(HostTest, OperationsOnTheWrongKindOfCurrentObjectDoNothing) {
  ASSERT_EQ(h.Load(kKinds), 0) << h.lastError;
  CMenuObject* a = h.Object("P@A");
  // The current object is a plain object: dialog closing, centring and
  // focus have nothing to work on.
  h.host().SetCurrentObject(a);
  h.vm().SetRegister(0, 4);
  h.host().InterruptWithNoArgument(1, 5);
  // The result is stored from register 0 even though no dialog is open to be closed.
  EXPECT_EQ(h.host().GetDialogResult(), 4);
  h.host().InterruptWithObject(a, 1, 12);
  h.host().InterruptWithObject(a, 1, 18);
  EXPECT_FALSE(a->HasFocus());
  // No page: centring the open dialog and "FRONTEND" 4 do nothing.
  h.host().InterruptWithNoArgument(0, 12);
  h.vm().SetRegisterStringIndex(0, 3);
  FrontEndFunctions(h.vm(), 4);
  // Null and foreign entries of object interrupts do nothing.
  for (uint16_t f : {9, 12, 14, 15, 18, 19, 20, 21, 22}) h.host().InterruptWithObject(nullptr, 1, f);
  // A page given to the draw function and a plain object given to the page change are both of the
  // wrong kind. The first must draw no quad, the second must not become the current page.
  h.host().InterruptWithObject(h.Page("P"), 2, 0);
  h.host().InterruptWithPage(a, 1, 0);
  EXPECT_EQ(h.host().GetCurrentPage(), nullptr);
  EXPECT_EQ(h.Text("LOG"), "");
  EXPECT_TRUE(h.seam.quads.empty());
}

TEST_F(HostTest, FrontEndLibrary) {
  ASSERT_EQ(h.Load(kKinds), 0) << h.lastError;
  CMenuObject* a = h.Object("P@A");
  h.host().SetCurrentObject(a);
  h.vm().SetRegisterStringIndex(0, 1);  // "P"
  // Function 1 makes the item named by string register 0 the current object and saves the one
  // before it. Function 2 puts the saved one back and clears the saved pointer.
  EXPECT_EQ(FrontEndFunctions(h.vm(), 1), 1);
  EXPECT_EQ(h.host().GetCurrentObject(), h.Page("P"));
  EXPECT_EQ(g_savedCurrentObject, a);
  // Object lookups are qualified by the current object.
  h.host().InterruptWithText("A", 0, 6);
  CMenuItem* found = nullptr;
  h.vm().GetObjectRegister(0, &found);
  EXPECT_EQ(found, a);
  EXPECT_EQ(FrontEndFunctions(h.vm(), 2), 1);
  EXPECT_EQ(h.host().GetCurrentObject(), a);
  EXPECT_EQ(g_savedCurrentObject, nullptr);
  // 3: the object in object register 0 gets the named event.
  h.vm().SetObjectRegister(0, a);
  h.vm().SetRegisterStringIndex(1, 3);
  // The event's name is read from string register 1 here, but from string register 0 by function 4
  // below.
  EXPECT_EQ(FrontEndFunctions(h.vm(), 3), 1);
  EXPECT_EQ(h.Text("LOG"), "k");
  // 4: to the focus of the current page.
  h.host().GotoPage(h.Page("P"));
  // Function 4 names no object: the event goes to whatever has the focus on the current page, so
  // both a page and a focus are set first.
  h.Page("P")->SetFocus(a);
  h.vm().SetRegisterStringIndex(0, 3);
  FrontEndFunctions(h.vm(), 4);
  EXPECT_EQ(h.Text("LOG"), "kk");
  // An unknown function number still returns 1, so the return value does not tell whether anything
  // was done.
  EXPECT_EQ(FrontEndFunctions(h.vm(), 99), 1);
  // Dialog result into a variable.
  h.vm().SetRegister(0, 6);
  h.host().InterruptWithNoArgument(1, 5);
  // Function 5 took the result 6 from register 0, and this copies it into the variable.
  h.host().InterruptWithVariable(h.vm().FindVariable("RESULT"), 1, 6, 0);
  EXPECT_EQ(h.Value("RESULT"), 6.0f);
}

TEST_F(HostTest, RenderLeavesRegisterSevenOnTheBackdrop) {
  // Counting from STOP at 0, "draw" takes instructions 1 and 2, so "back" starts at 3. That is the
  // position given to the backdrop below, and an instruction added before it would shift it.
  ASSERT_EQ(h.Load(".page \"P\" child=A\n.object \"A\" events=3/draw width=5 height=5\nSTOP\n"
                   "draw:\n  INT_OBJ 2, 1, A\n  RET\nback:\n  INT_NOARG 0, 0\n  RET\n"),
            0)
      << h.lastError;
  h.host().GotoPage(h.Page("P"));
  // One render opens and closes exactly one pass, and the object's draw handler adds the single
  // quad.
  EXPECT_TRUE(h.host().Render());
  EXPECT_EQ(h.seam.passesBegun, 1);
  EXPECT_EQ(h.seam.passesEnded, 1);
  ASSERT_EQ(h.seam.quads.size(), 1u);
  CMenuItem* seven = nullptr;
  h.vm().GetObjectRegister(7, &seven);
  EXPECT_EQ(seven, &h.host().GetBackdrop()->object);
  // The backdrop is drawn first by its function, while it is shown.
  h.host().InterruptWithWord(3, 1, 17);
  EXPECT_EQ(h.host().GetBackdrop()->function, 3);
  h.host().InterruptWithNoArgument(1, 16);
  EXPECT_EQ(h.host().GetBackdrop()->shown, 0);
  // The number reaches the renderer's draw switch as a truth value: 1 arrives as true.
  h.host().InterruptWithNumber(1.0f, 2, 3);
  ASSERT_EQ(h.seam.drawSwitch.size(), 1u);
  EXPECT_TRUE(h.seam.drawSwitch[0]);
}

TEST_F(HostTest, UnloadAndReloadForgetEverythingOfTheOldProgram) {
  // The steps before the second load leave something behind in several places that hold pointers
  // or code positions of the program: a fade, the hover object, the saved object, object register
  // 7, a time slice and the backdrop. Loading a program over another has to clear them, as the old
  // objects are gone.
  const std::string program = std::string(".texture 1 \"T\"\n.string 9 \"SL\"\n.slice \"SL\" slice\n") + kKinds + "slice:\n  STOP\n";
  h.platform.AddTexture("T", 8, 8);
  ASSERT_EQ(h.Load(program), 0) << h.lastError;
  CMenuObject* a = h.Object("P@A");
  h.host().GotoPage(h.Page("P"));
  const int32_t targets[4] = {1, 2, 3, 4};
  MenuFades::Start(a, 2, targets, 1);
  // The pointer finds the object only if it takes the mouse, has a size and has had its render
  // position worked out. At 10 x 10 it contains the point 5, 5.
  a->SetMouseEnabled(true);
  a->SetWidth(10);
  a->SetHeight(10);
  a->UpdateRenderPosition();
  g_pointer.SetPosition(5, 5);
  MenuMouseInput();
  ASSERT_EQ(GetMenuHoverObject(), a);
  h.vm().SetRegisterStringIndex(0, 1);
  FrontEndFunctions(h.vm(), 1);
  h.vm().SetObjectRegister(7, a);
  h.vm().SetRegister(1, 5);
  // String 9 is "SL", the name of the slice that is started here.
  h.vm().SetRegisterStringIndex(0, 9);
  ASSERT_EQ(TimeSlicedFunctions(h.vm(), 0), 1);
  h.host().InterruptWithWord(1, 1, 17);
  // Loaded without an unload in between, so the load itself has to do the clearing.
  ASSERT_EQ(h.Load(program), 0);
  EXPECT_EQ(h.host().GetBackdrop()->function, -1) << "a code position of the old program";
  EXPECT_EQ(MenuFades::CountFor(nullptr), 0);
  EXPECT_EQ(GetMenuHoverObject(), nullptr);
  EXPECT_EQ(g_savedCurrentObject, nullptr);
  EXPECT_EQ(h.host().GetCurrentObject(), nullptr);
  EXPECT_EQ(h.host().GetCurrentPage(), nullptr);
  // An invalid pointer as a marker: the test passes only if the call overwrites it with null.
  CMenuItem* seven = reinterpret_cast<CMenuItem*>(1);
  h.vm().GetObjectRegister(7, &seven);
  EXPECT_EQ(seven, nullptr);
  // Set to true so that a slot query that wrote nothing would fail the check.
  bool active = true;
  int32_t function = 0;
  uint32_t elapsed = 0;
  for (uint32_t slot = 0; slot < 4; ++slot) {
    TimeSlicedSlotInfo(slot, &active, &function, &elapsed);
    EXPECT_FALSE(active);
  }
  ASSERT_EQ(h.seam.forgotten.size(), 1u) << "the texture of the old program";
  EXPECT_EQ(h.seam.forgotten[0], h.platform.FindTexture("T", -1));
  ASSERT_EQ(h.Load(program), 0);
  // The program must still work after two loads over itself, and the unload then happens with its
  // page on the screen.
  h.host().GotoPage(h.Page("P"));
  h.Frame();
  h.Unload();
  EXPECT_EQ(h.host().GetCurrentPage(), nullptr);
}

}  // namespace

namespace {

// Geometry that is not a number or far out of range, unknown effect ids, a
// font of nonsense on a texture of no size, an animation without frames:
// the program loads, runs its frames and clicks, and unloads.
TEST_F(HostTest, NonsenseDataLoadsRunsAndUnloads) {
  h.platform.AddTexture("EMPTY", 0, 0);
  std::string font = ".font \"F\" \"EMPTY\"\n";
  // Fills the whole 7200-byte font record with 0xFF: 30 lines of 240 bytes, each byte two hex
  // digits, hence 480 characters a line.
  for (int at = 0; at < 7200; at += 240) font += "  .fontdata " + std::to_string(at) + " " + std::string(480, 'f') + "\n";
  const std::string program = font + R"(
.header entry=start
.string 1 "P"
.string 2 "NONE"
.string 3 "TEXTFUNCTIONS"
.objevent "ONCLICK" 0
.var "T" text 1
.animation "NONE" 4 4
.object "P@A" x=f#7fc00000 y=1e38 width=inf height=f#7fc00000 vx=1e38 enter=99 exit=-5 events=3/draw:7/draw
.object "P@B" x=-1e38 width=1e38 height=1e38 enter=12 exit=15 overlap=1 font=0 text=1 flags=2 events=3/draw
.object "P@C" overlap=1 width=f#7fc00000 enter=6 exit=11 events=3/draw
.page "P" child=P@A child=P@B child=P@C
start:
  MOV_P_I P@A.43, 1
  MOV_P_I P@B.43, 1
  MOV_P_I P@B.15, 1e30
  MOV_P_I P@C.28, f#7fc00000
  MOV_P_I P@C.26, 1e30
  MOV_R_I r0, 23
  INT_I 1, 23, 0
  INT_PAGE 1, 0, P
  BIND_V g0, T
  BIND_V g1, T
  MOV_R_I r0, 9
  MOV_R_I r1, f#7fc00000
  MOV_R_I r2, 0
  INT_TEXT 1, 10, "TEXTFUNCTIONS"
  MOV_R_I r0, 18
  INT_TEXT 1, 10, "TEXTFUNCTIONS"
  STOP
draw:
  INT_OBJ 2, 0, P@A
  INT_OBJ 2, 1, P@B
  INT_OBJ 2, 2, P@B
  INT_TEXT 1, 22, "NONE"
  RET
)";
  ASSERT_EQ(h.Load(program), 0) << h.lastError;
  // The page is already current after the load, because the entry script runs during it and goes
  // to the page itself.
  ASSERT_EQ(h.host().GetCurrentPage(), h.Page("P"));
  // The middle frame lasts 1e30 seconds between two ordinary ones, so positions and effects are
  // stepped by an absurd time and then have to carry on.
  for (int i = 0; i < 3; ++i) h.Frame(i == 1 ? 1e30f : 0.02f);
  // Press and release fall in separate frames, so that the front end sees the button go down and
  // come up again.
  platform::InputFeedMouseButton(1, true);
  h.Frame();
  platform::InputFeedMouseButton(1, false);
  h.Frame();
  EXPECT_FALSE(h.seam.quads.empty());
  // Fades driven by such times must still give an alpha that fits in a byte.
  for (const MenuQuadRequest& q : h.seam.quads) EXPECT_LE(q.alpha, 255);
  h.Unload();
  ASSERT_EQ(h.Load(program), 0);
}

}  // namespace

namespace {

// A handler that fires its own event twice would start 2^16 runs through
// the machine's 16 levels; past the budget the rest are skipped, with one
// line.
TEST_F(HostTest, HandlersThatMultiplyAreStoppedByTheRunBudget) {
  // Each run of "go" adds 1 to N and then fires the same event at the same object twice, so N
  // counts the handlers that ran.
  ASSERT_EQ(h.Load(".string 1 \"GO\"\n.string 2 \"FRONTEND\"\n.objevent \"GO\" 0\n.var \"N\" int 1\n"
                   ".object \"A\" events=7/go\nSTOP\n"
                   "go:\n  INC_V N\n  BIND_O g0, A\n  BIND_S g1, \"GO\"\n  MOV_R_I r0, 3\n  INT_TEXT 1, 10, \"FRONTEND\"\n"
                   "  BIND_O g0, A\n  BIND_S g1, \"GO\"\n  MOV_R_I r0, 3\n  INT_TEXT 1, 10, \"FRONTEND\"\n  RET\n"),
            0)
      << h.lastError;
  // Emptied so that the comparison below proves the message appears once, not once for each
  // handler skipped.
  h.platform.ClearDebugText();
  h.Object("A")->FireEvent(7);
  // Starts are counted (those the machine refuses at its 16th level too),
  // so fewer than the budget ran; without it 65535 would.
  const float first = h.Value("N");
  EXPECT_GT(first, 100.0f);
  EXPECT_LE(first, static_cast<float>(kMaxNestedScriptRuns + 1));
  EXPECT_EQ(h.platform.DebugText(), "Script handlers started more than 1000 others from one run: the rest are skipped\n");
  // The next outermost run has its own budget.
  h.vm().FindVariable("N")->SetFloat(0, 0);
  // N is back at 0, so the same total shows that the count of starts began again. With the budget
  // still spent, only the outermost handler would run and N would stop at 1.
  h.Object("A")->FireEvent(7);
  EXPECT_EQ(h.Value("N"), first);
}

}  // namespace

namespace {

// No page is needed, as the variables are reached by name as soon as the program is loaded.
const char* const kVariables = R"(
.var "F" float 3
.var "I" int 2
.var "T" text 2
STOP
)";

TEST_F(HostTest, VariableAccessByNameAndElement) {
  ASSERT_EQ(h.Load(kVariables), 0) << h.lastError;
  CMenuScriptHandler& host = h.host();
  // A name without brackets means element 0, and the highest index is one less than the declared
  // size: F has 3 elements, so F[2] is its last.
  host.SetVariableFloat("F[2]", 2.75f);
  host.SetVariableFloat("F", -1.5f);
  host.SetVariableInt("I[1]", -7);
  // An integer variable drops the fraction when it is stored, so this reads back as 3 even as a
  // float.
  host.SetVariableFloat("I", 3.9f);
  host.SetVariableText("T[1]", "abcdef");
  // Missing variables and elements past the end take nothing.
  host.SetVariableInt("NONE", 5);
  host.SetVariableFloat("F[3]", 9.0f);
  const struct {
    const char* name;
    float asFloat;
    int32_t asInt;
  } rows[] = {{"F", -1.5f, -1}, {"F[1]", 0.0f, 0}, {"F[2]", 2.75f, 2}, {"F[3]", 0.0f, 0},
              {"I", 3.0f, 3},   {"I[1]", -7.0f, -7}, {"NONE", 0.0f, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(host.GetVariableFloat(row.name), row.asFloat);
    EXPECT_EQ(host.GetVariableInt(row.name), row.asInt);
  }
  // The out-parameter forms write only when the variable exists.
  int32_t i = 42;
  float f = 42.0f;
  // Unlike the forms that return a value and give 0 for a missing name, these leave the caller's
  // 42 in place, so a caller can set a default beforehand.
  host.GetVariableInt("NONE", &i);
  host.GetVariableFloat("NONE[1]", &f);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(f, 42.0f);
  host.GetVariableInt("I[1]", &i);
  host.GetVariableFloat("F[2]", &f);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(f, 2.75f);
  // The copy is cut to the buffer and always ended.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // Four bytes hold "abc" and the terminator. The buffer starts full of "x" so that a missing
  // terminator would show.
  host.CopyVariableText("T[1]", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "abc");
  host.CopyVariableText("T", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
  buffer[0] = 'x';
  // A missing variable empties the buffer instead of leaving it as it was, unlike the number forms
  // above.
  host.CopyVariableText("NONE", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
  EXPECT_STREQ(host.GetVariableText("T[1]"), "abcdef");
}

}  // namespace

namespace {

// The pages have no frame handlers, so LOG holds nothing but openings and closings.
const char* const kTwoPagesAndADialog = R"(
.var "LOG" text 1
.object "D@B"
.page "ONE" events=0/open1:2/close1
.page "TWO" events=0/open2:2/close2
.dialog "D" child=D@B
STOP
open1:
  APP_V_S LOG, "o"
  RET
close1:
  APP_V_S LOG, "c"
  RET
open2:
  APP_V_S LOG, "O"
  RET
close2:
  APP_V_S LOG, "C"
  RET
)";

TEST_F(HostTest, PageHelpers) {
  ASSERT_EQ(h.Load(kTwoPagesAndADialog), 0) << h.lastError;
  CMenuScriptHandler& host = h.host();
  EXPECT_FALSE(host.HasPage());
  EXPECT_EQ(host.GetCurrentPageName(), nullptr);
  // The dialog exists, but without a current page there is nothing to open it on.
  EXPECT_FALSE(host.OpenDialogByName("D", 1, 2));
  host.SetPageByName("ONE");
  EXPECT_STREQ(host.GetCurrentPageName(), "ONE");
  // An unknown name leaves the page as it was.
  host.SetPageByName("NOPE");
  EXPECT_STREQ(host.GetCurrentPageName(), "ONE");
  host.SetPageByName("TWO");
  // "o" from ONE, nothing for the unknown name, then "c" and "O" for the change to TWO.
  EXPECT_EQ(h.Text("LOG"), "ocO");
  EXPECT_EQ(host.GetClosingPage(), h.Page("ONE"));
  // Leaving sends the close event and nothing else.
  host.LeaveCurrentPage();
  EXPECT_EQ(h.Text("LOG"), "ocOC");
  // The page stays current after its close event, and no page change is pending either.
  EXPECT_EQ(host.GetCurrentPage(), h.Page("TWO"));
  EXPECT_FALSE(host.IsPageChangePending());
  host.InterruptWithNoArgument(1, 3);  // the script asks to leave
  EXPECT_TRUE(host.IsPageChangePending());
  // The request is only pending, so TWO is still the current page and can take the dialog.
  EXPECT_TRUE(host.OpenDialogByName("D", 1, 2));
  EXPECT_EQ(h.Page("TWO")->GetOpenDialog(), h.Dialog("D"));
  EXPECT_FALSE(host.OpenDialogByName("NOPE", 1, 2));
  EXPECT_EQ(host.FindDialogOrPage("D"), h.Dialog("D"));
  EXPECT_EQ(host.FindDialogOrPage("ONE"), h.Page("ONE"));
  EXPECT_EQ(host.FindDialogOrPage("NOPE"), nullptr);
  EXPECT_TRUE(host.HasPage());
  host.ClearPages();
  EXPECT_FALSE(host.HasPage());
  EXPECT_EQ(host.GetCurrentPageName(), nullptr);
}

}  // namespace

namespace {

// Assembles the text and replaces the file with the result. The stream is closed on return, so a
// caller can set the file's time afterwards without a late write changing it. A failed assembly
// returns from here only; the calling test goes on.
void WriteProgram(const std::string& path, const char* text) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(AssembleProgramText(text, &bytes, &error)) << error;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(HostTest, ReloadWhenTheProgramFileChanged) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "host_reload";
  fs::create_directories(dir);
  const std::string path = (dir / "code.mee").string();
  WriteProgram(path, ".var \"FIRST\" int 1\nSTOP\n");
  // The times are set by hand, two hours back and later one hour back, so the test does not depend
  // on how finely the file system records them.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
  CMenuScriptHandler& host = h.host();
  ASSERT_EQ(host.LoadProgram(path.c_str()), 0);
  EXPECT_NE(host.FindVariable("FIRST"), nullptr);
  EXPECT_FALSE(host.IsProgramFileNewer());
  WriteProgram(path, ".var \"SECOND\" int 1\nSTOP\n");
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  // The file's time still lies before the moment of loading, yet it counts as newer. The
  // comparison is therefore with the time the loaded file had, not with when it was loaded.
  EXPECT_TRUE(host.IsProgramFileNewer());
  // The reload takes its path from the earlier load, and replaces the variables instead of adding
  // to them.
  ASSERT_EQ(host.ReloadProgram(), 0);
  EXPECT_EQ(host.FindVariable("FIRST"), nullptr);
  EXPECT_NE(host.FindVariable("SECOND"), nullptr);
  EXPECT_FALSE(host.IsProgramFileNewer());
  EXPECT_STREQ(host.GetProgramName(), path.c_str());

  // A file the caller already opened; the name is kept for a reload.
  WriteProgram(path, ".var \"THIRD\" int 1\nSTOP\n");
  ASSERT_EQ(host.LoadProgramFromFile(path.c_str(), PlatformOpenForReading(path.c_str())), 0);
  EXPECT_NE(host.FindVariable("THIRD"), nullptr);
  // Loading from an open file also records the file's time, otherwise the rewritten file would
  // count as newer here.
  EXPECT_FALSE(host.IsProgramFileNewer());
  // A handle of 0 stands for a file that did not open and gets its own error code.
  EXPECT_EQ(host.LoadProgramFromFile(path.c_str(), 0), kLoadNotOpened);
  fs::remove_all(dir);
}

}  // namespace

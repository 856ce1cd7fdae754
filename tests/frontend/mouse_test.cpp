// Mouse input to script events: one "ONCLICK" per press in three stages
// (object, the container current before the click, the entry point),
// hover in exit-then-enter order, dialogs hiding the page, and the click
// position inside the object.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "frontend/menu_mouse_input.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "platform/dinput/dinput.h"
#include "media/input.h"

namespace {

// Each handler appends its own letter to LOG, so the text read back is the order in which the
// handlers ran. Object handlers 7, 8 and 9 answer object events 0, 1 and 2, and page handler 6
// answers container event 0. The INT_TEXT in clicka leaves the object it finds for "A" in object
// register 0, where a test reads it.
const char* const kMouseProgram = R"(
.header entry=start
.string 1 "a"
.string 2 "b"
.string 3 "+"
.string 4 "-"
.string 5 "p"
.string 6 "e"
.string 7 "A"
.objevent "ONCLICK" 0
.objevent "ONMOUSEENTER" 1
.objevent "ONMOUSEEXIT" 2
.contevent "ONCLICK" 0
.entry "ONCLICK" entryclick
.var "LOG" text 1
.var "RELATIVEMOUSECLICKPOSITION" float 2
.var "MOUSEX" int 1
.var "MOUSEY" int 1
.object "P@A" x=20 y=30 width=30 height=30 events=7/clicka:8/enter:9/exit
.object "P@B" x=60 y=30 width=30 height=30 events=7/clickb:8/enter:9/exit
.object "D@C" x=0 y=0 width=10 height=10
.page "P" child=P@A child=P@B events=6/pageclick
.dialog "D" child=D@C
start:
  MOV_P_I P@A.43, 1
  MOV_P_I P@B.43, 1
  STOP
clicka:
  APP_V_S LOG, "a"
  INT_TEXT 0, 6, "A"
  RET
clickb:
  APP_V_S LOG, "b"
  RET
enter:
  APP_V_S LOG, "+"
  RET
exit:
  APP_V_S LOG, "-"
  RET
pageclick:
  APP_V_S LOG, "p"
  RET
entryclick:
  APP_V_S LOG, "e"
  RET
)";

class MouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(h.Load(kMouseProgram), 0) << h.lastError;
    h.host().GotoPage(h.Page("P"));
  }
  // One call is one frame. A press counts as new only if the button was up in the frame before, so
  // a second click needs a call with down false in between.
  void Pointer(int x, int y, bool down) {
    platform::InputFeedCursor(x, y);
    platform::InputFeedMouseButton(1, down);
    h.Frame();
  }
  FrontEndHarness h;
};

TEST_F(MouseTest, HoldingTheButtonClicksOnce) {
  Pointer(25, 35, false);
  EXPECT_EQ(h.Text("LOG"), "+");
  EXPECT_EQ(h.Value("MOUSEX"), 25.0f);
  EXPECT_EQ(h.Value("MOUSEY"), 35.0f);
  // Three frames with the button down add one "a" and one "e". The "+" is from the earlier hover
  // frame.
  Pointer(25, 35, true);
  Pointer(25, 35, true);
  Pointer(25, 35, true);
  // The object's event, then the entry point; no container was current.
  EXPECT_EQ(h.Text("LOG"), "+ae");
  // The release frame lets the next press count again. The pointer never left P@A, so no hover
  // letters come between the two clicks.
  Pointer(25, 35, false);
  Pointer(25, 35, true);
  EXPECT_EQ(h.Text("LOG"), "+aeae");
}

TEST_F(MouseTest, TheObjectEventRunsWithTheNamedPageCurrentThenTheOldCurrentGetsItsEvent) {
  // SetUp only goes to the page. Making it the current object as well is what adds the "p" between
  // the object's "a" and the entry point's "e".
  h.host().SetCurrentObject(h.Page("P"));
  Pointer(25, 35, true);
  EXPECT_EQ(h.Text("LOG"), "ape+") << "the click comes before the hover of the same frame";
  // "A" was looked up qualified by the page named before the "@".
  CMenuItem* found = nullptr;
  h.vm().GetObjectRegister(0, &found);
  EXPECT_EQ(found, h.Object("P@A"));
  EXPECT_EQ(h.host().GetCurrentObject(), h.Page("P"));
}

TEST_F(MouseTest, APressOverEmptySpaceStillReachesContainerAndEntryPoint) {
  h.host().SetCurrentObject(h.Page("P"));
  // Both objects end at y 60 and before x 100, so 500,500 hits neither: no object letter and no
  // hover letter is logged.
  Pointer(500, 500, true);
  EXPECT_EQ(h.Text("LOG"), "pe");
}

TEST_F(MouseTest, MovingBetweenObjectsExitsBeforeEntering) {
  // Entering P@A logs "+", moving to P@B logs "-" then "+", and the third frame, still on P@B,
  // logs nothing.
  Pointer(25, 35, false);
  Pointer(65, 35, false);
  Pointer(65, 35, false);
  EXPECT_EQ(h.Text("LOG"), "+-+");
  EXPECT_EQ(GetMenuHoverObject(), h.Object("P@B"));
  Pointer(500, 500, false);
  EXPECT_EQ(h.Text("LOG"), "+-+-");
}

TEST_F(MouseTest, AnOpenDialogHidesThePageFromClicksAndHover) {
  h.Page("P")->OpenDialog(h.Dialog("D"), 600, 600);
  // The pointer is over P@A, yet neither "+" nor "a" appears while the dialog is open. Only the
  // entry point still gets the press.
  Pointer(25, 35, false);
  Pointer(25, 35, true);
  EXPECT_EQ(h.Text("LOG"), "e");
}

TEST_F(MouseTest, RelativeClickPositionIgnoresTheBounce) {
  h.Object("P@A")->StartBounce(4);
  // This frame lets the bounce move the drawn position away from the object's own x of 20, which
  // the assertion below needs.
  Pointer(22, 33, false);
  const float renderX = h.Object("P@A")->GetRenderX();
  ASSERT_GT(renderX, 20.0f) << "the object is bouncing to the right";
  // The press lands 5 to the right of the drawn left edge, but the script is given the distance
  // from x 20. Drawn at 23, the press is at 28 and the result is 8, not 5. Vertically it is 33 -
  // 30 = 3.
  Pointer(static_cast<int>(renderX) + 5, 33, true);
  EXPECT_EQ(h.Value("RELATIVEMOUSECLICKPOSITION", 0), static_cast<float>(static_cast<int>(renderX) + 5 - 20));
  EXPECT_EQ(h.Value("RELATIVEMOUSECLICKPOSITION", 1), 3.0f);
}

}  // namespace

namespace {

const char* const kKeyProgram = R"(
.objevent "ONUP" 0
.objevent "ONENTER" 1
.objevent "ONBUT0" 2
.objevent "ONBUT9" 3
.var "LOG" text 1
.object "P@A" events=7/up:8/enter:9/but0:10/but9
.page "P" child=P@A
STOP
up:
  APP_V_S LOG, "u"
  RET
enter:
  APP_V_S LOG, "e"
  RET
but0:
  APP_V_S LOG, "0"
  RET
but9:
  APP_V_S LOG, "9"
  RET
)";

// Each half feeds the key, updates the input state and only then runs the menu's keyboard step,
// which would otherwise see the old state. The release half lets the same key go down again in a
// later tap.
void Tap(int scancode) {
  platform::InputFeedKey(scancode, true);
  Input::Update();
  MenuKeyboardInput();
  platform::InputFeedKey(scancode, false);
  Input::Update();
  MenuKeyboardInput();
}

TEST(MenuKeyboardTest, KeysGoingDownSendTheirEventsToTheFocus) {
  FrontEndHarness h;
  ASSERT_TRUE(Keyboard::Init(false, nullptr));
  ASSERT_EQ(h.Load(kKeyProgram), 0) << h.lastError;
  // Without a page nothing is sent.
  Tap(SDL_SCANCODE_UP);
  EXPECT_EQ(h.Text("LOG"), "");
  h.host().GotoPage(h.Page("P"));
  h.Page("P")->SetFocus(h.Object("P@A"));
  const struct {
    int scancode;
    const char* log;
  } rows[] = {
      {SDL_SCANCODE_UP, "u"},     {SDL_SCANCODE_RETURN, "e"},
      {SDL_SCANCODE_0, "0"},      {SDL_SCANCODE_9, "9"},
      {SDL_SCANCODE_KP_9, ""},    // the keypad is not the main keyboard
      {SDL_SCANCODE_DOWN, ""},    // no "ONDOWN" in the program
      {SDL_SCANCODE_A, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scancode);
    // Emptied for each row, so the log holds only what this one key sent.
    h.vm().FindVariable("LOG")->SetText("", 0);
    Tap(row.scancode);
    EXPECT_EQ(h.Text("LOG"), row.log);
  }
  // A held key sends once.
  h.vm().FindVariable("LOG")->SetText("", 0);
  platform::InputFeedKey(SDL_SCANCODE_UP, true);
  for (int frame = 0; frame < 3; ++frame) {
    Input::Update();
    MenuKeyboardInput();
  }
  platform::InputFeedKey(SDL_SCANCODE_UP, false);
  Input::Update();
  EXPECT_EQ(h.Text("LOG"), "u");
  // Switched off, keys send nothing.
  SetMenuKeyboardInput(false);
  // LOG still holds the "u" of the held key, so an unchanged text shows that this tap sent
  // nothing.
  Tap(SDL_SCANCODE_UP);
  SetMenuKeyboardInput(true);
  EXPECT_EQ(h.Text("LOG"), "u");
}

TEST(MenuKeyboardTest, DebugTest) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load("STOP\n"), 0) << h.lastError;
  EXPECT_TRUE(MenuDebugIsOff());  // no "DEBUG" variable
  ASSERT_EQ(h.Load(".var \"DEBUG\" text 1\nSTOP\n"), 0) << h.lastError;
  h.vm().FindVariable("DEBUG")->SetText("1", 0);
  EXPECT_TRUE(MenuDebugIsOff());
  // Debug counts as on only when a numeric variable, cut to a whole number, is exactly 1: 1.75
  // turns it on, while 0.5 and 2 leave it off. A text "1" does not count either.
  const struct {
    const char* type;
    float value;
    bool off;
  } rows[] = {{"int", 1, false}, {"int", 0, true}, {"int", 2, true}, {"float", 1.75f, false},
              {"float", 0.5f, true}, {"float", -1.0f, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.type) + " " + std::to_string(row.value));
    ASSERT_EQ(h.Load(std::string(".var \"DEBUG\" ") + row.type + " 1\nSTOP\n"), 0) << h.lastError;
    h.vm().FindVariable("DEBUG")->SetFloat(row.value, 0);
    EXPECT_EQ(MenuDebugIsOff(), row.off);
  }
}

}  // namespace

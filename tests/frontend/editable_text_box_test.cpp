// The editable text box: key sequences by mode (text, caret and the events
// they fire), the caret and the text drawn at the same offset, keys
// dropped during a drag, the caret's blink, properties and methods.
#include <gtest/gtest.h>

#include <string>

#include "frontend/menu_editable_text_box.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "platform/dinput/dinput.h"
#include "app_state/this_app_data.h"
#include "media/input.h"
#include "media/pointer.h"

namespace {

// Synthetic font: the advance of code c is (6 + c % 3) + 3.75, so a 10.75,
// b 11.75, c 9.75, - 9.75, 1 10.75, 2 11.75, the pound sign (163) 10.75;
// the widest glyph is 8; line height 18.
const char* const kProgram = R"(
.string 1 "EDITABLETEXTBOX"
.string 2 "t"
.string 3 "e"
.string 4 "E"
.objevent "ONTYPE" 0
.objevent "ONENTER" 1
.var "LOG" text 1
.object "P@BOX" class="EDITABLETEXTBOX" x=10 y=20 width=200 height=30 font=0 alpha=255 events=7/typed:8/entered
.object "P@OK" events=8/okEnter
.object "P@NOFONT" class="EDITABLETEXTBOX" width=200 font=7
.page "P" child=P@BOX child=P@OK child=P@NOFONT
STOP
typed:
  APP_V_S LOG, "t"
  RET
entered:
  APP_V_S LOG, "e"
  RET
okEnter:
  APP_V_S LOG, "E"
  RET
)";

// Loads a small script program around one focused box and lets tests type into it. The program's
// handlers add a letter to LOG for each event, so LOG shows which events fired: "t" for the box's
// event 7, "e" for its own event 8, "E" for event 8 of P@OK.
class EditableTextBoxTest : public ::testing::Test {
 protected:
  // The globals and the widget library come first because loading the program creates objects of
  // class EDITABLETEXTBOX by name. A failed load stops here, before box is looked up.
  void SetUp() override {
    g_app = &app;
    g_languageFlag = 0;
    h.host().RegisterLibrary("EDITABLETEXTBOX", CreateEditableTextBox, nullptr);
    ASSERT_EQ(h.Load(SyntheticFontSource("F", "FONTTEX") + kProgram), 0) << h.lastError;
    box = static_cast<CMenuEditableTextBox*>(h.Object("P@BOX"));
    ASSERT_NE(box, nullptr);
    // Typing is tested on a box that is focused, enabled and visible; the blink and drawing tests
    // later take the focus flag away.
    box->SetFlags(kFlagFocus | kFlagEnabled | kFlagVisible, true);
    box->UpdateRenderPosition();
    // The page's focus goes to another object than the box, so that Enter shows where event 8 is
    // sent: LOG gets "E" from P@OK and not "e" from the box.
    h.Page("P")->SetFocus(h.Object("P@OK"));
  }
  // g_app points at a member of the fixture, so it must be cleared before the fixture is
  // destroyed.
  void TearDown() override {
    g_app = nullptr;
    g_languageFlag = 0;
  }
  // One frame of typing.
  void Type(const std::string& keys) {
    // Keys left from an earlier frame would otherwise be typed together with the new ones.
    app.ClearKeyQueue();
    // Codes such as 0xE9 are negative where char is signed, so the cast keeps them in 128 to 255.
    for (char k : keys) app.QueueKey(static_cast<uint8_t>(k));
    box->Update(0.02f);
  }
  // LOG keeps its text from one step to the next, so a row that expects no event needs it emptied
  // first.
  void Clear() { h.vm().FindVariable("LOG")->SetText("", 0); }

  // Members are destroyed in reverse order, so the harness and its objects go before app. The box
  // pointer owns nothing; the object belongs to the loaded program.
  CThisAppData app;
  FrontEndHarness h;
  CMenuEditableTextBox* box = nullptr;
};

// Each row sets all modes, the width, the text and the caret anew, because the rows share one box
// and would otherwise inherit the mode of the row before.
TEST_F(EditableTextBoxTest, KeySequencesByMode) {
  struct Row {
    const char* name;
    // The first three are switches, 0 or 1. A maxLength of -1 sets no limit.
    int digits, money, multi, maxLength;
    float width;
    const char* text;
    int32_t caret;
    // Control codes stand for the editing keys: \x01 caret left, \x02 caret right, \x05 delete,
    // \x08 backspace, \r Enter. The caret stops at the ends: from 1 in "abc", three rights give 2,
    // 3, 3 and one left gives 2.
    std::string keys;
    const char* after;
    int32_t caretAfter;
    // "t" appears once however many keys the frame held; an empty log means that no event fired.
    const char* log;
  } rows[] = {
      {"letter at the end", 0, 0, 0, -1, 200, "ab", 2, "c", "abc", 3, "t"},
      {"letter in the middle", 0, 0, 0, -1, 200, "ab", 1, "X", "aXb", 2, "t"},
      {"text whitelist", 0, 0, 0, -1, 200, "ab", 2, "!.\x7f", "ab", 2, ""},
      {"space, dash, apostrophe", 0, 0, 0, -1, 200, "", 0, " -'", " -'", 3, "t"},
      {"the other languages' letters", 0, 0, 0, -1, 400, "", 0, "\xC0\xC9\xD1\xD6\xD8\xDF\xE7\xEB\xF1\xF6\xF8\xFF",
       "\xC0\xC9\xD1\xD6\xD8\xDF\xE7\xEB\xF1\xF6\xF8\xFF", 12, "t"},
      {"letters with a caron, oe, Y with diaeresis", 0, 0, 0, -1, 400, "", 0, "\x8A\x8C\x8E\x9A\x9C\x9E\x9F",
       "\x8A\x8C\x8E\x9A\x9C\x9E\x9F", 7, "t"},
      {"signs are not letters", 0, 0, 0, -1, 400, "ab", 2, "\x80\x83\xA0\xA3\xAA\xB5\xBA\xD7\xF7", "ab", 2, ""},
      {"digits only takes no letters", 1, 0, 0, -1, 400, "12", 2, "\xE9\xD1", "12", 2, ""},
      {"max length 3", 0, 0, 0, 3, 200, "abc", 3, "d", "abc", 3, ""},
      {"delete at the end still types", 0, 0, 0, -1, 200, "ab", 2, "\x05", "ab", 2, "t"},
      {"delete in the middle", 0, 0, 0, -1, 200, "abc", 1, "\x05", "ac", 1, "t"},
      {"backspace at 0 still types", 0, 0, 0, -1, 200, "ab", 0, "\x08", "ab", 0, "t"},
      {"backspace on nothing", 0, 0, 0, -1, 200, "", 0, "\x08", "", 0, ""},
      {"backspace", 0, 0, 0, -1, 200, "abc", 2, "\x08", "ac", 1, "t"},
      {"caret right, right, right, left", 0, 0, 0, -1, 200, "abc", 1, "\x02\x02\x02\x01", "abc", 2, ""},
      {"one event for a frame of keys", 0, 0, 0, -1, 200, "a", 1, "bc\x08", "ab", 2, "t"},
      {"enter goes to the page's focus", 0, 0, 0, -1, 200, "ab", 2, "\r", "ab", 2, "E"},
      {"money: a third decimal", 1, 1, 0, -1, 200, "12.34", 5, "5", "12.34", 5, ""},
      {"money: a digit before the point", 1, 1, 0, -1, 200, "12.34", 1, "5", "152.34", 2, "t"},
      {"money: a point far from the end", 1, 1, 0, -1, 200, "12345", 1, ".", "12345", 1, ""},
      {"money: a point two from the end", 1, 1, 0, -1, 200, "12345", 3, ".", "123.45", 4, "t"},
      {"money: a second point", 1, 1, 0, -1, 200, "1.5", 3, ".", "1.5", 3, ""},
      {"digits only", 1, 0, 0, -1, 200, "12", 2, "a3.", "123", 3, "t"},
      {"digits only with max length", 1, 0, 0, 2, 200, "12", 2, "3", "12", 2, ""},
      // "aaa" is 32 wide: 32 + the widest glyph 8 is not below 40.
      {"the widest glyph must fit", 0, 0, 0, -1, 40, "aaa", 3, "-", "aaa", 3, ""},
      {"multi-line ignores the width", 0, 0, 1, -1, 40, "aaa", 3, "-", "aaa-", 4, "t"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Property 46 is digits only, 48 money, 47 multi-line and 45 the maximum length.
    box->SetProperty(46, float(r.digits));
    box->SetProperty(48, float(r.money));
    box->SetProperty(47, float(r.multi));
    box->SetProperty(45, float(r.maxLength));
    box->SetWidth(r.width);
    box->SetText(r.text);
    // The index counts into the text just set, so the caret is placed after it.
    box->SetCaretIndex(r.caret);
    Clear();
    Type(r.keys);
    EXPECT_STREQ(box->GetText(), r.after);
    EXPECT_EQ(box->GetCaretIndex(), r.caretAfter);
    EXPECT_EQ(h.Text("LOG"), r.log);
  }
}

// Font 7 is not loaded, as the program brings only font 0. Without a font there are no glyph
// widths to measure: the width is 0, wrapping returns the text as it is, and a typed letter is
// refused.
TEST_F(EditableTextBoxTest, WithoutAFontNothingIsInsertedAndWidthsAreZero) {
  CMenuEditableTextBox* none = static_cast<CMenuEditableTextBox*>(h.Object("P@NOFONT"));
  // With focus given, a missing focus cannot be the reason why the key has no effect.
  none->SetFlags(kFlagFocus | kFlagEnabled | kFlagVisible, true);
  none->SetText("ab");
  EXPECT_EQ(none->GetTextWidthPixels(), 0);
  EXPECT_STREQ(none->GetWrappedText(), "ab");
  // Type() updates the other box, so the key is queued by hand.
  app.QueueKey('c');
  none->Update(0.02f);
  EXPECT_STREQ(none->GetText(), "ab");
}

// Caret and text are placed by separate calculations, and this holds them together for each
// alignment and for the money sign on either side.
TEST_F(EditableTextBoxTest, CaretSitsWhereTheTextIsDrawn) {
  struct Row {
    const char* name;
    int style, money, language;
    // Counted from the text's left inset. Widths are cut to whole pixels one by one: with the sign
    // in front it is 22 + 10 = 32, not the 33 that 22.5 + 10.75 would give.
    int32_t caretX;
  } rows[] = {
      {"left", 0, 0, 0, 22},                 // a + b = 22.5
      {"money, sign in front", 0, 1, 0, 32},  // + the pound sign's 10.75
      {"money, sign behind", 0, 1, 1, 22},
      {"centred", 1, 0, 0, 111},  // (200 - 22) / 2 + 22
      {"right", 2, 0, 0, 200},    // 200 - 22 + 22
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The language flag decides the side of the sign: in front for 0, behind for 1.
    g_languageFlag = r.language;
    box->SetProperty(48, float(r.money));
    box->SetProperty(27, float(r.style));  // FONTSTYLE
    box->SetText("ab");
    box->SetCaretIndex(2);
    EXPECT_EQ(box->GetCaretX(), r.caretX);
    h.seam.texts.clear();
    box->FireEvent(kEventDraw);
    ASSERT_EQ(h.seam.texts.size(), 1u);
    const RecordedText& t = h.seam.texts[0];
    // The text starts 2 right of the box; the caret after its last letter.
    const float textEnd = t.request.x + 22.5f + (r.money != 0 && r.language == 0 ? 10.75f : 0.0f);
    // 12 is the box's x of 10 plus the inset of 2. The largest gap is the row with the sign in
    // front: 12 + 32 = 44 against 12 + 33.25 = 45.25.
    EXPECT_NEAR(12.0f + float(r.caretX), textEnd, 1.5f) << "within the truncation of the widths";
  }
  g_languageFlag = 1;
  box->SetProperty(48, 1);
  box->SetText("5");
  h.seam.texts.clear();
  box->FireEvent(kEventDraw);
  EXPECT_EQ(h.seam.texts[0].text, "5\x80");
  g_languageFlag = 0;
  h.seam.texts.clear();
  // The text is not set again: the sign is chosen at each draw from the current language.
  box->FireEvent(kEventDraw);
  // The literal is split because a hex escape takes in all hex digits that follow, so "\xA35"
  // would be read as one character.
  EXPECT_EQ(h.seam.texts[0].text, "\xA3" "5");
}

TEST_F(EditableTextBoxTest, KeysAreDroppedWhileTheMouseDrags) {
  box->SetText("abc");
  // One frame with the mouse: the button is fed, Input::Update makes it current, and only then
  // does the box see it together with the key.
  auto frame = [this](bool down, int x) {
    platform::InputFeedMouseButton(1, down);
    Input::Update();
    g_pointer.SetPosition(x, 25);
    Type("x");
  };
  frame(true, 32);  // local x 20: between b and c, index 2
  EXPECT_EQ(box->GetCaretIndex(), -1) << "a press hides the caret";
  frame(true, 32);
  EXPECT_EQ(box->GetCaretIndex(), 2);
  // The frame of the release still belongs to the drag, so its key is dropped too; typing starts
  // again with the frame after it.
  frame(false, 32);
  EXPECT_STREQ(box->GetText(), "abc") << "no key of the drag was typed";
  EXPECT_EQ(box->GetCaretIndex(), 2);
  frame(false, 32);
  EXPECT_STREQ(box->GetText(), "abxc");
  // The fed button is global input state, so it is reset and updated to keep it from reaching
  // later tests.
  platform::InputResetFed();
  Input::Update();
}

// The blink counter advances with each draw; no Update runs between them.
TEST_F(EditableTextBoxTest, CaretBlinksFourteenFramesOfThirtyOneWithFocus) {
  box->SetText("ab");
  auto caretDrawn = [this] {
    h.seam.quads.clear();
    box->FireEvent(kEventDraw);
    // The caret is recognised by its size, 1 by 16, as the background, selection and border quads
    // are recorded in the same list.
    for (const MenuQuadRequest& q : h.seam.quads)
      if (q.width == 1.0f && q.height == 16.0f) return true;
    return false;
  };
  int shown = 0;
  // 62 draws are two full cycles of 31, so the count is 2 * 14 = 28 whatever phase the blink
  // starts in.
  for (int i = 0; i < 62; ++i) shown += caretDrawn() ? 1 : 0;
  EXPECT_EQ(shown, 28);
  box->SetFlags(kFlagFocus, false);
  shown = 0;
  for (int i = 0; i < 31; ++i) shown += caretDrawn() ? 1 : 0;
  EXPECT_EQ(shown, 0);
}

// A pupil's name in each language's letters, typed into the box: the box
// holds it whole and draws it whole.
TEST_F(EditableTextBoxTest, APupilsNameIsKeptAndDrawnWhole) {
  // An e after a hex escape is written as \x65, since e is itself a hex digit and would be drawn
  // into the escape before it.
  const char* const names[] = {"Zo\xEB M\xFCller-\xD1\xFA\xF1\x65z", "J\xFCrgen Stra\xDF\x65", "Fran\xE7ois L\x9C\x75vre",
                               "Nicol\xF2 D'Agostino", "\x8Aime \x9Eupan\xE8i\xE8", "Ana\xEFs van IJssel"};
  // An advance is at most 8 + 3.75 = 11.75, so the longest name, 17 characters, takes up to
  // 199.75. With the widest glyph added that could pass the usual 200, but not 400.
  box->SetWidth(400);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    box->SetText("");
    Type(name);
    EXPECT_STREQ(box->GetText(), name);
    h.seam.texts.clear();
    box->FireEvent(kEventDraw);
    ASSERT_EQ(h.seam.texts.size(), 1u);
    EXPECT_EQ(h.seam.texts[0].text, name);
  }
}

TEST_F(EditableTextBoxTest, PropertiesMethodsAndDrawing) {
  // The length is cut to a whole number, 7.9 to 7, while a switch is on for any value but zero, so
  // 0.5 reads back as 1.
  box->SetProperty(45, 7.9f);
  EXPECT_EQ(box->GetProperty(45), 7.0f);
  box->SetProperty(46, 0.5f);
  EXPECT_EQ(box->GetProperty(46), 1.0f);
  box->SetProperty(48, 1.0f);
  EXPECT_TRUE(box->IsMoneyMode());
  EXPECT_EQ(box->GetProperty(48), 0.0f) << "48 reads the base's custom value";
  box->SetProperty(48, 0.0f);
  box->SetStringProperty(31, "abc");
  EXPECT_STREQ(box->GetText(), "abc");
  EXPECT_EQ(box->GetCaretIndex(), 0);
  // 10.75 + 11.75 + 9.75 = 32.25, cut to 32.
  EXPECT_EQ(box->GetTextWidthPixels(), 32);

  // Method 1 takes the background's red, green, blue and alpha from registers 1 to 4. Each is cut
  // to an integer and then to a byte: 10.9 gives 10, and 300 gives 300 - 256 = 44.
  h.vm().SetRegister(1, 10.9f);
  h.vm().SetRegister(2, 20);
  h.vm().SetRegister(3, 300);
  h.vm().SetRegister(4, 128);
  box->CallMethod(1);
  // Without focus no caret is drawn, which would add a quad to the count in some phases of the
  // blink.
  box->SetFlags(kFlagFocus, false);
  h.seam.quads.clear();
  box->FireEvent(kEventDraw);
  // Background, the zero-width selection, then four border lines.
  ASSERT_EQ(h.seam.quads.size(), 6u);
  EXPECT_EQ(h.seam.quads[0].x, 10.0f);
  EXPECT_EQ(h.seam.quads[0].width, 200.0f);
  EXPECT_EQ(h.seam.quads[0].red, 10);
  EXPECT_EQ(h.seam.quads[0].green, 20);
  EXPECT_EQ(h.seam.quads[0].blue, 300 & 0xFF);
  EXPECT_EQ(h.seam.quads[0].alpha, 128);
  EXPECT_EQ(h.seam.quads[1].width, 0.0f);
  // The last border line lies along the bottom, at 20 + 30 = 50, and is one pixel wider than the
  // box.
  EXPECT_EQ(h.seam.quads[5].y, 50.0f);
  EXPECT_EQ(h.seam.quads[5].width, 201.0f);
  // Method 2 with 0 in register 1 switches the border off, leaving the background and the
  // selection.
  h.vm().SetRegister(1, 0);
  box->CallMethod(2);
  h.seam.quads.clear();
  box->FireEvent(kEventDraw);
  EXPECT_EQ(h.seam.quads.size(), 2u) << "no border";

  // Event 7 reaches the handlers only while the mouse is enabled.
  Clear();
  EXPECT_TRUE(box->FireEvent(7));
  box->SetMouseEnabled(false);
  EXPECT_FALSE(box->FireEvent(7));
  EXPECT_EQ(h.Text("LOG"), "t");
}

}  // namespace

// The editable text box: measures through the box's font, the caret and
// the index under a point (both from the offset the text is drawn at), the
// per-frame editing step (mouse drag, then the queued keys by mode), and
// the drawing of background, text, caret and border.
#include "frontend/menu_editable_text_box.h"

#include <cstring>
#include <new>
#include <string>

#include "frontend/menu_container.h"
#include "frontend/menu_draw_seam.h"
#include "frontend/menu_font.h"
#include "frontend/menu_script_handler.h"
#include "script_vm/menu_interpreter.h"
#include "app_state/this_app_data.h"
#include "base/float_convert.h"
#include "base/memory.h"
#include "media/input.h"
#include "media/pointer.h"
#include "frontend/widget_methods.h"

namespace {

// The value is truncated and clamped before it is narrowed: a direct cast of 300 would wrap to 44,
// while here it gives 255.
uint8_t DrawAlphaOf(float value) {
  const int32_t a = TruncateToInt32(value);
  return static_cast<uint8_t>(a < 0 ? 0 : a > 255 ? 255 : a);
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// A letter of the Windows-1252 text the keys arrive as, which every font
// of the game draws: the English letters, and those of the other
// languages' names (S, OE and Z with caron, oe, Y with diaeresis, and the
// accented letters from 0xC0 on, but for the multiplication and division
// signs).
bool IsLetter(uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F: return true;
    default: return c >= 0xC0 && c != 0xD7 && c != 0xF7;
  }
}

bool IsTextCharacter(uint8_t c) { return IsLetter(c) || IsDigit(c) || c == '-' || c == '\'' || c == ' '; }

// The currency sign is drawn in front of the amount in English, behind it
// in every other language.
bool SignInFront() { return g_languageFlag == 0; }

}  // namespace

// wrapped_ starts as an empty string of one byte; if that allocation fails, the capacity of 0
// makes RebuildWrapped allocate later. The base's SetText is named outright because this class's
// own would also rebuild the copy, the width and the caret.
CMenuEditableTextBox::CMenuEditableTextBox() {
  wrapped_ = static_cast<char*>(SafeCalloc(1, 1));
  wrappedCapacity_ = wrapped_ != nullptr ? 1 : 0;
  CMenuObject::SetText("");
  SetMouseEnabled(true);
}

CMenuEditableTextBox::~CMenuEditableTextBox() { SafeFree(wrapped_); }

CMenuItem* CreateEditableTextBox() { return new (std::nothrow) CMenuEditableTextBox(); }

CMenuFont* CMenuEditableTextBox::Font() const {
  return g_menuScriptHandler != nullptr && fontId_ >= 0 ? g_menuScriptHandler->GetFont(static_cast<uint32_t>(fontId_))
                                                        : nullptr;
}

uint32_t CMenuEditableTextBox::Length() const {
  return GetText() != nullptr ? static_cast<uint32_t>(std::strlen(GetText())) : 0;
}

// ---- measures --------------------------------------------------------------

void CMenuEditableTextBox::RecomputeWidth() {
  CMenuFont* font = Font();
  textWidth_ = font != nullptr ? TruncateToInt32(font->GetTextWidth(GetText())) : 0;
}

void CMenuEditableTextBox::RebuildWrapped() {
  const char* text = GetText();
  if (text == nullptr) return;
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  // The 32 bytes added to the text's length save a reallocation per key: a text of 20 characters
  // gets 52 bytes and can reach 51 characters. When growing fails, the former pointer and capacity
  // are kept.
  if (wrapped_ == nullptr || wrappedCapacity_ < length + 1) {
    char* grown = static_cast<char*>(SafeRealloc(wrapped_, length + 32));
    if (grown == nullptr) return;
    wrapped_ = grown;
    wrappedCapacity_ = length + 32;
  }
  // Caret indexes are applied both to the stored text and to this copy, so the two agree as long
  // as wrapping puts in breaks without shifting characters.
  std::memcpy(wrapped_, text, length + 1);
  // Without a font nothing is wrapped.
  if (CMenuFont* font = Font()) font->WrapText(wrapped_, width_ - 10.0f);
}

// In a box 200 wide with a text of 50, style 1 gives 75 and style 2 gives 150. With a sign of 8 in
// front, style 1 makes the drawn width 58 and the result 71 + 8 = 79. A sign behind counts in the
// width but is not added at the end.
float CMenuEditableTextBox::TextOffset() {
  CMenuFont* font = Font();
  if (font == nullptr) return 0.0f;
  const char* shown = wrapped_ != nullptr ? wrapped_ : GetText();
  std::string drawn = shown != nullptr ? shown : "";
  float sign = 0.0f;
  if (moneyMode_ != 0) {
    sign = font->GetTextWidth(GetCurrencySymbol());
    drawn = SignInFront() ? std::string(GetCurrencySymbol()) + drawn : drawn + GetCurrencySymbol();
  }
  // The drawn width, truncated as the caret's part is: at the end of the
  // text a centred caret lands where the text ends.
  float offset = 0.0f;
  const float width = static_cast<float>(TruncateToInt32(font->GetTextWidth(drawn.c_str())));
  if (fontStyle_ == 1) offset = (width_ - width) / 2.0f;
  if (fontStyle_ == 2) offset = width_ - width;
  return offset + (moneyMode_ != 0 && SignInFront() ? sign : 0.0f);
}

// Line feeds before the index give the row, and the text from the last of them to the index gives
// x. For "ab", a line feed and "cd", index 4 lies on row 1, behind the "c". A negative index gives
// 0, 0, and one past the end is taken as the end.
void CMenuEditableTextBox::CaretPosition(int32_t index, int32_t* x, int32_t* y) {
  *x = *y = 0;
  CMenuFont* font = Font();
  const char* copy = wrapped_ != nullptr ? wrapped_ : GetText();
  if (font == nullptr || copy == nullptr || index < 0) return;
  const int32_t length = static_cast<int32_t>(std::strlen(copy));
  if (index > length) index = length;
  int32_t lineStart = 0, lines = 0;
  for (int32_t i = 0; i < index; ++i) {
    if (copy[i] == 10) {
      lineStart = i + 1;
      ++lines;
    }
  }
  const int32_t part = TruncateToInt32(font->GetTextWidthN(copy + lineStart, index - lineStart));
  *x = TruncateToInt32(static_cast<float>(part) + TextOffset());
  *y = TruncateToInt32(static_cast<float>(lines) * font->GetLineHeight());
}

// The reverse of CaretPosition, over the same copy. A point above the text falls on the first
// line; one below the last line runs start to the terminator and gives the end of the text.
int32_t CMenuEditableTextBox::IndexAtPoint(float x, float y) {
  CMenuFont* font = Font();
  const char* copy = wrapped_ != nullptr ? wrapped_ : GetText();
  if (font == nullptr || copy == nullptr) return 0;
  x -= TextOffset();
  const float lineHeight = font->GetLineHeight();
  const int32_t line = lineHeight > 0.0f ? TruncateToInt32(y / lineHeight) : 0;
  int32_t start = 0;
  for (int32_t l = 0; l < line && copy[start] != 0; ++l) {
    while (copy[start] != 0 && copy[start] != 10) ++start;
    if (copy[start] == 10) ++start;
  }
  int32_t k = 0;
  while (copy[start + k] != 0 && copy[start + k] != 10) {
    const float before = font->GetTextWidthN(copy + start, k);
    const float advance = font->CharWidth(static_cast<uint8_t>(copy[start + k]));
    // The caret goes to the nearer side of a character. With characters 10 wide, x 14 stops at
    // index 1, since 14 is not above 10 + 5, and x 16 goes on to 2.
    if (x <= before + advance / 2.0f) break;
    ++k;
  }
  return start + k;
}

// The index is not checked here, so callers pass one that fits. The cached position is measured in
// the wrapped copy, so after an edit RebuildWrapped has to run first.
void CMenuEditableTextBox::PlaceCaret(int32_t index) {
  caretIndex_ = index;
  CaretPosition(index, &caretX_, &caretY_);
}

void CMenuEditableTextBox::SetCaretIndex(int32_t index) {
  if (index >= 0 && static_cast<uint32_t>(index) <= Length()) PlaceCaret(index);
}

void CMenuEditableTextBox::MoveCaretLine(int direction) {
  CMenuFont* font = Font();
  const char* copy = wrapped_;
  if (font == nullptr || copy == nullptr || caretIndex_ < 0) return;
  int32_t line = 0, lines = 0;
  for (int32_t i = 0; copy[i] != 0; ++i) {
    if (copy[i] != 10) continue;
    if (i < caretIndex_) ++line;
    ++lines;
  }
  const int32_t target = line + direction;
  if (target < 0 || target > lines) return;
  const float lineHeight = font->GetLineHeight();
  // Half a line is added so that the division in IndexAtPoint lands inside the target line: height
  // 16 and target 2 give y 40, and 40 / 16 truncates to 2. caretX_ includes TextOffset, which
  // IndexAtPoint takes off again.
  PlaceCaret(IndexAtPoint(static_cast<float>(caretX_), (static_cast<float>(target) + 0.5f) * lineHeight));
}

// ---- properties, methods, events ---------------------------------------------

void CMenuEditableTextBox::SetText(const char* text) {
  // The text is stored first because the copy and the width are made from GetText. Neither
  // maxLength_ nor the character rules of TypeKey apply to it.
  CMenuObject::SetText(text);
  RebuildWrapped();
  RecomputeWidth();
  for (int i = 0; i < 3; ++i) selectionStart_[i] = selectionEnd_[i] = 0;
  PlaceCaret(0);
}

void CMenuEditableTextBox::SetStringProperty(uint32_t id, const char* text) {
  if (id == PROPERTY_TEXT) {
    SetText(text);
    return;
  }
  CMenuObject::SetStringProperty(id, text);
}

void CMenuEditableTextBox::SetProperty(uint32_t id, float value) {
  switch (id) {
    case PROPERTY_CUSTOM0: maxLength_ = TruncateToInt32(value); break;
    case PROPERTY_CUSTOM1: digitsOnly_ = value != 0.0f ? 1 : 0; break;
    case PROPERTY_CUSTOM2: multiLine_ = value != 0.0f ? 1 : 0; break;
    case PROPERTY_CUSTOM3: moneyMode_ = value != 0.0f ? 1 : 0; break;  // not readable: reads the base's value
    default: CMenuObject::SetProperty(id, value); break;
  }
  RecomputeWidth();
}

float CMenuEditableTextBox::GetProperty(uint32_t id) {
  switch (id) {
    case PROPERTY_CUSTOM0: return static_cast<float>(maxLength_);
    case PROPERTY_CUSTOM1: return digitsOnly_ != 0 ? 1.0f : 0.0f;
    case PROPERTY_CUSTOM2: return multiLine_ != 0 ? 1.0f : 0.0f;
    default: return CMenuObject::GetProperty(id);
  }
}

void CMenuEditableTextBox::CallMethod(int32_t n) {
  CMenuInterpreter* vm = g_currentInterpreter;
  if (vm == nullptr) return;
  switch (n) {
    case EDITABLETEXTBOX_SET_MULTI_LINE: multiLine_ = vm->GetRegister(1) == 1.0f ? 1 : 0; break;
    case EDITABLETEXTBOX_SET_BACKGROUND: {
      uint32_t colour = 0;
      // Registers 1 to 4 holding 255, 0, 0 and 128 make 0x80FF0000. Each value is cut to its low
      // eight bits, so 256 counts as 0.
      const int shifts[4] = {16, 8, 0, 24};  // R, G, B, A into 0xAARRGGBB
      for (int i = 0; i < 4; ++i)
        colour |= uint32_t(static_cast<uint8_t>(TruncateToInt32(vm->GetRegister(static_cast<uint32_t>(1 + i)))))
                  << shifts[i];
      background_ = colour;
      break;
    }
    case EDITABLETEXTBOX_SET_BORDER: border_ = vm->GetRegister(1) == 1.0f ? 1 : 0; break;
    default: break;
  }
}

bool CMenuEditableTextBox::FireEvent(uint32_t n) {
  if (n == kEventDraw) {
    Draw();
    return true;
  }
  if (n == 7 && !IsMouseEnabled()) return false;
  return CMenuObject::FireEvent(n);
}

bool CMenuEditableTextBox::Update(float seconds) {
  EditStep();
  return CMenuObject::Update(seconds);
}

// ---- editing -----------------------------------------------------------------

void CMenuEditableTextBox::RemoveAt(uint32_t index) {
  // Uses the base's SetText, because this class's own would send the caret to 0. The caller then
  // has to rebuild the copy, place the caret and measure the width.
  std::string text = GetText() != nullptr ? GetText() : "";
  if (index >= text.size()) return;
  text.erase(index, 1);
  CMenuObject::SetText(text.c_str());
}

bool CMenuEditableTextBox::Insert(char c) {
  CMenuFont* font = Font();
  if (font == nullptr || caretIndex_ < 0) return false;
  const uint32_t length = Length();
  if (maxLength_ != -1 && static_cast<int64_t>(length) >= maxLength_) return false;
  // A single line keeps room for the font's widest glyph, whatever c is: with a box of 200 and a
  // widest glyph of 20, a text of 179 still takes a character and one of 180 does not.
  if (multiLine_ == 0 && !(static_cast<float>(textWidth_) + font->GetMaxGlyphWidth() < GetWidth())) return false;
  std::string text = GetText() != nullptr ? GetText() : "";
  const uint32_t at = static_cast<uint32_t>(caretIndex_) < length ? static_cast<uint32_t>(caretIndex_) : length;
  text.insert(at, 1, c);
  CMenuObject::SetText(text.c_str());
  if (multiLine_ == 0) textWidth_ += TruncateToInt32(font->CharWidth(static_cast<uint8_t>(c)));
  RebuildWrapped();
  PlaceCaret(static_cast<int32_t>(at) + 1);
  return true;
}

// One queued key; true when it inserted or deleted (as far as "ONTYPE" is
// concerned).
bool CMenuEditableTextBox::TypeKey(uint8_t code, bool* enter) {
  // Codes 1 to 5, 8 and 13 are commands and come before the character rules. Resetting blinkTimer_
  // makes a moved caret show at the next draw, which counts it up to 1.
  const uint32_t length = Length();
  const int32_t caret = caretIndex_;
  switch (code) {
    case 1:
      if (caret > 0) PlaceCaret(caret - 1);
      blinkTimer_ = 0;
      return false;
    case 2:
      if (caret >= 0 && static_cast<uint32_t>(caret) < length) PlaceCaret(caret + 1);
      blinkTimer_ = 0;
      return false;
    case 3:
    case 4:
      MoveCaretLine(code == 3 ? -1 : 1);
      blinkTimer_ = 0;
      return false;
    case 5:
      if (caret >= 0 && static_cast<uint32_t>(caret) < length) {
        RemoveAt(static_cast<uint32_t>(caret));
        RebuildWrapped();
        PlaceCaret(caret);
        RecomputeWidth();
      }
      return true;  // a change even at the end
    case 8:
      if (length == 0) return false;
      if (caret > 0) {
        RemoveAt(static_cast<uint32_t>(caret - 1));
        RebuildWrapped();
        PlaceCaret(caret - 1);
        RecomputeWidth();
      }
      return true;  // a change even at 0
    case 13:
      *enter = true;
      return false;
    default: break;
  }
  if (digitsOnly_ != 0) {
    const char* text = GetText() != nullptr ? GetText() : "";
    const char* point = std::strchr(text, '.');
    if (IsDigit(code)) {
      // Behind the point, two decimals are the limit: in "12.34" the point is at 2 and decimals is
      // 5 - 2 - 1 = 2, so a digit at caret 4 is refused, while one at caret 1 goes into the whole
      // part.
      if (moneyMode_ != 0 && point != nullptr) {
        const int32_t at = static_cast<int32_t>(point - text);
        const uint32_t decimals = length - static_cast<uint32_t>(at) - 1;
        if (caret > at && decimals >= 2) return false;
      }
      return Insert(static_cast<char>(code));
    }
    // A second point is refused, and so is one that would leave more than two digits behind it: in
    // "1234" caret 2 gives "12.34", while caret 1 would give three decimals.
    if (code == '.' && moneyMode_ != 0 && point == nullptr &&
        (length < 2 || caret >= static_cast<int32_t>(length) - 2))
      return Insert('.');
    return false;
  }
  if (maxLength_ != -1 && static_cast<int64_t>(length) >= maxLength_) return false;
  return IsTextCharacter(code) ? Insert(static_cast<char>(code)) : false;
}

// anchorX_ holds the state of the drag: -1 is idle, a press stores the pointer's x there, and the
// release puts -1 back. The press, the held frames and the release return false, so the keys of
// those frames are not read.
bool CMenuEditableTextBox::MouseStep() {
  if ((flags_ & kFlagFocus) == 0 || (flags_ & kFlagEnabled) == 0) return true;
  int32_t px = 0, py = 0;
  g_pointer.GetPosition(&px, &py);
  const float x = static_cast<float>(px) - renderX_ - 2.0f;
  const float y = static_cast<float>(py) - renderY_;
  const bool down = Mouse::IsButtonDown(0);
  if (anchorX_ == -1) {
    if (!down) return true;
    anchorX_ = px;
    anchorY_ = py;
    selectionStart_[0] = IndexAtPoint(x, y);
    CaretPosition(selectionStart_[0], &selectionStart_[1], &selectionStart_[2]);
    selectionEnd_[1] = selectionStart_[1];
    selectionEnd_[2] = selectionStart_[2];
    // With -1, Insert refuses characters and Draw leaves the caret out until an index is set
    // again.
    caretIndex_ = -1;
    return false;
  }
  if (down) {
    // While the button is held, the old end index becomes the start and both ends get the new
    // position, so the caret follows the pointer.
    selectionStart_[0] = selectionEnd_[0];
    int32_t end = IndexAtPoint(x, y);
    if (end < selectionStart_[0] && end > 0) --end;
    selectionEnd_[0] = end;
    CaretPosition(end, &selectionEnd_[1], &selectionEnd_[2]);
    caretIndex_ = end;
    caretX_ = selectionEnd_[1];
    caretY_ = selectionEnd_[2];
    selectionStart_[1] = selectionEnd_[1];
    selectionStart_[2] = selectionEnd_[2];
    return false;
  }
  if (selectionEnd_[0] == selectionStart_[0]) {
    caretIndex_ = selectionEnd_[0];
    selectionStart_[0] = IndexAtPoint(x, y);
    CaretPosition(caretIndex_, &caretX_, &caretY_);
  }
  anchorX_ = -1;
  return false;
}

void CMenuEditableTextBox::EditStep() {
  if (!IsVisible() || !IsMouseEnabled()) return;
  if (!MouseStep()) return;  // keys typed during a drag are dropped
  if ((flags_ & kFlagFocus) == 0 || g_app == nullptr) return;
  const uint8_t* keys = g_app->GetTypedKeys();
  bool changed = false;
  // The queue holds at most 32 keys.
  for (int i = 0; i < CThisAppData::kKeyQueueSize && keys[i] != 0; ++i) {
    bool pressedEnter = false;
    // TypeKey stands first in the expression: with changed in front, the || would skip the
    // remaining keys once one of them had changed the text.
    changed = TypeKey(keys[i], &pressedEnter) || changed;
    if (pressedEnter) {
      CMenuInterpreter* vm = g_currentInterpreter;
      const int32_t event = vm != nullptr ? vm->GetObjectEventId("ONENTER") : 23;
      // 23 serves as "no event": it is the value used without an interpreter, and nothing is sent
      // for it. Enter is sent from inside the loop, before the later keys are typed.
      if (event != 23)
        if (CMenuContainer* holder = AsMenuContainer(ResolveByName())) holder->SendToFocus(static_cast<uint32_t>(event));
    }
  }
  // However many keys changed the text in this frame, the event is fired once, after the last of
  // them.
  if (changed && g_currentInterpreter != nullptr) {
    const int32_t event = g_currentInterpreter->GetObjectEventId("ONTYPE");
    if (event != 23) FireEvent(static_cast<uint32_t>(event));
  }
}

// ---- drawing -----------------------------------------------------------------

void CMenuEditableTextBox::Draw() {
  if (!IsVisible()) return;
  MenuDrawSeam* seam = GetMenuDrawSeam();
  CMenuFont* font = Font();
  // This alpha serves the selection, the caret and the border. The background has its own in the
  // top byte of background_, and the text uses renderAlpha_ without alpha_.
  const uint8_t a = DrawAlphaOf(static_cast<float>(alpha_) * renderAlpha_);
  const float lineHeight = font != nullptr ? font->GetLineHeight() : 0.0f;
  seam->DrawPlainQuad(renderX_, renderY_, width_, height_, uint8_t(background_ >> 16), uint8_t(background_ >> 8),
                      uint8_t(background_), uint8_t(background_ >> 24));
  const float left = renderX_ + 2.0f;

  if (selectionStart_[1] != -1) {
    const bool startFirst = selectionStart_[0] <= selectionEnd_[0];
    const int32_t* low = startFirst ? selectionStart_ : selectionEnd_;
    const int32_t* high = startFirst ? selectionEnd_ : selectionStart_;
    if (low[2] == high[2]) {
      seam->DrawPlainQuad(
          static_cast<float>(selectionStart_[1]) + left, static_cast<float>(selectionStart_[2]) + renderY_ + 1.0f,
          static_cast<float>(selectionEnd_[1] - selectionStart_[1]), lineHeight - 2.0f, 69, 142, 157, a);
    } else if (lineHeight > 0.0f) {
      // The step is at least 1, or a line height below 1 would truncate to 0 and the loop would
      // not end. The first row starts at the low x, the last stops at the high x, and rows between
      // span the box.
      for (int32_t y = low[2]; y <= high[2]; y += TruncateToInt32(lineHeight) > 0 ? TruncateToInt32(lineHeight) : 1) {
        const float from = y == low[2] ? static_cast<float>(low[1]) : 0.0f;
        const float to = y == high[2] ? static_cast<float>(high[1]) : width_;
        seam->DrawPlainQuad(from + left, static_cast<float>(y) + renderY_ + 1.0f, to - from, lineHeight - 2.0f, 69, 142,
                            157, a);
      }
    }
  }

  if (font != nullptr) {
    const char* shown = wrapped_ != nullptr ? wrapped_ : GetText();
    std::string drawn = shown != nullptr ? shown : "";
    if (moneyMode_ != 0) drawn = SignInFront() ? GetCurrencySymbol() + drawn : drawn + GetCurrencySymbol();
    const float width = font->GetTextWidth(drawn.c_str());
    float x = left;
    if (fontStyle_ == 1) x = left + (width_ - width) / 2.0f;
    if (fontStyle_ == 2) x = left + width_ - width;
    MenuTextRequest text;
    text.font = font;
    text.text = drawn.c_str();
    text.line = true;
    text.x = x;
    text.y = renderY_ + (height_ - lineHeight) / 2.0f;
    text.red = red_;
    text.green = green_;
    text.blue = blue_;
    text.alpha = DrawAlphaOf(renderAlpha_ * 255.0f);
    seam->DrawText(text);
  }

  if (HasFocus()) {
    // The blink counts draws, not seconds: the counter runs from 1 to 31 and starts over, and the
    // caret shows from 1 to 14, so for 14 of 31 draws.
    if (blinkTimer_ > 30) blinkTimer_ = 0;
    if (caretIndex_ == -1) {
      if (blinkTimer_ == 30) blinkTimer_ = 0;
    } else {
      ++blinkTimer_;
      if (blinkTimer_ > 0 && blinkTimer_ < 15) {
        const float y = multiLine_ != 0 ? renderY_ + static_cast<float>(caretY_) : renderY_;
        seam->DrawPlainQuad(renderX_ + static_cast<float>(caretX_) + 2.0f, y, 1.0f, lineHeight - 2.0f, red_, green_,
                            blue_, a);
      }
    }
  }

  if (border_ != 0) {
    seam->DrawPlainQuad(renderX_, renderY_, 1.0f, height_, red_, green_, blue_, a);
    seam->DrawPlainQuad(renderX_, renderY_, width_, 1.0f, red_, green_, blue_, a);
    seam->DrawPlainQuad(renderX_ + width_, renderY_, 1.0f, height_, red_, green_, blue_, a);
    // The right and bottom edges lie just outside the box, at width_ and height_; the extra pixel
    // of width fills the corner where they meet.
    seam->DrawPlainQuad(renderX_, renderY_ + height_, width_ + 1.0f, 1.0f, red_, green_, blue_, a);
  }
}

// The teletype widget: the typing and blinking counters stepped once per
// frame update, and the typed prefix drawn with its cursor box.
#include "frontend/menu_teletype.h"

#include <cstring>
#include <new>
#include <string>

#include "frontend/menu_draw_seam.h"
#include "frontend/menu_font.h"
#include "script_vm/menu_interpreter.h"
#include "base/float_convert.h"
#include "frontend/widget_methods.h"

// Types a text one character at a time and draws the typed part with a cursor box. Update runs two
// countdowns, one for the blinking and one for the next character, and moves typed_ and the pen
// together. FireEvent then draws the first typed_ bytes and puts the box at the pen. SetText and
// Restart return to the start, and the custom values write straight into the timing fields.
CMenuTeletype::CMenuTeletype() { Restart(); }

CMenuTeletype::~CMenuTeletype() = default;

CMenuItem* CreateTeletype() { return new (std::nothrow) CMenuTeletype(); }

void CMenuTeletype::Restart() {
  typed_ = 0;
  // Update types when the countdown falls below 0, so a start delay of 30 brings the first
  // character on the 31st update.
  characterCountdown_ = startDelay_;
  penX_ = penY_ = 0.0f;
}

void CMenuTeletype::SetText(const char* text) {
  CMenuObject::SetText(text);
  // Measured on the text the base class holds, because that is the one Update indexes.
  length_ = GetText() != nullptr ? static_cast<uint32_t>(std::strlen(GetText())) : 0;
  Restart();
}

// Custom values 0-5.
int16_t* CMenuTeletype::CustomField(uint32_t id) {
  // Shared by SetProperty and GetProperty; a null result passes the id on to the base class.
  switch (id) {
    case PROPERTY_CUSTOM0: return &blinkPeriod_;
    case PROPERTY_CUSTOM1: return &cursorOn_;
    case PROPERTY_CUSTOM2: return &startDelay_;
    case PROPERTY_CUSTOM3: return &lineDelay_;
    case PROPERTY_CUSTOM4: return &characterDelay_;
    case PROPERTY_CUSTOM5: return &cursorHidden_;
    default: return nullptr;
  }
}

void CMenuTeletype::SetProperty(uint32_t id, float value) {
  // A new delay leaves the running countdown alone: the start delay counts from the next Restart,
  // the character delay from the next character typed.
  if (int16_t* field = CustomField(id)) {
    *field = static_cast<int16_t>(TruncateToInt32(value));
    return;
  }
  CMenuObject::SetProperty(id, value);
}

float CMenuTeletype::GetProperty(uint32_t id) {
  if (int16_t* field = CustomField(id)) return static_cast<float>(*field);
  return CMenuObject::GetProperty(id);
}

void CMenuTeletype::CallMethod(int32_t n) {
  if (n == TELETYPE_RESTART) {
    Restart();
  } else if (n == TELETYPE_IS_FINISHED && g_currentInterpreter != nullptr) {
    g_currentInterpreter->SetRegister(0, IsFinished() ? 1.0f : 0.0f);
  }
}

CMenuFont* CMenuTeletype::Font() {
  if (fontId_ < 0 || g_currentInterpreter == nullptr) return nullptr;
  return AsMenuFont(g_currentInterpreter->GetLocalisedFont(static_cast<uint32_t>(fontId_)));
}

bool CMenuTeletype::Update(float seconds) {
  CMenuFont* font = Font();
  // Without a font nothing can be measured, so typing, blinking and the base update all stand
  // still.
  if (font == nullptr) return false;

  // Hiding wins over everything, typing keeps the cursor solid, and only a waiting cursor blinks.
  if (cursorHidden_ != 0) {
    cursorOn_ = 0;
  } else if (waiting_ == 0) {
    cursorOn_ = 1;
  } else if (--blinkCountdown_ < 0) {
    if (cursorOn_ == 0) {
      blinkCountdown_ = blinkPeriod_;
      cursorOn_ = 1;
    } else {
      // With a period of 5 the cursor is on for 6 updates and off for 3, as 5 >> 1 is 2 and each
      // countdown must fall below 0.
      blinkCountdown_ = static_cast<int16_t>(blinkPeriod_ >> 1);
      cursorOn_ = 0;
    }
  }

  // The countdown is tested last, so it runs only while characters remain. A character delay of 4
  // types on every fifth update.
  if (length_ != 0 && typed_ < length_ && --characterCountdown_ < 0) {
    waiting_ = 0;
    characterCountdown_ = characterDelay_;
    const unsigned char c = static_cast<unsigned char>(GetText()[typed_]);
    const float advance = font->CharWidth(c);
    // A width of -1 marks a line break: the pen goes to the start of the next line and the line
    // delay replaces the character delay just set.
    if (advance == -1.0f) {
      penX_ = 0.0f;
      penY_ += font->GetLineHeight();
      characterCountdown_ = lineDelay_;
      waiting_ = 1;
    } else if (advance > 0.0f) {
      penX_ += advance;
    }
    if (++typed_ >= length_) {
      typed_ = length_;
      // Typing is over, so the cursor changes from solid to blinking.
      waiting_ = 1;
    }
  }
  return CMenuObject::Update(seconds);
}

bool CMenuTeletype::FireEvent(uint32_t n) {
  if (n != kEventDraw) return CMenuObject::FireEvent(n);
  CMenuFont* font = Font();
  if (!IsVisible() || font == nullptr) return true;
  MenuDrawSeam* seam = GetMenuDrawSeam();
  // The first typed-count bytes of the text, drawn at its own X1 and Y1,
  // not at its render position.
  MenuTextRequest text;
  text.font = font;
  text.style = fontStyle_;
  text.text = GetText();
  text.length = static_cast<int32_t>(typed_);
  text.x = x_;
  text.y = y_;
  text.width = width_;
  text.height = height_;
  text.red = red_;
  text.green = green_;
  text.blue = blue_;
  text.alpha = alpha_;
  if (GetText() != nullptr && typed_ != 0) seam->DrawText(text);
  // Separate from the text test, so that the cursor already shows during the start delay, at pen
  // position 0, 0.
  if (cursorOn_ != 0) {
    MenuQuadRequest box;
    box.x = x_ + penX_;
    box.y = y_ + penY_;
    box.width = font->GetSpaceWidth() + 1.0f;
    box.height = font->GetLineHeight();
    box.red = red_;
    box.green = green_;
    box.blue = blue_;
    box.alpha = alpha_;
    seam->DrawQuad(box);
  }
  return true;
}

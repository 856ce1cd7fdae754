// CMenuEditableTextBox ("EDITABLETEXTBOX"): the front end's text entry
// field. A box with a background, an optional one-pixel border, its text,
// a blinking caret and keyboard editing from the keys the application
// queues each frame; single-line or word-wrapped, letters or digits only,
// and a money mode (at most two decimals, shown with the currency sign).
// It fires "ONTYPE" on itself when its text changes and sends "ONENTER" to
// the focus object of its page or dialog on the Enter key.
#pragma once

#include <cstdint>

#include "frontend/menu_object.h"

class CMenuFont;

class CMenuEditableTextBox : public CMenuObject {
 public:
  CMenuEditableTextBox();
  ~CMenuEditableTextBox() override;

  bool FireEvent(uint32_t n) override;
  void SetText(const char* text) override;
  void SetStringProperty(uint32_t id, const char* text) override;
  void SetProperty(uint32_t id, float value) override;
  float GetProperty(uint32_t id) override;
  bool Update(float seconds) override;
  void CallMethod(int32_t n) override;

  int32_t GetCaretIndex() const { return caretIndex_; }
  int32_t GetCaretX() const { return caretX_; }
  int32_t GetCaretY() const { return caretY_; }
  int32_t GetTextWidthPixels() const { return textWidth_; }
  const char* GetWrappedText() const { return wrapped_; }
  bool IsMoneyMode() const { return moneyMode_ != 0; }
  void SetCaretIndex(int32_t index);

 private:
  CMenuFont* Font() const;
  uint32_t Length() const;
  void RecomputeWidth();
  void RebuildWrapped();
  // Where the text starts, relative to the render x moved right by 2: the
  // offset of the alignment and, in money mode, a currency sign in front.
  float TextOffset();
  void CaretPosition(int32_t index, int32_t* x, int32_t* y);
  int32_t IndexAtPoint(float x, float y);
  void PlaceCaret(int32_t index);
  void MoveCaretLine(int direction);
  bool Insert(char c);
  void RemoveAt(uint32_t index);
  bool TypeKey(uint8_t code, bool* enter);
  // False when the keys of this frame are not to be read (a drag).
  bool MouseStep();
  void EditStep();
  void Draw();

  uint32_t blinkTimer_ = 0;
  int32_t maxLength_ = -1;
  int32_t textWidth_ = 0;
  uint8_t digitsOnly_ = 0;
  uint8_t moneyMode_ = 0;
  int32_t caretIndex_ = 0;
  int32_t caretX_ = 0, caretY_ = 0;
  uint8_t multiLine_ = 0;
  int32_t selectionStart_[3] = {};  // index, x, y
  int32_t selectionEnd_[3] = {};
  int32_t anchorX_ = -1, anchorY_ = 0;
  int32_t lastDragX_ = 0, lastDragY_ = 0;
  char* wrapped_ = nullptr;
  uint32_t wrappedCapacity_ = 0;
  uint32_t background_ = 0;  // 0xAARRGGBB
  uint8_t border_ = 1;
};

// The "EDITABLETEXTBOX" factory.
CMenuItem* CreateEditableTextBox();

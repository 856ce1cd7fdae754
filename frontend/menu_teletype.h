// CMenuTeletype ("TELETYPE"): shows its text as if typed, one more
// character every few frame updates, a longer pause after a line feed, and
// a block cursor after the last character, solid while typing and blinking
// while it waits. Custom values 0-5 are the blink period, the cursor state,
// the start, line and character delays and the hidden-cursor switch; all
// timing counts frame updates.
#pragma once

#include <cstdint>

#include "frontend/menu_object.h"

class CMenuFont;

class CMenuTeletype : public CMenuObject {
 public:
  CMenuTeletype();
  ~CMenuTeletype() override;

  bool FireEvent(uint32_t n) override;
  void SetText(const char* text) override;
  void SetProperty(uint32_t id, float value) override;
  float GetProperty(uint32_t id) override;
  bool Update(float seconds) override;
  void CallMethod(int32_t n) override;

  void Restart();
  bool IsFinished() const { return length_ == 0 || typed_ >= length_; }
  uint32_t GetTypedCount() const { return typed_; }
  bool IsWaiting() const { return waiting_ != 0; }
  bool IsCursorOn() const { return cursorOn_ != 0; }
  float GetPenX() const { return penX_; }
  float GetPenY() const { return penY_; }

 private:
  CMenuFont* Font();
  int16_t* CustomField(uint32_t id);

  int16_t blinkPeriod_ = 5;
  int16_t blinkCountdown_ = 5;
  int16_t cursorOn_ = 1;
  int16_t startDelay_ = 30;
  int16_t lineDelay_ = 12;
  int16_t characterDelay_ = 4;
  int16_t cursorHidden_ = 0;
  // Counts are 32-bit, so that long texts type to their end.
  uint32_t typed_ = 0;
  int32_t characterCountdown_ = 30;
  int16_t waiting_ = 1;
  uint32_t length_ = 0;
  float penX_ = 0.0f;
  float penY_ = 0.0f;
};

// The "TELETYPE" factory.
CMenuItem* CreateTeletype();

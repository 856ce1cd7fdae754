// Widget classes that no start-up step registers, so that the loaded
// program never holds one; a factory of the application's could create
// them. CMenuAutoCheckBox (drawn by the program's "CHECKBOX" function,
// toggled by a click), CMenuPageIndexControl ("Page 2 of 5" between two
// arrows), CMenuRollBox (a number with up and down buttons),
// CMenuScrollControl (hands its position to a target object) and
// CMenuSelector (glides between numbered points); and the four-function
// clip library beside them.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/menu_object.h"

class CMenuInterpreter;

class CMenuAutoCheckBox : public CMenuObject {
 public:
  bool FireEvent(uint32_t n) override;
};

class CMenuPageIndexControl : public CMenuObject {
 public:
  CMenuPageIndexControl();
  ~CMenuPageIndexControl() override;
  bool FireEvent(uint32_t n) override;
  void SetProperty(uint32_t id, float value) override;
  float GetProperty(uint32_t id) override;
  void CallMethod(int32_t n) override;
  bool IsMouseTarget() override;

  void SetCurrentPage(int32_t page) { currentPage_ = page; }
  int32_t GetCurrentPage() const { return currentPage_; }
  // A current page at or beyond the new count moves to its last page.
  void SetPageCount(int32_t count);
  int32_t GetPageCount() const { return pageCount_; }
  void SetLabel(const char* label);
  const char* GetLabel() const { return label_; }

 private:
  bool InLeftZone(int32_t x) const { return leftArrowX_ - 2 < x && x < leftArrowX_ + 12; }
  bool InRightZone(int32_t x) const { return rightArrowX_ - 2 < x && x < rightArrowX_ + 12; }

  int32_t leftArrowX_ = 0, rightArrowX_ = 0, arrowY_ = 0;
  int32_t currentPage_ = 0, pageCount_ = 0;
  char* label_ = nullptr;
};

class CMenuRollBox : public CMenuObject {
 public:
  enum : uint8_t { kMoney = 1, kCentred = 2 };
  bool FireEvent(uint32_t n) override;
  void CallMethod(int32_t n) override;

  void SetOption(uint8_t bit, bool on) { options_ = on ? (options_ | bit) : (options_ & ~bit); }
  void SetStep(int32_t step) { step_ = step; }
  void SetValue(int32_t value) { value_ = value; }
  void SetRange(int32_t minimum, int32_t maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
  }
  int32_t GetValue() const { return value_; }
  // The value as drawn: "%d", or in money the pound sign and pounds and pence.
  void FormatValue(char* out, size_t size) const;

 private:
  void Draw();

  int32_t maximum_ = 100;
  int32_t minimum_ = 0;
  int32_t value_ = 50;
  uint8_t options_ = kCentred;
  int32_t step_ = 1;
};

class CMenuScrollControl : public CMenuObject {
 public:
  bool FireEvent(uint32_t n) override;
  void CallMethod(int32_t n) override;
  void SetPosition(uint32_t position) { position_ = position; }
  CMenuObject* GetTarget() const { return target_; }

 private:
  uint32_t position_ = 0;
  CMenuObject* target_ = nullptr;
};

class CMenuSelector : public CMenuObject {
 public:
  bool Update(float seconds) override;

  // New points start at (0, 0).
  void SetPointCount(int32_t count);
  void SetPoint(int32_t i, float x, float y);
  // A divisor of 0 counts as 1.
  void SetDivisor(int32_t divisor) { divisor_ = static_cast<float>(divisor != 0 ? divisor : 1); }
  void SetCurrentPoint(int32_t i);
  void MoveToPoint(int32_t i);
  void StepBy(int32_t d);
  bool IsMoving() const { return target_ != -1; }
  int32_t GetCurrentPoint() const { return current_; }
  float GetCurrentX() const { return currentX_; }
  float GetCurrentY() const { return currentY_; }
  float GetStepX() const { return stepX_; }
  float GetStepY() const { return stepY_; }

 private:
  int32_t count_ = 0;
  int32_t current_ = -1;
  int32_t target_ = -1;
  float divisor_ = 1.0f;
  float currentX_ = 0.0f, currentY_ = 0.0f, targetX_ = 0.0f, targetY_ = 0.0f, stepX_ = 0.0f, stepY_ = 0.0f;
  std::vector<float> points_;  // x, y pairs
};

// The clip library: functions 1-4 set the left, right, top and bottom edge
// of the clip rectangle from register 1; answers 0.
int32_t ClipFunctions(CMenuInterpreter& interpreter, int32_t function);

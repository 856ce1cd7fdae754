// MixingMachine: the rules and timer of the shop's mixing machine, without
// its screen. The player chooses up to three ingredients, pays their cost
// and starts it; the machine time t then runs down through the phases
//   mixing       t > 0          (lights flicker)
//   coming out   0 >= t > -1    (the product slides out)
//   waiting      -1 >= t > -3   (the product can be clicked)
//   overdue      -3 >= t > -50000: collected automatically, back to idle
//   idle         t <= -50000
// A collected product goes on the shelf (nothing when the shelf is full),
// counts as made and raises lesson event 7. The screen's widget is a view
// of this object; the shop interior runs its timer every frame.
#pragma once

#include <cstdint>

class MixingMachine {
 public:
  static constexpr float kIdle = -50000.0f;
  static constexpr uint8_t kEmptySlot = 255;
  static constexpr const char* kSoundName = "sound\\\\InfernalMachine.mp3";

  MixingMachine() { ResetRecord(); }

  // Light timer 0, idle, slots emptied, the finished product hidden. The
  // output is kept (it is only shown while a batch is out).
  void ResetRecord();

  // Script methods 2, 3 and 4. An ingredient the database lacks, or a slot
  // outside 0..2, is ignored; nothing changes while the machine is busy.
  void ToggleIngredient(int32_t ingredient);
  void EmptySlot(int32_t slot);
  void EmptyAll();

  // Pays for the chosen ingredients and starts the batch (3 s for nothing
  // when they match no recipe). Refused unless the machine is idle, so a
  // batch in progress is never overwritten.
  bool Start();
  void UpdateTimer(float dt);
  // The player's click on the finished product: only while a batch is out
  // (coming out, waiting, or overdue); a second collect adds nothing.
  bool Collect();

  bool IsIdle() const { return time_ <= kIdle; }
  // Busy for the screen: anything but idle (t + 50000 >= 0.1).
  bool IsBusy() const { return time_ + 50000.0f >= 0.1f; }
  int32_t GetSlot(int32_t slot) const {
    return (slot >= 0 && slot < 3 && slots_[slot] != kEmptySlot) ? int32_t(slots_[slot]) : -1;
  }
  bool IsChosen(int32_t ingredient) const;
  // Sum of the chosen ingredients' costs.
  uint32_t GetChosenCost() const;
  float GetTime() const { return time_; }
  int32_t GetOutput() const { return output_; }
  float GetSlideOffset() const { return slide_; }
  uint16_t GetLightPattern() const { return lights_; }
  bool IsFinishedVisible() const { return finishedVisible_; }

 private:
  void Deliver();

  uint8_t slots_[4] = {kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot};
  float lightTimer_ = 0.0f;
  float time_ = kIdle;
  uint16_t lights_ = 0;
  float slide_ = 0.0f;
  int32_t output_ = -1;
  bool finishedVisible_ = false;
};

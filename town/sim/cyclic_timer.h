// CyclicTimer: the town's traffic cycle. 17 steps of 2.5 s (42.5 s in
// all); people may step onto a crossing in steps 2, 6, 10 and 14, and the
// cars of each approach direction get their green light late in steps 0,
// 4, 8 and 12 (less than 1.75 s of the step left). An update advances at
// most one step, however long the frame.
#pragma once

#include <cstdint>

class CyclicTimer {
 public:
  static constexpr int32_t kSteps = 17;
  static constexpr float kStepSeconds = 2.5f;

  void Update(float dt);
  bool IsWalkPhase() const { return step_ == 2 || step_ == 6 || step_ == 10 || step_ == 14; }
  bool IsPhase(int32_t phase) const {
    return (phase == 0 || phase == 4 || phase == 8 || phase == 12) && step_ == phase && left_ < 1.75f;
  }
  int32_t GetStep() const { return step_; }
  float GetTimeLeft() const { return left_; }

 private:
  int32_t step_ = 0;
  float left_ = kStepSeconds;
};

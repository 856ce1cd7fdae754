/*
 * Counts each traffic step down, carrying any overshoot into the next.
 */
#include "town/sim/cyclic_timer.h"

void CyclicTimer::Update(float dt) {
  left_ -= dt;
  if (left_ < 0.0f) {
    step_ = step_ + 1 >= kSteps ? 0 : step_ + 1;
    left_ += kStepSeconds;
  }
}

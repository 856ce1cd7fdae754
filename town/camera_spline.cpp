/*
 * Holds a camera path's settings and the easing arithmetic behind them. The setters fill the
 * fields, and the camera manager, a friend of the class, reads and advances them step by step.
 * Fixed positions and targets are written to both a current and a starting value; Reset copies the
 * starting ones back. It does not rewind the eases themselves, whose step and destination stay as
 * they last were.
 */
#include "town/camera_spline.h"

#include <cmath>

namespace {

constexpr float kStepDeadBelow = 0.001f;
constexpr float kOvershootDamping = 0.88f;
constexpr float kOvershootLead = 5.0f;

}  // namespace

// Time counts calls of Advance: from 0 to 10 in 20 gives a step of 0.5.
void CameraEase::Start(float* current, float to, float time) {
  destination = to;
  if (time > 0.0f) {
    step = (to - *current) / time;
  } else {
    // No time to ease over: there already.
    *current = to;
    step = 0.0f;
  }
}

// Landing exactly on the destination stops the value there. Otherwise it runs past and settles:
// from 0 towards 1 with step 0.4 it reaches 1.2, the step drops to 0.352 and the destination moves
// to 2.76, and so on.
void CameraEase::Advance(float* current) {
  if (destination == *current) return;
  const float before = *current;
  *current += step;
  const bool passed = (before < destination && *current > destination) || (before > destination && *current < destination);
  if (passed) {
    step *= kOvershootDamping;
    destination += kOvershootLead * step;
  }
  if (std::fabs(step) < kStepDeadBelow) {
    step = 0.0f;
    // Destination and value now agree, so later calls return at once.
    destination = *current;
  }
}

void CameraSpline::SetFixedPosition(const Vector3& p) { position_ = startPosition_ = p; }

void CameraSpline::SetPositionSpline(Spline* spline, float time) {
  positionSpline_ = spline;
  positionTime_ = time;
}

void CameraSpline::SetFixedTarget(const Vector3& t, bool lookAlong) {
  target_ = startTarget_ = t;
  lookAlong_ = lookAlong;
}

void CameraSpline::SetTargetSpline(Spline* spline, float time) {
  targetSpline_ = spline;
  targetTime_ = time;
}

// The starting position is left alone.
void CameraSpline::EasePosition(const Vector3& to, float time) {
  positionEase_[0].Start(&position_.x, to.x, time);
  positionEase_[1].Start(&position_.y, to.y, time);
  positionEase_[2].Start(&position_.z, to.z, time);
  positionMoving_ = true;
}

void CameraSpline::EaseTarget(const Vector3& to, float time) {
  if (time > 0.0f) {
    targetStep_ = Vector3{(to.x - target_.x) / time, (to.y - target_.y) / time, (to.z - target_.z) / time};
  } else {
    target_ = to;
    // A zero step, so the drift that StepPath adds changes nothing.
    targetStep_ = Vector3{};
  }
  targetMoving_ = true;
}

void CameraSpline::SetViewScale(float scale, bool alsoCurrent) {
  viewScaleStart_ = scale;
  viewScaleEase_.destination = scale;
  if (alsoCurrent) viewScale_ = scale;
}

void CameraSpline::EaseViewScale(float from, float to, float time) {
  viewScaleStart_ = viewScale_ = from;
  viewScaleEase_.Start(&viewScale_, to, time);
}

void CameraSpline::SetSwitch(int32_t value, const char* next) {
  switch_ = value;
  // SetName does not shorten, so a follow-on path needs a name of at most 35 characters to be
  // found.
  next_ = next != nullptr ? std::string(next).substr(0, 35) : std::string();
}

void CameraSpline::SetYawLimit(bool on, float minimum, float maximum) {
  yawLimit_ = on;
  yawMinimum_ = minimum;
  yawMaximum_ = maximum;
}

void CameraSpline::SetTexts(const char* first, const char* second) {
  texts_[0] = first != nullptr ? std::string(first).substr(0, 31) : std::string();
  texts_[1] = second != nullptr ? std::string(second).substr(0, 31) : std::string();
}

void CameraSpline::SetQueryValues(int32_t which, bool flag, const float values[4]) {
  // Only two sets exist; another index is ignored.
  if (which < 0 || which > 1) return;
  queryFlags_[which] = flag;
  for (int i = 0; i < 4; ++i) queryValues_[which][i] = values != nullptr ? values[i] : 0.0f;
}

void CameraSpline::Reset() {
  viewScale_ = viewScaleStart_;
  position_ = startPosition_;
  target_ = startTarget_;
  positionParameter_ = targetParameter_ = 0.0f;
  tickCounter_ = lifeCounter_ = 0.0f;
}

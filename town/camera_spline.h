// CameraSpline: a camera path the camera manager can run on a slot. It
// says where the camera is (a fixed point, eased towards a destination, or
// a point travelling along a spline) and what it looks at (a fixed point,
// a drifting one, a point along a second spline, or a direction), with an
// eased view scale, clip planes, a lifetime and a follow-on path started
// after a number of ticks or at the end of either spline. The manager owns
// every path and steps the current slot's one each frame (see
// camera_paths.cpp); nothing in the game creates one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/vector.h"

struct Spline;

// One value moving by a fixed step towards a destination; past it the
// step shrinks and the destination runs ahead until the step dies out.
struct CameraEase {
  float destination = 0.0f;
  float step = 0.0f;
  // The step that reaches `to` from `from` in `time` ticks; a time of 0 or
  // less arrives at once.
  void Start(float* current, float to, float time);
  void Advance(float* current);
};

// An entry of a path's event lists (enter, exit, per tick, spare).
struct CameraPathEvent {
  int32_t type = 0;
  std::string name;
  float value = 0.0f;
};

class CameraSpline {
 public:
  enum PositionMode : int32_t { kFixed = 0, kAlongSpline = 1, kIdle = 20 };
  enum Switch : int32_t { kAtPositionEnd = -1, kAtTargetEnd = -2 };
  enum EventList : int { kOnEnter = 0, kOnExit = 1, kOnTick = 2, kSpare = 3, kEventLists = 4 };

  void SetId(int32_t id) { id_ = id; }
  void SetName(const char* name) { name_ = name != nullptr ? name : ""; }
  void SetPositionMode(int32_t mode) { positionMode_ = mode; }
  void SetTargetMode(int32_t mode) { targetMode_ = mode; }
  void SetFixedPosition(const Vector3& p);
  void SetPositionSpline(Spline* spline, float time);
  // With lookAlong the target is a direction to look along, not a point.
  void SetFixedTarget(const Vector3& t, bool lookAlong = false);
  void SetTargetSpline(Spline* spline, float time);
  // The position moves to `to` in `time` ticks; a time of 0 or less
  // arrives at once.
  void EasePosition(const Vector3& to, float time);
  // The target drifts by (to - target) / time every tick, without end.
  void EaseTarget(const Vector3& to, float time);
  void SetViewScale(float scale, bool alsoCurrent);
  void EaseViewScale(float from, float to, float time);
  void SetClipPlanes(float nearPlane, float farPlane) {
    near_ = nearPlane;
    far_ = farPlane;
  }
  // Above 0: ticks after which `next` starts; -1 or -2: at the end of the
  // position or target spline.
  void SetSwitch(int32_t value, const char* next);
  void SetLifetime(int32_t ticks) { lifetime_ = ticks; }
  void SetOffset(const Vector3& offset) { offset_ = offset; }
  void SetYawLimit(bool on, float minimum, float maximum);
  void SetTexts(const char* first, const char* second);
  void SetQueryValues(int32_t which, bool flag, const float values[4]);

  // Back to the starting values: view scale, position and target, the
  // parameters along the splines and the counters.
  void Reset();

  int32_t GetId() const { return id_; }
  const std::string& GetName() const { return name_; }
  const std::string& GetNext() const { return next_; }
  int32_t GetSwitch() const { return switch_; }
  float GetNearClip() const { return near_; }
  float GetFarClip() const { return far_; }
  float GetViewScale() const { return viewScale_; }
  const Vector3& GetPosition() const { return position_; }
  const Vector3& GetTarget() const { return target_; }
  float GetPositionParameter() const { return positionParameter_; }
  float GetTargetParameter() const { return targetParameter_; }
  std::vector<CameraPathEvent>& Events(int list) { return events_[list]; }

 private:
  friend class CameraManager;

  int32_t id_ = 0;
  std::string name_;
  int32_t positionMode_ = kFixed;
  Vector3 position_{}, startPosition_{};
  Spline* positionSpline_ = nullptr;
  float positionTime_ = 0.0f;
  float positionParameter_ = 0.0f;
  int32_t targetMode_ = kFixed;
  Vector3 target_{}, startTarget_{};
  Spline* targetSpline_ = nullptr;
  float targetTime_ = 0.0f;
  float targetParameter_ = 0.0f;
  CameraEase positionEase_[3];
  bool positionMoving_ = false;
  Vector3 targetStep_{};
  bool targetMoving_ = false;
  bool lookAlong_ = false;
  float viewScaleStart_ = 0.0f;
  float viewScale_ = 0.0f;
  CameraEase viewScaleEase_;
  float near_ = 0.75f;
  float far_ = 200.0f;
  std::string texts_[2];
  std::string next_;
  int32_t switch_ = 0;
  int32_t lifetime_ = 0;
  float lifeCounter_ = 0.0f;
  float tickCounter_ = 0.0f;
  Vector3 offset_{};
  bool queryFlags_[2] = {};
  float queryValues_[2][4] = {};
  bool yawLimit_ = false;
  float yawMinimum_ = 0.0f, yawMaximum_ = 0.0f;
  std::vector<CameraPathEvent> events_[kEventLists];
  Vector3 computedTarget_{};
};

// The shop interior's fixed camera: its constants and the axes its two
// rotations give. The camera starts looking down -z with +y up; it is
// pitched about x, then turned about y. With the interior's angles (330
// and 315 degrees) that looks 30 degrees down toward +x and -z, so the
// shop floor around (3.5, 0, -4) sits in the middle of the view.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"
#include "town/camera_slots.h"

class CameraManager;

struct InteriorCameraAxes {
  Vector3 at;
  Vector3 up;
  Vector3 right;  // up x at, the same hand the camera manager's PointCamera uses
};

namespace InteriorCamera {
constexpr int32_t kSlot = kCameraSlotInterior;
constexpr float kPosition[3] = {-58.55806f, 53.0f, 56.598053f};
constexpr float kViewAngle = 5.644f;
constexpr float kPitchDegrees = 330.0f;
constexpr float kHeadingDegrees = 315.0f;

InteriorCameraAxes Axes(float pitchDegrees, float headingDegrees);
// Gives slot 16 the interior's view angle and frame.
void Place(CameraManager* cameras);
}  // namespace InteriorCamera

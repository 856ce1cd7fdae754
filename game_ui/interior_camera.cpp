// The shop interior's camera axes and its placing on camera slot 16.
#include "game_ui/interior_camera.h"

#include <cmath>

#include "town/camera_manager.h"

namespace {

// Turns a pitch and a heading in degrees into three camera axes and gives them, with the fixed
// position and view angle, to the interior's camera slot. Place gets the axes from Axes, which
// sends each starting direction through the same Rotate, so they stay at right angles and of unit
// length. No state is kept between calls.
constexpr float kPi = 3.14159265358979f;

// Pitch about x, then heading about y, both right-handed.
Vector3 Rotate(const Vector3& v, float pitch, float heading) {
  const float cp = std::cos(pitch), sp = std::sin(pitch);
  const Vector3 p{v.x, v.y * cp - v.z * sp, v.y * sp + v.z * cp};
  const float ch = std::cos(heading), sh = std::sin(heading);
  return Vector3{p.x * ch + p.z * sh, p.y, -p.x * sh + p.z * ch};
}

}  // namespace

namespace InteriorCamera {

InteriorCameraAxes Axes(float pitchDegrees, float headingDegrees) {
  const float pitch = pitchDegrees * kPi / 180.0f;
  const float heading = headingDegrees * kPi / 180.0f;
  InteriorCameraAxes axes;
  // With 330 and 315 degrees this comes to about (0.61, -0.5, -0.61): down by half, and equally
  // toward +x and -z.
  axes.at = Rotate(Vector3{0.0f, 0.0f, -1.0f}, pitch, heading);
  axes.up = Rotate(Vector3{0.0f, 1.0f, 0.0f}, pitch, heading);
  axes.right = Rotate(Vector3{-1.0f, 0.0f, 0.0f}, pitch, heading);
  return axes;
}

void Place(CameraManager* cameras) {
  if (cameras == nullptr) return;
  const InteriorCameraAxes axes = Axes(kPitchDegrees, kHeadingDegrees);
  cameras->SetFieldOfView(kViewAngle, kSlot);
  cameras->SetCameraFrame(Vector3{kPosition[0], kPosition[1], kPosition[2]}, axes.at, axes.up, axes.right,
                          kSlot);
}

}  // namespace InteriorCamera

// The shop interior's camera axes: pitch about x, then heading about y,
// from a camera looking down -z; and the interior's own angles looking
// down onto the shop floor.
#include <gtest/gtest.h>

#include <cmath>

#include "game_ui/interior_camera.h"

namespace {

struct AxesRow {
  float pitch, heading;
  float at[3], up[3], right[3];
};

void ExpectVector(const Vector3& got, const float (&want)[3], const char* name) {
  SCOPED_TRACE(name);
  EXPECT_NEAR(got.x, want[0], 1e-5f);
  EXPECT_NEAR(got.y, want[1], 1e-5f);
  EXPECT_NEAR(got.z, want[2], 1e-5f);
}

TEST(InteriorCameraTest, AxesFollowPitchThenHeading) {
  const float h = 0.70710678f;  // cos 45
  const float c30 = 0.8660254f;
  const AxesRow rows[] = {
      {0.0f, 0.0f, {0, 0, -1}, {0, 1, 0}, {-1, 0, 0}},
      {0.0f, 90.0f, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {0.0f, 315.0f, {h, 0, -h}, {0, 1, 0}, {-h, 0, -h}},
      {330.0f, 0.0f, {0, -0.5f, -c30}, {0, c30, -0.5f}, {-1, 0, 0}},
      {30.0f, 0.0f, {0, 0.5f, -c30}, {0, c30, 0.5f}, {-1, 0, 0}},
      // The interior's own: 30 degrees down toward +x and -z.
      {330.0f, 315.0f, {c30 * h, -0.5f, -c30 * h}, {0.5f * h, c30, -0.5f * h}, {-h, 0, -h}},
  };
  for (const AxesRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "pitch " << row.pitch << " heading " << row.heading);
    const InteriorCameraAxes axes = InteriorCamera::Axes(row.pitch, row.heading);
    ExpectVector(axes.at, row.at, "at");
    ExpectVector(axes.up, row.up, "up");
    ExpectVector(axes.right, row.right, "right");
  }
}

TEST(InteriorCameraTest, ShopFloorSitsNearTheMiddleOfTheView) {
  const InteriorCameraAxes axes = InteriorCamera::Axes(InteriorCamera::kPitchDegrees, InteriorCamera::kHeadingDegrees);
  // From (-58.56, 53, 56.60) to (3.5, 0, -4): 31.4 degrees down, heading
  // 315.7, about 1.5 degrees off the view's axis.
  const float d[3] = {3.5f - InteriorCamera::kPosition[0], 0.0f - InteriorCamera::kPosition[1],
                      -4.0f - InteriorCamera::kPosition[2]};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const float cosine = (d[0] * axes.at.x + d[1] * axes.at.y + d[2] * axes.at.z) / length;
  EXPECT_GT(cosine, std::cos(3.0f * 3.14159265f / 180.0f));
  EXPECT_LT(cosine, std::cos(0.5f * 3.14159265f / 180.0f));
}

}  // namespace

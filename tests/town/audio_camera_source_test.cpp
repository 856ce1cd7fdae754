// The channel manager's camera answered by the camera manager: the
// camera's position as "at", its viewing direction as "right", and the
// current slot's view scale.
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/headless_driver.h"
#include "base/test_support/test_platform.h"
#include "town/audio_camera_source.h"
#include "town/camera_manager.h"

namespace {

TEST(CameraManagerAudioCamera, GivesPositionDirectionAndViewScaleOfTheCurrentSlot) {
  EngineUseHeadlessDriver();
  ASSERT_NE(EngineInit(nullptr, kEngineFlagNoFreeLists, 0), 0);
  int window = 1;
  ASSERT_EQ(EngineOpen(&window), 1);
  ASSERT_EQ(EngineStart(), 1);
  CTestPlatform platform;
  {
    CameraManager manager;
    CameraManagerAudioCamera source(&manager);
    // No camera: nothing is written over the caller's zeroes.
    EXPECT_FLOAT_EQ(source.GetCameraAt().x, 0.0f);
    ASSERT_TRUE(manager.CreateCamera(nullptr, nullptr, 13));
    ASSERT_TRUE(manager.CreateCamera(nullptr, nullptr, 15));
    manager.SetCameraFrame(Vector3{150, 46, 200}, Vector3{0, -0.6f, -0.8f}, Vector3{0, 0.8f, -0.6f},
                           Vector3{-1, 0, 0}, 13);
    manager.SetFieldOfView(27.5f, 13);
    manager.SetFieldOfView(25.0f, 15);
    manager.SelectCamera(13);
    const AudioCamera::Vector at = source.GetCameraAt();
    const AudioCamera::Vector right = source.GetCameraRight();
    EXPECT_FLOAT_EQ(at.x, 150.0f);
    EXPECT_FLOAT_EQ(at.y, 46.0f);
    EXPECT_FLOAT_EQ(at.z, 200.0f);
    EXPECT_FLOAT_EQ(right.x, 0.0f);
    EXPECT_FLOAT_EQ(right.y, -0.6f);
    EXPECT_FLOAT_EQ(right.z, -0.8f);
    EXPECT_FLOAT_EQ(source.GetFieldOfView(), 27.5f);
    manager.SelectCamera(15);
    EXPECT_FLOAT_EQ(source.GetFieldOfView(), 25.0f);
    EXPECT_FLOAT_EQ(source.GetCameraAt().z, 0.0f) << "slot 15 still stands at the origin";
    manager.DestroyCamera(15, true);
    manager.DestroyCamera(13, true);
  }
  EngineStop();
  EngineClose();
  EngineTerm();
}

}  // namespace

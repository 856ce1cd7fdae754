// The channel manager's view of the camera, answered by the camera
// manager's current slot: where sounds are placed relative to. The manager's
// "at" query gives the camera's position and its "right" query the viewing
// direction, which is what the placement expects of them.
#pragma once

#include "media/audio_channels.h"

class CameraManager;

class CameraManagerAudioCamera : public AudioCamera {
 public:
  explicit CameraManagerAudioCamera(CameraManager* manager) : manager_(manager) {}
  Vector GetCameraAt() override;
  Vector GetCameraRight() override;
  float GetFieldOfView() override;

 private:
  CameraManager* manager_;
};

// The one over g_cameraManager, which the application gives the channel
// manager.
extern CameraManagerAudioCamera g_cameraAudioSource;

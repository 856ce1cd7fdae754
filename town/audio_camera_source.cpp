/*
 * Passes the channel manager's camera questions straight on to the camera manager; a slot without
 * a frame answers with the zero vector set beforehand.
 */
#include "town/audio_camera_source.h"

#include "town/camera_manager.h"

CameraManagerAudioCamera g_cameraAudioSource(&g_cameraManager);

AudioCamera::Vector CameraManagerAudioCamera::GetCameraAt() {
  Vector3 v{};
  manager_->GetCameraAt(&v);
  return Vector{v.x, v.y, v.z};
}

AudioCamera::Vector CameraManagerAudioCamera::GetCameraRight() {
  Vector3 v{};
  manager_->GetCameraRight(&v);
  return Vector{v.x, v.y, v.z};
}

float CameraManagerAudioCamera::GetFieldOfView() { return manager_->GetFieldOfView(); }

// The camera chunk reader.
#include "engine/core/camera.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"

namespace {

constexpr uint32_t kCameraStructSize = 32;

}  // namespace

Camera* CameraStreamRead(Stream* stream) {
  uint32_t length = 0;
  if (!StreamFindChunk(stream, kChunkStruct, &length, nullptr)) return nullptr;
  if (length < kCameraStructSize) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return nullptr;
  }
  uint8_t body[kCameraStructSize];
  if (StreamRead(stream, body, sizeof body) != sizeof body) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return nullptr;
  }
  if (StreamSkip(stream, length - kCameraStructSize) == nullptr) return nullptr;
  Camera* camera = CameraCreate();
  if (camera == nullptr) return nullptr;
  if (PluginRegistryStreamRead(CameraGetRegistry(), stream, camera) == nullptr) {
    CameraDestroy(camera);
    return nullptr;
  }
  const Vector2 window{GetF32(body), GetF32(body + 4)};
  const Vector2 offset{GetF32(body + 8), GetF32(body + 12)};
  CameraSetViewWindow(camera, &window);
  CameraSetViewOffset(camera, &offset);
  CameraSetNearClip(camera, GetF32(body + 16));
  CameraSetFarClip(camera, GetF32(body + 20));
  camera->fogPlane = GetF32(body + 24);
  // A projection the engine does not know keeps the camera perspective
  // with the error pending: files the engine once accepted still load.
  CameraSetProjection(camera, static_cast<int32_t>(GetU32(body + 28)));
  return camera;
}

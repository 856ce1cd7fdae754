// Cameras: the view through which the engine renders. A camera hangs on a
// frame, owns (or shares) a frame-buffer and a z-buffer raster, and
// describes a perspective or parallel projection with a view window, a view
// offset and near, far and fog distances. When its frame moves it
// recomputes its view matrix and the corners, planes and bounding box of
// its view volume; rendering into it is bracketed by a begin-update and an
// end-update that reach the device through replaceable callbacks.
#pragma once

#include <cstdint>

#include "engine/core/frame.h"
#include "engine/core/intersection.h"
#include "engine/core/matrix.h"
#include "engine/core/plugin_registry.h"

struct Raster;
struct Stream;
struct Camera;

typedef Camera* (*CameraCallback)(Camera* camera);

enum CameraProjection : int32_t {
  kCameraPerspective = 1,
  kCameraParallel = 2,
};

enum : uint8_t { kObjectTypeCamera = 4 };

struct FrustumPlane {
  Plane plane;
  // 1 where the normal's component is zero or positive: which corner of a
  // box lies furthest along the normal.
  uint8_t closestX = 0;
  uint8_t closestY = 0;
  uint8_t closestZ = 0;
};

enum : int32_t {
  kFrustumFar = 0,
  kFrustumNear = 1,
  kFrustumPlaneCount = 6,
  kFrustumCornerCount = 8,  // near 0-3, far 4-7
};

struct Camera {
  FrameObject object;  // header type 4, frame, link, sync callback
  int32_t projection = kCameraPerspective;
  CameraCallback beginUpdate = nullptr;
  CameraCallback endUpdate = nullptr;
  Matrix viewMatrix{};
  Raster* frameBuffer = nullptr;
  Raster* zBuffer = nullptr;
  Vector2 viewWindow;
  Vector2 recipViewWindow;
  Vector2 viewOffset;
  float nearPlane = 0.0f;
  float farPlane = 0.0f;
  float fogPlane = 0.0f;
  float zScale = 0.0f;
  float zShift = 0.0f;
  FrustumPlane frustumPlanes[kFrustumPlaneCount];
  BoundingBox frustumBox;
  Vector3 frustumCorners[kFrustumCornerCount];
};

Camera* CameraCreate();
int32_t CameraDestroy(Camera* camera);
// The copy hangs on the same frame and shares the rasters.
Camera* CameraClone(const Camera* camera);
Camera* CameraBeginUpdate(Camera* camera);
Camera* CameraEndUpdate(Camera* camera);
// The defaults: begin makes the camera current, synchronises the dirty
// frames and asks the device; end asks the device and clears the current
// camera.
Camera* CameraBeginUpdateDefault(Camera* camera);
Camera* CameraEndUpdateDefault(Camera* camera);
// Colour: four bytes, red, green, blue, alpha.
Camera* CameraClear(Camera* camera, const uint8_t* colour, int32_t clearFlags);
Camera* CameraShowRaster(Camera* camera, void* window, uint32_t flags);
Camera* CameraSetViewWindow(Camera* camera, const Vector2* window);
Camera* CameraSetViewOffset(Camera* camera, const Vector2* offset);
Camera* CameraSetNearClip(Camera* camera, float distance);
Camera* CameraSetFarClip(Camera* camera, float distance);
Camera* CameraSetProjection(Camera* camera, int32_t projection);
// 0 outside, 1 crossing (touching a plane from inside counts), 2 inside.
int32_t CameraFrustumTestSphere(const Camera* camera, const Sphere* sphere);
// The camera's own sync callback: view matrix, corners, planes and box
// from its frame's world matrix.
void* CameraSync(void* camera);

int32_t CameraRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                             PluginDestructor destructor, PluginCopy copy);
int32_t CameraRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                   PluginStreamGetSize getSize);
PluginRegistry* CameraGetRegistry();

// The camera chunk (type 5), with the stream at its body: a struct of 32
// bytes (view window, offset, near, far, fog, projection), then the
// extension chunk. A shorter struct fails with 0x80000004; a longer one's
// further bytes are skipped. A stored projection other than 1 or 2 leaves
// the camera perspective with 0x80000003 pending.
Camera* CameraStreamRead(Stream* stream);

// The camera module (0x405).
struct CameraModuleArea {
  struct FreeList* cameras;
};
void* CameraModuleOpen(void* instance, int32_t offset, int32_t size);
void* CameraModuleClose(void* instance, int32_t offset, int32_t size);

// Frames on screen: camera begin and end update (the scene, view and
// projection, the render target), camera clear and show raster with the
// vertical-sync switch; and device-loss recovery: the teardown of every
// default-pool resource before a Reset and the rebuild after it.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

struct Camera;

// Standard functions 1 (0, camera), 10 (0, camera), 21 (camera, colour
// bytes, flags) and 20 (raster, window, flags).
int32_t D3D8CameraBeginUpdate(void* unused, void* camera, int32_t unusedNumber);
int32_t D3D8CameraEndUpdate(void* unused, void* camera, int32_t unusedNumber);
int32_t D3D8CameraClear(void* camera, void* colour, int32_t flags);
int32_t D3D8RasterShowRaster(void* raster, void* window, int32_t flags);

// Opens the scene, recovering a lost device first when it can be reset;
// the in-scene flag afterwards.
int32_t D3D8BeginScene();

// The projection of a camera as rows of a row-vector matrix, and its view
// (the inverse of its frame's world matrix, x negated).
void D3D8CameraProjection(const Camera* camera, D3DMATRIX* out);
void D3D8CameraView(const Camera* camera, D3DMATRIX* out);

// Recovery around a Reset: the teardown (safe to repeat), the Reset with
// the windowed desktop-format retry, and the rebuild; a rebuild that
// stopped part way is finished by the next begin update.
void D3D8DeviceTeardown();
HRESULT D3D8DeviceReset();
int32_t D3D8DeviceRebuild();
bool D3D8RebuildPending();

// Cameras: creation, the update bracket, setters, and the view volume.
#include "engine/core/camera.h"

#include <new>

#include "engine/core/chunk_stream.h"
#include "engine/core/core_modules.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"

namespace {

// Memory hints name cameras by their chunk type.
constexpr uint32_t kCameraHint = kHintObjectData | kChunkCamera;

// Starts at the bare Camera size. CameraModuleOpen reads currentSize once to size the free list's
// blocks, so plug-in data must be registered before the module opens to have room behind each
// camera.
PluginRegistry g_registry = PluginRegistryMake(sizeof(Camera));
int32_t g_offset = -1;

FreeList* CameraList() { return EngineModuleArea<CameraModuleArea>(g_offset)->cameras; }

// Maps the clip distances into the device's z range, a ten-thousandth in
// from each end.
void UpdateZ(Camera* camera) {
  // The pair satisfies lo = n * zScale + zShift and hi = f * zScale + zShift, with n and f
  // replaced by their reciprocals in perspective because depth after the divide is linear in 1/z.
  // With near 0.05, far 10 and a device range of 0 to 1, n = 20 and f = 0.1, giving zScale of
  // about -0.05024 and zShift of about 1.00492; near then lands on 0.0001 and far on 0.9999. The
  // clip distances must differ, and be nonzero in perspective.
  const DeviceBlock& device = g_engineInstance->deviceBlock;
  float n = camera->nearPlane, f = camera->farPlane;
  if (camera->projection == kCameraPerspective) {
    n = 1.0f / n;
    f = 1.0f / f;
  }
  const float d = (device.zBufferFar - device.zBufferNear) * 0.0001f;
  const float lo = device.zBufferNear + d;
  const float hi = device.zBufferFar - d;
  camera->zScale = (hi - lo) / (f - n);
  camera->zShift = ((hi + lo) - (n + f) * camera->zScale) * 0.5f;
}

// Defers the work: the dirty frame makes the next synchronisation call CameraSync, which rebuilds
// the view matrix and volume. Without a frame there is no world matrix to build them from.
void Changed(Camera* camera) {
  if (camera->object.frame != nullptr) FrameMarkDirty(camera->object.frame);
}

Vector3 Combine3(const Vector3& a, float x, const Vector3& b, float y, const Vector3& c, float z) {
  return VectorAdd(VectorAdd(VectorScale(a, x), VectorScale(b, y)), VectorScale(c, z));
}

// With an outward normal, dot(normal, point) - distance is positive outside the volume, which is
// the sign CameraFrustumTestSphere relies on.
void SetPlane(FrustumPlane* plane, const Vector3& normal, const Vector3& on) {
  plane->plane.normal = normal;
  plane->plane.distance = VectorDot(normal, on);
  plane->closestX = normal.x >= 0.0f ? 1 : 0;
  plane->closestY = normal.y >= 0.0f ? 1 : 0;
  plane->closestZ = normal.z >= 0.0f ? 1 : 0;
}

// A side plane through corners p, q (near) and their far partner r, its
// normal turned away from the volume's centre.
void SetSidePlane(FrustumPlane* plane, const Vector3& p, const Vector3& q, const Vector3& r, const Vector3& centre) {
  // The normal is brought to unit length so that plane distances can be compared with a sphere's
  // radius. The test against the centre makes the winding of the corners irrelevant, and the
  // distance is taken from p only after any flip.
  Vector3 n = VectorCross(VectorSub(q, p), VectorSub(r, p));
  n = VectorScale(n, VectorRecipSqrt(VectorDot(n, n)));
  if (VectorDot(n, centre) - VectorDot(n, p) > 0.0f) n = VectorScale(n, -1.0f);
  SetPlane(plane, n, p);
}

void UpdateView(Camera* camera, const Matrix& world) {
  const Vector3 &right = world.right, &up = world.up, &at = world.at, &pos = world.pos;
  const float w = camera->viewWindow.x, h = camera->viewWindow.y;
  const float ox = camera->viewOffset.x, oy = camera->viewOffset.y;
  const bool perspective = camera->projection == kCameraPerspective;

  // The matrix maps the view window to 0..1, with 0 on the +right and +up edges. In perspective
  // the result still has to be divided by z: with w = 1, no offset and z = 2, a point 2 along
  // right gives -1 + 1 = 0, and one at -2 gives 2, which is 1 after the divide. In parallel the
  // 0.5 sits in the translation instead, so no divide is needed.
  Vector3 cx, cy;
  float tx, ty;
  if (perspective) {
    cx = VectorAdd(VectorScale(right, -0.5f / w), VectorScale(at, 0.5f + 0.5f * ox / w));
    cy = VectorAdd(VectorScale(up, -0.5f / h), VectorScale(at, 0.5f - 0.5f * oy / h));
    tx = -VectorDot(pos, cx) - 0.5f * ox / w;
    ty = -VectorDot(pos, cy) + 0.5f * oy / h;
  } else {
    cx = VectorAdd(VectorScale(right, -0.5f / w), VectorScale(at, 0.5f * ox / w));
    cy = VectorSub(VectorScale(up, -0.5f / h), VectorScale(at, 0.5f * oy / h));
    tx = 0.5f - VectorDot(pos, cx) - 0.5f * ox / w;
    ty = 0.5f - VectorDot(pos, cy) + 0.5f * oy / h;
  }
  // Points multiply as rows, so each output axis fills a column: cx, cy and at are spread over the
  // x, y and z members. The flags are refreshed last because the rows were written directly.
  Matrix& view = camera->viewMatrix;
  view.right = {cx.x, cy.x, at.x};
  view.up = {cx.y, cy.y, at.y};
  view.at = {cx.z, cy.z, at.z};
  view.pos = {tx, ty, -VectorDot(pos, at)};
  MatrixUpdateFlags(&view, nullptr);

  // The signs walk round the window as (+,+), (-,+), (-,-), (+,-), and the far corners repeat that
  // order, so corner k + 4 is the far partner of corner k. The side planes below depend on this.
  static const float kSx[4] = {1.0f, -1.0f, -1.0f, 1.0f};
  static const float kSy[4] = {1.0f, 1.0f, -1.0f, -1.0f};
  Vector3* corners = camera->frustumCorners;
  for (int k = 0; k < kFrustumCornerCount; ++k) {
    const float z = k < 4 ? camera->nearPlane : camera->farPlane;
    const float sx = kSx[k & 3], sy = kSy[k & 3];
    // The offset shears the volume about distance 1, where its term vanishes: at z = 1 the corners
    // stand at plus and minus w and h whatever the offset. The view window therefore holds half
    // extents.
    const float x = (1.0f - z) * -ox + (perspective ? sx * z * w : sx * w);
    const float y = (1.0f - z) * oy + (perspective ? sy * z * h : sy * h);
    corners[k] = VectorAdd(pos, Combine3(right, x, up, y, at, z));
  }
  Vector3 centre{};
  for (const Vector3& c : camera->frustumCorners) centre = VectorAdd(centre, c);
  centre = VectorScale(centre, 1.0f / kFrustumCornerCount);

  FrustumPlane* planes = camera->frustumPlanes;
  SetPlane(&planes[kFrustumFar], at, corners[4]);
  SetPlane(&planes[kFrustumNear], VectorScale(at, -1.0f), corners[0]);
  // In order, these are the sides towards -right, +up, +right and -up.
  SetSidePlane(&planes[2], corners[1], corners[2], corners[5], centre);
  SetSidePlane(&planes[3], corners[0], corners[1], corners[4], centre);
  SetSidePlane(&planes[4], corners[0], corners[3], corners[4], centre);
  SetSidePlane(&planes[5], corners[2], corners[3], corners[6], centre);
  BoundingBoxFromPoints(&camera->frustumBox, corners, kFrustumCornerCount);
}

Camera* AllocateCamera() {
  // The block is raw storage, hence the placement new. Only the Camera part is set up here;
  // callers must still run the registry's constructors for the plug-in data behind it.
  void* storage = EngineFreeListAlloc(CameraList(), kCameraHint);
  if (storage == nullptr) return nullptr;
  Camera* camera = new (storage) Camera();
  camera->object.header.type = kObjectTypeCamera;
  camera->object.sync = CameraSync;
  camera->beginUpdate = CameraBeginUpdateDefault;
  camera->endUpdate = CameraEndUpdateDefault;
  camera->viewWindow = {1.0f, 1.0f};
  camera->recipViewWindow = {1.0f, 1.0f};
  camera->nearPlane = 0.05f;
  camera->farPlane = 10.0f;
  camera->fogPlane = 5.0f;
  camera->projection = kCameraPerspective;
  camera->viewMatrix.flags = 0;
  UpdateZ(camera);
  return camera;
}

}  // namespace

// Has the untyped signature of the object's sync callback. A camera without a frame keeps the view
// matrix and volume it had.
void* CameraSync(void* object) {
  auto* camera = static_cast<Camera*>(object);
  // Called by the synchronisation, after the frame's world matrix is brought up to date.
  if (camera->object.frame != nullptr) UpdateView(camera, camera->object.frame->world);
  return camera;
}

Camera* CameraCreate() {
  Camera* camera = AllocateCamera();
  if (camera == nullptr) return nullptr;
  PluginRegistryConstructObject(&g_registry, camera);
  return camera;
}

int32_t CameraDestroy(Camera* camera) {
  // A camera destroyed inside its update bracket is no longer current.
  if (g_engineInstance->currentCamera == camera) g_engineInstance->currentCamera = nullptr;
  // Plug-in destructors run first, while the camera is still whole and attached. It must leave its
  // frame before its block goes back to the list, or the frame would still refer to it. The
  // rasters are not destroyed here.
  PluginRegistryDestructObject(&g_registry, camera);
  ObjectUnlinkFrame(&camera->object);
  camera->~Camera();
  EngineFreeListFree(CameraList(), camera);
  return 1;
}

Camera* CameraClone(const Camera* source) {
  Camera* camera = AllocateCamera();
  if (camera == nullptr) return nullptr;
  PluginRegistryConstructObject(&g_registry, camera);
  // The view matrix, corners, planes and box are not copied, since CameraSync derives them from
  // the frame. The z mapping is recomputed from the copied distances, and plug-ins copy last so
  // that they see a finished camera.
  ObjectSetFrame(&camera->object, source->object.frame);
  camera->beginUpdate = source->beginUpdate;
  camera->endUpdate = source->endUpdate;
  camera->viewWindow = source->viewWindow;
  camera->recipViewWindow = source->recipViewWindow;
  camera->viewOffset = source->viewOffset;
  camera->nearPlane = source->nearPlane;
  camera->farPlane = source->farPlane;
  camera->fogPlane = source->fogPlane;
  camera->frameBuffer = source->frameBuffer;
  camera->zBuffer = source->zBuffer;
  camera->projection = source->projection;
  UpdateZ(camera);
  PluginRegistryCopyObject(&g_registry, camera, source);
  return camera;
}

Camera* CameraBeginUpdate(Camera* camera) { return camera->beginUpdate(camera); }
Camera* CameraEndUpdate(Camera* camera) { return camera->endUpdate(camera); }

Camera* CameraBeginUpdateDefault(Camera* camera) {
  // The dirty frames are synchronised before the device is asked, so pending setter changes reach
  // the view matrix the device works from. A replacement callback has to do these steps itself or
  // call this default.
  g_engineInstance->currentCamera = camera;
  FrameHierarchySyncDirty();
  if (EngineStandardFunction(kStdCameraBeginUpdate, nullptr, camera, 0) <= 0) return nullptr;
  return camera;
}

Camera* CameraEndUpdateDefault(Camera* camera) {
  // The camera stays current during the device call and is cleared only once that succeeds.
  if (EngineStandardFunction(kStdCameraEndUpdate, nullptr, camera, 0) <= 0) return nullptr;
  g_engineInstance->currentCamera = nullptr;
  return camera;
}

Camera* CameraClear(Camera* camera, const uint8_t* colour, int32_t clearFlags) {
  if (EngineStandardFunction(kStdCameraClear, camera, const_cast<uint8_t*>(colour), clearFlags) <= 0) return nullptr;
  return camera;
}

Camera* CameraShowRaster(Camera* camera, void* window, uint32_t flags) {
  if (camera->frameBuffer == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorNullArgument);
    return nullptr;
  }
  return RasterShowRaster(camera->frameBuffer, window, flags) != nullptr ? camera : nullptr;
}

Camera* CameraSetViewWindow(Camera* camera, const Vector2* window) {
  camera->viewWindow = *window;
  // The reciprocal is stored alongside and must be kept in step: a window of 0.5 by 0.25 gives 2
  // by 4. Both sizes must be nonzero. The z mapping does not depend on the window.
  camera->recipViewWindow = {1.0f / window->x, 1.0f / window->y};
  Changed(camera);
  return camera;
}

Camera* CameraSetViewOffset(Camera* camera, const Vector2* offset) {
  camera->viewOffset = *offset;
  Changed(camera);
  return camera;
}

Camera* CameraSetNearClip(Camera* camera, float distance) {
  camera->nearPlane = distance;
  // The z mapping changes at once, while the volume waits for the next synchronisation. Each clip
  // setter recomputes from both distances, so near and far can be set in either order.
  UpdateZ(camera);
  Changed(camera);
  return camera;
}

Camera* CameraSetFarClip(Camera* camera, float distance) {
  camera->farPlane = distance;
  UpdateZ(camera);
  Changed(camera);
  return camera;
}

Camera* CameraSetProjection(Camera* camera, int32_t projection) {
  // Checked before anything is changed, so a refused value leaves the old projection in place;
  // CameraStreamRead relies on this to keep a new camera perspective.
  if (projection != kCameraPerspective && projection != kCameraParallel) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorBadArgument, "Invalid projection type specified"));
    return nullptr;
  }
  camera->projection = projection;
  // Needed because only perspective uses reciprocal distances: for 0.05 and 10, f - n is -19.9 in
  // perspective but 9.95 in parallel.
  UpdateZ(camera);
  Changed(camera);
  return camera;
}

int32_t CameraFrustumTestSphere(const Camera* camera, const Sphere* sphere) {
  int32_t result = 2;
  for (const FrustumPlane& p : camera->frustumPlanes) {
    // d is the signed distance of the centre, positive outside. For radius 1, d = 1.5 returns 0 at
    // once, d = -0.5 lowers the result to 1 and d = -3 leaves it at 2. Both comparisons are
    // strict: d = 1 counts as crossing and d = -1 as inside. A sphere outside near an edge may
    // still give 1, as each plane is tested alone. The planes are those of the last
    // synchronisation.
    const float d = VectorDot(p.plane.normal, sphere->center) - p.plane.distance;
    if (d > sphere->radius) return 0;
    if (d > -sphere->radius) result = 1;
  }
  return result;
}

int32_t CameraRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                             PluginDestructor destructor, PluginCopy copy) {
  return PluginRegistryRegister(&g_registry, size, pluginId, constructor, destructor, copy);
}

int32_t CameraRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                   PluginStreamGetSize getSize) {
  return PluginRegistryAttachStream(&g_registry, pluginId, read, write, getSize);
}

// CameraStreamRead uses this to read the plug-in data of a camera it has just created.
PluginRegistry* CameraGetRegistry() { return &g_registry; }

void* CameraModuleOpen(void* instance, int32_t offset, int32_t) {
  // Stored for CameraList, so no camera can be allocated or freed before this has run.
  g_offset = offset;
  auto* area = EngineModuleArea<CameraModuleArea>(offset);
  area->cameras = FreeListCreate(g_registry.currentSize, 4, 0, kHintEngine | kChunkCamera);
  if (area->cameras == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  return instance;
}

void* CameraModuleClose(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<CameraModuleArea>(offset);
  // The list is null if opening failed, and is cleared so that a second close does nothing.
  // Cameras must be destroyed before this, because CameraDestroy returns their blocks to the list.
  if (area->cameras != nullptr) FreeListDestroy(area->cameras);
  area->cameras = nullptr;
  return instance;
}

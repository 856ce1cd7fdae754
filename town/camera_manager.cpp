// The camera manager: slots, the update bracket, clearing, presentation,
// view windows, placing cameras, the idle free-fly camera, screenshots and
// the blur target.
#include "town/camera_manager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/intersection.h"
#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "engine/core/render_state.h"
#include "engine/core/texture.h"
#include "app_state/this_app_data.h"
#include "base/engine_platform_seam.h"
#include "base/screen_quad_seam.h"
#include "base/platform.h"
#include "media/input_map.h"
#include "town/camera_spline.h"

CameraManager g_cameraManager;

namespace {

// Red, green, blue, alpha, one colour for all the slots. SetBackgroundColour leaves its colour
// here for later ClearCurrentCamera calls, and BeginUpdate(true) on a slot leaves it black.
uint8_t s_clearColour[4] = {0, 0, 0, 255};
Image* s_captureImage = nullptr;
// In degrees and held once, not per camera: AddCameraPitchYaw measures its limit from the pitch
// last kept here.
float s_pitch = 0.0f;
float s_yaw = 0.0f;

// The shells have no pixels of their own; RasterSubRaster points them at part of a parent raster,
// whose pixels they then share.
constexpr uint32_t kCameraShell = kRasterCamera | kRasterDontAllocate;          // 130
constexpr uint32_t kZShell = kRasterZBuffer | kRasterDontAllocate;              // 129
constexpr uint32_t kCameraTextureShell = kRasterCameraTexture | kRasterDontAllocate;  // 133
constexpr int32_t kClearColour = 1;
constexpr int32_t kClearZ = 2;
constexpr int32_t kFarthestDepth = -1;  // every bit set
constexpr int32_t kClearColourAndZ = 3;
constexpr float kDegreesPerRadian = 180.0f / 3.1415927f;

// The engine's objects may be touched only while it runs: the static
// manager outlives the engine at process exit.
bool EngineRunning() { return EngineGetState() == kEngineStateStarted; }

// Unlinks in the order camera, parent, frame, so that neither the camera nor a parent is left
// pointing at a destroyed frame. The camera itself lives on without one.
void DestroyFrameOf(Camera* camera) {
  Frame* frame = camera->object.frame;
  if (frame == nullptr) return;
  ObjectUnlinkFrame(&camera->object);
  camera->object.frame = nullptr;
  if (frame->parent != nullptr) FrameRemoveChild(frame);
  FrameDestroy(frame);
}

Vector3 Normalised(const Vector3& v) {
  Vector3 out;
  VectorNormalize(&out, &v);
  return out;
}

void TranslateFrame(Frame* frame, const Vector3& v) { FrameTranslate(frame, &v, kCombinePostConcat); }

// Scale across the longer side, the other in proportion.
void FitWindowTo(Camera* camera, int32_t width, int32_t height, float size) {
  if (width <= 0 || height <= 0) return;
  Vector2 window;
  // With size 0.4, 800 x 600 gives 0.4 by 0.3 and 600 x 800 gives 0.3 by 0.4; a square takes the
  // second branch and gets size both ways.
  if (width > height) {
    window = Vector2{size, static_cast<float>(height) * size / static_cast<float>(width)};
  } else {
    window = Vector2{static_cast<float>(width) * size / static_cast<float>(height), size};
  }
  CameraSetViewWindow(camera, &window);
}

// Rotates a frame about an axis through a point, after its present
// transform.
void RotateFrameAbout(Frame* frame, const Vector3& pivot, const Vector3& axis, float angle) {
  // FrameRotate turns about the origin, so the pivot is carried there first and back afterwards.
  TranslateFrame(frame, VectorScale(pivot, -1.0f));
  FrameRotate(frame, &axis, angle, kCombinePostConcat);
  TranslateFrame(frame, pivot);
}

// Where the line meets the plane {p : normal . p = distance}; the line's
// end when it runs along the plane.
Vector3 MeetPlane(const Line& line, const Vector3& normal, float distance) {
  const Vector3 direction = VectorSub(line.end, line.start);
  const float along = VectorDot(normal, direction);
  if (along == 0.0f) return line.end;
  // t is not held to 0..1, so the meeting point may lie beyond either end. For normal (0, 0, 1),
  // distance 5 and a line from z = 1 to z = 2, t = (5 - 1) / 1 = 4 and the point has z = 5.
  const float t = (distance - VectorDot(normal, line.start)) / along;
  return VectorAdd(line.start, VectorScale(direction, t));
}

}  // namespace

CameraManager::CameraManager() {
  for (int i = 0; i < kSlotCount; ++i) {
    viewScale_[i] = 0.4f;
    viewFactor_[i] = 1.11f;
    state_[i] = kIdleState;
    shape_[i][0] = 1.0f;
    shape_[i][1] = 0.75f;
  }
}

// The static manager dies at process exit. After a normal shutdown every
// slot it made is empty already; after a start-up that ended early the
// engine still holds the cameras and their rasters, and destroying the
// cameras alone would only cut the rasters loose. Either way the engine is
// not touched here: what is left goes with the process.
bool CameraManager::CreateCamera(Raster* colour, Raster* z, int slot) {
  if (!ValidSlot(slot)) return false;
  // The slot becomes current before the camera is made, and stays so even when a step below fails.
  current_ = slot;
  // A slot made again gives up its old camera first (its rasters stay
  // with whoever made them).
  if (cameras_[slot] != nullptr) DestroyCamera(slot, false);
  Camera* camera = CameraCreate();
  if (camera == nullptr) return false;
  Frame* frame = FrameCreate();
  if (frame == nullptr) {
    CameraDestroy(camera);
    return false;
  }
  ObjectSetFrame(&camera->object, frame);
  cameras_[slot] = camera;
  frames_[slot] = frame;
  // Needs frames_[slot] filled in, since SetCameraFrame finds the frame through it. The camera
  // starts at the origin looking along +z.
  PointCamera(Vector3{0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, 1.0f}, slot);
  // Without a colour raster both are replaced by empty shells, a z passed in included, until
  // ResizeCameraRasters gives the slot a rectangle of another's.
  if (colour == nullptr) {
    colour = RasterCreate(0, 0, 0, kCameraShell);
    z = RasterCreate(0, 0, 0, kZShell);
  }
  camera->frameBuffer = colour;
  lastZ_ = z;
  if (z != nullptr) camera->zBuffer = z;
  if (CameraBeginUpdate(camera) != nullptr) CameraEndUpdate(camera);
  return true;
}

void CameraManager::DestroyCamera(int slot, bool destroyRasters) {
  DestroySplineFiles();
  if (!ValidSlot(slot)) return;
  Camera* camera = cameras_[slot];
  // The temporary camera belongs to whoever handed it in, so it is not destroyed here; for it, as
  // after the engine has stopped, only the slot's entries are cleared below.
  if (camera != nullptr && camera != temporary_ && EngineRunning()) {
    DestroyFrameOf(camera);
    if (destroyRasters) {
      if (camera->frameBuffer != nullptr) RasterDestroy(camera->frameBuffer);
      if (camera->zBuffer != nullptr) RasterDestroy(camera->zBuffer);
    }
    // Rasters not destroyed here stay with their maker, so the camera lets go of both before it is
    // destroyed.
    camera->frameBuffer = nullptr;
    camera->zBuffer = nullptr;
    CameraDestroy(camera);
  }
  cameras_[slot] = nullptr;
  frames_[slot] = nullptr;
  updating_[slot] = 0;
  state_[slot] = kIdleState;
}

bool CameraManager::CloneCamera(int from, int to) {
  if (!ValidSlot(from) || !ValidSlot(to) || cameras_[from] == nullptr) return false;
  Camera* copy = CameraClone(cameras_[from]);
  if (copy == nullptr) return false;
  cameras_[to] = copy;
  return true;
}

void CameraManager::ResizeCameraRasters(int slot, int sourceSlot, int x, int y, int width, int height) {
  if (!ValidSlot(slot) || !ValidSlot(sourceSlot)) return;
  Camera* camera = cameras_[slot];
  if (camera == nullptr) return;
  // The old rasters are destroyed, not handed back, so a slot whose rasters someone else still
  // uses must not be passed.
  if (camera->frameBuffer != nullptr) RasterDestroy(camera->frameBuffer);
  if (camera->zBuffer != nullptr) RasterDestroy(camera->zBuffer);
  camera->frameBuffer = nullptr;
  camera->zBuffer = nullptr;
  Raster* colour = RasterCreate(0, 0, 0, kCameraShell);
  Raster* z = RasterCreate(0, 0, 0, kZShell);
  if (colour == nullptr || z == nullptr) {
    // Nothing half made stays behind.
    if (colour != nullptr) RasterDestroy(colour);
    if (z != nullptr) RasterDestroy(z);
    return;
  }
  Camera* source = cameras_[sourceSlot];
  if (source != nullptr && source->frameBuffer != nullptr && source->zBuffer != nullptr) {
    const Rect rectangle{x, y, width, height};
    // No pixels are copied: drawing through this slot lands in the source's rasters, which must
    // outlive it. With 204, 59, 820, 605 the slot's pixel (0, 0) is the source's (204, 59).
    RasterSubRaster(colour, source->frameBuffer, &rectangle);
    RasterSubRaster(z, source->zBuffer, &rectangle);
  }
  camera->frameBuffer = colour;
  camera->zBuffer = z;
}

void CameraManager::CreateOverlayRaster(Raster* parent) {
  DestroyOverlayRaster();
  if (parent == nullptr) return;
  Raster* overlay = RasterCreate(0, 0, 0, kCameraTextureShell);
  if (overlay == nullptr) return;
  const Rect whole{0, 0, parent->width, parent->height};
  if (RasterSubRaster(overlay, parent, &whole) == nullptr) {
    RasterDestroy(overlay);
    return;
  }
  overlay_ = overlay;
}

void CameraManager::DestroyOverlayRaster() {
  if (overlay_ != nullptr && EngineRunning()) RasterDestroy(overlay_);
  overlay_ = nullptr;
}

// Returns the slot that was current, which the caller passes to SelectCamera to go back. The
// camera stays the caller's, and DestroyCamera passes over it.
int CameraManager::SetTemporaryCamera(Camera* camera) {
  // A replaced camera with an open update is closed here, since its flag is about to be lost; the
  // same camera set again keeps its open update.
  if (temporary_ != nullptr && temporary_ != camera && temporaryUpdating_ != 0) CameraEndUpdate(temporary_);
  if (temporary_ != camera) temporaryUpdating_ = 0;
  const int previous = current_;
  temporary_ = camera;
  cameras_[kTemporarySlot] = camera;
  // The root of the camera's frame hierarchy is kept, not the camera's own frame; for a frame
  // without a parent they are the same.
  frames_[kTemporarySlot] =
      camera != nullptr && camera->object.frame != nullptr ? FrameGetRoot(camera->object.frame) : nullptr;
  current_ = kTemporarySlot;
  return previous;
}

int CameraManager::SelectCamera(int slot) {
  // An empty or invalid slot changes nothing, the temporary camera included; -1 is the sign of it.
  if (!ValidSlot(slot) || cameras_[slot] == nullptr) return -1;
  if (temporary_ != nullptr) {
    if (temporaryUpdating_ != 0) CameraEndUpdate(temporary_);
    temporary_ = nullptr;
    temporaryUpdating_ = 0;
  }
  cameras_[kTemporarySlot] = nullptr;
  frames_[kTemporarySlot] = nullptr;
  const int previous = current_;
  current_ = slot;
  return previous;
}

Camera* CameraManager::GetCamera(int slot) const { return ValidSlot(slot) ? cameras_[slot] : nullptr; }
Frame* CameraManager::GetFrame(int slot) const { return ValidSlot(slot) ? frames_[slot] : nullptr; }
int32_t CameraManager::GetState(int slot) const { return ValidSlot(slot) ? state_[slot] : -1; }
void CameraManager::SetState(int slot, int32_t state) {
  if (ValidSlot(slot)) state_[slot] = state;
}
bool CameraManager::IsUpdating(int slot) const { return ValidSlot(slot) && updating_[slot] != 0; }

// Gives the at axis, the viewing direction; the right axis comes from GetCameraRightVector. Like
// its neighbours it leaves *out untouched when the slot has no frame, so callers set a default
// first.
void CameraManager::GetCameraRight(Vector3* out) const {
  Frame* frame = frames_[current_];
  if (out != nullptr && frame != nullptr) *out = frame->modelling.at;
}
void CameraManager::GetCameraAt(Vector3* out) const {
  Frame* frame = frames_[current_];
  if (out != nullptr && frame != nullptr) *out = frame->modelling.pos;
}
void CameraManager::GetCameraBack(Vector3* out) const {
  Frame* frame = frames_[current_];
  if (out != nullptr && frame != nullptr) *out = VectorScale(frame->modelling.at, -1.0f);
}
void CameraManager::GetCameraUp(Vector3* out) const {
  Frame* frame = frames_[current_];
  if (out != nullptr && frame != nullptr) *out = frame->modelling.up;
}
void CameraManager::GetCameraRightVector(Vector3* out) const {
  Frame* frame = frames_[current_];
  if (out != nullptr && frame != nullptr) *out = frame->modelling.right;
}
// Points into the live frame: whoever writes through it must also mark the frame dirty, as
// SetCameraFrame does.
Matrix* CameraManager::GetCameraMatrix() const {
  Frame* frame = frames_[current_];
  return frame != nullptr ? &frame->modelling : nullptr;
}
Vector3* CameraManager::GetCameraAtPointer() const {
  Frame* frame = frames_[current_];
  return frame != nullptr ? &frame->modelling.at : nullptr;
}
Vector3* CameraManager::GetCameraUpPointer() const {
  Frame* frame = frames_[current_];
  return frame != nullptr ? &frame->modelling.up : nullptr;
}
Matrix* CameraManager::GetViewMatrix() const {
  Camera* camera = cameras_[current_];
  return camera != nullptr ? &camera->viewMatrix : nullptr;
}

int CameraManager::GetFacingSign(int slot) const {
  Frame* frame = GetFrame(Resolve(slot));
  if (frame == nullptr) return 1;
  return frame->modelling.at.z >= 0.0f ? 1 : -1;
}

// Zero looks along +z, 90 along +x, -90 along -x, and 180 or -180 along -z.
float CameraManager::GetHeadingDegrees(int slot) const {
  Frame* frame = GetFrame(Resolve(slot));
  if (frame == nullptr) return 0.0f;
  return std::atan2(frame->modelling.at.x, frame->modelling.at.z) * 180.0f / 3.1415927f;
}

float CameraManager::GetNearClip() const {
  if (slotPaths_[current_] != nullptr) return slotPaths_[current_]->GetNearClip();
  Camera* camera = cameras_[current_];
  return camera != nullptr ? camera->nearPlane : 0.0f;
}

float CameraManager::GetFarClip() const {
  if (slotPaths_[current_] != nullptr) return slotPaths_[current_]->GetFarClip();
  Camera* camera = cameras_[current_];
  return camera != nullptr ? camera->farPlane : 0.0f;
}

// Returns true with the update open. On a slot, a second call before EndUpdate changes nothing,
// not even clearing when asked; a temporary camera's open update is instead ended and begun anew.
bool CameraManager::BeginUpdate(bool clearToBlack) {
  if (g_platform != nullptr) g_platform->Begin2D();
  if (temporary_ != nullptr) {
    if (temporaryUpdating_ != 0) {
      CameraEndUpdate(temporary_);
      temporaryUpdating_ = 0;
    }
    if (clearToBlack && CameraClear(temporary_, s_clearColour, kClearColourAndZ) == nullptr) return false;
    if (CameraBeginUpdate(temporary_) == nullptr) return false;
    temporaryUpdating_ = 1;
    return true;
  }
  if (updating_[current_] != 0) return true;
  Camera* camera = cameras_[current_];
  if (clearToBlack) {
    s_clearColour[0] = 0;
    s_clearColour[1] = 0;
    s_clearColour[2] = 0;
    s_clearColour[3] = 255;
    if (camera != nullptr && CameraClear(camera, s_clearColour, kClearColourAndZ) == nullptr) return false;
  }
  if (camera != nullptr && CameraBeginUpdate(camera) == nullptr) return false;
  updating_[current_] = 1;
  return true;
}

// A temporary camera lasts for one bracket: it is dropped here even when ending fails. current_
// still names the temporary slot afterwards, so the caller goes back with SelectCamera and the
// number SetTemporaryCamera gave.
bool CameraManager::EndUpdate() {
  if (g_platform != nullptr) g_platform->End2D();
  if (temporary_ != nullptr) {
    // A temporary camera whose update never began is only forgotten.
    const bool ended = temporaryUpdating_ == 0 || CameraEndUpdate(temporary_) != nullptr;
    if (cameras_[kTemporarySlot] == temporary_) {
      cameras_[kTemporarySlot] = nullptr;
      frames_[kTemporarySlot] = nullptr;
    }
    temporary_ = nullptr;
    temporaryUpdating_ = 0;
    return ended;
  }
  if (updating_[current_] == 0) return true;
  Camera* camera = cameras_[current_];
  const bool ended = camera == nullptr || CameraEndUpdate(camera) != nullptr;
  updating_[current_] = 0;
  return ended;
}

// Clears colour and depth at once; the colour is stored even when there is no camera and the
// answer is false.
bool CameraManager::SetBackgroundColour(uint8_t red, uint8_t green, uint8_t blue) {
  s_clearColour[0] = red;
  s_clearColour[1] = green;
  s_clearColour[2] = blue;
  s_clearColour[3] = 255;
  Camera* camera = cameras_[current_];
  if (camera == nullptr) return false;
  return CameraClear(camera, s_clearColour, kClearColourAndZ) != nullptr;
}

bool CameraManager::ClearCurrentCamera(int32_t flags) {
  Camera* camera = cameras_[current_];
  if (camera == nullptr) return false;
  return CameraClear(camera, s_clearColour, flags) != nullptr;
}

namespace {

// A missing inner raster cannot spill, so it passes. Besides the same raster, only a direct part
// of a whole one counts: slot 13's sub-raster lies inside slot 2's, but a part of a part is not
// looked for.
bool RasterInside(const Raster* inner, const Raster* outer) {
  if (inner == nullptr) return true;
  if (outer == nullptr) return false;
  if (inner == outer) return true;
  const bool outerWhole = outer->parent == nullptr || outer->parent == outer;
  return outerWhole && inner->parent == outer;
}

}  // namespace

bool CameraManager::CurrentCameraInside(int slot) const {
  if (!ValidSlot(slot)) return false;
  const Camera* current = cameras_[current_];
  const Camera* outer = cameras_[slot];
  if (current == nullptr || outer == nullptr) return false;
  return RasterInside(current->frameBuffer, outer->frameBuffer) && RasterInside(current->zBuffer, outer->zBuffer);
}

const uint8_t* CameraManager::GetClearColour() { return s_clearColour; }

void CameraManager::ShowRaster(bool vsync) {
  if (screenshotCountdown_ != 0) {
    --screenshotCountdown_;
    if (screenshotCountdown_ == 0) TakeScreenshot(1);
  }
  Camera* camera = cameras_[current_];
  if (camera != nullptr && g_enginePlatformSeam.showRaster != nullptr) g_enginePlatformSeam.showRaster(camera, vsync);
}

// Sets the camera alone, whereas SetNearClip and SetFarClip also change the slot's path, whose
// planes the getters prefer.
void CameraManager::SetClipPlanes(float nearPlane, float farPlane) {
  Camera* camera = cameras_[current_];
  if (camera == nullptr) return;
  CameraSetNearClip(camera, nearPlane);
  CameraSetFarClip(camera, farPlane);
}

void CameraManager::SetNearClip(float distance) {
  if (cameras_[current_] != nullptr) CameraSetNearClip(cameras_[current_], distance);
  if (CameraSpline* path = slotPaths_[current_]) path->SetClipPlanes(distance, path->GetFarClip());
}

void CameraManager::SetFarClip(float distance) {
  if (cameras_[current_] != nullptr) CameraSetFarClip(cameras_[current_], distance);
  if (CameraSpline* path = slotPaths_[current_]) path->SetClipPlanes(path->GetNearClip(), distance);
}

void CameraManager::SetPerspective(int slot) {
  Camera* camera = GetCamera(Resolve(slot));
  if (camera != nullptr) CameraSetProjection(camera, kCameraPerspective);
}

void CameraManager::SetParallel(int slot) {
  Camera* camera = GetCamera(Resolve(slot));
  if (camera != nullptr) CameraSetProjection(camera, kCameraParallel);
}

// The slot index is used as it is, so callers check it first. The window is scale x factor x
// shape: 0.5 x 1.11 = 0.555 by 0.555 x 0.75 = 0.416.
void CameraManager::ApplyViewWindow(int slot) {
  Camera* camera = cameras_[slot];
  if (camera == nullptr) return;
  const float size = viewScale_[slot] * viewFactor_[slot];
  const Vector2 window{size * shape_[slot][0], size * shape_[slot][1]};
  CameraSetViewWindow(camera, &window);
}

// The value is the window's scale, not an angle; a larger one shows more. It is kept in the slot
// even when no camera is there yet.
void CameraManager::SetFieldOfView(float scale, int slot) {
  slot = Resolve(slot);
  if (!ValidSlot(slot)) return;
  viewScale_[slot] = scale;
  ApplyViewWindow(slot);
}

float CameraManager::GetFieldOfView() const {
  if (state_[0] >= 0 && state_[0] <= 3) return viewScale_[0];
  return viewScale_[current_];
}

// Only stores the shape; the window follows at the next SetFieldOfView, or at a RefitViewWindow
// that takes the stored shape.
void CameraManager::SetViewWindowShape(int slot, float width, float height) {
  slot = Resolve(slot);
  if (!ValidSlot(slot)) return;
  shape_[slot][0] = width;
  shape_[slot][1] = height;
}

// Here -1 means all the slots, not the current one as in the neighbouring methods. Wide gives
// 1.3333 / 0.75 = 1.78, 16:9, otherwise 1 / 0.75 = 1.33, 4:3; like SetViewWindowShape it changes
// no camera yet.
void CameraManager::SetWideAspect(bool wide, int slot) {
  if (slot != -1 && !ValidSlot(slot)) return;
  wide_ = wide ? 1 : 0;
  const float width = wide ? 1.3333334f : 1.0f;
  for (int i = 0; i < kSlotCount; ++i) {
    if (slot != -1 && i != slot) continue;
    shape_[i][0] = width;
    shape_[i][1] = 0.75f;
  }
}

void CameraManager::RefitViewWindow(int slot) {
  slot = Resolve(slot);
  Camera* camera = GetCamera(slot);
  if (camera == nullptr || camera->frameBuffer == nullptr) return;
  // The device's mode description: width, height, depth, flags (bit 0:
  // full screen), then words this does not read.
  uint32_t mode[16] = {};
  const bool fullScreen = EngineGetVideoModeInfo(mode, EngineGetCurrentVideoMode()) != nullptr && (mode[3] & 1) != 0;
  int32_t width = camera->frameBuffer->width;
  int32_t height = camera->frameBuffer->height;
  if (fullScreen) {
    width = static_cast<int32_t>(mode[0]);
    height = static_cast<int32_t>(mode[1]);
  }
  const Rect rectangle{0, 0, width, height};
  // A raster that is its own parent or has none is a whole one and keeps its size; only
  // sub-rasters are laid again over their parents.
  for (Raster* raster : {camera->frameBuffer, camera->zBuffer}) {
    if (raster != nullptr && raster->parent != nullptr && raster->parent != raster) {
      RasterSubRaster(raster, raster->parent, &rectangle);
    }
  }
  // Full screen uses the slot's stored shape; in a window the proportions come from the raster, so
  // 800 x 600 at 0.444 gives 0.444 by 0.333.
  if (fullScreen || width <= 0 || height <= 0) {
    ApplyViewWindow(slot);
    return;
  }
  FitWindowTo(camera, width, height, viewScale_[slot] * viewFactor_[slot]);
}

// True only for a point in front of the camera. *out is filled for points behind it too, so
// callers must look at the result; at depth zero in perspective *out holds the undivided view
// position.
bool CameraManager::WorldToScreen(const Vector3& point, Vector3* out, int slot, float* depth,
                                  const ScreenViewport* viewport, bool addRasterOffset) const {
  if (out == nullptr) return false;
  slot = Resolve(slot);
  if (!ValidSlot(slot)) return false;
  const Camera* camera = GetCamera(slot);
  if (camera == nullptr && g_engineInstance != nullptr) {
    camera = static_cast<const Camera*>(g_engineInstance->currentCamera);
  }
  if (camera == nullptr) return false;
  Vector3 view;
  VectorTransformPoint(&view, &point, &camera->viewMatrix);
  if (depth != nullptr) *depth = view.z;
  const Raster* raster = camera->frameBuffer;
  const float width = raster != nullptr ? static_cast<float>(raster->width) : 0.0f;
  const float height = raster != nullptr ? static_cast<float>(raster->height) : 0.0f;
  if (camera->projection == kCameraPerspective) {
    if (view.z == 0.0f) {
      *out = view;
      return false;
    }
    // After the division x and y run from 0 to 1 across the window: view (2, 1, 4) on 1024 x 768
    // gives (0.5 x 1024, 0.25 x 768) = (512, 192).
    out->x = view.x / view.z * width;
    out->y = view.y / view.z * height;
  } else {
    out->x = view.x * width;
    out->y = view.y * height;
    if (addRasterOffset && raster != nullptr) {
      out->x += static_cast<float>(raster->offsetX);
      out->y += static_cast<float>(raster->offsetY);
    }
  }
  out->z = view.z;
  // Turns pixels into fractions of the viewport: x = 614 with left 204 and width 820 gives 410 /
  // 820 = 0.5. A zero size skips the division and leaves pixels.
  if (viewport != nullptr) {
    out->x -= viewport->left;
    out->y -= viewport->top;
    if (viewport->width != 0.0f) out->x /= viewport->width;
    if (viewport->height != 0.0f) out->y /= viewport->height;
  }
  return view.z > 0.0f;
}

float CameraManager::GetRasterWidth(int slot) const {
  const Camera* camera = GetCamera(Resolve(slot));
  return camera != nullptr && camera->frameBuffer != nullptr ? static_cast<float>(camera->frameBuffer->width) : 0.0f;
}

float CameraManager::GetRasterHeight(int slot) const {
  const Camera* camera = GetCamera(Resolve(slot));
  return camera != nullptr && camera->frameBuffer != nullptr ? static_cast<float>(camera->frameBuffer->height)
                                                             : 0.0f;
}

bool CameraManager::ClearZ() {
  Camera* camera = GetCurrentCamera();
  if (camera == nullptr || camera->zBuffer == nullptr) return false;
  return CameraClear(camera, s_clearColour, kClearZ) != nullptr;
}

bool CameraManager::ClearZRect(const Rect& rectangle) {
  Camera* camera = GetCurrentCamera();
  if (camera == nullptr || camera->zBuffer == nullptr) return false;
  // RasterClearRect works on the raster on top of the context stack, so the z buffer is pushed
  // first, and popped even when the clear fails, to leave the stack as found.
  if (RasterPushContext(camera->zBuffer) == nullptr) return false;
  const bool cleared = RasterClearRect(&rectangle, kFarthestDepth) != 0;
  RasterPopContext();
  return cleared;
}

// The caller owns the result, rasters and frame included, and gives it back through
// DestroyEngineCamera. It has no slot.
Camera* CameraManager::CreateOffscreenCamera(int width, int height, bool withZ) {
  if (width <= 0 || height <= 0) return nullptr;
  Frame* frame = FrameCreate();
  Camera* camera = frame != nullptr ? CameraCreate() : nullptr;
  if (camera == nullptr) {
    if (frame != nullptr) FrameDestroy(frame);
    return nullptr;
  }
  ObjectSetFrame(&camera->object, frame);
  camera->frameBuffer = RasterCreate(width, height, 0, kRasterCamera);
  if (withZ) camera->zBuffer = RasterCreate(width, height, 0, kRasterZBuffer);
  if (camera->frameBuffer == nullptr || (withZ && camera->zBuffer == nullptr)) {
    DestroyEngineCamera(camera);
    return nullptr;
  }
  camera->zShift *= 0.5f;
  return camera;
}

// The size comes from the rectangle, or else from the raster; a full-screen mode overrides both,
// and no size at all leaves the window as it is.
void CameraManager::FitViewWindow(Camera* camera, const Rect* rectangle, float scale) {
  if (camera == nullptr) return;
  int32_t width = 0;
  int32_t height = 0;
  if (rectangle != nullptr) {
    width = rectangle->w;
    height = rectangle->h;
  } else if (camera->frameBuffer != nullptr) {
    width = camera->frameBuffer->width;
    height = camera->frameBuffer->height;
  }
  uint32_t mode[16] = {};
  if (EngineGetVideoModeInfo(mode, EngineGetCurrentVideoMode()) != nullptr && (mode[3] & 1) != 0) {
    width = static_cast<int32_t>(mode[0]);
    height = static_cast<int32_t>(mode[1]);
  }
  FitWindowTo(camera, width, height, scale);
}

void CameraManager::SetCameraFrame(const Vector3& position, const Vector3& at, const Vector3& up,
                                   const Vector3& right, int slot) {
  Frame* frame = GetFrame(Resolve(slot));
  if (frame == nullptr) return;
  // The axes are taken as given, so the caller must pass unit vectors at right angles to one
  // another.
  frame->modelling.right = right;
  frame->modelling.up = up;
  frame->modelling.at = at;
  frame->modelling.pos = position;
  // The fields were written past the engine's own functions, so the matrix and the frame both have
  // to be told of the change before derived matrices are used again.
  MatrixMarkChanged(&frame->modelling);
  FrameMarkDirty(frame);
}

void CameraManager::PointCamera(const Vector3& position, const Vector3& direction, int slot) {
  const Vector3 at = Normalised(direction);
  // Direction (0, 0, 1) gives right = (0, 1, 0) x (0, 0, 1) = (1, 0, 0) and up = (0, 1, 0). A
  // direction straight up or down has a zero cross product and so no right axis; callers must keep
  // off it.
  const Vector3 right = Normalised(VectorCross(Vector3{0.0f, 1.0f, 0.0f}, at));
  const Vector3 up = Normalised(VectorCross(at, right));
  SetCameraFrame(position, at, up, right, slot);
}

void CameraManager::LookAtPoint(const Vector3& from, const Vector3& to, int slot) {
  PointCamera(from, Normalised(VectorSub(to, from)), slot);
}

void CameraManager::ApplyEngineCamera(Camera* source, bool withClipPlanes) {
  if (source == nullptr || source->object.frame == nullptr || cameras_[current_] == nullptr) return;
  const Matrix* world = FrameGetWorldMatrix(source->object.frame);
  // The world matrix counts because the source may hang from a parent frame. Only position and
  // direction are taken over; PointCamera builds a level up axis, so a roll is lost.
  PointCamera(world->pos, world->at, -1);
  if (withClipPlanes) SetClipPlanes(source->nearPlane, source->farPlane);
  // ApplyViewWindow multiplies by the factor again, so it is divided out first: 0.555 / 1.11 = 0.5
  // is stored and 0.555 returns as the window, for a shape width of 1.
  SetFieldOfView(source->viewWindow.x / viewFactor_[current_], -1);
}

// Slots are taken literally, without -1 for the current one. The child's own placing is lost:
// identity puts it exactly on the parent, and from then on it moves along.
void CameraManager::AttachCameraFrame(int childSlot, int parentSlot) {
  Frame* child = GetFrame(childSlot);
  Frame* parent = GetFrame(parentSlot);
  if (child == nullptr || parent == nullptr || child == parent) return;
  if (child->parent != nullptr) FrameRemoveChild(child);
  FrameSetIdentity(child);
  FrameAddChild(parent, child);
}

void CameraManager::ToggleMirror() {
  EndUpdate();
  mirror_ ^= 1;
  Frame* frame = frames_[current_];
  if (frame != nullptr) {
    Matrix& m = frame->modelling;
    // Negating each y mirrors the camera in the plane y = 0: a position (3, 5, 2) becomes (3, -5,
    // 2). A second call undoes it.
    m.right.y = -m.right.y;
    m.up.y = -m.up.y;
    m.at.y = -m.at.y;
    m.pos.y = -m.pos.y;
    FrameMarkDirty(frame);
  }
  BeginUpdate(false);
  // Mirroring reverses the winding of triangles on the screen, so the culled side has to swap with
  // it.
  EngineRenderStateSet(kEngineStateCullMode, mirror_ != 0 ? kRenderCullCounterClockwise : kRenderCullClockwise);
}

void CameraManager::GetNearPlaneCorners(float out[12]) const {
  Camera* camera = cameras_[current_];
  if (out == nullptr || camera == nullptr || camera->object.frame == nullptr) return;
  const Matrix* world = FrameGetWorldMatrix(camera->object.frame);
  const float h = g_platform != nullptr ? static_cast<float>(g_platform->GetScreenHeight()) : 0.0f;
  const Vector2 pixels[4] = {{1.0f, 1.0f}, {1.0f, h}, {h, 0.0f}, {h, h}};
  const float distance = VectorDot(world->at, world->pos) + camera->nearPlane;
  for (int i = 0; i < 4; ++i) {
    Line ray{};
    if (CameraPixelToRay(camera, &ray, &pixels[i]) == nullptr) return;
    const Vector3 p = VectorAdd(MeetPlane(ray, world->at, distance), VectorScale(world->at, 0.00001f));
    out[3 * i] = p.x;
    out[3 * i + 1] = p.y;
    out[3 * i + 2] = p.z;
  }
}

void CameraManager::GetFarPlaneCorners(float out[12]) const {
  Camera* camera = cameras_[current_];
  Frame* frame = frames_[current_];
  if (out == nullptr || camera == nullptr || frame == nullptr) return;
  const Matrix& m = frame->modelling;
  const Vector2 pixels[4] = {{0.0f, 0.0f}, {0.0f, 512.0f}, {640.0f, 0.0f}, {640.0f, 512.0f}};
  const float distance = VectorDot(m.at, m.pos) + camera->farPlane;
  for (int i = 0; i < 4; ++i) {
    Line ray{};
    if (CameraPixelToRay(camera, &ray, &pixels[i]) == nullptr) return;
    Vector3 p = VectorAdd(MeetPlane(ray, m.at, distance), m.pos);
    p = VectorSub(p, VectorScale(m.at, 0.00001f));
    out[3 * i] = p.x;
    out[3 * i + 1] = p.y;
    out[3 * i + 2] = p.z;
  }
}

// Slot 2's state turns flying on, in the range 0 to 3, while the current slot's camera is the one
// moved. Its own state picks the speed if it lies in that range, else slot 2's does.
bool CameraManager::Update(CInputMap* input) {
  const int32_t state = state_[2];
  if (state < 0 || state > 3 || input == nullptr) return true;
  static const float kSpeeds[4] = {12.0f, 40.0f, 96.0f, 120.0f};
  const int32_t own = state_[current_];
  const float s = own >= 0 && own <= 3 ? kSpeeds[own] : kSpeeds[state];
  float strafe = 0.0f, climb = 0.0f, forward = 0.0f, yaw = 0.0f, pitch = 0.0f;
  const int32_t control = g_app != nullptr ? g_app->GetCameraControl() : -1;
  if (input->IsActionDown(7, false, false)) {
    if (!input->IsActionDown(9, false, false)) {
      if (input->IsActionDown(11, false, false)) {
        strafe = -s;
      } else {
        climb = s;
      }
    }
  } else if (input->IsActionDown(6, false, false)) {
    if (!input->IsActionDown(9, false, false)) {
      if (input->IsActionDown(11, false, false)) {
        strafe = s;
      } else {
        SetFieldOfView(std::fmin(GetFieldOfView() + 0.01f, 1.2f), -1);
      }
    }
  } else if (input->IsActionDown(8, false, false) && control == -1) {
    SetFieldOfView(std::fmax(GetFieldOfView() - 0.01f, 0.05f), -1);
  } else if (input->IsActionDown(5, false, false)) {
    climb = -s;
  } else {
    input->IsActionDown(9, true, false);
  }
  const float axis0 = input->GetAxis0(), axis1 = input->GetAxis1();
  const float axis2 = input->GetAxis2(), axis3 = input->GetAxis3();
  // Truncation makes a dead zone: at s = 12, an axis of 0.03 gives 0.9 and so no turn, 0.5 gives
  // 15, later 15 x 0.01 = 0.15 degrees. A strafe from axis 2 replaces one set by the actions.
  if (axis0 != 0.0f) yaw = std::trunc(axis0 * s * 2.5f);
  if (axis1 != 0.0f) pitch = std::trunc(axis1 * s * 1.25f);
  if (axis2 != 0.0f) strafe = std::trunc(axis2 * s * 1.75f);
  if (axis3 != 0.0f) forward = std::trunc(axis3 * -s * 2.0f);

  Frame* frame = frames_[current_];
  if (frame == nullptr) return true;
  if (1.5f * forward != 0.0f) TranslateFrame(frame, VectorScale(frame->modelling.at, 1.5f * forward / 250.0f));
  if (climb != 0.0f) TranslateFrame(frame, VectorScale(frame->modelling.up, climb / 500.0f));
  if (2.0f * strafe != 0.0f) TranslateFrame(frame, VectorScale(frame->modelling.right, -2.0f * strafe / 500.0f));
  const Vector3 position = frame->modelling.pos;
  // The frame turns about the origin, so it is moved there and back; position is a copy because
  // this move clears the frame's own.
  TranslateFrame(frame, VectorScale(position, -1.0f));
  const Vector3 worldUp{0.0f, 1.0f, 0.0f};
  FrameRotate(frame, &worldUp, -yaw * 0.01f, kCombinePostConcat);
  // Read after the yaw, so that the pitch turns about the axis as it now stands; the yaw goes
  // about the world's up and keeps the horizon level.
  const Vector3 right = frame->modelling.right;
  FrameRotate(frame, &right, -pitch * 0.01f, kCombinePostConcat);
  TranslateFrame(frame, position);
  return true;
}

// Tries numbers from 1 until a file cannot be opened, so a gap is filled first: with 1 and 3 taken
// it returns 2. With a name the format needs %s and %d, without one %d alone. 100000 means none
// was free.
int CameraManager::FreeScreenshotNumber(const char* format, const char* name) const {
  char candidate[kScreenshotNameSize];
  for (int number = 1; number < 100000; ++number) {
    if (name != nullptr) {
      snprintf(candidate, sizeof candidate, format, name, number);
    } else {
      snprintf(candidate, sizeof candidate, format, number);
    }
    if (g_platform == nullptr) return number;
    const int handle = g_platform->OpenFile(candidate, "rb");
    if (handle == 0) return number;
    g_platform->CloseFile(handle);
  }
  return 100000;
}

// Arms the countdown for ShowRaster and settles the name now, not when it runs out.
void CameraManager::RequestScreenshot(const char* name, int countdown, int a, int b, int c, int d) {
  screenshotCountdown_ = countdown;
  screenshotRect_[0] = a;
  screenshotRect_[1] = b;
  screenshotRect_[2] = c;
  screenshotRect_[3] = d;
  screenshotRequested_ = 0;
  if (name == nullptr) {
    snprintf(screenshotName_, sizeof screenshotName_, "Screenshot%d.bmp",
             FreeScreenshotNumber("Screenshot%d.bmp", nullptr));
    return;
  }
  const size_t length = strlen(name);
  // A name ending in .bmp, in upper or lower case, is used as it is, so "a.bmp" becomes
  // "hfs:a.bmp"; "a" gets the first free number, as in "hfs:a1.bmp".
  if (length >= 4 && strcasecmp(name + length - 4, ".bmp") == 0) {
    snprintf(screenshotName_, sizeof screenshotName_, "hfs:%s", name);
  } else {
    snprintf(screenshotName_, sizeof screenshotName_, "hfs:%s%d.bmp", name,
             FreeScreenshotNumber("hfs:%s%d.bmp", name));
  }
}

void CameraManager::TriggerScreenshot(int frames) {
  screenshotRequested_ = 1;
  if (frames < 1) {
    TakeScreenshot(1);
  } else {
    screenshotCountdown_ = frames;
  }
}

int CameraManager::TakeScreenshot(int) { return 0; }

bool CameraManager::CreateBlurTarget(int width, int height) {
  // The old target goes first, so after a failure there is none at all, and BeginBlurPass refuses
  // to open.
  DestroyBlurTarget();
  Raster* raster = RasterCreate(width, height, 24, kRasterCameraTexture);
  if (raster == nullptr) return false;
  Texture* texture = TextureCreate(raster);
  if (texture == nullptr) {
    RasterDestroy(raster);
    return false;
  }
  Frame* frame = FrameCreate();
  Camera* camera = frame != nullptr ? CameraCreate() : nullptr;
  if (camera == nullptr) {
    if (frame != nullptr) FrameDestroy(frame);
    TextureDestroy(texture);  // and its raster
    return false;
  }
  ObjectSetFrame(&camera->object, frame);
  camera->frameBuffer = raster;
  CameraSetNearClip(camera, 0.001f);
  CameraSetFarClip(camera, 100.0f);
  CameraSetProjection(camera, kCameraPerspective);
  const Vector2 window{0.012f, 0.012f};
  CameraSetViewWindow(camera, &window);
  if (CameraBeginUpdate(camera) != nullptr) CameraEndUpdate(camera);
  blurRaster_ = raster;
  blurTexture_ = texture;
  blurCamera_ = camera;
  if (g_enginePlatformSeam.wrapEngineTexture != nullptr) {
    blurWrapper_ = g_enginePlatformSeam.wrapEngineTexture(texture);
  }
  return true;
}

void CameraManager::DestroyBlurTarget() {
  if (blurCamera_ == nullptr && blurTexture_ == nullptr) return;
  if (EngineRunning()) {
    if (blurCamera_ != nullptr) {
      DestroyFrameOf(blurCamera_);
      blurCamera_->frameBuffer = nullptr;
      CameraDestroy(blurCamera_);
    }
    // The texture owns the raster; the wrapper, when there is one, holds
    // the texture's reference.
    if (blurWrapper_ != nullptr) {
      delete blurWrapper_;
    } else if (blurTexture_ != nullptr) {
      TextureDestroy(blurTexture_);
    }
  }
  blurCamera_ = nullptr;
  blurTexture_ = nullptr;
  blurWrapper_ = nullptr;
  blurRaster_ = nullptr;
}

void CameraManager::SetBlurAmount(float amount) {
  // Keeps BlurLevelOf within the table's 0 to 10 and BlurAlpha within a byte.
  blurAmount_ = amount < 0.0f ? 0.0f : (amount > 1.0f ? 1.0f : amount);
}

void CameraManager::CopyOverlayToBlur() {
  if (blurAmount_ == 0.0f || overlay_ == nullptr || blurRaster_ == nullptr) return;
  const Rect whole{0, 0, blurRaster_->width, blurRaster_->height};
  if (RasterPushContext(blurRaster_) == nullptr) return;
  RasterRenderScaled(overlay_, &whole);
  RasterPopContext();
}

// BeginBlurPass keeps the former value of entry i in blurPassSaved_[i], so the two arrays share
// their order and length.
const CameraManager::RenderStateValue CameraManager::kBlurPassStates[kBlurPassStateCount] = {
    {kEngineStateZTestEnable, 0},
    {kEngineStateZWriteEnable, 0},
    {kEngineStateCullMode, kRenderCullNone},
    {kEngineStateVertexAlphaEnable, 1},
    {kEngineStateSrcBlend, kRenderBlendSourceAlpha},
    {kEngineStateDestBlend, kRenderBlendInverseSourceAlpha},
    {kEngineStateTextureFilter, kRenderFilterLinear},
};

bool CameraManager::BeginBlurPass() {
  if (blurPassOpen_ != 0 || blurRaster_ == nullptr || blurTexture_ == nullptr || blurCamera_ == nullptr) {
    return false;
  }
  static const uint8_t kBlue[4] = {0, 0, 255, 255};
  // Clear and update come before the states, so that a failure here returns with no render state
  // changed.
  if (CameraClear(blurCamera_, kBlue, kClearColour) == nullptr) return false;
  if (CameraBeginUpdate(blurCamera_) == nullptr) return false;
  for (int i = 0; i < kBlurPassStateCount; ++i) {
    blurPassSaved_[i] = EngineRenderStateGet(kBlurPassStates[i].state);
    EngineRenderStateSet(kBlurPassStates[i].state, kBlurPassStates[i].value);
  }
  blurPassOpen_ = 1;
  return true;
}

void CameraManager::EndBlurPass() {
  if (blurPassOpen_ == 0) return;
  blurPassOpen_ = 0;
  // Restores in reverse, so the first state saved is the last put back; with the flag tested
  // above, a second call cannot write stale values.
  for (int i = kBlurPassStateCount - 1; i >= 0; --i) EngineRenderStateSet(kBlurPassStates[i].state, blurPassSaved_[i]);
  if (blurCamera_ != nullptr) CameraEndUpdate(blurCamera_);
}

// Offsets a full 640 x 512 quad over a disc of grid points, for DrawBlur to lay on top of one
// another. The list is empty when the amount is under 0.1 or there is no wrapper.
std::vector<CameraManager::BlurQuad> CameraManager::GetBlurQuads() const {
  std::vector<BlurQuad> quads;
  const BlurLevel level = GetBlurLevel(BlurLevelOf(blurAmount_));
  if (level.rings == 0 || blurWrapper_ == nullptr) return quads;
  const auto alpha = static_cast<uint8_t>(BlurAlpha(blurAmount_));
  const int n = level.rings;
  const int reach = n * level.step;
  for (int i = -n; i <= n; ++i) {
    const int dy = i * level.step;
    for (int j = -n; j <= n; ++j) {
      const int dx = j * level.step;
      // With 3 rings and step 2 the reach is 6: the offset (6, 6) has 72 > 36 and is left out, (4,
      // 4) has 32 and stays, 29 of the 49 in all.
      if (dx * dx + dy * dy > reach * reach) continue;
      quads.push_back({static_cast<float>(dx), static_cast<float>(dy), 640.0f, 512.0f, alpha});
    }
  }
  return quads;
}

void CameraManager::DrawBlur() const {
  if (g_screenQuadSeam.drawQuadClipped == nullptr) return;
  const std::vector<BlurQuad> quads = GetBlurQuads();
  if (quads.empty()) return;
  const uint8_t clip = g_screenQuadSeam.setClipSwitch != nullptr ? g_screenQuadSeam.setClipSwitch(0) : 1;
  for (const BlurQuad& q : quads) {
    ScreenQuad quad;
    quad.texture = blurWrapper_;
    quad.x = q.x;
    quad.y = q.y;
    quad.width = q.width;
    quad.height = q.height;
    quad.alpha = q.alpha;
    g_screenQuadSeam.drawQuadClipped(quad);
  }
  // Left cleared, the switch would stop every later quad of the pass
  // being clipped.
  if (g_screenQuadSeam.setClipSwitch != nullptr) g_screenQuadSeam.setClipSwitch(clip);
}

CameraManager::BlurLevel CameraManager::GetBlurLevel(int level) {
  static const BlurLevel kLevels[11] = {{0, 0, 0}, {1, 1, 2}, {2, 1, 2}, {2, 1, 4}, {2, 2, 4}, {3, 2, 4},
                                        {3, 2, 6}, {3, 3, 6}, {4, 3, 6}, {4, 3, 8}, {4, 4, 8}};
  if (level < 0 || level > 10) return kLevels[0];
  return kLevels[level];
}

// Truncates: 0.57 gives level 5 and 0.09 gives 0.
int CameraManager::BlurLevelOf(float amount) { return static_cast<int>(amount * 10.0f); }

int CameraManager::BlurAlpha(float amount) {
  const BlurLevel level = GetBlurLevel(BlurLevelOf(amount));
  if (level.rings == 0) return 0;
  // The number of quads grows about with the square of the rings, so each gets that share: 0.5
  // with 3 rings is 127.5 / 9 = 14.2, rounded to 14. The minimum then keeps it from fading out.
  const int alpha = static_cast<int>(std::lround(amount * 255.0f / static_cast<float>(level.rings * level.rings)));
  return alpha > level.minimumAlpha ? alpha : level.minimumAlpha;
}

int CameraManager::BlurQuadCount(int level) {
  const BlurLevel entry = GetBlurLevel(level);
  const int n = entry.rings;
  int count = 0;
  for (int i = -n; i <= n; ++i) {
    for (int j = -n; j <= n; ++j) {
      // The step is left out, as it would scale both sides alike, so this agrees with
      // GetBlurQuads: 1, 2, 3 and 4 rings give 5, 13, 29 and 49. n > 0 keeps the centre from
      // counting at level 0.
      if (i * i + j * j <= n * n && n > 0) ++count;
    }
  }
  return count;
}

void CameraManager::CreateCaptureImage() {
  Camera* camera = cameras_[0];
  if (camera == nullptr || camera->frameBuffer == nullptr) return;
  if (s_captureImage != nullptr) ImageDestroy(s_captureImage);
  s_captureImage = ImageCreate(camera->frameBuffer->width, camera->frameBuffer->height, 32);
  // GetCaptureImage thus hands out either null or an image with pixels.
  if (s_captureImage != nullptr && ImageAllocatePixels(s_captureImage) == nullptr) {
    ImageDestroy(s_captureImage);
    s_captureImage = nullptr;
  }
}

Image* CameraManager::GetCaptureImage() { return s_captureImage; }

void CameraManager::TranslateCameraLocal(Camera* camera, const Vector3& v) {
  if (camera == nullptr || camera->object.frame == nullptr) return;
  Frame* frame = camera->object.frame;
  const Matrix& m = frame->modelling;
  const Vector3 delta = VectorAdd(VectorAdd(VectorScale(m.right, v.x), VectorScale(m.up, v.y)), VectorScale(m.at, v.z));
  TranslateFrame(frame, delta);
}

void CameraManager::MoveAlongAt(Camera* camera, float distance) {
  if (camera == nullptr || camera->object.frame == nullptr) return;
  TranslateFrame(camera->object.frame, VectorScale(camera->object.frame->modelling.at, distance));
}

void CameraManager::MoveAlongRight(Camera* camera, float distance) {
  if (camera == nullptr || camera->object.frame == nullptr) return;
  TranslateFrame(camera->object.frame, VectorScale(camera->object.frame->modelling.right, distance));
}

void CameraManager::MoveAlongUp(Camera* camera, float distance) {
  if (camera == nullptr || camera->object.frame == nullptr) return;
  TranslateFrame(camera->object.frame, VectorScale(camera->object.frame->modelling.up, distance));
}

void CameraManager::YawCameraAbout(Camera* camera, const Vector3* pivot, float angle) {
  if (camera == nullptr || camera->object.frame == nullptr) return;
  Frame* frame = camera->object.frame;
  // The camera's own up axis, not the world's, so a rolled camera yaws in its tilted plane.
  const Vector3 axis = frame->modelling.up;
  RotateFrameAbout(frame, pivot != nullptr ? *pivot : frame->modelling.pos, axis, angle);
}

void CameraManager::PitchCameraAbout(Camera* camera, const Vector3* pivot, float angle) {
  if (camera == nullptr || camera->object.frame == nullptr) return;
  Frame* frame = camera->object.frame;
  const Vector3 axis = frame->modelling.right;
  RotateFrameAbout(frame, pivot != nullptr ? *pivot : frame->modelling.pos, axis, angle);
}

void CameraManager::RollCameraAbout(Camera* camera, const Vector3* pivot, float angle) {
  if (camera == nullptr || camera->object.frame == nullptr) return;
  Frame* frame = camera->object.frame;
  const Vector3 axis = frame->modelling.at;
  RotateFrameAbout(frame, pivot != nullptr ? *pivot : frame->modelling.pos, axis, angle);
}

void CameraManager::SetCameraPitchYaw(Camera* camera, float pitch, float yaw) {
  if (camera == nullptr || camera->object.frame == nullptr) return;
  pitch = pitch < -89.0f ? -89.0f : (pitch > 89.0f ? 89.0f : pitch);
  // One wrap only: 190 becomes -170, while 600 would become 240, so callers keep yaw within 540 of
  // zero.
  if (yaw > 180.0f) {
    yaw -= 360.0f;
  } else if (yaw < -180.0f) {
    yaw += 360.0f;
  }
  s_pitch = pitch;
  s_yaw = yaw;
  Frame* frame = camera->object.frame;
  // Identity also wipes the position, so it is saved and put back last.
  const Vector3 position = frame->modelling.pos;
  FrameSetIdentity(frame);
  const Vector3 xAxis{1.0f, 0.0f, 0.0f}, yAxis{0.0f, 1.0f, 0.0f};
  // Pitch comes first, while the right axis still lies on x; after the yaw it would add roll.
  FrameRotate(frame, &xAxis, -pitch, kCombinePostConcat);
  FrameRotate(frame, &yAxis, yaw, kCombinePostConcat);
  TranslateFrame(frame, position);
}

void CameraManager::AddCameraPitchYaw(Camera* camera, float pitchDelta, float yaw) {
  if (camera == nullptr || camera->object.frame == nullptr) return;
  // The change is cut to what is left: at pitch 80 a delta of 20 becomes 9. The limit counts from
  // the last pitch stored in s_pitch, so SetCameraPitchYaw should have placed the camera before.
  if (s_pitch + pitchDelta > 89.0f) pitchDelta = 89.0f - s_pitch;
  if (s_pitch + pitchDelta < -89.0f) pitchDelta = -89.0f - s_pitch;
  s_pitch += pitchDelta;
  Frame* frame = camera->object.frame;
  const Vector3 position = frame->modelling.pos;
  const Vector3 right = frame->modelling.right;
  const Vector3 yAxis{0.0f, 1.0f, 0.0f};
  TranslateFrame(frame, VectorScale(position, -1.0f));
  FrameRotate(frame, &right, -pitchDelta, kCombinePostConcat);
  FrameRotate(frame, &yAxis, yaw, kCombinePostConcat);
  TranslateFrame(frame, position);
}

// Parents are destroyed along with sub-rasters, so the camera must be the only user of them; a
// slot cut from slot 2's rasters must not come here.
void CameraManager::DestroyEngineCamera(Camera* camera) {
  if (camera == nullptr) return;
  DestroyFrameOf(camera);
  for (Raster* raster : {camera->frameBuffer, camera->zBuffer}) {
    if (raster == nullptr) continue;
    Raster* parent = raster->parent;
    RasterDestroy(raster);
    // The part goes before its parent, and the second test keeps a raster that is its own parent
    // from being destroyed twice.
    if (parent != nullptr && parent != raster) RasterDestroy(parent);
  }
  camera->frameBuffer = nullptr;
  camera->zBuffer = nullptr;
  CameraDestroy(camera);
}

Vector3* Vector3Set(Vector3* v, float x, float y, float z) {
  v->x = x;
  v->y = y;
  v->z = z;
  return v;
}

// Normalises *v in place besides returning its former length; pass a copy to keep the vector.
float Vector3Length(Vector3* v) { return VectorNormalize(v, v); }

float Atan2Degrees(float y, float x) { return std::atan2(y, x) * kDegreesPerRadian; }

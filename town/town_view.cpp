/*
 * Steers the town's camera and draws the town through it. HandleInput turns keys, pointer and
 * on-screen controls into a target in the town's TownViewState; UpdateViewCamera then moves the
 * camera towards it and gives the main and picking cameras the same frame and view angle. The pans
 * in turn use the forward and left axes that UpdateViewCamera stored last. Render draws the scene,
 * the people and a close-up of the selected person. The remaining methods convert between screen,
 * ground and map positions. input_ and picker_ may be null; town_ and cameras_ must be set.
 */
#include "town/town_view.h"

#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/intersection.h"
#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "town/camera_manager.h"
#include "town/person_sprite_batcher.h"
#include "town/town_debug_drawing.h"
#include "town/town_scene.h"
#include "town/sim/game_person.h"
#include "town/sim/town.h"

TownView* g_townView = nullptr;

namespace {

constexpr float kKeySpeed = 50.0f;
// A share of the remaining distance per UpdateViewCamera call, not per second, so the glide's
// speed depends on how often that is called. kViewAngleStep is per call as well.
constexpr float kPositionFollow = 0.1f;
constexpr float kViewAngleStep = 0.35f;
// Added both to the stored control areas and to the point tested against them, so the two cancel
// out. Changing it on one side alone would shift the controls away from where they respond.
constexpr int32_t kControlOffsetX = 306;
constexpr int32_t kControlOffsetY = 80;
constexpr int32_t kRotateWidth = 68, kRotateHeight = 50;
constexpr int32_t kPadWidth = 89, kPadHeight = 68;
constexpr int32_t kPadCentreX = 49, kPadCentreY = 29;
constexpr float kTargetMinX = 70.0f, kTargetMaxX = 250.0f;
constexpr float kTargetMinZ = 130.0f, kTargetMaxZ = 315.0f;
// The offset and the angles below belong together. A pitch of 325 is 35 degrees below level, and
// the offset drops 45 over a ground distance of sqrt(41² + 47.5²), about 62.7, which is near 36
// degrees. Changing one without the other aims the close-up past the person.
constexpr float kCloseUpDX = -41.0f, kCloseUpY = 45.0f, kCloseUpDZ = 47.5f;
constexpr float kCloseUpPitch = 325.0f, kCloseUpHeading = 315.0f, kCloseUpView = 2.0f;
constexpr int32_t kClearColourAndDepth = 3;

// The pan vectors on the ground, made unit length.
void Flatten(const float in[3], float out[3]) {
  out[0] = in[0];
  out[1] = 0.0f;
  out[2] = in[2];
  const float length = std::sqrt(out[0] * out[0] + out[2] * out[2]);
  // A vector pointing straight up or down has no ground part; it stays zero, so a pan along it
  // moves nothing instead of dividing by zero.
  if (length > 0.0f) {
    out[0] /= length;
    out[2] /= length;
  }
}

Vector3 V(const float v[3]) { return Vector3{v[0], v[1], v[2]}; }

}  // namespace

void TownView::UpdatePointer(float dt, bool move) {
  if (input_ != nullptr) input_->UpdatePointer(dt, move);
}

void TownView::ResetPointer() {
  if (input_ != nullptr) input_->ResetPointer();
}

void TownView::SelectMainCamera() { cameras_->SelectCamera(kMainSlot); }

// Sets both cameras at once, because picking through a different angle from the one drawn would
// miss what is under the pointer. The stored current angle is not touched, so the next
// UpdateViewCamera puts its own value back.
void TownView::SetViewAngleNow(float angle) {
  cameras_->SetFieldOfView(angle, kMainSlot);
  cameras_->SetFieldOfView(angle, kPickSlot);
}

void TownView::SetViewControlAreas(int32_t rotateX, int32_t rotateY, int32_t padX, int32_t padY) {
  int32_t* areas = town_->ViewState().controlAreas;
  areas[0] = rotateX;
  areas[1] = rotateY;
  areas[2] = padX;
  areas[3] = padY;
}

// Takes positions in the pointer's units and puts them through the same scale and raster offset
// that HandleInput applies to the pointer, so both end in one space. With scale 1 and a raster
// offset of 10, x = 100 is stored as 100 - 10 + 306 = 396, and a pointer at 100 is tested as 90 +
// 306 = 396.
void TownView::PlaceViewControls(float rotateX, float rotateY, float padX, float padY) {
  float scaleX = 1.0f, scaleY = 1.0f;
  if (input_ != nullptr) {
    scaleX = input_->ViewportWidth();
    scaleY = input_->ViewportHeight();
  }
  int16_t ox = 0, oy = 0;
  Camera* pickCamera = cameras_->GetCamera(kPickSlot);
  if (pickCamera != nullptr && pickCamera->frameBuffer != nullptr) RasterGetOffset(pickCamera->frameBuffer, &ox, &oy);
  const auto areaX = [&](float x) { return int32_t(std::lround(x * scaleX)) - ox + kControlOffsetX; };
  const auto areaY = [&](float y) { return int32_t(std::lround(y * scaleY)) - oy + kControlOffsetY; };
  SetViewControlAreas(areaX(rotateX), areaY(rotateY), areaX(padX), areaY(padY));
}

// Returns 0 for forward, 1 for back, 2 for left and 3 for right, from a point relative to the
// pad's corner. At (59, 10) the upper edge lies at 29 - 10 * 39 / 40 = 19.25, and 10 is above it,
// so the answer is 0. The exact centre (49, 29) passes neither test and gives 3.
int TownView::PadDirection(int32_t lx, int32_t ly) {
  // The slopes are the pad's drawn edges: each side has its own.
  const float x = float(lx), y = float(ly);
  const float cx = float(kPadCentreX), cy = float(kPadCentreY);
  if (lx >= kPadCentreX) {
    if (y < cy && y < cy - (x - cx) * 39.0f / 40.0f) return 0;
    if (y > cy && y > cy + (x - cx) * 29.0f / 40.0f) return 1;
    return 3;
  }
  if (y < cy && y < cy + (x - cx) * 29.0f / 49.0f) return 0;
  if (y > cy && y > cy + (cx - x) * 29.0f / 40.0f) return 1;
  return 2;
}

// Returns true when the point belongs to a control, so the caller does not also click what lies
// behind it. With act false it tests the areas and changes nothing. The rotate area is tested
// first and wins where the two overlap; both areas include their far edges.
bool TownView::ViewControlClick(int32_t x, int32_t y, const float forward[3], const float left[3], float dt,
                                bool act) {
  TownViewState& view = town_->ViewState();
  const int32_t sx = x + kControlOffsetX, sy = y + kControlOffsetY;
  const int32_t ax = view.controlAreas[0], ay = view.controlAreas[1];
  if (ax <= sx && sx <= ax + kRotateWidth && ay <= sy && sy <= ay + kRotateHeight) {
    // Changes the target alone; UpdateViewCamera turns the camera there over several calls. The
    // fmod keeps the heading below 360, which the shortest-way test there counts on: 315 + 90
    // becomes 45.
    if (act && input_ != nullptr && input_->ButtonPressed(0))
      view.targetAngles[1] = std::fmod(view.targetAngles[1] + 90.0f, 360.0f);
    return true;
  }
  const int32_t bx = view.controlAreas[2], by = view.controlAreas[3];
  if (bx <= sx && sx <= bx + kPadWidth && by <= sy && sy <= by + kPadHeight) {
    if (!act) return true;
    if (input_ == nullptr || !input_->IsButtonDown(0)) return false;
    const int direction = PadDirection(sx - bx, sy - by);
    // Panning speeds up with the target's height, so a high view crosses the town faster: height
    // 100 gives 50 units per unit of dt, while height 10 would give 5 and is raised to 7.5.
    float speed = view.targetPosition[1] / 2.0f;
    if (speed < 7.5f) speed = 7.5f;
    const float* along = direction < 2 ? forward : left;
    const float sign = direction == 0 || direction == 2 ? 1.0f : -1.0f;
    view.targetPosition[0] += sign * along[0] * dt * speed;
    view.targetPosition[2] += sign * along[2] * dt * speed;
    return true;
  }
  return false;
}

// Takes a point that already includes the control offset, and subtracts it because
// ViewControlClick adds it again. The zero vectors and the 0.02 are placeholders, as nothing reads
// them when act is false.
bool TownView::ViewControlHitTest(int32_t screenX, int32_t screenY) {
  const float none[3] = {};
  return ViewControlClick(screenX - kControlOffsetX, screenY - kControlOffsetY, none, none, 0.02f, false);
}

// Limits x and z and leaves the height alone. It moves the target, not the camera, so a camera
// outside the range glides back in.
void TownView::ClampViewTarget() {
  float* target = town_->ViewState().targetPosition;
  target[0] = std::fmin(std::fmax(target[0], kTargetMinX), kTargetMaxX);
  target[2] = std::fmin(std::fmax(target[2], kTargetMinZ), kTargetMaxZ);
}

void TownView::HandleInput(float dt) {
  TownViewState& view = town_->ViewState();
  const bool pointerOver = town_->GetInputState() != 0;
  const bool button1 = input_ != nullptr && input_->IsButtonDown(1);
  // With button 1 held over the view, the pointer is updated with move false; the same button also
  // keeps the click handling below from running.
  UpdatePointer(dt, !(pointerOver && button1));
  float forward[3], left[3];
  // The view axes tilt with the pitch. Flattened to unit length, they pan at the same speed
  // however steeply the camera looks down.
  Flatten(view.forward, forward);
  Flatten(view.left, left);
  // Handled before the pointer tests, so the keys pan even while the pointer is outside the view.
  // Up wins over down and left over right, but one of each pair may act together.
  if (town_->AreKeysOn() && input_ != nullptr) {
    if (input_->IsKeyDown(kKeyUp)) {
      view.targetPosition[0] += forward[0] * dt * kKeySpeed;
      view.targetPosition[2] += forward[2] * dt * kKeySpeed;
    } else if (input_->IsKeyDown(kKeyDown)) {
      view.targetPosition[0] -= forward[0] * dt * kKeySpeed;
      view.targetPosition[2] -= forward[2] * dt * kKeySpeed;
    }
    if (input_->IsKeyDown(kKeyLeft)) {
      view.targetPosition[0] += left[0] * dt * kKeySpeed;
      view.targetPosition[2] += left[2] * dt * kKeySpeed;
    } else if (input_->IsKeyDown(kKeyRight)) {
      view.targetPosition[0] -= left[0] * dt * kKeySpeed;
      view.targetPosition[2] -= left[2] * dt * kKeySpeed;
    }
  }
  if (input_ == nullptr) return;
  if (!pointerOver) {
    // A press made elsewhere is held, not new, when the pointer comes in.
    view.previousButton0 = input_->IsButtonDown(0) ? 1 : 0;
    return;
  }
  int32_t px = 0, py = 0;
  input_->GetPointer(&px, &py);
  float x = float(px) * input_->ViewportWidth();
  float y = float(py) * input_->ViewportHeight();
  Camera* pickCamera = cameras_->GetCamera(kPickSlot);
  if (pickCamera != nullptr && pickCamera->frameBuffer != nullptr) {
    int16_t ox = 0, oy = 0;
    RasterGetOffset(pickCamera->frameBuffer, &ox, &oy);
    x -= float(ox);
    y -= float(oy);
  }
  // Points left of or above the raster stop here; a later cast to int would turn -0.5 into 0 and
  // count it as inside.
  if (x < 0.0f || y < 0.0f) return;
  // Picking.
  GamePerson* hovered = nullptr;
  bool hitObject = false;
  int32_t objectId = 0;
  if (picker_ != nullptr) {
    if (Atomic* atomic = picker_->PickAtomic(x, y)) {
      hovered = picker_->FindPersonByAtomic(atomic);
      if (hovered == nullptr) hitObject = picker_->FindObjectByAtomic(atomic, &objectId);
    }
  }
  // Called with null too, so the hover ends once the pointer leaves a person.
  town_->SetHoveredPerson(hovered);
  // Clicks.
  const bool button0 = input_->IsButtonDown(0);
  if (!button1) {
    const bool consumed = ViewControlClick(int32_t(x), int32_t(y), forward, left, dt, true);
    // A click is the change from up to down, so holding the button clicks once. OnPersonClicked
    // also gets null when the press lands on no one.
    if (!consumed && view.previousButton0 == 0 && button0) {
      town_->OnPersonClicked(hovered);
      if (hovered != nullptr) {
        input_->RunByName("INTERVIEWPERSON");
      } else if (hitObject) {
        // The register is set before the call so that the handler finds the object's id there.
        input_->SetRegister(1, float(objectId));
        input_->RunByName("WORLDOBJECTCLICKHANDLER");
      }
    }
  }
  // Must follow the click test, which compares against the previous call's state; stored earlier,
  // no press would look new.
  view.previousButton0 = button0 ? 1 : 0;
  ClampViewTarget();
}

// Chooses the planes by camera height, each band starting at its lower limit: 74.9 gives 0.5 and
// 220, 75 gives 25 and 300, 150 gives 50.5 and 400. Moving the near plane out with height saves
// depth precision that a distant far plane would otherwise cost.
void TownView::ClipPlanesForHeight(float y, float* nearPlane, float* farPlane) {
  if (y < 75.0f) {
    *nearPlane = 0.5f;
    *farPlane = 220.0f;
  } else if (y < 150.0f) {
    *nearPlane = 25.0f;
    *farPlane = 300.0f;
  } else {
    *nearPlane = 50.5f;
    *farPlane = 400.0f;
  }
}

// Builds the axes from angles in degrees. Each rotation is put in front of the earlier ones, so
// the pitch tilts about the camera's own x axis and the heading then turns the result about the
// vertical. Swapping the two would make the horizon lean. Roll is fixed at 0.
void TownView::ViewAxes(float pitch, float heading, float at[3], float up[3], float left[3]) {
  Matrix rotation;
  MatrixSetIdentity(&rotation);
  const Vector3 zAxis{0.0f, 0.0f, 1.0f}, yAxis{0.0f, 1.0f, 0.0f}, xAxis{1.0f, 0.0f, 0.0f};
  MatrixRotate(&rotation, &zAxis, 0.0f, kCombinePreConcat);
  MatrixRotate(&rotation, &yAxis, heading, kCombinePreConcat);
  MatrixRotate(&rotation, &xAxis, pitch, kCombinePreConcat);
  // Rows right, up, at: (0, 0, -1), (0, 1, 0) and (-1, 0, 0) turned.
  at[0] = -rotation.at.x;
  at[1] = -rotation.at.y;
  at[2] = -rotation.at.z;
  up[0] = rotation.up.x;
  up[1] = rotation.up.y;
  up[2] = rotation.up.z;
  left[0] = -rotation.right.x;
  left[1] = -rotation.right.y;
  left[2] = -rotation.right.z;
}

// Follows the person's x and z at a fixed height of 45. With no one selected, or no close-up
// camera, the old frame stays as it was.
void TownView::UpdateCloseUpCamera() {
  const GamePerson* selected = town_->GetSelectedPerson();
  if (selected == nullptr || cameras_->GetCamera(kCloseUpSlot) == nullptr) return;
  float cat[3], cup[3], cleft[3];
  ViewAxes(kCloseUpPitch, kCloseUpHeading, cat, cup, cleft);
  const Vector3 closeUp{selected->X() + kCloseUpDX, kCloseUpY, selected->Z() + kCloseUpDZ};
  cameras_->SetCameraFrame(closeUp, V(cat), V(cup), V(cleft), kCloseUpSlot);
  cameras_->SetFieldOfView(kCloseUpView, kCloseUpSlot);
}

void TownView::UpdateViewCamera() {
  TownViewState& view = town_->ViewState();
  // SetClipPlanes takes no slot, so the main camera has to be selected first.
  cameras_->SelectCamera(kMainSlot);
  float nearPlane = 0.0f, farPlane = 0.0f;
  ClipPlanesForHeight(view.cameraPosition[1], &nearPlane, &farPlane);
  cameras_->SetClipPlanes(nearPlane, farPlane);
  // Covers a tenth of the gap per call: from 100 towards 200 the camera goes to 110, then 119. The
  // clip planes above were chosen from the height before this step.
  for (int i = 0; i < 3; ++i)
    view.cameraPosition[i] += kPositionFollow * (view.targetPosition[i] - view.cameraPosition[i]);
  float targetHeading = view.targetAngles[1];
  // Turns the short way round. From 350 to a target of 10 the gap is 340, so the target counts as
  // 370 and the heading climbs through 360. From 10 to 350 the current heading becomes 370 and
  // falls instead. A single shift is enough while both angles lie in 0 to 360; the loops below
  // restore that for the current one.
  if (std::fabs(targetHeading - view.currentAngles[1]) > 180.0f) {
    if (view.currentAngles[1] <= targetHeading) view.currentAngles[1] += 360.0f;
    else targetHeading += 360.0f;
  }
  view.currentAngles[0] += (view.targetAngles[0] - view.currentAngles[0]) * view.followRate;
  view.currentAngles[1] += (targetHeading - view.currentAngles[1]) * view.followRate;
  view.currentAngles[2] += (view.targetAngles[2] - view.currentAngles[2]) * view.followRate;
  while (view.currentAngles[1] >= 360.0f) view.currentAngles[1] -= 360.0f;
  while (view.currentAngles[1] < 0.0f) view.currentAngles[1] += 360.0f;
  float at[3], up[3], left[3];
  ViewAxes(view.currentAngles[0], view.currentAngles[1], at, up, left);
  // Kept for HandleInput, which pans along these axes on its next call.
  for (int i = 0; i < 3; ++i) {
    view.forward[i] = at[i];
    view.left[i] = left[i];
  }
  const Vector3 position = V(view.cameraPosition);
  cameras_->SetCameraFrame(position, V(at), V(up), V(left), kMainSlot);
  cameras_->SetCameraFrame(position, V(at), V(up), V(left), kPickSlot);
  UpdateCloseUpCamera();
  float& current = view.currentViewAngle;
  const float target = view.targetViewAngle;
  // Steps by a fixed amount and stops on the target, so it cannot swing back and forth around it:
  // 60 towards 60.5 gives 60.35, then 60.5.
  if (current < target) current = std::fmin(current + kViewAngleStep, target);
  else if (current > target) current = std::fmax(current - kViewAngleStep, target);
  cameras_->SetFieldOfView(current, kMainSlot);
  cameras_->SetFieldOfView(current, kPickSlot);
}

namespace {

// Where the camera's line through a pixel of its raster meets the ground
// plane y = 0, between the clip planes.
bool PixelOnGround(Camera* camera, const Vector2& pixel, float* x, float* z) {
  Line line;
  if (CameraPixelToRay(camera, &line, &pixel) == nullptr) return false;
  const float dy = line.end.y - line.start.y;
  // A line level with the ground has no single crossing, and dividing by so small a dy would give
  // a useless t.
  if (std::fabs(dy) < 1e-6f) return false;
  const float t = (0.0f - line.start.y) / dy;
  // Written as a negated range so that a NaN is refused too. A start at y = 50 and an end at y =
  // -50 give t = 0.5. On any refusal x and z are left unwritten.
  if (!(t >= 0.0f && t <= 1.0f)) return false;
  *x = line.start.x + t * (line.end.x - line.start.x);
  *z = line.start.z + t * (line.end.z - line.start.z);
  return true;
}

}  // namespace

bool TownView::ScreenToGround(float sx, float sy, float* x, float* z) {
  Camera* camera = cameras_->GetCamera(kMainSlot);
  if (camera == nullptr || camera->frameBuffer == nullptr) return false;
  int16_t ox = 0, oy = 0;
  RasterGetOffset(camera->frameBuffer, &ox, &oy);
  return PixelOnGround(camera, Vector2{sx - float(ox), sy - float(oy)}, x, z);
}

// Cells are 4 units wide, so x = 130.5 falls in cell 32. Both outputs are -1 on a miss. Truncation
// goes towards zero, so x = -3 also gives cell 0, and the result is not limited to the grid's
// size.
bool TownView::ScreenToGridCell(float sx, float sy, int32_t* cellX, int32_t* cellZ) {
  *cellX = *cellZ = -1;
  float x = 0.0f, z = 0.0f;
  if (!ScreenToGround(sx, sy, &x, &z)) return false;
  *cellX = int32_t(std::trunc(x / 4.0f));
  *cellZ = int32_t(std::trunc(z / 4.0f));
  return true;
}

// Finds the ground at the middle of the view, cut to whole units. The pixel is already relative to
// the raster, so unlike ScreenToGround it subtracts no offset.
bool TownView::GetViewGroundPoint(float* x, float* z) {
  Camera* camera = cameras_->GetCamera(kMainSlot);
  if (camera == nullptr || camera->frameBuffer == nullptr) return false;
  const Vector2 pixel{float(camera->frameBuffer->width) / 2.0f, float(camera->frameBuffer->height) / 2.0f};
  if (!PixelOnGround(camera, pixel, x, z)) return false;
  *x = std::trunc(*x);
  *z = std::trunc(*z);
  return true;
}

// The scene comes first, so that the people are drawn over a finished ground. If the main camera
// cannot be used, the close-up is skipped as well.
void TownView::Render(TownScene* scene, PersonSpriteBatcher* batcher, bool depthCleared) {
  if (scene != nullptr) scene->Render(cameras_, depthCleared);
  if (cameras_->SelectCamera(kMainSlot) < 0 || !cameras_->BeginUpdate(false)) return;
  if (batcher != nullptr) {
    batcher->SetScale(kSpriteScale);
    batcher->FaceCamera(cameras_->GetCamera(kMainSlot));
    for (const auto& person : town_->People()) person->Draw(batcher);
    batcher->Flush(0, false);
  }
  // Cars are drawn with world 2.
  if (input_ != nullptr) {
    int32_t px = 0, py = 0;
    input_->GetPointer(&px, &py);
    // Refreshed on each pass through here, and -1, -1 when the pointer's line misses the ground.
    int32_t* cell = town_->ViewState().pointerCell;
    ScreenToGridCell(float(px) * input_->ViewportWidth(), float(py) * input_->ViewportHeight(), &cell[0], &cell[1]);
  }
  cameras_->EndUpdate();
  // The close-up: without its slot the selected person would be drawn a
  // second time into the town view.
  const GamePerson* selected = town_->GetSelectedPerson();
  if (selected == nullptr || batcher == nullptr || cameras_->SelectCamera(kCloseUpSlot) < 0) return;
  // Each frame's picture starts from the view's background, or the person
  // would be drawn over every earlier frame's.
  cameras_->ClearCurrentCamera(kClearColourAndDepth);
  if (!cameras_->BeginUpdate(false)) return;
  // Empties the batcher of the town's people, so the close-up holds the selected person alone. The
  // sprites must also be turned again, since this camera looks from another side.
  batcher->Clear();
  batcher->FaceCamera(cameras_->GetCamera(kCloseUpSlot));
  selected->Draw(batcher);
  batcher->Flush(0, true);
  cameras_->EndUpdate();
}

bool TownView::DrawDebugRing(float x, float y, float z, float radius, uint32_t colour) {
  return town_debug::DrawRing(x, y, z, radius, colour);
}

bool TownView::DrawDebugPage() { return town_debug::DrawPage(town_->ViewState().selection); }

namespace {

constexpr float kMapWidth = 655.0f, kMapLeft = 25.0f;
constexpr float kMapDepth = 580.0f, kMapTop = 30.0f;

}  // namespace

void TownView::SetTargetFromMap(float u, float v) {
  TownViewState& view = town_->ViewState();
  view.targetPosition[0] = view.cameraPosition[0] = u * kMapWidth + kMapLeft;
  view.targetPosition[2] = view.cameraPosition[2] = v * kMapDepth + kMapTop;
}

// The inverse of SetTargetFromMap: x = 156 gives (156 - 25) / 655 = 0.2. It reads the camera, not
// the target, so the result moves along with a glide.
void TownView::GetMapFromCamera(float* u, float* v) const {
  const TownViewState& view = town_->ViewState();
  *u = (view.cameraPosition[0] - kMapLeft) / kMapWidth;
  *v = (view.cameraPosition[2] - kMapTop) / kMapDepth;
}

// Leaves the camera where it is, so UpdateViewCamera glides to the new point. No limits are
// applied here; HandleInput clamps the target later.
void TownView::SetTargetXZ(float x, float z) {
  TownViewState& view = town_->ViewState();
  view.targetPosition[0] = x;
  view.targetPosition[2] = z;
}

// Points into the town's live view state, so writing through it moves the camera directly.
float* TownView::CameraPosition() { return town_->ViewState().cameraPosition; }

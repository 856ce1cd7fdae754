// TownView: the town's 3D view inside the business sub-page, the engine
// side of the Town's view state. It follows the camera target and angles
// with clip planes chosen by height, pans with the arrow keys and the
// on-screen direction pad, turns with the rotate button, picks the person
// or scene object under the pointer, turns clicks into an interview or the
// scripts' scene-object handler, and places the close-up camera on the
// selected person. Camera slots: 13 the town view, 15 the picking view on
// the same frame, 17 the close-up (which the start-up never makes).
//
// The player's pointer, keys and buttons, the viewport scale and the
// script entry points come through TownViewInput; the ray under the
// pointer and its owner through TownPicker. Both have real versions over
// the shell and the scene; tests put fakes there, and a still input here
// serves wherever the town is drawn with no one at the controls.
#pragma once

#include <cstdint>

#include "town/camera_slots.h"
#include "town/sim/town_seams.h"

struct Atomic;
class CameraManager;
class GamePerson;
class PersonSpriteBatcher;
class TownScene;
class Town;

class TownViewInput {
 public:
  virtual ~TownViewInput() = default;
  virtual void UpdatePointer(float dt, bool move) = 0;
  virtual void ResetPointer() = 0;
  // The pointer in whole pixels of the virtual screen.
  virtual void GetPointer(int32_t* x, int32_t* y) = 0;
  virtual float ViewportWidth() = 0;
  virtual float ViewportHeight() = 0;
  virtual bool IsKeyDown(int code) = 0;
  virtual bool IsButtonDown(int button) = 0;
  // Down in this frame and up in the last.
  virtual bool ButtonPressed(int button) = 0;
  virtual void SetRegister(uint32_t index, float value) = 0;
  virtual void RunByName(const char* name) = 0;
};

// An input that never moves: no pointer over the view, no keys; for
// drawing the town with no one at the controls.
class StillTownViewInput : public TownViewInput {
 public:
  void UpdatePointer(float, bool) override {}
  void ResetPointer() override {}
  void GetPointer(int32_t* x, int32_t* y) override { *x = *y = 0; }
  float ViewportWidth() override { return 1.0f; }
  float ViewportHeight() override { return 1.0f; }
  bool IsKeyDown(int) override { return false; }
  bool IsButtonDown(int) override { return false; }
  bool ButtonPressed(int) override { return false; }
  void SetRegister(uint32_t, float) override {}
  void RunByName(const char*) override {}
};

class TownPicker {
 public:
  virtual ~TownPicker() = default;
  // The nearest atomic of world 2 under the pixel of camera 15, or null.
  virtual Atomic* PickAtomic(float x, float y) = 0;
  // The first person in list order whose pick box is the atomic.
  virtual GamePerson* FindPersonByAtomic(Atomic* atomic) = 0;
  // The scene object whose model is the atomic; false when none.
  virtual bool FindObjectByAtomic(Atomic* atomic, int32_t* id) = 0;
};

class TownView : public ITownView {
 public:
  static constexpr int kMainSlot = kCameraSlotView;
  static constexpr int kPickSlot = kCameraSlotPick;
  static constexpr int kCloseUpSlot = kCameraSlotCloseUp;
  // DirectInput scan codes of the arrow keys.
  static constexpr int kKeyUp = 200, kKeyDown = 208, kKeyLeft = 203, kKeyRight = 205;

  TownView(Town* town, CameraManager* cameras, TownViewInput* input, TownPicker* picker)
      : town_(town), cameras_(cameras), input_(input), picker_(picker) {}
  // The town is made with its view in its context, so the view learns its
  // town afterwards.
  void SetTown(Town* town) { town_ = town; }

  // ITownView.
  void UpdatePointer(float dt, bool move) override;
  void ResetPointer() override;
  void SelectMainCamera() override;
  void HandleInput(float dt) override;
  void UpdateViewCamera() override;
  void UpdateCloseUpCamera() override;
  bool GetViewGroundPoint(float* x, float* z) override;
  void SetViewAngleNow(float angle) override;

  // The town as the business sub-page draws it: the scene, then every
  // person as a sprite through camera 13 (and the pointer's cell), then
  // the selected person alone through the close-up camera when slot 17 is
  // there. Nothing of the simulation is written. With `depthCleared` the
  // caller has just cleared the current camera's z raster (with its colour),
  // and the scene does not clear it again.
  void Render(TownScene* scene, PersonSpriteBatcher* batcher, bool depthCleared = false);
  static constexpr float kSpriteScale = 45.0f;
  // What the business sub-page draws over the view after the town:
  // nothing.
  void RenderOverlay() {}
  // Debug drawings nothing in the game calls: a ring round a point on the
  // ground, and the selection rectangle (nothing while it is unset).
  bool DrawDebugRing(float x, float y, float z, float radius, uint32_t colour);
  bool DrawDebugPage();

  // The target and the camera both go to the point of the town's map
  // (u, v in 0..1 over x 25..680, z 30..610); GetMapFromCamera gives the
  // camera's point back.
  void SetTargetFromMap(float u, float v);
  void GetMapFromCamera(float* u, float* v) const;
  void SetTargetXZ(float x, float z);
  float* CameraPosition();

  // True when the pointer (x, y relative to the view) is on the rotate
  // button or the direction pad; with act, the control acts.
  bool ViewControlClick(int32_t x, int32_t y, const float forward[3], const float left[3], float dt, bool act);
  bool ViewControlHitTest(int32_t screenX, int32_t screenY);
  // Where the rotate button (68 x 50) and the direction pad (89 x 68) lie,
  // by their top-left corners in the controls' screen area.
  void SetViewControlAreas(int32_t rotateX, int32_t rotateY, int32_t padX, int32_t padY);
  // The same from the corners on the front end's 1024 x 768 screen, where
  // the pictures of the controls are drawn: turned into the controls' area
  // as HandleInput turns the pointer (the viewport scale, camera 15's
  // raster offset).
  void PlaceViewControls(float rotateX, float rotateY, float padX, float padY);
  // The direction the pad gives at (lx, ly) from its corner: 0 forward,
  // 1 back, 2 left, 3 right.
  static int PadDirection(int32_t lx, int32_t ly);
  // The cell of the ground under a screen point of camera 13; false (and
  // (-1, -1)) when the ray runs along the ground or meets it behind its
  // start or beyond its far end.
  bool ScreenToGridCell(float sx, float sy, int32_t* cellX, int32_t* cellZ);
  // The same point of the ground in world units.
  bool ScreenToGround(float sx, float sy, float* x, float* z);
  // Clip planes by the camera's height: (near, far).
  static void ClipPlanesForHeight(float y, float* nearPlane, float* farPlane);
  // at, up and left of a camera turned by heading about y, then pitch.
  static void ViewAxes(float pitch, float heading, float at[3], float up[3], float left[3]);

 private:
  void ClampViewTarget();

  Town* town_;
  CameraManager* cameras_;
  TownViewInput* input_;
  TownPicker* picker_;
};

// The application's town view (null until the town is made); the business
// sub-page draws the town through it.
extern TownView* g_townView;

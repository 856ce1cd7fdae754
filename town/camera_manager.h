// CameraManager: the one owner of the engine cameras the game draws
// through. 21 slots (0 to 20), each with an engine camera on its own frame,
// a colour and a z raster (possibly shared with other slots), a view scale,
// a view factor, a view-window shape, a state and an updating byte; one
// slot is current and nearly every operation works on it. Slot 12 belongs
// to a temporary outside camera and is emptied by every selection.
//
// The manager brackets drawing into a camera (begin and end of an update,
// with the platform's 2D pass opened and closed around it), clears with
// one shared clear colour, presents the current camera's raster through
// the engine-backed platform's seam, and moves a free-fly camera from the
// first player's input while slot 2's state is a speed (never, here).
//
// A slot outside 0 to 20 is refused everywhere (false, null or nothing);
// destroying an empty slot only sets its state. The static instance dies
// at process exit, when the engine may be gone or still hold what an early
// end of start-up left; its destructor never reaches the engine.
#pragma once

#include <cstdint>
#include <vector>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/render_state.h"
#include "engine/core/vector.h"
#include "base/inf_reader.h"

struct Camera;
struct Frame;
struct Image;
struct Matrix;
struct Raster;
struct Rect;
struct Spline;
struct Texture;
class CameraSpline;
class CInputMap;
class CPlatformTexture;

// A rectangle of the screen in pixels: where the 2D pass draws.
struct ScreenViewport {
  float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
};

class CameraManager : public CInfReader {
 public:
  static constexpr int kSlotCount = 21;
  static constexpr int kTemporarySlot = 12;
  static constexpr int32_t kIdleState = 4;
  static constexpr int kScreenshotNameSize = 258;

  CameraManager();
  ~CameraManager();  // in camera_paths.cpp, where CameraSpline is whole

  // Creation and destruction.
  bool CreateCamera(Raster* colour, Raster* z, int slot);
  void DestroyCamera(int slot, bool destroyRasters);
  bool CloneCamera(int from, int to);
  void ResizeCameraRasters(int slot, int sourceSlot, int x, int y, int width, int height);
  void CreateOverlayRaster(Raster* parent);
  void DestroyOverlayRaster();
  Raster* GetOverlayRaster(bool wanted) const { return wanted ? overlay_ : nullptr; }
  int SetTemporaryCamera(Camera* camera);

  // Selection and queries.
  int SelectCamera(int slot);
  int GetCurrentSlot() const { return current_; }
  Camera* GetCurrentCamera() const { return cameras_[current_]; }
  Camera* GetCamera(int slot) const;
  Frame* GetFrame(int slot) const;
  Frame* GetCurrentFrame() const { return frames_[current_]; }
  int32_t GetState(int slot) const;
  void SetState(int slot, int32_t state);
  bool IsUpdating(int slot) const;
  // The current frame's vectors, as the game has always read them: "right"
  // gives the viewing direction and "at" the position.
  void GetCameraRight(Vector3* out) const;
  void GetCameraAt(Vector3* out) const;
  void GetCameraBack(Vector3* out) const;
  void GetCameraUp(Vector3* out) const;
  void GetCameraRightVector(Vector3* out) const;
  Matrix* GetCameraMatrix() const;
  Vector3* GetCameraAtPointer() const;
  Vector3* GetCameraUpPointer() const;
  Matrix* GetViewMatrix() const;
  int GetFacingSign(int slot) const;
  float GetHeadingDegrees(int slot) const;
  float GetNearClip() const;
  float GetFarClip() const;

  // Update bracket and presentation.
  bool BeginUpdate(bool clearToBlack);
  bool EndUpdate();
  bool SetBackgroundColour(uint8_t red, uint8_t green, uint8_t blue);
  bool ClearCurrentCamera(int32_t flags);
  // Whether a colour-and-z clear of `slot` covers everything a clear of the
  // current camera would: both draw into the same rasters, or the current
  // camera's are sub-rasters of the slot's whole ones.
  bool CurrentCameraInside(int slot) const;
  void ShowRaster(bool vsync);
  // The shared clear colour: red, green, blue, alpha.
  static const uint8_t* GetClearColour();

  // Clip planes, projection and view window.
  void SetClipPlanes(float nearPlane, float farPlane);
  void SetNearClip(float distance);
  void SetFarClip(float distance);
  void SetPerspective(int slot);
  void SetParallel(int slot);
  void SetFieldOfView(float scale, int slot);
  float GetFieldOfView() const;
  void SetViewWindowShape(int slot, float width, float height);
  void SetWideAspect(bool wide, int slot);
  bool GetWideAspect() const { return wide_ != 0; }
  void RefitViewWindow(int slot);
  int16_t GetSmallValue() const { return smallValue_; }
  void SetSmallValue(int16_t value) { smallValue_ = value; }
  void SetUnusedWord(int32_t value) { unusedWord_ = value; }

  // Placing a camera.
  void SetCameraFrame(const Vector3& position, const Vector3& at, const Vector3& up, const Vector3& right,
                      int slot);
  void PointCamera(const Vector3& position, const Vector3& direction, int slot);
  void LookAtPoint(const Vector3& from, const Vector3& to, int slot);
  void ApplyEngineCamera(Camera* source, bool withClipPlanes);
  void AttachCameraFrame(int childSlot, int parentSlot);
  void ToggleMirror();
  void GetNearPlaneCorners(float out[12]) const;
  // A world point on the slot's camera (-1 the current slot; the engine's
  // current camera when the slot has none) in raster pixels: true when it
  // lies in front of the camera. A perspective point at depth 0 keeps its
  // view-space x and y. With a viewport the pixels are taken relative to
  // it, as fractions of its size (a viewport of no width or height leaves
  // that axis in pixels).
  bool WorldToScreen(const Vector3& point, Vector3* out, int slot, float* depth, const ScreenViewport* viewport,
                     bool addRasterOffset) const;
  // The slot's colour raster size (-1 the current slot); 0 without one.
  float GetRasterWidth(int slot) const;
  float GetRasterHeight(int slot) const;
  // Clear the current camera's z raster, whole or a rectangle of it (to
  // the farthest depth); false without one.
  bool ClearZ();
  bool ClearZRect(const Rect& rectangle);
  // A camera on its own frame drawing into its own colour raster (and z
  // raster) of the given size, its z shift halved; null when the size is
  // not positive or anything cannot be made. DestroyEngineCamera frees it.
  static Camera* CreateOffscreenCamera(int width, int height, bool withZ);
  // Fits a camera's view window, scale across its longer side, to the
  // rectangle's size, else its colour raster's, else (full screen) the
  // video mode's; a size of 0 leaves the window as it is.
  static void FitViewWindow(Camera* camera, const Rect* rectangle, float scale);
  // Translate a camera's frame along its own at, right or up axis.
  static void MoveAlongAt(Camera* camera, float distance);
  static void MoveAlongRight(Camera* camera, float distance);
  static void MoveAlongUp(Camera* camera, float distance);
  void GetFarPlaneCorners(float out[12]) const;

  // Per frame.
  bool Update(CInputMap* input);
  // Advances the current slot's camera path, when it has one.
  void StepSpline(float step);

  // Camera scripts and camera paths (camera_paths.cpp). Nothing in the game
  // creates a path, so every slot runs without one.
  static constexpr int kPathFileCount = 32;
  static constexpr int kPathFileNameSize = 16;
  static constexpr int kPathHistorySize = 12;
  static constexpr int kKeywordCount = 76;
  static constexpr int kKeywordNameSize = 64;
  struct CameraKeyword {
    uint32_t id;  // 0xFFFFFFFF ends the table
    char name[kKeywordNameSize];
  };
  // The script keywords in their table order, ended by id -1.
  static const CameraKeyword kCameraKeywords[kKeywordCount + 1];
  // Opens a camera script, forgets every path and path file, keeps the
  // script's directory and reads its keywords to the end; false when the
  // file cannot be opened.
  bool LoadSplineDirectory(const char* path);
  // The id of the next token's keyword; -1 for an unknown word (the rest of
  // its line skipped), -2 at the end of the script.
  int32_t ReadKeyword();
  const std::string& GetScriptDirectory() const { return scriptDirectory_; }
  // A spline file entered under its base name (at most 8 characters, cut
  // at its last dot); false when 32 are held or it does not read.
  bool LoadPathFile(const char* path);
  Spline* FindPathFile(const char* name) const;
  int32_t GetPathFileCount() const { return pathFileCount_; }
  void DestroySplineFiles();
  CameraSpline* CreatePath();
  void DestroySlotPath(int slot);
  void DestroyAllPaths();
  CameraSpline* FindPathByName(const char* name) const;
  // Runs the named path on the current slot from its start; false when no
  // path has that name.
  bool StartPathByName(const char* name, bool saveSlot0);
  CameraSpline* GetSlotPath(int slot) const;
  void SetSlotState(int32_t state);
  void RestoreSavedPath();
  void PushPathHistory();
  void PopPathHistory(bool restart);

  // Screenshots (the hook writes nothing).
  void RequestScreenshot(const char* name, int countdown, int a, int b, int c, int d);
  void TriggerScreenshot(int frames);
  int TakeScreenshot(int value);
  const char* GetScreenshotName() const { return screenshotName_; }
  int32_t GetScreenshotCountdown() const { return screenshotCountdown_; }

  // The blur target.
  bool CreateBlurTarget(int width, int height);
  void DestroyBlurTarget();
  void SetBlurAmount(float amount);
  float GetBlurAmount() const { return blurAmount_; }
  CPlatformTexture* GetBlurTexture() const { return blurWrapper_; }
  Camera* GetBlurCamera() const { return blurCamera_; }
  void CopyOverlayToBlur();
  // Opens drawing into the blur target: its colour cleared to opaque blue,
  // its update begun, and the render states its textured quads need (no z
  // test or write, no culling, vertex alpha blended source-alpha over
  // inverse-source-alpha, linear filtering) set, their former values kept.
  // False, with nothing changed, without a blur target or when the begin
  // fails.
  bool BeginBlurPass();
  // Puts the kept render states back and ends the blur camera's update; does
  // nothing unless a pass is open.
  void EndBlurPass();
  // The render states a blur pass sets, in the order it sets them, with
  // their values.
  static constexpr int kBlurPassStateCount = 7;
  struct RenderStateValue {
    EngineRenderState state;
    uintptr_t value;
  };
  static const RenderStateValue kBlurPassStates[kBlurPassStateCount];
  // One quad of the blur: the blur texture (GetBlurTexture), uv 0 to 1,
  // white at alpha, over the 2D renderer's 640 x 512 virtual screen moved
  // by (x, y), drawn unclipped.
  struct BlurQuad {
    float x, y, width, height;
    uint8_t alpha;
  };
  // The blur's quads: one for every offset of the amount's level, at the
  // level's alpha; none at level 0 or without a blur target.
  std::vector<BlurQuad> GetBlurQuads() const;
  // Draws them through the 2D renderer (g_screenQuadSeam): the blur
  // texture, white at the quad's alpha, uv 0 to 1, each quad drawn whole
  // (the renderer's clip switch is cleared while they are drawn, and put
  // back after, so the rest of the pass still clips).
  void DrawBlur() const;
  // The ring count, step and least alpha of a blur level (1 to 10), and the
  // alpha and quad count an amount draws with; level 0 draws nothing.
  struct BlurLevel {
    int rings;
    int step;
    int minimumAlpha;
  };
  static BlurLevel GetBlurLevel(int level);
  static int BlurLevelOf(float amount);
  static int BlurAlpha(float amount);
  static int BlurQuadCount(int level);

  void CreateCaptureImage();
  static Image* GetCaptureImage();

  // Operations on any engine camera.
  static void TranslateCameraLocal(Camera* camera, const Vector3& v);
  static void YawCameraAbout(Camera* camera, const Vector3* pivot, float angle);
  static void PitchCameraAbout(Camera* camera, const Vector3* pivot, float angle);
  static void RollCameraAbout(Camera* camera, const Vector3* pivot, float angle);
  static void SetCameraPitchYaw(Camera* camera, float pitch, float yaw);
  static void AddCameraPitchYaw(Camera* camera, float pitchDelta, float yaw);
  static void DestroyEngineCamera(Camera* camera);

 private:
  static bool ValidSlot(int slot) { return slot >= 0 && slot < kSlotCount; }
  int Resolve(int slot) const { return slot == -1 ? current_ : slot; }
  void ApplyViewWindow(int slot);
  bool ClearCamera(Camera* camera, int32_t flags);
  int FreeScreenshotNumber(const char* format, const char* name) const;
  void StepPath(CameraSpline* path, float dt);
  void StartNextPath(const CameraSpline& path);
  void UnlinkPath(CameraSpline* path);

  uint8_t mirror_ = 0;
  Raster* lastZ_ = nullptr;
  Camera* cameras_[kSlotCount] = {};
  Frame* frames_[kSlotCount] = {};
  int32_t screenshotCountdown_ = 0;
  uint8_t screenshotRequested_ = 0;
  char screenshotName_[kScreenshotNameSize] = {};
  int32_t screenshotRect_[4] = {};
  Camera* temporary_ = nullptr;
  uint8_t temporaryUpdating_ = 0;
  int current_ = 0;
  float viewScale_[kSlotCount] = {};
  float viewFactor_[kSlotCount] = {};
  int32_t state_[kSlotCount] = {};
  uint8_t updating_[kSlotCount] = {};
  float shape_[kSlotCount][2] = {};
  int16_t smallValue_ = 128;
  uint8_t wide_ = 0;
  int32_t unusedWord_ = 0;
  Raster* overlay_ = nullptr;
  Raster* blurRaster_ = nullptr;
  Camera* blurCamera_ = nullptr;
  Texture* blurTexture_ = nullptr;
  CPlatformTexture* blurWrapper_ = nullptr;
  float blurAmount_ = 0.0f;
  uint8_t blurPassOpen_ = 0;
  uintptr_t blurPassSaved_[kBlurPassStateCount] = {};
  struct PathFile {
    char name[kPathFileNameSize];
    Spline* spline;
  };
  PathFile pathFiles_[kPathFileCount] = {};
  int32_t pathFileCount_ = 0;
  std::vector<std::unique_ptr<CameraSpline>> paths_;
  CameraSpline* slotPaths_[kSlotCount] = {};
  CameraSpline* savedPath_ = nullptr;
  int32_t savedState_ = 0;
  bool hasSaved_ = false;
  uint8_t restarting_ = 0;
  std::string scriptDirectory_;
  int32_t historyIndex_ = 0;
  CameraSpline* history_[kPathHistorySize] = {};
};

extern CameraManager g_cameraManager;

// Small vector helpers shared with the town's other views.
Vector3* Vector3Set(Vector3* v, float x, float y, float z);
// Normalises v in place; returns its former length.
float Vector3Length(Vector3* v);
float Atan2Degrees(float y, float x);

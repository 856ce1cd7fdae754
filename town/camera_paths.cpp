// The camera manager's camera paths and camera scripts: the script
// keywords and their reader, the table of spline files, the list of paths
// with one running path per slot, the saved path and the ring of earlier
// ones, and the per-frame step of the current slot's path.
//
// A path that switches to a path that switches back at once would start
// paths for ever within one step; while one path is being started no
// further switch is taken. Spline files destroyed under a running path
// leave it holding still instead of reading a freed spline.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "engine/world/plugins/spline/spline.h"
#include "town/camera_manager.h"
#include "town/camera_spline.h"

namespace {

// Scales dt, in seconds, into the tick counts that StepPath compares with switch_ and lifetime_.
constexpr float kTicksPerSecond = 60.0f;
// A travel time of 100 gives 50 / 100 = 0.5 per second, so the whole spline from 0 to 1 takes two
// seconds.
constexpr float kSplineRate = 50.0f;  // parameter per second is 50 / travel time
constexpr int32_t kSplineMode = 10;
constexpr int kClearedSlotsOnLoad = 5;
// A fixed count taken off the end of the script's path, with no search for the last separator; a
// script file name of another length would leave a different directory.
constexpr size_t kDirectoryCut = 11;
constexpr size_t kBaseNameLength = 8;
constexpr float kDegrees = 180.0f / 3.1415927f;

// The parameter along a spline after dt seconds; a travel time of 0 or
// less is there at once.
float Advance(float parameter, float time, float dt) {
  // Written as a negated test so that a NaN travel time also counts as arrived instead of
  // spreading into the parameter.
  if (!(time > 0.0f)) return 1.0f;
  parameter += kSplineRate / time * dt;
  return parameter > 1.0f ? 1.0f : parameter;
}

}  // namespace

// Rows are matched by their text, not by position, so ids may stand out of order (14 comes after
// 38) and have gaps (39 and 40). The last row's id ends the scan in ReadKeyword and must stay
// last.
const CameraManager::CameraKeyword CameraManager::kCameraKeywords[kKeywordCount + 1] = {
    {0, "SPLINEDIRECTORY"},
    {1, "SPLINE"},
    {2, "STARTCAMERA"},
    {3, "CAMERA"},
    {4, "NAME"},
    {5, "TYPE"},
    {6, "MODE"},
    {7, "POSITION"},
    {8, "DESTPOSITION"},
    {9, "DESTVECTOR"},
    {10, "TRANSITION"},
    {11, "FOV"},
    {12, "CLIP"},
    {13, "CLIPBSP"},
    {15, "SWITCH"},
    {16, "ENDGAME"},
    {17, "PREVIOUS"},
    {18, "NEXT"},
    {19, "END"},
    {20, "FIXED"},
    {21, "FIXEDOBJECT"},
    {22, "OBJECTFIXED"},
    {23, "OBJECT"},
    {24, "OBJECTSPLINE"},
    {25, "FIXEDSPLINE"},
    {26, "SPLINEFIXED"},
    {27, "SPLINEOBJECT"},
    {28, "DUALSPLINE"},
    {29, "DEFAULT1"},
    {30, "DEFAULT2"},
    {31, "DEFAULT3"},
    {32, "DEFAULTPRAC"},
    {33, "CINEMATICWINNER"},
    {34, "DEFAULTSPLIT1"},
    {35, "DEFAULTSPLIT2"},
    {36, "DEFAULTSPLIT3"},
    {37, "DEFAULTSPLIT4"},
    {38, "DEFAULTCINE"},
    {14, "CLIPBSPFS"},
    {41, "ONENTER"},
    {42, "ONEXIT"},
    {43, "ONRENDER"},
    {44, "ONPROCESS"},
    {45, "SHOWDFF"},
    {46, "HIDEDFF"},
    {47, "ROTATEDFFX"},
    {48, "ROTATEDFFY"},
    {49, "ROTATEDFFZ"},
    {50, "MOVEDFFX"},
    {51, "MOVEDFFY"},
    {52, "MOVEDFFZ"},
    {53, "SHOWPLAYERCAPTIONS"},
    {54, "HIDEPLAYERCAPTIONS"},
    {55, "SHOWPLAYERS"},
    {56, "HIDEPLAYERS"},
    {57, "SHOWOVERLAYS"},
    {58, "HIDEOVERLAYS"},
    {59, "STARTMENUPAGE"},
    {60, "ENDMENUPAGE"},
    {61, "SHOWREPLAYICON"},
    {62, "HIDEREPLAYICON"},
    {63, "SKIPTOGAME"},
    {64, "NUMCINECAMERAS"},
    {76, "DESTXYZ"},
    {77, "DESTAT"},
    {65, "ENABLELINEJUDGES"},
    {66, "DISABLELINEJUDGES"},
    {67, "ENABLEBALLBOY"},
    {68, "DISABLEBALLBOY"},
    {69, "ENABLEDFF"},
    {70, "DISABLEDFF"},
    {71, "SPLINEBEGIN"},
    {72, "SPLINEPOINT"},
    {73, "SPLINEEND"},
    {74, "SPLINERESAMPLE"},
    {75, "YANGLELIMIT"},
    {0xFFFFFFFFu, ""},
};

CameraManager::~CameraManager() {
  // Process exit: the engine may be gone, so only heap objects go here and
  // the spline files only while the engine still runs.
  for (CameraSpline*& path : slotPaths_) path = nullptr;
  // The paths go before the spline files, so DestroySplineFiles finds no path left whose pointers
  // it would have to clear.
  paths_.clear();
  if (EngineGetState() == kEngineStateStarted) DestroySplineFiles();
}

// Gives the keyword's id, -1 for a word that is not in the table and -2 when no token is left. A
// caller that reads to the end must stop at -2 only, since -1 may come up anywhere in a script.
int32_t CameraManager::ReadKeyword() {
  char token[kKeywordNameSize];
  if (!NextToken(token, sizeof token)) return -2;
  // Exact: the reader has already upper-cased what lies outside quotes.
  for (const CameraKeyword* row = kCameraKeywords; row->id != 0xFFFFFFFFu; ++row)
    if (std::strcmp(token, row->name) == 0) return int32_t(row->id);
  // The rest of an unknown word's line goes with it; otherwise its arguments would be read as
  // keywords of their own.
  SkipLine();
  return -1;
}

// Makes a script directory current, throwing away the paths and spline files of the one before.
// Spline files therefore have to be loaded after this call, not ahead of it.
bool CameraManager::LoadSplineDirectory(const char* path) {
  if (path == nullptr) return false;
  // Done before the file is opened, so these slots lose their path even when the open fails; the
  // paths themselves survive that.
  for (int slot = 0; slot < kClearedSlotsOnLoad; ++slot) slotPaths_[slot] = nullptr;
  if (!Open(path)) return false;
  // Waits until the new script is open: a failed open keeps the old paths, history and spline
  // files.
  DestroyAllPaths();
  const size_t length = std::strlen(path);
  // A path of 30 characters keeps its first 19; one of 11 or fewer gives an empty directory.
  scriptDirectory_.assign(path, length > kDirectoryCut ? length - kDirectoryCut : 0);
  // Each keyword would set up a path; the scripts' keywords set nothing.
  while (ReadKeyword() != -2) {
  }
  FreeBuffer();
  return true;
}

// Reads a spline file and files it under its short name: the part after the last backslash, cut to
// eight characters, without extension. "paths\intro.spl" is cut to "intro.sp" and ends as "intro";
// "longcamera.spl" becomes "longcame". Files that share their first eight characters get the same
// name.
bool CameraManager::LoadPathFile(const char* path) {
  if (path == nullptr || pathFileCount_ >= kPathFileCount) return false;
  const char* slash = std::strrchr(path, '\\');
  std::string base(slash != nullptr ? slash + 1 : path);
  base = base.substr(0, kBaseNameLength);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.erase(dot);
  // The entry is taken only after the read succeeds, so a bad file uses up no place in the table.
  Spline* spline = SplineReadFile(path);
  if (spline == nullptr) return false;
  PathFile& entry = pathFiles_[pathFileCount_++];
  std::snprintf(entry.name, sizeof entry.name, "%s", base.c_str());
  entry.spline = spline;
  return true;
}

// Expects the shortened name that LoadPathFile stored, in the same case. Of two entries with one
// name the earlier loaded wins.
Spline* CameraManager::FindPathFile(const char* name) const {
  if (name == nullptr) return nullptr;
  for (int32_t i = 0; i < pathFileCount_; ++i)
    if (std::strcmp(pathFiles_[i].name, name) == 0) return pathFiles_[i].spline;
  return nullptr;
}

// Empties the table whatever the engine's state; the splines themselves are destroyed only while
// the engine runs, and otherwise just forgotten.
void CameraManager::DestroySplineFiles() {
  for (int32_t i = 0; i < pathFileCount_; ++i) {
    Spline* spline = pathFiles_[i].spline;
    for (const std::unique_ptr<CameraSpline>& path : paths_) {
      // StepPath tests these pointers before each use. With the pointer null it falls back to the
      // path's plain position or target, and a switch that waits for that spline's end is no
      // longer reached.
      if (path->positionSpline_ == spline) path->positionSpline_ = nullptr;
      if (path->targetSpline_ == spline) path->targetSpline_ = nullptr;
    }
    if (EngineGetState() == kEngineStateStarted) SplineDestroy(spline);
    pathFiles_[i] = PathFile{};
  }
  pathFileCount_ = 0;
}

// The list owns the path through a unique_ptr, so the object stays at its address when the vector
// grows. The bare pointers in the slots, the history and savedPath_ depend on that.
CameraSpline* CameraManager::CreatePath() {
  paths_.push_back(std::make_unique<CameraSpline>());
  return paths_.back().get();
}

// Clears each bare pointer to the path before the path is freed. A new place that stores such a
// pointer has to be cleared here and in DestroyAllPaths too.
void CameraManager::UnlinkPath(CameraSpline* path) {
  for (CameraSpline*& p : slotPaths_)
    if (p == path) p = nullptr;
  for (CameraSpline*& p : history_)
    if (p == path) p = nullptr;
  if (savedPath_ == path) savedPath_ = nullptr;
  for (size_t i = 0; i < paths_.size(); ++i)
    if (paths_[i].get() == path) {
      // This frees the path, so the caller's pointer is dead on return.
      paths_.erase(paths_.begin() + std::ptrdiff_t(i));
      return;
    }
}

// The slot is resolved before it is checked because StepPath passes -1. If other slots run the
// same path they are emptied as well, through UnlinkPath.
void CameraManager::DestroySlotPath(int slot) {
  slot = Resolve(slot);
  if (!ValidSlot(slot) || slotPaths_[slot] == nullptr) return;
  UnlinkPath(slotPaths_[slot]);
}

void CameraManager::DestroyAllPaths() {
  for (CameraSpline*& p : slotPaths_) p = nullptr;
  for (CameraSpline*& p : history_) p = nullptr;
  paths_.clear();
  savedPath_ = nullptr;
  hasSaved_ = false;
  historyIndex_ = 0;
  restarting_ = 0;
  DestroySplineFiles();
}

// Compares exactly and returns the earliest created path of that name. The pointer is good until
// the path is destroyed.
CameraSpline* CameraManager::FindPathByName(const char* name) const {
  if (name == nullptr) return nullptr;
  for (const std::unique_ptr<CameraSpline>& path : paths_)
    if (path->GetName() == name) return path.get();
  return nullptr;
}

CameraSpline* CameraManager::GetSlotPath(int slot) const {
  slot = Resolve(slot);
  return ValidSlot(slot) ? slotPaths_[slot] : nullptr;
}

// Puts the named path on the current slot, rewinds it and places the camera at once with a step of
// 0 seconds. An unknown name returns false before anything has changed. What saveSlot0 keeps is
// slot 0's path and state, whichever slot is current, and an earlier save is not overwritten until
// it is restored.
bool CameraManager::StartPathByName(const char* name, bool saveSlot0) {
  CameraSpline* path = FindPathByName(name);
  if (path == nullptr) return false;
  state_[current_] = kIdleState;
  if (saveSlot0 && !hasSaved_) {
    savedPath_ = slotPaths_[0];
    savedState_ = state_[0];
    hasSaved_ = true;
  }
  // The enter and exit lists are walked by a handler that does nothing.
  slotPaths_[current_] = path;
  path->Reset();
  // Needed even for a step of 0 seconds: a spline with travel time 0 reaches parameter 1 in this
  // very step and would ask for its switch. The switch is then taken on the next ordinary step.
  restarting_ = 1;
  StepPath(path, 0.0f);
  restarting_ = 0;
  return true;
}

// If no path has the wanted name, the running path stays on its slot. StepPath returns straight
// after this call, so the camera is left as it was and the switch is tried again on the next step.
void CameraManager::StartNextPath(const CameraSpline& path) {
  if (restarting_ != 0) return;
  const std::string next = path.GetNext();
  StartPathByName(next.c_str(), false);
}

void CameraManager::SetSlotState(int32_t state) {
  if (!hasSaved_) {
    savedPath_ = slotPaths_[0];
    savedState_ = state_[0];
    hasSaved_ = true;
  }
  slotPaths_[current_] = nullptr;
  state_[current_] = state;
  StepSpline(0.0f);
}

void CameraManager::RestoreSavedPath() {
  if (hasSaved_) {
    slotPaths_[current_] = savedPath_;
    state_[current_] = savedState_;
    hasSaved_ = false;
    savedPath_ = nullptr;
    // The path is not reset: it goes on from the counters and parameters it had when it was saved.
    StepSpline(0.0f);
  }
  state_[current_] = 5;
}

// The ring overwrites its oldest entry once it is full. An empty slot is stored as null, which
// PopPathHistory later takes as nothing to return to.
void CameraManager::PushPathHistory() {
  history_[historyIndex_] = slotPaths_[current_];
  historyIndex_ = (historyIndex_ + 1) % kPathHistorySize;
}

void CameraManager::PopPathHistory(bool restart) {
  // Adding the size before taking one away keeps the index from going negative: from 0 it wraps to
  // kPathHistorySize - 1.
  historyIndex_ = (historyIndex_ + kPathHistorySize - 1) % kPathHistorySize;
  CameraSpline* path = history_[historyIndex_];
  // Cleared so that the same entry cannot be taken twice.
  history_[historyIndex_] = nullptr;
  if (path == nullptr) return;
  slotPaths_[current_] = path;
  if (restart) {
    path->Reset();
    restarting_ = 1;
    StepPath(path, 0.0f);
    restarting_ = 0;
  }
  // StepPath sets the field of view but not the clip planes, so they are applied here.
  SetClipPlanes(path->GetNearClip(), path->GetFarClip());
}

void CameraManager::StepSpline(float step) {
  if (CameraSpline* path = slotPaths_[current_]) StepPath(path, step);
}

// Works out position and target, sets the camera, and only then moves the eased values. Counters
// and splines advance by dt, but the eases and the target's drift take one whole step per call,
// even when dt is 0. The early returns leave out everything below them, the eases included.
void CameraManager::StepPath(CameraSpline* path, float dt) {
  CameraSpline& p = *path;
  // 1, 2: the switch after a number of ticks, and the lifetime.
  p.tickCounter_ += dt * kTicksPerSecond;
  // With a switch_ of 60 the counter has to reach 61, which is about 61 steps of 1/60 second.
  if (p.switch_ >= 1 && p.tickCounter_ >= float(p.switch_) + 1.0f && restarting_ == 0) {
    StartNextPath(p);
    return;
  }
  // A lifetime of 0 means no limit. The switch is tested first, so it wins when both fall due in
  // one step.
  if (p.lifetime_ != 0) {
    p.lifeCounter_ += dt * kTicksPerSecond;
    if (p.lifeCounter_ >= float(p.lifetime_) + 1.0f) {
      // This frees the path that p refers to, so nothing may touch p afterwards.
      DestroySlotPath(-1);
      return;
    }
  }
  // 3: where the camera is.
  Vector3 position = p.position_;
  // An idle path leaves the camera alone, yet its counters above have already run, so it can still
  // switch or expire.
  if (p.positionMode_ == CameraSpline::kIdle) return;
  if (p.positionMode_ == CameraSpline::kAlongSpline && p.positionSpline_ != nullptr) {
    // The point is read before the parameter moves, so the first step shows the spline's start.
    SplineGetPoint(p.positionSpline_, kSplineMode, p.positionParameter_, &position, nullptr);
    p.positionParameter_ = Advance(p.positionParameter_, p.positionTime_, dt);
    // The position just read is dropped here: the next path has already placed the camera, and
    // going on would put it back.
    if (p.switch_ == CameraSpline::kAtPositionEnd && p.positionParameter_ >= 1.0f && restarting_ == 0) {
      StartNextPath(p);
      return;
    }
  }
  // 4: what it looks at.
  Vector3 target = p.target_;
  if (p.targetMode_ == CameraSpline::kAlongSpline && p.targetSpline_ != nullptr) {
    SplineGetPoint(p.targetSpline_, kSplineMode, p.targetParameter_, &target, nullptr);
    p.targetParameter_ = Advance(p.targetParameter_, p.targetTime_, dt);
    if (p.switch_ == CameraSpline::kAtTargetEnd && p.targetParameter_ >= 1.0f && restarting_ == 0) {
      StartNextPath(p);
      return;
    }
  }
  // 5, 6.
  position = VectorAdd(position, p.offset_);
  // For a target point, the same offset on both ends shifts the view without turning it.
  target = VectorAdd(target, p.offset_);
  if (!p.lookAlong_) {
    if (p.yawLimit_) {
      const Vector3 d = VectorSub(position, target);
      const float length = std::sqrt(VectorDot(d, d));
      // The angle of the line from target to camera, in degrees from -180 to 180; 0 means the
      // camera lies on the target's +z side.
      const float yaw = std::atan2(d.x, d.z) * kDegrees;
      float limit = yaw;
      if (yaw < p.yawMinimum_) limit = p.yawMinimum_;
      if (yaw > p.yawMaximum_) limit = p.yawMaximum_;
      if (limit != yaw) {
        // The camera stays and the target swings round it. With the camera at (10, 0, 0), the
        // target at the origin and a maximum of 45, the yaw is 90 and the length 10, so the target
        // moves to about x = 2.93, z = -7.07.
        target.x = position.x - std::sin(limit / kDegrees) * length;
        target.z = position.z - std::cos(limit / kDegrees) * length;
      }
    }
    p.computedTarget_ = target;
    LookAtPoint(position, target, -1);
  } else {
    p.computedTarget_ = target;
    PointCamera(position, target, -1);
  }
  // 7.
  SetFieldOfView(p.viewScale_, -1);
  // 8, 9.
  p.viewScaleEase_.Advance(&p.viewScale_);
  // Run after the camera is set, so a change made here shows in the next step.
  if (p.positionMoving_) {
    p.positionEase_[0].Advance(&p.position_.x);
    p.positionEase_[1].Advance(&p.position_.y);
    p.positionEase_[2].Advance(&p.position_.z);
  }
  if (p.targetMoving_) p.target_ = VectorAdd(p.target_, p.targetStep_);
}

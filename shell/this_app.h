// The application: the skeleton AppSkeleton, whose virtual operations are
// the hooks the entry point calls, and CThisApp, the one application
// (g_app), which opens the game's singletons, registers the script
// libraries, loads the program, runs each frame and deletes everything at
// the end. Its data and leaf operations are CThisAppData's, beneath the
// front end.
#pragma once

#include <cstdint>

#include "base/tweak_variables.h"
#include "shell/app_skeleton.h"

class CThisApp : public AppSkeleton, public CBaseParameters, public CThisAppData {
 public:
  // Creation on first call, then the same object.
  static CThisApp* Instance();
  ~CThisApp() override;

  bool AttachPlugins() override;
  bool Open(void* window) override;
  int32_t Close() override;
  int32_t Frame(float step) override;
  void OpenDeviceSlots();
  // Done once: the movies read into memory (the town comes here with its
  // subsystem).
  void CreateTown();
  void CreateCameras();
  // False when the program does not load.
  bool RegisterScriptLibraries();
  void Update(float step);
  void Render(float step);
  void UpdateDeviceSlots();
  bool SetTexturePath(const char* path);
  // The record's width and height become the application's.
  void CopySize(const AppRecord& record);

  // Elapsed time gathered against a fixed period: true, with one period
  // taken off, each time a whole period has gathered. Nothing calls it.
  static constexpr uint32_t kTimePeriod = 19069280;
  bool AccumulateTime(uint32_t elapsed);
  uint32_t GetAccumulatedTime() const { return accumulated_; }
  // The town's daylight colour as the last render read it (0 before any
  // town); nothing draws with it.
  void GetDaylight(uint32_t* r, uint32_t* g, uint32_t* b) const {
    *r = daylight_[0];
    *g = daylight_[1];
    *b = daylight_[2];
  }
  // Always false here: set, a frame would skip the script and town steps
  // and draw the script object "noController" over the page.
  bool HasNoController() const { return noController_ != 0; }

 protected:
  CThisApp();

 private:
  bool townCreated_ = false;
  uint32_t accumulated_ = 0;
  uint32_t daylight_[3] = {};
  uint8_t noController_ = 0;
};

// The one application, also the shell's view of it.
extern CThisApp* g_app;

// The application: the skeleton AppSkeleton, whose virtual operations are
// the hooks the entry point calls, and CThisApp, the one application
// (g_app), which opens the game's objects, registers the script libraries,
// loads the program, runs each frame and owns everything it made: its
// destructor lets go of it all, in the reverse of the order it was made,
// and closes the engine. Its data and leaf operations are CThisAppData's,
// beneath the front end.
#pragma once

#include <cstdint>
#include <memory>

#include "base/tweak_variables.h"
#include "shell/app_skeleton.h"

class FountainList;
class HumanPlayer;
class LessonManager;
class MousePoints;
class PeopleWaypoints;
class PersonSpriteBatcher;
class RecipieDatabase;
class SoundHandler;
class TownObjects;
class ZadodorInterior;

class CThisApp : public AppSkeleton, public CBaseParameters, public CThisAppData {
 public:
  // Creation on first call, then the same object.
  static CThisApp* Instance();
  // The application when there is one, else null; never makes one.
  static CThisApp* Existing();
  // Lets go of everything Open and CreateTown made, in the reverse order,
  // then closes the engine when it is open.
  ~CThisApp() override;

  bool AttachPlugins() override;
  // False when a step fails; what the steps before it made is let go of
  // again, so a failed open leaves nothing behind.
  bool Open(void* window) override;
  int32_t Frame(float step) override;
  void OpenDeviceSlots();
  // Done once after a good open: the scene and the town over it, the
  // people's sprite sheets, the movies read into memory, and the town's
  // first update, which loads it.
  void CreateTown();
  // The town and the shop drawn once into a frame that is never shown, so
  // that the first visit to each finds what a first drawing builds (the drawing
  // system's programs for each kind of draw, textures and targets on the
  // device) already made, and is not a long frame.
  void PrepareTownDrawing();
  void CreateCameras();
  // False when the program does not load.
  bool RegisterScriptLibraries();
  // The step as the frame got it: the main loop has already replaced a
  // long one.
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

  // What the application owns, null before it is made and after it goes.
  TownObjects* GetTown() const { return town_.get(); }
  FountainList* GetFountains() const { return fountains_.get(); }
  PeopleWaypoints* GetWaypoints() const { return waypoints_.get(); }

 protected:
  CThisApp();

 private:
  // Open's steps after the cameras; false at the first that fails.
  bool OpenObjects();
  // Lets go of what Open and CreateTown made, newest first; nothing is
  // left for a second call.
  void ReleaseObjects();
  void DestroyCameras();

  // What Open makes, in the order it makes it (CreateTown's town last);
  // ReleaseObjects lets go of them in the reverse order. The steps that
  // make no object of their own are flags.
  bool hostOpen_ = false;
  bool camerasMade_ = false;
  std::unique_ptr<LessonManager> lessons_;
  std::unique_ptr<RecipieDatabase> recipes_;
  std::unique_ptr<MousePoints> mousePoints_;
  std::unique_ptr<SoundHandler> soundHandler_;
  bool servicesInstalled_ = false;
  std::unique_ptr<FountainList> fountains_;
  std::unique_ptr<PersonSpriteBatcher> spriteBatcher_;
  std::unique_ptr<ZadodorInterior> interior_;
  std::unique_ptr<HumanPlayer> player_;
  std::unique_ptr<PeopleWaypoints> waypoints_;
  bool creditsLoaded_ = false;
  bool strokeTextsMade_ = false;
  bool billboardsInitialised_ = false;
  std::unique_ptr<TownObjects> town_;
  bool moviesPreloaded_ = false;

  bool townCreated_ = false;
  uint32_t accumulated_ = 0;
  uint32_t daylight_[3] = {};
  uint8_t noController_ = 0;
};


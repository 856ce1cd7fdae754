// The narrow seams through which the game rules reach what lives above
// them: the town's clock and operations, the lessons, the sound effects, the billboards
// and the script program's movie player. Each is a pointer in
// g_gameServices; null means "not there" (no town yet, no lessons loaded)
// and every caller copes with that. The real classes (Town, LessonManager,
// the sound handler, BillboardSwapper, the script host) fill them in at
// start-up; tests put recorders there.
#pragma once

#include <cstdint>

class AdvertisingData;
class Clump;

// The town's day clock as the shop sees it: hour and minute of the last
// clock step, the day number, and absolute minutes
// ((day * 24 + hour) * 60 + minute) for campaign times.
class IGameClock {
 public:
  virtual ~IGameClock() = default;
  virtual void GetClock(int32_t* hour, int32_t* minute) const = 0;
  virtual int32_t GetDayNumber() const = 0;
  uint32_t GetAbsoluteMinutes() const {
    int32_t hour = 0, minute = 0;
    GetClock(&hour, &minute);
    return (static_cast<uint32_t>(GetDayNumber()) * 24u + static_cast<uint32_t>(hour)) * 60u + static_cast<uint32_t>(minute);
  }
};

// Lesson events into the script program: 0 a new hour, 7 a product
// collected, 8 a sale, 9 a new day, 11 closing time (and script codes).
class ILessonEvents {
 public:
  virtual ~ILessonEvents() = default;
  virtual void RaiseEvent(int32_t code) = 0;
};

// Named sound effects (the multimedia effect list) and the sound handler's
// own query.
class IGameSounds {
 public:
  virtual ~IGameSounds() = default;
  // mode 0 once, 1 looping; frequency used only with useFrequency.
  virtual void SoundEffectControl(const char* name, int32_t mode, int32_t frequency, bool useFrequency) = 0;
  // Stops the effect when it is playing.
  virtual void SoundEffectQuery(const char* name) = 0;
  virtual bool SoundEffectIsPlaying(const char* name) = 0;
  // SoundHandler::IsPlaying: the handler's own list.
  virtual bool IsPlaying(const char* name) = 0;
};

// The poster on the town's billboards. The town's scene hands over each
// billboard clump it reads, and clears them all before its worlds go.
class IBillboards {
 public:
  virtual ~IBillboards() = default;
  virtual void Apply() = 0;
  virtual void Restore() = 0;
  virtual void AddClump(Clump* clump) = 0;
  virtual void Clear() = 0;
};

// The script host: its movie player (close the dialogs, set "movieName",
// run "PLAYMOVIE") and the interface texts of the current language.
class IGameScripts {
 public:
  virtual ~IGameScripts() = default;
  virtual void PlayMovie(const char* movieName) = 0;
  // The loaded string table's text for a key; null when the key is absent.
  virtual const char* LookUpText(const char* key) = 0;
};


// What the shop interior's view needs of the front end: the pointer, the
// lesson's "AVAILABLEFUNCTIONS" (0 when the variable or element is
// missing), and "ONCLICK" on an object of the page "MAINMENUBAR".
class IShopFrontEnd {
 public:
  virtual ~IShopFrontEnd() = default;
  virtual bool GetPointerPosition(float* x, float* y) = 0;
  virtual float GetAvailableFunction(int32_t element) = 0;
  virtual void FireMainMenuClick(const char* objectName) = 0;
};

// The interviewed townsperson as the scripts read it: texts owned by the
// town, valid until the town next changes its people.
struct InterviewedPerson {
  const char* name = "";
  int32_t age = 0;
  const char* address = "";
  const char* occupation = "";
};

// The town as the script library drives it (its clock and day number come
// through IGameClock). Null in g_gameServices when there is no town.
class ITownServices {
 public:
  virtual ~ITownServices() = default;
  // The 8 demand shares of the people interviewed lately; answers their
  // influence.
  virtual float GetDemandProfile(float* out8) const = 0;
  // The interviewed person's 8 demand shares (zeros without one).
  virtual float GetPersonDemand(float* out8) const = 0;
  // False when no one is being interviewed.
  virtual bool GetInterviewedPerson(InterviewedPerson* out) = 0;
  virtual void ClearInterviewedPerson() = 0;
  virtual void SetPersonInterviewed() = 0;
  virtual int32_t GetInterviewCount() = 0;
  virtual void StartDay() = 0;
  virtual void SetPaused(bool paused) = 0;
  virtual float GetClockRate() const = 0;
  virtual void SetClockRate(float rate) = 0;
  virtual void SetCloseUpView(bool on) = 0;
  virtual void SetTimeOfDay(int32_t minutes) = 0;
  // The town view's flags that the business sub-page keeps: the pointer is
  // over the view, the view is shown (the arrow keys pan it); and whether
  // the view takes the mouse (non-zero).
  virtual void SetPointerOverView(bool over) = 0;
  virtual void SetViewShown(bool shown) = 0;
  virtual uint32_t GetInputState() const = 0;
};

// Watches the player's business from outside the rules (the launcher's
// ledger of a run): told after a new game's reset and just before the end
// of a day is booked. Null when nothing watches.
class IBusinessWatch {
 public:
  virtual ~IBusinessWatch() = default;
  virtual void AfterNewGame() = 0;
  virtual void BeforeEndOfDay() = 0;
};

struct GameServices {
  IGameClock* clock = nullptr;  // the town; null before it exists
  ITownServices* town = nullptr;  // the same town's operations
  ILessonEvents* lessons = nullptr;
  IGameSounds* sounds = nullptr;
  IBillboards* billboards = nullptr;
  IGameScripts* scripts = nullptr;
  AdvertisingData* advertising = nullptr;  // the town's table
  IShopFrontEnd* frontEnd = nullptr;
  IBusinessWatch* watch = nullptr;
};

extern GameServices g_gameServices;

// LookUpText through the script host; null without one.
inline const char* LookUpGameText(const char* key) {
  return g_gameServices.scripts != nullptr && key != nullptr ? g_gameServices.scripts->LookUpText(key) : nullptr;
}

inline void RaiseLessonEvent(int32_t code) {
  if (g_gameServices.lessons != nullptr) g_gameServices.lessons->RaiseEvent(code);
}

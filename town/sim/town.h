// Town: the simulation of the town around the shop. One object, updated
// every frame: the first update loads the town (roads from the grid, 50
// cars, 100 people, the name lists, the day), later updates tick it in a
// fixed order of 15 steps (the shop, the view, the lights, the traffic
// cycle, the clock, the campaigns, the scene's animation, the people, the
// cars, the sendings out, the fountain's sound). Its clock is the game's
// clock (g_gameServices.clock) and its advertising table the game's.
//
// The engine side reaches in through TownContext's seams; every one may be
// null, and the town then runs headless. The view's state (camera
// position, angles, mode) is kept here, its camera and input work is the
// view's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/advertising.h"
#include "game/game_services.h"
#include "town/sim/car.h"
#include "town/sim/cyclic_timer.h"
#include "town/sim/day_clock.h"
#include "town/sim/game_person.h"
#include "town/sim/name_lists.h"
#include "town/sim/path_finder.h"
#include "town/sim/road_network.h"
#include "town/sim/town_grid.h"
#include "town/sim/town_seams.h"

class FountainList;
class PeopleWaypoints;

struct TownContext {
  ITownScene* scene = nullptr;
  ITownView* view = nullptr;
  ITownBodies* bodies = nullptr;
  IFountainVolume* fountainVolume = nullptr;
  ITownHooks* hooks = nullptr;
  const PeopleWaypoints* waypoints = nullptr;  // loaded by the application
  const FountainList* fountains = nullptr;     // loaded by the application
};

// The view's state: positions, angles (pitch, heading, roll), the view
// angle, the follow rate, the mode and the selection.
struct TownViewState {
  float cameraPosition[3] = {};
  float targetPosition[3] = {};
  float targetAngles[3] = {};
  float currentAngles[3] = {};
  float currentViewAngle = 27.5f;
  float targetViewAngle = 27.5f;
  float followRate = 0.0f;
  float forward[3] = {};
  float left[3] = {};
  int32_t pointerCell[2] = {};
  int32_t viewMode = 0;  // 0 overview with picking, 1 high view, 2 camera only
  int32_t selection[4] = {-1, -1, -1, -1};
  uint8_t previousButton0 = 1;
  int32_t controlAreas[4] = {};
};

// What the tick did since the counters were last read.
struct TownCounters {
  int64_t sendings = 0;       // people sent out
  int64_t walks = 0;          // of them, those that found a route
  int64_t sectionChanges = 0; // cars entering a new section
  int64_t fountainSends = 0;  // fountain levels sent
};

class Town : public IGameClock, public ITownServices {
 public:
  static constexpr int32_t kCarCount = 50;
  static constexpr int32_t kPeopleCount = 100;
  static constexpr int32_t kCarSlots = 11;
  static constexpr const char* kFountainSound = "sound\\\\fountain.wav";
  static const char* const kCarModelNames[kCarSlots];

  explicit Town(const TownContext& context);
  ~Town() override;
  Town(const Town&) = delete;
  Town& operator=(const Town&) = delete;

  // Loads on the first call, ticks on every later one.
  void Update(float dt);
  void Load();
  void Tick(float dt);
  void AdvanceClock(float dt) { clock_.Advance(dt); }
  void EndDay() { clock_.EndDay(); }
  void StartDay() override;
  bool IsLoaded() const { return loadState_ == 2; }

  // How many cars and people Load makes (50 and 100 unless changed before).
  void SetPopulation(int32_t cars, int32_t people) {
    carTarget_ = cars < 0 ? 0 : cars;
    peopleTarget_ = people < 0 ? 0 : people;
  }

  // Daylight, 0..137 on all three components.
  void GetDaylightLevel(uint32_t* r, uint32_t* g, uint32_t* b) const;
  static void GetDaylightTimes(int32_t* a, int32_t* b, int32_t* c, int32_t* d);
  void ApplyLighting();

  // The clock as the scripts see it.
  float GetClockRate() const override { return clock_.GetClockRate(); }
  void SetClockRate(float rate) override { clock_.SetClockRate(rate); }
  void GetClock(int32_t* hour, int32_t* minute) const override { clock_.GetClock(hour, minute); }
  void SetTimeOfDay(int32_t minutes) override { clock_.SetTimeOfDay(float(minutes)); }
  float GetTimeOfDay() const { return clock_.GetTimeOfDay(); }
  int32_t GetDayNumber() const override { return clock_.GetDayNumber(); }
  bool IsDayOver() const { return clock_.IsDayOver(); }
  void SetPaused(bool paused) override { paused_ = paused; }
  bool IsPaused() const { return paused_; }
  // 1: the close-up view's angle and target; 0: back to the town's view
  // angle at once.
  void SetCloseUpView(bool on) override;

  // The view.
  void SetViewMode(int32_t mode, uint8_t snap);
  int32_t GetViewMode() const { return view_.viewMode; }
  void ApplyViewMode();
  // The view's part of a tick: in view mode 0 its input (HandleInput), in
  // mode 2 the pointer only.
  void UpdateViewMode(float dt);
  // The grid cell under the pointer, as the view's last draw stored it.
  void GetPointerCell(int32_t* x, int32_t* z) const;
  // The current angles (pitch, heading, roll) into out[0..2].
  void GetViewAngles(float* out) const;
  // Moves a ground point by distance along the current heading (degrees,
  // 0 towards +z, 90 towards +x).
  void MoveAlongHeading(float* x, float* z, float distance) const;
  // Cells covered by the selection rectangle, corners included; 0 while
  // nothing is selected.
  int64_t GetSelectionArea() const;
  // The view's reference distance.
  static float GetReferenceDistance() { return 75.0f; }
  // A running sum of samples and their count.
  void AccumulateSample(float v) {
    sampleSum_ += v;
    ++sampleCount_;
  }
  float GetSampleSum() const { return sampleSum_; }
  int32_t GetSampleCount() const { return sampleCount_; }
  TownViewState& ViewState() { return view_; }
  const TownViewState& ViewState() const { return view_; }
  // The application clears the pointer flag every frame and the business
  // sub-page sets it while the pointer is over its town view; the keys
  // flag while its view is shown.
  void SetPointerOverView(bool over) override { pointerOver_ = over; }
  void SetViewShown(bool shown) override { keysOn_ = shown; }
  // The town's input state as the sub-page reads it: the pointer flag.
  uint32_t GetInputState() const override { return pointerOver_ ? 1u : 0u; }
  bool AreKeysOn() const { return keysOn_; }

  // People and interviews.
  GamePerson* GetSelectedPerson() const { return selected_; }
  void SelectPerson(GamePerson* person) { selected_ = person; }
  GamePerson* GetHoveredPerson() const { return hovered_; }
  void SetHoveredPerson(GamePerson* person) { hovered_ = person; }
  // A click on a person in the view: selects it, and counts the click
  // when the person was not interviewed yet.
  void OnPersonClicked(GamePerson* person);
  int32_t GetInterviewClickCount() const { return clickCount_; }
  float GetInterviewInfluence() const;
  // The list indexes of up to n people interviewed in the last 180 s of
  // their walking, in list order.
  int32_t CollectPeople(int32_t* out, int32_t n) const;
  float GetDemandProfile(float* out) const override;
  float GetPersonDemand(float* out) const override;
  void AddPerson(std::unique_ptr<GamePerson> person);
  int32_t FindPathInto(GridCell* buffer, int32_t capacity, GridCell from, GridCell to) {
    return finder_.FindPathInto(buffer, capacity, from, to);
  }

  const std::vector<std::unique_ptr<GamePerson>>& People() const { return people_; }
  const std::vector<std::unique_ptr<CCar>>& Cars() const { return cars_; }
  GamePerson* GetPerson(int32_t i) const {
    return i >= 0 && i < int32_t(people_.size()) ? people_[size_t(i)].get() : nullptr;
  }
  const TownGrid& Grid() const { return grid_; }
  const RoadNetwork& Network() const { return network_; }
  const CyclicTimer& Timer() const { return timer_; }
  PathFinder& Finder() { return finder_; }
  NameLists& Names() { return names_; }
  const AdvertisingData& Advertising() const { return advertising_; }

  // ITownServices: what the script library reaches of the town.
  bool GetInterviewedPerson(InterviewedPerson* out) override;
  void ClearInterviewedPerson() override { selected_ = nullptr; }
  void SetPersonInterviewed() override {
    if (selected_ != nullptr) selected_->SetInterviewed();
  }
  int32_t GetInterviewCount() override { return clickCount_; }

  float GetFountainLevel() const { return fountainLevel_; }
  TownCounters TakeCounters() {
    const TownCounters c = counters_;
    counters_ = TownCounters{};
    return c;
  }

 private:
  // Deletes every car and person and empties both lists.
  void DeletePopulation();
  void SpawnCars();
  void CreatePeople();
  void SendPeopleOut();
  void UpdateFountain();
  void SetCamera(float x, float y, float z, float pitch, float heading);

  TownContext context_;
  std::vector<std::unique_ptr<CCar>> cars_;
  std::vector<std::unique_ptr<GamePerson>> people_;
  GamePerson* selected_ = nullptr;
  GamePerson* hovered_ = nullptr;
  bool pointerOver_ = true;
  bool keysOn_ = false;
  int32_t loadState_ = 1;
  TownViewState view_;
  DayClock clock_;
  CyclicTimer timer_;
  bool paused_ = false;
  RoadNetwork network_;
  AdvertisingData advertising_;
  NameLists names_;
  int32_t clickCount_ = 0;
  float fountainLevel_ = 0.0f;
  float sampleSum_ = 0.0f;
  int32_t sampleCount_ = 0;
  TownGrid grid_;
  PathFinder finder_{&grid_};
  int32_t carTarget_ = kCarCount;
  int32_t peopleTarget_ = kPeopleCount;
  TownCounters counters_;
};

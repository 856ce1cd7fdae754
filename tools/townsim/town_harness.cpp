/*
 * Runs a real Town without drawing and checks it after every update. Load puts the globals, the
 * seeds and the data in place and makes the Town; Frame then lets the bot act if it is on, notes
 * the state of people and cars, calls Town::Update and compares. The Recorder answers the Town's
 * calls and writes events and fountain levels back into the harness, where Frame reads the new
 * events to close a day. Frame, Notes and the bot use town_, which only Load creates. A broken
 * invariant is counted and the run goes on.
 */
#include "tools/townsim/town_harness.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/float_convert.h"
#include "base/named_file.h"
#include "base/random.h"
#include "base/test_support/test_platform.h"
#include "game/game_random.h"
#include "game/human_player.h"
#include "game/mixing_machine.h"
#include "game/recipe_database.h"
#include "game/zadodor_interior.h"
#include "town/sim/code_map.h"

// Every seam the harness fills: the lesson events, the scene (the code
// map's grid), the view (its ground point is the camera target's x and z)
// and the fountain's volume.
struct TownHarness::Recorder : ILessonEvents, ITownScene, ITownView, IFountainVolume {
  TownHarness* owner = nullptr;
  const TownGrid* grid = nullptr;
  // Starts at 0, so a first level of 0.05 or less already counts as sent without a real change.
  float lastSent = 0.0f;

  void RaiseEvent(int32_t code) override { owner->events_.push_back(code); }
  const TownGrid* GetGrid() override { return grid; }
  void UpdateObjects() override {}
  void MakeDictionaryCurrent() override {}
  void ApplyLighting(const float*, const float*) override {}
  void AdvanceTime(float) override {}
  void UpdatePointer(float, bool) override {}
  void ResetPointer() override {}
  void SelectMainCamera() override {}
  void HandleInput(float) override {}
  void UpdateViewCamera() override {}
  // Truncates towards zero, so a target of -3.7 gives -3. It reads owner->town_, so it may be
  // called only once Load has assigned the finished Town.
  bool GetViewGroundPoint(float* x, float* z) override {
    const TownViewState& view = owner->town_->ViewState();
    *x = std::trunc(view.targetPosition[0]);
    *z = std::trunc(view.targetPosition[2]);
    return true;
  }
  void SetVolumePanByName(const char*, float volume, float) override {
    // Both tests are negated comparisons, so a NaN volume counts as a violation too. After 0.40, a
    // level of 0.43 is counted and 0.46 is accepted.
    if (!(volume >= 0.0f && volume <= 1.0f) || !(std::fabs(volume - lastSent) > 0.05f))
      ++owner->invariants_.fountainVolume;
    // Kept even after a violation, so the next level is measured against the one really sent
    // before it.
    lastSent = volume;
    owner->fountainLevels_.push_back(volume);
  }
};

namespace {

// The current directory for the life of the object.
class DirectoryScope {
 public:
  // Notes the old directory before entering the new one. An empty path stays where it is and is
  // Ok. When getcwd fails, previous_ stays empty and the destructor has nothing to go back to.
  explicit DirectoryScope(const std::string& path) {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) != nullptr) previous_ = buffer;
    ok_ = path.empty() || EnterNamedFolder(path, &reason_);
  }
  // A destructor has no way to return the failure, so it only reports it on standard error.
  ~DirectoryScope() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::perror("townsim: chdir");
  }
  bool Ok() const { return ok_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string previous_, reason_;
  bool ok_ = false;
};

// XORs in each byte and then multiplies, wrapping at 64 bits, so the result depends on the order
// of the bytes as well as on their values.
void Mix(uint64_t* hash, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    *hash ^= p[i];
    *hash *= 1099511628211ull;
  }
}

// Hashes the bytes of the value as stored. The type must have no padding, its width matters, and
// 0.0f and -0.0f give different hashes although they compare equal.
template <typename T>
void MixValue(uint64_t* hash, T value) {
  Mix(hash, &value, sizeof value);
}

// Takes the ends in either order, as routes and roads run both ways. A NaN v fails both
// comparisons and gives false.
bool Between(float v, float a, float b, float slack) {
  const float lo = a < b ? a : b, hi = a < b ? b : a;
  return v >= lo - slack && v <= hi + slack;
}

}  // namespace

// Makes a test platform only when g_platform is null, so a caller that already has one keeps it.
TownHarness::TownHarness(const HarnessOptions& options) : options_(options), recorder_(std::make_unique<Recorder>()) {
  recorder_->owner = this;
  if (g_platform == nullptr) platform_ = std::make_unique<CTestPlatform>();
}

// The Town goes first, because its context points at the recorder, the waypoints and the
// fountains. The globals are cleared while the objects they point at still exist; the members left
// over are destroyed after this body.
TownHarness::~TownHarness() {
  town_.reset();
  g_zadodorInterior = nullptr;
  g_humanPlayer = nullptr;
  g_stockList = nullptr;
  g_recipieDatabase = nullptr;
  interior_.reset();
  g_gameServices = GameServices{};
}

bool TownHarness::Load(std::string* error) {
  const auto fail = [&](const std::string& what) {
    if (error != nullptr) *error = what;
    return false;
  };
  if (!options_.mapText.empty() && !ParseCodeMap(options_.mapText, &grid_, error)) return false;
  // Without a map the grid is null rather than empty, which is how the scene tells the Town there
  // is no ground.
  recorder_->grid = options_.mapText.empty() ? nullptr : &grid_;
  g_gameServices = GameServices{};
  g_gameServices.lessons = recorder_.get();
  // Both generators are seeded before the data loads and before the first update, so any draw made
  // there already follows from the options.
  GameSrand(options_.gameSeed);
  Random::Seed(options_.randomSeed);

  // Lives until Load returns, on failures too. The Town's first update below must stay inside this
  // scope, since it loads data as well.
  DirectoryScope directory(options_.root);
  if (!directory.Ok()) return fail("the root " + options_.root + " " + directory.Reason());
  // The application's start-up: the fountains and the sources, whose
  // failure fails the start.
  if (!fountains_.Load()) return fail(RefusedDataFile(options_.root, FountainList::kFountainsFile));
  if (!waypoints_.Load()) return fail(RefusedDataFile(options_.root, PeopleWaypoints::kWaypointsFile));
  // The shop's globals are set before the Town is made and first updated. The stock is filled one
  // unit of each product a round, so every product is added 12 times.
  if (options_.shop) {
    recipes_ = std::make_unique<RecipieDatabase>();
    if (!recipes_->Load()) return fail(RefusedDataFile(options_.root, RecipieDatabase::kRecipiesFile));
    g_recipieDatabase = recipes_.get();
    player_ = std::make_unique<HumanPlayer>();
    g_humanPlayer = player_.get();
    g_stockList = player_.get();
    for (int32_t round = 0; round < 12; ++round)
      for (int32_t p = 0; p < kProductCount; ++p) player_->AddUnit(p);
    machine_ = std::make_unique<MixingMachine>();
    interior_ = std::make_unique<ZadodorInterior>();
    interior_->SetMixingMachine(machine_.get());
    g_zadodorInterior = interior_.get();
  }
  // Holds plain pointers to members of the harness, which stay valid because the destructor resets
  // town_ before them.
  TownContext context;
  context.scene = recorder_.get();
  context.view = recorder_.get();
  context.fountainVolume = recorder_.get();
  context.waypoints = &waypoints_;
  context.fountains = &fountains_;
  town_ = std::make_unique<Town>(context);
  // The population and the memo setting go in before the first update, which does the loading.
  town_->SetPopulation(options_.cars, options_.people);
  town_->Finder().SetMemoEnabled(options_.memo);
  town_->Update(0.02f);
  // The interior was only constructed above, so its data can be checked only after the update.
  if (options_.shop && !interior_->IsLoaded()) return fail("the shop's data could not be loaded");
  // Runs parallel to Cars() by index, so it is sized once the update has made the cars.
  carStill_.assign(town_->Cars().size(), 0.0f);
  // Drops the events of the load so that Events() starts with the first Frame. Fountain levels
  // sent during the load are kept.
  events_.clear();
  return true;
}

// The bot has its own generator, so its choices take no numbers from the two seeded ones. The
// shift drops the low bits, which repeat quickly in a generator of this kind: the lowest two have
// a period of at most 4, which would show in BotRand() % 4. Results have 24 bits.
uint32_t TownHarness::BotRand() {
  botState_ = botState_ * 1664525u + 1013904223u;
  return botState_ >> 8;
}

void TownHarness::Bot() {
  Town& town = *town_;
  const float dt = options_.dt;
  // Counts frame time, not the town's clock, so it runs on through a pause or a held clock.
  botClock_ += dt;
  // The noon pause sets 180 and the count falls by one a call, so 180 updates run paused, 3 s at
  // the default dt.
  if (pauseFrames_ > 0 && --pauseFrames_ == 0) town.SetPaused(0);
  // A negative holdUntil_ means no hold is running. Frame sets it when it stops the clock.
  if (holdUntil_ >= 0.0 && botClock_ >= holdUntil_) {
    town.SetClockRate(DayClock::kDefaultRate);
    holdUntil_ = -1.0;
  }
  if (botClock_ >= nextInterview_ && !town.People().empty()) {
    // Steps from the planned time instead of botClock_, so a late frame does not shift the later
    // interviews.
    nextInterview_ += 5.0;
    GamePerson* person = town.GetPerson(int32_t(BotRand() % town.People().size()));
    town.OnPersonClicked(person);
    person->SetInterviewed();  // what "INTERVIEWPERSON" does through the scripts
    ++today_.interviews;
    if (BotRand() % 4 == 0) town.SelectPerson(nullptr);
  }
  int32_t hour = 0, minute = 0;
  town.GetClock(&hour, &minute);
  // The hour stays 12 for many frames, so the flag is needed to pause once a day. Frame clears it
  // on event 9, and a restarted day keeps it set.
  if (!pausedToday_ && hour == 12) {
    pausedToday_ = true;
    town.SetPaused(1);
    pauseFrames_ = 180;
  }
  // dayIndex_ counts ended days from 0, so 4 and 9 pick the fifth and tenth day. Without the flag
  // the day would start over each time the clock reached 14:00.
  if (dayIndex_ % 5 == 4 && !restartedToday_ && hour == 14) {
    restartedToday_ = true;
    town.StartDay();
  }
}

// Mixes the fields in a fixed order. Frame compares two of these hashes around a paused update and
// stores one as the fingerprint of an ended day, so adding or reordering a field changes the
// stored notes.
uint64_t TownHarness::Notes() const {
  uint64_t hash = 1469598103934665603ull;
  for (const auto& p : town_->People()) {
    MixValue(&hash, p->X());
    MixValue(&hash, p->Z());
    MixValue(&hash, p->GetPathIndex());
    MixValue(&hash, p->GetPathLength());
    MixValue(&hash, p->GetCrossingState());
    MixValue(&hash, p->GetFacing());
    MixValue(&hash, p->GetFrame());
    MixValue(&hash, p->GetInterviewTime());
    MixValue(&hash, p->GetInterviewState());
  }
  for (const auto& c : town_->Cars()) {
    MixValue(&hash, c->X());
    MixValue(&hash, c->Z());
    MixValue(&hash, c->Section());
    MixValue(&hash, c->State());
    MixValue(&hash, c->IsTurning());
  }
  int32_t hour = 0, minute = 0;
  town_->GetClock(&hour, &minute);
  MixValue(&hash, town_->GetTimeOfDay());
  MixValue(&hash, hour);
  MixValue(&hash, minute);
  MixValue(&hash, town_->GetDayNumber());
  MixValue(&hash, town_->IsDayOver());
  MixValue(&hash, town_->Timer().GetStep());
  MixValue(&hash, town_->Timer().GetTimeLeft());
  return hash;
}

void TownHarness::Frame() {
  Town& town = *town_;
  if (options_.bot) Bot();
  // Read after the bot, which may have just paused or resumed the town. The hash is taken only for
  // a paused tick, the only case that compares it.
  const bool paused = town.IsPaused();
  const uint64_t before = paused ? Notes() : 0;
  // The states before the update, matched to People() by index afterwards.
  std::vector<int32_t> crossing;
  for (const auto& p : town.People()) crossing.push_back(p->GetCrossingState());
  struct CarBefore {
    float x, z;
    GridCell cell;
  };
  std::vector<CarBefore> cars;
  for (const auto& c : town.Cars()) cars.push_back(CarBefore{c->X(), c->Z(), c->Cell()});
  // Marks where this update's events begin. Events raised while the bot acted lie before the mark
  // and are not tallied below.
  const size_t eventsBefore = events_.size();

  town.Update(options_.dt);
  ++today_.frames;
  ++invariants_.ticks;

  // TI8: a paused tick moves nothing.
  if (paused && Notes() != before) ++invariants_.pausedChanged;

  const TownGrid& grid = town.Grid();
  const RoadNetwork& network = town.Network();
  for (size_t i = 0; i < town.People().size(); ++i) {
    const GamePerson& p = *town.People()[i];
    // TI3: onto a crossing only in a walk step of the cycle.
    if (crossing[i] == 0 && p.GetCrossingState() == 1 && !town.Timer().IsWalkPhase()) ++invariants_.crossingPhase;
    if (!p.IsWalking()) continue;
    // TI1: on the straight piece between the last corner and the next.
    const uint8_t index = p.GetPathIndex(), length = p.GetPathLength();
    // The length and index are tested before any cell is read, and every corner must be in range
    // before it is used below.
    bool onPath = length <= GamePerson::kPathCells && index < length;
    for (int32_t k = 0; onPath && k < length; ++k)
      onPath = TownGrid::InRange(p.GetPathCell(k).x, p.GetPathCell(k).z);
    if (onPath) {
      const GridCell q = p.GetPathCell(index);
      // The first piece starts at the source, later ones at the previous corner. A cell is 4 units
      // wide: from cell (10,5) to (10,9), x must be 40 and z from 20 to 36, within 0.001, and one
      // coordinate must be shared.
      const GridCell from = index == 0 ? p.GetSource() : p.GetPathCell(index - 1);
      onPath = Between(p.X(), from.x * 4.0f, q.x * 4.0f, 1e-3f) && Between(p.Z(), from.z * 4.0f, q.z * 4.0f, 1e-3f) &&
               (from.x == q.x || from.z == q.z);
    }
    if (!onPath) {
      ++invariants_.personPath;
      // The next check reads the last corner, which is only known to exist when the route passed
      // this one.
      continue;
    }
    // TI2: on walkable ground, or on the route's own ends.
    const GridCell cell{int16_t(TruncateToInt32(p.X() / 4.0f)), int16_t(TruncateToInt32(p.Z() / 4.0f))};
    if (!grid.IsWalkable(cell.x, cell.z) && cell != p.GetSource() && cell != p.GetPathCell(length - 1))
      ++invariants_.personWalkable;
  }

  // Counts only cars with a valid section, to compare with the sum of the sections' own counts.
  int32_t counted = 0;
  for (size_t i = 0; i < town.Cars().size(); ++i) {
    const CCar& c = *town.Cars()[i];
    // TI4.
    if (!std::isfinite(c.X()) || !std::isfinite(c.Z()) || !TownGrid::InRange(c.Cell().x, c.Cell().z) ||
        !network.IsValid(c.Section())) {
      ++invariants_.carFinite;
      // The section could not be looked up, so the other checks and the waiting time are skipped
      // for this car.
      continue;
    }
    ++counted;
    const RoadSection& s = network.Get(c.Section());
    bool onRoad;
    if (c.IsTurning()) {
      // Inside the box of the turn's corners, widened by 4 units, and by a
      // step more for the step that ends the turn past its target.
      const float slack = 4.0f + 15.0f * options_.dt;
      // With dt at 1/60 the slack is 4.25 units.
      onRoad = Between(c.X(), c.TurnOrigin().x * 4.0f, c.TurnTarget().x * 4.0f, slack) &&
               Between(c.Z(), c.TurnOrigin().z * 4.0f, c.TurnTarget().z * 4.0f, slack);
    } else {
      // Directions 0 and 1 run along z, the others along x. For a section from cell (10,20) to
      // (10,30), x must lie within 38 to 42 and z within 80 to 120, or between the turn's origin
      // and the start.
      const int32_t d = RoadNetwork::GetDirection(s);
      const bool alongZ = d == 0 || d == 1;
      const float lane = alongZ ? s.start.x * 4.0f : s.start.z * 4.0f;
      const float across = alongZ ? c.X() : c.Z();
      const float along = alongZ ? c.Z() : c.X();
      const float startAlong = alongZ ? s.start.z * 4.0f : s.start.x * 4.0f;
      const float endAlong = alongZ ? s.end.z * 4.0f : s.end.x * 4.0f;
      const float originAlong = alongZ ? c.TurnOrigin().z * 4.0f : c.TurnOrigin().x * 4.0f;
      onRoad = std::fabs(across - lane) <= 2.0f &&
               (Between(along, endAlong, startAlong, 0.01f) || Between(along, originAlong, startAlong, 0.01f));
    }
    if (!onRoad) ++invariants_.carRoad;
    // TI5: a car on a cell marked at the start of its step stands still.
    if (grid.IsOccupied(cars[i].cell.x, cars[i].cell.z) && (c.X() != cars[i].x || c.Z() != cars[i].z))
      ++invariants_.carBlockedMoved;
    if (c.X() == cars[i].x && c.Z() == cars[i].z) {
      // Frames in which the car does not move at all add up, paused ones included; any movement
      // starts the count again.
      carStill_[i] += options_.dt;
      if (carStill_[i] > longestWait_) longestWait_ = carStill_[i];
    } else {
      carStill_[i] = 0.0f;
    }
  }
  // TI6: the counts add up, and no section holds more than it may.
  int32_t sum = 0;
  bool over = false;
  for (int32_t i = 0; i < network.Count(); ++i) {
    sum += network.Get(i).cars;
    // Two cars over the capacity are tolerated: with a capacity of 3, 5 cars pass and 6 do not.
    over = over || network.Get(i).cars > network.Get(i).capacity + 2;
  }
  // Counted once a tick, however many sections are over, and not for a paused tick.
  if (!paused && (sum != counted || over)) ++invariants_.sectionCount;

  const TownCounters counters = town.TakeCounters();
  today_.sendings += counters.sendings;
  today_.walks += counters.walks;
  today_.sectionChanges += counters.sectionChanges;
  for (size_t e = eventsBefore; e < events_.size(); ++e) {
    const int32_t code = events_[e];
    if (code == 0) ++today_.hourEvents;
    if (code == 11) {
      ++today_.closeEvents;
      // The bot stops the clock, and Bot sets the default rate again 10 s of frame time later.
      if (options_.bot) {
        town.SetClockRate(0.0f);
        holdUntil_ = botClock_ + 10.0;
      }
    }
    if (code == 9) {
      ++today_.newDayEvents;
      // Days are numbered from 1. The note is stored before today_ is cleared, so events after
      // this one in the same update belong to the next day.
      today_.day = int32_t(days_.size()) + 1;
      today_.notes = Notes();
      days_.push_back(today_);
      today_ = DayNote{};
      ++dayIndex_;
      pausedToday_ = restartedToday_ = false;
    }
  }
}

void TownHarness::RunDays(int32_t days) {
  const size_t target = days_.size() + size_t(days > 0 ? days : 0);
  // The cap is for the whole call and counts frames, so a smaller dt covers less time: 10,000
  // frames at 1/60 are about 167 s. It can stop short of the target, so callers compare
  // Days().size(). A count of zero or less runs no frame.
  const int64_t cap = int64_t(days) * 10000;
  for (int64_t frame = 0; days_.size() < target && frame < cap; ++frame) Frame();
}

std::string TownHarness::Describe(const DayNote& d) const {
  char line[512];
  // The casts match the arguments to the formats, since int64_t need not be long long. The hash
  // keeps its leading zeros, so it has 16 digits.
  std::snprintf(line, sizeof line,
                "day=%d frames=%lld hour_events=%d close_events=%d newday_events=%d sendings=%lld walks=%lld "
                "section_changes=%lld interviews=%lld notes=%016llx",
                int(d.day), (long long)d.frames, int(d.hourEvents), int(d.closeEvents), int(d.newDayEvents),
                (long long)d.sendings, (long long)d.walks, (long long)d.sectionChanges, (long long)d.interviews,
                (unsigned long long)d.notes);
  return line;
}

std::string TownHarness::DescribeInvariants() const {
  const InvariantCounts& i = invariants_;
  char line[512];
  std::snprintf(line, sizeof line,
                "invariants: ticks=%lld person_path=%lld person_walkable=%lld crossing_phase=%lld car_finite=%lld "
                "car_road=%lld car_blocked_moved=%lld section_count=%lld fountain_volume=%lld paused_changed=%lld",
                (long long)i.ticks, (long long)i.personPath, (long long)i.personWalkable, (long long)i.crossingPhase,
                (long long)i.carFinite, (long long)i.carRoad, (long long)i.carBlockedMoved, (long long)i.sectionCount,
                (long long)i.fountainVolume, (long long)i.pausedChanged);
  return line;
}

std::string TownHarness::DescribePaths() {
  PathFinder& finder = town_->Finder();
  char line[256];
  std::snprintf(line, sizeof line, "paths: searches=%llu memo_hits=%llu memo_entries=%zu expanded_max=%u",
                (unsigned long long)finder.Stats().searches, (unsigned long long)finder.Stats().memoHits,
                finder.MemoEntries(), finder.Stats().expandedMax);
  return line;
}

std::string TownHarness::DescribeCars() const {
  char line[128];
  // The wait is the longest of any car over the whole run, in seconds of dt.
  std::snprintf(line, sizeof line, "cars: placed=%zu longest_wait=%.2f", town_->Cars().size(), longestWait_);
  return line;
}

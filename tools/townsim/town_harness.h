// TownHarness: whole days of the town headless, as `townsim run` and the
// scenario tests drive them. It loads a root folder's town data (sources,
// fountains, names, advertising, and with the shop the shop's data) and a
// code map as the scene's grid, seeds both generators, and updates the
// real Town frame by frame, checking every tick that people stay on their
// routes and pavements, cross only when the cycle lets them, that cars
// stay finite and on their roads and stop behind tails, that section
// counts add up, that the fountain level is sent only on a real change,
// and that a paused tick changes nothing. A bot can play the player:
// interviews every 5 s, a pause, a held clock after closing, and a day
// restarted at 14:00 every fifth day.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "town/sim/fountain_list.h"
#include "town/sim/people_waypoints.h"
#include "town/sim/town.h"

class CTestPlatform;
class HumanPlayer;
class MixingMachine;
class RecipieDatabase;
class ZadodorInterior;

struct HarnessOptions {
  std::string root;     // the folder holding data\...; "" for the current one
  std::string mapText;  // the code map; "" for no ground
  float dt = 1.0f / 60.0f;
  uint32_t gameSeed = 1;
  uint32_t randomSeed = 5489;
  int32_t cars = Town::kCarCount;
  int32_t people = Town::kPeopleCount;
  bool bot = false;
  bool shop = false;
  bool memo = true;
};

struct DayNote {
  int32_t day = 0;
  int64_t frames = 0;
  int32_t hourEvents = 0, closeEvents = 0, newDayEvents = 0;
  int64_t sendings = 0, walks = 0, sectionChanges = 0, interviews = 0;
  uint64_t notes = 0;
  bool operator==(const DayNote& o) const {
    return day == o.day && frames == o.frames && hourEvents == o.hourEvents && closeEvents == o.closeEvents &&
           newDayEvents == o.newDayEvents && sendings == o.sendings && walks == o.walks &&
           sectionChanges == o.sectionChanges && interviews == o.interviews && notes == o.notes;
  }
};

struct InvariantCounts {
  int64_t ticks = 0;
  int64_t personPath = 0, personWalkable = 0, crossingPhase = 0;
  int64_t carFinite = 0, carRoad = 0, carBlockedMoved = 0, sectionCount = 0;
  int64_t fountainVolume = 0, pausedChanged = 0;
  int64_t Total() const {
    return personPath + personWalkable + crossingPhase + carFinite + carRoad + carBlockedMoved + sectionCount +
           fountainVolume + pausedChanged;
  }
};

class TownHarness {
 public:
  explicit TownHarness(const HarnessOptions& options);
  ~TownHarness();
  TownHarness(const TownHarness&) = delete;
  TownHarness& operator=(const TownHarness&) = delete;

  // Parses the map, reads the sources and fountains as the application
  // does at start-up, and runs the town's first update (its load). False
  // with a message when the map or the start-up data cannot be read.
  bool Load(std::string* error);
  // One frame of dt, with the checks and the bot.
  void Frame();
  // Frames until `days` more days have ended (event 9), or a frame cap of
  // days * 10,000 frames is reached.
  void RunDays(int32_t days);

  Town& GetTown() { return *town_; }
  const std::vector<DayNote>& Days() const { return days_; }
  const InvariantCounts& Invariants() const { return invariants_; }
  double LongestCarWait() const { return longestWait_; }
  // A hash of every person, car, the clock and the interview times.
  uint64_t Notes() const;
  const std::vector<int32_t>& Events() const { return events_; }
  const std::vector<float>& FountainLevels() const { return fountainLevels_; }
  std::string Describe(const DayNote& day) const;
  std::string DescribeInvariants() const;
  std::string DescribePaths();
  std::string DescribeCars() const;

 private:
  struct Recorder;
  void Bot();
  uint32_t BotRand();

  HarnessOptions options_;
  std::unique_ptr<Recorder> recorder_;
  std::unique_ptr<CTestPlatform> platform_;
  TownGrid grid_;
  PeopleWaypoints waypoints_;
  FountainList fountains_;
  std::unique_ptr<HumanPlayer> player_;
  std::unique_ptr<RecipieDatabase> recipes_;
  std::unique_ptr<MixingMachine> machine_;
  std::unique_ptr<ZadodorInterior> interior_;
  std::unique_ptr<Town> town_;

  std::vector<DayNote> days_;
  DayNote today_;
  std::vector<int32_t> events_;
  std::vector<float> fountainLevels_;
  InvariantCounts invariants_;
  std::vector<float> carStill_;
  double longestWait_ = 0.0;
  // The bot.
  uint32_t botState_ = 0x2545F491u;
  double botClock_ = 0.0;
  double nextInterview_ = 5.0;
  double holdUntil_ = -1.0;
  int32_t pauseFrames_ = 0;
  bool pausedToday_ = false;
  bool restartedToday_ = false;
  int32_t dayIndex_ = 0;
};

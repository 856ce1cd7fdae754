// GamePerson: one townsperson. It has a type (1..3 women, 4..6 men, 7 a
// girl, 8 a boy), a name, an address and an age, and an occupation drawn
// each time the town sends it out. Sent out, it walks the corners of its
// route (at most 16) cell by cell, waits at the kerb of a road crossing
// until the traffic cycle lets people cross, and counts the time since it
// was last interviewed while it walks. Its pick box follows it through
// the bodies seam; its drawing belongs to the view.
#pragma once

#include <cstdint>
#include <string>

#include "town/sim/path_finder.h"

class CyclicTimer;
class ISpriteSink;
class ITownBodies;

inline bool IsMalePersonType(uint32_t type) { return (type >= 4 && type <= 6) || type == 8; }
inline bool IsChildPersonType(uint32_t type) { return type == 7 || type == 8; }

class GamePerson {
 public:
  static constexpr int32_t kPathCells = 16;
  static constexpr uint8_t kNoPath = 255;
  static constexpr float kInterviewFresh = 180.0f;
  // Drawing and the pick box sit at the position + (3, 0, 4).
  static constexpr float kDrawOffsetX = 3.0f;
  static constexpr float kDrawOffsetZ = 4.0f;

  GamePerson(int32_t index, std::string name, std::string address, uint32_t type, uint8_t age);
  ~GamePerson() { FreeStrings(); }
  GamePerson(const GamePerson&) = delete;
  GamePerson& operator=(const GamePerson&) = delete;

  // The person's pick box into the scene's object world.
  void AddToScene(ITownBodies* bodies) const;
  // Gives back the address and occupation texts.
  void FreeStrings();

  // Puts the person on the source cell and sends it to the goal cell;
  // true when a route of at most 16 corners was found (the person then
  // walks), false when it stays where it was put.
  bool SetOut(float fromX, float fromZ, float toX, float toZ, const char* occupation, uint8_t employed,
              PathFinder* finder);
  // One walking step when the person walks.
  void Update(float dt, const TownGrid& grid, const CyclicTimer& timer, ITownBodies* bodies);
  void Walk(float dt, const TownGrid& grid, const CyclicTimer& timer, ITownBodies* bodies);

  // The person's sprite at the drawing position: its type's sheet, the
  // walk frame in the row of its facing, no icon.
  void Draw(ISpriteSink* sink) const;

  bool IsWalking() const { return index_ != kNoPath; }
  // Off a crossing, and off crossings for more than 0.25 s.
  bool IsAtRest() const { return crossing_ == 0 && timeOffCrossings_ > 0.25f; }
  bool IsOffCrossing() const { return crossing_ == 0; }
  // The surface code under the person's feet: the cell at (x + 3, z + 3),
  // one unit less on the axis it walks down.
  uint8_t GetCellCode(const TownGrid& grid) const;
  void SetFacing(int32_t facing, bool resetFrame) {
    facing_ = uint32_t(facing) & 3;
    if (resetFrame) frame_ = 0;
  }

  void SetInterviewed() {
    interview_ = 1;
    interviewTime_ = 0.0f;
  }
  void ResetInterview() {
    interview_ = 0;
    interviewTime_ = kInterviewFresh;
  }
  bool WasInterviewedRecently() const { return interviewTime_ < kInterviewFresh; }
  float GetInterviewRecency() const {
    return interviewTime_ < kInterviewFresh ? 1.0f - interviewTime_ / kInterviewFresh : 0.0f;
  }
  int32_t GetInterviewState() const { return interview_; }

  const std::string& GetName() const { return name_; }
  const std::string& GetAddress() const { return address_; }
  const std::string& GetOccupation() const { return occupation_; }
  uint32_t GetType() const { return type_; }
  uint8_t GetAge() const { return age_; }
  bool IsEmployed() const { return employed_ != 0; }
  uint8_t GetEmployedFlag() const { return employed_; }
  bool IsStopped() const { return !IsWalking(); }
  float X() const { return x_; }
  float Z() const { return z_; }
  int32_t GetFacing() const { return int32_t(facing_); }
  int32_t GetFrame() const { return frame_; }
  int32_t GetCrossingState() const { return crossing_; }
  float GetSpeed() const { return speed_; }
  float GetInterviewTime() const { return interviewTime_; }
  float GetTimeOffCrossings() const { return timeOffCrossings_; }
  uint8_t GetPathLength() const { return length_; }
  uint8_t GetPathIndex() const { return index_; }
  GridCell GetPathCell(int32_t i) const { return path_[i & (kPathCells - 1)]; }
  GridCell GetSource() const { return source_; }
  int32_t GetIndex() const { return listIndex_; }

 private:
  int32_t listIndex_;
  uint32_t type_;
  float frameTimer_ = 0.0f;
  float speed_ = 1.0f;
  GridCell path_[kPathCells];
  uint8_t length_ = kNoPath;
  uint8_t index_ = kNoPath;
  uint8_t crossing_ = 0;
  uint8_t interview_ = 0;
  uint32_t facing_ = 0;
  uint8_t age_;
  uint8_t frame_ = 0;
  float x_ = 0.0f, z_ = 0.0f;
  std::string name_;
  std::string address_;
  std::string occupation_;
  uint8_t employed_ = 0;
  float timeOffCrossings_ = 0.0f;
  float interviewTime_ = kInterviewFresh;
  GridCell source_;
};

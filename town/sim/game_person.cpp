#include "town/sim/game_person.h"

#include "game/game_random.h"
#include "base/float_convert.h"
#include "town/sim/cyclic_timer.h"
#include "town/sim/town_grid.h"
#include "town/sim/town_seams.h"

namespace {

// A cell coordinate from a float; anything off the grid becomes -1, which
// every grid query answers as no ground and the search refuses.
int16_t CellCoordinate(float v) {
  const int32_t c = TruncateToInt32(v);
  return c >= 0 && c < TownGrid::kSize ? int16_t(c) : int16_t(-1);
}

bool IsCrossingCode(uint8_t code) { return code >= 8 && code <= 11; }

}  // namespace

GamePerson::GamePerson(int32_t index, std::string name, std::string address, uint32_t type, uint8_t age)
    : listIndex_(index), type_(type), age_(age), name_(std::move(name)), address_(std::move(address)) {}

void GamePerson::AddToScene(ITownBodies* bodies) const {
  if (bodies != nullptr) bodies->AddPickBox(listIndex_);
}

void GamePerson::FreeStrings() {
  std::string().swap(address_);
  std::string().swap(occupation_);
}

bool GamePerson::SetOut(float fromX, float fromZ, float toX, float toZ, const char* occupation, uint8_t employed,
                        PathFinder* finder) {
  x_ = fromX * 4.0f;
  z_ = fromZ * 4.0f;
  speed_ = 1.0f + float(GameRand() % 1000) / 1000.0f;
  const GridCell from{CellCoordinate(fromX), CellCoordinate(fromZ)};
  const GridCell to{CellCoordinate(toX), CellCoordinate(toZ)};
  source_ = from;
  const int32_t count = finder != nullptr ? finder->FindPathInto(path_, kPathCells, from, to) : -1;
  length_ = count < 0 ? kNoPath : uint8_t(count);
  if (count >= 0) index_ = 0;
  timeOffCrossings_ = 0.0f;
  crossing_ = 0;
  occupation_ = occupation != nullptr ? occupation : "";
  employed_ = employed;
  return count >= 0;
}

void GamePerson::Update(float dt, const TownGrid& grid, const CyclicTimer& timer, ITownBodies* bodies) {
  if (IsWalking()) Walk(dt, grid, timer, bodies);
}

uint8_t GamePerson::GetCellCode(const TownGrid& grid) const {
  const float cx = x_ + 3.0f - (facing_ == 0 ? 1.0f : 0.0f);
  const float cz = z_ + 3.0f - (facing_ == 2 ? 1.0f : 0.0f);
  return grid.Code(TruncateToInt32(cx / 4.0f), TruncateToInt32(cz / 4.0f));
}

void GamePerson::Walk(float dt, const TownGrid& grid, const CyclicTimer& timer, ITownBodies* bodies) {
  if (index_ >= length_) {  // a route that ended: nothing to walk
    index_ = kNoPath;
    return;
  }
  const float oldX = x_, oldZ = z_;
  const uint8_t oldIndex = index_;
  const float tx = float(path_[index_].x) * 4.0f, tz = float(path_[index_].z) * 4.0f;
  const float step = 4.0f * dt * speed_;
  if (x_ > tx) {
    facing_ = 0;
    x_ = x_ - step < tx ? tx : x_ - step;
  } else if (x_ < tx) {
    facing_ = 1;
    x_ = x_ + step > tx ? tx : x_ + step;
  }
  if (z_ > tz) {
    facing_ = 2;
    z_ = z_ - step < tz ? tz : z_ - step;
  } else if (z_ < tz) {
    facing_ = 3;
    z_ = z_ + step > tz ? tz : z_ + step;
  }
  if (x_ == tx && z_ == tz) {
    ++index_;
    if (index_ >= length_) index_ = kNoPath;
  }

  if (!IsCrossingCode(GetCellCode(grid))) {
    crossing_ = 0;
  } else if (crossing_ == 0 && !timer.IsWalkPhase()) {
    // Waits at the kerb: back where it stood, still heading for the same
    // corner (a corner reached in this step is not yet passed).
    x_ = oldX;
    z_ = oldZ;
    index_ = oldIndex;
  } else {
    crossing_ = 1;
  }

  if (x_ == oldX && z_ == oldZ) {
    frame_ = 0;
  } else {
    frameTimer_ += dt * speed_;
    if (frameTimer_ > 0.66f) frameTimer_ -= 0.66f;
    frame_ = uint8_t(TruncateToInt32(frameTimer_ / 0.165f) + 1);
  }

  if (bodies != nullptr) bodies->PlacePickBox(listIndex_, x_ + kDrawOffsetX, 1.5f, z_ + kDrawOffsetZ, int32_t(facing_));

  if (crossing_ == 0) {
    timeOffCrossings_ += dt;
  } else {
    timeOffCrossings_ = 0.0f;
  }
  interviewTime_ += dt;
}

void GamePerson::Draw(ISpriteSink* sink) const {
  // Facings 0 to 3 walk towards -x, +x, -z and +z; the sheets' rows are
  // -x, -z, +x and +z.
  static const int32_t kRowStart[4] = {0, 14, 7, 21};
  if (sink == nullptr) return;
  sink->AddSprite(x_ + kDrawOffsetX, z_ + kDrawOffsetZ, type_, int32_t(frame_) + kRowStart[facing_ & 3], 11);
}

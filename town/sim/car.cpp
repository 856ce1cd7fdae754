/*
 * Moves one car a step at a time over a grid of 4-unit cells. In state 1 the car heads for its
 * section's start, where it takes another section and goes to state 0 until it has passed that
 * section's end. Cars hold each other up only through the grid: OccupyCells marks the cells behind
 * a car, and Drive stands still when the car's own cell is marked. Each step also leaves behind
 * the lane cell that the next step's signal test reads, so the order within Drive matters.
 */
#include "town/sim/car.h"

#include <cmath>
#include <cstdio>

#include "base/float_convert.h"
#include "town/sim/cyclic_timer.h"
#include "town/sim/road_network.h"
#include "town/sim/town_grid.h"
#include "town/sim/town_seams.h"

namespace {

float Max0(float v) { return v < 0.0f ? 0.0f : v; }
float Min0(float v) { return v > 0.0f ? 0.0f : v; }
// A turn whose origin and target share the line being measured is over.
float Ratio(float num, float den) { return den != 0.0f ? num / den : 1.0f; }

// Moves v towards target by amount, stopping at the target.
float Approach(float v, float target, float amount) {
  // The step is cut at the target: from 9 towards 10 by 3 gives 10, not 12.
  if (v < target) return v + amount > target ? target : v + amount;
  if (v > target) return v - amount < target ? target : v - amount;
  return v;
}

}  // namespace

void CCar::SnapToGrid() {
  cell_ = GridCell{int16_t(TruncateToInt32(x_ / 4.0f)), int16_t(TruncateToInt32(z_ / 4.0f))};
  state_ = 1;
  turning_ = false;
}

void CCar::OccupyCells(RoadNetwork* network, TownGrid* grid) const {
  if (network == nullptr || !network->IsValid(section_)) return;
  RoadSection& s = network->Get(section_);
  if (s.cars < 255) ++s.cars;
  if (turning_ || grid == nullptr) return;
  int32_t fx, fz;
  RoadNetwork::Forward(RoadNetwork::GetDirection(s), &fx, &fz);
  // The car's own cell is left unmarked, as Drive would otherwise stop the car on its own mark.
  // With forward (1, 0) and cell (10, 5), cells (9, 5) and (8, 5) are marked.
  for (int32_t k = 1; k <= 2; ++k) grid->SetOccupied(cell_.x - k * fx, cell_.z - k * fz);
}

void CCar::Drive(float dt, RoadNetwork* network, TownGrid* grid, const CyclicTimer& timer, ITownBodies* bodies) {
  if (network == nullptr || grid == nullptr || !network->IsValid(section_)) return;
  float step = 15.0f * dt;

  const uint8_t laneCode = grid->Code(laneX_, laneZ_);
  // Lane codes 1 to 4 are the signalled cells. The direction picks the phase that lets the car go,
  // so direction 2 passes only in phase 8; otherwise the whole step is skipped.
  if (laneCode >= 1 && laneCode <= 4) {
    static const int32_t kPhase[4] = {0, 4, 8, 12};
    if (!timer.IsPhase(kPhase[previousDirection_ & 3])) return;
  }

  GridCell target = network->Get(section_).start;
  if (state_ == 0) {
    if (!network->IsBeforeEnd(section_, x_, z_)) {
      target = network->Get(section_).end;
    } else {
      // The turn is over, and control falls through to the state 1 block, so the car aims for the
      // start within this same step.
      turning_ = false;
      state_ = 1;
    }
  }
  if (state_ == 1) {
    const RoadSection& own = network->Get(section_);
    target = own.start;
    if (network->IsAtStart(section_, x_, z_)) {
      bool turn = false;
      const int32_t next = network->ChooseNext(section_, &turn);
      // With no exit the car stays in state 1 at the start and asks again on the next step.
      if (next < 0) {
        step = 0.0f;
      } else if (grid->IsOccupied(network->Get(next).start.x, network->Get(next).start.z)) {
        // The exit stays unchosen, and so does its turn: the car waits
        // where it is, still marking its tail.
        step = 0.0f;
      } else {
        const int32_t ownDirection = RoadNetwork::GetDirection(own);
        // The turn's origin and the old direction are kept before the section changes, because the
        // curve below is worked out from both.
        turnOrigin_ = own.start;
        previousDirection_ = ownDirection;
        section_ = next;
        turning_ = turn;
        const RoadSection& taken = network->Get(next);
        target = taken.end;
        turnTarget_ = taken.end;
        state_ = 0;
        const int32_t newDirection = RoadNetwork::GetDirection(taken);
        // Directions 0 to 3 run along -z, +z, -x and +x. A reversal has no curve below, so going
        // from 3 to 2, or from 1 to 0, the car is put straight onto the new section's line.
        if (newDirection == 2 && ownDirection == 3) z_ = float(taken.end.z) * 4.0f;
        if (newDirection == 0 && ownDirection == 1) x_ = float(taken.end.x) * 4.0f;
      }
    }
  }

  // The step becomes zero instead of returning, so the lane cell is still brought up to date.
  if (grid->IsOccupied(cell_.x, cell_.z)) step = 0.0f;

  const float oldX = x_, oldZ = z_;
  const float tx = float(target.x) * 4.0f, tz = float(target.z) * 4.0f;
  const RoadSection& s = network->Get(section_);
  if (!turning_) {
    // The step is shared between the axes by distance: with 6 and 2 units to go, a step of 1 moves
    // 0.75 and 0.25.
    const float d = std::fabs(x_ - tx) + std::fabs(z_ - tz);
    if (d > 0.0f && step > 0.0f) {
      x_ = Approach(x_, tx, std::fabs(x_ - tx) / d * step);
      z_ = Approach(z_, tz, std::fabs(z_ - tz) / d * step);
    }
    const int32_t direction = RoadNetwork::GetDirection(s);
    previousDirection_ = direction;
    if (direction == 0 || direction == 1) {
      laneX_ = s.start.x;
      // Going up the axis, the lane cell is taken one cell further on: at z = 10, direction 0
      // gives row 2 and direction 1 gives row 3.
      laneZ_ = TruncateToInt32((direction == 0 ? z_ : z_ + 4.0f) / 4.0f);
    } else {
      laneZ_ = s.start.z;
      laneX_ = TruncateToInt32((direction == 2 ? x_ : x_ + 5.0f) / 4.0f);
    }
  } else {
    const float ox = float(turnOrigin_.x) * 4.0f, oz = float(turnOrigin_.z) * 4.0f;
    const float gx = float(turnTarget_.x) * 4.0f, gz = float(turnTarget_.z) * 4.0f;
    float kx = 0.0f, kz = 0.0f;
    const int32_t to = RoadNetwork::GetDirection(s);
    // The key joins the old and new directions. The heading blends from one to the other as the
    // car advances along its old axis: from 0 to 2 it is (0, -1) at t = 0 and (-0.25, -0.75) at t
    // = 0.25. The two parts add up to 1 in size up to t = 1, which matches the straight step.
    switch (previousDirection_ * 4 + to) {
      case 0 * 4 + 2: {
        const float t = Max0(Ratio(z_ - oz, gz - oz));
        kx = -t, kz = t - 1.0f;
        break;
      }
      case 0 * 4 + 3: {
        // The 8 units delay the wide turns by two cells. With the target 16 units along -z, the
        // ratio at 4 units is 4 / -8, which Max0 turns into straight on; at 12 units it is 0.5,
        // halfway round.
        const float t = Max0(Ratio(z_ - oz + 8.0f, gz - oz + 8.0f));
        kx = t, kz = t - 1.0f;
        break;
      }
      case 1 * 4 + 2: {
        const float u = Min0(-Ratio(z_ - oz - 8.0f, gz - oz - 8.0f));
        kx = u, kz = 1.0f - std::fabs(u);
        break;
      }
      case 1 * 4 + 3: {
        const float u = Min0(-Ratio(z_ - oz, gz - oz));
        kx = -u, kz = 1.0f - std::fabs(u);
        break;
      }
      case 2 * 4 + 0: {
        const float t = Max0(Ratio(ox - x_ - 8.0f, ox - gx - 8.0f));
        kx = t - 1.0f, kz = -t;
        break;
      }
      case 2 * 4 + 1: {
        const float t = Max0(Ratio(ox - x_, ox - gx));
        kx = t - 1.0f, kz = t;
        break;
      }
      case 3 * 4 + 0: {
        const float t = Max0(Ratio(x_ - ox, gx - ox));
        kx = 1.0f - t, kz = -t;
        break;
      }
      case 3 * 4 + 1: {
        const float t = Max0(Ratio(x_ - ox - 8.0f, gx - ox - 8.0f));
        kx = 1.0f - t, kz = t;
        break;
      }
      default:
        break;
    }
    x_ += kx * step;
    z_ += kz * step;
    // The old stop line must not hold a turning car, so the next signal test reads cell (0, 0)
    // instead.
    laneX_ = 0;
    laneZ_ = 0;
  }

  if (x_ != oldX || z_ != oldZ) {
    if (bodies != nullptr) bodies->PlaceCar(index_, x_, z_, x_ - oldX, z_ - oldZ);
    // Adding 2 rounds to the nearest cell, unlike SnapToGrid: x = 11 gives cell 3 here and 2
    // there.
    cell_ = GridCell{int16_t(TruncateToInt32((x_ + 2.0f) / 4.0f)), int16_t(TruncateToInt32((z_ + 2.0f) / 4.0f))};
  }
}

void CCar::AppendRouteStep(int32_t angle, uint32_t options, int32_t turnTaken) {
  const uint32_t bits = options & 7u;
  if (bits == 1u || bits == 2u || bits == 4u) return;
  // Options 5 becomes "101".
  const char lfr[4] = {(bits & 4u) != 0 ? '1' : '0', (bits & 2u) != 0 ? '1' : '0', (bits & 1u) != 0 ? '1' : '0', 0};
  char step[64];
  std::snprintf(step, sizeof step, "(%d, %s, %d), ", int(angle), lfr, int(turnTaken));
  route_ += step;
  if (++routeSteps_ % 4 == 0) route_ += '\n';
}

std::string CCar::DumpState() const {
  char line[128];
  std::snprintf(line, sizeof line, "Current position: (%f, %f)\n", double(x_), double(z_));
  std::string text = line;
  std::snprintf(line, sizeof line, "Route: %d steps, [angle, LFR, turnTaken={L, F, R}]\n", int(routeSteps_));
  text += line;
  // The route is added outside the fixed buffer, so its length is not limited by it.
  return text + route_;
}

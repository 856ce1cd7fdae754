// CCar: one car of the town's traffic. It drives its road section from
// the end to the start, waits at signalled stop lines for its direction's
// phase of the traffic cycle, stops behind another car's tail cells, picks
// a random free exit at the junction and turns onto it along a fixed
// curve. The car's model is placed through the bodies seam; the car itself
// never touches it otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "town/sim/path_finder.h"

class CyclicTimer;
class ITownBodies;
class RoadNetwork;
class TownGrid;

class CCar {
 public:
  CCar(int32_t index, int32_t slot) : index_(index), slot_(slot) {}

  // Section and position from RoadNetwork::PlaceCar.
  void SetPlacement(int32_t section, float x, float z) {
    section_ = section;
    x_ = x;
    z_ = z;
  }
  // The grid cell of the position, on the section, not turning.
  void SnapToGrid();
  // The section counts the car; the two cells behind it are marked
  // occupied unless it is turning.
  void OccupyCells(RoadNetwork* network, TownGrid* grid) const;
  // One step of dt.
  void Drive(float dt, RoadNetwork* network, TownGrid* grid, const CyclicTimer& timer, ITownBodies* bodies);
  // The scene's object update: the car snaps to the grid again.
  void OnObjectUpdate() { SnapToGrid(); }
  // Records one junction for the dump as "(angle, LFR, turn), ": the
  // three option bits as '0'/'1' (bit 2, bit 1, bit 0). A junction with a
  // single option is not recorded; a line break follows every 4 steps.
  // Nothing in the game records steps.
  void AppendRouteStep(int32_t angle, uint32_t options, int32_t turnTaken);
  // "Current position: ..." and the recorded route steps.
  std::string DumpState() const;

  float X() const { return x_; }
  float Z() const { return z_; }
  int32_t Section() const { return section_; }
  int32_t State() const { return state_; }
  bool IsTurning() const { return turning_; }
  GridCell Cell() const { return cell_; }
  GridCell TurnOrigin() const { return turnOrigin_; }
  GridCell TurnTarget() const { return turnTarget_; }
  int32_t PreviousDirection() const { return previousDirection_; }
  int32_t LaneX() const { return laneX_; }
  int32_t LaneZ() const { return laneZ_; }
  int32_t Slot() const { return slot_; }

 private:
  int32_t index_;
  int32_t slot_;
  GridCell cell_;
  int32_t laneX_ = 0, laneZ_ = 0;
  int32_t section_ = -1;
  int32_t state_ = 1;  // 1 on the section, 0 entering it
  bool turning_ = false;
  GridCell turnOrigin_, turnTarget_;
  int32_t previousDirection_ = 0;
  float x_ = 0.0f, z_ = 0.0f;
  std::string route_;
  int32_t routeSteps_ = 0;
};

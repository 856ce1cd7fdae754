// The ground of a code map written for the scene tool: an OBJ mesh of one
// quad a cell with ground and the material statements of its surface
// codes, each carrying its code as the "maxMatID" array the grid cast reads.
#pragma once

#include <map>
#include <string>

#include "town/sim/town_grid.h"

struct GroundLook {
  std::string texture;  // empty: none
  int r = 255, g = 255, b = 255;
  // With a code (0..254): the texture's u = 0 edge turns away from the
  // one neighbour of that code (a lane's centre line, away from its verge
  // and so between the two lanes of a road); -1: not turned.
  int away = -1;
};

// Lines "CODE TEXTURE|- R G B [away CODE]" ('#' starts a comment); false
// with a message.
bool ReadGroundLooks(const std::string& path, std::map<int, GroundLook>* looks, std::string* error);
// PREFIX.obj and PREFIX.materials; false with a message when a code has no
// look or a file cannot be written.
bool WriteGround(const TownGrid& grid, const std::map<int, GroundLook>& looks, const std::string& prefix,
                 std::string* error);

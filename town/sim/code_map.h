// Code maps: the town's ground written as text, one character a cell, so
// that the simulation can run on a grid made by hand or by the lattice
// generator before any scene exists.
//
//   # comment lines (anywhere)
//   legend C=N        (before the first row: character C, not '#', is code N, 0..255)
//   rows              (row k is z = k, character i is x = i)
//
// At most 200 rows of at most 200 characters; a '\r' before the line end
// is ignored, an empty line is a row of "no ground", missing cells are no
// ground. Built-in legend: '.' 255, 'g' 13, 'v' 14, 'L' 15, 'j' 16,
// 'p' 20, 'x' 8 and the digits 1..7 for themselves; legend lines add to it
// or override it. Anything else is an error. The grid is built by the same
// rules as a grid cast from the scene (walkable codes, the nine fixed
// cells).
#pragma once

#include <string>

#include "town/sim/town_grid.h"

// False, with a message naming the line, for text that breaks the format;
// the grid is then left cleared.
bool ParseCodeMap(const std::string& text, TownGrid* grid, std::string* error);
// The grid as a code map: the built-in legend where it covers a code, and
// legend lines for the others.
std::string WriteCodeMap(const TownGrid& grid);

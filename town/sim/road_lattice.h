// Road lattices: a town's ground made of 8 x 8 junction blocks at every
// (a, b) of a list of block corners, joined by two-lane roads (pavement,
// verge, lane, lane, verge, pavement across). Each block is one of three
// junction templates (a crossroads, a T, a bend), turned by quarter turns
// only so that cars keep to their side, and its stop lines carry the codes
// whose exits the road network expects. Everything else is grass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "town/sim/town_grid.h"

// The three templates, rows from v = 7 (+z) down to v = 0, u along +x.
enum class JunctionTemplate { kCrossroads, kTee, kBend };
// The template's code at (u, v) after `turns` quarter turns
// ((u, v) -> (7 - v, u) each).
int32_t JunctionCode(JunctionTemplate junction, int32_t turns, int32_t u, int32_t v);
// Stamps one block with its corner at (a, b).
void StampJunction(TownGrid* grid, JunctionTemplate junction, int32_t turns, int32_t a, int32_t b);

// The lattice of blocks at every pair of the corners (at least two,
// ascending, at least 9 apart, every block inside the grid); false with a
// message otherwise, and the grid then cleared.
bool BuildRoadLattice(const std::vector<int32_t>& corners, TownGrid* grid, std::string* error);

// Picking: the atomic of a world under a pixel of a camera, or along a
// world-space line. Mode 0 measures the nearest triangle hit of every
// atomic whose bounding sphere the line meets (only atomics flagged for
// collision tests take part); mode 1 takes the nearest bounding-sphere
// hit. Other modes, or no hit, give none.
#pragma once

#include <cstdint>

#include "engine/core/intersection.h"

struct Atomic;
struct Camera;
struct World;

Atomic* PickNearestAtomic(float pixelX, float pixelY, Camera* camera, World* world, int32_t mode);
Atomic* PickNearestAtomicOnLine(const Line& line, World* world, int32_t mode);

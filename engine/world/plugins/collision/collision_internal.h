// Shared inside the collision plug-in: its engine block (the query
// counter) and the stamp each atomic keeps of the last atomic query that
// tested it.
#pragma once

#include <cstdint>

struct Atomic;

struct CollisionEngineArea {
  uint32_t queryCounter;
  int32_t openCount;
};

// Null before the plug-in is attached.
CollisionEngineArea* CollisionArea();
uint32_t& AtomicCollisionStamp(Atomic* atomic);

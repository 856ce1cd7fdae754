// Level of detail: an atomic may carry up to ten geometries, one a level,
// and draws the one its distance in front of the current camera selects.
// Levels come only from the atomic's stream; the plug-in puts its own
// render callback in front of the atomic's.
#pragma once

#include <cstdint>

#include "engine/world/clump.h"

enum : uint32_t {
  kPluginIdLod = 0x112,
  kLodMemoryHint = 0x30112,
};

enum : int32_t {
  kLodLevels = 10,
  kLodFileRecordBytes = 64,  // the record as files carry it
};

typedef int32_t (*LodSelectCallback)(Atomic* atomic);

struct LodRecord {
  int32_t hooked;  // 1 once the atomic's render callback is ours
  AtomicRenderCallback savedRender;
  LodSelectCallback select;
  float unused;
  float distanceScale;
  int32_t currentLevel;  // -1 before the first draw or read
  Geometry* geometries[kLodLevels];  // one reference each; null: no level
};

int32_t LodPluginAttach();

// The atomic's record, or null.
LodRecord* LodAtomicGetRecord(const Atomic* atomic);
// The level for the atomic's distance along the current camera's view
// direction times the record's scale, rounded to nearest (ties to even)
// and held to 0..9; -1 without a record.
int32_t LodSelect(Atomic* atomic);
Atomic* LodRender(Atomic* atomic);

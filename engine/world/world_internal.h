// What the world's files share: the extensions the world module puts on
// cameras, atomics, clumps and lights, its module areas, and the tie and
// visible-sector passes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/memory_functions.h"
#include "engine/world/world.h"
#include "engine/world/world_modules.h"

struct FreeList;

struct CameraWorldExtension {
  WorldSector** visible;
  int32_t capacity;
  int32_t count;
  World* world;
  CameraCallback beginUpdate;  // the ones the extension replaced
  CameraCallback endUpdate;
  FrameObjectSyncCallback sync;
  RingLink worldLink;  // in its world's camera ring
};

struct AtomicWorldExtension {
  World* world;
  FrameObjectSyncCallback sync;  // the one the extension replaced
};

struct ClumpWorldExtension {
  World* world;
  void* unused;
};

struct LightWorldExtension {
  World* world;
  FrameObjectSyncCallback sync;
};

// The memory hints of the world's ties and lists. A host's memory
// functions are handed the hint with every allocation and may account or
// pool what they give by it, so each hint is part of what the engine tells
// its host and stays fixed whatever module does the allocating. The atomic
// ties, their list and the cameras' sector arrays are filed under the world
// list's number (0x507), not the world module's own, and the world list's
// entries under 0x00b; the light ties keep the world module's number.
constexpr uint32_t kHintAtomicTieList = kHintEngine | kModuleWorldList;  // 0x40507
constexpr uint32_t kHintAtomicTie = kHintObjectData | kModuleWorldList;  // 0x30507
constexpr uint32_t kHintLightTieList = kHintEngine | kModuleWorld;  // 0x40509
constexpr uint32_t kHintLightTie = kHintObjectData | kModuleWorld;  // 0x30509
constexpr uint32_t kHintVisibleSectors = kHintArray | kHintObjectData | kModuleWorldList;  // 0x1030507
constexpr uint32_t kHintWorldListEntries = kHintEngine | 0x00B;  // 0x4000b

// Module 0x509.
struct WorldModuleArea {
  FreeList* atomicTies;
  FreeList* lightTies;
  uint16_t frameCounter;
  World* currentWorld;
};

// Module 0x507: one entry per world, with its block's size.
struct WorldListEntry {
  World* world;
  size_t blockSize;
  RingLink link;
};
struct WorldListArea {
  FreeList* entries;
  RingLink worlds;
};

namespace world_internal {

extern int32_t g_cameraOffset, g_atomicOffset, g_clumpOffset, g_lightOffset;

WorldModuleArea* ModuleArea();  // null while closed
WorldListArea* ListArea();      // null while closed

inline CameraWorldExtension* Ext(Camera* c) {
  return reinterpret_cast<CameraWorldExtension*>(reinterpret_cast<char*>(c) + g_cameraOffset);
}
inline AtomicWorldExtension* Ext(const Atomic* a) {
  return reinterpret_cast<AtomicWorldExtension*>(const_cast<char*>(reinterpret_cast<const char*>(a)) + g_atomicOffset);
}
inline ClumpWorldExtension* Ext(const Clump* c) {
  return reinterpret_cast<ClumpWorldExtension*>(const_cast<char*>(reinterpret_cast<const char*>(c)) + g_clumpOffset);
}
inline LightWorldExtension* Ext(const Light* l) {
  return reinterpret_cast<LightWorldExtension*>(const_cast<char*>(reinterpret_cast<const char*>(l)) + g_lightOffset);
}

inline Atomic* AtomicOfClumpLink(RingLink* link) { return RingOwner<Atomic>(link, offsetof(Atomic, inClumpLink)); }
inline Clump* ClumpOfWorldLink(RingLink* link) { return RingOwner<Clump>(link, offsetof(Clump, inWorldLink)); }
inline Light* LightOfWorldLink(RingLink* link) { return RingOwner<Light>(link, offsetof(Light, worldLink)); }

// Counts every freeing of ties, so that a walk over a sector's ties can
// tell that a callback changed the ring under it.
extern uint32_t g_tieEpoch;

// Frees every tie of an atomic's or light's ring.
void FreeAtomicTies(Atomic* atomic);
void FreeLightTies(Light* light);
// The frame-sync replacements.
void* AtomicTieSync(void* atomic);
void* LightTieSync(void* light);
void* CameraWorldSync(void* camera);
Camera* CameraWorldBeginUpdate(Camera* camera);
Camera* CameraWorldEndUpdate(Camera* camera);

// Registers a world (its block of `blockSize` bytes when one block, else 0).
bool ListAdd(World* world, size_t blockSize);
void ListRemove(World* world);
// Sector boxes from the planes, and each sector's meshes.
void WorldComputeSectorBoxes(World* world);
bool WorldBuildSectorMeshes(World* world);
// Frees what every sector of the tree owns (meshes, ties, extensions).
void ReleaseSectors(World* world);

}  // namespace world_internal

// Worlds: the static scene as a tree of axis planes whose leaves are world
// sectors holding the static triangles with their own vertex arrays and
// meshes, plus the clumps, lights and cameras added to it. Moving atomics
// and local lights are tied to the sectors their box reaches; each camera
// keeps the sectors in its view; a world is drawn sector by sector, each
// atomic at most once per frame. Chunks 0x0B (world), 0x0A (plane), 0x09
// (sector).
#pragma once

#include <cstdint>

#include "engine/core/camera.h"
#include "engine/core/intersection.h"
#include "engine/core/plugin_registry.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/ring.h"

struct MeshHeader;
struct Pipeline;
struct ResourceArenaEntry;
struct Stream;
struct WorldSector;
struct World;

enum : uint32_t { kWorldPlaneValues = 0x40000000 };  // format bit 30: planes carry left and right values

enum : int32_t {
  kSectorAtomic = -1,
  kSectorFreedOnly = -2,
  kPlaneX = 0,
  kPlaneY = 4,
  kPlaneZ = 8,
};

// A plane or a world sector: both begin with their type.
struct Sector {
  int32_t type;
};

struct PlaneSector {
  int32_t type;  // the axis as a byte offset into a vector: 0, 4, 8
  float value;
  Sector* leftSubTree;
  Sector* rightSubTree;
  float leftValue;   // largest coordinate on the left
  float rightValue;  // smallest on the right
};

struct PackedNormal {
  int8_t x, y, z;
  uint8_t pad;
};

// What a sector's walk reads of one tied atomic, kept in a packed copy of
// the sector's atomic ties so that the walk streams through memory instead
// of chasing the ring.
struct TiedAtomic {
  Sphere sphere;
  Atomic* atomic;
};

struct WorldSector {
  int32_t type;  // kSectorAtomic
  GeometryTriangle* triangles;  // material index relative to matListWindowBase
  Vector3* vertices;
  PackedNormal* normals;
  TexCoords* texCoords[kGeometryMaxTexCoordSets];
  MaterialColor* preLitColors;
  ResourceArenaEntry* instanceData;
  RingLink atomicTies;
  RingLink lightTies;
  BoundingBox boundingBox;       // from the planes above it
  BoundingBox tightBoundingBox;  // from its vertices (the file's)
  MeshHeader* meshHeader;
  Pipeline* pipeline;
  uint16_t matListWindowBase;
  uint16_t numVertices;
  uint16_t numTriangles;
  uint16_t reserved;
  // The packed copy of the atomic ties, in ring order; rebuilt by the next
  // walk after a tie joined or left.
  TiedAtomic* tiedAtomics;
  int32_t tiedCount;
  int32_t tiedCapacity;
  bool tiedCurrent;
};

typedef WorldSector* (*WorldSectorCallback)(WorldSector* sector, void* data);
typedef WorldSector* (*WorldSectorRenderCallback)(WorldSector* sector);

struct World {
  ObjectHeader header;  // type 7; private bit 0: one block
  uint32_t reserved;
  uint32_t flags;
  uint32_t renderOrder;  // 2: far child first
  MaterialList materials;
  Sector* rootSector;
  int32_t numTexCoordSets;
  int32_t numClumps;
  RingLink* clumpCursor;
  RingLink clumps;
  RingLink localLights;
  RingLink globalLights;
  Vector3 origin;
  BoundingBox boundingBox;
  WorldSectorRenderCallback sectorRenderCallback;
  Pipeline* pipeline;
  RingLink cameras;  // the cameras added to it, so that it can let them go
};

// A tie of an atomic or local light to a sector: a member of the sector's
// ring and of the object's. An atomic's tie also keeps the world sphere it
// was tied by, which the sector's walk tests while no frame waits for
// synchronisation (the sphere cannot have moved since), so that the walk
// need not fetch the atomic's frame.
struct SectorTie {
  RingLink sectorLink;
  void* object;
  RingLink objectLink;
  WorldSector* sector;
  Sphere sphere;
};

int32_t WorldAttachModules();
int32_t WorldPluginAttach();

World* WorldCreate(const BoundingBox* box);
// Removes its clumps, lights and cameras first.
int32_t WorldDestroy(World* world);
World* WorldStreamRead(Stream* stream);
World* WorldAddClump(World* world, Clump* clump);
World* WorldRemoveClump(World* world, Clump* clump);
World* WorldAddLight(World* world, Light* light);
World* WorldRemoveLight(World* world, Light* light);
World* WorldAddCamera(World* world, Camera* camera);
World* WorldRemoveCamera(World* world, Camera* camera);
World* CameraGetWorld(Camera* camera);
World* AtomicGetWorld(const Atomic* atomic);
World* ClumpGetWorld(const Clump* clump);
World* LightGetWorld(const Light* light);
World* WorldForAllClumps(World* world, ClumpCallback callback, void* data);
World* WorldForAllMaterials(World* world, MaterialCallback callback, void* data);
World* WorldForAllLights(World* world, LightCallback callback, void* data);
World* WorldForAllWorldSectors(World* world, WorldSectorCallback callback, void* data);
Camera* CameraForAllWorldSectors(Camera* camera, WorldSectorCallback callback, void* data);
int32_t CameraCountVisibleSectors(Camera* camera);
World* WorldRenderVisibleSectors();
WorldSector* WorldSectorRender(WorldSector* sector);
World* WorldSetSectorRenderCallback(World* world, WorldSectorRenderCallback callback);
World* WorldSectorGetWorld(const WorldSector* sector);
// The world whose camera update is running, or null.
World* WorldGetCurrent();
// The sector drawn by the current world's sector render callback; null
// when no world is current or the callback fails.
WorldSector* CurrentWorldRenderSector(WorldSector* sector);
uint16_t WorldGetFrameCounter();
int32_t WorldRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                            PluginDestructor destructor, PluginCopy copy);
int32_t WorldRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                  PluginStreamGetSize getSize);
int32_t WorldSectorRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                                  PluginDestructor destructor, PluginCopy copy);
int32_t WorldSectorRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                        PluginStreamGetSize getSize);
PluginRegistry* WorldGetRegistry();
PluginRegistry* WorldSectorGetRegistry();

namespace world_chunks {
World* ReadWorld(Stream* stream, uint64_t end);
}  // namespace world_chunks

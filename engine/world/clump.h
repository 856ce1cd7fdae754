// Atomics and clumps. An atomic is one drawable use of a geometry, placed
// by a frame; a clump is a model: atomics, lights and cameras on one frame
// hierarchy. Members stand in rings that insert at the head, and the
// for-all walks fetch the next member before each call, so a callback may
// unlink or destroy the member it is given. Chunks 0x10 (clump), 0x14
// (atomic) and 0x1A (geometry list).
#pragma once

#include <cstdint>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/intersection.h"
#include "engine/core/plugin_registry.h"
#include "engine/world/ring.h"

struct Geometry;
struct Light;
struct Pipeline;
struct ResourceArenaEntry;
struct Stream;
struct Clump;
struct Atomic;

typedef Atomic* (*AtomicCallback)(Atomic* atomic, void* data);
typedef Atomic* (*AtomicRenderCallback)(Atomic* atomic);
typedef Light* (*ClumpLightCallback)(Light* light, void* data);
typedef Camera* (*ClumpCameraCallback)(Camera* camera, void* data);
typedef Clump* (*ClumpCallback)(Clump* clump, void* data);

enum : uint8_t {
  kAtomicCollisionTest = 1,
  kAtomicRender = 4,
  kAtomicWorldSphereStale = 1,  // private flags
};
enum : uint32_t {
  kInterpolatorDirty = 1,
  kInterpolatorSphereStale = 2,
};

struct AtomicInterpolator {
  uint32_t flags = kInterpolatorDirty | kInterpolatorSphereStale;
  int16_t startMorphTarget = 0;
  int16_t endMorphTarget = 0;
  float time = 1.0f;
  float recipTime = 1.0f;
  float position = 0.0f;
};

struct Atomic {
  FrameObject object;  // header: type 1, flags, private bit 0 world sphere stale
  ResourceArenaEntry* instanceData = nullptr;
  Geometry* geometry = nullptr;
  Sphere boundingSphere;
  Sphere worldBoundingSphere;
  Clump* clump = nullptr;
  RingLink inClumpLink;
  AtomicRenderCallback renderCallback = nullptr;
  AtomicInterpolator interpolator;
  uint16_t renderFrame = 0;
  RingLink sectorLinks;  // ties to world sectors
  Pipeline* pipeline = nullptr;
};

struct Clump {
  ObjectHeader header;
  Frame* frame = nullptr;
  RingLink atomics;
  RingLink lights;
  RingLink cameras;
  RingLink inWorldLink;  // null links when in no world
  ClumpCallback callback = nullptr;
};

// The extension every camera and light carries: its clump and its place in
// the clump's ring.
struct ClumpLinkExtension {
  Clump* clump;
  RingLink link;
};

Atomic* AtomicCreate();
int32_t AtomicDestroy(Atomic* atomic);
// Flags bit 0: keep the atomic's bounding sphere.
Atomic* AtomicSetGeometry(Atomic* atomic, Geometry* geometry, uint32_t flags);
Atomic* AtomicSetFrame(Atomic* atomic, Frame* frame);
Atomic* AtomicClone(const Atomic* atomic);
Atomic* AtomicUpdateLocalBoundingSphere(Atomic* atomic);
const Sphere* AtomicGetWorldBoundingSphere(Atomic* atomic);
// Runs the atomic's pipeline, or the driver's default; null with an error
// when there is none.
Atomic* AtomicDefaultRender(Atomic* atomic);
void* AtomicFrameSync(void* atomic);
int32_t AtomicRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                             PluginDestructor destructor, PluginCopy copy);
int32_t AtomicRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                   PluginStreamGetSize getSize);
int32_t AtomicRegisterPluginPostRead(uint32_t pluginId, PluginPostRead callback);
int32_t AtomicRegisterPluginValueCallback(uint32_t pluginId, PluginValueCallback callback);
int32_t AtomicGetPluginOffset(uint32_t pluginId);
PluginRegistry* AtomicGetRegistry();

Clump* ClumpCreate();
int32_t ClumpDestroy(Clump* clump);
Clump* ClumpClone(Clump* clump);
Clump* ClumpAddAtomic(Clump* clump, Atomic* atomic);
Clump* ClumpRemoveAtomic(Clump* clump, Atomic* atomic);
Clump* ClumpAddLight(Clump* clump, Light* light);
Clump* ClumpRemoveLight(Clump* clump, Light* light);
Clump* ClumpAddCamera(Clump* clump, Camera* camera);
Clump* ClumpRemoveCamera(Clump* clump, Camera* camera);
Clump* ClumpSetFrame(Clump* clump, Frame* frame);
Clump* ClumpForAllAtomics(Clump* clump, AtomicCallback callback, void* data);
Clump* ClumpForAllLights(Clump* clump, ClumpLightCallback callback, void* data);
Clump* ClumpForAllCameras(Clump* clump, ClumpCameraCallback callback, void* data);
int32_t ClumpCountAtomics(Clump* clump);
int32_t ClumpCountLights(Clump* clump);
int32_t ClumpCountCameras(Clump* clump);
Clump* ClumpRender(Clump* clump);
int32_t ClumpRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                            PluginDestructor destructor, PluginCopy copy);
int32_t ClumpRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                  PluginStreamGetSize getSize);
PluginRegistry* ClumpGetRegistry();
int32_t ClumpRegisterLinkExtensions();
ClumpLinkExtension* LightGetClumpLink(Light* light);
ClumpLinkExtension* CameraGetClumpLink(Camera* camera);
Clump* ClumpStreamRead(Stream* stream);

void* ClumpModuleOpen(void* instance, int32_t offset, int32_t size);
void* ClumpModuleClose(void* instance, int32_t offset, int32_t size);

namespace world_chunks {
Clump* ReadClump(Stream* stream, uint64_t end);
}  // namespace world_chunks

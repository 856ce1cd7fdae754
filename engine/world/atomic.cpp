// Atomics: creation, geometry and frame, clones, local and world bounding
// spheres, drawing through their pipeline.
#include <new>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/vector.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "engine/world/world_calls.h"
#include "engine/world/world_modules.h"
#include "engine/world/world_seam.h"

// Whether any hierarchy waits for synchronisation: every dirty root is on
// the engine's dirty-frame ring, so an empty ring answers for every frame
// without a walk to each one's root.
bool WorldFramesDirty() {
  // The list head belongs to the engine instance. A null `next` counts as clean as well as a head
  // that links to itself, so the answer is also false while the ring has not been set up.
  const EngineDirtyFrameList& ring = g_engineInstance->dirtyFrames;
  return ring.next != nullptr && ring.next != &ring;
}

namespace {

// Plug-in data lies behind the Atomic itself, so the registry starts from its size.
// ClumpModuleOpen reads the registry's `currentSize` once to size the atomic free list; a size
// registered after that is not in the entries.
PluginRegistry g_registry = PluginRegistryMake(sizeof(Atomic));

// Storage comes from the clump module's free list, which is null while that module is closed; that
// case and an exhausted list raise the same error. The plug-in constructors are not run here:
// AtomicCreate and AtomicClone do that next.
Atomic* Allocate() {
  FreeList* list = ClumpModuleAtomics();
  void* storage = list != nullptr ? EngineFreeListAlloc(list, kHintObjectData | 0x14) : nullptr;
  if (storage == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  Atomic* atomic = new (storage) Atomic();
  atomic->object.header.type = kObjectTypeAtomic;
  atomic->object.header.flags = kAtomicCollisionTest | kAtomicRender;
  // Stale from the start, so the first query with a frame computes the world sphere instead of
  // returning the empty one.
  atomic->object.header.privateFlags = kAtomicWorldSphereStale;
  atomic->object.sync = AtomicFrameSync;
  atomic->renderCallback = AtomicDefaultRender;
  RingInit(&atomic->sectorLinks);
  return atomic;
}

bool ValidTarget(int32_t index, int32_t count) { return index >= 0 && index < count; }


}  // namespace

Atomic* AtomicCreate() {
  Atomic* atomic = Allocate();
  if (atomic == nullptr) return nullptr;
  PluginRegistryConstructObject(&g_registry, atomic);
  return atomic;
}

// Leaves the clump ring first, so that no ring still links to the storage. World membership is
// asked for while the plug-in data is still constructed, because the answer is needed after the
// destructors have run.
int32_t AtomicDestroy(Atomic* atomic) {
  if (atomic->clump != nullptr) ClumpRemoveAtomic(atomic->clump, atomic);
  const bool inWorld = AtomicGetWorld(atomic) != nullptr;
  PluginRegistryDestructObject(&g_registry, atomic);
  WorldFreeInstanceData(&atomic->instanceData);
  if (atomic->geometry != nullptr) {
    GeometryDestroy(atomic->geometry);
    atomic->geometry = nullptr;
    if (inWorld && atomic->object.frame != nullptr) FrameMarkDirty(atomic->object.frame);
  }
  if (atomic->object.frame != nullptr) ObjectUnlinkFrame(&atomic->object);
  // The object was built by placement new in a free list entry, so its destructor is called by
  // hand and the storage goes back to the list, which must still be open.
  atomic->~Atomic();
  EngineFreeListFree(ClumpModuleAtomics(), atomic);
  return 1;
}

// The atomic holds one counted reference to its geometry: the new one is taken, then the old one
// is given up. Bit 0 of `flags` keeps the present bounding sphere; without it the sphere of morph
// target 0 is copied. A null geometry leaves the old sphere in place.
Atomic* AtomicSetGeometry(Atomic* atomic, Geometry* geometry, uint32_t flags) {
  if (atomic->geometry == geometry) return atomic;
  if (geometry != nullptr) GeometryAddRef(geometry);
  if (atomic->geometry != nullptr) GeometryDestroy(atomic->geometry);
  atomic->geometry = geometry;
  if ((flags & 1) == 0 && geometry != nullptr) {
    atomic->boundingSphere = geometry->morphTargets[0].boundingSphere;
    atomic->object.header.privateFlags |= kAtomicWorldSphereStale;
    if (atomic->object.frame != nullptr && AtomicGetWorld(atomic) != nullptr) FrameMarkDirty(atomic->object.frame);
  }
  return atomic;
}

Atomic* AtomicSetFrame(Atomic* atomic, Frame* frame) {
  ObjectSetFrame(&atomic->object, frame);
  // AtomicGetWorldBoundingSphere checks this flag and whether the current frame is dirty. Without
  // the flag, a move to a clean frame would keep returning the sphere computed under the old one.
  atomic->object.header.privateFlags |= kAtomicWorldSphereStale;
  return atomic;
}

// The clone shares the source's geometry through a new reference and starts with no frame, no
// clump and no instance data of its own; ClumpClone sets the frame and the clump afterwards.
Atomic* AtomicClone(const Atomic* source) {
  Atomic* atomic = Allocate();
  if (atomic == nullptr) return nullptr;
  PluginRegistryConstructObject(&g_registry, atomic);
  // This copies the private flags too, so the stale bit may arrive cleared although the world
  // sphere is not copied. Until a frame is set the query ignores that bit, and AtomicSetFrame sets
  // it again.
  atomic->object.header = source->object.header;
  if (source->geometry != nullptr) atomic->geometry = GeometryAddRef(source->geometry);
  atomic->boundingSphere = source->boundingSphere;
  atomic->renderCallback = source->renderCallback;
  atomic->pipeline = source->pipeline;
  atomic->interpolator = source->interpolator;
  // Runs last, so the plug-ins' copy functions see the clone's own members already filled in.
  PluginRegistryCopyObject(&g_registry, atomic, source);
  return atomic;
}

Atomic* AtomicUpdateLocalBoundingSphere(Atomic* atomic) {
  const Geometry* geometry = atomic->geometry;
  if (geometry == nullptr) return atomic;
  const int32_t count = geometry->numMorphTargets;
  const int32_t s = atomic->interpolator.startMorphTarget;
  const int32_t e = atomic->interpolator.endMorphTarget;
  // Negative or missing targets fall back to target 0.
  if (s == e || !ValidTarget(s, count) || !ValidTarget(e, count)) {
    // With three targets, 1 to 1 takes the sphere of target 1, while -1 to 2 takes that of target
    // 0.
    const int32_t target = ValidTarget(s, count) && ValidTarget(e, count) ? s : 0;
    atomic->boundingSphere = geometry->morphTargets[target].boundingSphere;
  } else {
    const Sphere& a = geometry->morphTargets[s].boundingSphere;
    const Sphere& b = geometry->morphTargets[e].boundingSphere;
    // The fraction of the way from start to end. A position of 0.25 with a `recipTime` of 2 gives
    // 0.5, so radii 2 and 4 blend to 3, and the centre lies midway. The fraction is not clamped.
    const float f = atomic->interpolator.position * atomic->interpolator.recipTime;
    atomic->boundingSphere.radius = a.radius + (b.radius - a.radius) * f;
    atomic->boundingSphere.center = VectorAdd(a.center, VectorScale(VectorSub(b.center, a.center), f));
  }
  // The local sphere is now current, but the world sphere was derived from the old one and has to
  // be computed again.
  atomic->interpolator.flags &= ~kInterpolatorSphereStale;
  atomic->object.header.privateFlags |= kAtomicWorldSphereStale;
  return atomic;
}

const Sphere* AtomicGetWorldBoundingSphere(Atomic* atomic) {
  // The local sphere comes first, because refreshing it sets the world flag tested below.
  if ((atomic->interpolator.flags & kInterpolatorSphereStale) != 0) AtomicUpdateLocalBoundingSphere(atomic);
  Frame* frame = atomic->object.frame;
  if (frame == nullptr) {
    // Without a frame the atomic stands at the origin of its own space.
    atomic->worldBoundingSphere = atomic->boundingSphere;
    return &atomic->worldBoundingSphere;
  }
  // The cached sphere holds only if neither the local sphere nor the frame has changed since it
  // was computed.
  if ((atomic->object.header.privateFlags & kAtomicWorldSphereStale) == 0 && !FrameIsDirty(frame))
    return &atomic->worldBoundingSphere;
  const Matrix* m = FrameGetWorldMatrix(frame);
  VectorTransformPoint(&atomic->worldBoundingSphere.center, &atomic->boundingSphere.center, m);
  float radius = atomic->boundingSphere.radius;
  if ((m->flags & kMatrixOrthonormal) != kMatrixOrthonormal) {
    // The axis lengths are compared as squares, so one square root is enough. Axes of length 1, 2
    // and 3 give 1, 4 and 9; the root of 9 turns a radius of 2 into 6. An orthonormal matrix skips
    // this and keeps the radius.
    float largest = VectorDot(m->right, m->right);
    const float up = VectorDot(m->up, m->up);
    const float at = VectorDot(m->at, m->at);
    if (up > largest) largest = up;
    if (at > largest) largest = at;
    radius *= VectorSqrt(largest);
  }
  atomic->worldBoundingSphere.radius = radius;
  atomic->object.header.privateFlags &= static_cast<uint8_t>(~kAtomicWorldSphereStale);
  return &atomic->worldBoundingSphere;
}

// The atomic's own pipeline wins over the driver's default. Null means that no pipeline was found
// or that it failed to execute, and ClumpRender passes that on to its caller.
Atomic* AtomicDefaultRender(Atomic* atomic) {
  Pipeline* pipeline = atomic->pipeline;
  if (pipeline == nullptr && WorldGetDriverSeam()->defaultAtomicPipeline != nullptr)
    pipeline = WorldGetDriverSeam()->defaultAtomicPipeline();
  if (pipeline == nullptr) {
    ErrorRaise(kPluginIdWorld, kWorldErrorNoPipeline);
    return nullptr;
  }
  return WorldPipelineExecute(pipeline, atomic) ? atomic : nullptr;
}

// Allocate stores this as the object's sync function. It only marks the world sphere stale; the
// transform waits until AtomicGetWorldBoundingSphere is asked.
void* AtomicFrameSync(void* object) {
  auto* atomic = static_cast<Atomic*>(object);
  if ((atomic->interpolator.flags & kInterpolatorSphereStale) != 0) AtomicUpdateLocalBoundingSphere(atomic);
  atomic->object.header.privateFlags |= kAtomicWorldSphereStale;
  return atomic;
}

int32_t AtomicRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                             PluginDestructor destructor, PluginCopy copy) {
  return PluginRegistryRegister(&g_registry, size, pluginId, constructor, destructor, copy);
}

int32_t AtomicRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                   PluginStreamGetSize getSize) {
  return PluginRegistryAttachStream(&g_registry, pluginId, read, write, getSize);
}

int32_t AtomicRegisterPluginPostRead(uint32_t pluginId, PluginPostRead callback) {
  return PluginRegistryAttachPostRead(&g_registry, pluginId, callback);
}

int32_t AtomicRegisterPluginValueCallback(uint32_t pluginId, PluginValueCallback callback) {
  return PluginRegistryAttachValueCallback(&g_registry, pluginId, callback);
}

int32_t AtomicGetPluginOffset(uint32_t pluginId) { return PluginRegistryGetOffset(&g_registry, pluginId); }

PluginRegistry* AtomicGetRegistry() { return &g_registry; }

// The world plug-in (0x509: the tie free lists, the world frame counter,
// the current world), the world list (0x507), and the extensions the
// world puts on cameras, atomics, clumps and lights.
#include <initializer_list>
#include <new>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"
#include "engine/world/world_calls.h"
#include "engine/world/world_internal.h"
#include "engine/world/world_modules.h"
#include "engine/world/world_seam.h"

namespace world_internal {
// Keeps the layer's module state and ties cameras, atomics, clumps and lights to worlds.
// WorldRegisterExtensions stores where each object type carries its world extension, and the Ext
// helpers add these offsets to an object's address. Camera, atomic and light constructors save the
// object's callbacks before installing the world's, while copies of cameras, clumps and lights
// join the source's world. The open steps create the free lists and publish the module offsets,
// and the close steps use the list of living worlds to release ties and destroy the worlds. An
// offset of -1 means not registered or not open.
int32_t g_cameraOffset = -1, g_atomicOffset = -1, g_clumpOffset = -1, g_lightOffset = -1;
}  // namespace world_internal

using namespace world_internal;

namespace {

int32_t g_moduleOffset = -1;
int32_t g_listOffset = -1;

// Used with the offset the registry passes in, so the callbacks below do not depend on the global
// offsets being set yet.
template <typename T>
T* At(void* object, int32_t offset) {
  return reinterpret_cast<T*>(static_cast<char*>(object) + offset);
}

void* CameraConstructor(void* object, int32_t offset, int32_t) {
  auto* camera = static_cast<Camera*>(object);
  auto* ext = new (At<CameraWorldExtension>(object, offset)) CameraWorldExtension();
  // The three callbacks are saved before they are replaced; in the other order the extension would
  // record the world's own functions and the previous ones would be lost.
  ext->beginUpdate = camera->beginUpdate;
  ext->endUpdate = camera->endUpdate;
  ext->sync = camera->object.sync;
  camera->beginUpdate = CameraWorldBeginUpdate;
  camera->endUpdate = CameraWorldEndUpdate;
  camera->object.sync = CameraWorldSync;
  return object;
}

void* CameraDestructor(void* object, int32_t offset, int32_t) {
  auto* camera = static_cast<Camera*>(object);
  auto* ext = At<CameraWorldExtension>(object, offset);
  // The camera leaves its world first, while its extension is still whole, since the world keeps a
  // ring of its cameras linked through that extension.
  if (ext->world != nullptr) WorldRemoveCamera(ext->world, camera);
  if (ext->visible != nullptr) EngineFree(ext->visible);
  ext->visible = nullptr;
  ext->capacity = ext->count = 0;
  return object;
}

// Joins the source's world but does not copy the visible-sector array, so two cameras never share
// one and free it twice.
void* CameraCopy(void* destination, const void* source, int32_t offset, int32_t) {
  auto* from = At<CameraWorldExtension>(const_cast<void*>(source), offset);
  if (from->world != nullptr) WorldAddCamera(from->world, static_cast<Camera*>(destination));
  return destination;
}

void* AtomicConstructor(void* object, int32_t offset, int32_t) {
  auto* atomic = static_cast<Atomic*>(object);
  auto* ext = At<AtomicWorldExtension>(object, offset);
  ext->world = nullptr;
  ext->sync = atomic->object.sync;
  atomic->object.sync = AtomicTieSync;
  WorldModuleArea* area = ModuleArea();
  // Sets the mark one behind the current frame, so a new atomic does not count as already drawn. A
  // counter of 1 gives 0; a counter of 0, or a closed module, wraps to 65535.
  atomic->renderFrame = static_cast<uint16_t>((area != nullptr ? area->frameCounter : 0) - 1);
  return object;
}

void* AtomicDestructor(void* object, int32_t offset, int32_t) {
  auto* atomic = static_cast<Atomic*>(object);
  auto* ext = At<AtomicWorldExtension>(object, offset);
  // Sector rings hold links inside these ties, so they are freed before the atomic goes away.
  FreeAtomicTies(atomic);
  atomic->object.sync = ext->sync;
  ext->world = nullptr;
  return object;
}

void* ClumpConstructor(void* object, int32_t offset, int32_t) {
  *At<ClumpWorldExtension>(object, offset) = ClumpWorldExtension{nullptr, nullptr};
  return object;
}

void* ClumpDestructor(void* object, int32_t offset, int32_t) {
  auto* ext = At<ClumpWorldExtension>(object, offset);
  // Takes the clump out of its world's ring, which links through the clump itself.
  if (ext->world != nullptr) WorldRemoveClump(ext->world, static_cast<Clump*>(object));
  return object;
}

void* ClumpCopy(void* destination, const void* source, int32_t offset, int32_t) {
  auto* from = At<ClumpWorldExtension>(const_cast<void*>(source), offset);
  if (from->world != nullptr) WorldAddClump(from->world, static_cast<Clump*>(destination));
  return destination;
}

void* LightConstructor(void* object, int32_t offset, int32_t) {
  auto* light = static_cast<Light*>(object);
  auto* ext = At<LightWorldExtension>(object, offset);
  ext->world = nullptr;
  ext->sync = light->object.sync;
  light->object.sync = LightTieSync;
  return object;
}

void* LightDestructor(void* object, int32_t offset, int32_t) {
  auto* light = static_cast<Light*>(object);
  auto* ext = At<LightWorldExtension>(object, offset);
  // A destroyed light leaves its world's ring, which is walked later.
  if (ext->world != nullptr) WorldRemoveLight(ext->world, light);
  // Runs whether or not the light was in a world, so no sector keeps a tie to it.
  FreeLightTies(light);
  light->object.sync = ext->sync;
  return object;
}

void* LightCopy(void* destination, const void* source, int32_t offset, int32_t) {
  auto* from = At<LightWorldExtension>(const_cast<void*>(source), offset);
  if (from->world != nullptr) WorldAddLight(from->world, static_cast<Light*>(destination));
  return destination;
}

}  // namespace

// The offset counts from the engine's instance data, and the test makes the result null before
// open and after close.
WorldModuleArea* world_internal::ModuleArea() {
  return g_moduleOffset >= 0 ? EngineModuleArea<WorldModuleArea>(g_moduleOffset) : nullptr;
}

WorldListArea* world_internal::ListArea() {
  return g_listOffset >= 0 ? EngineModuleArea<WorldListArea>(g_listOffset) : nullptr;
}

// Fails with an error raised when the list is not open or no entry can be allocated; the ring is
// unchanged in both cases. It does not look for an existing entry of the same world.
bool world_internal::ListAdd(World* world, size_t blockSize) {
  WorldListArea* area = ListArea();
  if (area == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorWrongState);
    return false;
  }
  void* storage = EngineFreeListAlloc(area->entries, kHintObjectData | kModuleWorldList);
  if (storage == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return false;
  }
  auto* entry = new (storage) WorldListEntry();
  entry->world = world;
  entry->blockSize = blockSize;
  // New worlds go to the head, so walks of the list meet the newest first.
  RingInsertHead(&area->worlds, &entry->link);
  return true;
}

// Does nothing when the list is closed or the world is not in it.
void world_internal::ListRemove(World* world) {
  WorldListArea* area = ListArea();
  if (area == nullptr) return;
  for (RingLink* link = area->worlds.next; link != &area->worlds; link = link->next) {
    auto* entry = RingOwner<WorldListEntry>(link, offsetof(WorldListEntry, link));
    if (entry->world != world) continue;
    // Unlinked before it is freed, because the link lies inside the entry. The return that follows
    // matters too: going on with the loop would read the next pointer from freed memory.
    RingUnlink(link);
    EngineFreeListFree(area->entries, entry);
    return;
  }
}

// All four registrations are tried even if an earlier one fails, and the result is 1 only if every
// offset is valid.
int32_t WorldRegisterExtensions() {
  g_cameraOffset = CameraRegisterPlugin(sizeof(CameraWorldExtension), kModuleWorld, CameraConstructor,
                                        CameraDestructor, CameraCopy);
  // Atomics get no copy callback, unlike the other three types.
  g_atomicOffset = AtomicRegisterPlugin(sizeof(AtomicWorldExtension), kModuleWorld, AtomicConstructor,
                                        AtomicDestructor, nullptr);
  g_clumpOffset =
      ClumpRegisterPlugin(sizeof(ClumpWorldExtension), kModuleWorld, ClumpConstructor, ClumpDestructor, ClumpCopy);
  g_lightOffset =
      LightRegisterPlugin(sizeof(LightWorldExtension), kModuleWorld, LightConstructor, LightDestructor, LightCopy);
  return g_cameraOffset >= 0 && g_atomicOffset >= 0 && g_clumpOffset >= 0 && g_lightOffset >= 0 ? 1 : 0;
}

void* WorldModuleOpen(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<WorldModuleArea>(offset);
  area->atomicTies = FreeListCreateEx(sizeof(SectorTie), 256, 0, 1, nullptr, kHintAtomicTieList);
  area->lightTies = FreeListCreateEx(sizeof(SectorTie), 32, 0, 1, nullptr, kHintLightTieList);
  // If just one of the two lists was created it is destroyed again, and g_moduleOffset stays
  // unset, so ModuleArea keeps returning null.
  if (area->atomicTies == nullptr || area->lightTies == nullptr) {
    if (area->atomicTies != nullptr) FreeListDestroy(area->atomicTies);
    if (area->lightTies != nullptr) FreeListDestroy(area->lightTies);
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  // Starts at 1, so atomics created in the first frame are marked 0 and differ from it.
  area->frameCounter = 1;
  area->currentWorld = nullptr;
  // Published last, once the area's fields are filled in.
  g_moduleOffset = offset;
  return instance;
}

void* WorldModuleClose(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<WorldModuleArea>(offset);
  // Worlds still alive let go of their ties now, while the rings can still
  // be walked: the objects tied to them outlive the tie lists.
  if (WorldListArea* list = ListArea()) {
    for (RingLink* link = list->worlds.next; link != &list->worlds; link = link->next) {
      World* world = RingOwner<WorldListEntry>(link, offsetof(WorldListEntry, link))->world;
      WorldForAllWorldSectors(
          world,
          [](WorldSector* sector, void*) {
            for (RingLink* head : {&sector->atomicTies, &sector->lightTies})
              while (!RingEmpty(head)) {
                // The ring's first tie is taken on each pass until none is left. Ties are not
                // handed back one by one, since both free lists are destroyed below.
                auto* tie = RingOwner<SectorTie>(head->next, offsetof(SectorTie, sectorLink));
                RingUnlink(&tie->sectorLink);
                // The object's ring must let go as well, or the atomic or light would keep links
                // into memory that goes with the free list.
                RingUnlink(&tie->objectLink);
              }
            // The packed copy still names the atomics just untied; marking it stale makes the next
            // walk rebuild it from the ring, which is now empty.
            sector->tiedCurrent = false;
            return sector;
          },
          nullptr);
    }
  }
  FreeListDestroy(area->atomicTies);
  FreeListDestroy(area->lightTies);
  area->atomicTies = area->lightTies = nullptr;
  g_moduleOffset = -1;
  return instance;
}

void* WorldListOpen(void* instance, int32_t offset, int32_t) {
  const WorldDriverSeam* seam = WorldGetDriverSeam();
  // The driver's pipelines open before anything is allocated, so a failure here leaves nothing to
  // undo. A seam without this callback counts as success.
  if (seam->openWorldPipelines != nullptr && seam->openWorldPipelines() == 0) return nullptr;
  auto* area = EngineModuleArea<WorldListArea>(offset);
  area->entries = FreeListCreateEx(sizeof(WorldListEntry), 8, 0, 1, nullptr, kHintWorldListEntries);
  if (area->entries == nullptr) {
    // Undoes the pipeline opening, as the module will not be open after this failure.
    if (seam->closeWorldPipelines != nullptr) seam->closeWorldPipelines();
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  // The ring must be an empty circle before the offset is published, because ListAdd and
  // ListRemove use it as soon as ListArea is not null.
  RingInit(&area->worlds);
  g_listOffset = offset;
  return instance;
}

void* WorldListClose(void* instance, int32_t offset, int32_t) {
  // The loop below takes the first entry each time, so it relies on WorldDestroy removing the
  // world's entry from the ring. The free list and g_listOffset must therefore stay valid until
  // the ring is empty.
  auto* area = EngineModuleArea<WorldListArea>(offset);
  // Worlds still alive go with the engine, as clumps and lights do.
  while (!RingEmpty(&area->worlds)) WorldDestroy(RingOwner<WorldListEntry>(area->worlds.next, offsetof(WorldListEntry, link))->world);
  FreeListDestroy(area->entries);
  area->entries = nullptr;
  g_listOffset = -1;
  const WorldDriverSeam* seam = WorldGetDriverSeam();
  // Closed last, after the worlds are destroyed, in the reverse of the opening order.
  if (seam->closeWorldPipelines != nullptr) seam->closeWorldPipelines();
  return instance;
}

// Clumps: their member rings, clones, drawing, the link extension on
// cameras and lights, and the clump module (0x504) with the atomic and
// clump free lists.
#include <cstring>
#include <new>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/world/clump.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "engine/world/world_calls.h"
#include "engine/world/world_modules.h"

namespace {

// The module's part of the engine instance: the free lists from which every atomic and clump is
// allocated.
struct ClumpModuleArea {
  FreeList* atomics;
  FreeList* clumps;
};

PluginRegistry g_registry = PluginRegistryMake(sizeof(Clump));
// Negative while the module is closed. ClumpModuleAtomics and ClumpCreate test it before they
// touch the area; Area itself does not.
int32_t g_offset = -1;
int32_t g_cameraLinkOffset = -1;
int32_t g_lightLinkOffset = -1;

ClumpModuleArea* Area() { return EngineModuleArea<ClumpModuleArea>(g_offset); }

Clump* IdentityCallback(Clump* clump, void*) { return clump; }

// A null `clump` is what marks a camera or light as being in no ring. The removal functions and
// the destructor test that pointer, never the link.
void* LinkConstructor(void* object, int32_t offset, int32_t) {
  auto* link = reinterpret_cast<ClumpLinkExtension*>(static_cast<char*>(object) + offset);
  link->clump = nullptr;
  link->link = RingLink();
  return object;
}

// A camera or light destroyed while in a clump leaves its ring.
void* LinkDestructor(void* object, int32_t offset, int32_t) {
  auto* link = reinterpret_cast<ClumpLinkExtension*>(static_cast<char*>(object) + offset);
  if (link->clump != nullptr) RingUnlink(&link->link);
  link->clump = nullptr;
  return object;
}

Atomic* AtomicOf(RingLink* link) { return RingOwner<Atomic>(link, offsetof(Atomic, inClumpLink)); }
ClumpLinkExtension* ExtensionOf(RingLink* link) {
  return RingOwner<ClumpLinkExtension>(link, offsetof(ClumpLinkExtension, link));
}
Light* LightOf(RingLink* link) {
  // Two steps back: from the link to its extension, then by the plug-in offset to the light. If
  // the extension lies at 200 and the link 8 bytes into it, the link is at 208, and 208 - 8 - 200
  // is the light's start.
  return reinterpret_cast<Light*>(reinterpret_cast<char*>(ExtensionOf(link)) - g_lightLinkOffset);
}
Camera* CameraOf(RingLink* link) {
  return reinterpret_cast<Camera*>(reinterpret_cast<char*>(ExtensionOf(link)) - g_cameraLinkOffset);
}

void DestroyLeftClump(void* entry, void*) { ClumpDestroy(static_cast<Clump*>(entry)); }
void DestroyLeftAtomic(void* entry, void*) { AtomicDestroy(static_cast<Atomic*>(entry)); }

}  // namespace

FreeList* ClumpModuleAtomics() { return g_offset >= 0 ? Area()->atomics : nullptr; }

ClumpLinkExtension* LightGetClumpLink(Light* light) {
  return reinterpret_cast<ClumpLinkExtension*>(reinterpret_cast<char*>(light) + g_lightLinkOffset);
}

ClumpLinkExtension* CameraGetClumpLink(Camera* camera) {
  return reinterpret_cast<ClumpLinkExtension*>(reinterpret_cast<char*>(camera) + g_cameraLinkOffset);
}

// Returns null without raising an error while the module is closed. The rings are set up before
// the plug-in constructors run, so those find an empty but valid clump.
Clump* ClumpCreate() {
  if (g_offset < 0) return nullptr;
  void* storage = EngineFreeListAlloc(Area()->clumps, kHintObjectData | 0x10);
  if (storage == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  Clump* clump = new (storage) Clump();
  clump->header.type = kObjectTypeClump;
  RingInit(&clump->atomics);
  RingInit(&clump->lights);
  RingInit(&clump->cameras);
  clump->callback = IdentityCallback;
  PluginRegistryConstructObject(&g_registry, clump);
  return clump;
}

// Destroys the members and the frame hierarchy along with the clump. It leaves its world first,
// and the plug-in destructors run while the members are still in their rings. The atomics' loop
// ends because AtomicDestroy takes each atomic out of the ring.
int32_t ClumpDestroy(Clump* clump) {
  World* world = ClumpGetWorld(clump);
  if (world != nullptr) WorldRemoveClump(world, clump);
  PluginRegistryDestructObject(&g_registry, clump);
  while (!RingEmpty(&clump->atomics)) AtomicDestroy(AtomicOf(clump->atomics.next));
  while (!RingEmpty(&clump->lights)) {
    Light* light = LightOf(clump->lights.next);
    // Removal shortens the ring, which lets the loop end, and clears the link's clump, so the link
    // destructor does not unlink a second time.
    ClumpRemoveLight(clump, light);
    LightDestroy(light);
  }
  while (!RingEmpty(&clump->cameras)) {
    Camera* camera = CameraOf(clump->cameras.next);
    ClumpRemoveCamera(clump, camera);
    CameraDestroy(camera);
  }
  // Comes after the members, which have to unlink themselves from these frames while the frames
  // still exist.
  if (clump->frame != nullptr) FrameDestroyHierarchy(clump->frame);
  clump->~Clump();
  EngineFreeListFree(Area()->clumps, clump);
  return 1;
}

// Clones the frame hierarchy first, then hangs a copy of each atomic on the matching new frame.
// The loop covers atomics only, not lights or cameras. If any step fails, the partial clone is
// destroyed with all it has gathered so far.
Clump* ClumpClone(Clump* source) {
  Clump* clone = ClumpCreate();
  if (clone == nullptr) return nullptr;
  if (source->frame != nullptr) {
    clone->frame = FrameCloneHierarchy(source->frame);
    if (clone->frame == nullptr) {
      ClumpDestroy(clone);
      return nullptr;
    }
  }
  bool ok = true;
  for (RingLink* link = source->atomics.next; link != &source->atomics; link = link->next) {
    Atomic* atomic = AtomicOf(link);
    Frame* frame = atomic->object.frame;
    // Without a frame there is no counterpart in the cloned hierarchy to attach the copy to, so
    // the whole clone fails.
    if (frame == nullptr) {
      ErrorRaise(kPluginIdWorld, kWorldErrorAtomicWithoutFrame);
      ok = false;
      break;
    }
    Atomic* copy = AtomicClone(atomic);
    if (copy == nullptr) {
      ok = false;
      break;
    }
    // While the hierarchy is cloned each source frame's root names its copy.
    AtomicSetFrame(copy, frame->root);
    ClumpAddAtomic(clone, copy);
  }
  // Makes the source frames' roots name their real root again. It stands before the failure test
  // so that a failed clone restores the source as well.
  if (source->frame != nullptr) FrameUpdateRoot(source->frame);
  if (!ok) {
    ClumpDestroy(clone);
    return nullptr;
  }
  clone->callback = source->callback;
  PluginRegistryCopyObject(&g_registry, clone, source);
  return clone;
}

// The atomic must not be in a clump already: its single link would be put into a second ring while
// the first still pointed at it.
Clump* ClumpAddAtomic(Clump* clump, Atomic* atomic) {
  RingInsertHead(&clump->atomics, &atomic->inClumpLink);
  atomic->clump = clump;
  return clump;
}

// Unlike the light and camera versions this does not test for membership, so the atomic must be in
// a clump; AtomicDestroy checks that before it calls.
Clump* ClumpRemoveAtomic(Clump* clump, Atomic* atomic) {
  RingUnlink(&atomic->inClumpLink);
  atomic->clump = nullptr;
  return clump;
}

Clump* ClumpAddLight(Clump* clump, Light* light) {
  ClumpLinkExtension* link = LightGetClumpLink(light);
  RingInsertHead(&clump->lights, &link->link);
  link->clump = clump;
  return clump;
}

Clump* ClumpRemoveLight(Clump* clump, Light* light) {
  ClumpLinkExtension* link = LightGetClumpLink(light);
  // A light in no clump is left alone, so removing it twice does no harm.
  if (link->clump != nullptr) RingUnlink(&link->link);
  link->clump = nullptr;
  return clump;
}

Clump* ClumpAddCamera(Clump* clump, Camera* camera) {
  ClumpLinkExtension* link = CameraGetClumpLink(camera);
  RingInsertHead(&clump->cameras, &link->link);
  link->clump = clump;
  return clump;
}

Clump* ClumpRemoveCamera(Clump* clump, Camera* camera) {
  ClumpLinkExtension* link = CameraGetClumpLink(camera);
  if (link->clump != nullptr) RingUnlink(&link->link);
  link->clump = nullptr;
  return clump;
}

// Only stores the pointer; a frame held before is not destroyed. The clump destroys the hierarchy
// of whichever frame it holds at the end.
Clump* ClumpSetFrame(Clump* clump, Frame* frame) {
  clump->frame = frame;
  return clump;
}

Clump* ClumpForAllAtomics(Clump* clump, AtomicCallback callback, void* data) {
  // The successor is read before the callback, which may therefore remove or destroy the atomic it
  // is given, but not the one after it. A null answer stops the walk, and the clump is returned
  // either way.
  for (RingLink* link = clump->atomics.next; link != &clump->atomics;) {
    RingLink* next = link->next;
    if (callback(AtomicOf(link), data) == nullptr) break;
    link = next;
  }
  return clump;
}

Clump* ClumpForAllLights(Clump* clump, ClumpLightCallback callback, void* data) {
  for (RingLink* link = clump->lights.next; link != &clump->lights;) {
    RingLink* next = link->next;
    if (callback(LightOf(link), data) == nullptr) break;
    link = next;
  }
  return clump;
}

Clump* ClumpForAllCameras(Clump* clump, ClumpCameraCallback callback, void* data) {
  for (RingLink* link = clump->cameras.next; link != &clump->cameras;) {
    RingLink* next = link->next;
    if (callback(CameraOf(link), data) == nullptr) break;
    link = next;
  }
  return clump;
}

namespace {

// Walks the whole ring, as no count is stored; an empty ring, whose head links to itself, gives 0.
int32_t CountRing(const RingLink* head) {
  int32_t count = 0;
  for (const RingLink* link = head->next; link != head; link = link->next) ++count;
  return count;
}

}  // namespace

int32_t ClumpCountAtomics(Clump* clump) { return CountRing(&clump->atomics); }
int32_t ClumpCountLights(Clump* clump) { return CountRing(&clump->lights); }
int32_t ClumpCountCameras(Clump* clump) { return CountRing(&clump->cameras); }

// An atomic that fails does not stop the others from being drawn; the null result only reports
// that at least one failed.
Clump* ClumpRender(Clump* clump) {
  Clump* result = clump;
  for (RingLink* link = clump->atomics.next; link != &clump->atomics;) {
    RingLink* next = link->next;
    Atomic* atomic = AtomicOf(link);
    if ((atomic->object.header.flags & kAtomicRender) != 0) {
      // The matrix returned is not used here; the call brings the frame's world matrix up to date
      // before the callback draws.
      if (atomic->object.frame != nullptr) FrameGetWorldMatrix(atomic->object.frame);
      if (atomic->renderCallback(atomic) == nullptr) result = nullptr;
    }
    link = next;
  }
  return result;
}

int32_t ClumpRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                            PluginDestructor destructor, PluginCopy copy) {
  return PluginRegistryRegister(&g_registry, size, pluginId, constructor, destructor, copy);
}

int32_t ClumpRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                  PluginStreamGetSize getSize) {
  return PluginRegistryAttachStream(&g_registry, pluginId, read, write, getSize);
}

PluginRegistry* ClumpGetRegistry() { return &g_registry; }

// The same plug-in id is registered with both classes, each giving its own offset. Both must
// succeed, since LightOf, CameraOf and the link getters do their pointer arithmetic with these
// offsets.
int32_t ClumpRegisterLinkExtensions() {
  g_cameraLinkOffset =
      CameraRegisterPlugin(sizeof(ClumpLinkExtension), kPluginClumpLink, LinkConstructor, LinkDestructor, nullptr);
  g_lightLinkOffset =
      LightRegisterPlugin(sizeof(ClumpLinkExtension), kPluginClumpLink, LinkConstructor, LinkDestructor, nullptr);
  return g_cameraLinkOffset >= 0 && g_lightLinkOffset >= 0 ? 1 : 0;
}

int32_t ClumpModuleAreaSize() { return static_cast<int32_t>(sizeof(ClumpModuleArea)); }

void* ClumpModuleOpen(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<ClumpModuleArea>(offset);
  // The entry sizes are fixed here from both registries, so atomic and clump plug-ins have to be
  // registered before the module opens.
  area->atomics = FreeListCreateEx(AtomicGetRegistry()->currentSize, 128, 0, 1, nullptr, kHintEngine | 0x10);
  area->clumps = FreeListCreateEx(g_registry.currentSize, 128, 0, 1, nullptr, kHintEngine | 0x14);
  if (area->atomics == nullptr || area->clumps == nullptr) {
    if (area->atomics != nullptr) FreeListDestroy(area->atomics);
    if (area->clumps != nullptr) FreeListDestroy(area->clumps);
    area->atomics = area->clumps = nullptr;
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  // Set only once both lists exist, so a failed open leaves the module closed.
  g_offset = offset;
  return instance;
}

void* ClumpModuleClose(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<ClumpModuleArea>(offset);
  if (area->clumps != nullptr) {
    // Clumps go first, because destroying one also destroys its atomics and returns them to the
    // other list. What that list still holds afterwards are atomics that were in no clump.
    FreeListForAllUsed(area->clumps, DestroyLeftClump, nullptr);
    FreeListDestroy(area->clumps);
  }
  if (area->atomics != nullptr) {
    FreeListForAllUsed(area->atomics, DestroyLeftAtomic, nullptr);
    FreeListDestroy(area->atomics);
  }
  area->atomics = area->clumps = nullptr;
  // Reset last: ClumpDestroy and AtomicDestroy reach the free lists through this offset while the
  // leftovers are being destroyed.
  g_offset = -1;
  return instance;
}

// Worlds: creation and destruction, the clumps, lights and cameras added
// to them, the for-all walks, drawing the visible sectors, and finding a
// sector's world.
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/world/mesh.h"
#include "engine/world/world.h"
#include "engine/world/world_calls.h"
#include "engine/world/world_internal.h"
#include "engine/world/world_modules.h"
#include "engine/world/world_seam.h"

using namespace world_internal;

namespace {

// World and sector blocks are allocated with currentSize bytes at the moment of creation, so
// plugins of either registry have to be registered before the first world is made.
PluginRegistry g_worldRegistry = PluginRegistryMake(sizeof(World));
PluginRegistry g_sectorRegistry = PluginRegistryMake(sizeof(WorldSector));

constexpr uint32_t kWorldHint = kHintObjectData | 0xB;

// Steps back twice: from the link to the extension that holds it, then by the extension's offset
// inside the camera to the camera itself.
Camera* CameraOfWorldLink(RingLink* link) {
  auto* ext = RingOwner<CameraWorldExtension>(link, offsetof(CameraWorldExtension, worldLink));
  return reinterpret_cast<Camera*>(reinterpret_cast<char*>(ext) - g_cameraOffset);
}

}  // namespace

PluginRegistry* WorldGetRegistry() { return &g_worldRegistry; }
PluginRegistry* WorldSectorGetRegistry() { return &g_sectorRegistry; }

int32_t WorldRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                            PluginDestructor destructor, PluginCopy copy) {
  return PluginRegistryRegister(&g_worldRegistry, size, pluginId, constructor, destructor, copy);
}
int32_t WorldRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                  PluginStreamGetSize getSize) {
  return PluginRegistryAttachStream(&g_worldRegistry, pluginId, read, write, getSize);
}
int32_t WorldSectorRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                                  PluginDestructor destructor, PluginCopy copy) {
  return PluginRegistryRegister(&g_sectorRegistry, size, pluginId, constructor, destructor, copy);
}
int32_t WorldSectorRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                        PluginStreamGetSize getSize) {
  return PluginRegistryAttachStream(&g_sectorRegistry, pluginId, read, write, getSize);
}

// A negative offset means the extension has no place in the object. These four getters then answer
// null instead of reading at a meaningless address.
World* CameraGetWorld(Camera* camera) { return g_cameraOffset >= 0 ? Ext(camera)->world : nullptr; }
World* AtomicGetWorld(const Atomic* atomic) { return g_atomicOffset >= 0 ? Ext(atomic)->world : nullptr; }
World* ClumpGetWorld(const Clump* clump) { return g_clumpOffset >= 0 ? Ext(clump)->world : nullptr; }
World* LightGetWorld(const Light* light) { return g_lightOffset >= 0 ? Ext(light)->world : nullptr; }

World* WorldGetCurrent() {
  WorldModuleArea* area = ModuleArea();
  return area != nullptr ? area->currentWorld : nullptr;
}

uint16_t WorldGetFrameCounter() {
  WorldModuleArea* area = ModuleArea();
  return area != nullptr ? area->frameCounter : 0;
}

// Makes a world whose tree is a single empty atomic sector covering the whole box. Both blocks are
// zeroed, so fields not set here start as 0 or null. The box is read without a test and must not
// be null.
World* WorldCreate(const BoundingBox* box) {
  void* block = EngineCalloc(1, g_worldRegistry.currentSize, kWorldHint);
  void* sectorBlock = EngineCalloc(1, g_sectorRegistry.currentSize, kWorldHint);
  if (block == nullptr || sectorBlock == nullptr) {
    if (block != nullptr) EngineFree(block);
    if (sectorBlock != nullptr) EngineFree(sectorBlock);
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  auto* world = static_cast<World*>(block);
  world->header.type = kObjectTypeWorld;
  world->renderOrder = 2;
  MaterialListInit(&world->materials);
  RingInit(&world->clumps);
  RingInit(&world->localLights);
  RingInit(&world->globalLights);
  RingInit(&world->cameras);
  // A cursor resting on the ring's head means that no clump walk is under way.
  world->clumpCursor = &world->clumps;
  world->boundingBox = *box;
  world->sectorRenderCallback = WorldSectorRender;
  auto* sector = static_cast<WorldSector*>(sectorBlock);
  sector->type = kSectorAtomic;
  RingInit(&sector->atomicTies);
  RingInit(&sector->lightTies);
  sector->boundingBox = *box;
  sector->tightBoundingBox = *box;
  sector->meshHeader = MeshHeaderGetEmpty();
  world->rootSector = reinterpret_cast<Sector*>(sector);
  // The world is listed before any plugin constructor runs, so a failure here needs only the two
  // blocks freed and no destructors.
  if (!ListAdd(world, 0)) {
    EngineFree(sectorBlock);
    EngineFree(block);
    return nullptr;
  }
  // The root sector's plugin data is built first, so a world plugin's constructor finds a finished
  // sector under rootSector.
  PluginRegistryConstructObject(&g_sectorRegistry, sector);
  PluginRegistryConstructObject(&g_worldRegistry, world);
  return world;
}

// Takes out clumps first, which also takes out their lights and cameras that are in this world;
// the later loops deal with those added on their own. Each removal unlinks the first member, so
// the loops end.
int32_t WorldDestroy(World* world) {
  // Nothing may keep pointing at a world that is gone.
  while (!RingEmpty(&world->clumps)) WorldRemoveClump(world, ClumpOfWorldLink(world->clumps.next));
  while (!RingEmpty(&world->localLights)) WorldRemoveLight(world, LightOfWorldLink(world->localLights.next));
  while (!RingEmpty(&world->globalLights)) WorldRemoveLight(world, LightOfWorldLink(world->globalLights.next));
  while (!RingEmpty(&world->cameras)) WorldRemoveCamera(world, CameraOfWorldLink(world->cameras.next));
  WorldModuleArea* area = ModuleArea();
  // Otherwise WorldGetCurrent would go on handing out the freed world.
  if (area != nullptr && area->currentWorld == world) area->currentWorld = nullptr;
  ListRemove(world);
  ReleaseSectors(world);
  MaterialListDeinit(&world->materials);
  // World plugin destructors run after the sectors and the material list have been released, so
  // they must not rely on either.
  PluginRegistryDestructObject(&g_worldRegistry, world);
  EngineFree(world);
  return 1;
}

// A camera is in one world at a time, so it leaves its old one first. Adding it again to the same
// world moves it to the ring's head and empties its visible list.
World* WorldAddCamera(World* world, Camera* camera) {
  CameraWorldExtension* ext = Ext(camera);
  if (ext->world != nullptr) WorldRemoveCamera(ext->world, camera);
  ext->world = world;
  RingInsertHead(&world->cameras, &ext->worldLink);
  if (camera->object.frame != nullptr) FrameMarkDirty(camera->object.frame);
  return world;
}

// Returns null when the camera is in no world, whereas WorldRemoveLight returns the world in that
// case. The ring's head is not needed for unlinking.
World* WorldRemoveCamera(World* world, Camera* camera) {
  CameraWorldExtension* ext = Ext(camera);
  if (ext->world == nullptr) return nullptr;
  RingUnlink(&ext->worldLink);
  ext->world = nullptr;
  // The visible list names sectors of the world just left. With the count at 0,
  // CameraForAllWorldSectors and the drawing walk visit none of them.
  ext->count = 0;
  return world;
}

World* WorldAddLight(World* world, Light* light) {
  LightWorldExtension* ext = Ext(light);
  if (ext->world != nullptr) WorldRemoveLight(ext->world, light);
  ext->world = world;
  // The subtype alone picks the ring: kLightFirstLocal and above are local, lower values global.
  // Only a local light's frame is marked dirty here.
  if (light->object.header.subType >= kLightFirstLocal) {
    if (light->object.frame != nullptr) FrameMarkDirty(light->object.frame);
    RingInsertHead(&world->localLights, &light->worldLink);
  } else {
    RingInsertHead(&world->globalLights, &light->worldLink);
  }
  return world;
}

// Serves both rings, since a link can be taken out without knowing its head. A light in no world
// is left alone, and its null links are never followed.
World* WorldRemoveLight(World* world, Light* light) {
  LightWorldExtension* ext = Ext(light);
  if (ext->world == nullptr) return world;
  ext->world = nullptr;
  FreeLightTies(light);
  RingUnlink(&light->worldLink);
  return world;
}

// Brings the clump's atomics, lights and cameras in with it. The clump goes in at the head, behind
// any walk in progress, so a WorldForAllClumps callback that adds a clump will not be given it in
// that walk.
World* WorldAddClump(World* world, Clump* clump) {
  ClumpWorldExtension* ext = Ext(clump);
  if (ext->world != nullptr) WorldRemoveClump(ext->world, clump);
  RingInsertHead(&world->clumps, &clump->inWorldLink);
  ++world->numClumps;
  ext->world = world;
  for (RingLink* link = clump->atomics.next; link != &clump->atomics; link = link->next) {
    Atomic* atomic = AtomicOfClumpLink(link);
    // The world has no ring of atomics: an atomic only notes its world here and is reached through
    // its clump or through sector ties.
    Ext(atomic)->world = world;
    if (atomic->object.frame != nullptr) FrameMarkDirty(atomic->object.frame);
  }
  for (RingLink* link = clump->lights.next; link != &clump->lights;) {
    RingLink* next = link->next;
    auto* member = RingOwner<ClumpLinkExtension>(link, offsetof(ClumpLinkExtension, link));
    // The clump's ring runs through an extension of the light, so the light is found by going back
    // from link to extension, then by the plugin's offset in the light registry.
    WorldAddLight(world, reinterpret_cast<Light*>(reinterpret_cast<char*>(member) -
                                                   PluginRegistryGetOffset(LightGetRegistry(), kPluginClumpLink)));
    link = next;
  }
  for (RingLink* link = clump->cameras.next; link != &clump->cameras;) {
    RingLink* next = link->next;
    auto* member = RingOwner<ClumpLinkExtension>(link, offsetof(ClumpLinkExtension, link));
    WorldAddCamera(world, reinterpret_cast<Camera*>(reinterpret_cast<char*>(member) -
                                                     PluginRegistryGetOffset(CameraGetRegistry(), kPluginClumpLink)));
    link = next;
  }
  if (clump->frame != nullptr) {
    MatrixUpdateFlags(&clump->frame->modelling, nullptr);
    FrameMarkDirty(clump->frame);
  }
  return world;
}

// The world passed should be the one the clump is in, as the callers here do: atomics, lights and
// cameras are released only if their own world equals it. A clump in no world raises an error and
// gives null.
World* WorldRemoveClump(World* world, Clump* clump) {
  ClumpWorldExtension* ext = Ext(clump);
  World* in = ext->world;
  if (in == nullptr) {
    ErrorRaise(kPluginIdWorld, kWorldErrorClumpNotInWorld);
    return nullptr;
  }
  --in->numClumps;
  // Must come before the unlink, which sets the link's next to null. With clumps A, B, C and a
  // callback on A that removes B, the cursor moves from B to C and the walk goes on there.
  if (in->clumpCursor == &clump->inWorldLink) in->clumpCursor = clump->inWorldLink.next;
  RingUnlink(&clump->inWorldLink);
  for (RingLink* link = clump->atomics.next; link != &clump->atomics; link = link->next) {
    Atomic* atomic = AtomicOfClumpLink(link);
    // An atomic that belongs to another world, or to none, keeps its instance data and ties.
    if (Ext(atomic)->world != world) continue;
    WorldFreeInstanceData(&atomic->instanceData);
    FreeAtomicTies(atomic);
    Ext(atomic)->world = nullptr;
  }
  const int32_t lightLink = PluginRegistryGetOffset(LightGetRegistry(), kPluginClumpLink);
  // No next link need be saved: WorldRemoveLight unlinks the light from the world's ring, while
  // this walk follows the clump's ring, which stays whole. The same holds for the cameras below.
  for (RingLink* link = clump->lights.next; link != &clump->lights; link = link->next) {
    auto* member = RingOwner<ClumpLinkExtension>(link, offsetof(ClumpLinkExtension, link));
    Light* light = reinterpret_cast<Light*>(reinterpret_cast<char*>(member) - lightLink);
    if (Ext(light)->world == world) WorldRemoveLight(world, light);
  }
  const int32_t cameraLink = PluginRegistryGetOffset(CameraGetRegistry(), kPluginClumpLink);
  for (RingLink* link = clump->cameras.next; link != &clump->cameras; link = link->next) {
    auto* member = RingOwner<ClumpLinkExtension>(link, offsetof(ClumpLinkExtension, link));
    Camera* camera = reinterpret_cast<Camera*>(reinterpret_cast<char*>(member) - cameraLink);
    if (Ext(camera)->world == world) WorldRemoveCamera(world, camera);
  }
  ext->world = nullptr;
  return world;
}

World* WorldForAllClumps(World* world, ClumpCallback callback, void* data) {
  // The cursor holds the next clump: removing it moves the cursor on.
  for (RingLink* link = world->clumps.next; link != &world->clumps;) {
    // There is one cursor per world, so walks do not nest: an inner walk leaves the cursor on the
    // head, and the outer one then ends after its current callback.
    world->clumpCursor = link->next;
    if (callback(ClumpOfWorldLink(link), data) == nullptr) break;
    link = world->clumpCursor;
  }
  world->clumpCursor = &world->clumps;
  return world;
}

World* WorldForAllMaterials(World* world, MaterialCallback callback, void* data) {
  for (int32_t i = 0; i < world->materials.count; ++i)
    if (callback(world->materials.materials[i], data) == nullptr) break;
  return world;
}

// Visits global lights, then local ones; a null from the callback ends both. The next link is
// saved first, so the callback may remove the light it is given, but not the one after it.
World* WorldForAllLights(World* world, LightCallback callback, void* data) {
  RingLink* heads[2] = {&world->globalLights, &world->localLights};
  for (RingLink* head : heads) {
    for (RingLink* link = head->next; link != head;) {
      RingLink* next = link->next;
      if (callback(LightOfWorldLink(link), data) == nullptr) return world;
      link = next;
    }
  }
  return world;
}

// Walks the tree depth first on its own stack instead of by recursion. Null subtrees are passed
// over, and a null from the callback ends the walk.
World* WorldForAllWorldSectors(World* world, WorldSectorCallback callback, void* data) {
  std::vector<Sector*> stack{world->rootSector};
  while (!stack.empty()) {
    Sector* node = stack.back();
    stack.pop_back();
    if (node == nullptr) continue;
    // Negative types are leaves, the atomic sectors; the others are planes with two subtrees.
    if (node->type < 0) {
      if (callback(reinterpret_cast<WorldSector*>(node), data) == nullptr) break;
      continue;
    }
    auto* plane = reinterpret_cast<PlaneSector*>(node);
    // The right side is pushed first so that the left comes off first. A root with leaf A on the
    // left and a plane over B and C on the right gives A, B, C.
    stack.push_back(plane->rightSubTree);
    stack.push_back(plane->leftSubTree);
  }
  return world;
}

Camera* CameraForAllWorldSectors(Camera* camera, WorldSectorCallback callback, void* data) {
  CameraWorldExtension* ext = Ext(camera);
  for (int32_t i = 0; i < ext->count; ++i)
    if (callback(ext->visible[i], data) == nullptr) break;
  return camera;
}

int32_t CameraCountVisibleSectors(Camera* camera) { return Ext(camera)->count; }

namespace {

// Whether the sphere lies wholly outside one of the camera's planes: the
// same arithmetic as CameraFrustumTestSphere's "outside", without its early
// exits, so that the six planes are tested without a branch each.
inline bool OutsideView(const Camera* camera, const Sphere& sphere) {
  // Normals point out of the view. For a plane at distance 10 and a radius of 2, a centre 12 along
  // the normal still counts as in view, and one at 12.5 is outside.
  bool outside = false;
  for (const FrustumPlane& p : camera->frustumPlanes)
    outside |= VectorDot(p.plane.normal, sphere.center) - p.plane.distance > sphere.radius;
  return outside;
}

// Brings the sector's packed copy of its atomic ties up to date; false
// when memory for it cannot be had (the walk then follows the ring).
bool RefreshTiedAtomics(WorldSector* sector) {
  // The copy is trusted while this flag is set, so code that changes the tie ring or a tie's
  // sphere has to clear it.
  if (sector->tiedCurrent) return true;
  int32_t count = 0;
  for (RingLink* l = sector->atomicTies.next; l != &sector->atomicTies; l = l->next) ++count;
  if (count > sector->tiedCapacity) {
    // Leaves room for growth, so a few more ties do not force another allocation: 20 ties reserve
    // 20 + 5 + 8 = 33 entries.
    const int32_t capacity = count + count / 4 + 8;
    void* grown = EngineRealloc(sector->tiedAtomics, static_cast<size_t>(capacity) * sizeof(TiedAtomic),
                                kHintArray | kHintObjectData | kModuleWorld);
    // The array pointer, capacity and flag are still as before, so the next call tries again.
    if (grown == nullptr) return false;
    sector->tiedAtomics = static_cast<TiedAtomic*>(grown);
    sector->tiedCapacity = capacity;
  }
  TiedAtomic* out = sector->tiedAtomics;
  for (RingLink* l = sector->atomicTies.next; l != &sector->atomicTies; l = l->next) {
    const SectorTie* tie = RingOwner<SectorTie>(l, offsetof(SectorTie, sectorLink));
    *out++ = TiedAtomic{tie->sphere, static_cast<Atomic*>(tie->object)};
  }
  sector->tiedCount = count;
  sector->tiedCurrent = true;
  return true;
}

// Draws one tied atomic unless it is not to be drawn, was drawn this frame
// or is out of view; `sphere` is its tie's, used while no frame waits for
// synchronisation (it cannot have moved since it was tied).
inline void DrawTied(Camera* camera, Atomic* atomic, const Sphere& sphere, bool settled, uint16_t frame) {
  // An atomic may be tied to several sectors; the stamp lets only the first visit in a frame draw
  // it.
  if ((atomic->object.header.flags & kAtomicRender) == 0 || atomic->renderFrame == frame) return;
  // Stamped before the view test and the callback, so a restarted walk passes over an atomic that
  // was already tested or drawn here.
  atomic->renderFrame = frame;
  if (OutsideView(camera, settled ? sphere : *AtomicGetWorldBoundingSphere(atomic))) return;
  atomic->renderCallback(atomic);
}

// Draws the sector's atomics that are to be drawn, are not drawn yet this
// frame and are not outside the view, in the order of the sector's ties.
// A callback that frees ties (by destroying or removing an atomic) or
// moves a frame changes what the walk stands on: it then follows the ring
// from its start, and the frame stamps skip what was done.
void DrawTiedAtomics(Camera* camera, WorldSector* sector, uint16_t frame) {
  // Taken before the first draw, so any later difference means that ties were freed and the packed
  // copy may name atomics that are gone.
  const uint32_t epoch = g_tieEpoch;
  if (!WorldFramesDirty() && RefreshTiedAtomics(sector)) {
    const TiedAtomic* tied = sector->tiedAtomics;
    const int32_t count = sector->tiedCount;
    int32_t i = 0;
    for (; i < count; ++i) {
      // An atomic out of view is passed by without fetching it: its stamp
      // stays that of the last frame it was drawn in.
      if (OutsideView(camera, tied[i].sphere)) continue;
      DrawTied(camera, tied[i].atomic, tied[i].sphere, true, frame);
      if (g_tieEpoch != epoch || WorldFramesDirty()) break;
    }
    // Only a finished pass returns here. A break leaves i below count even at the last entry:
    // stopping at i = 2 of 5 sends the walk to the ring, where stamped atomics are skipped and the
    // rest are tested.
    if (i >= count) return;
  }
  RingLink* head = &sector->atomicTies;
  for (RingLink* link = head->next; link != head;) {
    RingLink* next = link->next;
    const uint32_t before = g_tieEpoch;
    SectorTie* tie = RingOwner<SectorTie>(link, offsetof(SectorTie, sectorLink));
    DrawTied(camera, static_cast<Atomic*>(tie->object), tie->sphere, !WorldFramesDirty(), frame);
    // If ties were freed during the draw, the saved next link may lie in one of them, so the walk
    // starts again from the head.
    link = g_tieEpoch == before ? next : head->next;
  }
}

}  // namespace

World* WorldRenderVisibleSectors() {
  auto* camera = static_cast<Camera*>(g_engineInstance->currentCamera);
  WorldModuleArea* area = ModuleArea();
  if (camera == nullptr || area == nullptr) return nullptr;
  // The current world takes precedence over the camera's own and supplies the sector callback; the
  // sectors come from the camera's visible list in either case.
  World* world = area->currentWorld != nullptr ? area->currentWorld : Ext(camera)->world;
  if (world == nullptr) return nullptr;
  const uint16_t frame = area->frameCounter;
  CameraWorldExtension* ext = Ext(camera);
  for (int32_t i = 0; i < ext->count; ++i) {
    WorldSector* sector = ext->visible[i];
    // A null from the callback skips this sector's atomics only; the remaining sectors are still
    // drawn.
    if (world->sectorRenderCallback(sector) == nullptr) continue;
    DrawTiedAtomics(camera, sector, frame);
  }
  return world;
}

WorldSector* WorldSectorRender(WorldSector* sector) {
  // An empty sector counts as success, so its tied atomics are still drawn. This is the usual case
  // for the root sector made by WorldCreate.
  if (sector->numTriangles == 0) return sector;
  Pipeline* pipeline = sector->pipeline;
  World* world = WorldGetCurrent();
  // The sector's own pipeline comes first, then the current world's, then the driver's default.
  // With none of them the sector fails with an error.
  if (pipeline == nullptr && world != nullptr) pipeline = world->pipeline;
  if (pipeline == nullptr && WorldGetDriverSeam()->defaultSectorPipeline != nullptr)
    pipeline = WorldGetDriverSeam()->defaultSectorPipeline();
  if (pipeline == nullptr) {
    ErrorRaise(kPluginIdWorld, kWorldErrorNoPipeline);
    return nullptr;
  }
  return WorldPipelineExecute(pipeline, sector) ? sector : nullptr;
}

WorldSector* CurrentWorldRenderSector(WorldSector* sector) {
  World* world = WorldGetCurrent();
  if (world == nullptr || sector == nullptr || world->sectorRenderCallback == nullptr) return nullptr;
  return world->sectorRenderCallback(sector);
}

World* WorldSetSectorRenderCallback(World* world, WorldSectorRenderCallback callback) {
  // Null restores the standard renderer, so the callback is never left null;
  // WorldRenderVisibleSectors calls it without a test.
  world->sectorRenderCallback = callback != nullptr ? callback : WorldSectorRender;
  return world;
}

// Searches every listed world, since a sector holds no pointer to its own. The sector's address is
// only compared, never read through, and an unknown one gives null.
World* WorldSectorGetWorld(const WorldSector* sector) {
  WorldListArea* list = ListArea();
  if (list == nullptr) return nullptr;
  const auto* address = reinterpret_cast<const char*>(sector);
  for (RingLink* link = list->worlds.next; link != &list->worlds; link = link->next) {
    auto* entry = RingOwner<WorldListEntry>(link, offsetof(WorldListEntry, link));
    World* world = entry->world;
    // With this flag set, the sector is sought by address within the world's block of blockSize
    // bytes, its end excluded, and the tree is not walked.
    if ((world->header.privateFlags & 1) != 0) {
      const auto* start = reinterpret_cast<const char*>(world);
      if (address >= start && address < start + entry->blockSize) return world;
      continue;
    }
    // Holds the sector sought and whether it was found. The callback returns null on a match,
    // which stops the walk early.
    std::pair<const WorldSector*, bool> probe(sector, false);
    WorldForAllWorldSectors(
        world,
        [](WorldSector* s, void* data) -> WorldSector* {
          auto* p = static_cast<std::pair<const WorldSector*, bool>*>(data);
          if (s != p->first) return s;
          p->second = true;
          return nullptr;
        },
        &probe);
    if (probe.second) return world;
  }
  return nullptr;
}

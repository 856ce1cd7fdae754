// The world's moving parts: ties of atomics and local lights to the sectors
// their box reaches, each camera's visible sectors, the sector boxes the
// planes give, the sectors' meshes, and releasing a world's sectors. Every
// walk over the tree uses an explicit stack, so a deep tree cannot exhaust
// the machine stack.
#include <new>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"
#include "engine/world/mesh.h"
#include "engine/world/world_calls.h"
#include "engine/world/world_internal.h"
#include "engine/world/world_modules.h"

using namespace world_internal;

namespace {

// Keeps objects and sectors linked both ways and walks the plane tree for the world layer. The
// sync functions first run the callback saved in the object's extension. The atomic and light ones
// then drop the old ties and make new ones with Tie, while the camera one refills its list of
// visible sectors. Each tie sits on two rings, one of its object and one of its sector, so either
// side can remove it. Removing ties moves g_tieEpoch. The remaining functions serve a world's
// loading and its end: boxes, then meshes, and ReleaseSectors.
float Axis(const Vector3& v, int32_t type) { return type == kPlaneX ? v.x : type == kPlaneY ? v.y : v.z; }
// The writable form lets WorldComputeSectorBoxes move one side of a box along the plane's axis.
float& Axis(Vector3& v, int32_t type) { return type == kPlaneX ? v.x : type == kPlaneY ? v.y : v.z; }

// Steps back from the link embedded in a tie to the tie itself; valid only for links on an
// object's ring, not a sector's.
SectorTie* TieOf(RingLink* objectLink) { return RingOwner<SectorTie>(objectLink, offsetof(SectorTie, objectLink)); }

// Empties an object's ring, taking each tie off its sector's ring as well before the memory goes
// back. With a null list the ties are only unlinked.
void FreeTies(RingLink* head, FreeList* list) {
  if (!RingEmpty(head)) ++world_internal::g_tieEpoch;
  while (!RingEmpty(head)) {
    SectorTie* tie = TieOf(head->next);
    RingUnlink(&tie->objectLink);
    RingUnlink(&tie->sectorLink);
    // Marks the sector's gathered list of atomics as out of date, since one of its ties is gone.
    tie->sector->tiedCurrent = false;
    if (list != nullptr) EngineFreeListFree(list, tie);
  }
}

// Ties the object to every sector the box reaches.
void Tie(World* world, const BoundingBox& box, const Sphere& sphere, void* object, RingLink* objectRing, FreeList* list,
         bool light) {
  const uint32_t hint = light ? kHintLightTie : kHintAtomicTie;
  // Holds right subtrees put off while the walk goes down the left side.
  std::vector<Sector*> stack;
  Sector* node = world->rootSector;
  while (node != nullptr) {
    if (node->type < 0) {
      auto* sector = reinterpret_cast<WorldSector*>(node);
      auto* tie = static_cast<SectorTie*>(EngineFreeListAlloc(list, hint));
      // Ties made before the failure stay on both rings, so the next FreeTies on this object still
      // finds them.
      if (tie == nullptr) {
        ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
        return;
      }
      new (tie) SectorTie();
      tie->object = object;
      tie->sector = sector;
      tie->sphere = sphere;
      RingInsertHead(light ? &sector->lightTies : &sector->atomicTies, &tie->sectorLink);
      // Light ties leave the sector's list of atomics valid, so only a new atomic tie marks it
      // stale.
      if (!light) sector->tiedCurrent = false;
      RingInsertHead(objectRing, &tie->objectLink);
    } else {
      auto* plane = reinterpret_cast<PlaneSector*>(node);
      // The sides are tested separately because they may overlap. With leftValue 12 and rightValue
      // 8, a box from 9 to 11 passes both tests: the right subtree is put off and the left one
      // followed.
      if (Axis(box.inf, plane->type) < plane->leftValue) {
        if (Axis(box.sup, plane->type) > plane->rightValue) stack.push_back(plane->rightSubTree);
        node = plane->leftSubTree;
        continue;
      }
      if (Axis(box.sup, plane->type) > plane->rightValue) {
        node = plane->rightSubTree;
        continue;
      }
    }
    if (stack.empty()) break;
    node = stack.back();
    stack.pop_back();
  }
}

// The upper corner comes first: centre 5 and radius 2 give 7, then 3, on each axis.
BoundingBox BoxAround(const Vector3& centre, float radius) {
  return BoundingBox{{centre.x + radius, centre.y + radius, centre.z + radius},
                     {centre.x - radius, centre.y - radius, centre.z - radius}};
}

// Whether the box lies wholly outside one of the camera's planes.
bool Outside(const Camera* camera, const BoundingBox& box) {
  // Only the corner picked by the closest flags is tested; if it lies beyond the plane, so does
  // the whole box. With normal (1, 0, 0), distance 10 and closestX set, a box from 12 to 15 in x
  // gives 2 and is outside, while one from 8 to 15 gives -2 and stays.
  for (const FrustumPlane& p : camera->frustumPlanes) {
    const Vector3 corner{p.closestX ? box.inf.x : box.sup.x, p.closestY ? box.inf.y : box.sup.y,
                         p.closestZ ? box.inf.z : box.sup.z};
    if (VectorDot(p.plane.normal, corner) - p.plane.distance > 0.0f) return true;
  }
  return false;
}

void AddVisible(CameraWorldExtension* ext, WorldSector* sector) {
  // Grows by 50 places at a time, so the 51st sector takes the capacity from 50 to 100. If memory
  // runs out, this sector is left out, and the array and its capacity stay as they were.
  if (ext->count == ext->capacity) {
    const int32_t capacity = ext->capacity + 50;
    void* grown = ext->visible == nullptr
                      ? EngineMalloc(capacity * sizeof(WorldSector*), kHintVisibleSectors)
                      : EngineRealloc(ext->visible, capacity * sizeof(WorldSector*), kHintVisibleSectors);
    if (grown == nullptr) {
      ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
      return;
    }
    ext->visible = static_cast<WorldSector**>(grown);
    ext->capacity = capacity;
  }
  ext->visible[ext->count++] = sector;
}

}  // namespace

// Moves when FreeTies empties a ring that held ties, and once for each sector ReleaseSectors takes
// apart.
uint32_t world_internal::g_tieEpoch = 0;

void world_internal::FreeAtomicTies(Atomic* atomic) {
  WorldModuleArea* area = ModuleArea();
  FreeTies(&atomic->sectorLinks, area != nullptr ? area->atomicTies : nullptr);
}

void world_internal::FreeLightTies(Light* light) {
  WorldModuleArea* area = ModuleArea();
  FreeTies(&light->sectorLinks, area != nullptr ? area->lightTies : nullptr);
}

void* world_internal::AtomicTieSync(void* object) {
  auto* atomic = static_cast<Atomic*>(object);
  AtomicWorldExtension* ext = Ext(atomic);
  // The saved callback runs first, and a null from it ends the sync with the old ties untouched.
  if (ext->sync != nullptr && ext->sync(atomic) == nullptr) return nullptr;
  WorldModuleArea* area = ModuleArea();
  if (ext->world == nullptr || area == nullptr) return atomic;
  // Old ties go before new ones are made; otherwise the atomic would be tied twice to a sector it
  // stays in.
  FreeAtomicTies(atomic);
  const Sphere* sphere = AtomicGetWorldBoundingSphere(atomic);
  Tie(ext->world, BoxAround(sphere->center, sphere->radius), *sphere, atomic, &atomic->sectorLinks, area->atomicTies,
      false);
  return atomic;
}

void* world_internal::LightTieSync(void* object) {
  auto* light = static_cast<Light*>(object);
  LightWorldExtension* ext = Ext(light);
  if (ext->sync != nullptr && ext->sync(light) == nullptr) return nullptr;
  WorldModuleArea* area = ModuleArea();
  // Light types below kLightFirstLocal are not tied to sectors, and a light without a frame has no
  // position to tie by.
  if (ext->world == nullptr || area == nullptr || light->object.header.subType < kLightFirstLocal ||
      light->object.frame == nullptr)
    return light;
  FreeLightTies(light);
  const Matrix* m = FrameGetWorldMatrix(light->object.frame);
  Tie(ext->world, BoxAround(m->pos, light->radius), Sphere{m->pos, light->radius}, light, &light->sectorLinks,
      area->lightTies, true);
  return light;
}

void* world_internal::CameraWorldSync(void* object) {
  auto* camera = static_cast<Camera*>(object);
  CameraWorldExtension* ext = Ext(camera);
  if (ext->sync != nullptr && ext->sync(camera) == nullptr) return nullptr;
  World* world = ext->world;
  if (world == nullptr) return camera;
  // Only the count is reset; the array keeps its capacity for the next sync.
  ext->count = 0;
  const BoundingBox& box = camera->frustumBox;
  const Vector3 eye = camera->object.frame != nullptr ? FrameGetWorldMatrix(camera->object.frame)->pos : Vector3{};
  std::vector<Sector*> stack;
  Sector* node = world->rootSector;
  while (node != nullptr) {
    if (node->type < 0) {
      auto* sector = reinterpret_cast<WorldSector*>(node);
      if (!Outside(camera, sector->boundingBox)) AddVisible(ext, sector);
    } else {
      auto* plane = reinterpret_cast<PlaneSector*>(node);
      // The frustum's box prunes whole subtrees cheaply; the exact plane test is left to the
      // sectors reached.
      const bool left = Axis(box.inf, plane->type) < plane->leftValue;
      const bool right = Axis(box.sup, plane->type) > plane->rightValue;
      if (left && right) {
        Sector* near = plane->leftSubTree;
        Sector* far = plane->rightSubTree;
        // With the plane at 5 and the eye at 7, the right subtree is the near one and is visited
        // first. Render order 2 turns this round, so the far side is listed first.
        if (Axis(eye, plane->type) > plane->value) std::swap(near, far);
        if (world->renderOrder == 2) std::swap(near, far);
        stack.push_back(far);
        node = near;
      } else {
        // If neither side is reached the walk still goes right, and Outside decides at the sector.
        node = left ? plane->leftSubTree : plane->rightSubTree;
      }
      continue;
    }
    if (stack.empty()) break;
    node = stack.back();
    stack.pop_back();
  }
  // The driver hears of the render order (its standard function 22).
  g_engineInstance->standardFunctions.slots[22](nullptr, nullptr, world->renderOrder == 1 ? 1 : 0);
  return camera;
}

// The current world is set before the saved callback runs, so that callback can already use it. It
// is null for a camera that is in no world.
Camera* world_internal::CameraWorldBeginUpdate(Camera* camera) {
  CameraWorldExtension* ext = Ext(camera);
  WorldModuleArea* area = ModuleArea();
  if (area != nullptr) {
    area->currentWorld = ext->world;
    ++area->frameCounter;
  }
  return ext->beginUpdate != nullptr ? ext->beginUpdate(camera) : camera;
}

// The current world is cleared before the saved callback runs, which therefore no longer sees it.
Camera* world_internal::CameraWorldEndUpdate(Camera* camera) {
  CameraWorldExtension* ext = Ext(camera);
  WorldModuleArea* area = ModuleArea();
  if (area != nullptr) area->currentWorld = nullptr;
  return ext->endUpdate != nullptr ? ext->endUpdate(camera) : camera;
}

void world_internal::WorldComputeSectorBoxes(World* world) {
  std::vector<std::pair<Sector*, BoundingBox>> stack{{world->rootSector, world->boundingBox}};
  while (!stack.empty()) {
    // Copied out of the vector, so the pop and the later pushes cannot invalidate node and box.
    auto [node, box] = stack.back();
    stack.pop_back();
    if (node == nullptr) continue;
    if (node->type < 0) {
      reinterpret_cast<WorldSector*>(node)->boundingBox = box;
      continue;
    }
    auto* plane = reinterpret_cast<PlaneSector*>(node);
    BoundingBox left = box, right = box;
    // A box from 0 to 10 cut by leftValue 6 and rightValue 4 gives 0 to 6 on the left and 4 to 10
    // on the right; the other axes pass down unchanged.
    Axis(left.sup, plane->type) = plane->leftValue;
    Axis(right.inf, plane->type) = plane->rightValue;
    stack.push_back({plane->rightSubTree, right});
    stack.push_back({plane->leftSubTree, left});
  }
}

bool world_internal::WorldBuildSectorMeshes(World* world) {
  bool ok = true;
  // The callback captures nothing and gets its context through this pair: the world for its
  // materials, and the flag that reports failure.
  std::pair<World*, bool*> state(world, &ok);
  WorldForAllWorldSectors(
      world,
      [](WorldSector* sector, void* data) -> WorldSector* {
        auto* state = static_cast<std::pair<World*, bool*>*>(data);
        World* w = state->first;
        // Meshes that came with the file are kept, which is why the extensions must be read before
        // this runs.
        if (sector->meshHeader != nullptr) return sector;
        // A native world's triangles live only in the driver's data: its
        // meshes come from the file or not at all.
        if (sector->triangles == nullptr) {
          sector->meshHeader = MeshHeaderGetEmpty();
          return sector;
        }
        MeshBuilder* builder = MeshBuilderCreate(sector->numTriangles);
        if (builder == nullptr) {
          *state->second = false;
          return nullptr;
        }
        for (uint32_t t = 0; t < sector->numTriangles; ++t) {
          const GeometryTriangle& tri = sector->triangles[t];
          // Triangles store an index relative to the sector's window: base 3 and index 2 name
          // material 5 of the world's list.
          const int32_t index = sector->matListWindowBase + tri.matIndex;
          MeshBuilderAddTriangle(builder, MaterialListGet(&w->materials, index), tri.vertIndex[0], tri.vertIndex[1],
                                 tri.vertIndex[2], static_cast<uint16_t>(index), 0, 0, 0);
        }
        MeshBuilderAssignKeys(builder, &w->materials);
        sector->meshHeader = MeshBuilderBuildMeshHeader(builder, w->flags & 1);
        if (sector->meshHeader == nullptr) {
          MeshBuilderDestroy(builder);
          *state->second = false;
          return nullptr;
        }
        return sector;
      },
      &state);
  return ok;
}

// Releases what the sectors hold, then the nodes themselves unless they lie in the world's own
// block. In that case the caller frees the block afterwards.
void world_internal::ReleaseSectors(World* world) {
  const bool oneBlock = (world->header.privateFlags & 1) != 0;
  std::vector<Sector*> stack{world->rootSector};
  std::vector<Sector*> owned;
  while (!stack.empty()) {
    Sector* node = stack.back();
    stack.pop_back();
    if (node == nullptr) continue;
    owned.push_back(node);
    if (node->type >= 0) {
      auto* plane = reinterpret_cast<PlaneSector*>(node);
      stack.push_back(plane->rightSubTree);
      stack.push_back(plane->leftSubTree);
      continue;
    }
    auto* sector = reinterpret_cast<WorldSector*>(node);
    // Such a sector skips the release of its contents but is already in owned, so its memory is
    // still freed below when nodes are separate.
    if (sector->type == kSectorFreedOnly) continue;
    if (sector->meshHeader != nullptr) MeshHeaderDestroy(sector->meshHeader);
    sector->meshHeader = nullptr;
    WorldFreeInstanceData(&sector->instanceData);
    // Objects still tied here lose the tie, not their memory.
    ++g_tieEpoch;
    WorldModuleArea* area = ModuleArea();
    while (!RingEmpty(&sector->atomicTies)) {
      auto* tie = RingOwner<SectorTie>(sector->atomicTies.next, offsetof(SectorTie, sectorLink));
      RingUnlink(&tie->sectorLink);
      // The object outlives the sector, so its ring must not keep a link into a tie that is about
      // to be freed.
      RingUnlink(&tie->objectLink);
      if (area != nullptr) EngineFreeListFree(area->atomicTies, tie);
    }
    while (!RingEmpty(&sector->lightTies)) {
      auto* tie = RingOwner<SectorTie>(sector->lightTies.next, offsetof(SectorTie, sectorLink));
      RingUnlink(&tie->sectorLink);
      RingUnlink(&tie->objectLink);
      if (area != nullptr) EngineFreeListFree(area->lightTies, tie);
    }
    if (sector->tiedAtomics != nullptr) EngineFree(sector->tiedAtomics);
    sector->tiedAtomics = nullptr;
    sector->tiedCount = sector->tiedCapacity = 0;
    // Plug-in data is destructed while the sector's memory is still valid; the nodes are freed
    // only after the walk.
    PluginRegistryDestructObject(WorldSectorGetRegistry(), sector);
  }
  // A second call finds a null root and does nothing.
  world->rootSector = nullptr;
  if (!oneBlock)
    for (Sector* node : owned) EngineFree(node);
}

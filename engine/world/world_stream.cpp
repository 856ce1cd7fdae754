// The world chunk (0x0B) with its planes (0x0A) and sectors (0x09). One
// zero-filled block holds the world, its sectors, planes and vertex arrays,
// sized from the header's totals; every sector and plane is carved from it
// only while the running totals stay within those totals, so no file can
// make a sector write past the block. The tree is read with an explicit
// stack, however deep it is.
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/world/chunk_reader.h"
#include "engine/world/mesh.h"
#include "engine/world/world.h"
#include "engine/world/world_internal.h"
#include "engine/world/world_modules.h"

using namespace world_chunks;
using namespace world_internal;

// Turns a world chunk into a World in one pass over the stream. Read checks the header and the
// bytes left, Allocate lays out the block, and then the material list, the tree and the world's
// extensions are consumed in file order, with the sector meshes built last. The materials must
// come before the tree, because ReadArrays checks triangles against their count. limit_ holds the
// promised totals, used_ what the tree has taken so far, and arrays_ is the cursor the sectors
// share. Once the block exists, a failure goes through Fail.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "vertex arrays are streamed in the host's byte order");

namespace {

constexpr uint32_t kWorldStructSize = 64;
constexpr uint32_t kPlaneStructSize = 24;
constexpr uint32_t kSectorStructSize = 44;
constexpr uint32_t kOldTriangleOrder = 0x36002;  // below it a triangle starts with its material
// The least a sector or plane chunk can take in a file (headers and struct).
constexpr uint64_t kSectorMinBytes = 3 * kChunkHeaderSize + kSectorStructSize;
constexpr uint64_t kPlaneMinBytes = 2 * kChunkHeaderSize + kPlaneStructSize;

// Adding 7 and clearing the low three bits takes 36 to 40 and leaves 40 as it is.
uint64_t Round8(uint64_t n) { return (n + 7) & ~static_cast<uint64_t>(7); }

// 64-bit although the file's counts are 32-bit, so adding a sector's count to a running total near
// 2147483647 cannot overflow before it is compared.
struct Totals {
  int64_t triangles, vertices, planes, sectors;
};

// Good for one Read, since the running totals are never reset. It owns the block until Read hands
// the world to the caller.
class WorldReader {
 public:
  WorldReader(Stream* stream) : stream_(stream) {}

  World* Read(uint64_t end) {
    uint8_t body[kWorldStructSize];
    if (!ReadStruct(stream_, end, body, sizeof body, false)) return nullptr;
    const bool rootIsSector = GetU32(body) != 0;
    const Vector3 offset{GetF32(body + 4), GetF32(body + 8), GetF32(body + 12)};
    limit_ = Totals{static_cast<int32_t>(GetU32(body + 16)), static_cast<int32_t>(GetU32(body + 20)),
                    static_cast<int32_t>(GetU32(body + 24)), static_cast<int32_t>(GetU32(body + 28))};
    format_ = GetU32(body + 36);
    const BoundingBox box{{GetF32(body + 40), GetF32(body + 44), GetF32(body + 48)},
                          {GetF32(body + 52), GetF32(body + 56), GetF32(body + 60)}};
    sets_ = GeometryFormatTexCoordSets(format_);
    native_ = (format_ & kGeometryNative) != 0;
    // The totals were cast to signed, so a count of 0x80000000 or more shows up here as negative.
    // The set count must be bounded because it later indexes each sector's texCoords.
    if (GetU32(body + 32) != 0 || limit_.triangles < 0 || limit_.vertices < 0 || limit_.planes < 0 ||
        limit_.sectors < 0 || sets_ > kGeometryMaxTexCoordSets) {
      Bad();
      return nullptr;
    }
    // Everything the totals promise must still be in the chunk.
    const uint64_t needed = (native_ ? 0 : 12 * static_cast<uint64_t>(limit_.vertices) +
                                               8 * static_cast<uint64_t>(limit_.triangles)) +
                            kSectorMinBytes * static_cast<uint64_t>(limit_.sectors) +
                            kPlaneMinBytes * static_cast<uint64_t>(limit_.planes);
    // Tested before Allocate, so a short file with huge totals is refused before memory is asked
    // for. With 1000 vertices and 500 triangles, a world that is not native needs 12000 + 4000
    // bytes plus the sector and plane minimums.
    if (needed > BytesLeft(stream_, end)) {
      Bad();
      return nullptr;
    }
    if (!Allocate()) return nullptr;
    world_->origin = {-offset.x, -offset.y, -offset.z};
    world_->boundingBox = box;
    uint32_t length = 0;
    if (!FindChunk(stream_, end, kChunkMaterialList, &length)) return Fail();
    const uint64_t listEnd = EndAfter(stream_, length);
    if (ReadMaterialList(stream_, listEnd, &world_->materials) == nullptr) return Fail();
    // Whatever ReadMaterialList left unread is passed over, so that the search for the root starts
    // right after the list.
    if (!Skip(stream_, BytesLeft(stream_, listEnd))) return Fail();
    if (!ReadTree(end, rootIsSector)) return Fail();
    world_->boundingBox = box;
    // Needs the finished tree and the world's box, which it cuts at each plane on the way down.
    WorldComputeSectorBoxes(world_);
    PluginRegistryConstructObject(WorldGetRegistry(), world_);
    // Plug-in data now exists on the world, so from here on Fail has to go through WorldDestroy.
    constructed_ = true;
    // The sectors used the same pending pair while the tree was read. Without this clear, the last
    // sector's value could be applied to the world.
    PipelineOwnerClear();
    if (!ReadExtensions(WorldGetRegistry(), stream_, end, world_)) return Fail();
    PipelineOwnerApply(WorldGetRegistry(), world_);
    // Comes after the extensions because a sector that already has a mesh header keeps it.
    if (!WorldBuildSectorMeshes(world_)) return Fail();
    World* world = world_;
    world_ = nullptr;
    return world;
  }

 private:
  // Lays the block out as world, sectors, planes, then arrays. The object sizes come from the
  // registries' current sizes, so they include the plug-in data registered by now.
  bool Allocate() {
    const uint64_t v = static_cast<uint64_t>(limit_.vertices);
    uint64_t arrays = 0;
    if (!native_) {
      // Totals are rounded once per kind of array, but sectors carve separately: two sectors of
      // one vertex take 16 + 16 bytes for positions, while Round8(24) gives only 24. The
      // per-sector term below covers the difference, 8 bytes for each array a sector can have.
      arrays = Round8(12 * v);
      if ((format_ & kGeometryNormals) != 0) arrays += Round8(4 * v);
      if ((format_ & kGeometryPrelit) != 0) arrays += Round8(4 * v);
      arrays += static_cast<uint64_t>(sets_) * Round8(8 * v) + Round8(8 * static_cast<uint64_t>(limit_.triangles));
      // Each sector rounds its own arrays up.
      arrays += 8 * (4 + static_cast<uint64_t>(sets_)) * static_cast<uint64_t>(limit_.sectors);
    }
    const uint64_t worldSize = Round8(WorldGetRegistry()->currentSize);
    const uint64_t sectorSize = Round8(WorldSectorGetRegistry()->currentSize);
    const uint64_t size = worldSize + sectorSize * static_cast<uint64_t>(limit_.sectors) +
                          Round8(sizeof(PlaneSector)) * static_cast<uint64_t>(limit_.planes) + arrays;
    // The sum is made in 64 bits and capped at 2 GiB, so the cast to size_t below loses nothing.
    if (size > (static_cast<uint64_t>(1) << 31)) {
      OutOfMemory();
      return false;
    }
    block_ = static_cast<uint8_t*>(EngineCalloc(1, static_cast<size_t>(size), kHintObjectData | 0xB));
    if (block_ == nullptr) {
      OutOfMemory();
      return false;
    }
    blockSize_ = static_cast<size_t>(size);
    world_ = reinterpret_cast<World*>(block_);
    world_->header.type = kObjectTypeWorld;
    // Bit 0 marks a world whose nodes lie inside its own block; ReleaseSectors then does not free
    // them one by one.
    world_->header.privateFlags = 1;
    world_->renderOrder = 2;
    world_->flags = format_;
    world_->numTexCoordSets = sets_;
    MaterialListInit(&world_->materials);
    RingInit(&world_->clumps);
    RingInit(&world_->localLights);
    RingInit(&world_->globalLights);
    RingInit(&world_->cameras);
    world_->clumpCursor = &world_->clumps;
    world_->sectorRenderCallback = WorldSectorRender;
    sectors_ = block_ + worldSize;
    planes_ = sectors_ + sectorSize * static_cast<uint64_t>(limit_.sectors);
    arrays_ = planes_ + Round8(sizeof(PlaneSector)) * static_cast<uint64_t>(limit_.planes);
    sectorSize_ = sectorSize;
    // Fail takes the world off the list again, so it may only run once this has succeeded. Here
    // the block is freed directly, and the cleared world_ leaves nothing to release.
    if (!ListAdd(world_, blockSize_)) {
      EngineFree(block_);
      world_ = nullptr;
      return false;
    }
    return true;
  }

  // Before construction the pieces are undone by hand: the list entry, the sectors, the materials,
  // and the block last because the others live in it.
  World* Fail() {
    if (world_ == nullptr) return nullptr;
    if (constructed_) {
      WorldDestroy(world_);
    } else {
      ListRemove(world_);
      ReleaseSectors(world_);
      MaterialListDeinit(&world_->materials);
      EngineFree(block_);
    }
    world_ = nullptr;
    return nullptr;
  }

  // Makes no bounds check of its own. ReadSector must first have held the counts against the
  // totals that sized the block.
  uint8_t* Carve(uint64_t bytes) {
    uint8_t* at = arrays_;
    arrays_ += Round8(bytes);
    return at;
  }

  // A child slot waiting for its chunk: where to store it and the end of
  // the chunk it must lie in.
  struct Pending {
    Sector** slot;
    uint64_t end;
    // The parent states which kind of chunk each child is, so the reader looks for that one kind.
    bool isSector;
  };

  bool ReadTree(uint64_t end, bool rootIsSector) {
    // Slots point into the block, which does not move. Those not reached before a failure are
    // still null from the zero fill, and ReleaseSectors skips them.
    std::vector<Pending> stack{{&world_->rootSector, end, rootIsSector}};
    while (!stack.empty()) {
      const Pending next = stack.back();
      stack.pop_back();
      uint32_t length = 0;
      if (!FindChunk(stream_, next.end, next.isSector ? kChunkWorldSector : kChunkPlaneSection, &length)) return false;
      const uint64_t chunkEnd = EndAfter(stream_, length);
      if (next.isSector) {
        WorldSector* sector = ReadSector(chunkEnd, next.slot);
        if (sector == nullptr || !Skip(stream_, BytesLeft(stream_, chunkEnd))) return false;
        continue;
      }
      uint32_t version = 0;
      uint8_t body[kPlaneStructSize];
      if (!ReadStruct(stream_, chunkEnd, body, sizeof body, false, nullptr, &version)) return false;
      const auto type = static_cast<int32_t>(GetU32(body));
      // The walks tell a sector from a plane by a negative type, so an unknown type must not enter
      // the tree. The count is tested before the increment below takes the next place.
      if ((type != kPlaneX && type != kPlaneY && type != kPlaneZ) || used_.planes >= limit_.planes) return Bad();
      auto* plane = reinterpret_cast<PlaneSector*>(planes_ + Round8(sizeof(PlaneSector)) * used_.planes++);
      plane->type = type;
      plane->value = GetF32(body + 4);
      // With separate values the two sides may overlap or leave a gap; otherwise both sides meet
      // at the plane's own value.
      const bool separate = (format_ & kWorldPlaneValues) != 0;
      plane->leftValue = separate ? GetF32(body + 16) : plane->value;
      plane->rightValue = separate ? GetF32(body + 20) : plane->value;
      *next.slot = reinterpret_cast<Sector*>(plane);
      // The right child is read after the left one, inside this chunk;
      // what follows the children in the chunk is stepped over when the
      // enclosing chunk's reader skips to its end.
      stack.push_back({&plane->rightSubTree, chunkEnd, GetU32(body + 12) != 0});
      // Pushed last and so popped first: the whole left subtree is consumed before the right
      // child's chunk is looked for.
      stack.push_back({&plane->leftSubTree, chunkEnd, GetU32(body + 8) != 0});
    }
    return true;
  }

  WorldSector* ReadSector(uint64_t end, Sector** slot) {
    uint32_t length = 0, version = 0;
    if (!FindChunk(stream_, end, kChunkStruct, &length, &version)) return nullptr;
    uint8_t body[kSectorStructSize];
    if (length < sizeof body) {
      Bad();
      return nullptr;
    }
    if (!ReadBytes(stream_, body, sizeof body)) return nullptr;
    const uint32_t base = GetU32(body);
    const uint32_t triangles = GetU32(body + 4);
    const uint32_t vertices = GetU32(body + 8);
    // Each count must fit the sector's 16-bit fields, and the running totals must stay within the
    // header's. Nothing is taken until both hold.
    if (base > 0xFFFF || triangles > 0xFFFF || vertices > 0xFFFF || used_.sectors >= limit_.sectors ||
        used_.triangles + triangles > limit_.triangles || used_.vertices + vertices > limit_.vertices) {
      Bad();
      return nullptr;
    }
    const uint64_t v = vertices;
    uint64_t arrays = 0;
    if (!native_) {
      // For 100 vertices, 50 triangles, one texture set and normals this gives 1200 + 800 + 400 +
      // 400 = 2800 bytes, which the struct must still hold.
      arrays = 12 * v + 8 * static_cast<uint64_t>(sets_) * v + 8 * static_cast<uint64_t>(triangles);
      if ((format_ & kGeometryNormals) != 0) arrays += 4 * v;
      if ((format_ & kGeometryPrelit) != 0) arrays += 4 * v;
    }
    if (length - sizeof body < arrays) {
      Bad();
      return nullptr;
    }
    auto* sector = reinterpret_cast<WorldSector*>(sectors_ + sectorSize_ * used_.sectors++);
    used_.triangles += triangles;
    used_.vertices += vertices;
    sector->type = kSectorAtomic;
    RingInit(&sector->atomicTies);
    RingInit(&sector->lightTies);
    sector->matListWindowBase = static_cast<uint16_t>(base);
    sector->numTriangles = static_cast<uint16_t>(triangles);
    sector->numVertices = static_cast<uint16_t>(vertices);
    // The sector struct stores its two corners in the opposite order to the world header, hence
    // offset 24 before 12.
    sector->tightBoundingBox = BoundingBox{{GetF32(body + 24), GetF32(body + 28), GetF32(body + 32)},
                                           {GetF32(body + 12), GetF32(body + 16), GetF32(body + 20)}};
    if (!native_ && !ReadArrays(sector, version)) return nullptr;
    // A native sector has arrays at 0, so the rest of its struct is passed over here.
    if (!Skip(stream_, length - sizeof body - arrays)) return nullptr;
    // Has to precede the link into the tree, because ReleaseSectors destructs the plug-in data of
    // the sectors it finds there.
    PluginRegistryConstructObject(WorldSectorGetRegistry(), sector);
    // In the tree from here on, so that a failure releases it.
    *slot = reinterpret_cast<Sector*>(sector);
    PipelineOwnerClear();
    if (!ReadExtensions(WorldSectorGetRegistry(), stream_, end, sector)) return nullptr;
    PipelineOwnerApply(WorldSectorGetRegistry(), sector);
    return sector;
  }

  bool ReadArrays(WorldSector* sector, uint32_t version) {
    const size_t v = sector->numVertices;
    const size_t t = sector->numTriangles;
    if (v > 0) {
      sector->vertices = reinterpret_cast<Vector3*>(Carve(12 * v));
      if (!ReadBytes(stream_, sector->vertices, 12 * v)) return false;
      if ((format_ & kGeometryNormals) != 0) {
        sector->normals = reinterpret_cast<PackedNormal*>(Carve(4 * v));
        if (!ReadBytes(stream_, sector->normals, 4 * v)) return false;
      }
      if ((format_ & kGeometryPrelit) != 0) {
        sector->preLitColors = reinterpret_cast<MaterialColor*>(Carve(4 * v));
        if (!ReadBytes(stream_, sector->preLitColors, 4 * v)) return false;
      }
      for (int32_t s = 0; s < sets_; ++s) {
        sector->texCoords[s] = reinterpret_cast<TexCoords*>(Carve(8 * v));
        if (!ReadBytes(stream_, sector->texCoords[s], 8 * v)) return false;
      }
    }
    if (t == 0) return true;
    sector->triangles = reinterpret_cast<GeometryTriangle*>(Carve(8 * t));
    if (!ReadBytes(stream_, sector->triangles, 8 * t)) return false;
    const int32_t materials = world_->materials.count;
    for (size_t i = 0; i < t; ++i) {
      GeometryTriangle& tri = sector->triangles[i];
      // Old files put the material first. The words 5, 10, 11, 12 land as vertices 5, 10, 11 and
      // material 12; the rotation makes them vertices 10, 11, 12 and material 5.
      if (version < kOldTriangleOrder) {
        const uint16_t material = tri.vertIndex[0];
        tri.vertIndex[0] = tri.vertIndex[1];
        tri.vertIndex[1] = tri.vertIndex[2];
        tri.vertIndex[2] = tri.matIndex;
        tri.matIndex = material;
      }
      // The material index is relative to the sector's window: base 3 with index 2 needs at least
      // six materials. A sector without vertices fails here on its first triangle.
      if (tri.vertIndex[0] >= v || tri.vertIndex[1] >= v || tri.vertIndex[2] >= v ||
          sector->matListWindowBase + tri.matIndex >= materials)
        return Bad();
    }
    return true;
  }

  Stream* stream_;
  World* world_ = nullptr;
  uint8_t* block_ = nullptr;
  size_t blockSize_ = 0;
  uint8_t* sectors_ = nullptr;
  uint8_t* planes_ = nullptr;
  // Next free byte for vertex and triangle arrays; only Carve advances it once Allocate has set
  // it.
  uint8_t* arrays_ = nullptr;
  uint64_t sectorSize_ = 0;
  Totals limit_{};
  Totals used_{};
  uint32_t format_ = 0;
  int32_t sets_ = 0;
  bool native_ = false;
  bool constructed_ = false;
};

}  // namespace

World* world_chunks::ReadWorld(Stream* stream, uint64_t end) {
  WorldReader reader(stream);
  return reader.Read(end);
}

World* WorldStreamRead(Stream* stream) { return ReadWorld(stream, EndOfStream(stream)); }

// The mesh module, the builder's entries and material order, triangle
// lists, and the header's life. Sorting uses a stable sort over a key that
// is consistent per material, so a material is never split into two
// meshes and its triangles keep their input order.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/world_calls.h"
#include "engine/world/world_modules.h"

namespace {

// Lives in the engine's own block at g_offset, so it can be reached only between MeshModuleOpen
// and MeshModuleClose. The two tables are inverses of each other for the six single-primitive flag
// values.
struct MeshModuleArea {
  uint16_t serial;
  FreeList* stripNodes;
  uint8_t flagsToPrimitive[32];
  uint8_t primitiveToFlags[6];
};

int32_t g_offset = -1;
int32_t g_openCount = 0;
FreeList* g_builders = nullptr;
// Its numMeshes stays 0, so loops over its meshes end at once and nothing reads past it, although
// no mesh array follows it. Being static, it must not reach EngineFree.
MeshHeader g_emptyHeader;
MeshStripHook g_stripHook = MeshBuildStrips;
void* g_stripData = nullptr;

constexpr uint32_t kHeaderHint = kHintObjectData | kModuleMesh;

// Pixel-format rows with alpha: 1, 3 and 5.
bool RasterHasAlpha(const Raster* raster) {
  const uint8_t row = raster->format & kRasterFormatRowMask;
  return row == 1 || row == 3 || row == 5;
}

// The material's own alpha decides first. The texture is consulted only at alpha 255, and a
// missing texture or a texture without a raster counts as opaque.
bool Translucent(const Material* material) {
  if (material->color.alpha < 255) return true;
  const Raster* raster = material->texture != nullptr ? MaterialTextureRaster(material->texture) : nullptr;
  return raster != nullptr && RasterHasAlpha(raster);
}

}  // namespace

MeshHeader* MeshHeaderGetEmpty() { return &g_emptyHeader; }

// Gives 0 while the module is closed; numbering starts at 1 on open and wraps after 65535.
uint16_t MeshNextSerialNumber() {
  if (g_offset < 0) return 0;
  auto* area = EngineModuleArea<MeshModuleArea>(g_offset);
  return area->serial++;
}

// Lays out header, mesh array and indices in one block, so a single free releases them all. With
// 8-byte pointers, 2 meshes and 12 indices take 16 + 2 * 24 + 12 * 2 = 88 bytes. The meshes come
// back with null index pointers and the index area unfilled; the caller sets both.
MeshHeader* MeshHeaderAllocate(uint32_t meshes, uint64_t indices, uint32_t flags) {
  const uint64_t bytes = sizeof(MeshHeader) + static_cast<uint64_t>(meshes) * sizeof(Mesh) + indices * 2;
  // numMeshes has 16 bits, so a larger count would be cut off silently. The sum is kept in 64 bits
  // so that this test sees the real size.
  if (meshes > 0xFFFF || bytes > 0x7FFFFFFF) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  void* block = EngineMalloc(static_cast<size_t>(bytes), kHeaderHint);
  if (block == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  auto* header = new (block) MeshHeader();
  header->flags = flags;
  header->numMeshes = static_cast<uint16_t>(meshes);
  header->serialNumber = MeshNextSerialNumber();
  header->totalIndices = static_cast<uint32_t>(indices);
  Mesh* mesh = MeshHeaderGetMeshes(header);
  for (uint32_t i = 0; i < meshes; ++i) new (mesh + i) Mesh();
  return header;
}

int32_t MeshHeaderDestroy(MeshHeader* header) {
  if (header != nullptr && header != &g_emptyHeader) EngineFree(header);
  return 1;
}

// A null from the callback stops the walk early, but the header is returned either way, so the
// result does not tell whether all meshes were visited.
MeshHeader* MeshHeaderForAllMeshes(MeshHeader* header, MeshCallback callback, void* data) {
  Mesh* meshes = MeshHeaderGetMeshes(header);
  for (uint32_t i = 0; i < header->numMeshes; ++i)
    if (callback(meshes + i, header, data) == nullptr) break;
  return header;
}

MeshBuilder* MeshBuilderCreate(uint32_t triangles) {
  // The free list exists only while the module is open; before that this returns null without
  // raising an error.
  if (g_builders == nullptr) return nullptr;
  void* storage = EngineFreeListAlloc(g_builders, kHintObjectData | kModuleMesh);
  if (storage == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  auto* builder = new (storage) MeshBuilder();
  // With 0 triangles, entries stays null and MeshBuilderAddTriangle makes the first allocation.
  if (triangles > 0) {
    builder->entries = static_cast<MeshBuilderEntry*>(
        EngineMalloc(static_cast<size_t>(triangles) * sizeof(MeshBuilderEntry), kHintArray | kHeaderHint));
    if (builder->entries == nullptr) {
      EngineFreeListFree(g_builders, builder);
      ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
      return nullptr;
    }
    builder->capacity = triangles;
  }
  return builder;
}

// Once the room given to MeshBuilderCreate is used up, the array grows by one entry per call, so
// pass the full triangle count there when it is known. Growing may move the entries, which
// invalidates pointers into them.
MeshBuilder* MeshBuilderAddTriangle(MeshBuilder* builder, Material* material, uint16_t v0, uint16_t v1, uint16_t v2,
                                    uint16_t materialIndex, uint16_t textureKey, uint16_t rasterKey,
                                    uint16_t pipelineKey) {
  if (builder->count >= builder->capacity) {
    const uint32_t capacity = builder->count + 1;
    void* grown = builder->entries == nullptr
                      ? EngineMalloc(capacity * sizeof(MeshBuilderEntry), kHintArray | kHeaderHint)
                      : EngineRealloc(builder->entries, capacity * sizeof(MeshBuilderEntry), kHintArray | kHeaderHint);
    if (grown == nullptr || capacity == 0) {
      ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
      return nullptr;
    }
    // Stored only after the check above, so a failed call leaves the builder's fields as they
    // were.
    builder->entries = static_cast<MeshBuilderEntry*>(grown);
    builder->capacity = capacity;
  }
  MeshBuilderEntry& entry = builder->entries[builder->count++];
  entry.vertIndex[0] = v0;
  entry.vertIndex[1] = v1;
  entry.vertIndex[2] = v2;
  entry.material = material;
  entry.materialIndex = materialIndex;
  entry.textureKey = textureKey;
  entry.rasterKey = rasterKey;
  entry.pipelineKey = pipelineKey;
  return builder;
}

// The builder must not be null, and must be destroyed before the last MeshModuleClose, which takes
// away the free list it returns to. The materials are not touched.
int32_t MeshBuilderDestroy(MeshBuilder* builder) {
  if (builder->entries != nullptr) EngineFree(builder->entries);
  builder->entries = nullptr;
  EngineFreeListFree(g_builders, builder);
  return 1;
}

int32_t MeshBuilderCompare(const MeshBuilderEntry* a, const MeshBuilderEntry* b) {
  if (a->material == b->material) return 0;
  // Each weight exceeds the sum of those below it, so the first criterion that differs decides:
  // translucency, raster, pipeline, texture, material index. A translucent a with the lowest keys
  // against an opaque b gives at least 16 - 15 = 1, so a is still drawn later.
  auto sum = [](const MeshBuilderEntry* self, const MeshBuilderEntry* other) {
    int32_t s = Translucent(self->material) ? 16 : 0;
    if (other->rasterKey < self->rasterKey) s += 8;
    if (other->pipelineKey < self->pipelineKey) s += 4;
    if (other->textureKey < self->textureKey) s += 2;
    if (other->materialIndex < self->materialIndex) s += 1;
    return s;
  };
  return sum(a, b) - sum(b, a);
}

// Overwrites the keys given to MeshBuilderAddTriangle. Every entry needs a non-null material.
void MeshBuilderAssignKeys(MeshBuilder* builder, const MaterialList* list) {
  std::unordered_map<const void*, uint16_t> textures, rasters, pipelines;
  // Key 0 is kept for "none", so objects count from 1: textures A, none, B, A get 1, 0, 2, 1.
  // Equal keys mean the same pointer, not equal contents.
  auto key = [](std::unordered_map<const void*, uint16_t>& keys, const void* object) -> uint16_t {
    if (object == nullptr) return 0;
    auto found = keys.find(object);
    if (found != keys.end()) return found->second;
    const auto next = static_cast<uint16_t>(keys.size() + 1);
    keys.emplace(object, next);
    return next;
  };
  std::unordered_map<const Material*, uint16_t> firstIndex;
  for (uint32_t i = 0; i < builder->count; ++i) {
    MeshBuilderEntry& entry = builder->entries[i];
    const Material* material = entry.material;
    entry.textureKey = key(textures, material->texture);
    // Rasters are numbered apart from textures, so two textures sharing one raster still sort next
    // to each other.
    entry.rasterKey = key(rasters, material->texture != nullptr ? MaterialTextureRaster(material->texture) : nullptr);
    entry.pipelineKey = key(pipelines, material->pipeline);
    auto found = firstIndex.find(material);
    if (found == firstIndex.end())
      found = firstIndex.emplace(material, static_cast<uint16_t>(MaterialListFindFirst(list, material))).first;
    entry.materialIndex = found->second;
  }
}

namespace world_meshes {

// The entries in drawing order (stable: a material's triangles keep their
// order), as runs of one material.
std::vector<const MeshBuilderEntry*> SortedEntries(const MeshBuilder* builder) {
  std::vector<const MeshBuilderEntry*> sorted(builder->count);
  for (uint32_t i = 0; i < builder->count; ++i) sorted[i] = &builder->entries[i];
  std::stable_sort(sorted.begin(), sorted.end(), [](const MeshBuilderEntry* a, const MeshBuilderEntry* b) {
    return MeshBuilderCompare(a, b) < 0;
  });
  return sorted;
}

// The end is added as a last start, so run m spans starts[m] to starts[m + 1]. Materials A, A, B
// give 0, 2, 3: two runs. No entries give just 0, hence no runs.
std::vector<size_t> RunStarts(const std::vector<const MeshBuilderEntry*>& sorted) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < sorted.size(); ++i)
    if (i == 0 || sorted[i]->material != sorted[i - 1]->material) starts.push_back(i);
  starts.push_back(sorted.size());
  return starts;
}

}  // namespace world_meshes

namespace {

// Greedy passes: each pass emits, in order, the triangles that share no
// vertex with one already emitted in the same pass.
void MeshReorderTriangles(uint16_t* indices, uint32_t triangles) {
  // The OR of all indices is never below the largest one, so it is a good enough bound for the bit
  // set: 5 and 10 give 15, which needs one word.
  uint32_t highest = 0;
  for (uint32_t i = 0; i < triangles * 3; ++i) highest |= indices[i];
  std::vector<uint32_t> bits((highest + 32) / 32);
  std::vector<uint16_t> out;
  std::vector<bool> emitted(triangles);
  out.reserve(triangles * 3);
  uint32_t left = triangles;
  // Bits are clear at the start of a pass, so its first remaining triangle is always emitted and
  // the loop ends. Triangles (0,1,2), (2,1,3), (4,5,6) come out as first, third, then second. A
  // fan around one vertex takes one pass per triangle, so the cost can grow with the square of the
  // count.
  while (left > 0) {
    std::fill(bits.begin(), bits.end(), 0);
    for (uint32_t t = 0; t < triangles; ++t) {
      if (emitted[t]) continue;
      const uint16_t* v = indices + 3 * t;
      bool shares = false;
      for (int k = 0; k < 3; ++k) shares = shares || (bits[v[k] >> 5] >> (v[k] & 31) & 1) != 0;
      if (shares) continue;
      // Set only after the whole triangle was tested, so a triangle that repeats an index does not
      // block itself.
      for (int k = 0; k < 3; ++k) bits[v[k] >> 5] |= 1u << (v[k] & 31);
      out.insert(out.end(), v, v + 3);
      emitted[t] = true;
      --left;
    }
  }
  // Collected apart and copied back at the end, because the passes keep reading the original
  // positions.
  std::memcpy(indices, out.data(), out.size() * sizeof(uint16_t));
}

}  // namespace

MeshHeader* MeshBuildTriangleLists(MeshBuilder* builder) {
  const auto sorted = world_meshes::SortedEntries(builder);
  const auto starts = world_meshes::RunStarts(sorted);
  const uint32_t meshes = static_cast<uint32_t>(starts.size() - 1);
  MeshHeader* header = MeshHeaderAllocate(meshes, 3 * static_cast<uint64_t>(builder->count), kMeshTriangleList);
  if (header == nullptr) return nullptr;
  Mesh* mesh = MeshHeaderGetMeshes(header);
  // The indices start right behind the last mesh, as MeshHeaderAllocate sized the block.
  auto* indices = reinterpret_cast<uint16_t*>(mesh + meshes);
  for (uint32_t m = 0; m < meshes; ++m) {
    mesh[m].indices = indices;
    mesh[m].material = sorted[starts[m]]->material;
    const uint32_t triangles = static_cast<uint32_t>(starts[m + 1] - starts[m]);
    mesh[m].numIndices = 3 * triangles;
    for (size_t e = starts[m]; e < starts[m + 1]; ++e) {
      std::memcpy(indices, sorted[e]->vertIndex, 3 * sizeof(uint16_t));
      indices += 3;
    }
    // Reordering stays within one mesh, since indices may not cross into another material's range.
    // Each triangle moves as a whole, so its winding is kept.
    MeshReorderTriangles(mesh[m].indices, triangles);
  }
  return header;
}

void MeshSetStripHook(MeshStripHook hook, void* data) {
  // A null hook restores the built-in strip builder and drops the data too, because non-null data
  // would switch on its look-ahead.
  g_stripHook = hook != nullptr ? hook : MeshBuildStrips;
  g_stripData = hook != nullptr ? data : nullptr;
}

MeshHeader* MeshBuilderBuildMeshHeader(MeshBuilder* builder, uint32_t flags) {
  if (builder == nullptr) return nullptr;
  MeshHeader* header;
  // An empty builder succeeds: it gets the shared header and is destroyed below like any other.
  if (builder->count == 0) {
    header = &g_emptyHeader;
  } else if ((flags & 1) != 0) {
    // The call stands outside the try, so a hook has to turn its own allocation failures into
    // null, as MeshBuildStrips does. It must also leave the builder alive, since success destroys
    // it below.
    header = g_stripHook(builder, g_stripData);
  } else {
    try {
      header = MeshBuildTriangleLists(builder);
    } catch (const std::bad_alloc&) {
      ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
      header = nullptr;
    }
  }
  if (header != nullptr) MeshBuilderDestroy(builder);
  return header;
}

// Only the low five bits count. A combination without a table entry, such as 3, gives 0, as does a
// closed module.
uint8_t MeshFlagsToPrimitive(uint32_t flags) {
  if (g_offset < 0) return 0;
  return EngineModuleArea<MeshModuleArea>(g_offset)->flagsToPrimitive[flags & 31];
}

// Primitive 3 maps to flags 0, the same answer as an out-of-range primitive or a closed module, so
// 0 alone does not signal an error.
uint32_t MeshPrimitiveToFlags(uint8_t primitive) {
  if (g_offset < 0 || primitive < 1 || primitive > 6) return 0;
  return EngineModuleArea<MeshModuleArea>(g_offset)->primitiveToFlags[primitive - 1];
}

int32_t MeshModuleAreaSize() { return static_cast<int32_t>(sizeof(MeshModuleArea)); }

void* MeshModuleOpen(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<MeshModuleArea>(offset);
  // The builder free list is shared by all opens and made by the first. If that fails, neither the
  // open count nor g_offset has changed.
  if (g_openCount == 0) {
    g_builders = FreeListCreate(sizeof(MeshBuilder), 50, 0, kHintEngine | kModuleMesh);
    if (g_builders == nullptr) {
      ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
      return nullptr;
    }
  }
  ++g_openCount;
  g_offset = offset;
  area->serial = 1;
  area->stripNodes = nullptr;
  std::memset(area->flagsToPrimitive, 0, sizeof area->flagsToPrimitive);
  area->flagsToPrimitive[0] = 3;
  area->flagsToPrimitive[1] = 4;
  area->flagsToPrimitive[2] = 5;
  area->flagsToPrimitive[4] = 1;
  area->flagsToPrimitive[8] = 2;
  area->flagsToPrimitive[16] = 6;
  // Indexed by primitive - 1 and must mirror the table above: flags 4 give primitive 1, so the
  // first element is 4.
  const uint8_t back[6] = {4, 8, 0, 1, 2, 16};
  std::memcpy(area->primitiveToFlags, back, sizeof back);
  return instance;
}

void* MeshModuleClose(void* instance, int32_t, int32_t) {
  // The count is tested before it is lowered, so a close without an open cannot drive it below 0.
  if (g_openCount > 0 && --g_openCount == 0) {
    FreeListDestroy(g_builders);
    g_builders = nullptr;
  }
  g_offset = -1;
  return instance;
}

// The skinning plug-in's data side: skins and their one-block arrays, the
// geometry extension's stream (plain and native), the older atomic
// extension's reader, the atomic's hierarchy pointer, and the callbacks
// that give skinned atomics the skin pipeline after they are read.
#include "engine/world/plugins/skin/skin.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/chunk_reader.h"

namespace {

// Copied whole by SkinSetDriverSeam. Each hook may be null, so open, close and pipeline are tested
// before they are called.
SkinDriverSeam g_seam;
FreeList* g_skins = nullptr;
// Counts nested opens. The free list is made on the first open and destroyed when the count
// returns to zero.
int32_t g_opens = 0;
// Byte offset of the skin pointer inside a geometry, or -1 while the plug-in is not attached. The
// exported functions test for -1 before they form an address from it; the slot helpers do not.
int32_t g_geometryOffset = -1;
int32_t g_atomicOffset = -1;

// Sizes as laid out in the stream, not in memory. The plain form is head, used bones, 20 bytes a
// vertex, 64 bytes a bone, three split words, then the split block if there are meshes.
enum : uint32_t {
  kHeadBytes = 4,
  kSplitWordBytes = 12,
  kMatrixBytes = 64,
  kLegacyBoneBytes = 76,  // 12 skipped, then the matrix
};

// Answers a reference, so one helper serves both to read and to replace the pointer. The const is
// cast away, which means a caller holding a const geometry can still write the slot. Needs a
// registered offset.
Skin*& SkinSlot(const Geometry* geometry) {
  return *reinterpret_cast<Skin**>(reinterpret_cast<uint8_t*>(const_cast<Geometry*>(geometry)) + g_geometryOffset);
}

AnimHierarchy*& HierarchySlot(const Atomic* atomic) {
  return *reinterpret_cast<AnimHierarchy**>(reinterpret_cast<uint8_t*>(const_cast<Atomic*>(atomic)) +
                                            g_atomicOffset);
}

void* ModuleOpen(void* instance, int32_t, int32_t) {
  // Later opens only raise the count; the list and the driver stay as the first open left them.
  if (g_opens++ > 0) return instance;
  g_skins = FreeListCreateEx(sizeof(Skin), 128, 0, 1, nullptr, kSkinListHint);
  // The driver is opened only once the list exists. If either step fails the list is destroyed and
  // the count goes back to 0, so the next open starts from the beginning.
  if (g_skins == nullptr || (g_seam.open != nullptr && g_seam.open() == 0)) {
    if (g_skins != nullptr) FreeListDestroy(g_skins);
    g_skins = nullptr;
    g_opens = 0;
    return nullptr;
  }
  return instance;
}

void* ModuleClose(void* instance, int32_t, int32_t) {
  if (g_opens > 0 && --g_opens == 0) {
    // The driver closes while the skin list still exists; the list goes last.
    if (g_seam.close != nullptr) g_seam.close();
    if (g_skins != nullptr) FreeListDestroy(g_skins);
    g_skins = nullptr;
  }
  return instance;
}

void* ClearGeometry(void* object, int32_t, int32_t) {
  SkinSlot(static_cast<Geometry*>(object)) = nullptr;
  return object;
}

void* ReleaseGeometry(void* object, int32_t, int32_t) {
  Skin*& slot = SkinSlot(static_cast<Geometry*>(object));
  // SkinDestroy accepts null, so a geometry without a skin passes through here unharmed.
  SkinDestroy(slot);
  slot = nullptr;
  return object;
}

// A geometry's copy does not carry the skin.
void* CopyGeometry(void* destination, const void*, int32_t, int32_t) {
  // A skin has one owner: ReleaseGeometry frees whatever the slot holds, so two geometries sharing
  // a pointer would free it twice.
  SkinSlot(static_cast<Geometry*>(destination)) = nullptr;
  return destination;
}

void* ClearAtomic(void* object, int32_t, int32_t) {
  HierarchySlot(static_cast<Atomic*>(object)) = nullptr;
  return object;
}

void* CopyAtomic(void* destination, const void* source, int32_t, int32_t) {
  // The atomic only refers to its hierarchy and never frees it, so a copy can share the pointer.
  HierarchySlot(static_cast<Atomic*>(destination)) = HierarchySlot(static_cast<const Atomic*>(source));
  return destination;
}

// Answers false so that a caller can raise the error and clear its own flag in one step, as in ok
// = Bad().
bool Bad() {
  ErrorRaise(kPluginIdCore, kErrorBadChunk);
  return false;
}

bool Read(Stream* stream, void* out, size_t n) { return world_chunks::ReadBytes(stream, out, n); }

// The per-vertex arrays: indices (one word a vertex) then weights.
bool ReadVertices(Stream* stream, Skin* skin) {
  for (int32_t v = 0; v < skin->numVertices; ++v) {
    uint8_t b[4];
    if (!Read(stream, b, sizeof b)) return false;
    // The word packs four bone numbers, slot 0 in the low byte: 0x00070503 means bones 3, 5, 7 and
    // 0.
    skin->vertexBoneIndices[v] = GetU32(b);
  }
  for (int32_t v = 0; v < skin->numVertices; ++v) {
    uint8_t b[16];
    if (!Read(stream, b, sizeof b)) return false;
    for (int k = 0; k < 4; ++k) skin->vertexBoneWeights[4 * v + k] = GetF32(b + 4 * k);
  }
  return true;
}

// An inverse binding matrix; the flags and padding words a file holds are
// not taken (a file's flags could claim an identity the matrix is not).
void ReadMatrix(const uint8_t* b, Matrix* m) {
  *m = Matrix{};
  // Each row takes 16 bytes, of which the first three floats are used; the words at 12, 28, 44 and
  // 60 are the ones passed over.
  m->right = Vector3{GetF32(b), GetF32(b + 4), GetF32(b + 8)};
  m->up = Vector3{GetF32(b + 16), GetF32(b + 20), GetF32(b + 24)};
  m->at = Vector3{GetF32(b + 32), GetF32(b + 36), GetF32(b + 40)};
  m->pos = Vector3{GetF32(b + 48), GetF32(b + 52), GetF32(b + 56)};
}

// Weights must be finite, and a bone that carries weight (or is listed as
// used) must exist.
bool SkinValid(const Skin* skin) {
  for (int32_t v = 0; v < skin->numVertices; ++v)
    for (int k = 0; k < 4; ++k) {
      // A slot of zero weight may name any bone. With 4 bones and the word 0x00000503, slot 1
      // names bone 5: weight 0 there passes, weight 0.5 fails the skin.
      const float w = skin->vertexBoneWeights[4 * v + k];
      if (!std::isfinite(w)) return false;
      const uint32_t bone = (skin->vertexBoneIndices[v] >> (8 * k)) & 0xFF;
      if (w != 0.0f && bone >= skin->boneCount) return false;
    }
  for (uint32_t i = 0; i < skin->usedBoneCount; ++i)
    if (skin->usedBones[i] >= skin->boneCount) return false;
  // Zero passes here; SkinCanonicalise then works the number out from the weights.
  return skin->maxWeightsPerVertex <= kSkinMaxWeights;
}

Stream* GeometryRead(Stream* stream, int32_t length, void* object, int32_t, int32_t) {
  auto* geometry = static_cast<Geometry*>(object);
  const uint64_t end = world_chunks::EndAfter(stream, static_cast<uint32_t>(length));
  Skin* skin = nullptr;
  // The native form holds only a bone count for this code, so its skin is made with no vertices
  // and no used bones, and its matrices stay zeroed.
  if ((geometry->flags & kGeometryNative) != 0) {
    uint8_t words[8];
    uint32_t version = 0;
    // A struct chunk outside the version window fails here (0x80000004).
    if (!world_chunks::ReadStruct(stream, end, words, sizeof words, false, nullptr, &version)) return nullptr;
    // The count is the second word; the first is not looked at.
    const uint32_t bones = GetU32(words + 4);
    if (bones > kSkinMaxBones) {
      Bad();
      return nullptr;
    }
    skin = SkinCreate(bones, 0, 0, 0, 0);
    if (skin == nullptr) return nullptr;
    skin->maxWeightsPerVertex = 1;
  } else {
    uint8_t head[kHeadBytes];
    // The length is compared as a signed number, so a negative one fails here, before the casts to
    // unsigned below.
    if (length < static_cast<int32_t>(kHeadBytes) || !Read(stream, head, sizeof head)) return nullptr;
    const uint32_t bones = head[0], used = head[1], most = head[2];
    // The stream holds no vertex count of its own. The geometry must already know how many
    // vertices it has, or the arrays would be read at the wrong length.
    const int32_t vertices = geometry->numVertices;
    // The smallest body these counts allow, in 64 bits so that it cannot wrap. For 2 bones, 2 used
    // and 10 vertices: 4 + 2 + 200 + 128 + 12 = 346. Checking it against the length first keeps a
    // short chunk from causing a large allocation.
    const uint64_t base = kHeadBytes + used + 20ull * uint64_t(vertices) + kMatrixBytes * uint64_t(bones) + kSplitWordBytes;
    if (most > kSkinMaxWeights || base > static_cast<uint32_t>(length)) {
      Bad();
      return nullptr;
    }
    // The mesh and run counts come after the arrays in the stream, so this first skin has no split
    // block. It is replaced below if there turn out to be meshes.
    skin = SkinCreate(bones, used, vertices, 0, 0);
    if (skin == nullptr) return nullptr;
    skin->maxWeightsPerVertex = most;
    bool ok = Read(stream, skin->usedBones, used) && ReadVertices(stream, skin);
    for (uint32_t b = 0; ok && b < bones; ++b) {
      uint8_t m[kMatrixBytes];
      ok = Read(stream, m, sizeof m);
      if (ok) ReadMatrix(m, &skin->inverseBoneMatrices[b]);
    }
    uint8_t split[kSplitWordBytes];
    if (ok) ok = Read(stream, split, sizeof split);
    if (ok) {
      skin->boneLimit = GetU32(split);
      const uint32_t meshes = GetU32(split + 4), rles = GetU32(split + 8);
      // One byte a bone plus two bytes for each mesh and each run. With 3 bones, 2 meshes and 5
      // runs that is 3 + 2 x 7 = 17 bytes; without meshes there is no block, whatever the run
      // count says.
      const uint64_t block = meshes != 0 ? bones + 2ull * (uint64_t(meshes) + rles) : 0;
      // The body is exactly what its counts say.
      if (base + block != static_cast<uint32_t>(length)) {
        ok = Bad();
      } else if (meshes != 0) {
        // A skin's arrays share one block that cannot grow, so a second skin with room for the
        // split data is made and the arrays are copied over.
        Skin* sized = SkinCreate(bones, used, vertices, meshes, rles);
        ok = sized != nullptr;
        if (ok) {
          std::memcpy(sized->usedBones, skin->usedBones, used);
          std::memcpy(sized->inverseBoneMatrices, skin->inverseBoneMatrices, sizeof(Matrix) * bones);
          std::memcpy(sized->vertexBoneIndices, skin->vertexBoneIndices, sizeof(uint32_t) * size_t(vertices));
          std::memcpy(sized->vertexBoneWeights, skin->vertexBoneWeights, 4 * sizeof(float) * size_t(vertices));
          sized->maxWeightsPerVertex = most;
          sized->boneLimit = skin->boneLimit;
          // From here skin names the new one, so the failure path below frees the right skin if
          // the split data cannot be read.
          SkinDestroy(skin);
          skin = sized;
          ok = Read(stream, skin->splitData, static_cast<size_t>(block));
        }
      } else {
        // Kept although there is no block, so that GeometryWrite puts the same count back.
        skin->rleCount = rles;
      }
    }
    // Must come before the skin is attached: attaching runs SkinCanonicalise, which indexes by
    // bone number without checking it.
    if (ok && !SkinValid(skin)) ok = Bad();
    if (!ok) {
      SkinDestroy(skin);
      return nullptr;
    }
  }
  // The geometry takes the skin over; one it held before is destroyed.
  SkinGeometrySetSkin(geometry, skin);
  return stream;
}

Stream* GeometryWrite(Stream* stream, int32_t, const void* object, int32_t, int32_t) {
  // The slot is used without a null test. GeometrySize answers 0 for a geometry with no skin, and
  // writing is meant only for those with a size.
  const Skin* skin = SkinSlot(static_cast<const Geometry*>(object));
  uint8_t head[kHeadBytes] = {static_cast<uint8_t>(skin->boneCount), static_cast<uint8_t>(skin->usedBoneCount),
                              static_cast<uint8_t>(skin->maxWeightsPerVertex), 0};
  if (StreamWrite(stream, head, sizeof head) == nullptr) return nullptr;
  if (skin->usedBoneCount != 0 && StreamWrite(stream, skin->usedBones, skin->usedBoneCount) == nullptr) return nullptr;
  for (int32_t v = 0; v < skin->numVertices; ++v) {
    uint8_t b[4];
    PutU32(b, skin->vertexBoneIndices[v]);
    if (StreamWrite(stream, b, sizeof b) == nullptr) return nullptr;
  }
  for (int32_t v = 0; v < skin->numVertices; ++v) {
    uint8_t b[16];
    for (int k = 0; k < 4; ++k) PutF32(b + 4 * k, skin->vertexBoneWeights[4 * v + k]);
    if (StreamWrite(stream, b, sizeof b) == nullptr) return nullptr;
  }
  for (uint32_t i = 0; i < skin->boneCount; ++i) {
    const Matrix& m = skin->inverseBoneMatrices[i];
    // The fourth word of each row is written as 0, 0, 0 and 1, the usual last column of an affine
    // matrix; ReadMatrix ignores them.
    const float words[16] = {m.right.x, m.right.y, m.right.z, 0, m.up.x, m.up.y, m.up.z, 0,
                             m.at.x,    m.at.y,    m.at.z,    0, m.pos.x, m.pos.y, m.pos.z, 1.0f};
    uint8_t b[kMatrixBytes];
    for (int k = 0; k < 16; ++k) PutF32(b + 4 * k, words[k]);
    if (StreamWrite(stream, b, sizeof b) == nullptr) return nullptr;
  }
  uint8_t split[kSplitWordBytes];
  PutU32(split, skin->boneLimit);
  PutU32(split + 4, skin->meshCount);
  PutU32(split + 8, skin->rleCount);
  if (StreamWrite(stream, split, sizeof split) == nullptr) return nullptr;
  if (skin->meshCount != 0) {
    // The same sum as in SkinCreate and GeometrySize. All three must agree, since GeometryRead
    // refuses a body whose length differs from its counts.
    const size_t block = skin->boneCount + 2 * (size_t(skin->meshCount) + skin->rleCount);
    if (StreamWrite(stream, skin->splitData, block) == nullptr) return nullptr;
  }
  return stream;
}

// Must match GeometryWrite to the byte. The vertex counts must be equal because the reader takes
// its count from the geometry: a skin of another size could not be read back.
int32_t GeometrySize(const void* object, int32_t, int32_t) {
  const auto* geometry = static_cast<const Geometry*>(object);
  const Skin* skin = SkinSlot(geometry);
  // Native skins are not written; neither is a skin whose counts the
  // plain form's bytes cannot hold.
  if (skin == nullptr || (geometry->flags & kGeometryNative) != 0 || skin->boneCount > 255 ||
      skin->usedBoneCount > 255 || skin->numVertices != geometry->numVertices)
    return 0;
  const uint64_t block = skin->meshCount != 0 ? skin->boneCount + 2ull * (uint64_t(skin->meshCount) + skin->rleCount) : 0;
  return static_cast<int32_t>(kHeadBytes + skin->usedBoneCount + 20ull * uint64_t(skin->numVertices) +
                              kMatrixBytes * uint64_t(skin->boneCount) + kSplitWordBytes + block);
}

// The older form on atomics, read only.
Stream* AtomicLegacyRead(Stream* stream, int32_t length, void* object, int32_t, int32_t) {
  auto* atomic = static_cast<Atomic*>(object);
  Geometry* geometry = atomic->geometry;
  // A skin already on the geometry wins. The body is still skipped, so the stream stands at the
  // next chunk.
  if (geometry == nullptr || SkinSlot(geometry) != nullptr)
    return world_chunks::Skip(stream, static_cast<uint32_t>(length)) ? stream : nullptr;
  uint8_t head[8];
  if (length < 8 || !Read(stream, head, sizeof head)) return nullptr;
  const uint32_t bones = GetU32(head);
  const int32_t vertices = geometry->numVertices;
  // The plain form written back holds the bone count in one byte.
  if (bones > 255 || 8 + 20ull * uint64_t(vertices) + kLegacyBoneBytes * uint64_t(bones) != uint32_t(length)) {
    Bad();
    return nullptr;
  }
  Skin* skin = SkinCreate(bones, 0, vertices, 0, 0);
  if (skin == nullptr) return nullptr;
  skin->maxWeightsPerVertex = 0;  // worked out from the weights
  bool ok = ReadVertices(stream, skin);
  for (uint32_t b = 0; ok && b < bones; ++b) {
    uint8_t m[kLegacyBoneBytes];
    ok = Read(stream, m, sizeof m);
    if (ok) ReadMatrix(m + 12, &skin->inverseBoneMatrices[b]);
  }
  if (ok && !SkinValid(skin)) ok = Bad();
  if (!ok) {
    SkinDestroy(skin);
    return nullptr;
  }
  SkinGeometrySetSkin(geometry, skin);
  return stream;
}

Stream* AtomicWriteNothing(Stream* stream, int32_t, const void*, int32_t, int32_t) { return stream; }
int32_t AtomicSizeNothing(const void*, int32_t, int32_t) { return 0; }

// After an atomic is read (and when its pipeline-owner chunk names this
// plug-in, whatever type it asks for): a skinned geometry draws through the
// skin pipeline.
void* AtomicPostRead(void* object, int32_t, int32_t) {
  auto* atomic = static_cast<Atomic*>(object);
  // Replaces whatever pipeline the atomic had, with null if the driver supplies none.
  if (atomic->geometry != nullptr && SkinSlot(atomic->geometry) != nullptr) atomic->pipeline = SkinGetPipeline();
  return object;
}

int32_t AtomicValue(void* object, int32_t offset, int32_t size, int32_t) {
  AtomicPostRead(object, offset, size);
  return 1;
}

// Descending by weight, ties in slot order: a fixed insertion sort that
// moves a slot only past strictly smaller weights.
void SortVertex(float* w, uint32_t* indices) {
  uint8_t bone[4];
  for (int k = 0; k < 4; ++k) bone[k] = static_cast<uint8_t>(*indices >> (8 * k));
  for (int i = 1; i < 4; ++i)
    for (int j = i; j > 0 && w[j] > w[j - 1]; --j) {
      const float tw = w[j];
      w[j] = w[j - 1];
      w[j - 1] = tw;
      const uint8_t tb = bone[j];
      bone[j] = bone[j - 1];
      bone[j - 1] = tb;
    }
  *indices = uint32_t(bone[0]) | uint32_t(bone[1]) << 8 | uint32_t(bone[2]) << 16 | uint32_t(bone[3]) << 24;
}

}  // namespace

void SkinSetDriverSeam(const SkinDriverSeam* seam) { g_seam = seam != nullptr ? *seam : SkinDriverSeam(); }

// The offsets belong to one engine cycle.
static void ForgetOffsets() {
  g_geometryOffset = -1;
  g_atomicOffset = -1;
}

int32_t SkinPluginAttach() {
  // Registered first, so the offsets are reset at engine end and the exported functions answer
  // null until the next attach.
  if (EngineRegisterTermCallback(ForgetOffsets) == 0) return 0;
  if (EngineRegisterPlugin(0, kPluginIdSkin, ModuleOpen, ModuleClose) < 0) return 0;
  // ClearAtomic serves as both constructor and destructor, as there is nothing to free.
  g_atomicOffset = AtomicRegisterPlugin(sizeof(AnimHierarchy*), kPluginIdSkin, ClearAtomic, ClearAtomic, CopyAtomic);
  if (g_atomicOffset < 0) return 0;
  if (AtomicRegisterPluginStream(kPluginIdSkin, AtomicLegacyRead, AtomicWriteNothing, AtomicSizeNothing) < 0 ||
      AtomicRegisterPluginPostRead(kPluginIdSkin, AtomicPostRead) < 0 ||
      AtomicRegisterPluginValueCallback(kPluginIdSkin, AtomicValue) < 0)
    return 0;
  g_geometryOffset = GeometryRegisterPlugin(sizeof(Skin*), kPluginIdSkin, ClearGeometry, ReleaseGeometry, CopyGeometry);
  if (g_geometryOffset < 0) return 0;
  return GeometryRegisterPluginStream(kPluginIdSkin, GeometryRead, GeometryWrite, GeometrySize) >= 0 ? 1 : 0;
}

Pipeline* SkinGetPipeline() { return g_seam.pipeline != nullptr ? g_seam.pipeline() : nullptr; }

Skin* SkinGeometryGetSkin(const Geometry* geometry) {
  return g_geometryOffset >= 0 ? SkinSlot(geometry) : nullptr;
}

Geometry* SkinGeometrySetSkin(Geometry* geometry, Skin* skin) {
  if (g_geometryOffset < 0) return nullptr;
  Skin*& slot = SkinSlot(geometry);
  // Without this test, setting the skin a geometry already has would destroy it and then store the
  // dead pointer.
  if (slot == skin) return geometry;
  SkinDestroy(slot);
  slot = skin;
  // Done on every attach, so a skin on a geometry has sorted weights and an ascending used-bone
  // list, however it was made.
  if (skin != nullptr) SkinCanonicalise(skin);
  return geometry;
}

Atomic* SkinAtomicSetHierarchy(Atomic* atomic, AnimHierarchy* hierarchy) {
  if (g_atomicOffset < 0) return nullptr;
  HierarchySlot(atomic) = hierarchy;
  return atomic;
}

AnimHierarchy* SkinAtomicGetHierarchy(const Atomic* atomic) {
  return g_atomicOffset >= 0 ? HierarchySlot(atomic) : nullptr;
}

Skin* SkinCreate(uint32_t boneCount, uint32_t usedBoneCount, int32_t numVertices, uint32_t meshCount,
                 uint32_t rleCount) {
  if (boneCount > kSkinMaxBones || numVertices < 0 || g_skins == nullptr) {
    ErrorRaise(kPluginIdSkin, kErrorBadArgument);
    return nullptr;
  }
  // Room for a used-bone list worked out from the weights: at most one
  // entry a bone.
  const uint64_t used = usedBoneCount > boneCount ? usedBoneCount : boneCount;
  const uint64_t split = meshCount != 0 ? boneCount + 2ull * (uint64_t(meshCount) + rleCount) : 0;
  // The 15 spare bytes leave room to move the first array up to a 16-byte boundary.
  const uint64_t bytes = 15 + sizeof(Matrix) * uint64_t(boneCount) + 20ull * uint64_t(numVertices) + used + split;
  void* entry = EngineFreeListAlloc(g_skins, kSkinMemoryHint);
  // A block is limited to 256 MiB. The entry is taken first and goes back to the list if the block
  // is refused.
  void* block = entry != nullptr && bytes <= (uint64_t(256) << 20) ? EngineCalloc(1, bytes, kSkinMemoryHint) : nullptr;
  if (block == nullptr) {
    if (entry != nullptr) EngineFreeListFree(g_skins, entry);
    ErrorRaise(kPluginIdSkin, kErrorOutOfMemory);
    return nullptr;
  }
  auto* skin = new (entry) Skin();
  skin->block = block;
  skin->boneCount = boneCount;
  skin->usedBoneCount = usedBoneCount;
  skin->numVertices = numVertices;
  skin->meshCount = meshCount;
  skin->rleCount = rleCount;
  // Rounds up to a multiple of 16: a block at 0x1008 gives 0x1010. The original address stays in
  // skin->block, as that is the one to free. Matrices come first and bytes last, so the later
  // arrays need no padding.
  auto* at = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
  skin->inverseBoneMatrices = reinterpret_cast<Matrix*>(at);
  at += sizeof(Matrix) * boneCount;
  skin->vertexBoneWeights = reinterpret_cast<float*>(at);
  at += 16ull * uint64_t(numVertices);
  skin->vertexBoneIndices = reinterpret_cast<uint32_t*>(at);
  at += 4ull * uint64_t(numVertices);
  skin->usedBones = at;
  at += used;
  skin->splitData = split != 0 ? at : nullptr;
  skin->maxWeightsPerVertex = 1;
  return skin;
}

void SkinDestroy(Skin* skin) {
  if (skin == nullptr) return;
  // The arrays all lie in this block, so one call frees them. The entry then returns to g_skins,
  // so skins must be destroyed before the module closes.
  EngineFree(skin->block);
  EngineFreeListFree(g_skins, skin);
}

void SkinCanonicalise(Skin* skin) {
  uint32_t most = 0;
  bool carries[kSkinMaxBones] = {};
  for (int32_t v = 0; v < skin->numVertices; ++v) {
    float* w = skin->vertexBoneWeights + 4 * v;
    SortVertex(w, &skin->vertexBoneIndices[v]);
    // Sorting has put positive weights ahead of zeros, so counting up to the first zero gives the
    // influences of this vertex.
    uint32_t leading = 0;
    while (leading < 4 && w[leading] != 0.0f) ++leading;
    if (leading > most) most = leading;
    for (int k = 0; k < 4; ++k)
      if (w[k] != 0.0f) carries[(skin->vertexBoneIndices[v] >> (8 * k)) & 0xFF] = true;
  }
  // Only a zero is filled in; a count given by the file stands. The result is at least 1, even for
  // a skin without vertices.
  if (skin->maxWeightsPerVertex == 0) skin->maxWeightsPerVertex = most < 1 ? 1 : most;
  if (skin->usedBoneCount == 0) {
    // Going through the bones in number order makes the list ascending and free of duplicates.
    for (uint32_t b = 0; b < skin->boneCount; ++b)
      if (carries[b]) skin->usedBones[skin->usedBoneCount++] = static_cast<uint8_t>(b);
  } else {
    // A list that came with the skin is only sorted in place; duplicates in it stay.
    uint8_t* used = skin->usedBones;
    for (uint32_t i = 1; i < skin->usedBoneCount; ++i)
      for (uint32_t j = i; j > 0 && used[j] < used[j - 1]; --j) {
        const uint8_t t = used[j];
        used[j] = used[j - 1];
        used[j - 1] = t;
      }
  }
}

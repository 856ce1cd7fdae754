// Writing and reading native geometry and sector data.
#include "engine/d3d8/d3d8_native_geometry.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/resource_arena.h"
#include "engine/core/stream.h"
#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_instance.h"
#include "engine/d3d8/d3d8_vertex_pools.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/world.h"
#include "engine/world/world_modules.h"

namespace {

// Saves the instance data of a geometry or world sector as one struct chunk and rebuilds it from
// that chunk. Owner reduces either kind of object to its flags, instance slot, materials and mesh
// header, so sizing, writing and reading share one path. Sizing and writing count bytes with the
// same helpers, which keeps the chunk length equal to what follows it. Reading validates the
// records, builds a new arena entry, and puts it in the owner's slot only when everything has
// succeeded. Materials travel as list indexes, so the owner's material list must be filled before
// reading.
constexpr uint32_t kStructChunk = 1;
// Written into each chunk, and also the newest version the reader accepts.
constexpr uint32_t kNativeVersion = 0x37002;
constexpr uint32_t kNativeBuild = 0x65;
constexpr uint32_t kOldestVersion = 0x35000;
constexpr uint32_t kMeshUnindexed = 0x100;
constexpr uint32_t kInstanceHint = 0x3050D;

// What the extension needs of its owner, geometry or sector.
struct Owner {
  uint32_t flags = 0;
  // Points at the object's own field, so the reader can replace the instance data in place.
  ResourceArenaEntry** slot = nullptr;
  const MaterialList* materials = nullptr;
  const MeshHeader* meshes = nullptr;
};

bool GeometryOwner(const Geometry* object, Owner* owner) {
  if (object == nullptr) return false;
  // The writer and the size functions come with const objects, while the reader must store through
  // the slot, so the const is dropped here for both.
  auto* geometry = const_cast<Geometry*>(object);
  owner->flags = geometry->flags;
  owner->slot = &geometry->instanceData;
  owner->materials = &geometry->materials;
  owner->meshes = geometry->meshHeader;
  return true;
}

// A sector has no flags or materials of its own here: both come from its world. A sector that is
// not an atomic sector, or has no world, yields no owner.
bool SectorOwner(const WorldSector* object, Owner* owner) {
  if (object == nullptr) return false;
  auto* sector = const_cast<WorldSector*>(object);
  if (sector->type != kSectorAtomic) return false;
  const World* world = WorldSectorGetWorld(sector);
  if (world == nullptr) return false;
  owner->flags = world->flags;
  owner->slot = &sector->instanceData;
  owner->materials = &world->materials;
  owner->meshes = sector->meshHeader;
  return true;
}

// The type in the object's first word decides. Anything that is not a geometry is tried as a
// sector, where the type check in SectorOwner turns other values away.
bool OwnerOf(const void* object, Owner* owner) {
  if (object == nullptr) return false;
  if (static_cast<const ObjectHeader*>(object)->type == kObjectTypeGeometry)
    return GeometryOwner(static_cast<const Geometry*>(object), owner);
  return SectorOwner(static_cast<const WorldSector*>(object), owner);
}

// An owner without a mesh header counts as indexed.
bool Indexed(const Owner& owner) { return owner.meshes == nullptr || (owner.meshes->flags & kMeshUnindexed) == 0; }

// Indices are 16-bit, two bytes each. The 2ull keeps the product in 64 bits, so a large count
// cannot wrap.
uint64_t IndexBytes(const Owner& owner, const D3D8MeshRecord& r) {
  return Indexed(owner) && r.indexBuffer != nullptr ? 2ull * r.indexCount : 0;
}

// For example, a mesh of 100 vertices with stride 32 and 300 indices adds 3200 + 600 = 3800 bytes.
uint64_t PayloadBytes(const Owner& owner, D3D8InstanceHeader* header) {
  uint64_t bytes = 0;
  D3D8MeshRecord* records = D3D8InstanceRecords(header);
  for (uint16_t i = 0; i < header->meshCount; ++i)
    bytes += IndexBytes(owner, records[i]) + static_cast<uint64_t>(records[i].vertexCount) * records[i].stride;
  return bytes;
}

bool Native(const Owner& owner) {
  return (owner.flags & kGeometryNative) != 0 && owner.slot != nullptr && *owner.slot != nullptr;
}

// Returns false so that a check can raise the error and fail in one statement.
bool Fail(uint32_t code) {
  ErrorRaise(kPluginIdCore, code);
  return false;
}

// Reads exactly n bytes counted against what the chunk has left.
bool Take(Stream* stream, void* out, uint64_t n, uint64_t* left) {
  // Checked before reading, so a wrong count in the data cannot carry the read past the end of the
  // chunk.
  if (n > *left) return Fail(kErrorBadChunk);
  if (n == 0) return true;
  if (StreamRead(stream, out, static_cast<size_t>(n)) != n) return Fail(kErrorShortRead);
  *left -= n;
  return true;
}

// 20 + n + the meshes' vertices and indices; 0 when the owner is not native.
int32_t NativeStreamGetSize(const Owner& owner) {
  if (!Native(owner)) return 0;
  D3D8InstanceHeader* header = D3D8InstanceHeaderOf(*owner.slot);
  // The 4 bytes hold the serial and the mesh count. The 20 below is the 12-byte chunk header plus
  // the platform and n words. One mesh with 3800 payload bytes gives n = 48 and a total of 20 + 48
  // + 3800 = 3868.
  const uint64_t n = kD3D8NativeRecordBytes * header->meshCount + 4ull;
  const uint64_t total = 20 + n + PayloadBytes(owner, header);
  // A total too large for the signed result is reported as 0.
  return total > 0x7FFFFFFF ? 0 : static_cast<int32_t>(total);
}

}  // namespace

int32_t D3D8NativeGeometryStreamGetSize(const Geometry* geometry) {
  Owner owner;
  return GeometryOwner(geometry, &owner) ? NativeStreamGetSize(owner) : 0;
}

int32_t D3D8NativeSectorStreamGetSize(const WorldSector* sector) {
  Owner owner;
  return SectorOwner(sector, &owner) ? NativeStreamGetSize(owner) : 0;
}

int32_t D3D8NativeDataGetSize(const void* object, int32_t, int32_t) {
  if (object == nullptr) return 0;
  if (static_cast<const ObjectHeader*>(object)->type == kObjectTypeGeometry)
    return D3D8NativeGeometryStreamGetSize(static_cast<const Geometry*>(object));
  return D3D8NativeSectorStreamGetSize(static_cast<const WorldSector*>(object));
}

Stream* D3D8NativeDataWrite(Stream* stream, int32_t, const void* object, int32_t, int32_t) {
  Owner owner;
  // An object without native data writes nothing and still succeeds; only a null return means
  // failure.
  if (!OwnerOf(object, &owner) || !Native(owner)) return stream;
  D3D8InstanceHeader* header = D3D8InstanceHeaderOf(*owner.slot);
  const D3D8MeshRecord* records = D3D8InstanceRecords(header);
  const uint32_t n = kD3D8NativeRecordBytes * header->meshCount + 4;
  // The chunk length leaves out the 12-byte chunk header itself, hence 8 here against 20 in
  // NativeStreamGetSize.
  const uint64_t rest = 8 + n + PayloadBytes(owner, header);
  // Zero-filled, because bytes 28 to 35 and byte 43 of each record are never set below and go out
  // as zeros.
  std::vector<uint8_t> head(8 + n, 0);
  PutU32(&head[0], kD3D8NativePlatform);
  PutU32(&head[4], n);
  head[8] = static_cast<uint8_t>(header->serial);
  head[9] = static_cast<uint8_t>(header->serial >> 8);
  head[10] = static_cast<uint8_t>(header->meshCount);
  head[11] = static_cast<uint8_t>(header->meshCount >> 8);
  for (uint16_t i = 0; i < header->meshCount; ++i) {
    const D3D8MeshRecord& r = records[i];
    uint8_t* p = &head[12 + kD3D8NativeRecordBytes * i];
    // The file holds the material's index; the live record keeps its
    // pointer.
    const int32_t material = r.material != nullptr ? MaterialListFindFirst(owner.materials, r.material) : -1;
    PutU32(p, r.firstVertex);
    PutU32(p + 4, r.stride);
    PutU32(p + 8, r.vertexCount);
    PutU32(p + 12, r.indexCount);
    PutU32(p + 16, static_cast<uint32_t>(material));
    PutU32(p + 20, r.vertexShader);
    PutU32(p + 24, r.primitiveType);
    PutU32(p + 36, r.baseVertex);
    p[40] = r.vertexAlpha;
    p[41] = r.pooled;
    p[42] = r.compacted;
  }
  if (StreamWriteChunkHeader(stream, kStructChunk, static_cast<uint32_t>(rest), kNativeVersion, kNativeBuild) ==
          nullptr ||
      StreamWrite(stream, head.data(), head.size()) == nullptr)
    return nullptr;
  for (uint16_t i = 0; i < header->meshCount; ++i) {
    const D3D8MeshRecord& r = records[i];
    const uint64_t indexBytes = IndexBytes(owner, r);
    if (indexBytes > 0) {
      BYTE* data = nullptr;
      if (r.indexBuffer->Lock(0, static_cast<UINT>(indexBytes), &data, D3DLOCK_READONLY) != D3D_OK) return nullptr;
      Stream* written = StreamWrite(stream, data, static_cast<size_t>(indexBytes));
      // Unlocked before the result is tested, so a failed write does not leave the buffer locked.
      r.indexBuffer->Unlock();
      if (written == nullptr) return nullptr;
    }
    const uint32_t vertexBytes = r.vertexCount * r.stride;
    if (vertexBytes > 0) {
      BYTE* data = nullptr;
      // A pooled mesh begins at its base vertex inside the buffer: base vertex 200 with stride 32
      // starts at byte 6400. Other meshes start at byte 0.
      const UINT offset = r.pooled != 0 ? r.baseVertex * r.stride : 0;
      if (r.vertexBuffer == nullptr ||
          r.vertexBuffer->Lock(offset, vertexBytes, &data, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK) != D3D_OK)
        return nullptr;
      Stream* written = StreamWrite(stream, data, vertexBytes);
      r.vertexBuffer->Unlock();
      if (written == nullptr) return nullptr;
    }
  }
  return stream;
}

Stream* D3D8NativeDataRead(Stream* stream, int32_t length, void* object, int32_t, int32_t) {
  Owner owner;
  if (!OwnerOf(object, &owner)) {
    Fail(kErrorBadChunk);
    return nullptr;
  }
  // A negative length becomes 0 and is then refused by the 12-byte header check.
  uint64_t left = length > 0 ? static_cast<uint64_t>(length) : 0;
  uint32_t type = 0, chunkLength = 0, version = 0, build = 0;
  if (left < 12 || StreamReadChunkHeader(stream, &type, &chunkLength, &version, &build) == 0) {
    Fail(kErrorBadChunk);
    return nullptr;
  }
  left -= 12;
  if (type != kStructChunk || version < kOldestVersion || version > kNativeVersion || chunkLength > left) {
    Fail(kErrorBadChunk);
    return nullptr;
  }
  // What follows the struct chunk inside the extension is not ours.
  uint64_t after = left - chunkLength;
  left = chunkLength;
  uint8_t words[8];
  if (!Take(stream, words, 8, &left)) return nullptr;
  const uint32_t platform = GetU32(words);
  const uint32_t n = GetU32(words + 4);
  // n must be 4 plus whole 44-byte records, such as 92 for two. Testing it against the remaining
  // bytes also bounds the allocation of the body below.
  if (platform != kD3D8NativePlatform || n < 4 || (n - 4) % kD3D8NativeRecordBytes != 0 || n > left) {
    Fail(kErrorBadChunk);
    return nullptr;
  }
  std::vector<uint8_t> body(n);
  if (!Take(stream, body.data(), n, &left)) return nullptr;
  const uint16_t serial = static_cast<uint16_t>(body[0] | body[1] << 8);
  const uint16_t count = static_cast<uint16_t>(body[2] | body[3] << 8);
  // The stored mesh count must agree with n, or the record loops would index outside the body.
  if (n != kD3D8NativeRecordBytes * count + 4u) {
    Fail(kErrorBadChunk);
    return nullptr;
  }
  // Every record is checked before any buffer is made.
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* p = &body[4 + kD3D8NativeRecordBytes * i];
    const uint32_t stride = GetU32(p + 4), vertices = GetU32(p + 8), indices = GetU32(p + 12);
    const uint32_t material = GetU32(p + 16), fvf = GetU32(p + 20), primitive = GetU32(p + 24);
    // Only the formats the instance step makes: positions, optional
    // normals and colours, up to eight two-component coordinate sets.
    const uint32_t made = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEXCOUNT_MASK;
    // The stride must match the vertex format, since it later sizes the reads and buffer offsets.
    // Position, normal and two coordinate sets, for instance, need 12 + 12 + 16 = 40 bytes.
    const bool known = (fvf & ~made) == 0 && (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZ &&
                       ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) <= 8 &&
                       stride == D3D8VertexSizeFromFVF(fvf);
    // All ones stands for no material; any other value must be a valid index into the owner's
    // list. The vertex limit is what 16-bit indices can reach.
    if (!known || (primitive != D3DPT_TRIANGLELIST && primitive != D3DPT_TRIANGLESTRIP) ||
        vertices > kD3D8NativeMaxVertices || (material != 0xFFFFFFFFu && material >= static_cast<uint32_t>(
                                                                                       owner.materials->count)) ||
        indices > 0x7FFFFFFF) {
      Fail(kErrorBadChunk);
      return nullptr;
    }
  }

  const uint32_t bytes = D3D8InstanceHeaderBytes(count);
  // One block holds the arena entry, the header and the records, so they are freed together.
  void* block = EngineMalloc(sizeof(ResourceArenaEntry) + bytes, kInstanceHint);
  if (block == nullptr) {
    Fail(kErrorOutOfMemory);
    return nullptr;
  }
  ResourceArenaEntry* entry = new (block) ResourceArenaEntry();
  entry->size = bytes;
  // Set before any buffer exists, so every later failure can simply pass the entry to
  // ResourceArenaFree.
  entry->destroy = D3D8InstanceHeaderDestroy;
  D3D8InstanceHeader* header = new (ResourceArenaData(entry)) D3D8InstanceHeader();
  header->serial = serial;
  header->meshCount = count;
  D3D8MeshRecord* records = D3D8InstanceRecords(header);
  // All records are constructed before the first is filled, so a failure midway leaves none with
  // uninitialised fields.
  for (uint16_t i = 0; i < count; ++i) new (&records[i]) D3D8MeshRecord();

  bool ok = true;
  for (uint16_t i = 0; i < count && ok; ++i) {
    const uint8_t* p = &body[4 + kD3D8NativeRecordBytes * i];
    D3D8MeshRecord& r = records[i];
    r.firstVertex = GetU32(p);
    r.stride = GetU32(p + 4);
    r.vertexCount = GetU32(p + 8);
    r.indexCount = GetU32(p + 12);
    const uint32_t material = GetU32(p + 16);
    r.material = material == 0xFFFFFFFFu ? nullptr : MaterialListGet(owner.materials, static_cast<int32_t>(material));
    r.vertexShader = GetU32(p + 20);
    r.primitiveType = GetU32(p + 24);
    // The stored base vertex and pooled byte are not read back: they describe the writer's
    // buffers, and new values are set below.
    r.vertexAlpha = p[40] != 0 ? 1 : 0;
    r.compacted = p[42] != 0 ? 1 : 0;
    if (Indexed(owner) && r.indexCount > 0) {
      // Compared with what is left before the vector is sized, so a huge count cannot cause a huge
      // allocation.
      if (2ull * r.indexCount > left) {
        ok = Fail(kErrorBadChunk);
        break;
      }
      std::vector<uint16_t> indices(r.indexCount);
      ok = Take(stream, indices.data(), 2ull * r.indexCount, &left);
      for (size_t k = 0; ok && k < indices.size(); ++k) {
        // With 100 vertices, only indices 0 to 99 pass; a mesh without vertices accepts none.
        if (indices[k] >= r.vertexCount) ok = Fail(kErrorBadChunk);
      }
      ok = ok && D3D8IndexBufferCreate(r.indexCount, &r.indexBuffer) != 0 &&
           D3D8IndexBufferFill(r.indexBuffer, indices) != 0;
    }
    const uint64_t vertexBytes = static_cast<uint64_t>(r.vertexCount) * r.stride;
    if (ok && vertexBytes > 0) {
      if (vertexBytes > left) {
        ok = Fail(kErrorBadChunk);
        break;
      }
      // The cast loses nothing: the size is at most left, which began as a 32-bit chunk length.
      const uint32_t size = static_cast<uint32_t>(vertexBytes);
      // Native vertices have no source to be filled again from, so they
      // always go into managed ranges, which outlive a lost device; a
      // dynamic buffer would come back from a reset empty.
      r.pooled = 1;
      r.baseVertex = 0;
      // The call also sets the base vertex, which places this mesh's range in the buffer and gives
      // the lock offset below.
      ok = D3D8VertexBufferCreate(r.vertexShader, size, &r.vertexBuffer, &r.baseVertex) != 0;
      if (!ok) break;
      BYTE* data = nullptr;
      if (r.vertexBuffer->Lock(r.baseVertex * r.stride, size, &data, D3DLOCK_NOSYSLOCK) != D3D_OK || data == nullptr) {
        ok = false;
        break;
      }
      // Reads straight into the locked buffer, and the unlock follows whether or not the read
      // succeeded.
      ok = Take(stream, data, size, &left);
      r.vertexBuffer->Unlock();
    }
  }
  if (!ok) {
    // The owner's slot has not been touched yet, so a failed read leaves its earlier instance data
    // in place.
    ResourceArenaFree(entry);
    return nullptr;
  }
  // Anything left in the struct chunk and after it is skipped.
  if (left + after > 0 && StreamSkip(stream, left + after) == nullptr) {
    ResourceArenaFree(entry);
    return nullptr;
  }
  // Old data is released only now that the new entry is complete.
  if (*owner.slot != nullptr) ResourceArenaFree(*owner.slot);
  *owner.slot = entry;
  return stream;
}

// The mesh extension (0x50E): {flags, mesh count, index total}, then per
// mesh {index count, material index in the owner's list} and, unless the
// owner's vertices live only in the driver's form, its indices widened to
// 32 bits. The reader trusts nothing: the mesh count must fit the header,
// the counts must add up to the total, and every material and index must
// name something that exists.
#include <cstring>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/world/chunk_reader.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"

using namespace world_chunks;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "indices are taken in the host's byte order");

namespace {

constexpr size_t kStaging = 256;

// Narrows n little-endian words to 16 bits; false when one is not below
// `limit`.
bool NarrowIndices(const uint8_t* __restrict words, uint32_t n, uint16_t* __restrict out, uint32_t limit) {
  uint32_t largest = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t index;
    std::memcpy(&index, words + 4 * i, sizeof index);
    largest = index > largest ? index : largest;
    out[i] = static_cast<uint16_t>(index);
  }
  return n == 0 || largest < limit;
}

}  // namespace

int32_t MeshHeaderStreamGetSize(const MeshHeader* header, bool native) {
  uint64_t size = 12 + 8 * static_cast<uint64_t>(header->numMeshes);
  if (!native) size += 4 * static_cast<uint64_t>(header->totalIndices);
  return size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

bool MeshHeaderStreamWrite(const MeshHeader* header, Stream* stream, const MaterialList* list, bool native) {
  uint8_t head[12];
  PutU32(head, header->flags);
  PutU32(head + 4, header->numMeshes);
  PutU32(head + 8, header->totalIndices);
  if (StreamWrite(stream, head, sizeof head) == nullptr) return false;
  const Mesh* mesh = MeshHeaderGetMeshes(header);
  for (uint32_t m = 0; m < header->numMeshes; ++m) {
    uint8_t record[8];
    const int32_t index = MaterialListFind(list, mesh[m].material);
    PutU32(record, mesh[m].numIndices);
    PutU32(record + 4, index >= 0 ? static_cast<uint32_t>(index) : 0);
    if (StreamWrite(stream, record, sizeof record) == nullptr) return false;
    if (native) continue;
    uint8_t staging[kStaging * 4];
    for (uint32_t done = 0; done < mesh[m].numIndices;) {
      const uint32_t n = mesh[m].numIndices - done < kStaging ? mesh[m].numIndices - done : kStaging;
      for (uint32_t i = 0; i < n; ++i) PutU32(staging + 4 * i, mesh[m].indices[done + i]);
      if (StreamWrite(stream, staging, 4 * n) == nullptr) return false;
      done += n;
    }
  }
  return true;
}

MeshHeader* MeshHeaderStreamRead(Stream* stream, int32_t length, const MaterialList* list, bool native,
                                 int32_t vertexCount) {
  uint8_t head[12];
  if (length < 12) {
    Bad();
    return nullptr;
  }
  if (!ReadBytes(stream, head, sizeof head)) return nullptr;
  const uint32_t flags = GetU32(head);
  const uint32_t meshes = GetU32(head + 4);
  const uint32_t total = GetU32(head + 8);
  const uint64_t left = static_cast<uint64_t>(length) - 12;
  if (meshes > 0xFFFF || 8 * static_cast<uint64_t>(meshes) > left ||
      (!native && 8 * static_cast<uint64_t>(meshes) + 4 * static_cast<uint64_t>(total) > left)) {
    Bad();
    return nullptr;
  }
  MeshHeader* header = MeshHeaderAllocate(meshes, native ? 0 : total, flags);
  if (header == nullptr) return nullptr;
  header->totalIndices = total;
  Mesh* mesh = MeshHeaderGetMeshes(header);
  auto* indices = native ? nullptr : reinterpret_cast<uint16_t*>(mesh + meshes);
  auto readMeshes = [&]() -> bool {
    uint64_t sum = 0;
    for (uint32_t m = 0; m < meshes; ++m) {
      uint8_t record[8];
      if (!ReadBytes(stream, record, sizeof record)) return false;
      const uint32_t count = GetU32(record);
      const uint32_t material = GetU32(record + 4);
      sum += count;
      if (sum > total || material >= static_cast<uint32_t>(list->count)) return Bad();
      mesh[m].numIndices = count;
      mesh[m].material = MaterialListGet(list, static_cast<int32_t>(material));
      if (native) continue;
      mesh[m].indices = indices;
      // Straight from the stream's buffer when the indices lie there,
      // else through a staging buffer.
      uint8_t staging[kStaging * 4];
      for (uint32_t done = 0; done < count;) {
        uint32_t n = count - done;
        const uint8_t* words = StreamTake(stream, 4 * static_cast<size_t>(n));
        if (words == nullptr) {
          n = n < kStaging ? n : static_cast<uint32_t>(kStaging);
          if (!ReadBytes(stream, staging, 4 * n)) return false;
          words = staging;
        }
        if (!NarrowIndices(words, n, indices + done, static_cast<uint32_t>(vertexCount))) return Bad();
        done += n;
      }
      indices += count;
    }
    return sum == total || Bad();
  };
  if (!readMeshes()) {
    MeshHeaderDestroy(header);
    return nullptr;
  }
  return header;
}

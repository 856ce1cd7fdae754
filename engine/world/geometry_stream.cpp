// The geometry chunk (0x0F): a struct chunk holding the format and counts,
// the vertex arrays, the triangles (each as two words, (v0 << 16 | v1) and
// (v2 << 16 | material)) and the morph targets; then the material list and
// the extension chunk. The reader checks the struct's length against its
// counts before it allocates, and every index after it read them.
#include <cstring>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/world/chunk_reader.h"
#include "engine/world/geometry.h"
#include "engine/world/mesh.h"

using namespace world_chunks;

// Converts a geometry to and from its binary chunk. GeometryStreamGetSize adds up the struct,
// material list and extensions before the first header goes out, so StructSize and ArrayBytes must
// count exactly the bytes GeometryStreamWrite emits. ReadGeometry walks the same layout: it bounds
// the counts by the struct's length, allocates, fills the arrays, checks the indices and builds
// the meshes last. A running count of struct bytes left ties the reading steps together and must
// end at zero. Vertex arrays are copied as raw memory, which is why the host's byte order matters.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "vertex arrays are streamed in the host's byte order");

namespace {

bool Native(const Geometry* geometry) { return (geometry->flags & kGeometryNative) != 0; }

// Bytes of the pre-lit colours, texture coordinates and triangles.
uint64_t ArrayBytes(bool native, bool prelit, int64_t sets, int64_t vertices, int64_t triangles) {
  // Without vertices, or with native data, the triangles are left out too. The array blocks in the
  // writer and the reader test the same condition, and the three must stay in step.
  if (native || vertices <= 0) return 0;
  // Four bytes a colour, eight a coordinate pair, eight a triangle. Pre-lit with 1 set, 4 vertices
  // and 2 triangles gives 4 * 4 + 8 * (1 * 4 + 2) = 64. The arithmetic is 64-bit so that large
  // counts from a stream cannot wrap before the reader compares them with the length.
  return (prelit ? 4 * static_cast<uint64_t>(vertices) : 0) +
         8 * (static_cast<uint64_t>(sets) * static_cast<uint64_t>(vertices) + static_cast<uint64_t>(triangles));
}

uint64_t StructSize(const Geometry* g) {
  uint64_t size = 16 + ArrayBytes(Native(g), (g->flags & kGeometryPrelit) != 0, g->numTexCoordSets, g->numVertices,
                                  g->numTriangles);
  for (int32_t i = 0; i < g->numMorphTargets; ++i) {
    // Sphere (16 bytes) and two presence words (8). One target with positions only, added to the
    // 64 bytes of arrays above, makes 16 + 64 + 24 + 12 * 4 = 152.
    size += 24;
    if (Native(g)) continue;
    if (g->morphTargets[i].vertices != nullptr) size += 12 * static_cast<uint64_t>(g->numVertices);
    if (g->morphTargets[i].normals != nullptr) size += 12 * static_cast<uint64_t>(g->numVertices);
  }
  return size;
}

Stream* WriteHeader(Stream* stream, uint32_t type, uint32_t length) {
  return StreamWriteChunkHeader(stream, type, length, kChunkWriteVersion, kChunkWriteBuild);
}

// Drops the half-read geometry and yields the null that ReadGeometry returns, so each failing step
// after the allocation is a single return.
Geometry* Fail(Geometry* geometry) {
  GeometryDestroy(geometry);
  return nullptr;
}

}  // namespace

int32_t GeometryStreamGetSize(const Geometry* geometry) {
  const int32_t list = MaterialListStreamGetSize(&geometry->materials);
  const int32_t extensions = PluginRegistryStreamGetSize(GeometryGetRegistry(), geometry);
  if (list < 0 || extensions < 0) return -1;
  // The three 12s are the headers of the struct, material list and extension chunks. The geometry
  // chunk's own header is not counted, since a chunk's length covers only its body.
  const uint64_t size = StructSize(geometry) + 12 + static_cast<uint64_t>(list) + 12 + extensions + 12;
  return size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

const Geometry* GeometryStreamWrite(const Geometry* geometry, Stream* stream) {
  const int32_t size = GeometryStreamGetSize(geometry);
  if (size < 0) {
    ErrorRaise(kPluginIdCore, kErrorWriteFailed);
    return nullptr;
  }
  // The total has already been held to INT32_MAX, so neither this cast nor the one for the
  // struct's length can lose bits.
  if (WriteHeader(stream, kChunkGeometry, static_cast<uint32_t>(size)) == nullptr) return nullptr;
  if (WriteHeader(stream, kChunkStruct, static_cast<uint32_t>(StructSize(geometry))) == nullptr) return nullptr;
  uint8_t head[16];
  // The set count replaces whatever bits 16 to 23 of the flags held: two sets are written as
  // 0x20000. The reader sizes its arrays from this field, so it has to agree with the arrays
  // written below.
  const uint32_t format = (geometry->flags & ~kGeometryTexCoordSetsMask) |
                          static_cast<uint32_t>(geometry->numTexCoordSets) << 16;
  PutU32(head, format);
  PutU32(head + 4, static_cast<uint32_t>(geometry->numTriangles));
  PutU32(head + 8, static_cast<uint32_t>(geometry->numVertices));
  PutU32(head + 12, static_cast<uint32_t>(geometry->numMorphTargets));
  if (StreamWrite(stream, head, sizeof head) == nullptr) return nullptr;
  const size_t v = static_cast<size_t>(geometry->numVertices);
  if (!Native(geometry) && v > 0) {
    if ((geometry->flags & kGeometryPrelit) != 0 && StreamWrite(stream, geometry->preLitColors, 4 * v) == nullptr)
      return nullptr;
    for (int32_t s = 0; s < geometry->numTexCoordSets; ++s)
      if (StreamWrite(stream, geometry->texCoords[s], 8 * v) == nullptr) return nullptr;
    std::vector<uint8_t> triangles(8 * static_cast<size_t>(geometry->numTriangles));
    for (int32_t t = 0; t < geometry->numTriangles; ++t) {
      const GeometryTriangle& tri = geometry->triangles[t];
      // A triangle 1, 2, 3 with material 0 becomes 0x00010002 and 0x00030000. A triangle without a
      // material keeps 0xFFFF in the low half of the second word.
      PutU32(triangles.data() + 8 * t, static_cast<uint32_t>(tri.vertIndex[0]) << 16 | tri.vertIndex[1]);
      PutU32(triangles.data() + 8 * t + 4, static_cast<uint32_t>(tri.vertIndex[2]) << 16 | tri.matIndex);
    }
    if (!triangles.empty() && StreamWrite(stream, triangles.data(), triangles.size()) == nullptr) return nullptr;
  }
  // A native geometry's vertices live in its native data, even while its
  // morph targets still hold them: the struct carries spheres only.
  const bool arrays = !Native(geometry);
  for (int32_t i = 0; i < geometry->numMorphTargets; ++i) {
    const MorphTarget& target = geometry->morphTargets[i];
    // These flags decide both the presence words and the arrays that follow, so a record cannot
    // announce an array that is not written.
    const bool positions = arrays && target.vertices != nullptr;
    const bool normals = arrays && target.normals != nullptr;
    uint8_t record[24];
    PutF32(record, target.boundingSphere.center.x);
    PutF32(record + 4, target.boundingSphere.center.y);
    PutF32(record + 8, target.boundingSphere.center.z);
    PutF32(record + 12, target.boundingSphere.radius);
    PutU32(record + 16, positions ? 1 : 0);
    PutU32(record + 20, normals ? 1 : 0);
    if (StreamWrite(stream, record, sizeof record) == nullptr) return nullptr;
    if (positions && StreamWrite(stream, target.vertices, 12 * v) == nullptr) return nullptr;
    if (normals && StreamWrite(stream, target.normals, 12 * v) == nullptr) return nullptr;
  }
  if (MaterialListStreamWrite(&geometry->materials, stream) == nullptr) return nullptr;
  if (PluginRegistryStreamWrite(GeometryGetRegistry(), stream, geometry) == nullptr) return nullptr;
  return geometry;
}

// Expects the stream at the geometry chunk's body, with end as the offset where that body stops.
// The caller owns the geometry returned.
Geometry* world_chunks::ReadGeometry(Stream* stream, uint64_t end) {
  uint32_t length = 0;
  if (!FindChunk(stream, end, kChunkStruct, &length)) return nullptr;
  uint8_t head[16];
  if (length < sizeof head) {
    Bad();
    return nullptr;
  }
  if (!ReadBytes(stream, head, sizeof head)) return nullptr;
  const uint32_t format = GetU32(head);
  const auto triangles = static_cast<int32_t>(GetU32(head + 4));
  const auto vertices = static_cast<int32_t>(GetU32(head + 8));
  const auto targets = static_cast<int32_t>(GetU32(head + 12));
  const int32_t sets = GeometryFormatTexCoordSets(format);
  const bool native = (format & kGeometryNative) != 0;
  // The counts are unsigned words in the stream, so one above INT32_MAX shows up here as negative.
  // Bounding the sets also keeps the loop over texCoords inside its fixed array.
  if (triangles < 0 || vertices < 0 || targets < 0 || sets > kGeometryMaxTexCoordSets) {
    Bad();
    return nullptr;
  }
  // Triangles are only stored with vertices to name.
  if (!native && triangles > 0 && vertices == 0) {
    Bad();
    return nullptr;
  }
  const uint64_t arrays = ArrayBytes(native, (format & kGeometryPrelit) != 0, sets, vertices, triangles);
  // Only the 24-byte records can be counted for the targets here. Whether positions and normals
  // follow is known once each record is read, so those bytes are checked in the target loop.
  if (16 + arrays + 24 * static_cast<uint64_t>(targets) > length) {
    Bad();
    return nullptr;
  }
  Geometry* geometry = GeometryCreate(vertices, triangles, format);
  if (geometry == nullptr) return nullptr;
  // The new geometry already has its first morph target, so only the others are added.
  if (targets > 1 && GeometryAddMorphTargets(geometry, targets - 1) < 0) return Fail(geometry);
  // Cannot wrap: the length was found to be at least 16 above.
  uint64_t left = length - 16;
  const size_t v = static_cast<size_t>(vertices);
  // What the triangles name of the material list, checked once it is read.
  uint16_t largestMaterial = 0;
  bool anyMaterial = false, anyWithoutMaterial = false;
  if (!native && v > 0) {
    if ((format & kGeometryPrelit) != 0 && !ReadBytes(stream, geometry->preLitColors, 4 * v)) return Fail(geometry);
    for (int32_t s = 0; s < sets; ++s)
      if (!ReadBytes(stream, geometry->texCoords[s], 8 * v)) return Fail(geometry);
    // The triangles straight from the stream's buffer when they lie there.
    std::vector<uint8_t> staging;
    // StreamTake yields null when the bytes cannot be used in place, and they are then copied into
    // staging. The words are decoded in the loop below, before the stream is read again.
    const uint8_t* words = StreamTake(stream, 8 * static_cast<size_t>(triangles));
    if (words == nullptr) {
      staging.resize(8 * static_cast<size_t>(triangles));
      if (!ReadBytes(stream, staging.data(), staging.size())) return Fail(geometry);
      words = staging.data();
    }
    uint32_t largest = 0;
    for (int32_t t = 0; t < triangles; ++t) {
      uint32_t first, second;
      // Copied instead of dereferenced because the stream's buffer gives no promise of alignment
      // for a 32-bit read.
      std::memcpy(&first, words + 8 * t, sizeof first);
      std::memcpy(&second, words + 8 * t + 4, sizeof second);
      GeometryTriangle& tri = geometry->triangles[t];
      tri.vertIndex[0] = static_cast<uint16_t>(first >> 16);
      tri.vertIndex[1] = static_cast<uint16_t>(first);
      tri.vertIndex[2] = static_cast<uint16_t>(second >> 16);
      tri.matIndex = static_cast<uint16_t>(second);
      const uint32_t high = tri.vertIndex[0] > tri.vertIndex[1] ? tri.vertIndex[0] : tri.vertIndex[1];
      // Tracking the maximum lets one comparison after the loop cover all the triangles. With 4
      // vertices a largest index of 3 passes and 4 is refused.
      largest = high > largest ? high : largest;
      largest = tri.vertIndex[2] > largest ? tri.vertIndex[2] : largest;
      // The marker is kept out of the maximum, as 0xFFFF would otherwise exceed any list. The test
      // on anyMaterial below makes index 0 count as a material, although it is not above the
      // initial 0.
      if (tri.matIndex == kGeometryNoMaterial) {
        anyWithoutMaterial = true;
      } else if (tri.matIndex > largestMaterial || !anyMaterial) {
        largestMaterial = tri.matIndex;
        anyMaterial = true;
      }
    }
    if (triangles > 0 && largest >= static_cast<uint32_t>(vertices)) {
      Bad();
      return Fail(geometry);
    }
    // The length check before the allocation included these bytes, so the subtraction cannot wrap.
    left -= arrays;
  }
  for (int32_t i = 0; i < geometry->numMorphTargets && i < targets; ++i) {
    MorphTarget& target = geometry->morphTargets[i];
    uint8_t record[24];
    if (left < sizeof record) {
      Bad();
      return Fail(geometry);
    }
    if (!ReadBytes(stream, record, sizeof record)) return Fail(geometry);
    left -= sizeof record;
    target.boundingSphere.center = {GetF32(record), GetF32(record + 4), GetF32(record + 8)};
    target.boundingSphere.radius = GetF32(record + 12);
    const bool positions = GetU32(record + 16) != 0;
    const bool normals = GetU32(record + 20) != 0;
    // Only arrays the format made room for can be filled.
    if ((positions && native) || (normals && (native || (format & kGeometryNormals) == 0))) {
      Bad();
      return Fail(geometry);
    }
    const uint64_t bytes = (positions ? 12 * static_cast<uint64_t>(v) : 0) + (normals ? 12 * static_cast<uint64_t>(v) : 0);
    // Both arrays are weighed against the remaining bytes before either is read, so a record
    // cannot pull in data from beyond the struct.
    if (bytes > left) {
      Bad();
      return Fail(geometry);
    }
    if (positions && !ReadBytes(stream, target.vertices, 12 * v)) return Fail(geometry);
    if (normals && !ReadBytes(stream, target.normals, 12 * v)) return Fail(geometry);
    left -= bytes;
  }
  // Spare bytes are refused, not skipped: the struct has to be exactly as long as its counts and
  // presence words imply.
  if (left != 0) {
    Bad();
    return Fail(geometry);
  }
  uint32_t listLength = 0;
  if (!FindChunk(stream, end, kChunkMaterialList, &listLength)) return Fail(geometry);
  // The end is fixed before the list is read, so that the skip afterwards can step over whatever
  // the list reader left and land on the next chunk.
  const uint64_t listEnd = EndAfter(stream, listLength);
  if (ReadMaterialList(stream, listEnd, &geometry->materials) == nullptr) return Fail(geometry);
  if (!Skip(stream, BytesLeft(stream, listEnd))) return Fail(geometry);
  // A triangle names an entry of the list, or none while the list is empty.
  const int32_t count = geometry->materials.count;
  // With 2 materials, indices 0 and 1 pass and 2 is refused. With an empty list even index 0 is
  // refused, so each triangle must then carry the no-material marker.
  if ((anyWithoutMaterial && count > 0) || (anyMaterial && largestMaterial >= count)) {
    Bad();
    return Fail(geometry);
  }
  if (!ReadExtensions(GeometryGetRegistry(), stream, end, geometry)) return Fail(geometry);
  // Comes after the extensions because it builds meshes only when there are none, so meshes that
  // an extension supplied are kept. The vertex and material indices have been checked by now.
  if (GeometryBuildMeshes(geometry) == nullptr) return Fail(geometry);
  return geometry;
}

Geometry* GeometryStreamRead(Stream* stream) { return ReadGeometry(stream, EndOfStream(stream)); }

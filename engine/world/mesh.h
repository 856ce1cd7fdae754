// Meshes: the index lists, one per material, that the driver draws a
// geometry or a world sector with, as triangle lists or triangle strips, in
// one block behind their MeshHeader. The mesh builder turns triangles
// tagged with materials into a header: opaque materials first, equal
// rasters, pipelines and textures together. The stream form is the
// extension 0x50E of geometries and world sectors.
#pragma once

#include <cstddef>
#include <cstdint>

struct Material;
struct MaterialList;
struct Stream;

enum : uint32_t {
  kMeshTriangleList = 0,
  kMeshTriangleStrip = 1,
};

struct MeshHeader {
  uint32_t flags = 0;
  uint16_t numMeshes = 0;
  uint16_t serialNumber = 0;
  uint32_t totalIndices = 0;
  uint32_t firstMeshOffset = 0;  // bytes from the header's end to the first mesh; always 0
};

struct Mesh {
  uint16_t* indices = nullptr;
  uint32_t numIndices = 0;
  Material* material = nullptr;
};

inline Mesh* MeshHeaderGetMeshes(MeshHeader* header) { return reinterpret_cast<Mesh*>(header + 1); }
inline const Mesh* MeshHeaderGetMeshes(const MeshHeader* header) {
  return reinterpret_cast<const Mesh*>(header + 1);
}

// The one header of no meshes, shared by everything without triangles and
// recognised by its address.
MeshHeader* MeshHeaderGetEmpty();
// Frees it unless it is the empty header; 1.
int32_t MeshHeaderDestroy(MeshHeader* header);
typedef Mesh* (*MeshCallback)(Mesh* mesh, MeshHeader* header, void* data);
MeshHeader* MeshHeaderForAllMeshes(MeshHeader* header, MeshCallback callback, void* data);

struct MeshBuilderEntry {
  uint16_t vertIndex[3] = {};
  Material* material = nullptr;
  uint16_t materialIndex = 0;  // the material's first index in its owner's list
  uint16_t textureKey = 0;
  uint16_t rasterKey = 0;
  uint16_t pipelineKey = 0;
};

struct MeshBuilder {
  uint32_t capacity = 0;
  uint32_t count = 0;
  MeshBuilderEntry* entries = nullptr;
};

MeshBuilder* MeshBuilderCreate(uint32_t triangles);
MeshBuilder* MeshBuilderAddTriangle(MeshBuilder* builder, Material* material, uint16_t v0, uint16_t v1, uint16_t v2,
                                    uint16_t materialIndex, uint16_t textureKey, uint16_t rasterKey,
                                    uint16_t pipelineKey);
int32_t MeshBuilderDestroy(MeshBuilder* builder);
// Strips when bit 0 of `flags` is set. On success the builder is
// destroyed; on failure null and the builder stays the caller's.
MeshHeader* MeshBuilderBuildMeshHeader(MeshBuilder* builder, uint32_t flags);

// The strip hook: builds the header of strips from the builder.
// `MeshBuildStrips` looks ahead when its data word is not null: each
// strip then starts in the direction whose strip covers most triangles.
typedef MeshHeader* (*MeshStripHook)(MeshBuilder* builder, void* data);
MeshHeader* MeshBuildStrips(MeshBuilder* builder, void* data);
MeshHeader* MeshBuildTriangleLists(MeshBuilder* builder);
void MeshSetStripHook(MeshStripHook hook, void* data);

// The material order of both builders: negative when a is drawn before b,
// 0 for the same material. A strict weak ordering when each material
// always comes with the same keys and index.
int32_t MeshBuilderCompare(const MeshBuilderEntry* a, const MeshBuilderEntry* b);
// Fills the keys of entries 0 .. count - 1 in order of first appearance
// (texture, its raster, pipeline) and each entry's material index from
// `list` (the first index holding its material).
void MeshBuilderAssignKeys(MeshBuilder* builder, const MaterialList* list);

// The 0x50E body of a header whose materials stand in `list`. `native`:
// the owner's vertex data lives only in the driver's form, so no indices
// are stored.
int32_t MeshHeaderStreamGetSize(const MeshHeader* header, bool native);
bool MeshHeaderStreamWrite(const MeshHeader* header, Stream* stream, const MaterialList* list, bool native);
// With the stream at the body of `length` bytes; indices must lie below
// `vertexCount`.
MeshHeader* MeshHeaderStreamRead(Stream* stream, int32_t length, const MaterialList* list, bool native,
                                 int32_t vertexCount);

// Primitive types of mesh flags, and back.
uint8_t MeshFlagsToPrimitive(uint32_t flags);
uint32_t MeshPrimitiveToFlags(uint8_t primitive);

// The mesh module (0x502).
void* MeshModuleOpen(void* instance, int32_t offset, int32_t size);
void* MeshModuleClose(void* instance, int32_t offset, int32_t size);
int32_t MeshModuleAreaSize();
// Internal to the builders: the next serial number.
uint16_t MeshNextSerialNumber();
// Internal: a header block for `meshes` meshes and `indices` indices.
MeshHeader* MeshHeaderAllocate(uint32_t meshes, uint64_t indices, uint32_t flags);

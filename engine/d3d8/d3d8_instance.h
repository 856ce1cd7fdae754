// Instance data: a geometry or a world sector turned into Direct3D vertex
// and index buffers once, one record per mesh, kept in the resource arena
// (or beside its object when it must stay), valid while the mesh header's
// serial number is unchanged; the node callbacks that make, light and draw
// it; and the default render callback that draws it mesh by mesh.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/intersection.h"
#include "engine/core/pipeline.h"
#include "platform/d3d8/d3d8.h"

struct Camera;
struct Material;
struct Mesh;
struct MeshHeader;
struct PipelineNode;
struct ResourceArenaEntry;

struct D3D8MeshRecord {
  uint32_t firstVertex = 0;   // the smallest index the mesh uses
  uint32_t stride = 0;
  uint32_t vertexCount = 0;
  uint32_t indexCount = 0;
  Material* material = nullptr;
  uint32_t vertexShader = 0;  // the vertex format
  uint32_t primitiveType = 0;
  IDirect3DIndexBuffer8* indexBuffer = nullptr;
  IDirect3DVertexBuffer8* vertexBuffer = nullptr;
  uint32_t baseVertex = 0;
  uint8_t vertexAlpha = 0;  // some vertex colour has alpha below 255
  uint8_t pooled = 0;       // the range comes from the stride pools
  uint8_t compacted = 0;    // the vertices were renumbered by first use
  uint8_t bounded = 0;      // `bounds` holds every vertex the mesh draws
  BoundingBox bounds{};     // in world space (world sectors only)
};

// The data behind the arena entry: this, then meshCount records.
struct D3D8InstanceHeader {
  uint16_t serial = 0;
  uint16_t meshCount = 0;
  uint32_t reserved = 0;
};

inline D3D8MeshRecord* D3D8InstanceRecords(D3D8InstanceHeader* header) {
  return reinterpret_cast<D3D8MeshRecord*>(header + 1);
}
D3D8InstanceHeader* D3D8InstanceHeaderOf(ResourceArenaEntry* entry);
// The bytes of a header of `meshes` meshes.
uint32_t D3D8InstanceHeaderBytes(uint32_t meshes);

// Instance and reinstance: fill (or refill) the vertex buffers of every
// record. Lighting: set up the lights for the object. Render: draw.
typedef int32_t (*D3D8InstanceCallback)(void* object, D3D8InstanceHeader* header, const MeshHeader* meshes,
                                        bool reinstance);
typedef void (*D3D8LightingCallback)(void* object);
typedef void (*D3D8RenderCallback)(D3D8InstanceHeader* header, void* object, uint8_t type, uint32_t flags);

// The private data of the atomic and sector nodes.
struct D3D8NodeCallbacks {
  D3D8InstanceCallback instance = nullptr;
  D3D8InstanceCallback reinstance = nullptr;
  D3D8LightingCallback lighting = nullptr;
  D3D8RenderCallback render = nullptr;
};

// The smallest and largest of `count` indices (0 and 0 for none): a mesh's
// vertices run from the smallest for largest - smallest + 1.
void IndexRangeMinMax(const uint16_t* indices, uint32_t count, uint16_t* smallest, uint16_t* largest);
// Builds the header and index buffers and calls `instance` for the
// vertices. `keep`: the data lives beside its object (engine memory, never
// evicted) instead of in the arena. The entry, stored into `slot`, or null
// with nothing left behind.
ResourceArenaEntry* D3D8InstanceHeaderCreate(void* object, void* owner, ResourceArenaEntry** slot,
                                             const MeshHeader* meshes, D3D8InstanceCallback instance, bool keep);
// The arena's destroy callback: every buffer given back.
void D3D8InstanceHeaderDestroy(ResourceArenaEntry* entry);
// Calls `callback(object, record, 1)` for each record in order; 0 as soon
// as one fails, else 1.
typedef int32_t (*D3D8MeshRecordCallback)(void* object, D3D8MeshRecord* record, int32_t flag);
int32_t D3D8InstanceForAllMeshes(void* object, D3D8InstanceHeader* header, D3D8MeshRecord* records,
                                 D3D8MeshRecordCallback callback);
// Gives back the buffers of one record and clears them.
void D3D8MeshRecordRelease(D3D8MeshRecord* record);
// Gives back its vertex range or dynamic buffer only.
void D3D8MeshRecordReleaseVertices(D3D8MeshRecord* record);

// A mesh's indices as its index buffer holds them: less its first vertex
// index and, for triangle lists, each triangle turned (its winding kept) so
// that its smallest index comes first, the triangles sorted by their
// smallest, middle and largest index.
std::vector<uint16_t> D3D8MeshBufferIndices(const Mesh& mesh, uint32_t firstVertex, bool triangleList);
// Fills a locked index buffer; 1 on success.
int32_t D3D8IndexBufferFill(IDirect3DIndexBuffer8* buffer, const std::vector<uint16_t>& indices);

// (c x (m + 1)) / 256 for each channel of a vertex colour modulated by a
// material colour, as a D3DCOLOR.
uint32_t D3D8ModulatedColour(const uint8_t* rgba, const uint8_t* material, bool modulate);

// Whether the box lies wholly outside one of the camera's planes, where
// nothing of it can reach the target.
bool D3D8BoxOutsideFrustum(const Camera* camera, const BoundingBox& box);

// Clipping off when the object being drawn (an atomic, type 1, or a world
// sector) stands wholly inside the current camera's frustum, on otherwise.
void D3D8SetClippingFor(void* object, uint8_t type);

void D3D8DefaultRenderCallback(D3D8InstanceHeader* header, void* object, uint8_t type, uint32_t flags);
// An all-in-one node (one node instances, lights and draws its object)
// keeps its D3D8NodeCallbacks as its private data: its definition, and
// what its init does at compile, filling them with these and the default
// render callback (0 without private data).
PipelineNodeDefinition D3D8AllInOneNodeDefinition(const char* name, PipelineNodeBody body, PipelineNodeInit init);
int32_t D3D8AllInOneNodeInit(PipelineNode* node, D3D8InstanceCallback instance, D3D8InstanceCallback reinstance,
                             D3D8LightingCallback lighting);
// Replaces the render callback of a node's private data.
void D3D8WorldSectorSetRenderCallback(PipelineNode* node, D3D8RenderCallback callback);

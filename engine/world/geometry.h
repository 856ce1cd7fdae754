// Geometry: the shared shape data that atomics draw: triangles with their
// material indices, pre-lit colours, texture coordinates and one or more
// morph targets of positions and normals, the material list and the meshes
// built from the triangles. Reference counted; chunk 0x0F.
#pragma once

#include <cstdint>

#include "engine/core/frame.h"
#include "engine/core/intersection.h"
#include "engine/core/plugin_registry.h"
#include "engine/world/material.h"

struct MeshHeader;
struct ResourceArenaEntry;

enum GeometryFormat : uint32_t {
  kGeometryTriStrip = 0x1,
  kGeometryPositions = 0x2,
  kGeometryTextured = 0x4,
  kGeometryPrelit = 0x8,
  kGeometryNormals = 0x10,
  kGeometryLight = 0x20,
  kGeometryModulateMaterialColor = 0x40,
  kGeometryTextured2 = 0x80,
  kGeometryNative = 0x1000000,
  kGeometryTexCoordSetsMask = 0xFF0000,
};

enum : uint16_t {
  kGeometryLockTriangles = 1,
  kGeometryLockPositions = 2,
  kGeometryLockTexCoords = 4,
  kGeometryLockPrelit = 8,
  kGeometryLockNormals = 16,
  kGeometryLockAll = 0xFFF,
};

enum : int32_t { kGeometryMaxTexCoordSets = 8 };
enum : uint16_t { kGeometryNoMaterial = 0xFFFF };

struct GeometryTriangle {
  uint16_t vertIndex[3];
  uint16_t matIndex;  // kGeometryNoMaterial: none
};

struct TexCoords {
  float u;
  float v;
};

struct Geometry;

struct MorphTarget {
  Geometry* parentGeometry;
  Sphere boundingSphere;
  Vector3* vertices;  // null, or numVertices positions
  Vector3* normals;   // null, or numVertices normals
};

struct Geometry {
  ObjectHeader header;
  uint32_t reserved;
  uint32_t flags;
  uint16_t lockFlags;
  int32_t refCount;  // wide enough that no count of holders can wrap it
  int32_t numTriangles;
  int32_t numVertices;
  int32_t numMorphTargets;
  int32_t numTexCoordSets;
  MaterialList materials;
  GeometryTriangle* triangles;
  MaterialColor* preLitColors;
  TexCoords* texCoords[kGeometryMaxTexCoordSets];
  MeshHeader* meshHeader;
  ResourceArenaEntry* instanceData;
  MorphTarget* morphTargets;
};

typedef Geometry* (*GeometryCallback)(Geometry* geometry, void* data);

Geometry* GeometryCreate(int32_t numVertices, int32_t numTriangles, uint32_t format);
Geometry* GeometryCreateEmpty(float radius);
int32_t GeometryAddMorphTargets(Geometry* geometry, int32_t count);
Geometry* GeometryTriangleSetMaterial(Geometry* geometry, GeometryTriangle* triangle, Material* material);
Geometry* GeometryForAllMaterials(Geometry* geometry, MaterialCallback callback, void* data);
Geometry* GeometryLock(Geometry* geometry, uint16_t lockFlags);
// Builds the meshes when there are none. Fails (null, 0x80000003) when a
// triangle names a vertex or a material the geometry does not have.
Geometry* GeometryBuildMeshes(Geometry* geometry);
Geometry* GeometryAddRef(Geometry* geometry);
int32_t GeometryDestroy(Geometry* geometry);

int32_t GeometryRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                               PluginDestructor destructor, PluginCopy copy);
int32_t GeometryRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                     PluginStreamGetSize getSize);
PluginRegistry* GeometryGetRegistry();

int32_t GeometryStreamGetSize(const Geometry* geometry);
const Geometry* GeometryStreamWrite(const Geometry* geometry, Stream* stream);
Geometry* GeometryStreamRead(Stream* stream);

// The texture coordinate sets a format asks for (bits 16 to 23, else bits
// 7 and 2).
int32_t GeometryFormatTexCoordSets(uint32_t format);

void* GeometryModuleOpen(void* instance, int32_t offset, int32_t size);
void* GeometryModuleClose(void* instance, int32_t offset, int32_t size);

namespace world_chunks {
Geometry* ReadGeometry(Stream* stream, uint64_t end);
}  // namespace world_chunks

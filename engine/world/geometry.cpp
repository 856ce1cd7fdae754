// Geometry objects: creation with their arrays in one block behind the
// object, morph targets in a second block (records first, then each
// target's positions and normals), materials of triangles, locking and the
// meshes built from the triangles.
#include "engine/world/geometry.h"

#include <cstring>
#include <new>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/world/mesh.h"
#include "engine/world/world_calls.h"
#include "engine/world/world_modules.h"

namespace {

// Builds, shares and frees geometries by reference count. Creation sizes one zeroed block for the
// object, its plug-in data and its arrays, adds the first morph target and runs the plug-in
// constructors last. Triangles refer to materials by index into the geometry's list, and building
// sorts them into a mesh header through a builder. An existing header is kept until a lock with
// the triangle flag drops it, so changes to triangles need lock, edit and build in that order.
PluginRegistry g_registry = PluginRegistryMake(sizeof(Geometry));
int32_t g_openCount = 0;

constexpr uint32_t kGeometryHint = kHintObjectData | 0xF;

// Size of one target's vertex data, 12 bytes per vector: 100 vertices take 1200 bytes, or 2400
// with normals. Native geometry gets none, which leaves its vertex pointers null.
size_t MorphDataBytes(const Geometry* geometry) {
  if ((geometry->flags & kGeometryNative) != 0 || geometry->numVertices <= 0) return 0;
  size_t bytes = 12 * static_cast<size_t>(geometry->numVertices);
  if ((geometry->flags & kGeometryNormals) != 0) bytes *= 2;
  return bytes;
}

}  // namespace

// An explicit count in the format wins over the texture flags: a count of 3 gives 3 whichever
// flags are set. The flags decide only when the count is zero.
int32_t GeometryFormatTexCoordSets(uint32_t format) {
  const int32_t fromBits = static_cast<int32_t>((format & kGeometryTexCoordSetsMask) >> 16);
  if (fromBits != 0) return fromBits;
  if ((format & kGeometryTextured2) != 0) return 2;
  return (format & kGeometryTextured) != 0 ? 1 : 0;
}

Geometry* GeometryCreate(int32_t numVertices, int32_t numTriangles, uint32_t format) {
  if (numVertices < 0 || numTriangles < 0) return nullptr;
  // A triangle is eight bytes, three vertex indices and a material index of 16 bits each, so
  // larger vertex numbers could not be stored.
  if (numVertices >= 65536) {
    ErrorRaise(kPluginIdWorld, 6);
    return nullptr;
  }
  const int32_t sets = GeometryFormatTexCoordSets(format);
  if (sets > kGeometryMaxTexCoordSets) {
    ErrorRaise(kPluginIdCore, kErrorBadArgument);
    return nullptr;
  }
  // The texture flag is set anew from the set count, so it agrees with it even when the format
  // gave only a count. The count itself is kept in numTexCoordSets.
  const uint32_t flags = (format & 0x7B) | (sets == 1 ? kGeometryTextured : 0u) |
                         (sets > 1 ? kGeometryTextured2 : 0u) | (format & 0x0F000000);
  const bool native = (flags & kGeometryNative) != 0;
  const uint64_t v = static_cast<uint64_t>(numVertices);
  // Summed in 64 bits so that the limit check below sees the true size. For 100 prelit vertices
  // with one set and 50 triangles, 400 + 800 + 400 = 1600 bytes follow the object.
  uint64_t size = g_registry.currentSize;
  if (!native) {
    if ((flags & kGeometryPrelit) != 0) size += 4 * v;
    size += 8 * static_cast<uint64_t>(sets) * v + 8 * static_cast<uint64_t>(numTriangles);
  }
  if (size > 0x7FFFFFFF) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  // Zeroed memory matters: arrays that are not laid out below stay null, and
  // GeometryAddMorphTargets takes a null morphTargets to mean a first allocation.
  void* block = EngineCalloc(1, static_cast<size_t>(size), kGeometryHint);
  if (block == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  auto* geometry = static_cast<Geometry*>(block);
  geometry->header.type = kObjectTypeGeometry;
  geometry->flags = flags;
  geometry->refCount = 1;
  geometry->numTriangles = numTriangles;
  geometry->numVertices = numVertices;
  geometry->numTexCoordSets = sets;
  MaterialListInit(&geometry->materials);
  if (!native) {
    // The arrays start behind the plug-in data and must follow the same terms as the size sum. In
    // the example above, colours lie at 0, texture coordinates at 400 and triangles at 1200.
    uint8_t* at = static_cast<uint8_t*>(block) + g_registry.currentSize;
    if ((flags & kGeometryPrelit) != 0 && numVertices > 0) {
      geometry->preLitColors = reinterpret_cast<MaterialColor*>(at);
      at += 4 * v;
    }
    for (int32_t s = 0; s < sets; ++s) {
      if (numVertices > 0) geometry->texCoords[s] = reinterpret_cast<TexCoords*>(at);
      at += 8 * v;
    }
    if (numTriangles > 0) {
      geometry->triangles = reinterpret_cast<GeometryTriangle*>(at);
      // Zero would name the first material, so the zeroed memory is not enough here.
      for (int32_t t = 0; t < numTriangles; ++t) geometry->triangles[t].matIndex = kGeometryNoMaterial;
    }
  }
  // No plug-in has been constructed yet, so freeing the block is the whole cleanup.
  if (GeometryAddMorphTargets(geometry, 1) < 0) {
    EngineFree(block);
    return nullptr;
  }
  PluginRegistryConstructObject(&g_registry, geometry);
  return geometry;
}

// Even without vertices there is one morph target, which holds the sphere with the given radius.
Geometry* GeometryCreateEmpty(float radius) {
  Geometry* geometry = GeometryCreate(0, 0, 0);
  if (geometry == nullptr) return nullptr;
  geometry->morphTargets[0].boundingSphere.radius = radius;
  if (GeometryBuildMeshes(geometry) == nullptr) {
    GeometryDestroy(geometry);
    return nullptr;
  }
  return geometry;
}

// Returns the index of the first new target, or -1 on failure with the geometry unchanged. A count
// of zero or less adds nothing and returns the current number. The block may move, so pointers to
// targets or their vertices must be fetched again after a call.
int32_t GeometryAddMorphTargets(Geometry* geometry, int32_t count) {
  if (count <= 0) return geometry->numMorphTargets;
  const uint64_t old = static_cast<uint64_t>(geometry->numMorphTargets);
  const uint64_t total = old + static_cast<uint64_t>(count);
  const size_t data = MorphDataBytes(geometry);
  // Cannot wrap in 64 bits: total is below 2^32, and one target's data stays under 24 * 65536
  // bytes.
  const uint64_t bytes = total * (sizeof(MorphTarget) + data);
  if (total > 0x7FFFFFFF || bytes > 0x7FFFFFFF) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return -1;
  }
  void* block = geometry->morphTargets == nullptr
                    ? EngineMalloc(static_cast<size_t>(bytes), kGeometryHint)
                    : EngineRealloc(geometry->morphTargets, static_cast<size_t>(bytes), kGeometryHint);
  if (block == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return -1;
  }
  // Growing from 2 to 3 targets moves the old data from behind record 2 to behind record 3. The
  // ranges can overlap, hence memmove, and it must run before the new records are written, since
  // they cover the start of the old data.
  auto* base = static_cast<uint8_t*>(block);
  // The earlier targets' vertex data moves up behind the new records.
  std::memmove(base + total * sizeof(MorphTarget), base + old * sizeof(MorphTarget), old * data);
  std::memset(base + total * sizeof(MorphTarget) + old * data, 0, static_cast<size_t>(count) * data);
  auto* targets = static_cast<MorphTarget*>(block);
  uint8_t* at = base + total * sizeof(MorphTarget);
  const bool normals = (geometry->flags & kGeometryNormals) != 0;
  // Old records are visited too, because their vertex pointers refer to the place before the move;
  // their spheres are kept.
  for (uint64_t i = 0; i < total; ++i) {
    if (i >= old) {
      targets[i].boundingSphere = Sphere();
    }
    targets[i].parentGeometry = geometry;
    targets[i].vertices = nullptr;
    targets[i].normals = nullptr;
    if (data > 0) {
      targets[i].vertices = reinterpret_cast<Vector3*>(at);
      // Positions fill the first half of a target's data and normals the second: of 2400 bytes,
      // the normals start at 1200.
      at += data / (normals ? 2 : 1);
      if (normals) {
        targets[i].normals = reinterpret_cast<Vector3*>(at);
        at += data / 2;
      }
    }
  }
  geometry->morphTargets = targets;
  geometry->numMorphTargets = static_cast<int32_t>(total);
  return static_cast<int32_t>(old);
}

// A material already in the list is reused, so triangles sharing it share one index. Null with the
// triangle unchanged means the list could not grow. Meshes already built are not touched.
Geometry* GeometryTriangleSetMaterial(Geometry* geometry, GeometryTriangle* triangle, Material* material) {
  if (material == nullptr) {
    triangle->matIndex = kGeometryNoMaterial;
    return geometry;
  }
  int32_t index = MaterialListFind(&geometry->materials, material);
  if (index < 0) index = MaterialListAppend(&geometry->materials, material);
  if (index < 0) return nullptr;
  triangle->matIndex = static_cast<uint16_t>(index);
  return geometry;
}

// A null from the callback ends the walk. The count is read again each time, so materials appended
// by the callback are visited as well.
Geometry* GeometryForAllMaterials(Geometry* geometry, MaterialCallback callback, void* data) {
  for (int32_t i = 0; i < geometry->materials.count; ++i)
    if (callback(geometry->materials.materials[i], data) == nullptr) break;
  return geometry;
}

Geometry* GeometryLock(Geometry* geometry, uint16_t lockFlags) {
  geometry->lockFlags |= lockFlags;
  if ((lockFlags & kGeometryLockTriangles) != 0 && geometry->meshHeader != nullptr) {
    MeshHeaderDestroy(geometry->meshHeader);
    geometry->meshHeader = nullptr;
  }
  return geometry;
}

// Does nothing while a mesh header exists. On failure the geometry stays without one, and the call
// can be repeated after the triangles are corrected.
Geometry* GeometryBuildMeshes(Geometry* geometry) {
  if (geometry->meshHeader != nullptr) return geometry;
  const MaterialList* list = &geometry->materials;
  if (list->count == 0) {
    geometry->meshHeader = MeshHeaderGetEmpty();
    return geometry;
  }
  // Triangles set through the API are checked here, not trusted.
  for (int32_t t = 0; t < geometry->numTriangles; ++t) {
    // Both bounds are exclusive: 2 materials and 100 vertices allow material 0 to 1 and vertices 0
    // to 99. All triangles are checked before the builder exists, so a bad one leaves nothing to
    // undo, and the material lookup below stays in range.
    const GeometryTriangle& triangle = geometry->triangles[t];
    bool valid = triangle.matIndex < list->count;
    for (int k = 0; k < 3; ++k) valid = valid && triangle.vertIndex[k] < geometry->numVertices;
    if (!valid) {
      ErrorRaise(kPluginIdCore, kErrorBadArgument);
      return nullptr;
    }
  }
  MeshBuilder* builder = MeshBuilderCreate(static_cast<uint32_t>(geometry->numTriangles));
  if (builder == nullptr) return nullptr;
  for (int32_t t = 0; t < geometry->numTriangles; ++t) {
    const GeometryTriangle& triangle = geometry->triangles[t];
    MeshBuilderAddTriangle(builder, MaterialListGet(list, triangle.matIndex), triangle.vertIndex[0],
                           triangle.vertIndex[1], triangle.vertIndex[2], triangle.matIndex, 0, 0, 0);
  }
  MeshBuilderAssignKeys(builder, list);
  MeshHeader* header = MeshBuilderBuildMeshHeader(builder, geometry->flags & kGeometryTriStrip);
  if (header == nullptr) {
    MeshBuilderDestroy(builder);
    return nullptr;
  }
  geometry->meshHeader = header;
  return geometry;
}

Geometry* GeometryAddRef(Geometry* geometry) {
  ++geometry->refCount;
  return geometry;
}

// Drops one reference and frees the object with the last: a count of 2 goes to 1 and the geometry
// lives on. The result is 1 in both cases, so it does not tell whether the object is gone.
int32_t GeometryDestroy(Geometry* geometry) {
  if (geometry->refCount - 1 > 0) {
    --geometry->refCount;
    return 1;
  }
  GeometryFreeInstanceData(geometry);
  geometry->lockFlags = kGeometryLockAll;
  if (geometry->meshHeader != nullptr) MeshHeaderDestroy(geometry->meshHeader);
  geometry->meshHeader = nullptr;
  // Plug-in destructors run while morph targets, materials and triangles still exist, but the mesh
  // header is already gone.
  PluginRegistryDestructObject(&g_registry, geometry);
  if (geometry->morphTargets != nullptr) EngineFree(geometry->morphTargets);
  MaterialListDeinit(&geometry->materials);
  // Colours, texture coordinates and triangles lie in this block and go with it.
  EngineFree(geometry);
  return 1;
}

// Register before the first geometry is created: arrays are placed at the registry's size at
// creation, so plug-in data added later would fall on the arrays of existing objects.
int32_t GeometryRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                               PluginDestructor destructor, PluginCopy copy) {
  return PluginRegistryRegister(&g_registry, size, pluginId, constructor, destructor, copy);
}

int32_t GeometryRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                     PluginStreamGetSize getSize) {
  return PluginRegistryAttachStream(&g_registry, pluginId, read, write, getSize);
}

PluginRegistry* GeometryGetRegistry() { return &g_registry; }

// The registry is a static object that opening and closing leave alone, so plug-ins registered
// before the open stay registered.
void* GeometryModuleOpen(void* instance, int32_t, int32_t) {
  ++g_openCount;
  return instance;
}

void* GeometryModuleClose(void* instance, int32_t, int32_t) {
  --g_openCount;
  return instance;
}

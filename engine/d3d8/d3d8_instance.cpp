// Instance headers: their creation and destruction, the index buffers, and
// the default render callback.
#include "engine/d3d8/d3d8_instance.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "engine/core/camera.h"
#include "engine/core/memory.h"
#include "engine/core/pipeline.h"
#include "engine/core/resource_arena.h"
#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_image_conversion.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "engine/d3d8/d3d8_vertex_pools.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/world.h"

namespace {

// With this flag set a mesh has no index buffer: its vertices lie one after another in draw order,
// and numIndices counts vertices.
constexpr uint32_t kMeshUnindexed = 0x100;
constexpr uint32_t kInstanceHint = 0x3050D;

}  // namespace

D3D8InstanceHeader* D3D8InstanceHeaderOf(ResourceArenaEntry* entry) {
  return static_cast<D3D8InstanceHeader*>(ResourceArenaData(entry));
}

uint32_t D3D8InstanceHeaderBytes(uint32_t meshes) {
  // The records follow the header in the same block, which is what D3D8InstanceRecords counts on
  // when it steps one header past the start.
  return static_cast<uint32_t>(sizeof(D3D8InstanceHeader) + meshes * sizeof(D3D8MeshRecord));
}

// Works in three passes: the indices are made relative to firstVertex, each triangle is turned and
// given a sort key, and the turned triangles are copied back into `out` in key order. With
// firstVertex 10, the triangle 12, 10, 11 becomes 2, 0, 1 and is then turned to 0, 1, 2.
std::vector<uint16_t> D3D8MeshBufferIndices(const Mesh& mesh, uint32_t firstVertex, bool triangleList) {
  std::vector<uint16_t> out(mesh.numIndices);
  // firstVertex must not be above any index of the mesh, or the difference wraps round in 16 bits.
  // D3D8InstanceHeaderCreate passes the smallest index.
  for (uint32_t i = 0; i < mesh.numIndices; ++i) out[i] = static_cast<uint16_t>(mesh.indices[i] - firstVertex);
  // In a strip each triangle shares indices with its neighbours, so the order is the shape and has
  // to stay.
  if (!triangleList) return out;
  const size_t triangles = out.size() / 3;
  // Sort keys: smallest, middle and largest index above the triangle's
  // place, so that equal triangles keep their order; kept between calls,
  // since instancing runs for every mesh.
  static thread_local std::vector<uint64_t> keys;
  // The turned triangles need a buffer of their own, since the sorted copy overwrites `out` while
  // later triangles are still to be read.
  static thread_local std::vector<uint16_t> turned;
  keys.resize(triangles);
  turned.resize(triangles * 3);
  for (size_t t = 0; t < triangles; ++t) {
    const uint16_t v[3] = {out[t * 3], out[t * 3 + 1], out[t * 3 + 2]};
    uint16_t* tri = &turned[t * 3];
    // Turning keeps the winding, which sorting the three would reverse for
    // every odd order. Chosen without branches: the orders are random.
    static constexpr uint8_t kTurn[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
    // Each bracket is 0 or 1, so turn is the place of the smallest index. For 5, 2, 9 it is 1,
    // giving 2, 9, 5; for 5, 9, 2 it is 2, giving 2, 5, 9. The `<=` in one bracket against the `<`
    // in the other keeps both from being 1 on a tie, as turn 3 would read past kTurn.
    const unsigned turn = ((v[1] < v[0]) & (v[1] <= v[2])) + 2 * ((v[2] < v[0]) & (v[2] < v[1]));
    tri[0] = v[kTurn[turn][0]];
    tri[1] = v[kTurn[turn][1]];
    tri[2] = v[kTurn[turn][2]];
    // Only the key sees these two in order; tri[1] and tri[2] themselves stay as the winding has
    // them.
    const uint64_t mid = std::min(tri[1], tri[2]), max = std::max(tri[1], tri[2]);
    keys[t] = static_cast<uint64_t>(tri[0]) << 32 | mid << 16 | max;
  }
  // Ties keep the triangles' order: stable when the triangle's place fits
  // beside the key in one word, which sorts fastest.
  if (triangles <= 0x10000) {
    // The key fills 48 bits, so shifting by 16 loses nothing and leaves room for places 0 to
    // 0xFFFF, which is why 0x10000 triangles is the limit for this branch.
    for (size_t t = 0; t < triangles; ++t) keys[t] = keys[t] << 16 | t;
    std::sort(keys.begin(), keys.end());
    // The low 16 bits give back the triangle's place in `turned`; 6 bytes are its three indices.
    for (size_t t = 0; t < triangles; ++t) std::memcpy(&out[t * 3], &turned[(keys[t] & 0xFFFF) * 3], 6);
  } else {
    // Pairs compare by key first and by place second, so the order is the same as in the one-word
    // branch.
    std::vector<std::pair<uint64_t, uint32_t>> pairs(triangles);
    for (size_t t = 0; t < triangles; ++t) pairs[t] = {keys[t], static_cast<uint32_t>(t)};
    std::sort(pairs.begin(), pairs.end());
    for (size_t t = 0; t < triangles; ++t) std::memcpy(&out[t * 3], &turned[pairs[t].second * 3], 6);
  }
  // A count that is no multiple of three keeps its last indices where they
  // were.
  return out;
}

int32_t D3D8IndexBufferFill(IDirect3DIndexBuffer8* buffer, const std::vector<uint16_t>& indices) {
  if (buffer == nullptr) return 0;
  // Nothing to copy counts as success. It must not reach Lock, where a size of 0 means the whole
  // buffer.
  if (indices.empty()) return 1;
  BYTE* data = nullptr;
  const UINT bytes = static_cast<UINT>(indices.size() * 2);
  if (buffer->Lock(0, bytes, &data, D3DLOCK_NOSYSLOCK) != D3D_OK || data == nullptr) return 0;
  std::memcpy(data, indices.data(), bytes);
  buffer->Unlock();
  return 1;
}

uint32_t D3D8ModulatedColour(const uint8_t* rgba, const uint8_t* material, bool modulate) {
  uint32_t c[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
  // A white material is skipped because it changes nothing: c * 256 / 256 is c. Otherwise a
  // channel of 200 with a material value of 127 gives 200 * 128 / 256 = 100.
  if (modulate && !(material[0] == 255 && material[1] == 255 && material[2] == 255 && material[3] == 255)) {
    for (int k = 0; k < 4; ++k) c[k] = c[k] * (material[k] + 1u) / 256u;
  }
  // D3DCOLOR has alpha in the top byte, then red, green and blue, so the bytes 1, 2, 3, 4 become
  // 0x04010203.
  return c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2];
}

void D3D8MeshRecordRelease(D3D8MeshRecord* record) {
  if (record->indexBuffer != nullptr) {
    // The buffer is forgotten while the pointer still names a live object, then released. Clearing
    // the pointer makes a second call on the record harmless.
    D3D8ForgetBuffer(record->indexBuffer);
    record->indexBuffer->Release();
    record->indexBuffer = nullptr;
  }
  D3D8MeshRecordReleaseVertices(record);
}

void D3D8MeshRecordReleaseVertices(D3D8MeshRecord* record) {
  if (record->vertexBuffer != nullptr) {
    // The byte size is worked out again from the record, for instance 100 vertices of 32 bytes as
    // 3200, so vertexCount and stride must still be those the range was made with.
    const uint32_t size = record->vertexCount * record->stride;
    if (record->pooled != 0) {
      // A shader word that is no vertex format names a stride alone.
      if ((record->vertexShader & 1) != 0 && (record->vertexShader & D3DFVF_POSITION_MASK) == 0) {
        // Here the stride alone chooses the pool; the other branch goes by the vertex format.
        D3D8StrideVertexBufferDestroy(record->stride, size, record->vertexBuffer, record->baseVertex);
      } else {
        D3D8VertexBufferDestroy(record->vertexShader, size, record->vertexBuffer, record->baseVertex);
      }
    } else {
      D3D8VertexBufferRelease(record->vertexBuffer);
    }
    record->vertexBuffer = nullptr;
  }
}

int32_t D3D8InstanceForAllMeshes(void* object, D3D8InstanceHeader* header, D3D8MeshRecord* records,
                                 D3D8MeshRecordCallback callback) {
  for (uint16_t i = 0; i < header->meshCount; ++i)
    if (callback(object, &records[i], 1) == 0) return 0;
  return 1;
}

void D3D8InstanceHeaderDestroy(ResourceArenaEntry* entry) {
  D3D8InstanceHeader* header = D3D8InstanceHeaderOf(entry);
  D3D8MeshRecord* records = D3D8InstanceRecords(header);
  for (uint16_t i = 0; i < header->meshCount; ++i) D3D8MeshRecordRelease(&records[i]);
  // With no meshes left, running the callback again finds nothing to release. The entry's own
  // memory is not freed here.
  header->meshCount = 0;
}

void IndexRangeMinMax(const uint16_t* indices, uint32_t count, uint16_t* smallest, uint16_t* largest) {
  // The starting values are the wrong way round on purpose, so that the first index replaces both.
  uint16_t lo = 0xFFFF, hi = 0;
  for (uint32_t k = 0; k < count; ++k) {
    lo = std::min(lo, indices[k]);
    hi = std::max(hi, indices[k]);
  }
  // Without this an empty range would report 0xFFFF as its smallest index.
  if (count == 0) lo = 0;
  *smallest = lo;
  *largest = hi;
}

// Allocates the block, constructs all records, then gives each mesh its vertex range and index
// buffer, and only then calls `instance`, which can therefore rely on firstVertex, vertexCount and
// the material being filled in. The first failure ends the loop and everything made so far is
// undone.
ResourceArenaEntry* D3D8InstanceHeaderCreate(void* object, void* owner, ResourceArenaEntry** slot,
                                             const MeshHeader* meshes, D3D8InstanceCallback instance, bool keep) {
  const uint32_t count = meshes->numMeshes;
  const uint32_t bytes = D3D8InstanceHeaderBytes(count);
  ResourceArenaEntry* entry = nullptr;
  if (keep) {
    void* block = EngineMalloc(sizeof(ResourceArenaEntry) + bytes, kInstanceHint);
    if (block == nullptr) return nullptr;
    // A kept entry does not come from ResourceArenaAlloc, so its size and destroy callback are
    // filled in by hand; the data shares the one block with the entry.
    entry = new (block) ResourceArenaEntry();
    entry->size = bytes;
    entry->destroy = D3D8InstanceHeaderDestroy;
  } else {
    entry = ResourceArenaAlloc(owner, slot, bytes, D3D8InstanceHeaderDestroy);
    if (entry == nullptr) return nullptr;
  }
  D3D8InstanceHeader* header = new (ResourceArenaData(entry)) D3D8InstanceHeader();
  header->serial = meshes->serialNumber;
  header->meshCount = static_cast<uint16_t>(count);
  D3D8MeshRecord* records = D3D8InstanceRecords(header);
  // Every record starts with null buffers before anything below can fail, because the destroy
  // callback walks all of them, including those the loop never reached.
  for (uint32_t i = 0; i < count; ++i) new (&records[i]) D3D8MeshRecord();
  if (slot != nullptr) *slot = entry;

  const bool unindexed = (meshes->flags & kMeshUnindexed) != 0;
  const bool strip = (meshes->flags & kMeshTriangleStrip) != 0;
  const Mesh* mesh = MeshHeaderGetMeshes(meshes);
  bool ok = true;
  uint32_t runOn = 0;
  for (uint32_t i = 0; i < count && ok; ++i) {
    D3D8MeshRecord& r = records[i];
    if (unindexed) {
      // Without indices the ranges simply follow each other: meshes of 30 and 12 vertices start at
      // 0 and 30.
      r.firstVertex = runOn;
      r.vertexCount = mesh[i].numIndices;
      runOn += mesh[i].numIndices;
    } else if (mesh[i].numIndices > 0) {
      uint16_t lo = 0, hi = 0;
      IndexRangeMinMax(mesh[i].indices, mesh[i].numIndices, &lo, &hi);
      r.firstVertex = lo;
      // The range takes in every vertex between the two ends, used or not. Indices from 10 to 25
      // give firstVertex 10 and 16 vertices. A mesh without indices keeps a count of 0, and the
      // default render callback passes over it.
      r.vertexCount = static_cast<uint32_t>(hi - lo) + 1;
    }
    r.material = mesh[i].material;
    r.indexCount = mesh[i].numIndices;
    r.primitiveType = strip ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLELIST;
    if (!unindexed && r.indexCount > 0) {
      // The buffer is stored in the record before it is filled, so a failed fill still has it
      // released by the destroy callback. Strips keep their index order, hence `!strip`.
      ok = D3D8IndexBufferCreate(r.indexCount, &r.indexBuffer) != 0 &&
           D3D8IndexBufferFill(r.indexBuffer, D3D8MeshBufferIndices(mesh[i], r.firstVertex, !strip)) != 0;
    }
  }
  // A null callback counts as success and leaves the records without vertex buffers.
  if (ok) ok = instance == nullptr || instance(object, header, meshes, false) != 0;
  if (!ok) {
    // Freeing runs the destroy callback, which gives back what was made.
    ResourceArenaFree(entry);
    // The slot was set above, so it has to be cleared or it would point at the freed entry.
    if (slot != nullptr) *slot = nullptr;
    return nullptr;
  }
  return entry;
}

PipelineNodeDefinition D3D8AllInOneNodeDefinition(const char* name, PipelineNodeBody body, PipelineNodeInit init) {
  PipelineNodeDefinition definition;
  definition.name = name;
  definition.body = body;
  definition.nodeInit = init;
  // This size is what gives the node the private data that D3D8AllInOneNodeInit fills in.
  definition.privateDataSize = sizeof(D3D8NodeCallbacks);
  return definition;
}

int32_t D3D8AllInOneNodeInit(PipelineNode* node, D3D8InstanceCallback instance, D3D8InstanceCallback reinstance,
                             D3D8LightingCallback lighting) {
  auto* callbacks = static_cast<D3D8NodeCallbacks*>(node->privateData);
  if (callbacks == nullptr) return 0;
  callbacks->instance = instance;
  callbacks->reinstance = reinstance;
  callbacks->lighting = lighting;
  // The default is in place from the start, so D3D8WorldSectorSetRenderCallback is needed only to
  // replace it.
  callbacks->render = D3D8DefaultRenderCallback;
  return 1;
}

void D3D8WorldSectorSetRenderCallback(PipelineNode* node, D3D8RenderCallback callback) {
  if (node == nullptr || node->privateData == nullptr) return;
  // The private data is cast unchecked, so the node must be one that keeps D3D8NodeCallbacks
  // there.
  static_cast<D3D8NodeCallbacks*>(node->privateData)->render = callback;
}

bool D3D8BoxOutsideFrustum(const Camera* camera, const BoundingBox& box) {
  for (const FrustumPlane& plane : camera->frustumPlanes) {
    // The corner furthest inside (against the normal) still outside.
    const Vector3 corner{plane.closestX != 0 ? box.inf.x : box.sup.x, plane.closestY != 0 ? box.inf.y : box.sup.y,
                         plane.closestZ != 0 ? box.inf.z : box.sup.z};
    // If even this corner is beyond the plane, the whole box is. For the normal (1, 0, 0) and
    // distance 10, a box from x 12 to 20 is tested at 12 and is outside. A box outside the frustum
    // but across every plane still gives false, which costs a draw and loses no picture.
    if (VectorDot(plane.plane.normal, corner) > plane.plane.distance) return true;
  }
  return false;
}

namespace {

// Whether the object stands wholly inside the current camera's frustum.
bool WhollyInside(const Camera* camera, void* object, uint8_t type) {
  // Without a camera the answer is false, which leaves clipping on.
  if (camera == nullptr) return false;
  return type == 1 ? FrustumTestSphere(camera, AtomicGetWorldBoundingSphere(static_cast<Atomic*>(object))) != 0
                   : FrustumTestBox(camera, &static_cast<WorldSector*>(object)->boundingBox) != 0;
}

}  // namespace

void D3D8SetClippingFor(void* object, uint8_t type) {
  const auto* camera = static_cast<const Camera*>(D3D8Globals.currentCamera);
  D3D8RenderStateSet(D3DRS_CLIPPING, WhollyInside(camera, object, type) ? 0u : 1u);
}

// Sets the states shared by the whole object first, then goes through the records setting texture,
// alpha and material before each draw, and finally puts back the states changed for black drawing.
// Whether the object is lit is read from D3DRS_LIGHTING, so the lighting callback has to run
// before this one.
void D3D8DefaultRenderCallback(D3D8InstanceHeader* header, void* object, uint8_t type, uint32_t flags) {
  if (header == nullptr || header->meshCount == 0) return;
  D3D8MeshRecord* records = D3D8InstanceRecords(header);
  uint32_t lighting = 0;
  D3D8RenderStateGet(D3DRS_LIGHTING, &lighting);
  const bool prelit = (flags & kGeometryPrelit) != 0;
  const bool factor = lighting == 0 && !prelit;
  uint32_t dither = 0, shade = 0;
  if (lighting != 0) {
    D3D8RenderStateSet(D3DRS_COLORVERTEX, prelit ? 1u : 0u);
    // Prelit colours enter as emission, so they are added to what the lights give instead of being
    // scaled by it.
    D3D8RenderStateSet(D3DRS_EMISSIVEMATERIALSOURCE, prelit ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
  } else if (factor) {
    // Unlit geometry without colours draws black, in the texture factor.
    D3D8RenderStateGet(D3DRS_DITHERENABLE, &dither);
    D3D8RenderStateGet(D3DRS_SHADEMODE, &shade);
    D3D8RenderStateSet(D3DRS_TEXTUREFACTOR, 0xFF000000u);
    D3D8RenderStateSet(D3DRS_DITHERENABLE, 0);
    D3D8RenderStateSet(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  }

  const auto* camera = static_cast<const Camera*>(D3D8Globals.currentCamera);
  const bool inside = WhollyInside(camera, object, type);
  D3D8RenderStateSet(D3DRS_CLIPPING, inside ? 0u : 1u);

  const bool textured = (flags & (kGeometryTextured | kGeometryTextured2)) != 0;
  // Makes stage 0 take its colour from the texture factor alone, ignoring texture and vertex
  // colour.
  auto factorStage = [] {
    D3D8TextureStageStateSet(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    D3D8TextureStageStateSet(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    D3D8TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  };
  if (!textured) {
    D3D8SetStageRaster(nullptr, 0);
    if (factor) factorStage();
  }
  D3D8SetPixelShaderCached(0);
  // One vertex format is set for the whole object, so all its records must share that of the
  // first.
  D3D8SetVertexShaderCached(records[0].vertexShader);

  // Records drawn from the same buffer with the same stride set the stream once; their baseVertex
  // tells them apart. Null makes the first drawn record set it.
  const IDirect3DVertexBuffer8* stream = nullptr;
  uint32_t streamStride = 0;
  for (uint16_t i = 0; i < header->meshCount; ++i) {
    const D3D8MeshRecord& r = records[i];
    if (r.vertexBuffer == nullptr || r.vertexCount == 0) continue;
    const Material* material = r.material;
    const uint8_t white[4] = {255, 255, 255, 255};
    const uint8_t* colour = material != nullptr ? &material->color.red : white;
    if (textured) {
      D3D8SetTextureRaster(material != nullptr ? material->texture : nullptr, 0);
      // Comes after the mesh's raster is set, so that the texture factor has the last word on the
      // stage.
      if (factor) factorStage();
    }
    // Blending is needed when either source can be translucent: a vertex colour or the material's
    // own alpha.
    const uint32_t alpha = r.vertexAlpha != 0 || colour[3] < 255 ? 1u : 0u;
    if (D3D8EngineStates().vertexAlpha != alpha)
      D3D8RenderStateSetByEngineState(kEngineStateVertexAlphaEnable, reinterpret_cast<void*>(uintptr_t{alpha}));
    if (lighting != 0) {
      // Direct3D takes a lit vertex's alpha from the diffuse source, so vertex alpha shows only if
      // that source is the vertex colour.
      D3D8RenderStateSet(D3DRS_DIFFUSEMATERIALSOURCE, r.vertexAlpha != 0 ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
      D3D8SurfaceProperties surface;
      if (material != nullptr) {
        surface.ambient = material->surfaceProperties.ambient;
        surface.specular = material->surfaceProperties.specular;
        surface.diffuse = material->surfaceProperties.diffuse;
      }
      D3D8SetMaterialCached(colour, surface, (flags & kGeometryModulateMaterialColor) != 0);
    }
    // A mesh of an object that crosses the frustum may lie wholly outside
    // it: its states are set as for a drawn one, the draw is left out.
    if (!inside && r.bounded != 0 && camera != nullptr && D3D8BoxOutsideFrustum(camera, r.bounds)) continue;
    if (r.vertexBuffer != stream || r.stride != streamStride) {
      D3D8SetStreamSourceCached(0, r.vertexBuffer, r.stride);
      stream = r.vertexBuffer;
      streamStride = r.stride;
    }
    const auto primitive = static_cast<D3DPRIMITIVETYPE>(r.primitiveType);
    if (r.indexBuffer != nullptr) {
      // Direct3D 8 takes the base vertex with the index buffer and adds it to each index. Indices
      // 10 to 25 are stored as 0 to 15, so with a base of 400 they read vertices 400 to 415.
      D3D8SetIndicesCached(r.indexBuffer, r.baseVertex);
      D3D8DrawIndexedPrimitive(primitive, 0, r.vertexCount, 0, r.indexCount);
    } else {
      D3D8DrawPrimitive(primitive, r.baseVertex, r.vertexCount);
    }
  }

  if (factor) {
    D3D8RenderStateSet(D3DRS_DITHERENABLE, dither);
    D3D8RenderStateSet(D3DRS_SHADEMODE, shade);
    // Back to the usual stage: texture times diffuse when a raster is set, diffuse alone when not.
    D3D8TextureStageStateSet(0, D3DTSS_COLOROP, D3D8GetStageRaster(0) != nullptr ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    D3D8TextureStageStateSet(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  }
}

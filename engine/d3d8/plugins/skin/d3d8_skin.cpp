// The skin node: instancing in the bind pose, the per-draw blend into the
// atomic's vertex ranges, lighting, the world matrix with the
// NORMALIZENORMALS rule, and the default render callback.
#include "engine/d3d8/plugins/skin/d3d8_skin.h"

#include <cstring>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/pipeline.h"
#include "engine/core/resource_arena.h"
#include "engine/d3d8/d3d8_atomic_pipeline.h"
#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_instance.h"
#include "engine/d3d8/d3d8_lighting.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "engine/d3d8/d3d8_vertex_pools.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "engine/world/plugins/skin/skin.h"
#include "engine/world/plugins/skin/skin_blend.h"
#include "engine/world/world.h"

namespace {

// The instance header's spare word: the records' own ranges hold a blend
// rather than the bind pose.
enum : uint32_t { kOwnRangesBlended = 1 };

Pipeline* g_pipeline = nullptr;
// The device's hardware transform and lighting, read when the module opens.
bool g_hardwareTnL = false;
SkinPaletteKey g_key;
std::vector<Matrix> g_palette;
uint32_t g_computations = 0;

// Writes a record's vertices from the given positions and normals (the
// bind pose, or the blended ones), with the geometry's colours and
// texture coordinates, at `out`; false for a vertex the geometry lacks.
bool WriteVertices(const Geometry* geometry, const Vector3* positions, const Vector3* normals, D3D8MeshRecord* r,
                   BYTE* out) {
  const bool withNormals = (r->vertexShader & D3DFVF_NORMAL) != 0;
  const bool prelit = (r->vertexShader & D3DFVF_DIFFUSE) != 0;
  const int32_t sets = static_cast<int32_t>((r->vertexShader & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  const uint8_t white[4] = {255, 255, 255, 255};
  const uint8_t* material = r->material != nullptr ? &r->material->color.red : white;
  const bool modulate = (geometry->flags & kGeometryModulateMaterialColor) != 0;
  bool alpha = false;
  for (uint32_t j = 0; j < r->vertexCount; ++j) {
    const uint32_t v = r->firstVertex + j;
    if (v >= static_cast<uint32_t>(geometry->numVertices)) return false;
    std::memcpy(out, &positions[v], 12);
    out += 12;
    if (withNormals) {
      const Vector3 n = normals != nullptr ? normals[v] : Vector3{};
      std::memcpy(out, &n, 12);
      out += 12;
    }
    if (prelit) {
      const uint8_t* c = geometry->preLitColors != nullptr ? &geometry->preLitColors[v].red : white;
      if (c[3] < 255) alpha = true;
      const uint32_t colour = D3D8ModulatedColour(c, material, modulate);
      std::memcpy(out, &colour, 4);
      out += 4;
    }
    for (int32_t s = 0; s < sets; ++s) {
      const TexCoords uv = geometry->texCoords[s] != nullptr ? geometry->texCoords[s][v] : TexCoords{0.0f, 0.0f};
      std::memcpy(out, &uv, 8);
      out += 8;
    }
  }
  r->vertexAlpha = alpha ? 1 : 0;
  return true;
}

// The record's own pooled range.
bool FillRecord(const Geometry* geometry, const Vector3* positions, const Vector3* normals, D3D8MeshRecord* r) {
  const uint32_t size = r->vertexCount * r->stride;
  if (size == 0) return true;
  BYTE* data = nullptr;
  if (r->vertexBuffer == nullptr ||
      r->vertexBuffer->Lock(r->baseVertex * r->stride, size, &data, D3DLOCK_NOSYSLOCK) != D3D_OK || data == nullptr)
    return false;
  const bool ok = WriteVertices(geometry, positions, normals, r, data);
  r->vertexBuffer->Unlock();
  return ok;
}

// Where each record draws from this time: its own range, or room in the
// driver's dynamic vertex ring.
struct Draw {
  IDirect3DVertexBuffer8* buffer;
  uint32_t baseVertex;
};

// Instancing: every mesh gets its own pooled range, filled from morph
// target 0, so that an atomic the blend never moves draws in its bind pose.
int32_t SkinInstance(void* object, D3D8InstanceHeader* header, const MeshHeader*, bool reinstance) {
  auto* atomic = static_cast<Atomic*>(object);
  const Geometry* geometry = atomic->geometry;
  const uint32_t fvf = D3D8GeometryVertexFormat(geometry->flags, geometry->numTexCoordSets);
  const uint32_t stride = D3D8VertexSizeFromFVF(fvf);
  const MorphTarget& bind = geometry->morphTargets[0];
  D3D8MeshRecord* records = D3D8InstanceRecords(header);
  for (uint16_t i = 0; i < header->meshCount; ++i) {
    D3D8MeshRecord& r = records[i];
    if (!reinstance) {
      D3D8MeshRecordReleaseVertices(&r);
      r.vertexShader = fvf;
      r.stride = stride;
      const uint32_t size = r.vertexCount * stride;
      if (size == 0) continue;
      r.pooled = 1;
      if (D3D8VertexBufferCreate(fvf, size, &r.vertexBuffer, &r.baseVertex) == 0) return 0;
    }
    if (bind.vertices == nullptr || !FillRecord(geometry, bind.vertices, bind.normals, &r)) return 0;
  }
  return 1;
}

// The blend: the palette once per hierarchy update, frame and atomic
// frame, every vertex moved by its bones. With hardware transform and
// lighting the blended vertices go into the dynamic vertex ring and the
// records draw from there this time (`ring` gets where); without it they
// are written over the records' own ranges. Without a hierarchy nothing is
// blended and the records' ranges keep the bind pose.
bool SkinStep(Atomic* atomic, D3D8InstanceHeader* header, std::vector<Draw>* ring) {
  Geometry* geometry = atomic->geometry;
  const Skin* skin = SkinGeometryGetSkin(geometry);
  AnimHierarchy* hierarchy = SkinAtomicGetHierarchy(atomic);
  const MorphTarget& bind = geometry->morphTargets[0];
  D3D8MeshRecord* records = D3D8InstanceRecords(header);
  if (skin == nullptr || hierarchy == nullptr || skin->numVertices != geometry->numVertices ||
      bind.vertices == nullptr) {
    // Own ranges that hold an earlier blend go back to the bind pose.
    if ((header->reserved & kOwnRangesBlended) != 0) {
      for (uint16_t i = 0; i < header->meshCount; ++i)
        if (!FillRecord(geometry, bind.vertices, bind.normals, &records[i])) return false;
      header->reserved &= ~kOwnRangesBlended;
    }
    return true;
  }
  if (g_palette.size() != kSkinMaxBones) g_palette.assign(kSkinMaxBones, MatrixIdentityValue());
  Frame* frame = atomic->object.frame;
  if (frame != nullptr) FrameGetWorldMatrix(frame);
  if (SkinUpdateBoneMatrices(&g_key, skin, hierarchy, WorldGetFrameCounter(), frame, g_palette.data()))
    ++g_computations;
  const size_t n = static_cast<size_t>(geometry->numVertices);
  std::vector<Vector3> blended(2 * n);
  const bool normals = bind.normals != nullptr;
  // Positions and normals side by side, then split: the blend writes a
  // vertex's position at offset 0 and its normal at offset 12.
  SkinBlend(skin, g_palette.data(), bind.vertices, bind.normals, reinterpret_cast<uint8_t*>(blended.data()),
            2 * sizeof(Vector3), SkinBlendBestVariant());
  std::vector<Vector3> positions(n), blendedNormals(normals ? n : 0);
  for (size_t v = 0; v < n; ++v) {
    positions[v] = blended[2 * v];
    if (normals) blendedNormals[v] = blended[2 * v + 1];
  }
  const Vector3* outNormals = normals ? blendedNormals.data() : nullptr;
  if (!g_hardwareTnL) {
    header->reserved |= kOwnRangesBlended;
    for (uint16_t i = 0; i < header->meshCount; ++i)
      if (!FillRecord(geometry, positions.data(), outNormals, &records[i])) return false;
    return true;
  }
  ring->assign(header->meshCount, Draw{nullptr, 0});
  for (uint16_t i = 0; i < header->meshCount; ++i) {
    D3D8MeshRecord& r = records[i];
    if (r.vertexCount == 0) continue;
    IDirect3DVertexBuffer8* buffer = nullptr;
    uint32_t first = 0;
    uint8_t* data = nullptr;
    if (D3D8DynamicVertexBufferLock(r.stride, r.vertexCount, &buffer, &first, &data) == 0) return false;
    const bool ok = WriteVertices(geometry, positions.data(), outNormals, &r, data);
    D3D8DynamicVertexBufferUnlock(buffer);
    if (!ok) return false;
    (*ring)[i] = Draw{buffer, first};
  }
  return true;
}

int32_t SkinNodeBody(PipelineNode* node, const PipelineExecutionParameters* parameters) {
  auto* callbacks = static_cast<D3D8NodeCallbacks*>(node->privateData);
  auto* atomic = static_cast<Atomic*>(parameters->data);
  if (callbacks == nullptr || atomic == nullptr) return 0;
  Geometry* geometry = atomic->geometry;
  if (geometry == nullptr || geometry->numVertices == 0 || geometry->numMorphTargets == 0 ||
      geometry->meshHeader == nullptr || geometry->meshHeader->numMeshes == 0)
    return 1;
  const MeshHeader* meshes = geometry->meshHeader;
  const bool shared = geometry->numMorphTargets == 1;
  ResourceArenaEntry** slot = shared ? &geometry->instanceData : &atomic->instanceData;
  void* owner = shared ? static_cast<void*>(geometry) : static_cast<void*>(atomic);
  ResourceArenaEntry* entry = *slot;
  if (entry != nullptr) {
    if (D3D8InstanceHeaderOf(entry)->serial != meshes->serialNumber) {
      ResourceArenaFree(entry);
      *slot = nullptr;
      entry = nullptr;
    } else if (entry->link.next != nullptr) {
      ResourceArenaTouch(entry);
    }
  }
  if (entry == nullptr) {
    entry = D3D8InstanceHeaderCreate(atomic, owner, slot, meshes, callbacks->instance, false);
    if (entry == nullptr) return 0;
  }
  geometry->lockFlags = 0;
  D3D8InstanceHeader* header = D3D8InstanceHeaderOf(entry);
  std::vector<Draw> ring;
  if (!SkinStep(atomic, header, &ring)) return 0;

  if (callbacks->lighting != nullptr) callbacks->lighting(atomic);
  const Matrix* matrix = atomic->object.frame != nullptr ? FrameGetWorldMatrix(atomic->object.frame) : nullptr;
  D3D8SetWorldMatrix(matrix);
  uint32_t lighting = 0;
  D3D8RenderStateGet(D3DRS_LIGHTING, &lighting);
  bool normalise = false;
  if (lighting != 0) {
    if (g_hardwareTnL) {
      normalise = true;
    } else if (matrix != nullptr && (matrix->flags & kMatrixOrthonormal) != kMatrixOrthonormal) {
      for (const Vector3* row : {&matrix->right, &matrix->up, &matrix->at}) {
        const float length2 = row->x * row->x + row->y * row->y + row->z * row->z;
        if (length2 < 0.9f || length2 > 1.1f) normalise = true;
      }
    }
  }
  D3D8RenderStateSet(D3DRS_NORMALIZENORMALS, normalise ? 1u : 0u);
  // Records drawn from the ring this time point there for the draw only;
  // their own ranges (the bind pose) stay theirs.
  D3D8MeshRecord* records = D3D8InstanceRecords(header);
  std::vector<Draw> own;
  for (size_t i = 0; i < ring.size(); ++i) {
    own.push_back(Draw{records[i].vertexBuffer, records[i].baseVertex});
    if (ring[i].buffer != nullptr) {
      records[i].vertexBuffer = ring[i].buffer;
      records[i].baseVertex = ring[i].baseVertex;
    }
  }
  if (callbacks->render != nullptr) callbacks->render(header, atomic, 1, geometry->flags);
  for (size_t i = 0; i < own.size(); ++i) {
    records[i].vertexBuffer = own[i].buffer;
    records[i].baseVertex = own[i].baseVertex;
  }
  return 1;
}

int32_t SkinNodeInit(PipelineNode* node) {
  return D3D8AllInOneNodeInit(node, SkinInstance, SkinInstance,
                              [](void* object) { D3D8AtomicLightingSetup(static_cast<Atomic*>(object)); });
}

PipelineNodeDefinition g_node =
    D3D8AllInOneNodeDefinition("nodeD3D8SkinAtomicAllInOne.node", SkinNodeBody, SkinNodeInit);

int32_t SkinOpen() {
  g_key = SkinPaletteKey();
  g_hardwareTnL = D3D8HasHardwareTnL();
  g_pipeline = PipelineCreate();
  if (g_pipeline == nullptr) return 0;
  if (PipelineLock(g_pipeline) == nullptr || PipelineInsertNodes(g_pipeline, nullptr, &g_node, nullptr) == nullptr ||
      PipelineUnlock(g_pipeline) == nullptr) {
    PipelineDestroy(g_pipeline);
    g_pipeline = nullptr;
    return 0;
  }
  g_pipeline->pluginId = kPluginIdSkin;
  return 1;
}

void SkinClose() {
  if (g_pipeline != nullptr) PipelineDestroy(g_pipeline);
  g_pipeline = nullptr;
  g_key = SkinPaletteKey();
  std::vector<Matrix>().swap(g_palette);
}

}  // namespace

void D3D8SkinSeamInstall() {
  SkinDriverSeam seam;
  seam.open = SkinOpen;
  seam.close = SkinClose;
  seam.pipeline = D3D8SkinPipeline;
  SkinSetDriverSeam(&seam);
}

PipelineNodeDefinition* D3D8SkinAtomicAllInOneNodeGet() { return &g_node; }
Pipeline* D3D8SkinPipeline() { return g_pipeline; }
uint32_t D3D8SkinPaletteComputations() { return g_computations; }

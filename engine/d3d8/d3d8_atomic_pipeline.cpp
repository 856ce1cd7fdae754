// The atomic node's body and the atomic's instance callback.
#include "engine/d3d8/d3d8_atomic_pipeline.h"

#include <cstring>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/pipeline.h"
#include "engine/core/resource_arena.h"
#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_lighting.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "engine/d3d8/d3d8_vertex_pools.h"
#include "engine/d3d8/d3d8_world_pipelines.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"

namespace {

// Turns an atomic's meshes into Direct3D vertex data and draws them. AtomicNodeBody finds, refills
// or builds the instance entry, then runs the lighting, world matrix and render steps in that
// order. Building and refilling both go through D3D8AtomicInstance, which allocates each mesh
// record's vertices on a first build and then has FillRecord write them from the Source that
// SourceOf picks. A refill must repeat the first build's vertex renumbering, since it does not
// rewrite the index buffer.
constexpr uint32_t kMeshUnindexed = 0x100;

// Renumbers a mesh's buffer indices by first use: the new indices, and per
// new vertex its old number.
void Compact(std::vector<uint16_t>* indices, uint32_t rangeVertices, std::vector<uint16_t>* newToOld) {
  // 0xFFFF marks an old vertex not met yet. Indices 7, 3, 7, 5 become 0, 1, 0, 2, and newToOld
  // ends as 7, 3, 5.
  std::vector<uint16_t> oldToNew(rangeVertices, 0xFFFF);
  newToOld->clear();
  for (uint16_t& index : *indices) {
    if (index >= rangeVertices) continue;
    if (oldToNew[index] == 0xFFFF) {
      oldToNew[index] = static_cast<uint16_t>(newToOld->size());
      newToOld->push_back(index);
    }
    index = oldToNew[index];
  }
}

// Where FillRecord reads its vertices. A null end means no blending; otherwise each value is start
// + (end - start) * f.
struct Source {
  const Vector3* start = nullptr;
  const Vector3* end = nullptr;
  const Vector3* startNormals = nullptr;
  const Vector3* endNormals = nullptr;
  float f = 0.0f;
};

bool FillRecord(const Geometry* geometry, const Source& source, D3D8MeshRecord* r,
                const std::vector<uint16_t>* newToOld) {
  const uint32_t size = r->vertexCount * r->stride;
  if (size == 0) return true;
  BYTE* data = nullptr;
  // A pooled range starts baseVertex vertices into its buffer, and just its own bytes are locked.
  // Discard is kept for unpooled buffers, because it throws away the contents of the whole buffer.
  const UINT offset = r->pooled != 0 ? r->baseVertex * r->stride : 0;
  const DWORD flags = r->pooled != 0 ? DWORD{D3DLOCK_NOSYSLOCK} : DWORD{kD3D8LockDiscard};
  if (r->vertexBuffer == nullptr || r->vertexBuffer->Lock(offset, size, &data, flags) != D3D_OK || data == nullptr)
    return false;
  const bool normals = (r->vertexShader & D3DFVF_NORMAL) != 0;
  const bool prelit = (r->vertexShader & D3DFVF_DIFFUSE) != 0;
  const int32_t sets = static_cast<int32_t>((r->vertexShader & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  const uint8_t white[4] = {255, 255, 255, 255};
  const uint8_t* material = r->material != nullptr ? &r->material->color.red : white;
  const bool modulate = (geometry->flags & kGeometryModulateMaterialColor) != 0;
  bool alpha = false;
  bool ok = true;
  BYTE* out = data;
  for (uint32_t j = 0; j < r->vertexCount; ++j) {
    const uint32_t v = r->firstVertex + (newToOld != nullptr ? (*newToOld)[j] : j);
    if (v >= static_cast<uint32_t>(geometry->numVertices)) {
      // Leaves by break rather than return so that the Unlock below still runs.
      ok = false;
      break;
    }
    float p[3] = {source.start[v].x, source.start[v].y, source.start[v].z};
    if (source.end != nullptr) {
      p[0] += (source.end[v].x - p[0]) * source.f;
      p[1] += (source.end[v].y - p[1]) * source.f;
      p[2] += (source.end[v].z - p[2]) * source.f;
    }
    // Fields go out in the order a flexible vertex format lays them out: position, normal,
    // diffuse, texture coordinates. Each one present must advance out by its share of the stride,
    // or later vertices land askew.
    std::memcpy(out, p, 12);
    out += 12;
    if (normals) {
      float n[3] = {0.0f, 0.0f, 0.0f};
      if (source.startNormals != nullptr) {
        n[0] = source.startNormals[v].x;
        n[1] = source.startNormals[v].y;
        n[2] = source.startNormals[v].z;
        if (source.endNormals != nullptr) {
          n[0] += (source.endNormals[v].x - n[0]) * source.f;
          n[1] += (source.endNormals[v].y - n[1]) * source.f;
          n[2] += (source.endNormals[v].z - n[2]) * source.f;
        }
      }
      std::memcpy(out, n, 12);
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
  r->vertexBuffer->Unlock();
  r->vertexAlpha = alpha ? 1 : 0;
  return ok;
}

Source SourceOf(const Atomic* atomic, const Geometry* geometry) {
  Source source;
  int32_t start = 0, end = 0;
  // Out-of-range targets fall back instead of failing: a bad start becomes 0, a bad end becomes
  // start. When both agree, source.end stays null and FillRecord copies without blending.
  if (geometry->numMorphTargets > 1) {
    start = atomic->interpolator.startMorphTarget;
    end = atomic->interpolator.endMorphTarget;
    if (start < 0 || start >= geometry->numMorphTargets) start = 0;
    if (end < 0 || end >= geometry->numMorphTargets) end = start;
  }
  const MorphTarget& a = geometry->morphTargets[start];
  source.start = a.vertices;
  source.startNormals = a.normals;
  if (end != start) {
    const MorphTarget& b = geometry->morphTargets[end];
    source.end = b.vertices;
    source.endNormals = b.normals;
    // A position of 0.5 with a recipTime of 0.5 gives f = 0.25, a quarter of the way from start to
    // end.
    source.f = atomic->interpolator.position * atomic->interpolator.recipTime;
  }
  return source;
}

bool UsesDynamicBuffer(const Atomic* atomic, const Geometry* geometry) {
  return geometry->numMorphTargets > 1 && D3D8HasHardwareTnL() &&
         D3D8PipelinePluginId(atomic->pipeline) != kPipelineIdPooledMorph;
}

int32_t AtomicNodeBody(PipelineNode* node, const PipelineExecutionParameters* parameters) {
  auto* callbacks = static_cast<D3D8NodeCallbacks*>(node->privateData);
  auto* atomic = static_cast<Atomic*>(parameters->data);
  if (callbacks == nullptr || atomic == nullptr) return 0;
  Geometry* geometry = atomic->geometry;
  // Having nothing to draw counts as success; 0 is kept for failures.
  if (geometry == nullptr || geometry->numMorphTargets == 0 || geometry->meshHeader == nullptr ||
      geometry->meshHeader->numMeshes == 0) {
    return 1;
  }
  const MeshHeader* meshes = geometry->meshHeader;
  ResourceArenaEntry* entry = nullptr;
  if ((geometry->flags & kGeometryNative) != 0) {
    entry = geometry->instanceData;
    if (entry == nullptr) return 0;
  } else {
    // With one morph target the vertices do not depend on the atomic, so the entry hangs on the
    // geometry and is shared. With more, they follow the atomic's own interpolator, so each atomic
    // holds its own entry.
    const bool shared = geometry->numMorphTargets == 1;
    ResourceArenaEntry** slot = shared ? &geometry->instanceData : &atomic->instanceData;
    void* owner = shared ? static_cast<void*>(geometry) : static_cast<void*>(atomic);
    entry = *slot;
    if (entry != nullptr) {
      D3D8InstanceHeader* header = D3D8InstanceHeaderOf(entry);
      // A differing serial means the entry was built from another mesh set, so it is freed and
      // built anew below; a match allows refilling in place.
      if (header->serial == meshes->serialNumber) {
        // A morphing geometry is refilled on each run, even with no lock flags set.
        if (geometry->lockFlags != 0 || geometry->numMorphTargets > 1) {
          if (callbacks->reinstance != nullptr && callbacks->reinstance(atomic, header, meshes, true) == 0) {
            // A partly refilled entry is not kept: with the slot cleared, the next run builds from
            // scratch.
            ResourceArenaFree(entry);
            *slot = nullptr;
            return 0;
          }
          geometry->lockFlags = 0;
          atomic->interpolator.flags &= ~kInterpolatorDirty;
        }
        if (entry->link.next != nullptr) ResourceArenaTouch(entry);
      } else {
        ResourceArenaFree(entry);
        *slot = nullptr;
        entry = nullptr;
      }
    }
    if (entry == nullptr) {
      entry = D3D8InstanceHeaderCreate(atomic, owner, slot, meshes, callbacks->instance,
                                       (geometry->flags & kD3D8InstanceOnly) != 0);
      if (entry == nullptr) return 0;
      geometry->lockFlags = 0;
    }
  }
  // Tested only once the entry is ready, so an instance-only run still builds or refills the
  // buffers.
  if ((geometry->flags & kD3D8InstanceOnly) != 0) return 1;

  if (callbacks->lighting != nullptr) callbacks->lighting(atomic);
  const Matrix* matrix = atomic->object.frame != nullptr ? FrameGetWorldMatrix(atomic->object.frame) : nullptr;
  D3D8SetWorldMatrix(matrix);
  uint32_t lighting = 0;
  D3D8RenderStateGet(D3DRS_LIGHTING, &lighting);
  if (lighting != 0 && matrix != nullptr && (matrix->flags & (kMatrixIdentity | kMatrixNormalised)) == 0) {
    const Vector3* rows[3] = {&matrix->right, &matrix->up, &matrix->at};
    bool outside = false;
    for (const Vector3* row : rows) {
      // Squared lengths spare a square root: a scale of 1.04 gives 1.0816 and passes, 1.05 gives
      // 1.1025 and turns normalising on.
      const float length2 = row->x * row->x + row->y * row->y + row->z * row->z;
      if (length2 < 0.9f || length2 > 1.1f) outside = true;
    }
    D3D8RenderStateSet(D3DRS_NORMALIZENORMALS, outside ? 1u : 0u);
  }
  if (callbacks->render != nullptr)
    callbacks->render(D3D8InstanceHeaderOf(entry), atomic, 1, geometry->flags);
  return 1;
}

int32_t AtomicNodeInit(PipelineNode* node) {
  return D3D8AllInOneNodeInit(node, D3D8AtomicInstance, D3D8AtomicInstance,
                              [](void* object) { D3D8AtomicLightingSetup(static_cast<Atomic*>(object)); });
}

PipelineNodeDefinition g_atomicNode =
    D3D8AllInOneNodeDefinition("nodeD3D8AtomicAllInOne.node", AtomicNodeBody, AtomicNodeInit);

}  // namespace

PipelineNodeDefinition* D3D8AtomicAllInOneNodeGet() { return &g_atomicNode; }

// No coordinate size bits are set, which means two floats per set and matches the 8 bytes
// FillRecord writes. Normals, prelighting and two sets give 12 + 12 + 4 + 16 = 44 bytes per
// vertex.
uint32_t D3D8GeometryVertexFormat(uint32_t flags, int32_t texCoordSets) {
  uint32_t fvf = D3DFVF_XYZ;
  if ((flags & kGeometryNormals) != 0) fvf |= D3DFVF_NORMAL;
  if ((flags & kGeometryPrelit) != 0) fvf |= D3DFVF_DIFFUSE;
  if (texCoordSets > 8) texCoordSets = 8;
  if (texCoordSets > 0) fvf |= static_cast<uint32_t>(texCoordSets) << D3DFVF_TEXCOUNT_SHIFT;
  return fvf;
}

int32_t D3D8AtomicInstance(void* object, D3D8InstanceHeader* header, const MeshHeader* meshes, bool reinstance) {
  auto* atomic = static_cast<Atomic*>(object);
  const Geometry* geometry = atomic->geometry;
  const uint32_t fvf = D3D8GeometryVertexFormat(geometry->flags, geometry->numTexCoordSets);
  const uint32_t stride = D3D8VertexSizeFromFVF(fvf);
  const Source source = SourceOf(atomic, geometry);
  const bool strip = (meshes->flags & kMeshTriangleStrip) != 0;
  const bool unindexed = (meshes->flags & kMeshUnindexed) != 0;
  const Mesh* mesh = MeshHeaderGetMeshes(meshes);
  D3D8MeshRecord* records = D3D8InstanceRecords(header);
  for (uint16_t i = 0; i < header->meshCount; ++i) {
    D3D8MeshRecord& r = records[i];
    if (!reinstance) D3D8MeshRecordReleaseVertices(&r);
    std::vector<uint16_t> newToOld;
    const bool compactable = geometry->numMorphTargets == 1 && !unindexed && r.indexBuffer != nullptr;
    // The first build tries compaction only when the mesh has no more indices than vertices in its
    // range. A refill follows what the first build recorded in compacted.
    if (compactable && (reinstance ? r.compacted != 0 : r.indexCount <= r.vertexCount)) {
      std::vector<uint16_t> indices = D3D8MeshBufferIndices(mesh[i], r.firstVertex, !strip);
      // On a refill vertexCount is already the compacted count, so old indices may exceed it;
      // 0x10000 admits any 16-bit index. The same indices in the same order give the numbering the
      // index buffer already holds.
      Compact(&indices, reinstance ? 0x10000u : r.vertexCount, &newToOld);
      if (!reinstance) {
        // A range of 50 vertices with 30 used shrinks to 30, and the index buffer is rewritten to
        // match. With no saving the map is dropped and vertices keep their old order.
        if (newToOld.size() < r.vertexCount) {
          r.vertexCount = static_cast<uint32_t>(newToOld.size());
          if (D3D8IndexBufferFill(r.indexBuffer, indices) == 0) return 0;
          r.compacted = 1;
        } else {
          newToOld.clear();
          r.compacted = 0;
        }
      }
    }
    if (!reinstance) {
      r.vertexShader = fvf;
      r.stride = stride;
      const uint32_t size = r.vertexCount * stride;
      if (size == 0) continue;
      if (UsesDynamicBuffer(atomic, geometry)) {
        r.pooled = 0;
        r.baseVertex = 0;
        // The record's field doubles as the owner slot that the buffer list writes through when
        // buffers are destroyed or recreated, so the record must stay at this address while it
        // holds the buffer.
        if (D3D8VertexBufferRequest(fvf, size, &r.vertexBuffer) == 0) return 0;
      } else {
        r.pooled = 1;
        if (D3D8VertexBufferCreate(fvf, size, &r.vertexBuffer, &r.baseVertex) == 0) return 0;
      }
    }
    if (!FillRecord(geometry, source, &r, r.compacted != 0 ? &newToOld : nullptr)) return 0;
  }
  return 1;
}

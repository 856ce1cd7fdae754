// The world-sector node's body and the sector's instance callback.
#include "engine/d3d8/d3d8_sector_pipeline.h"

#include <algorithm>
#include <cstring>

#include "engine/core/pipeline.h"
#include "engine/core/resource_arena.h"
#include "engine/d3d8/d3d8_atomic_pipeline.h"
#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_lighting.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "engine/d3d8/d3d8_vertex_pools.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/world.h"

namespace {

// Turns a world sector into vertex buffers and draws it. SectorNodeBody finds the world, reuses
// the sector's cached instance data while its serial number matches the mesh header, and otherwise
// has it built through the instance callback that SectorNodeInit installs,
// D3D8WorldSectorInstance. That callback derives one vertex format from the world's flags, obtains
// a buffer range per non-empty mesh record, lets FillRecord write the vertices and BoundMesh
// compute a box. Lighting and render callbacks run afterwards, unless the world asks for
// instancing only.
bool FillRecord(const WorldSector* sector, uint32_t worldFlags, D3D8MeshRecord* r) {
  const uint32_t size = r->vertexCount * r->stride;
  if (size == 0) return true;
  // The sum is made in 64 bits so that it cannot wrap and slip past the comparison.
  if (static_cast<uint64_t>(r->firstVertex) + r->vertexCount > sector->numVertices) return false;
  BYTE* data = nullptr;
  if (r->vertexBuffer == nullptr ||
      r->vertexBuffer->Lock(r->baseVertex * r->stride, size, &data, D3DLOCK_NOSYSLOCK) != D3D_OK || data == nullptr)
    return false;
  const bool normals = (r->vertexShader & D3DFVF_NORMAL) != 0;
  const bool prelit = (r->vertexShader & D3DFVF_DIFFUSE) != 0;
  const int32_t sets = static_cast<int32_t>((r->vertexShader & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  // Stands in for a missing material or missing prelit colours; multiplying by it changes nothing.
  const uint8_t white[4] = {255, 255, 255, 255};
  const uint8_t* material = r->material != nullptr ? &r->material->color.red : white;
  const bool modulate = (worldFlags & kGeometryModulateMaterialColor) != 0;
  bool alpha = false;
  BYTE* out = data;
  for (uint32_t j = 0; j < r->vertexCount; ++j) {
    const uint32_t v = r->firstVertex + j;
    const Vector3 p = sector->vertices != nullptr ? sector->vertices[v] : Vector3{};
    // Position, normal, diffuse, then texture coordinates is the order the vertex format
    // prescribes. With normals, colour and two sets a vertex takes 12 + 12 + 4 + 16 = 44 bytes,
    // which has to agree with the record's stride.
    std::memcpy(out, &p, 12);
    out += 12;
    if (normals) {
      float n[3] = {0.0f, 0.0f, 0.0f};
      if (sector->normals != nullptr) {
        // 0.0078125 is 1/128, so a packed 64 becomes 0.5 and -128 becomes -1.
        n[0] = sector->normals[v].x * 0.0078125f;
        n[1] = sector->normals[v].y * 0.0078125f;
        n[2] = sector->normals[v].z * 0.0078125f;
      }
      std::memcpy(out, n, 12);
      out += 12;
    }
    if (prelit) {
      const uint8_t* c = sector->preLitColors != nullptr ? &sector->preLitColors[v].red : white;
      // One vertex with alpha below 255 marks the whole record as having vertex alpha. The
      // material's alpha is not looked at here.
      if (c[3] < 255) alpha = true;
      const uint32_t colour = D3D8ModulatedColour(c, material, modulate);
      std::memcpy(out, &colour, 4);
      out += 4;
    }
    for (int32_t s = 0; s < sets; ++s) {
      const TexCoords uv = sector->texCoords[s] != nullptr ? sector->texCoords[s][v] : TexCoords{0.0f, 0.0f};
      std::memcpy(out, &uv, 8);
      out += 8;
    }
  }
  r->vertexBuffer->Unlock();
  r->vertexAlpha = alpha ? 1 : 0;
  return true;
}

int32_t SectorNodeBody(PipelineNode* node, const PipelineExecutionParameters* parameters) {
  auto* callbacks = static_cast<D3D8NodeCallbacks*>(node->privateData);
  auto* sector = static_cast<WorldSector*>(parameters->data);
  if (callbacks == nullptr || sector == nullptr) return 0;
  // Nothing to draw counts as success, whereas a missing sector, world or instance returns 0.
  if (sector->numTriangles == 0 || sector->meshHeader == nullptr || sector->meshHeader->numMeshes == 0) return 1;
  const World* world = WorldSectorGetWorld(sector);
  if (world == nullptr) world = WorldGetCurrent();
  if (world == nullptr) return 0;
  const MeshHeader* meshes = sector->meshHeader;
  ResourceArenaEntry* entry = sector->instanceData;
  // Native worlds must arrive with their instance data; it is neither checked against the serial
  // number nor rebuilt here.
  if ((world->flags & kGeometryNative) != 0) {
    if (entry == nullptr) return 0;
  } else {
    if (entry != nullptr) {
      // A differing serial number means the meshes have changed since the data was built, so it is
      // thrown away and made again below.
      if (D3D8InstanceHeaderOf(entry)->serial == meshes->serialNumber) {
        if (entry->link.next != nullptr) ResourceArenaTouch(entry);
      } else {
        ResourceArenaFree(entry);
        sector->instanceData = nullptr;
        entry = nullptr;
      }
    }
    if (entry == nullptr) {
      entry = D3D8InstanceHeaderCreate(sector, sector, &sector->instanceData, meshes, callbacks->instance,
                                       (world->flags & kD3D8InstanceOnly) != 0);
      if (entry == nullptr) return 0;
    }
  }
  if ((world->flags & kD3D8InstanceOnly) != 0) return 1;
  if (callbacks->lighting != nullptr) callbacks->lighting(sector);
  // Sector vertices are already in world space. The identity matrix does not rescale normals, so
  // normalising them on the device is switched off.
  D3D8SetWorldMatrix(nullptr);
  D3D8RenderStateSet(D3DRS_NORMALIZENORMALS, 0);
  if (callbacks->render != nullptr) callbacks->render(D3D8InstanceHeaderOf(entry), sector, 255, world->flags);
  return 1;
}

int32_t SectorNodeInit(PipelineNode* node) {
  return D3D8AllInOneNodeInit(node, D3D8WorldSectorInstance, nullptr,
                              [](void* object) { D3D8WorldSectorLightingSetup(static_cast<WorldSector*>(object)); });
}

PipelineNodeDefinition g_sectorNode =
    D3D8AllInOneNodeDefinition("nodeD3D8WorldSectorAllInOne.node", SectorNodeBody, SectorNodeInit);

}  // namespace

PipelineNodeDefinition* D3D8WorldSectorAllInOneNodeGet() { return &g_sectorNode; }

uint32_t D3D8WorldVertexFormat(uint32_t flags) {
  uint32_t fvf = D3DFVF_XYZ;
  if ((flags & kGeometryNormals) != 0) fvf |= D3DFVF_NORMAL;
  if ((flags & kGeometryPrelit) != 0) fvf |= D3DFVF_DIFFUSE;
  // The texture count is a number within the format, not a set of flags: combining TEX1 (0x100)
  // with TEX2 (0x200) would read as three sets. Hence one or the other, with two sets taking
  // precedence.
  if ((flags & kGeometryTextured2) != 0) {
    fvf |= D3DFVF_TEX2;
  } else if ((flags & kGeometryTextured) != 0) {
    fvf |= D3DFVF_TEX1;
  }
  return fvf;
}

namespace {

constexpr uint32_t kMeshUnindexed = 0x100;

// The box of the sector's vertices that the mesh's indices name.
void BoundMesh(const WorldSector* sector, const Mesh& mesh, D3D8MeshRecord* r) {
  // Cleared first, so that an early return leaves the record marked as having no box.
  r->bounded = 0;
  if (sector->vertices == nullptr || mesh.indices == nullptr || mesh.numIndices == 0) return;
  BoundingBox box{sector->vertices[mesh.indices[0]], sector->vertices[mesh.indices[0]]};
  for (uint32_t k = 0; k < mesh.numIndices; ++k) {
    if (mesh.indices[k] >= sector->numVertices) return;
    const Vector3& v = sector->vertices[mesh.indices[k]];
    box.sup = Vector3{std::max(box.sup.x, v.x), std::max(box.sup.y, v.y), std::max(box.sup.z, v.z)};
    box.inf = Vector3{std::min(box.inf.x, v.x), std::min(box.inf.y, v.y), std::min(box.inf.z, v.z)};
  }
  r->bounds = box;
  r->bounded = 1;
}

}  // namespace

int32_t D3D8WorldSectorInstance(void* object, D3D8InstanceHeader* header, const MeshHeader* meshes, bool) {
  auto* sector = static_cast<WorldSector*>(object);
  const World* world = WorldSectorGetWorld(sector);
  if (world == nullptr) world = WorldGetCurrent();
  if (world == nullptr) return 0;
  const uint32_t fvf = D3D8WorldVertexFormat(world->flags);
  const uint32_t stride = D3D8VertexSizeFromFVF(fvf);
  D3D8MeshRecord* records = D3D8InstanceRecords(header);
  for (uint16_t i = 0; i < header->meshCount; ++i) {
    D3D8MeshRecord& r = records[i];
    // The old vertex range is given back before the record's format and stride are overwritten.
    D3D8MeshRecordReleaseVertices(&r);
    r.vertexShader = fvf;
    r.stride = stride;
    r.pooled = 1;
    const uint32_t size = r.vertexCount * stride;
    if (size == 0) continue;
    // A failure stops at this record; those before it keep the ranges they have already been
    // given.
    if (D3D8VertexBufferCreate(fvf, size, &r.vertexBuffer, &r.baseVertex) == 0) return 0;
    if (!FillRecord(sector, world->flags, &r)) return 0;
    // Record i belongs to mesh i. Unindexed meshes get no box, because BoundMesh finds its
    // vertices through the indices.
    if (meshes != nullptr && (meshes->flags & kMeshUnindexed) == 0 && i < meshes->numMeshes)
      BoundMesh(sector, MeshHeaderGetMeshes(meshes)[i], &r);
  }
  return 1;
}

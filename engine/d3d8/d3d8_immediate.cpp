// Immediate-mode 2D renderers and the device side of immediate-mode 3D.
#include "engine/d3d8/d3d8_immediate.h"

#include <cstring>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/immediate3d.h"
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_raster.h"
#include "engine/d3d8/d3d8_state_cache.h"

namespace {

// Draws 2D and 3D primitives from callers' arrays, mostly by copying them into dynamic vertex and
// index buffers. A 2D call locks room, copies the vertices moved by the target's offset, unlocks,
// sets its states and draws. A 3D batch reaches the submit node of a pipeline, which expands,
// indexes or draws it plainly and falls back on the batch's own memory when no buffer can be had.
// g_2d and g_3d hold the buffers and their fill positions between calls; the create and open calls
// fill them, the release and close calls empty them.
constexpr uint32_t kStride2D = 28;
constexpr uint32_t kFvfTextured = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x142, 24 bytes
constexpr uint32_t kFvfPlain = D3DFVF_XYZ | D3DFVF_DIFFUSE;                   // 0x42, 16 bytes
constexpr uint32_t kFvfEngine3D = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x152, 36 bytes
// Batches with at most this many indices may be written out as plain vertices, which spares the
// index buffer.
constexpr uint32_t kExpandIndices3D = 8;
constexpr uint32_t kIndices3D = kD3D8Index3DBytes / 2;  // 0xFFFF

// The fill positions count vertices and indices, not bytes, and name the first free slot. A
// position of 0 makes the next lock a discard.
struct Immediate2D {
  IDirect3DVertexBuffer8* vertices = nullptr;  // own buffer, or null: the ring
  uint32_t verticesUsed = 0;
  IDirect3DIndexBuffer8* indices = nullptr;
  uint32_t indicesUsed = 0;
};

// Holds indices only; the vertices of 3D batches go into the shared dynamic vertex buffer.
struct Immediate3D {
  IDirect3DIndexBuffer8* indices = nullptr;
  uint32_t indicesUsed = 0;
};

Immediate2D g_2d;
Immediate3D g_3d;

// Zero is no Direct3D primitive type and stands for an unknown one. The 2D calls then return 0,
// while the 3D submit accepts the batch and draws nothing.
D3DPRIMITIVETYPE MapPrimitive(int32_t type) {
  switch (type) {
    case 1:
      return D3DPT_LINELIST;
    case 2:
      return D3DPT_LINESTRIP;
    case 3:
      return D3DPT_TRIANGLELIST;
    case 4:
      return D3DPT_TRIANGLESTRIP;
    case 5:
      return D3DPT_TRIANGLEFAN;
    default:
      return static_cast<D3DPRIMITIVETYPE>(0);
  }
}

// The raster 2D vertices land in: the open camera's, else the context.
void TargetOffset(float* x, float* y) {
  // With a target at offsetX 100, a vertex given at x 10 is drawn at 110. Without a target the
  // offset is zero.
  const Camera* camera = static_cast<const Camera*>(D3D8Globals.currentCamera);
  const Raster* target = camera != nullptr ? camera->frameBuffer : D3D8RasterGetContext();
  *x = target != nullptr ? static_cast<float>(target->offsetX) : 0.0f;
  *y = target != nullptr ? static_cast<float>(target->offsetY) : 0.0f;
}

// Copies vertices (through `order` when given) moved by the target's
// offset.
void CopyVertices(uint8_t* out, const Immediate2DVertex* vertices, const uint16_t* order, uint32_t count) {
  float dx = 0.0f, dy = 0.0f;
  TargetOffset(&dx, &dy);
  const bool move = dx != 0.0f || dy != 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    // A copy is moved, so the caller's vertices keep their coordinates and can be drawn again.
    Immediate2DVertex v = vertices[order != nullptr ? order[i] : i];
    if (move) {
      v.x += dx;
      v.y += dy;
    }
    std::memcpy(out + static_cast<size_t>(i) * kStride2D, &v, kStride2D);
  }
}

// Room for n 2D vertices: the own buffer (restarted with a discard when
// full) or the ring. A call larger than the own buffer goes to the ring.
bool Lock2D(uint32_t count, IDirect3DVertexBuffer8** buffer, uint32_t* first, uint8_t** data) {
  if (g_2d.vertices != nullptr && count <= kD3D8Own2DVertices) {
    BYTE* bytes = nullptr;
    DWORD flags = kD3D8LockAppend;
    // If the buffer held 1000 vertices with 990 used, a call for 10 would fill it exactly and a
    // call for 20 would start over at 0. The discard lets the driver hand out fresh memory, so
    // draws still reading the old contents are not disturbed; an append must write only past the
    // used part.
    if (g_2d.verticesUsed + count > kD3D8Own2DVertices) {
      g_2d.verticesUsed = 0;
      flags = kD3D8LockDiscard;
    } else if (g_2d.verticesUsed == 0) {
      flags = kD3D8LockDiscard;
    }
    if (g_2d.vertices->Lock(g_2d.verticesUsed * kStride2D, count * kStride2D, &bytes, flags) != D3D_OK) return false;
    *buffer = g_2d.vertices;
    *first = g_2d.verticesUsed;
    *data = bytes;
    // Moves on only after the lock has succeeded, so a failed lock uses up no room.
    g_2d.verticesUsed += count;
    return true;
  }
  return D3D8DynamicVertexBufferLock(kStride2D, count, buffer, first, data) != 0;
}

// Clipping and lighting stay off after a 2D draw; the 3D submit sets both again for its own
// batches.
void Prepare2D(IDirect3DVertexBuffer8* buffer) {
  D3D8SetVertexShaderCached(kD3D8Vertex2DFVF);
  D3D8SetPixelShaderCached(0);
  D3D8RenderStateSet(D3DRS_CLIPPING, 0);
  D3D8RenderStateSet(D3DRS_LIGHTING, 0);
  D3D8SetStreamSourceCached(0, buffer, kStride2D);
}

// The shared path of the non-indexed 2D draws. With an order given, count is the number of
// indices, and vertices used more than once are written once per use, so no index buffer is
// needed.
int32_t Draw2D(D3DPRIMITIVETYPE type, const Immediate2DVertex* vertices, const uint16_t* order, uint32_t count) {
  if (D3D8Device == nullptr || count == 0 || type == 0) return 0;
  IDirect3DVertexBuffer8* buffer = nullptr;
  uint32_t first = 0;
  uint8_t* data = nullptr;
  if (!Lock2D(count, &buffer, &first, &data)) return 0;
  CopyVertices(data, vertices, order, count);
  // The buffer has to be unlocked before the draw, as Direct3D 8 does not draw from a locked one.
  buffer->Unlock();
  Prepare2D(buffer);
  return D3D8DrawPrimitive(type, first, count);
}

}  // namespace

// Creates only the buffers that are not there yet, so a repeated call keeps existing ones. If
// either creation fails, both are released and the result is 0.
int32_t D3D8Immediate2DOpen() {
  if (D3D8Device == nullptr) return 0;
  bool ok = true;
  // The own vertex buffer is made only without hardware transform and with more than 0x800000
  // bytes (8 MB) of texture memory available. Otherwise the pointer stays null, which sends Lock2D
  // to the ring.
  if (!D3D8HasHardwareTnL() && D3D8Device->GetAvailableTextureMem() > 0x800000 && g_2d.vertices == nullptr) {
    ok = D3D8Device->CreateVertexBuffer(kD3D8RingBufferBytes,
                                        D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY | D3DUSAGE_DONOTCLIP,
                                        kD3D8Vertex2DFVF, D3DPOOL_DEFAULT, &g_2d.vertices) == D3D_OK;
    g_2d.verticesUsed = 0;
  }
  if (ok && g_2d.indices == nullptr) {
    ok = D3D8Device->CreateIndexBuffer(kD3D8Index2DCount * 2, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY | D3DUSAGE_DONOTCLIP,
                                       D3DFMT_INDEX16, D3DPOOL_DEFAULT, &g_2d.indices) == D3D_OK;
    g_2d.indicesUsed = 0;
  }
  if (!ok) {
    D3D8Immediate2DClose();
    return 0;
  }
  return 1;
}

// These buffers lie in the default pool, which Direct3D 8 wants emptied before a Reset; opening
// again afterwards recreates them. With nothing open this does no harm and returns 1.
int32_t D3D8Immediate2DClose() {
  if (g_2d.vertices != nullptr) {
    // Comes before the release, because a later buffer may get the same address and would then be
    // taken for the one already set.
    D3D8ForgetBuffer(g_2d.vertices);
    g_2d.vertices->Release();
  }
  if (g_2d.indices != nullptr) {
    D3D8ForgetBuffer(g_2d.indices);
    g_2d.indices->Release();
  }
  // Clears pointers and fill positions together, so a new buffer cannot inherit an old position.
  g_2d = Immediate2D();
  return 1;
}

bool D3D8Immediate2DHasOwnBuffer() { return g_2d.vertices != nullptr; }

int32_t D3D8Immediate2DRenderLine(void* first, void* second) {
  if (first == nullptr || second == nullptr) return 0;
  // The two vertices may lie anywhere in memory, while Draw2D reads an array, so they are gathered
  // first.
  const Immediate2DVertex pair[2] = {*static_cast<Immediate2DVertex*>(first), *static_cast<Immediate2DVertex*>(second)};
  return Draw2D(D3DPT_LINELIST, pair, nullptr, 2);
}

int32_t D3D8Immediate2DRenderTriangle(void* first, void* second, void* third) {
  if (first == nullptr || second == nullptr || third == nullptr) return 0;
  const Immediate2DVertex three[3] = {*static_cast<Immediate2DVertex*>(first), *static_cast<Immediate2DVertex*>(second),
                                      *static_cast<Immediate2DVertex*>(third)};
  return Draw2D(D3DPT_TRIANGLELIST, three, nullptr, 3);
}

// The count is one of vertices, not primitives: 6 with type 3 draws two triangles.
int32_t D3D8Immediate2DRenderPrimitive(int32_t type, void* vertices, int32_t count) {
  if (vertices == nullptr || count <= 0) return 0;
  return Draw2D(MapPrimitive(type), static_cast<const Immediate2DVertex*>(vertices), nullptr,
                static_cast<uint32_t>(count));
}

int32_t D3D8Immediate2DRenderIndexedPrimitive(int32_t type, void* vertices, int32_t vertexCount, uint16_t* indices,
                                              int32_t indexCount) {
  const D3DPRIMITIVETYPE mapped = MapPrimitive(type);
  if (vertices == nullptr || indices == nullptr || vertexCount <= 0 || indexCount <= 0 || mapped == 0 ||
      D3D8Device == nullptr) {
    return 0;
  }
  const auto* source = static_cast<const Immediate2DVertex*>(vertices);
  // An index past the vertices would read beyond the caller's array.
  for (int32_t i = 0; i < indexCount; ++i) {
    // With 4 vertices index 3 passes and index 4 rejects the whole call, before anything is locked
    // or drawn.
    if (indices[i] >= vertexCount) return 0;
  }
  // Expanding then writes no more vertices than copying them all would: 3 indices into 100
  // vertices copy only 3. A quad with 4 vertices and 6 indices goes on to the indexed paths.
  if (indexCount <= vertexCount) return Draw2D(mapped, source, indices, static_cast<uint32_t>(indexCount));
  const uint32_t vcount = static_cast<uint32_t>(vertexCount);
  const uint32_t icount = static_cast<uint32_t>(indexCount);
  if (icount > kD3D8Index2DCount || g_2d.indices == nullptr) {
    // More indices than the buffer holds: drawn from the caller's arrays,
    // moved like every other 2D vertex.
    std::vector<uint8_t> moved(static_cast<size_t>(vcount) * kStride2D);
    CopyVertices(moved.data(), source, nullptr, vcount);
    // The same states as Prepare2D but without a stream, since the draw below brings its own
    // vertex memory.
    D3D8SetVertexShaderCached(kD3D8Vertex2DFVF);
    D3D8SetPixelShaderCached(0);
    D3D8RenderStateSet(D3DRS_CLIPPING, 0);
    D3D8RenderStateSet(D3DRS_LIGHTING, 0);
    // The draw goes straight to the device and not through the draw helpers, so the states set
    // above are flushed here first.
    D3D8RenderStatesFlush();
    const HRESULT result =
        D3D8Device->DrawIndexedPrimitiveUP(mapped, 0, vcount, D3D8PrimitiveCount(mapped, icount, true), indices,
                                           D3DFMT_INDEX16, moved.data(), kStride2D);
    // Direct3D 8 leaves stream 0 and the indices unset after such a draw. Without this note the
    // cache would still count the old buffers as bound.
    D3D8NoteStreamAndIndicesUnbound();
    return result == D3D_OK ? 1 : 0;
  }
  IDirect3DVertexBuffer8* buffer = nullptr;
  uint32_t first = 0;
  uint8_t* data = nullptr;
  if (!Lock2D(vcount, &buffer, &first, &data)) return 0;
  CopyVertices(data, source, nullptr, vcount);
  buffer->Unlock();
  DWORD flags = kD3D8LockAppend;
  // The same restart rule as for vertices. The count was checked against the buffer size above, so
  // it fits once the position is back at 0.
  if (g_2d.indicesUsed + icount > kD3D8Index2DCount || g_2d.indicesUsed == 0) {
    g_2d.indicesUsed = 0;
    flags = kD3D8LockDiscard;
  }
  BYTE* indexData = nullptr;
  if (g_2d.indices->Lock(g_2d.indicesUsed * 2, icount * 2, &indexData, flags) != D3D_OK) return 0;
  std::memcpy(indexData, indices, static_cast<size_t>(icount) * 2);
  g_2d.indices->Unlock();
  const uint32_t firstIndex = g_2d.indicesUsed;
  g_2d.indicesUsed += icount;
  Prepare2D(buffer);
  // The first vertex is passed as the base that the device adds to each index, so the caller's
  // indices are stored unchanged: with first at 300, index 2 reads vertex 302.
  D3D8SetIndicesCached(g_2d.indices, first);
  return D3D8DrawIndexedPrimitive(mapped, 0, vcount, firstIndex, icount);
}

// Returns 1 at once when the buffer exists. Without hardware transform it lies in system memory,
// where the processor that transforms the vertices reads it; only the default-pool variant has to
// go before a Reset.
int32_t D3D8Immediate3DIndexBufferCreate() {
  if (D3D8Device == nullptr) return 0;
  if (g_3d.indices != nullptr) return 1;
  g_3d.indicesUsed = 0;
  return D3D8Device->CreateIndexBuffer(kD3D8Index3DBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                       D3D8HasHardwareTnL() ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM,
                                       &g_3d.indices) == D3D_OK
             ? 1
             : 0;
}

// Until the buffer is created again, indexed batches too large to be expanded are drawn from the
// caller's memory.
void D3D8Immediate3DIndexBufferRelease() {
  if (g_3d.indices != nullptr) {
    D3D8ForgetBuffer(g_3d.indices);
    g_3d.indices->Release();
  }
  g_3d = Immediate3D();
}

namespace {

// The vertices of a batch as the device draws them: position, colour and,
// when textured, u and v.
void Copy3D(uint8_t* out, const Immediate3DVertex* vertices, const uint16_t* order, uint32_t count, bool textured) {
  // Position takes 12 bytes and colour 4, making 16; u and v add 8, making 24. The layout must
  // match the vertex format that the submit node selects, and the normal is left out.
  const size_t stride = textured ? 24 : 16;
  for (uint32_t i = 0; i < count; ++i) {
    const Immediate3DVertex& v = vertices[order != nullptr ? order[i] : i];
    uint8_t* at = out + i * stride;
    // Takes x, y and z in one go, which relies on the three floats lying next to each other.
    std::memcpy(at, &v.x, 12);
    std::memcpy(at + 12, &v.colour, 4);
    if (textured) {
      std::memcpy(at + 16, &v.u, 4);
      std::memcpy(at + 20, &v.v, 4);
    }
  }
}

// The fallback without buffers. It reads the batch's vertices where they are, so it switches to
// the full engine format: 12 bytes of position, 12 of normal, 4 of colour and 8 of u and v, 36 in
// all. As with the 2D fallback, the cache is told afterwards that stream and indices are gone.
int32_t DrawUP(D3DPRIMITIVETYPE type, const Immediate3DBatch& batch, const uint16_t* indices, uint32_t indexCount) {
  D3D8SetVertexShaderCached(kFvfEngine3D);
  D3D8RenderStatesFlush();
  HRESULT result;
  if (indices != nullptr) {
    result = D3D8Device->DrawIndexedPrimitiveUP(type, 0, static_cast<UINT>(batch.vertexCount),
                                                D3D8PrimitiveCount(type, indexCount, true), indices, D3DFMT_INDEX16,
                                                batch.vertices, sizeof(Immediate3DVertex));
  } else {
    result = D3D8Device->DrawPrimitiveUP(type,
                                         D3D8PrimitiveCount(type, static_cast<UINT>(batch.vertexCount), false),
                                         batch.vertices, sizeof(Immediate3DVertex));
  }
  D3D8NoteStreamAndIndicesUnbound();
  return result == D3D_OK ? 1 : 0;
}

// Body of the render pipeline's node: sets the states for the batch, then takes the first way of
// drawing that fits. Zero means that the batch, its vertices or the device is missing; an unknown
// primitive type or an empty batch is accepted without drawing.
int32_t D3D8Immediate3DSubmit(PipelineNode*, const PipelineExecutionParameters* parameters) {
  const auto* batch = static_cast<const Immediate3DBatch*>(parameters->data);
  if (batch == nullptr || batch->vertices == nullptr || D3D8Device == nullptr) return 0;
  const D3DPRIMITIVETYPE type = MapPrimitive(batch->request.primitiveType);
  if (type == 0 || batch->vertexCount <= 0) return 1;
  const bool textured = (batch->flags & kImmediate3DTextured) != 0;
  const uint32_t fvf = textured ? kFvfTextured : kFvfPlain;
  const uint32_t stride = textured ? 24 : 16;
  // The flag is a negative one, so vertex alpha is on unless the batch asks for none. The setter
  // takes its value as a pointer, hence the casts.
  D3D8RenderStateSetByEngineState(12 /* vertex alpha */,
                                  reinterpret_cast<void*>(static_cast<uintptr_t>(
                                      (batch->flags & kImmediate3DNoVertexAlpha) == 0 ? 1 : 0)));
  // Set for each batch, since 2D draws leave clipping off.
  D3D8RenderStateSet(D3DRS_CLIPPING, (batch->flags & kImmediate3DNoClipping) != 0 ? 0 : 1);
  D3D8SetWorldMatrix(batch->matrix);
  D3D8RenderStateSet(D3DRS_LIGHTING, 0);
  D3D8RenderStateSet(D3DRS_NORMALIZENORMALS, 0);
  D3D8SetPixelShaderCached(0);
  D3D8SetVertexShaderCached(fvf);
  const uint32_t vertexCount = static_cast<uint32_t>(batch->vertexCount);
  const uint16_t* indices = batch->request.indices;
  const uint32_t indexCount = indices != nullptr ? static_cast<uint32_t>(batch->request.indexCount) : 0;
  IDirect3DVertexBuffer8* buffer = nullptr;
  uint32_t first = 0;
  uint8_t* data = nullptr;
  if (indices != nullptr) {
    for (uint32_t i = 0; i < indexCount; ++i) {
      // One index past the vertices drops the whole batch, before a buffer is locked.
      if (indices[i] >= vertexCount) return 1;
    }
    // A triangle of 3 vertices and 3 indices is expanded; a quad of 4 vertices and 6 indices is
    // not, as it would write more vertices than it has.
    if (indexCount <= vertexCount && indexCount <= kExpandIndices3D) {
      if (D3D8DynamicVertexBufferLock(stride, indexCount, &buffer, &first, &data) == 0) {
        DrawUP(type, *batch, indices, indexCount);
        return 1;
      }
      Copy3D(data, batch->vertices, indices, indexCount, textured);
      buffer->Unlock();
      D3D8SetStreamSourceCached(0, buffer, stride);
      D3D8DrawPrimitive(type, first, indexCount);
      return 1;
    }
    // The order of these tests matters: the vertex lock comes last, so it is taken only when the
    // index buffer can be used. An earlier lock would be left open by the fallback.
    if (g_3d.indices == nullptr || indexCount > kIndices3D ||
        D3D8DynamicVertexBufferLock(stride, vertexCount, &buffer, &first, &data) == 0) {
      DrawUP(type, *batch, indices, indexCount);
      return 1;
    }
    Copy3D(data, batch->vertices, nullptr, vertexCount, textured);
    buffer->Unlock();
    DWORD flags = kD3D8LockAppend;
    // With 65000 of the 65535 indices used, a batch of 600 would end at 65600, so it starts over
    // at 0 with a discard. Larger batches than the buffer were sent to the fallback above.
    if (g_3d.indicesUsed + indexCount > kIndices3D || g_3d.indicesUsed == 0) {
      g_3d.indicesUsed = 0;
      flags = kD3D8LockDiscard;
    }
    BYTE* indexData = nullptr;
    if (g_3d.indices->Lock(g_3d.indicesUsed * 2, indexCount * 2, &indexData, flags) != D3D_OK) {
      // The vertex buffer is already unlocked here, so the batch can still be drawn from its own
      // memory; the vertices copied for it go unused.
      DrawUP(type, *batch, indices, indexCount);
      return 1;
    }
    std::memcpy(indexData, indices, static_cast<size_t>(indexCount) * 2);
    g_3d.indices->Unlock();
    const uint32_t firstIndex = g_3d.indicesUsed;
    g_3d.indicesUsed += indexCount;
    D3D8SetStreamSourceCached(0, buffer, stride);
    D3D8SetIndicesCached(g_3d.indices, first);
    D3D8DrawIndexedPrimitive(type, 0, vertexCount, firstIndex, indexCount);
    return 1;
  }
  // Both a refused lock and a failed draw fall through to the draw from the batch's own memory.
  if (D3D8DynamicVertexBufferLock(stride, vertexCount, &buffer, &first, &data) != 0) {
    Copy3D(data, batch->vertices, nullptr, vertexCount, textured);
    buffer->Unlock();
    D3D8SetStreamSourceCached(0, buffer, stride);
    if (D3D8DrawPrimitive(type, first, vertexCount) != 0) return 1;
  }
  DrawUP(type, *batch, nullptr, 0);
  return 1;
}

// The device transforms the vertices when it draws: the instance node has
// nothing to do but accept the batch.
int32_t Instance(PipelineNode*, const PipelineExecutionParameters* parameters) {
  return parameters != nullptr && parameters->data != nullptr ? 1 : 0;
}

// Both definitions are filled in on first use; a null name marks one that is not filled yet.
PipelineNodeDefinition g_instanceNode;
PipelineNodeDefinition g_submitNode;

// The node is inserted between lock and unlock, and a failure at any of the three steps destroys
// the half-built pipeline. The caller owns the result and must expect null.
Pipeline* OneNodePipeline(PipelineNodeDefinition* definition) {
  Pipeline* pipeline = PipelineCreate();
  if (pipeline == nullptr) return nullptr;
  if (PipelineLock(pipeline) == nullptr || PipelineInsertNodes(pipeline, nullptr, definition, nullptr) == nullptr ||
      PipelineUnlock(pipeline) == nullptr) {
    PipelineDestroy(pipeline);
    return nullptr;
  }
  return pipeline;
}

}  // namespace

// Builds the transform pipeline, whose only node just accepts batches that carry data. It is given
// back through D3D8Immediate3DTransformPipelineDestroy.
Pipeline* D3D8Immediate3DOpen() {
  if (g_instanceNode.name == nullptr) {
    g_instanceNode.name = "ImmInstance.node";
    g_instanceNode.body = Instance;
  }
  Pipeline* pipeline = OneNodePipeline(&g_instanceNode);
  if (pipeline != nullptr) pipeline->pluginId = 1;
  return pipeline;
}

// Builds the pipeline whose single node does the drawing. Each call makes a new pipeline from the
// same definition, to be given back through D3D8Immediate3DClose.
Pipeline* D3D8Immediate3DRenderPipelineCreate() {
  if (g_submitNode.name == nullptr) {
    g_submitNode.name = "nodeD3D8SubmitNoLight.node";
    g_submitNode.body = D3D8Immediate3DSubmit;
  }
  return OneNodePipeline(&g_submitNode);
}

void D3D8Immediate3DTransformPipelineDestroy(Pipeline* pipeline) {
  if (pipeline != nullptr) PipelineDestroy(pipeline);
}

// Destroys the render pipeline alone; the index buffer has its own release call.
void D3D8Immediate3DClose(Pipeline* render) {
  if (render != nullptr) PipelineDestroy(render);
}

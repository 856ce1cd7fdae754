// Quad batches on Direct3D 8: the shared index buffer, creation, the
// vertex writers, build and draw.
//
// A batch's geometry only names its format and carries its material: a
// geometry holds fewer than 65,536 vertices, while a batch may hold more
// than 16,383 quads, so the quads' vertices live in the batch's own dynamic
// vertex buffer (point sprites go into the driver's dynamic vertex ring at
// every build).
#include "engine/d3d8/plugins/quad_batch/d3d8_quad_batch.h"

#include <cmath>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/core/matrix.h"
#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_image_conversion.h"
#include "engine/d3d8/d3d8_lighting.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "engine/d3d8/d3d8_vertex_pools.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/plugins/quad_batch/quad_batch.h"

namespace {

// Draws large batches of textured quads or point sprites from arrays of item data, reached through
// the function table installed at the end. Create derives the vertex format from the creation
// flags and stores in the batch's record the lock, writer and unlock functions that suit them.
// Build locks the vertex memory, lets those writers fill it and unlocks it. Draw calls Build when
// the vertices are out of date, then sets the states and issues the draws in runs. The quads of
// all batches share one index buffer, which Create enlarges before a larger batch needs it and
// Close releases.
IDirect3DIndexBuffer8* g_indices = nullptr;
// Number of 16-bit indices in g_indices. It is 0 whenever the buffer is null, so the size test in
// EnsureIndices also covers the case of no buffer.
uint32_t g_indexCount = 0;

// Render states take a DWORD, and the float ones expect the float's bit pattern rather than a
// converted number: 1.0f is passed as 0x3F800000, not as 1.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

void Put(uint8_t* at, const void* value, size_t bytes) { std::memcpy(at, value, bytes); }

// The stride counts bytes, not elements, so items may sit inside larger caller structures. Neither
// the data pointer nor the index is checked here; callers pass only arrays that the batch's flags
// call for, or test the pointer first.
template <typename T>
const T& Item(const QuadBatchArray& array, int32_t i) {
  return *reinterpret_cast<const T*>(array.data + static_cast<ptrdiff_t>(i) * array.stride);
}

// ---- Vertex writers ----

// Quads: four corners an item. Which item data feeds the corners is fixed
// at creation: per-item axes, per-item angles, per-item sizes.
template <bool kAxes, bool kAngles, bool kSizes>
void QuadPositions(const QuadBatchRecord* r, const QuadBatchVertices* v) {
  const bool offset = (r->creationFlags & kQuadBatchOffset) != 0;
  for (int32_t i = 0; i < r->builtItems; ++i) {
    // The batch's common size serves every item unless the items bring their own pair of width and
    // height.
    float w = r->parameters.width, h = r->parameters.height;
    if (kSizes) {
      const float* size = &Item<float>(r->arrays[kQuadBatchSizes], i);
      w = size[0];
      h = size[1];
    }
    Vector3 centre, first = v->axes[0], second = v->axes[1];
    // An item matrix supplies the centre as well as the axes, so the positions array is not read
    // in this case. Its axes are used at their own length, so a scaled matrix scales the quad.
    if (kAxes) {
      const Matrix& m = Item<Matrix>(r->arrays[kQuadBatchAxes], i);
      centre = m.pos;
      first = m.right;
      second = m.up;
    } else {
      centre = Item<Vector3>(r->arrays[kQuadBatchPositions], i);
    }
    // Turns both axes within their own plane. At a quarter turn (c = 0, s = 1) first becomes the
    // old second, and second becomes minus the old first. The new first waits in `turned` because
    // the line for second still needs the old one.
    if (kAngles) {
      const float angle = Item<float>(r->arrays[kQuadBatchAngles], i);
      const float c = std::cos(angle), s = std::sin(angle);
      const Vector3 turned = VectorAdd(VectorScale(first, c), VectorScale(second, s));
      second = VectorSub(VectorScale(second, c), VectorScale(first, s));
      first = turned;
    }
    // Added after the turn, so the common offset is neither rotated nor scaled with the item.
    if (offset) centre = VectorAdd(centre, r->parameters.offset);
    Vector3 corners[4];
    // The axes are halved because corners lie on both sides of the centre: a width of 2 reaches 1
    // along first each way.
    QuadBatchCorners(corners, centre, VectorScale(first, 0.5f * w), VectorScale(second, 0.5f * h));
    // Each item owns four consecutive vertices. With a 20-byte vertex (position and coordinates),
    // item 3 starts at byte 3 x 4 x 20 = 240.
    uint8_t* out = v->data + static_cast<ptrdiff_t>(i) * 4 * v->stride + v->position;
    for (int k = 0; k < 4; ++k) Put(out + k * v->stride, &corners[k], 12);
  }
}

// Points: the item's position, and its size when the vertices carry one.
void PointPositions(const QuadBatchRecord* r, const QuadBatchVertices* v) {
  const bool offset = (r->creationFlags & kQuadBatchOffset) != 0;
  for (int32_t i = 0; i < r->builtItems; ++i) {
    Vector3 p = Item<Vector3>(r->arrays[kQuadBatchPositions], i);
    if (offset) p = VectorAdd(p, r->parameters.offset);
    uint8_t* out = v->data + static_cast<ptrdiff_t>(i) * v->stride;
    Put(out + v->position, &p, 12);
    // Layout leaves the offset at -1 when the format has no point size; the size then comes from
    // the render state set in Draw. If the format has one but no array was given, each vertex gets
    // the common size.
    if (v->size >= 0) {
      const float size = r->arrays[kQuadBatchSizes].data != nullptr ? Item<float>(r->arrays[kQuadBatchSizes], i)
                                                                     : r->parameters.pointSize;
      Put(out + v->size, &size, 4);
    }
  }
}

// Repeats one value over all vertices of an item. perItem is 4 for quads and 1 for points, which
// lets the colour and normal writers serve both kinds.
void WriteEachVertex(const QuadBatchVertices* v, int32_t item, int32_t offset, const void* value, size_t bytes) {
  uint8_t* out = v->data + static_cast<ptrdiff_t>(item) * v->perItem * v->stride + offset;
  for (int32_t k = 0; k < v->perItem; ++k) Put(out + k * v->stride, value, bytes);
}

uint8_t ChannelByte(float value, float scale) {
  const float b = value * scale;
  if (!(b > 0.0f)) return 0;  // NaN too
  return b >= 255.0f ? 255 : static_cast<uint8_t>(std::lround(b));
}

template <int kSource>  // 0 item bytes, 1 the parameters, 2 floats 0..1, 3 floats 0..255
void Colours(const QuadBatchRecord* r, const QuadBatchVertices* v) {
  for (int32_t i = 0; i < r->builtItems; ++i) {
    uint8_t rgba[4];
    if (kSource == 0) {
      std::memcpy(rgba, &Item<uint8_t>(r->arrays[kQuadBatchColours], i), 4);
    } else if (kSource == 1) {
      std::memcpy(rgba, r->parameters.colour, 4);
    } else {
      const float* f = &Item<float>(r->arrays[kQuadBatchColours], i);
      for (int c = 0; c < 4; ++c) rgba[c] = ChannelByte(f[c], kSource == 2 ? 255.0f : 1.0f);
    }
    // Packed once per item, then copied to each of its vertices.
    const uint32_t packed = QuadBatchPackColour(rgba);
    WriteEachVertex(v, i, v->colour, &packed, 4);
  }
}

template <bool kPerItem>
void TexCoords(const QuadBatchRecord* r, const QuadBatchVertices* v) {
  for (int32_t i = 0; i < r->builtItems; ++i) {
    float uv[8];
    // Expands one rectangle into four coordinate pairs. Pair k goes to the vertex that holds
    // corner k in QuadPositions, so the two corner orders must stay matched.
    QuadBatchTexCorners(uv, kPerItem ? &Item<float>(r->arrays[kQuadBatchRects], i) : r->parameters.rect);
    uint8_t* out = v->data + static_cast<ptrdiff_t>(i) * 4 * v->stride + v->texCoords;
    for (int k = 0; k < 4; ++k) Put(out + k * v->stride, &uv[2 * k], 8);
  }
}

void Normals(const QuadBatchRecord* r, const QuadBatchVertices* v) {
  for (int32_t i = 0; i < r->builtItems; ++i)
    WriteEachVertex(v, i, v->normal, &Item<Vector3>(r->arrays[kQuadBatchNormals], i), 12);
}

// The offsets of each kind of data in a vertex of `fvf`.
void Layout(uint32_t fvf, QuadBatchVertices* v) {
  // Direct3D fixes the order of the parts in a vertex, so the tests below must keep this sequence.
  // Position, normal, colour and coordinates give offsets 0, 12, 24 and 28 and a stride of 36. The
  // result has to agree with the record's vertexStride, which sizes the buffer and is given to the
  // device.
  int32_t at = 12;
  v->position = 0;
  // -1 marks a part the format lacks; Build and PointPositions test for it before writing.
  v->normal = v->size = v->colour = v->texCoords = -1;
  if (fvf & D3DFVF_NORMAL) { v->normal = at; at += 12; }
  if (fvf & D3DFVF_PSIZE) { v->size = at; at += 4; }
  if (fvf & D3DFVF_DIFFUSE) { v->colour = at; at += 4; }
  if (fvf & D3DFVF_TEXCOUNT_MASK) { v->texCoords = at; at += 8; }
  v->stride = at;
}

// Quads: the directions that show as right and up on the screen (the
// camera's right vector shows as left), turned by the batch's angle. Corner
// 0 then sits at the lower left and the corners run counter-clockwise on
// the screen, the side that faces the camera.
int32_t LockQuads(Atomic*, QuadBatchRecord* r, QuadBatchVertices* v) {
  Layout(r->vertexFormat, v);
  v->perItem = 4;
  // Used when there is no current camera or it has no frame: the same axes that an unrotated
  // camera would give.
  Vector3 right{-1.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
  const auto* camera = static_cast<const Camera*>(D3D8Globals.currentCamera);
  if (camera != nullptr && camera->object.frame != nullptr) {
    const Matrix* m = FrameGetWorldMatrix(camera->object.frame);
    right = VectorScale(m->right, -1.0f);
    up = m->up;
  }
  // The same turn as in QuadPositions, done once for the whole batch. An item's own angle is
  // applied on top of it, while items with their own matrix ignore these axes.
  const float c = std::cos(r->rotation), s = std::sin(r->rotation);
  v->axes[0] = VectorAdd(VectorScale(right, c), VectorScale(up, s));
  v->axes[1] = VectorSub(VectorScale(up, c), VectorScale(right, s));
  BYTE* data = nullptr;
  // Covers only the items being built, not the full capacity. Discarding gives up the old
  // contents, so each build must write every vertex again.
  const UINT bytes = static_cast<UINT>(r->builtItems) * 4u * static_cast<UINT>(r->vertexStride);
  // Returning 0 makes Build raise the lock error; unlock is then not called.
  if (r->vertexBuffer == nullptr || r->vertexBuffer->Lock(0, bytes, &data, kD3D8LockDiscard) != D3D_OK) return 0;
  v->data = data;
  return 1;
}

void UnlockQuads(QuadBatchRecord* r, const QuadBatchVertices*) { r->vertexBuffer->Unlock(); }

int32_t LockPoints(Atomic*, QuadBatchRecord* r, QuadBatchVertices* v) {
  Layout(r->vertexFormat, v);
  v->perItem = 1;
  v->axes[0] = Vector3{1.0f, 0.0f, 0.0f};
  v->axes[1] = Vector3{0.0f, 1.0f, 0.0f};
  IDirect3DVertexBuffer8* buffer = nullptr;
  uint32_t first = 0;
  uint8_t* data = nullptr;
  // Reserves one vertex per item in the shared ring. The place differs from build to build, so the
  // buffer and first vertex are recorded anew each time for Draw.
  if (D3D8DynamicVertexBufferLock(static_cast<uint32_t>(r->vertexStride), static_cast<uint32_t>(r->builtItems),
                                  &buffer, &first, &data) == 0)
    return 0;
  // Borrowed from the ring, not owned by the batch; Release therefore leaves a sprite batch's
  // buffer alone.
  r->vertexBuffer = buffer;
  r->firstVertex = first;
  v->data = data;
  return 1;
}

void UnlockPoints(QuadBatchRecord* r, const QuadBatchVertices*) { D3D8DynamicVertexBufferUnlock(r->vertexBuffer); }

// Picks the functions once, so that the loops over items need not test the flags for each source
// of data. It reads pointSprites, which Create must set first.
void ChooseSlots(QuadBatchRecord* r) {
  const uint32_t f = r->creationFlags;
  // The flag that forbids item angles wins over the one that asks for them.
  const bool angles = (f & kQuadBatchNoItemAngles) == 0 && (f & kQuadBatchItemAngles) != 0;
  const bool sizes = (f & kQuadBatchItemSizes) != 0;
  if (r->pointSprites != 0) {
    r->lock = LockPoints;
    r->unlock = UnlockPoints;
    r->positions = PointPositions;
  } else {
    r->lock = LockQuads;
    r->unlock = UnlockQuads;
    // Item axes take precedence over item angles; when both are asked for, the angles are not
    // applied.
    if ((f & kQuadBatchItemAxes) != 0) {
      r->positions = sizes ? QuadPositions<true, false, true> : QuadPositions<true, false, false>;
    } else if (angles) {
      r->positions = sizes ? QuadPositions<false, true, true> : QuadPositions<false, true, false>;
    } else {
      r->positions = sizes ? QuadPositions<false, false, true> : QuadPositions<false, false, false>;
    }
    if ((f & kQuadBatchItemRects) != 0) {
      r->texCoords = TexCoords<true>;
    } else if ((f & kQuadBatchOneRect) != 0) {
      r->texCoords = TexCoords<false>;
    }
  }
  // Item bytes win over both float forms. If both float flags are set, the values are taken as 0
  // to 1 rather than 0 to 255.
  if ((f & kQuadBatchItemColours) != 0) {
    r->colours = Colours<0>;
  } else if ((f & (kQuadBatchByteScaleColours | kQuadBatchFloatColours)) == 0) {
    r->colours = Colours<1>;
  } else if ((f & kQuadBatchFloatColours) != 0) {
    r->colours = Colours<2>;
  } else {
    r->colours = Colours<3>;
  }
  if ((f & kQuadBatchItemNormals) != 0) r->normals = Normals;
}

// ---- The shared index buffer ----

bool EnsureIndices(int32_t items) {
  // The buffer only grows. A smaller batch uses the front part of the same indices, so creating 10
  // quads after 1,000 needs no new buffer.
  const uint32_t wanted = static_cast<uint32_t>(QuadBatchSharedIndexCount(items));
  if (wanted <= g_indexCount) return true;
  if (g_indices != nullptr) {
    // Draw hands this pointer to the cached index setter, so the driver is told to forget it
    // before it is released.
    D3D8ForgetBuffer(g_indices);
    g_indices->Release();
  }
  // Cleared before the new buffer is tried. If that fails, no stale pointer remains, Draw skips
  // quads while the pointer is null, and the next call here starts afresh.
  g_indices = nullptr;
  g_indexCount = 0;
  IDirect3DIndexBuffer8* buffer = nullptr;
  if (D3D8IndexBufferCreate(wanted, &buffer) == 0) return false;
  BYTE* data = nullptr;
  if (buffer->Lock(0, 0, &data, 0) != D3D_OK || data == nullptr) {
    buffer->Release();
    return false;
  }
  // Six indices make a quad of two triangles, so 96 indices are filled as 16 quads.
  QuadBatchFillIndices(reinterpret_cast<uint16_t*>(data), static_cast<int32_t>(wanted / 6));
  buffer->Unlock();
  // Published only once filled, so a failure above never leaves a half-made buffer in the globals.
  g_indices = buffer;
  g_indexCount = wanted;
  return true;
}

// ---- The batch operations ----

int32_t Open(QuadBatchLimits* limits) {
  // Create consults these limits, through the plug-in, when it decides between point sprites and
  // quads.
  limits->maxPointSize = D3D8DeviceCaps.MaxPointSize;
  // Tells whether the device reads a point size from each vertex, or only one from the render
  // state.
  limits->perVertexPointSize = (D3D8DeviceCaps.FVFCaps & D3DFVFCAPS_PSIZE) != 0 ? 1 : 0;
  return 1;
}

void Close() {
  if (g_indices != nullptr) {
    D3D8ForgetBuffer(g_indices);
    g_indices->Release();
  }
  // Back to the starting state, so that the next Create after a new open makes the buffer again.
  g_indices = nullptr;
  g_indexCount = 0;
}

// Gives back only a quad batch's own buffer; for sprites the pointer is just cleared. A null
// buffer is accepted, as happens with zero items or after a failed creation.
void Release(QuadBatchRecord* r) {
  if (r->pointSprites == 0 && r->vertexBuffer != nullptr) D3D8VertexBufferRelease(r->vertexBuffer);
  r->vertexBuffer = nullptr;
}

// Returns null so that a caller can raise the error and leave in one statement.
Atomic* Fail(uint32_t code) {
  ErrorRaise(kPluginIdQuadBatch, code);
  return nullptr;
}

// Gives the atomic a batch geometry, a record and a draw callback, or returns null. The record is
// attached last, after everything that can fail, and a failure on the way frees what was made for
// it.
Atomic* Create(Atomic* atomic, const QuadBatchParameters* parameters, int32_t items, uint32_t flags,
               uint32_t options) {
  if (items > kQuadBatchMaxItems) return Fail(kErrorBadArgument);
  const bool sprites = QuadBatchUsesPointSprites(options, flags, QuadBatchGetLimits());
  const bool lit = (flags & kQuadBatchItemNormals) != 0;
  const bool prelit = (flags & (kQuadBatchItemColours | kQuadBatchByteScaleColours | kQuadBatchFloatColours)) != 0;
  // Two descriptions are built side by side: `format` for the engine's geometry and `fvf` for the
  // device's vertices. Normals, colours and coordinates must be added to both or to neither.
  // Sprites carry no coordinates, since the device generates them across each point.
  uint32_t format = kGeometryPositions;
  if (lit) format |= kGeometryNormals | kGeometryLight | kGeometryModulateMaterialColor;
  if (prelit) format |= kGeometryPrelit;
  if (!sprites) format |= kGeometryTextured;
  uint32_t fvf = D3DFVF_XYZ;
  if (lit) fvf |= D3DFVF_NORMAL;
  // Only sprites store a size in the vertex; for quads the item sizes are worked into the corner
  // positions.
  if (sprites && (flags & kQuadBatchItemSizes) != 0) fvf |= D3DFVF_PSIZE;
  if (prelit) fvf |= D3DFVF_DIFFUSE;
  if (!sprites) fvf |= D3DFVF_TEX1;

  QuadBatchRecord* record = QuadBatchRecordCreate(items, flags);
  if (record == nullptr) return nullptr;
  record->parameters = *parameters;
  const uint8_t black[4] = {0, 0, 0, 255};
  // Whatever colour the caller's parameters held is replaced by opaque black.
  std::memcpy(record->parameters.colour, black, 4);
  record->pointSprites = sprites ? 1 : 0;
  record->sourceBlend = static_cast<int32_t>(parameters->sourceBlend);
  record->destinationBlend = static_cast<int32_t>(parameters->destinationBlend);
  record->vertexFormat = fvf;
  record->vertexStride = static_cast<int32_t>(D3D8VertexSizeFromFVF(fvf));
  ChooseSlots(record);
  // Sprites are drawn without indices and take their vertices from the ring, so they need neither
  // buffer here.
  bool ok = sprites || EnsureIndices(items);
  if (ok && !sprites && items > 0) {
    const uint64_t bytes = uint64_t(items) * 4 * uint64_t(record->vertexStride);
    ok = D3D8VertexBufferRequest(fvf, static_cast<uint32_t>(bytes), &record->vertexBuffer) != 0;
  }
  // The chain of tests lets a failure at any step fall through to the one cleanup below, with
  // later steps skipped.
  Geometry* geometry = ok ? GeometryCreate(0, 0, format) : nullptr;
  Material* material = geometry != nullptr ? MaterialCreate() : nullptr;
  if (material != nullptr) {
    material->surfaceProperties.ambient = 0.3f;
    material->surfaceProperties.specular = 1.0f;
    material->surfaceProperties.diffuse = 1.0f;
    ok = MaterialListAppend(&geometry->materials, material) >= 0;
    // Gives up Create's own hold on the material, whether or not the append worked. Draw later
    // reaches it through the geometry's list.
    MaterialDestroy(material);
  } else {
    ok = false;
  }
  if (ok) ok = AtomicSetGeometry(atomic, geometry, 0) != nullptr;
  // Likewise for the geometry, which the atomic keeps if it was set.
  if (geometry != nullptr) GeometryDestroy(geometry);
  if (!ok) {
    // The buffer goes first, because Release reads the record that is freed next.
    Release(record);
    if (record->items != nullptr) EngineFree(record->items);
    EngineFree(record);
    return Fail(kErrorOutOfMemory);
  }
  QuadBatchAtomicSetRecord(atomic, record);
  atomic->renderCallback = QuadBatchDraw;
  return atomic;
}

// Refills the vertices from the item arrays. Lock comes first, since it supplies the memory,
// offsets and axes that the writers use.
Atomic* Build(Atomic* atomic) {
  QuadBatchRecord* r = QuadBatchAtomicGetRecord(atomic);
  if (r->numItems < 0 || r->numItems > r->capacity) return Fail(kErrorBadArgument);
  // The count is fixed here for the writers and for Draw. Changing numItems afterwards makes the
  // two differ, which Draw takes as a reason to build again.
  r->builtItems = r->numItems;
  r->builtBuffers = D3D8VertexBuffersRecreations();
  r->flags &= ~uint32_t{kQuadBatchChanged};
  // An empty batch counts as built, without locking anything.
  if (r->builtItems == 0) return atomic;
  QuadBatchVertices v{};
  if (r->lock == nullptr || r->lock(atomic, r, &v) == 0) {
    // With the count at 0 while numItems is not, the next Draw sees a difference and tries again.
    r->builtItems = 0;
    return Fail(kErrorRasterLock);
  }
  if (r->positions != nullptr) r->positions(r, &v);
  // A writer runs only if one was chosen and the format has room for its data; otherwise it would
  // write at offset -1.
  if (r->texCoords != nullptr && v.texCoords >= 0) r->texCoords(r, &v);
  if (r->colours != nullptr && v.colour >= 0) r->colours(r, &v);
  if (r->normals != nullptr && v.normal >= 0) r->normals(r, &v);
  r->unlock(r, &v);
  return atomic;
}

Atomic* Draw(Atomic* atomic) {
  QuadBatchRecord* r = QuadBatchAtomicGetRecord(atomic);
  // Sprites live in the ring, which later draws overwrite: built each time.
  // Quads are built again when they changed, and when a device reset made
  // their buffer anew (empty).
  if (r->pointSprites != 0 || (r->flags & kQuadBatchChanged) != 0 || r->builtItems != r->numItems ||
      r->builtBuffers != D3D8VertexBuffersRecreations()) {
    if (Build(atomic) == nullptr) return nullptr;
  }
  Geometry* geometry = atomic->geometry;
  if (r->builtItems == 0 || geometry == nullptr) return atomic;
  const Material* material = geometry->materials.count > 0 ? geometry->materials.materials[0] : nullptr;

  // Decides whether lighting is on; the state is read back below to choose how the colours are
  // made.
  D3D8AtomicLightingSetup(atomic);
  // Corners are built along the camera's world axes, so the vertices are already in world space
  // and the atomic's own matrix is not applied.
  D3D8SetWorldMatrix(nullptr);
  D3D8RenderStateSet(D3DRS_NORMALIZENORMALS, 0);
  uint32_t lighting = 0;
  D3D8RenderStateGet(D3DRS_LIGHTING, &lighting);
  const bool prelit = (geometry->flags & kGeometryPrelit) != 0;
  const bool factor = lighting == 0 && !prelit;
  uint32_t shade = 0, colourOp = 0, colourArg2 = 0, alphaOp = 0;
  if (lighting != 0) {
    // When lit, the vertex colours, if there are any, replace the material's diffuse colour.
    D3D8RenderStateSet(D3DRS_COLORVERTEX, prelit ? 1u : 0u);
    D3D8RenderStateSet(D3DRS_DIFFUSEMATERIALSOURCE, prelit ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
  } else if (factor) {
    // Unlit without colours: black, from the texture factor.
    D3D8RenderStateGet(D3DRS_SHADEMODE, &shade);
    // Kept so that they can be put back at the end; the lines below change them for this draw
    // alone.
    D3D8TextureStageStateGet(0, D3DTSS_COLOROP, &colourOp);
    D3D8TextureStageStateGet(0, D3DTSS_COLORARG2, &colourArg2);
    D3D8TextureStageStateGet(0, D3DTSS_ALPHAOP, &alphaOp);
    D3D8RenderStateSet(D3DRS_TEXTUREFACTOR, 0xFF000000u);
    D3D8RenderStateSet(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    // Selecting the second argument alone passes the factor through, so the texture's colour has
    // no effect.
    D3D8TextureStageStateSet(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    D3D8TextureStageStateSet(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    D3D8TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
  D3D8RenderStateSet(D3DRS_CLIPPING, 1);

  // A copy, not a reference: the settings below change the live mirror, and the old blend values
  // are needed again at the end.
  const D3D8EngineStateMirror saved = D3D8EngineStates();
  auto engineState = [](int32_t state, uint32_t value) {
    // The setter takes its value in a pointer parameter, so the number is widened to pointer size
    // and cast; it is not an address.
    D3D8RenderStateSetByEngineState(state, reinterpret_cast<void*>(uintptr_t{value}));
  };
  engineState(kEngineStateSrcBlend, static_cast<uint32_t>(r->sourceBlend));
  engineState(kEngineStateDestBlend, static_cast<uint32_t>(r->destinationBlend));
  engineState(kEngineStateVertexAlphaEnable, 1);
  const uint8_t white[4] = {255, 255, 255, 255};
  // The device uses the material only when lighting is on.
  if (lighting != 0) {
    D3D8SurfaceProperties surface;
    if (material != nullptr) {
      surface.ambient = material->surfaceProperties.ambient;
      surface.specular = material->surfaceProperties.specular;
      surface.diffuse = material->surfaceProperties.diffuse;
    }
    D3D8SetMaterialCached(material != nullptr ? &material->color.red : white, surface,
                          (geometry->flags & kGeometryModulateMaterialColor) != 0);
  }
  D3D8SetTextureRaster(material != nullptr ? material->texture : nullptr, 0);
  D3D8SetPixelShaderCached(0);
  // In Direct3D 8 a vertex format code is passed in place of a shader handle to select
  // fixed-function vertex processing.
  D3D8SetVertexShaderCached(r->vertexFormat);
  D3D8SetStreamSourceCached(0, r->vertexBuffer, static_cast<UINT>(r->vertexStride));

  if (r->pointSprites != 0) {
    const QuadBatchParameters& p = r->parameters;
    D3D8RenderStateSet(D3DRS_POINTSPRITEENABLE, 1);
    // With scaling on, the point size is a fraction of the viewport height, reduced by distance.
    // At a height of 480, size 0.1 and scales 1, 0, 0 give 48 pixels at any distance; scales 0, 0,
    // 1 give 4.8 pixels at distance 10.
    D3D8RenderStateSet(D3DRS_POINTSCALEENABLE, 1);
    D3D8RenderStateSet(D3DRS_POINTSIZE, FloatBits(p.pointSize));
    D3D8RenderStateSet(D3DRS_POINTSIZE_MIN, FloatBits(p.pointSizeMin));
    D3D8RenderStateSet(D3DRS_POINTSIZE_MAX, FloatBits(p.pointSizeMax));
    D3D8RenderStateSet(D3DRS_POINTSCALE_A, FloatBits(p.pointScale[0]));
    D3D8RenderStateSet(D3DRS_POINTSCALE_B, FloatBits(p.pointScale[1]));
    D3D8RenderStateSet(D3DRS_POINTSCALE_C, FloatBits(p.pointScale[2]));
    // Splits the points into runs of limited length. For two and a half runs' worth of items, the
    // loop draws two full runs and then the half.
    for (int32_t done = 0; done < r->builtItems; done += kQuadBatchPointsPerRun) {
      const int32_t left = r->builtItems - done;
      const int32_t run = left < kQuadBatchPointsPerRun ? left : kQuadBatchPointsPerRun;
      // The count starts at the batch's place in the ring, not at the start of the buffer.
      D3D8DrawPrimitive(D3DPT_POINTLIST, r->firstVertex + static_cast<UINT>(done), static_cast<UINT>(run));
    }
    // Switched off again so that later point draws do not inherit sprite behaviour.
    D3D8RenderStateSet(D3DRS_POINTSPRITEENABLE, 0);
    D3D8RenderStateSet(D3DRS_POINTSCALEENABLE, 0);
  } else if (g_indices != nullptr) {
    // Every run starts at index 0: its first vertex comes from the base.
    for (int32_t i = 0; i < QuadBatchRunCount(r->builtItems); ++i) {
      // Indices of 16 bits cannot reach all vertices of a large batch, hence the runs. One of 3
      // quads uses 12 vertices and 18 indices.
      const QuadBatchRun run = QuadBatchGetRun(r->builtItems, i);
      D3D8SetIndicesCached(g_indices, static_cast<UINT>(run.baseVertex));
      D3D8DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(run.quads) * 4, 0,
                               static_cast<UINT>(run.quads) * 6);
    }
  }

  engineState(kEngineStateSrcBlend, saved.srcBlend);
  engineState(kEngineStateDestBlend, saved.destBlend);
  engineState(kEngineStateVertexAlphaEnable, saved.vertexAlpha);
  // Only the unlit path without colours changed these, and only then do the saved values hold
  // anything.
  if (factor) {
    D3D8RenderStateSet(D3DRS_SHADEMODE, shade);
    D3D8TextureStageStateSet(0, D3DTSS_COLOROP, colourOp);
    D3D8TextureStageStateSet(0, D3DTSS_COLORARG2, colourArg2);
    D3D8TextureStageStateSet(0, D3DTSS_ALPHAOP, alphaOp);
  }
  return atomic;
}

}  // namespace

void D3D8QuadBatchSeamInstall() {
  QuadBatchDriverSeam seam;
  seam.open = Open;
  seam.close = Close;
  seam.create = Create;
  seam.build = Build;
  seam.draw = Draw;
  seam.release = Release;
  QuadBatchSetDriverSeam(&seam);
}

// The pointer is lent without an added reference. It is null before the first quad batch and after
// Close, and a larger batch may replace it.
IDirect3DIndexBuffer8* D3D8QuadBatchIndexBuffer() { return g_indices; }
uint32_t D3D8QuadBatchIndexCount() { return g_indexCount; }

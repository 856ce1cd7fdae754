// The quad batch plug-in's data side: its module (the device limits read
// through the driver's seam at every open), the record on atomics with its
// item arrays, the batch table over the driver's operations, and the
// sprite rule, index pattern, draw runs and per-item vertex values.
#include "engine/world/plugins/quad_batch/quad_batch.h"

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"

namespace {

// Ties a batch record to an atomic through a plug-in slot and passes creation, vertex building and
// drawing on to the functions a driver puts in the seam. This offset is -1 until attach succeeds
// and again after engine shutdown, and the entry points that reach the slot test it first. The
// driver's limits are read at open and put back to defaults at close. The functions at the end use
// no shared state: they work out sprite use, indices, runs, colours and corners from their
// arguments.
int32_t g_offset = -1;
QuadBatchDriverSeam g_seam;
QuadBatchLimits g_limits = {1.0f, 0};
// The entries are this file's checked functions, not the driver's own, so calls through the table
// get the same argument and state tests.
QuadBatchTable g_table = {QuadBatchCreate, QuadBatchBuildVertices, QuadBatchDraw, 1.0f};

// Valid only while g_offset is not negative. The const is cast away so that the getter and the
// setter can share it.
QuadBatchRecord** Slot(const Atomic* atomic) {
  return reinterpret_cast<QuadBatchRecord**>(reinterpret_cast<uint8_t*>(const_cast<Atomic*>(atomic)) + g_offset);
}

void* ModuleOpen(void* instance, int32_t, int32_t) {
  g_limits = QuadBatchLimits{1.0f, 0};
  g_table.pointSize = 1.0f;
  // A seam without an open function is no failure: the defaults set above then stand. A driver
  // that answers 0 fails the module's open.
  if (g_seam.open != nullptr && g_seam.open(&g_limits) == 0) return nullptr;
  g_table.pointSize = g_limits.maxPointSize;
  return instance;
}

void* ModuleClose(void* instance, int32_t, int32_t) {
  if (g_seam.close != nullptr) g_seam.close();
  g_limits = QuadBatchLimits{1.0f, 0};
  g_table.pointSize = 1.0f;
  return instance;
}

void FreeRecord(QuadBatchRecord* record) {
  // The driver lets go first, while the record and its item arrays are still there to be read.
  if (g_seam.release != nullptr) g_seam.release(record);
  if (record->items != nullptr) EngineFree(record->items);
  EngineFree(record);
}

// Null stands for "no batch" in the getter and in Destruct, so the slot is cleared before either
// can look at it.
void* Construct(void* object, int32_t, int32_t) {
  *Slot(static_cast<Atomic*>(object)) = nullptr;
  return object;
}

void* Destruct(void* object, int32_t, int32_t) {
  auto* atomic = static_cast<Atomic*>(object);
  QuadBatchRecord*& record = *Slot(atomic);
  // An atomic that never had a batch leaves here, and its material keeps its texture.
  if (record == nullptr) return object;
  FreeRecord(record);
  record = nullptr;
  // The batch's texture goes with it, through the setter so that its
  // reference is released; an atomic without geometry or materials has
  // none to clear.
  Geometry* g = atomic->geometry;
  if (g != nullptr && g->materials.count > 0 && g->materials.materials[0] != nullptr)
    MaterialSetTexture(g->materials.materials[0], nullptr);
  return object;
}

// Makes the guards refuse work after shutdown, when the old offset no longer means anything.
// Attach registers this before it sets the offset.
void ForgetOffsets() { g_offset = -1; }

}  // namespace

// The seam is copied, so the caller's need not outlive the call; null puts back a default one.
void QuadBatchSetDriverSeam(const QuadBatchDriverSeam* seam) { g_seam = seam != nullptr ? *seam : QuadBatchDriverSeam(); }

int32_t QuadBatchPluginAttach() {
  if (EngineRegisterTermCallback(ForgetOffsets) == 0) return 0;
  if (EngineRegisterPlugin(0, kPluginIdQuadBatch, ModuleOpen, ModuleClose) < 0) return 0;
  g_offset = AtomicRegisterPlugin(sizeof(QuadBatchRecord*), kPluginIdQuadBatch, Construct, Destruct, nullptr);
  return g_offset >= 0 ? 1 : 0;
}

const QuadBatchLimits* QuadBatchGetLimits() { return &g_limits; }

const QuadBatchTable* QuadBatchGetTable() { return &g_table; }

Atomic* QuadBatchCreate(Atomic* atomic, const QuadBatchParameters* parameters, int32_t items, uint32_t formatFlags,
                        uint32_t optionFlags) {
  if (g_offset < 0 || atomic == nullptr || parameters == nullptr || items < 0) {
    ErrorRaise(kPluginIdQuadBatch, kErrorBadArgument);
    return nullptr;
  }
  if (g_seam.create == nullptr) {
    ErrorRaise(kPluginIdQuadBatch, kErrorWrongState);
    return nullptr;
  }
  return g_seam.create(atomic, parameters, items, formatFlags, optionFlags);
}

Atomic* QuadBatchBuildVertices(Atomic* atomic) {
  // The getter answers null for a null atomic, for an unattached plug-in and for an atomic without
  // a batch, so one test covers all three.
  if (QuadBatchAtomicGetRecord(atomic) == nullptr || g_seam.build == nullptr) {
    ErrorRaise(kPluginIdQuadBatch, kErrorWrongState);
    return nullptr;
  }
  return g_seam.build(atomic);
}

Atomic* QuadBatchDraw(Atomic* atomic) {
  if (QuadBatchAtomicGetRecord(atomic) == nullptr || g_seam.draw == nullptr) {
    ErrorRaise(kPluginIdQuadBatch, kErrorWrongState);
    return nullptr;
  }
  return g_seam.draw(atomic);
}

QuadBatchRecord* QuadBatchRecordCreate(int32_t items, uint32_t formatFlags) {
  // The record belongs to the caller until QuadBatchAtomicSetRecord gives it to an atomic.
  if (items < 0 || items > kQuadBatchMaxItems) {
    ErrorRaise(kPluginIdQuadBatch, kErrorBadArgument);
    return nullptr;
  }
  struct Entry {
    QuadBatchArrayKind kind;
    uint32_t flags;  // any of these asks for the array
    int32_t stride;
  };
  const Entry entries[] = {
      {kQuadBatchColours, kQuadBatchItemColours, 4},
      {kQuadBatchColours, kQuadBatchByteScaleColours | kQuadBatchFloatColours, 16},
      {kQuadBatchSizes, kQuadBatchItemSizes, 8},
      {kQuadBatchAxes, kQuadBatchItemAxes, int32_t(sizeof(Matrix))},
      {kQuadBatchNormals, kQuadBatchItemNormals, int32_t(sizeof(Vector3))},
      {kQuadBatchAngles, kQuadBatchItemAngles, 4},
      {kQuadBatchRects, kQuadBatchItemRects, 16},
  };
  auto* record = static_cast<QuadBatchRecord*>(EngineCalloc(1, sizeof(QuadBatchRecord), kQuadBatchMemoryHint));
  if (record == nullptr) {
    ErrorRaise(kPluginIdQuadBatch, kErrorOutOfMemory);
    return nullptr;
  }
  record->parameters = QuadBatchParameters();
  int32_t offsets[kQuadBatchArrayCount] = {};
  size_t total = 0;
  // Positions come first, at offset 0, unless a matrix per item is asked for; then there is no
  // separate position array.
  if ((formatFlags & kQuadBatchItemAxes) == 0) {
    record->arrays[kQuadBatchPositions].stride = int32_t(sizeof(Vector3));
    total = (sizeof(Vector3) * static_cast<size_t>(items) + 15) & ~size_t{15};
  }
  for (const Entry& e : entries) {
    // Item colours as bytes win over float channels.
    if ((formatFlags & e.flags) == 0 || record->arrays[e.kind].stride != 0) continue;
    record->arrays[e.kind].stride = e.stride;
    offsets[e.kind] = static_cast<int32_t>(total);
    // The arrays share one block, each starting on a multiple of 16. For 3 items with byte colours
    // and sizes, positions take 36 bytes, rounded to 48; colours start at 48 and end at 60,
    // rounded to 64; sizes start at 64 and end at 88, for a block of 96.
    total += static_cast<size_t>(e.stride) * static_cast<size_t>(items);
    total = (total + 15) & ~size_t{15};
  }
  // With no items there is no block: strides are still set, but the data pointers stay null.
  if (total > 0) {
    record->items = EngineCalloc(1, total, kQuadBatchMemoryHint);
    if (record->items == nullptr) {
      EngineFree(record);
      ErrorRaise(kPluginIdQuadBatch, kErrorOutOfMemory);
      return nullptr;
    }
  }
  for (int32_t k = 0; k < kQuadBatchArrayCount; ++k) {
    // Pointers wait until now because the block's size was not known before; a zero stride marks
    // an array that was not asked for.
    if (record->arrays[k].stride != 0) record->arrays[k].data = static_cast<uint8_t*>(record->items) + offsets[k];
  }
  record->capacity = items;
  record->creationFlags = formatFlags;
  return record;
}

QuadBatchRecord* QuadBatchAtomicGetRecord(const Atomic* atomic) {
  return g_offset >= 0 && atomic != nullptr ? *Slot(atomic) : nullptr;
}

Atomic* QuadBatchAtomicSetRecord(Atomic* atomic, QuadBatchRecord* record) {
  if (g_offset < 0 || atomic == nullptr) {
    ErrorRaise(kPluginIdQuadBatch, kErrorBadArgument);
    return nullptr;
  }
  QuadBatchRecord*& slot = *Slot(atomic);
  // The atomic owns its record, so a replaced one is freed. Setting the same record again must not
  // free it, and null just removes the old one.
  if (slot != nullptr && slot != record) FreeRecord(slot);
  slot = record;
  return atomic;
}

bool QuadBatchUsesPointSprites(uint32_t optionFlags, uint32_t parameterFlags, const QuadBatchLimits* limits) {
  // Written as a negation so that a size that is not a number is refused too. The default limit of
  // 1.0 also rules sprites out.
  if ((optionFlags & kQuadBatchOptionPointSprites) == 0 || !(limits->maxPointSize > 1.0f)) return false;
  if ((parameterFlags & kQuadBatchNoSpriteFlags) == 0) return true;
  // Some of the blocking flags are forgiven when the device takes a size per vertex, provided none
  // of the second mask's flags is set.
  return limits->perVertexPointSize != 0 && (parameterFlags & kQuadBatchNoSpriteFlagsPerVertexSize) == 0;
}

int32_t QuadBatchSharedIndexCount(int32_t quads) {
  if (quads <= 0) return 0;
  // Capped at one run because the pattern is the same for each run; QuadBatchGetRun supplies the
  // vertex to start from.
  return 6 * (quads < kQuadBatchQuadsPerRun ? quads : kQuadBatchQuadsPerRun);
}

void QuadBatchFillIndices(uint16_t* out, int32_t quads) {
  for (int32_t i = 0; i < quads; ++i) {
    // Indices are 16-bit, so the numbering holds for up to 16384 quads, whose last vertex is
    // 65535. Quad 2 gives 8, 9, 10 and 8, 10, 11.
    const auto base = static_cast<uint16_t>(4 * i);
    const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                              uint16_t(base + 3)};
    for (int k = 0; k < 6; ++k) out[6 * i + k] = quad[k];
  }
}

int32_t QuadBatchRunCount(int32_t quads) {
  // Rounds up, so a single quad beyond a full run costs one more run.
  return quads <= 0 ? 0 : (quads + kQuadBatchQuadsPerRun - 1) / kQuadBatchQuadsPerRun;
}

QuadBatchRun QuadBatchGetRun(int32_t quads, int32_t run) {
  const int32_t left = quads - run * kQuadBatchQuadsPerRun;
  // A run outside the batch comes back with zero quads, so a caller may also step through runs
  // until it meets an empty one.
  if (run < 0 || left <= 0) return QuadBatchRun{0, 0};
  return QuadBatchRun{left < kQuadBatchQuadsPerRun ? left : kQuadBatchQuadsPerRun, run * kQuadBatchVerticesPerRun};
}

uint32_t QuadBatchPackColour(const uint8_t rgba[4]) {
  // Alpha goes in the top byte, then red, green and blue: {0x11, 0x22, 0x33, 0x44} becomes
  // 0x44112233.
  return uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]);
}

void QuadBatchCorners(Vector3 out[4], const Vector3& c, const Vector3& a, const Vector3& b) {
  // `a` and `b` are half-extents. With c at the origin, a = (1, 0, 0) and b = (0, 1, 0), the
  // corners run (-1, -1), (1, -1), (1, 1), (-1, 1), an order in which the index pattern's two
  // triangles cover the quad.
  out[0] = VectorSub(VectorSub(c, a), b);
  out[1] = VectorSub(VectorAdd(c, a), b);
  out[2] = VectorAdd(VectorAdd(c, a), b);
  out[3] = VectorAdd(VectorSub(c, a), b);
}

void QuadBatchTexCorners(float out[8], const float rect[4]) {
  // Pairs follow the corner order of QuadBatchCorners, with the rectangle's second vertical value
  // first: {0, 0, 1, 1} gives (0, 1), (1, 1), (1, 0), (0, 0).
  const float corners[8] = {rect[0], rect[3], rect[2], rect[3], rect[2], rect[1], rect[0], rect[1]};
  for (int k = 0; k < 8; ++k) out[k] = corners[k];
}

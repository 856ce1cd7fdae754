// The level-of-detail plug-in: its module (the record free list), the
// atomic extension with its stream form (a 64-byte struct written field
// by field, then a geometry chunk for each level other than the current
// one), copy and destruction, and the selection and render callbacks.
#include "engine/world/plugins/lod/lod.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/camera.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/geometry.h"

namespace {

// Byte offset of the record pointer inside an atomic, -1 until LodPluginAttach registers it. Slot
// adds it without a test, so code that can run while it is -1 has to go through
// LodAtomicGetRecord.
int32_t g_offset = -1;
FreeList* g_records = nullptr;

// Returns the address of the pointer rather than the record, so that callers can install, replace
// or clear it.
LodRecord** Slot(const Atomic* atomic) {
  return reinterpret_cast<LodRecord**>(reinterpret_cast<uint8_t*>(const_cast<Atomic*>(atomic)) + g_offset);
}

// Returning null reports that the module could not open; otherwise the instance is passed on
// unchanged.
void* ModuleOpen(void* instance, int32_t, int32_t) {
  g_records = FreeListCreateEx(sizeof(LodRecord), 64, alignof(LodRecord), 1, nullptr, kLodMemoryHint);
  return g_records != nullptr ? instance : nullptr;
}

void* ModuleClose(void* instance, int32_t, int32_t) {
  if (g_records != nullptr) FreeListDestroy(g_records);
  // With the pointer cleared, a later NewRecord raises the out-of-memory error instead of using a
  // destroyed list.
  g_records = nullptr;
  return instance;
}

LodRecord* NewRecord() {
  void* entry = g_records != nullptr ? EngineFreeListAlloc(g_records, kLodMemoryHint) : nullptr;
  if (entry == nullptr) {
    ErrorRaise(kPluginIdLod, kErrorOutOfMemory);
    return nullptr;
  }
  // The empty parentheses value-initialise the record: hooked is 0 and every pointer null,
  // whatever the list entry held. A record abandoned half filled can therefore go straight to
  // FreeRecord.
  auto* r = new (entry) LodRecord();
  r->unused = -1.0f;
  r->distanceScale = -1.0f;
  r->currentLevel = -1;
  return r;
}

void ReleaseGeometries(LodRecord* r) {
  // The loop variable refers to the array element, so the null is stored back. Copy needs that,
  // since it refills the same record after releasing it.
  for (Geometry*& g : r->geometries) {
    if (g != nullptr) GeometryDestroy(g);
    g = nullptr;
  }
}

void FreeRecord(Atomic* atomic, LodRecord* r) {
  // The saved callback goes back only while LodRender is still the installed one. If other code
  // has since put its own callback on the atomic, that one stays.
  if (r->hooked && r->savedRender != nullptr && atomic->renderCallback == LodRender)
    atomic->renderCallback = r->savedRender;
  ReleaseGeometries(r);
  EngineFreeListFree(g_records, r);
}

// A null slot means the atomic has no level of detail; Destruct, Copy and the size function all
// test for it.
void* Construct(void* object, int32_t, int32_t) {
  *Slot(static_cast<Atomic*>(object)) = nullptr;
  return object;
}

void* Destruct(void* object, int32_t, int32_t) {
  auto* atomic = static_cast<Atomic*>(object);
  if (LodRecord* r = *Slot(atomic)) FreeRecord(atomic, r);
  *Slot(atomic) = nullptr;
  return object;
}

void* Copy(void* destination, const void* source, int32_t, int32_t) {
  const LodRecord* from = *Slot(static_cast<const Atomic*>(source));
  // A source without a record leaves the destination as it is, including any record it already
  // has.
  if (from == nullptr) return destination;
  LodRecord*& to = *Slot(static_cast<Atomic*>(destination));
  if (to == nullptr && (to = NewRecord()) == nullptr) return nullptr;
  // The destination's own references go before it takes the source's.
  ReleaseGeometries(to);
  to->hooked = from->hooked;
  to->savedRender = from->savedRender;
  to->select = from->select;
  to->unused = from->unused;
  to->distanceScale = from->distanceScale;
  to->currentLevel = from->currentLevel;
  // Both records end up sharing the geometries, each holding its own reference, so either atomic
  // can be destroyed first.
  for (int32_t i = 0; i < kLodLevels; ++i)
    if ((to->geometries[i] = from->geometries[i]) != nullptr) GeometryAddRef(to->geometries[i]);
  return destination;
}

// A level that does not read is left empty, not an error of the atomic.
void ForgetError() {
  ErrorRecord record;
  ErrorGetAndClear(&record);
}

Stream* Fail(uint32_t code) {
  ErrorRaise(kPluginIdCore, code);
  return nullptr;
}

// The next chunk of `type` within `left` bytes of the sub-chunk.
bool FindWithin(Stream* stream, uint32_t type, int64_t* left, ChunkHeaderInfo* info) {
  // On success the stream stands at the chunk's body and `left` still includes that body, so the
  // caller subtracts info->length. Chunks of other types are skipped. A length greater than what
  // remains ends the search, which keeps it from running into the data after the sub-chunk.
  while (*left >= int64_t(kChunkHeaderSize)) {
    if (StreamReadChunkHeaderInfo(stream, info) == nullptr) return false;
    *left -= kChunkHeaderSize;
    if (info->length > *left) return false;
    if (info->type == type) return true;
    if (StreamSkip(stream, info->length) == nullptr) return false;
    *left -= info->length;
  }
  return false;
}

Stream* LodAtomicStreamRead(Stream* stream, int32_t length, void* object, int32_t, int32_t) {
  auto* atomic = static_cast<Atomic*>(object);
  int64_t left = length;
  ChunkHeaderInfo info;
  if (!FindWithin(stream, kChunkStruct, &left, &info)) return Fail(kErrorBadChunk);
  if (info.length < uint32_t(kLodFileRecordBytes)) return Fail(kErrorBadChunk);
  uint8_t body[kLodFileRecordBytes];
  if (StreamRead(stream, body, sizeof body) != sizeof body) return Fail(kErrorShortRead);
  // A longer body carries nothing we read.
  if (StreamSkip(stream, info.length - sizeof body) == nullptr) return nullptr;
  left -= info.length;
  // Layout of the 64 bytes: hooked at 0, unused at 12, distanceScale at 16, the current level at
  // 20, then ten presence words from 24 to 63.
  const int32_t current = static_cast<int32_t>(GetU32(body + 20));
  // Checked before the atomic is touched, because the value later indexes geometries. -1 is valid
  // and means no level has been chosen.
  if (current < -1 || current >= kLodLevels) return Fail(kErrorBadChunk);
  LodRecord*& slot = *Slot(atomic);
  // A second chunk on one atomic replaces the first.
  if (slot != nullptr) {
    // FreeRecord also puts the atomic's former render callback back. Without that, the callback
    // saved below would be LodRender itself and drawing would call itself without end.
    FreeRecord(atomic, slot);
    slot = nullptr;
  }
  LodRecord* r = NewRecord();
  if (r == nullptr) return nullptr;
  // Stored before the geometries are read, so on a failure below the atomic already owns the
  // record and Destruct frees it. hooked is still 0 then, so the render callback is left alone.
  slot = r;
  r->unused = GetF32(body + 12);
  r->distanceScale = GetF32(body + 16);
  r->currentLevel = current;
  // The file's words only say which levels are present: a level whose
  // chunk is missing or does not read stays empty.
  for (int32_t i = 0; i < kLodLevels; ++i) {
    // The current level is marked present but has no chunk of its own. With current 2 and levels
    // 0, 2 and 3 marked, the file holds two geometry chunks, for 0 and 3.
    if (GetU32(body + 24 + 4 * i) == 0 || i == current) continue;
    if (!FindWithin(stream, kChunkGeometry, &left, &info)) {
      // Nothing more inside the sub-chunk: the later levels stay empty.
      ForgetError();
      break;
    }
    left -= info.length;
    // The limit holds the geometry reader inside its chunk. The bytes it used are then measured by
    // offset and the rest skipped, so the next search starts exactly at the chunk's end even after
    // a failed read.
    const uint64_t previous = StreamLimit(stream, info.length);
    const uint64_t before = stream->offset;
    r->geometries[i] = GeometryStreamRead(stream);
    StreamRestoreLimit(stream, previous);
    const uint64_t consumed = stream->offset - before;
    if (consumed > info.length || StreamSkip(stream, info.length - consumed) == nullptr) return nullptr;
    if (r->geometries[i] == nullptr) ForgetError();
  }
  // The current level is the geometry the atomic already carries; the record takes a reference of
  // its own to it.
  if (current >= 0 && atomic->geometry != nullptr) r->geometries[current] = GeometryAddRef(atomic->geometry);
  r->select = LodSelect;
  // Hooking comes last, after every step that can fail, and the old callback must be saved before
  // it is overwritten.
  r->savedRender = atomic->renderCallback;
  atomic->renderCallback = LodRender;
  r->hooked = 1;
  return stream;
}

// The current level is left out because its geometry is the atomic's own. Size and write both use
// this test, so they agree on the chunks.
bool Written(const LodRecord* r, int32_t i) { return r->geometries[i] != nullptr && i != r->currentLevel; }

int32_t LodAtomicStreamGetSize(const void* object, int32_t, int32_t) {
  const LodRecord* r = *Slot(static_cast<const Atomic*>(object));
  if (r == nullptr) return 0;
  // Summed in 64 bits so that large geometries cannot wrap before the range test at the end. -1
  // reports a total beyond INT32_MAX or a geometry that gives no size.
  int64_t size = kChunkHeaderSize + kLodFileRecordBytes;
  for (int32_t i = 0; i < kLodLevels; ++i) {
    if (!Written(r, i)) continue;
    const int32_t g = GeometryStreamGetSize(r->geometries[i]);
    if (g < 0) return -1;
    size += kChunkHeaderSize + g;
  }
  return size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

// Needs an atomic with a record; LodAtomicStreamGetSize answers 0 for one without.
Stream* LodAtomicStreamWrite(Stream* stream, int32_t, const void* object, int32_t, int32_t) {
  const LodRecord* r = *Slot(static_cast<const Atomic*>(object));
  if (StreamWriteChunkHeader(stream, kChunkStruct, kLodFileRecordBytes, kChunkWriteVersion, kChunkWriteBuild) ==
      nullptr)
    return nullptr;
  // Field by field: callbacks as 0, each geometry as 1 when present.
  uint8_t body[kLodFileRecordBytes] = {};
  PutU32(body, static_cast<uint32_t>(r->hooked));
  PutF32(body + 12, r->unused);
  PutF32(body + 16, r->distanceScale);
  PutU32(body + 20, static_cast<uint32_t>(r->currentLevel));
  // The current level is marked too, which tells the reader to take it from the atomic.
  for (int32_t i = 0; i < kLodLevels; ++i) PutU32(body + 24 + 4 * i, r->geometries[i] != nullptr ? 1u : 0u);
  if (StreamWrite(stream, body, sizeof body) == nullptr) return nullptr;
  for (int32_t i = 0; i < kLodLevels; ++i)
    if (Written(r, i) && GeometryStreamWrite(r->geometries[i], stream) == nullptr) return nullptr;
  return stream;
}

// With the offset back at -1, LodAtomicGetRecord answers null instead of reading a slot that is no
// longer registered.
void ForgetOffsets() { g_offset = -1; }

}  // namespace

// Returns 1 when every registration succeeds and 0 at the first that fails.
int32_t LodPluginAttach() {
  if (EngineRegisterTermCallback(ForgetOffsets) == 0) return 0;
  if (EngineRegisterPlugin(0, kPluginIdLod, ModuleOpen, ModuleClose) < 0) return 0;
  g_offset = AtomicRegisterPlugin(sizeof(LodRecord*), kPluginIdLod, Construct, Destruct, Copy);
  if (g_offset < 0) return 0;
  return AtomicRegisterPluginStream(kPluginIdLod, LodAtomicStreamRead, LodAtomicStreamWrite, LodAtomicStreamGetSize) >= 0 ? 1 : 0;
}

LodRecord* LodAtomicGetRecord(const Atomic* atomic) {
  return g_offset >= 0 && atomic != nullptr ? *Slot(atomic) : nullptr;
}

int32_t LodSelect(Atomic* atomic) {
  const LodRecord* r = LodAtomicGetRecord(atomic);
  if (r == nullptr) return -1;
  const auto* camera = static_cast<const Camera*>(g_engineInstance->currentCamera);
  Frame* atomicFrame = atomic->object.frame;
  Frame* cameraFrame = camera != nullptr ? camera->object.frame : nullptr;
  // Without a frame on either side there is no distance to measure, so the nearest level is used;
  // -1 is kept for an atomic without a record.
  if (atomicFrame == nullptr || cameraFrame == nullptr) return 0;
  const Matrix* a = FrameGetWorldMatrix(atomicFrame);
  const Matrix* c = FrameGetWorldMatrix(cameraFrame);
  const Vector3 d = VectorSub(a->pos, c->pos);
  // A signed depth along the view direction, not the straight-line distance: an atomic behind the
  // camera gives a negative value under a positive scale. At depth 20 with scale 0.125 the result
  // is 2.5, which rounds to level 2; depth 28 gives 3.5 and level 4.
  const float distance = VectorDot(d, c->at) * r->distanceScale;
  // Not a number (and anything below 0) draws the nearest level.
  if (!(distance > 0.0f)) return 0;
  // Held to the last level before the cast, since converting an infinite or huge float to an
  // integer is undefined.
  if (distance >= float(kLodLevels - 1)) return kLodLevels - 1;
  return static_cast<int32_t>(std::nearbyint(distance));
}

Atomic* LodRender(Atomic* atomic) {
  LodRecord* r = LodAtomicGetRecord(atomic);
  if (r == nullptr) return nullptr;
  int32_t level = r->select != nullptr ? r->select(atomic) : LodSelect(atomic);
  // A negative answer from the selector keeps the level last drawn; if that is -1 as well, nothing
  // is drawn.
  if (level < 0) level = r->currentLevel;
  if (level > kLodLevels - 1) level = kLodLevels - 1;
  if (level < 0) return nullptr;
  Geometry* geometry = r->geometries[level];
  // An empty level sets a null geometry on the atomic, and the call then returns null without
  // drawing.
  if (geometry != atomic->geometry) AtomicSetGeometry(atomic, geometry, 0);
  // Recorded for an empty level too, so currentLevel keeps naming the level whose geometry the
  // atomic holds. The writer relies on this when it leaves that level out.
  r->currentLevel = level;
  if (geometry == nullptr || r->savedRender == nullptr) return nullptr;
  return r->savedRender(atomic);
}

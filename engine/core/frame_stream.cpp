// The frame-list chunk: a struct chunk holding the frame count and one
// 56-byte record per frame (right, up, at, position, the parent record's
// index or -1, flags), then one extension chunk per frame. Counts and
// parent indices come from the file and are checked before use.
#include <cstring>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"

namespace {

constexpr uint32_t kRecordSize = 56;
constexpr uint32_t kArrayHint = kHintObjectData | kChunkFrameList;

Vector3 ReadVector(const uint8_t* p) { return {GetF32(p), GetF32(p + 4), GetF32(p + 8)}; }

// Loaded matrices are never flagged identity: orthonormal when the rows
// are unit and orthogonal and the frame is not a reflection.
uint32_t LoadedFlags(Matrix* m) {
  MatrixTolerances tolerances{0.01f, 0.01f, 0.01f};
  m->flags = 0;
  MatrixUpdateFlags(m, &tolerances);
  const bool orthonormal = (m->flags & kMatrixOrthonormal) == kMatrixOrthonormal && MatrixDeterminant(m) >= 0.99f;
  return orthonormal ? static_cast<uint32_t>(kMatrixOrthonormal) : 0u;
}

// Destroys the frames read so far, children before parents, and the array.
FrameHierarchyArray* Fail(FrameHierarchyArray* array, int32_t made) {
  for (int32_t i = made - 1; i >= 0; --i) FrameDestroy(array->frames[i]);
  if (array->frames != nullptr) EngineFree(array->frames);
  array->frames = nullptr;
  array->count = 0;
  return nullptr;
}

}  // namespace

FrameHierarchyArray* FrameHierarchyArrayStreamRead(Stream* stream, FrameHierarchyArray* array) {
  *array = FrameHierarchyArray{};
  uint32_t length = 0;
  if (!StreamFindChunk(stream, kChunkStruct, &length, nullptr)) return nullptr;
  uint8_t word[4];
  if (length < sizeof word) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return nullptr;
  }
  if (StreamRead(stream, word, sizeof word) != sizeof word) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return nullptr;
  }
  const uint32_t count = GetU32(word);
  const uint64_t recordBytes = static_cast<uint64_t>(count) * kRecordSize;
  if (recordBytes + sizeof word > length || count > 0x7FFFFFFFu) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return nullptr;
  }
  // The count sizes an allocation: the records must be there to be read,
  // not only claimed by the struct chunk's length.
  if (recordBytes > StreamReadBound(stream)) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return nullptr;
  }
  if (count > 0) {
    array->frames = static_cast<Frame**>(EngineMalloc(count * sizeof(Frame*), kArrayHint));
    if (array->frames == nullptr) {
      ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, count * sizeof(Frame*)));
      return nullptr;
    }
  }
  const int32_t n = static_cast<int32_t>(count);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t record[kRecordSize];
    if (StreamRead(stream, record, sizeof record) != sizeof record) {
      ErrorRaise(kPluginIdCore, kErrorShortRead);
      return Fail(array, i);
    }
    const int32_t parent = static_cast<int32_t>(GetU32(record + 48));
    if (parent < -1 || parent >= i) {
      ErrorRaise(kPluginIdCore, kErrorBadChunk);
      return Fail(array, i);
    }
    Frame* frame = FrameCreate();
    if (frame == nullptr) return Fail(array, i);
    Matrix& m = frame->modelling;
    m.right = ReadVector(record);
    m.up = ReadVector(record + 12);
    m.at = ReadVector(record + 24);
    m.pos = ReadVector(record + 36);
    m.flags = LoadedFlags(&m);
    array->frames[i] = frame;
    array->count = i + 1;
    if (parent >= 0) FrameAddChild(array->frames[parent], frame);
  }
  // Fields a later version may add to the struct are stepped over.
  if (StreamSkip(stream, length - sizeof word - recordBytes) == nullptr) return Fail(array, n);
  for (int32_t i = 0; i < n; ++i) {
    Frame* frame = array->frames[i];
    if (PluginRegistryStreamRead(FrameGetRegistry(), stream, frame) == nullptr) return Fail(array, n);
    if (frame->root == frame) FrameMarkDirty(frame);
  }
  array->count = n;
  return array;
}

FrameHierarchyArray* FrameHierarchyArrayDeinit(FrameHierarchyArray* array) {
  if (array->frames != nullptr) EngineFree(array->frames);
  array->frames = nullptr;
  array->count = 0;
  return array;
}

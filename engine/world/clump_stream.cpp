// The clump chunk (0x10): counts, the frame list, the geometry list (0x1A),
// the atomics (0x14), then per light and camera its frame index and its
// chunk, then the clump's extension chunk. Members go in at the head of
// their rings, so the rings hold them in the reverse of file order. Every
// frame and geometry index is checked against what was read.
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/world/chunk_reader.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/world_modules.h"

using namespace world_chunks;

namespace {

// Reads a clump in one forward pass, each part bounded by the end of its chunk. ReadState collects
// what has been built so far: frames first, then the clump that takes them over, then the
// geometries and the members that refer to both by index. Helpers report failure by a false or
// null result, and ReadClumpBody turns that into Fail, which undoes the whole state. Geometries
// are held by one reference each until the atomics have theirs.
struct ReadState {
  FrameHierarchyArray frames;
  std::vector<Geometry*> geometries;
  Clump* clump = nullptr;
  bool framesOwned = true;  // until the clump owns the hierarchy
};

// ReadState has no destructor that does this, so a failure after anything was read must come
// through here. Destroying a geometry only drops the reader's reference. The frames go with the
// clump once it exists; before that, destroying the first frame takes the hierarchy below it.
void Release(ReadState& state) {
  for (Geometry* geometry : state.geometries) GeometryDestroy(geometry);
  state.geometries.clear();
  if (state.clump != nullptr) {
    ClumpDestroy(state.clump);
    state.clump = nullptr;
  } else if (state.framesOwned && state.frames.count > 0) {
    FrameDestroyHierarchy(state.frames.frames[0]);
  }
  FrameHierarchyArrayDeinit(&state.frames);
}

Clump* Fail(ReadState& state) {
  // A specific record raised earlier stays; this one names the rest.
  ErrorRaise(kPluginIdCore, kErrorShortRead);
  Release(state);
  return nullptr;
}

// Passes over what a reader left unread, so newer or longer content does no harm. With end 100,
// offset 96 skips 4 bytes; offset 104 means the reader ran past its chunk and fails, where the
// unsigned difference would wrap to a huge skip.
bool SkipTo(Stream* stream, uint64_t end) { return stream->offset <= end ? Skip(stream, end - stream->offset) : Bad(); }

// The value may come out negative, as 0xFFFFFFFF gives -1, so callers check its range themselves.
bool ReadIndex(Stream* stream, uint64_t end, int32_t* index) {
  uint8_t body[4];
  if (!ReadStruct(stream, end, body, sizeof body, false)) return false;
  *index = static_cast<int32_t>(GetU32(body));
  return true;
}

// Returns an atomic that is not yet in the clump; the caller adds it. On failure the atomic is
// destroyed here, since Release could not reach it.
Atomic* AtomicStreamRead(Stream* stream, uint64_t end, ReadState& state) {
  uint8_t body[16];
  if (!ReadStruct(stream, end, body, sizeof body, false)) return nullptr;
  const uint32_t frameIndex = GetU32(body);
  const uint32_t geometryIndex = GetU32(body + 4);
  // Each index is checked only when its list has entries. Without frames the atomic stays
  // unplaced, and without a geometry list its geometry follows inline, so neither index is then
  // used. The unsigned compare also refuses negative values.
  if ((state.frames.count > 0 && frameIndex >= static_cast<uint32_t>(state.frames.count)) ||
      (!state.geometries.empty() && geometryIndex >= state.geometries.size())) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return nullptr;
  }
  Atomic* atomic = AtomicCreate();
  if (atomic == nullptr) return nullptr;
  atomic->object.header.flags = body[8];
  if (state.frames.count > 0) AtomicSetFrame(atomic, state.frames.frames[frameIndex]);
  if (state.geometries.empty()) {
    uint32_t length = 0;
    Geometry* geometry = nullptr;
    if (FindChunk(stream, end, kChunkGeometry, &length)) {
      const uint64_t geometryEnd = EndAfter(stream, length);
      geometry = ReadGeometry(stream, geometryEnd);
      // The stream must stand exactly behind the geometry, because the atomic's extension chunk is
      // looked for next.
      if (geometry != nullptr && !SkipTo(stream, geometryEnd)) {
        GeometryDestroy(geometry);
        geometry = nullptr;
      }
    }
    if (geometry == nullptr) {
      AtomicDestroy(atomic);
      return nullptr;
    }
    AtomicSetGeometry(atomic, geometry, 0);
    // Drops the reference from reading; the atomic's own keeps the geometry alive.
    GeometryDestroy(geometry);
  } else {
    AtomicSetGeometry(atomic, state.geometries[geometryIndex], 0);
  }
  // The clear comes before any plug-in reads its data, and the apply only after all of them have
  // succeeded.
  PipelineOwnerClear();
  if (!ReadExtensions(AtomicGetRegistry(), stream, end, atomic)) {
    AtomicDestroy(atomic);
    return nullptr;
  }
  PipelineOwnerApply(AtomicGetRegistry(), atomic);
  return atomic;
}

bool ReadGeometryList(Stream* stream, uint64_t end, ReadState& state) {
  uint32_t length = 0;
  if (!FindChunk(stream, end, kChunkGeometryList, &length)) return false;
  const uint64_t listEnd = EndAfter(stream, length);
  int32_t count = 0;
  if (!ReadIndex(stream, listEnd, &count)) return false;
  // Each geometry is a chunk of at least its header.
  if (count < 0 || static_cast<uint64_t>(count) * kChunkHeaderSize > BytesLeft(stream, listEnd)) return Bad();
  // Reserving only after the check above keeps a damaged count from asking for a huge block.
  state.geometries.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    uint32_t geometryLength = 0;
    if (!FindChunk(stream, listEnd, kChunkGeometry, &geometryLength)) return false;
    const uint64_t geometryEnd = EndAfter(stream, geometryLength);
    Geometry* geometry = ReadGeometry(stream, geometryEnd);
    if (geometry == nullptr) return false;
    // Stored before the skip, so that Release finds the geometry if the skip fails.
    state.geometries.push_back(geometry);
    if (!SkipTo(stream, geometryEnd)) return false;
  }
  return SkipTo(stream, listEnd);
}

// The two returns before the counts are read bypass Fail, as nothing has been acquired by then.
Clump* ReadClumpBody(Stream* stream, uint64_t end, ReadState& state) {
  uint32_t length = 0;
  if (!FindChunk(stream, end, kChunkStruct, &length)) return nullptr;
  uint8_t counts[12];
  if (length < sizeof counts) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return nullptr;
  }
  // A longer struct is accepted: with length 16, 12 bytes are read and 4 skipped.
  if (!ReadBytes(stream, counts, sizeof counts) || !Skip(stream, length - sizeof counts)) return Fail(state);
  const auto atomics = static_cast<int32_t>(GetU32(counts));
  const auto lights = static_cast<int32_t>(GetU32(counts + 4));
  const auto cameras = static_cast<int32_t>(GetU32(counts + 8));
  if (atomics < 0 || lights < 0 || cameras < 0) {
    Bad();
    return Fail(state);
  }
  uint32_t framesLength = 0;
  if (!FindChunk(stream, end, kChunkFrameList, &framesLength)) return Fail(state);
  // Taken while the stream stands at the first byte of the chunk's content, since the end is
  // counted from the current offset.
  const uint64_t framesEnd = EndAfter(stream, framesLength);
  if (FrameHierarchyArrayStreamRead(stream, &state.frames) == nullptr) return Fail(state);
  // A clump is one hierarchy: every frame hangs below the first.
  for (int32_t i = 1; i < state.frames.count; ++i) {
    if (state.frames.frames[i]->root != state.frames.frames[0]) {
      // Release destroys only the hierarchy of the first frame, so the other roots go here.
      // Walking down from the last index looks at later frames before an earlier root is destroyed
      // together with its children.
      for (int32_t j = state.frames.count - 1; j >= 1; --j)
        if (state.frames.frames[j]->root == state.frames.frames[j]) FrameDestroyHierarchy(state.frames.frames[j]);
      Bad();
      return Fail(state);
    }
  }
  if (!SkipTo(stream, framesEnd)) return Fail(state);
  state.clump = ClumpCreate();
  if (state.clump == nullptr) return Fail(state);
  // From here Release destroys the clump and no longer the frames by themselves.
  state.framesOwned = false;
  if (state.frames.count > 0) ClumpSetFrame(state.clump, state.frames.frames[0]);
  if (!ReadGeometryList(stream, end, state)) return Fail(state);
  for (int32_t i = 0; i < atomics; ++i) {
    uint32_t atomicLength = 0;
    if (!FindChunk(stream, end, kChunkAtomic, &atomicLength)) return Fail(state);
    const uint64_t atomicEnd = EndAfter(stream, atomicLength);
    Atomic* atomic = AtomicStreamRead(stream, atomicEnd, state);
    if (atomic == nullptr) return Fail(state);
    // Added before the skip, so that a failing skip leaves the atomic to the clump's destruction.
    ClumpAddAtomic(state.clump, atomic);
    if (!SkipTo(stream, atomicEnd)) return Fail(state);
  }
  // Stricter than the check for atomics: with no frames even index 0 fails, so a light or camera
  // cannot be read into a clump without frames.
  auto frameAt = [&](int32_t index) -> Frame* {
    if (index < 0 || index >= state.frames.count) {
      ErrorRaise(kPluginIdCore, kErrorShortRead);
      return nullptr;
    }
    return state.frames.frames[index];
  };
  for (int32_t i = 0; i < lights; ++i) {
    int32_t index = 0;
    if (!ReadIndex(stream, end, &index)) return Fail(state);
    Frame* frame = frameAt(index);
    uint32_t lightLength = 0;
    if (frame == nullptr || !FindChunk(stream, end, kChunkLight, &lightLength)) return Fail(state);
    const uint64_t lightEnd = EndAfter(stream, lightLength);
    Light* light = ReadLight(stream, lightEnd);
    if (light == nullptr) return Fail(state);
    LightSetFrame(light, frame);
    ClumpAddLight(state.clump, light);
    if (!SkipTo(stream, lightEnd)) return Fail(state);
  }
  for (int32_t i = 0; i < cameras; ++i) {
    int32_t index = 0;
    if (!ReadIndex(stream, end, &index)) return Fail(state);
    Frame* frame = frameAt(index);
    uint32_t cameraLength = 0;
    if (frame == nullptr || !FindChunk(stream, end, kChunkCamera, &cameraLength)) return Fail(state);
    const uint64_t cameraEnd = EndAfter(stream, cameraLength);
    // The camera reader is not given the chunk's end; the skip below detects when it has read too
    // far.
    Camera* camera = CameraStreamRead(stream);
    if (camera == nullptr) return Fail(state);
    ObjectSetFrame(&camera->object, frame);
    ClumpAddCamera(state.clump, camera);
    if (!SkipTo(stream, cameraEnd)) return Fail(state);
  }
  // A geometry that no atomic used is destroyed here. The list is cleared so that a failure in the
  // extensions below does not drop the references a second time.
  for (Geometry* geometry : state.geometries) GeometryDestroy(geometry);
  state.geometries.clear();
  FrameHierarchyArrayDeinit(&state.frames);
  if (!ReadExtensions(ClumpGetRegistry(), stream, end, state.clump)) return Fail(state);
  Clump* clump = state.clump;
  state.clump = nullptr;
  return clump;
}

}  // namespace

Clump* world_chunks::ReadClump(Stream* stream, uint64_t end) {
  ReadState state;
  return ReadClumpBody(stream, end, state);
}

// The stream must already be past the clump's own chunk header, as the first thing looked for is
// the struct with the counts.
Clump* ClumpStreamRead(Stream* stream) { return ReadClump(stream, EndOfStream(stream)); }

// Reading inside an enclosing chunk: every reader of the world layer knows
// the stream offset at which its chunk ends, finds its children only before
// it, and checks counts against the bytes left before it allocates, so that
// no file, however damaged, makes a reader run past its chunk or allocate
// what the file cannot hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/plugin_registry.h"
#include "engine/core/stream.h"

struct Texture;

namespace world_chunks {

// The end of a body of `length` bytes that starts at the stream's position.
inline uint64_t EndAfter(const Stream* stream, uint64_t length) { return stream->offset + length; }
// The end of whatever the stream still holds (a reader called at a body
// whose length it was not told).
uint64_t EndOfStream(const Stream* stream);
inline uint64_t BytesLeft(const Stream* stream, uint64_t end) {
  return end > stream->offset ? end - stream->offset : 0;
}

// Finds the next chunk of `type` among the chunks before `end` (others are
// skipped); it must lie wholly before `end` and carry a version in the
// window. Raises 0x8000001A when the stream or the container ends first,
// 0x80000004 for a chunk that reaches past its container or a bad version.
bool FindChunk(Stream* stream, uint64_t end, uint32_t type, uint32_t* length, uint32_t* version = nullptr);

// The struct chunk (type 1) of an object: its first `size` bytes into
// `out`, the rest skipped. A shorter body fails with 0x80000004 unless
// `zeroFill`, which zero-fills what is missing. `length` and `version`
// receive the chunk's.
bool ReadStruct(Stream* stream, uint64_t end, uint8_t* out, uint32_t size, bool zeroFill, uint32_t* length = nullptr,
                uint32_t* version = nullptr);

// Exactly n bytes, or 0x8000001A.
bool ReadBytes(Stream* stream, void* out, size_t n);
bool Skip(Stream* stream, uint64_t n);

// The object's extension chunk, which must end before `end`.
bool ReadExtensions(PluginRegistry* registry, Stream* stream, uint64_t end, void* object);

// A texture chunk's body of `length` bytes at the stream's position, read
// within it and the rest skipped, into `out`. A texture found nowhere is
// no failure: null, and the error record as it was. A body the texture
// reader refuses fails with its error, one it reads past or that cannot
// be skipped with 0x80000004. An error pending before stays pending.
bool ReadTextureBody(Stream* stream, uint32_t length, Texture** out);

// Raises 0x80000004 and answers false.
bool Bad();
// Raises 0x80000013 and answers null.
void* OutOfMemory();

}  // namespace world_chunks

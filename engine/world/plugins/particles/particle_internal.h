// What the particle plug-in's files share and nobody else sees: the
// growable scratch arrays of the table reader, the read version, the
// class initialiser hooks and the standard stream part.
#pragma once

#include <cstdint>

#include "engine/world/plugins/particles/particles.h"

namespace particles {

// Room for `count` ids and sizes; null with an error when it cannot grow.
uint32_t* ScratchIds(int32_t count);
uint32_t* ScratchSizes(int32_t count);

void SetReadVersion(uint32_t version);

// The module's state: lists, scratch arrays, offset cache.
bool OpenState();
void CloseState();
// Registers the atomic extension and its stream (particle_emitter.cpp).
bool RegisterAtomicExtension();
// At engine termination: the extension's offset is gone.
void ForgetAtomicExtension();
// The atomic sub-chunk's callbacks (particle_stream.cpp).
Stream* ReadAtomicEmitters(Stream* stream, int32_t length, void* object, int32_t offset, int32_t size);
Stream* WriteAtomicEmitters(Stream* stream, int32_t length, const void* object, int32_t offset, int32_t size);
int32_t SizeAtomicEmitters(const void* object, int32_t offset, int32_t size);

// Memory round-ups of the blocks.
constexpr uint32_t Round4(uint32_t n) { return (n + 3u) & ~3u; }
constexpr uint32_t Round8(uint32_t n) { return (n + 7u) & ~7u; }

// Bounded reading of a sub-chunk: every read takes from `left`.
bool ReadWords(Stream* stream, int64_t* left, uint32_t* out, int32_t count);
bool ReadFloats(Stream* stream, int64_t* left, float* out, int32_t count);
// The next chunk's header, which must be of `type` and fit in `left`.
bool ReadChunkHeader(Stream* stream, int64_t* left, uint32_t type, uint32_t* length);
bool WriteWords(Stream* stream, const uint32_t* words, int32_t count);
bool WriteFloats(Stream* stream, const float* values, int32_t count);

}  // namespace particles

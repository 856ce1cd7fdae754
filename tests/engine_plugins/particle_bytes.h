// Hand-written bytes of the emitter sub-chunk for the particle tests: the
// 0x25 table and class chunks, each standard block's stream part with
// known values, and a whole emitter record with its classes inline.
#pragma once

#include <vector>

#include "tests/engine_plugins/plugin_kit.h"

namespace particlebytes {

using pluginkit::Bytes;
using pluginkit::Chunk;
using pluginkit::Floats;
using testkit::Words;

inline Bytes WordList(const std::vector<uint32_t>& words) {
  Bytes out;
  for (uint32_t w : words) out = out + Words({w});
  return out;
}

inline Bytes Table(uint32_t fileId, const std::vector<uint32_t>& ids, const std::vector<uint32_t>& sizes) {
  return Chunk(0x25, Words({fileId, static_cast<uint32_t>(ids.size())}) + WordList(ids) + WordList(sizes));
}

inline Bytes Class(uint32_t classId, uint32_t tableId) { return Chunk(0x25, Words({classId, tableId})); }

// The standard emitter table (blocks 1, 2, 3, 4, 5, 6, 8 at their
// standard sizes, 484 bytes: id (8 x 16) | 484 << 10) and a particle table
// of life, position, size and velocity (64 bytes: id (5 x 16) | 64 << 10).
const std::vector<uint32_t> kEmitterIds = {1, 2, 3, 4, 5, 6, 8};
const std::vector<uint32_t> kEmitterSizes = {172, 64, 64, 16, 32, 20, 116};
constexpr uint32_t kEmitterTableId = 0x79080;
const std::vector<uint32_t> kParticleIds = {0, 1, 5, 6};
const std::vector<uint32_t> kParticleSizes = {16, 12, 24, 12};
constexpr uint32_t kParticleTableId = 0x10050;

// Block 1 (156 bytes without a texture): random 0x1234, flags 5, force
// (0, -9.5, 0), position (1, 2, 3), variation 0.5 each, period 0.25 +- 0.125,
// 3 +- 1 per emission, speed 2 +- 0.5, lifetime 1.5 +- 0.25, direction
// (0, 1, 0) +- 0.25, scales 0.5 and 0.75, colour (1, 2, 3, 4), texture
// corners 0.125 x (1..8), the texture flag; then (a texture chunk and,
// from version 3 on) the rotation speed, 1.5.
inline Bytes StandardPart(bool texture = false) {
  return Words({0x1234, 5}) + Floats({0, -9.5f, 0, 1, 2, 3, 0.5f, 0.5f, 0.5f, 0.25f, 0.125f}) + Words({3, 1}) +
            Floats({2, 0.5f, 1.5f, 0.25f, 0, 1, 0, 0.25f, 0.25f, 0.25f, 0.5f, 0.75f}) + Bytes{1, 2, 3, 4} +
            Bytes{4, 3, 2, 1} + Floats({0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1}) +
         Words({texture ? 1u : 0u});
}
inline Bytes Rotation() { return Floats({1.5f}); }

inline Bytes Sixteen(float from) {
  Bytes b;
  for (int i = 0; i < 16; ++i) b = b + Floats({from + float(i)});
  return b;
}

// Block 8: a matrix chunk (flags 3), four vectors, a word.
inline Bytes FramePart() {
  const Bytes matrix = Chunk(0x0D, Chunk(1, Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7}) + Words({3})));
  return matrix + Floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) + Words({99});
}

// Blocks 2, 3, 8, 5, 4, 6 in stream order.
inline Bytes OtherParts() {
  return Sixteen(100) + Sixteen(200) + FramePart() + Floats({1, 2, 3, 4, 5, 6, 7, 8}) + Words({11, 12, 13, 14}) +
         Words({5, 6, 1, 0x20000, 0x85});
}

// One emitter record with the standard tables inline: emitter class 0x77,
// particle class 0x66, at most 100 particles, flags bits 1, 6 and 9.
inline Bytes Record(const Bytes& parts, uint32_t maxParticles = 100) {
  return Words({0x77, 0x242, 0x66, maxParticles, 1}) + Table(kParticleTableId, kParticleIds, kParticleSizes) +
         Table(kEmitterTableId, kEmitterIds, kEmitterSizes) + Class(0x66, kParticleTableId) +
         Class(0x77, kEmitterTableId) + parts;
}

inline Bytes FullRecord() { return Record(StandardPart() + Rotation() + OtherParts()); }

inline Bytes SubChunk(uint32_t version, const Bytes& records, uint32_t count) {
  return Words({version << 24 | count}) + records;
}

}  // namespace particlebytes

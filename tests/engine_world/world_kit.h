// The world layer's test fixture: the engine brought up with the world
// modules attached (objects allocated one by one, so that the sanitizers
// and the counting memory see each), and helpers that read objects back
// from bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/world.h"
#include "tests/engine_core/test_kit.h"
#include "tools/scenetool/scene_writer.h"

namespace worldkit {

using testkit::Bytes;

class WorldTest : public testkit::EngineTest {
 protected:
  void SetUp() override {
    testkit::EngineTest::SetUp();
    ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), kEngineFlagNoFreeLists, 1048576), 0);
    ASSERT_EQ(EngineAttachPlugins(), 1);
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
  }
};

// Runs a reader over the bytes (a memory stream positioned at the body of
// the chunk that opens them).
template <typename Read>
auto ReadBody(const Bytes& bytes, Read read) -> decltype(read(static_cast<Stream*>(nullptr))) {
  StreamMemoryDescriptor in{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &in);
  uint32_t type = 0, length = 0, version = 0, build = 0;
  decltype(read(stream)) result{};
  if (bytes.size() >= kChunkHeaderSize && StreamReadChunkHeader(stream, &type, &length, &version, &build))
    result = read(stream);
  StreamClose(stream, nullptr);
  return result;
}

inline uint32_t Word(const Bytes& b, size_t at) { return GetU32(b.data() + at); }
inline void SetWord(Bytes& b, size_t at, uint32_t v) { PutU32(b.data() + at, v); }
inline uint16_t Half(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// The body offsets of every chunk of `type`, in file order, found by
// walking the chunk tree into containers.
inline std::vector<size_t> ChunkBodies(const Bytes& b, uint32_t type, size_t from = 0, size_t to = SIZE_MAX) {
  std::vector<size_t> found;
  if (to > b.size()) to = b.size();
  for (size_t at = from; at + 12 <= to;) {
    const uint32_t t = Word(b, at), length = Word(b, at + 4);
    if (at + 12 + length > to) break;
    if (t == type) found.push_back(at + 12);
    if (ChunkTypeIsContainer(t)) {
      const std::vector<size_t> inner = ChunkBodies(b, type, at + 12, at + 12 + length);
      found.insert(found.end(), inner.begin(), inner.end());
    }
    at += 12 + length;
  }
  return found;
}

}  // namespace worldkit

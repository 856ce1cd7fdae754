// The plug-ins' test fixture: the engine brought up with a chosen attach
// step (objects allocated one by one, so that the sanitizers and the
// counting memory see each), tolerance helpers, and little-endian builders
// for hand-written chunk bodies, and readers and writers over memory.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/memory.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/stream.h"
#include "engine/core/vector.h"
#include "tests/engine_core/test_kit.h"

namespace pluginkit {

using testkit::Bytes;

// Brings the engine up with `attach` run between init and open.
class PluginTest : public testkit::EngineTest {
 protected:
  void Start(int32_t (*attach)()) {
    ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), kEngineFlagNoFreeLists, 1048576), 0);
    ASSERT_EQ(attach(), 1);
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
  }
};

inline Bytes Floats(std::initializer_list<float> values) {
  Bytes out(values.size() * 4);
  uint8_t* at = out.data();
  for (float v : values) {
    PutF32(at, v);
    at += 4;
  }
  return out;
}

inline Bytes Chunk(uint32_t type, const Bytes& body, uint32_t stamp = testkit::kStamp) {
  return testkit::Words({type, static_cast<uint32_t>(body.size()), stamp}) + body;
}

// A reader over the bytes as a memory stream (bounded to them).
template <typename Read>
auto ReadBytes(const Bytes& bytes, Read read) -> decltype(read(static_cast<Stream*>(nullptr))) {
  StreamMemoryDescriptor in{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &in);
  auto result = read(stream);
  StreamClose(stream, nullptr);
  return result;
}

// What `write` puts on a memory stream; it must report success (true or a
// non-null result).
template <typename Write>
Bytes WriteBytes(Write write) {
  Stream* out = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
  const bool ok = static_cast<bool>(write(out));
  StreamMemoryDescriptor written{};
  StreamClose(out, &written);
  Bytes bytes(written.buffer, written.buffer + written.length);
  EngineFree(written.buffer);
  EXPECT_TRUE(ok);
  return bytes;
}

// The extension chunk (type 3) the registry writes for the object.
inline Bytes WriteExtension(PluginRegistry* registry, const void* object) {
  return WriteBytes([&](Stream* s) { return PluginRegistryStreamWrite(registry, s, object); });
}

inline void ExpectNear(const Vector3& got, const Vector3& want, float tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

inline void ExpectEqual(const Vector3& got, const Vector3& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.z, want.z);
}

}  // namespace pluginkit

// Shared by the plug-ins' fuzz targets: the engine brought up once with
// the whole attach table (objects allocated one by one, so that the
// sanitizers see each), so that every reader meets the extensions, schemes
// and modules it meets in the game; and a plug-in's sub-chunk read into
// an object and written back through the object's registry.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/plugin_registry.h"
#include "engine/world/plugins/plugin_attach.h"
#include "tests/fuzz/engine_fuzz_kit.h"

namespace pluginfuzz {

inline void EngineStarted() {
  static const bool started = [] {
    EngineUseHeadlessDriver();
    static int window = 1;
    return EngineInit(nullptr, kEngineFlagNoFreeLists, 0) != 0 && EngineAttachPlugins() == 1 &&
           EngineOpen(&window) == 1 && EngineStart() == 1;
  }();
  fuzzkit::Check(started);
}

// The input's tail as floats (the last `count` whole words before the
// reader's bytes, or fewer).
inline float FloatAt(const uint8_t* data, size_t size, size_t i) {
  float value = 0.0f;
  if (size >= 4 * (i + 1)) std::memcpy(&value, data + size - 4 * (i + 1), 4);
  return value;
}

// Reads `body` as plug-in `pluginId`'s sub-chunk, the only one of an
// extension chunk, into `object` through `registry`; true when it reads.
inline bool ReadExtension(PluginRegistry* registry, void* object, uint32_t pluginId, const uint8_t* body,
                          size_t size) {
  std::vector<uint8_t> chunk(24 + size);
  PutU32(chunk.data(), 3);
  PutU32(chunk.data() + 4, static_cast<uint32_t>(12 + size));
  PutU32(chunk.data() + 8, 0x1C020065);
  PutU32(chunk.data() + 12, pluginId);
  PutU32(chunk.data() + 16, static_cast<uint32_t>(size));
  PutU32(chunk.data() + 20, 0x1C020065);
  if (size != 0) std::memcpy(chunk.data() + 24, body, size);
  Stream* stream = fuzzkit::OpenMemory(chunk.data(), chunk.size());
  const bool ok = PluginRegistryStreamRead(registry, stream, object) != nullptr;
  StreamClose(stream, nullptr);
  return ok;
}

// The extension chunk `registry` writes for `object`; the write must work.
inline std::vector<uint8_t> WrittenExtension(PluginRegistry* registry, const void* object) {
  Stream* out = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
  fuzzkit::Check(PluginRegistryStreamWrite(registry, out, object) != nullptr);
  StreamMemoryDescriptor written;
  StreamClose(out, &written);
  std::vector<uint8_t> bytes(written.buffer, written.buffer + written.length);
  EngineFree(written.buffer);
  return bytes;
}

}  // namespace pluginfuzz

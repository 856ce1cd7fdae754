// Shared by the plug-ins' fuzz targets: the engine brought up once with
// the whole attach table (objects allocated one by one, so that the
// sanitizers see each), so that every reader meets the extensions, schemes
// and modules it meets in the game.
#pragma once

#include <cstdint>
#include <cstring>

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

}  // namespace pluginfuzz

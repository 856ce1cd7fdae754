// Brings the engine up once for the engine's chunk-reader fuzz targets:
// objects allocated one by one (so that the sanitizers see each), a device
// that accepts every message and standard function, and a memory stream
// over each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/stream.h"

namespace enginefuzz {

inline int32_t Accept(void*, void*, int32_t) { return 1; }

inline DeviceBlock* Block();

inline int32_t System(int32_t message, void* out, void*, int32_t value) {
  if (message == kDeviceRegisterBlock && out != nullptr) *static_cast<DeviceBlock*>(out) = *Block();
  if (message == kDeviceStandardFunctions && out != nullptr) {
    auto* table = static_cast<DeviceStandardFunctions*>(out);
    for (int32_t i = 0; i < value && i < kDeviceStandardFunctionCount; ++i) table->slots[i] = Accept;
  }
  return message >= 13 && message <= 18 ? 0 : 1;
}

inline DeviceBlock* Block() {
  static DeviceBlock block;
  block.systemFunction = System;
  block.zBufferFar = 1.0f;
  return &block;
}

// Whether the engine is up; a target that cannot bring it up aborts, so
// that a fuzz run never silently tests nothing.
inline bool Up() {
  static const bool up = [] {
    EngineDriver driver;
    driver.getDeviceBlock = Block;
    EngineSetDriver(&driver);
    static int window = 1;
    return EngineInit(nullptr, kEngineFlagNoFreeLists, 0) != 0 && EngineOpen(&window) == 1 && EngineStart() == 1;
  }();
  if (!up) std::abort();
  return up;
}

inline Stream* Open(const uint8_t* data, size_t size) {
  StreamMemoryDescriptor in{const_cast<uint8_t*>(data), size};
  return StreamOpen(kStreamMemory, kStreamRead, &in);
}

inline void ClearError() {
  ErrorRecord ignored;
  ErrorGetAndClear(&ignored);
}

}  // namespace enginefuzz

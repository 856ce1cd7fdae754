// Shared by the world layer's fuzz targets: the engine brought up once
// with the world modules attached (objects allocated one by one, so that
// the sanitizers see each), and a reader run over the input as the body of
// the chunk its first header opens.
#pragma once

#include <cstdint>

#include "engine/world/world.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

namespace worldfuzz {

// The same bring-up as the plug-ins' targets: the whole attach table.
using pluginfuzz::EngineStarted;

// Runs `read` with the stream at the body of the input's first chunk and
// hands its result to `destroy`.
template <typename Read, typename Destroy>
void ReadChunk(const uint8_t* data, size_t size, Read read, Destroy destroy) {
  EngineStarted();
  Stream* stream = fuzzkit::OpenMemory(data, size);
  fuzzkit::Check(stream != nullptr);
  uint32_t type, length, version, build;
  if (StreamReadChunkHeader(stream, &type, &length, &version, &build)) {
    auto* object = read(stream);
    if (object != nullptr) destroy(object);
  }
  StreamClose(stream, nullptr);
  fuzzkit::ClearError();
}

}  // namespace worldfuzz

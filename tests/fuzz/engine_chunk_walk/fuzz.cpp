// Any bytes as an engine stream in memory: the chunk tree is walked
// (containers and extension chunks entered, leaves read), then a chunk of
// the type named by the first byte is searched for. Both must end, stay
// inside the bytes and never move backwards, whatever the lengths say.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/engine_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::EngineUp();
  StreamMemoryDescriptor memory{const_cast<uint8_t*>(data), size};

  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
  fuzzkit::Check(stream != nullptr);
  fuzzkit::WalkAll(stream, size);
  fuzzkit::Check(stream->memory.position <= size);
  StreamClose(stream, nullptr);

  stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
  const uint32_t wanted = size > 0 ? data[0] : 1;
  uint64_t last = 0;
  uint32_t length = 0, version = 0;
  while (StreamFindChunk(stream, wanted, &length, &version) == 1) {
    fuzzkit::Check(stream->memory.position > last && stream->memory.position <= size);
    fuzzkit::Check(ChunkVersionAccepted(version));
    last = stream->memory.position;
  }
  fuzzkit::Check(stream->memory.position <= size);
  StreamClose(stream, nullptr);
  ErrorRecord error;
  ErrorGetAndClear(&error);
  return 0;
}

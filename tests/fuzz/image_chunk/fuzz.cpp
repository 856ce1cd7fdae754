// Any bytes as a stream holding an image chunk.
#include "engine/core/chunk_stream.h"
#include "tests/fuzz/image_engine.h"

namespace {

Image* FindAndRead(Stream* stream) {
  return StreamFindChunk(stream, kChunkImage, nullptr, nullptr) != 0 ? ImageStreamRead(stream) : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzImageRead(data, size, FindAndRead);
  return 0;
}

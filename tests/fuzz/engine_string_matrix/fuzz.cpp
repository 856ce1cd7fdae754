// Any bytes as string and matrix chunks: a string read into a block of its
// own, into a 32-byte buffer, and from a callback stream (which cannot say
// how much it holds); a matrix read. Strings always end in a zero inside
// their buffer, and a string that was read writes and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/memory.h"
#include "tests/fuzz/engine_fuzz_kit.h"

using fuzzkit::Check;

namespace {

struct Source {
  const uint8_t* data;
  size_t size;
  size_t at;
};

size_t SourceRead(void* d, void* buffer, size_t n) {
  auto* source = static_cast<Source*>(d);
  const size_t left = source->size - source->at;
  const size_t got = n < left ? n : left;
  if (got != 0) std::memcpy(buffer, source->data + source->at, got);
  source->at += got;
  return got;
}

int32_t SourceSkip(void* d, size_t n) {
  auto* source = static_cast<Source*>(d);
  if (n > source->size - source->at) return 0;
  source->at += n;
  return 1;
}

void RoundTrip(const char* text) {
  Stream* out = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
  Check(StringStreamWrite(text, out) == text);
  StreamMemoryDescriptor written;
  StreamClose(out, &written);
  Check(written.length == kChunkHeaderSize + StringStreamGetSize(text));
  Stream* in = StreamOpen(kStreamMemory, kStreamRead, &written);
  char* again = StringStreamRead(nullptr, 0, in);
  Check(again != nullptr && std::strcmp(again, text) == 0);
  EngineFree(again);
  StreamClose(in, nullptr);
  EngineFree(written.buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::EngineUp();
  StreamMemoryDescriptor memory{const_cast<uint8_t*>(data), size};

  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
  while (char* text = StringStreamRead(nullptr, 0, stream)) {
    RoundTrip(text);
    EngineFree(text);
  }
  Check(stream->memory.position <= size);
  StreamClose(stream, nullptr);

  stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
  char small[32 + 8];
  std::memset(small, 0x5A, sizeof small);
  for (int turn = 0; turn < 64 && stream->memory.position < size; ++turn) {
    if (StringStreamRead(small, 32, stream) != nullptr) Check(std::memchr(small, 0, 32) != nullptr);
    for (size_t i = 32; i < sizeof small; ++i) Check(small[i] == 0x5A);
  }
  StreamClose(stream, nullptr);

  Source source{data, size, 0};
  StreamCustomDescriptor custom;
  custom.read = SourceRead;
  custom.skip = SourceSkip;
  custom.data = &source;
  stream = StreamOpen(kStreamCustom, kStreamRead, &custom);
  while (char* text = StringStreamRead(nullptr, 0, stream)) EngineFree(text);
  StreamClose(stream, nullptr);

  stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
  MatrixChunkData matrix;
  while (StreamFindChunk(stream, kChunkMatrix, nullptr, nullptr) == 1 && MatrixChunkRead(stream, &matrix) == stream) {
    Check(matrix.flags <= 3);
    Check(stream->memory.position <= size);
  }
  StreamClose(stream, nullptr);
  ErrorRecord error;
  ErrorGetAndClear(&error);
  return 0;
}

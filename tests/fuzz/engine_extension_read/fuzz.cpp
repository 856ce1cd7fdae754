// Any bytes as a run of extension chunks read through a plug-in registry
// with three plug-ins (one reads its body exactly, one reads 4 bytes less,
// one tries to read 4 bytes more) and none for other ids. Reads never leave
// the bytes; after each successful read the stream stands exactly behind
// the extension chunk. The bytes are read again through callbacks, where
// the stream cannot tell how much it holds. Then the same object is written
// and read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/plugin_registry.h"
#include "tests/fuzz/engine_fuzz_kit.h"

using fuzzkit::Check;

namespace {

enum : uint32_t { kExact = 0x105, kShort = 0x106, kLong = 0x107 };

// The most a reader may be told its body holds: the input's size.
size_t g_bodyBound = 0;

Stream* ReadSome(Stream* stream, int32_t length, int32_t extra, void* object, int32_t offset, int32_t size) {
  Check(static_cast<uint64_t>(length) <= g_bodyBound);
  const int64_t wanted = static_cast<int64_t>(length) + extra;
  std::vector<uint8_t> body(wanted > 0 ? static_cast<size_t>(wanted) : 0);
  const size_t got = StreamRead(stream, body.data(), body.size());
  // Keep the first bytes in the object, as a plug-in would.
  const size_t keep = got < static_cast<size_t>(size) ? got : static_cast<size_t>(size);
  if (keep != 0) std::memcpy(static_cast<uint8_t*>(object) + offset, body.data(), keep);
  return stream;
}
Stream* ReadExact(Stream* s, int32_t n, void* o, int32_t off, int32_t size) { return ReadSome(s, n, 0, o, off, size); }
Stream* ReadShort(Stream* s, int32_t n, void* o, int32_t off, int32_t size) { return ReadSome(s, n, -4, o, off, size); }
Stream* ReadLong(Stream* s, int32_t n, void* o, int32_t off, int32_t size) { return ReadSome(s, n, 4, o, off, size); }

Stream* Write(Stream* stream, int32_t length, const void* object, int32_t offset, int32_t) {
  return StreamWrite(stream, static_cast<const uint8_t*>(object) + offset, static_cast<size_t>(length));
}
// The object's first byte of the extension says how much it writes.
int32_t Size(const void* object, int32_t offset, int32_t size) {
  return static_cast<const uint8_t*>(object)[offset] % (size + 1);
}

PluginRegistry g_registry = PluginRegistryMake(16);

// The input through callbacks, a stream that cannot tell how much it holds.
struct Source {
  const uint8_t* data;
  size_t size;
  size_t at;
};
size_t SourceRead(void* d, void* buffer, size_t n) {
  auto* source = static_cast<Source*>(d);
  const size_t got = n < source->size - source->at ? n : source->size - source->at;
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

void Register() {
  static const bool done = [] {
    PluginRegistryRegister(&g_registry, 16, kExact, nullptr, nullptr, nullptr);
    PluginRegistryRegister(&g_registry, 16, kShort, nullptr, nullptr, nullptr);
    PluginRegistryRegister(&g_registry, 16, kLong, nullptr, nullptr, nullptr);
    PluginRegistryAttachStream(&g_registry, kExact, ReadExact, Write, Size);
    PluginRegistryAttachStream(&g_registry, kShort, ReadShort, Write, Size);
    PluginRegistryAttachStream(&g_registry, kLong, ReadLong, nullptr, Size);  // sizes, never writes
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::EngineUp();
  Register();
  std::vector<uint8_t> object(g_registry.currentSize);
  StreamMemoryDescriptor memory{const_cast<uint8_t*>(data), size};

  g_bodyBound = size;
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
  for (int turn = 0; turn < 64; ++turn) {
    const size_t before = stream->memory.position;
    if (PluginRegistryStreamRead(&g_registry, stream, object.data()) == nullptr) break;
    // The stream stands behind the extension chunk that was found.
    Check(stream->memory.position > before || size - before >= kChunkHeaderSize);
    Check(stream->memory.position <= size);
  }
  Check(stream->memory.position <= size);
  StreamClose(stream, nullptr);

  stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
  while (PluginRegistryStreamSkip(&g_registry, stream) == 1) Check(stream->memory.position <= size);
  StreamClose(stream, nullptr);
  ErrorRecord error;
  ErrorGetAndClear(&error);

  // Through callbacks, once limited to the input as the chunk around it
  // would be, once with no limit (then no reader hears of more than 16 MiB).
  for (const bool limited : {true, false}) {
    Source source{data, size, 0};
    StreamCustomDescriptor custom;
    custom.read = SourceRead;
    custom.skip = SourceSkip;
    custom.data = &source;
    stream = StreamOpen(kStreamCustom, kStreamRead, &custom);
    if (limited) StreamLimit(stream, size);
    g_bodyBound = limited ? size : static_cast<size_t>(kStreamUnknownLengthCap);
    for (int turn = 0; turn < 64; ++turn)
      if (PluginRegistryStreamRead(&g_registry, stream, object.data()) == nullptr) break;
    Check(source.at <= size);
    StreamClose(stream, nullptr);
    ErrorGetAndClear(&error);
  }
  g_bodyBound = SIZE_MAX;

  // Whatever was read, writing the object gives a chunk whose length is the
  // bytes written, which reads back whole.
  Stream* out = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
  Check(PluginRegistryStreamWrite(&g_registry, out, object.data()) == &g_registry);
  StreamMemoryDescriptor written;
  StreamClose(out, &written);
  Check(written.length >= kChunkHeaderSize);
  Check(GetU32(written.buffer + 4) == written.length - kChunkHeaderSize);
  Check(static_cast<int32_t>(written.length - kChunkHeaderSize) ==
        PluginRegistryStreamGetSize(&g_registry, object.data()));
  std::vector<uint8_t> copy(object.size());
  stream = StreamOpen(kStreamMemory, kStreamRead, &written);
  Check(PluginRegistryStreamRead(&g_registry, stream, copy.data()) == &g_registry);
  Check(stream->memory.position == written.length);
  StreamClose(stream, nullptr);
  EngineFree(written.buffer);
  ErrorGetAndClear(&error);
  return 0;
}

// Any bytes as a file of a file system, walked through a file stream (read
// through its buffer, skips that seek) and, for comparison, through a
// memory stream: both must see the same chunks, the same body bytes and
// end with the same error. Then the same file through a stream over an
// open file, mixed with line reads on the file itself; last, the bytes
// appended to a memory stream, which does not read them back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/fuzz/engine_fuzz_kit.h"

using fuzzkit::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::EngineUp();
  static FileSystem* fs = [] {
    FileSystemsOpen(0);
    FileSystem* made = fuzzkit::MemoryFiles::Create("mem:", "mem");
    FileSystemsRegister(made);
    FileSystemsSetDefault(made);
    return made;
  }();
  (void)fs;
  fuzzkit::MemoryFiles::Files()["mem:scene.dat"].assign(data, data + size);

  StreamMemoryDescriptor memory{const_cast<uint8_t*>(data), size};
  Stream* inMemory = StreamOpen(kStreamMemory, kStreamRead, &memory);
  const fuzzkit::WalkLog expected = fuzzkit::WalkAll(inMemory, size);
  StreamClose(inMemory, nullptr);

  Stream* inFile = StreamOpen(kStreamFileName, kStreamRead, "Scene.dat");
  Check(inFile != nullptr);
  const fuzzkit::WalkLog seen = fuzzkit::WalkAll(inFile, size);
  Check(seen.ok == expected.ok);
  Check(seen.headers == expected.headers);
  Check(seen.bodyHash == expected.bodyHash);
  // A short read at the very end is "end of stream" on both.
  Check(seen.endCode == expected.endCode);
  Check(StreamClose(inFile, nullptr) == 1);

  // A search on a file stream ends too.
  inFile = StreamOpen(kStreamFileName, kStreamRead, "hfs:SCENE.DAT");
  const uint32_t wanted = size > 0 ? data[0] : 1;
  while (StreamFindChunk(inFile, wanted, nullptr, nullptr) == 1) {
    Check(StreamRemaining(inFile) <= size);
  }
  StreamClose(inFile, nullptr);

  // A stream over the caller's file gives the file back where the stream's
  // reader stands, so a line read afterwards starts there.
  FileSystemFile* file = FileOpen("scene.dat", "rb");
  Check(file != nullptr);
  Stream* overFile = StreamOpen(kStreamFileHandle, kStreamRead, file);
  uint8_t head[16];
  const size_t taken = StreamRead(overFile, head, size > 0 ? data[0] % 17 : 0);
  StreamClose(overFile, nullptr);
  Check(file->position == taken);
  char line[64];
  if (FileGets(line, sizeof line, file) != nullptr) {
    Check(std::strlen(line) < sizeof line);
    Check(file->position <= size);
  }
  FileClose(file);

  // The bytes appended twice to a memory stream: what is appended is never
  // read back, and the close hands over exactly the two copies. A length
  // without a buffer is refused.
  StreamMemoryDescriptor none{nullptr, size};
  Stream* refused = StreamOpen(kStreamMemory, kStreamAppend, &none);
  Check((refused == nullptr) == (size != 0));
  StreamClose(refused, nullptr);
  auto* start = static_cast<uint8_t*>(EngineMalloc(size == 0 ? 1 : size, 0));
  if (size != 0) std::memcpy(start, data, size);
  StreamMemoryDescriptor first{start, size};
  Stream* append = StreamOpen(kStreamMemory, kStreamAppend, &first);
  Check(append != nullptr);
  Check(StreamWrite(append, data, size) == append);
  uint8_t spare[64];
  Check(StreamRead(append, spare, sizeof spare) == 0);
  StreamMemoryDescriptor both;
  StreamClose(append, &both);
  Check(both.length == 2 * size);
  Check(size == 0 || (std::memcmp(both.buffer, data, size) == 0 && std::memcmp(both.buffer + size, data, size) == 0));
  EngineFree(both.buffer);
  ErrorRecord error;
  ErrorGetAndClear(&error);
  return 0;
}

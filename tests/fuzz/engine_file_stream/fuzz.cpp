// Any bytes as a file of a file system, walked through a file stream (read
// through its buffer, skips that seek) and, for comparison, through a
// memory stream: both must see the same chunks, the same body bytes and
// end with the same error. Then the same file through a stream over an
// open file, mixed with line reads on the file itself.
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
  ErrorRecord error;
  ErrorGetAndClear(&error);
  return 0;
}

// Any bytes as a mode string, a path and a text file: the mode is parsed,
// the path is joined under a root into buffers of every small capacity and
// opened through the file-system layer (roots "C:" and "X:Y:", a default),
// and the file is read line by line with a line size from the first byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/fuzz/engine_fuzz_kit.h"

using fuzzkit::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::EngineUp();
  static bool registered = [] {
    FileSystemsOpen(0);
    FileSystem* c = fuzzkit::MemoryFiles::Create("C:", "c");
    FileSystem* xy = fuzzkit::MemoryFiles::Create("X:Y:", "xy");
    FileSystem* home = fuzzkit::MemoryFiles::Create("home:", "home");
    FileSystemsRegister(c);
    FileSystemsRegister(xy);
    FileSystemsRegister(home);
    FileSystemsSetDefault(home);
    return true;
  }();
  (void)registered;
  if (size < 2) return 0;

  // [n] [mode bytes up to a zero] [path bytes up to a zero] [file bytes]
  const int32_t n = static_cast<int8_t>(data[0]);
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t textSize = size - 1;
  const size_t modeLength = strnlen(text, textSize);
  const std::string mode(text, modeLength);
  const size_t pathStart = modeLength < textSize ? modeLength + 1 : textSize;
  const size_t pathLength = strnlen(text + pathStart, textSize - pathStart);
  const std::string path(text + pathStart, pathLength);
  const size_t fileStart = pathStart + pathLength < textSize ? pathStart + pathLength + 1 : textSize;

  const uint32_t bits = FileModeFromString(mode.c_str());
  Check((bits & ~0x1Fu) == 0);
  PathIsAbsolute(path.c_str());

  char joined[300];
  for (size_t capacity = 0; capacity < sizeof joined - 8; capacity += 37) {
    std::memset(joined, 0x5A, sizeof joined);
    if (Win32FileSystemJoinPath("D:", path.c_str(), joined, capacity)) Check(std::strlen(joined) < capacity);
    for (size_t i = capacity; i < sizeof joined; ++i) Check(joined[i] == 0x5A);
  }

  // The path as a file holding the rest of the bytes, then read back in
  // lines. Opening for writing may pick any of the file systems.
  fuzzkit::MemoryFiles::Files().clear();
  FileSystemFile* file = FileOpen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  FileWrite(data + 1 + fileStart, 1, textSize - fileStart, file);
  FileClose(file);
  Check(FileExists(path.c_str()) == 1);
  file = FileOpen(path.c_str(), mode.c_str());
  if (file == nullptr) return 0;
  char line[130];
  const int32_t room = n < static_cast<int32_t>(sizeof line) ? n : static_cast<int32_t>(sizeof line);
  for (size_t lines = 0; lines <= textSize; ++lines) {
    const uint64_t before = file->position;
    if (FileGets(line, room, file) == nullptr) break;
    Check(room >= 2 && std::strlen(line) < static_cast<size_t>(room));
    Check(file->position > before);
  }
  FileClose(file);
  return 0;
}

// Any bytes as a camera script: keywords read to the end of the script
// through the camera manager's reader, with unknown words skipping their
// lines. The manager is never given the engine.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "town/camera_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* const quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  CameraManager manager;
  if (!manager.OpenFromMemory(reinterpret_cast<const char*>(data), size)) return 0;
  // Every read consumes at least one token or line, so the end comes.
  for (size_t reads = 0; reads <= size + 1; ++reads)
    if (manager.ReadKeyword() == -2) break;
  manager.FreeBuffer();
  return 0;
}

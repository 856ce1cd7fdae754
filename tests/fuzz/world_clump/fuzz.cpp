// Any bytes as a clump chunk; a clump that reads is cloned and destroyed.
#include "engine/world/clump.h"
#include "tests/fuzz/world_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  worldfuzz::ReadChunk(data, size, ClumpStreamRead, [](Clump* clump) {
    if (Clump* clone = ClumpClone(clump)) ClumpDestroy(clone);
    ClumpDestroy(clump);
  });
  return 0;
}

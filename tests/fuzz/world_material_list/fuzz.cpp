// Any bytes as a material-list chunk.
#include "engine/world/material.h"
#include "tests/fuzz/world_fuzz_kit.h"

// Reads the input into a local material list, checks that its entries still hold a reference, and
// then releases the list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MaterialList list;
  worldfuzz::ReadChunk(
      data, size, [&](Stream* s) { return MaterialListStreamRead(s, &list); },
      [](MaterialList* read) {
        for (int32_t i = 0; i < read->count; ++i) fuzzkit::Check(read->materials[i]->refCount >= 1);
        MaterialListDeinit(read);
      });
  return 0;
}

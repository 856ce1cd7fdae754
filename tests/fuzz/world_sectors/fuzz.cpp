// Any bytes as a world chunk with its planes and sectors; a world that
// reads is walked, a clump is tied into it, and it is destroyed.
#include "engine/world/world.h"
#include "tests/fuzz/world_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  worldfuzz::ReadChunk(data, size, WorldStreamRead, [](World* world) {
    WorldForAllWorldSectors(
        world,
        [](WorldSector* s, void*) {
          fuzzkit::Check(s->type == kSectorAtomic);
          for (uint32_t t = 0; s->triangles != nullptr && t < s->numTriangles; ++t)
            for (int k = 0; k < 3; ++k) fuzzkit::Check(s->triangles[t].vertIndex[k] < s->numVertices);
          return s;
        },
        nullptr);
    Clump* clump = ClumpCreate();
    Frame* frame = FrameCreate();
    ClumpSetFrame(clump, frame);
    Atomic* atomic = AtomicCreate();
    AtomicSetFrame(atomic, frame);
    atomic->boundingSphere.radius = 1000;
    ClumpAddAtomic(clump, atomic);
    WorldAddClump(world, clump);
    FrameHierarchySyncDirty();
    ClumpDestroy(clump);
    WorldDestroy(world);
  });
  return 0;
}

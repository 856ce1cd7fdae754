// Any bytes as a geometry chunk, with its material list and its meshes
// (0x50E): a geometry that reads must hold only indices it can name.
#include "engine/world/geometry.h"
#include "engine/world/mesh.h"
#include "tests/fuzz/world_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  worldfuzz::ReadChunk(data, size, GeometryStreamRead, [](Geometry* g) {
    const MeshHeader* header = g->meshHeader;
    fuzzkit::Check(header != nullptr);
    const Mesh* meshes = MeshHeaderGetMeshes(header);
    for (uint32_t m = 0; m < header->numMeshes; ++m)
      for (uint32_t i = 0; meshes[m].indices != nullptr && i < meshes[m].numIndices; ++i)
        fuzzkit::Check(meshes[m].indices[i] < g->numVertices);
    GeometryDestroy(g);
  });
  return 0;
}

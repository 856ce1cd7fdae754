// Any bytes as the older skin extension of an atomic whose geometry has no
// skin: byte 0 picks the vertex count (1 to 16); the rest is the body. A
// skin that reads must satisfy the invariants every read sets up.
#include <vector>

#include "engine/world/plugins/skin/skin.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pluginfuzz::EngineStarted();
  if (size < 1) return 0;
  const int32_t vertices = 1 + (data[0] & 15);
  Geometry* geometry = GeometryCreate(vertices, 0, kGeometryPositions);
  Atomic* atomic = AtomicCreate();
  fuzzkit::Check(geometry != nullptr && atomic != nullptr);
  AtomicSetGeometry(atomic, geometry, 0);
  if (pluginfuzz::ReadExtension(AtomicGetRegistry(), atomic, kPluginIdSkin, data + 1, size - 1)) {
    if (const Skin* skin = SkinGeometryGetSkin(geometry)) {
      for (int32_t v = 0; v < skin->numVertices; ++v) {
        const float* w = skin->vertexBoneWeights + 4 * v;
        fuzzkit::Check(w[0] >= w[1] && w[1] >= w[2] && w[2] >= w[3]);
      }
      for (uint32_t i = 1; i < skin->usedBoneCount; ++i) fuzzkit::Check(skin->usedBones[i - 1] < skin->usedBones[i]);
    }
  }
  atomic->pipeline = nullptr;
  AtomicDestroy(atomic);
  GeometryDestroy(geometry);
  fuzzkit::ClearError();
  return 0;
}

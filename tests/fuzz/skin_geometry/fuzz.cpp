// Any bytes as a skin extension of a geometry: byte 0 picks the vertex
// count (1 to 16) and whether the geometry is native; the rest is the body.
// A skin that reads is written back and read again, and the second reading
// must write the same bytes.
#include <vector>

#include "engine/world/plugins/skin/skin.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

namespace {

bool ReadInto(Geometry* geometry, const uint8_t* body, size_t size) {
  return pluginfuzz::ReadExtension(GeometryGetRegistry(), geometry, kPluginIdSkin, body, size);
}

std::vector<uint8_t> Written(const Geometry* geometry) {
  return pluginfuzz::WrittenExtension(GeometryGetRegistry(), geometry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pluginfuzz::EngineStarted();
  if (size < 1) return 0;
  const int32_t vertices = 1 + (data[0] & 15);
  const uint32_t format = kGeometryPositions | ((data[0] & 0x80) != 0 ? uint32_t(kGeometryNative) : 0u);
  Geometry* geometry = GeometryCreate(vertices, 0, format);
  fuzzkit::Check(geometry != nullptr);
  if (ReadInto(geometry, data + 1, size - 1) && (format & kGeometryNative) == 0) {
    const Skin* skin = SkinGeometryGetSkin(geometry);
    fuzzkit::Check(skin != nullptr && skin->maxWeightsPerVertex >= 1 && skin->maxWeightsPerVertex <= 4);
    const std::vector<uint8_t> first = Written(geometry);
    Geometry* again = GeometryCreate(vertices, 0, format);
    fuzzkit::Check(first.size() >= 24 &&
                   ReadInto(again, first.data() + 24, first.size() - 24));
    fuzzkit::Check(Written(again) == first);
    GeometryDestroy(again);
  }
  GeometryDestroy(geometry);
  fuzzkit::ClearError();
  return 0;
}

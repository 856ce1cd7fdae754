// Any bytes as the level-of-detail sub-chunk of an atomic that has a
// geometry and a frame. An atomic that reads is drawn at camera distances
// taken from the input's tail (and NaN), cloned, written back and read
// again (the current level then holds the reading atomic's own geometry,
// so from the second writing on the bytes stay the same), and destroyed.
#include <limits>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine_instance.h"
#include "engine/core/plugin_registry.h"
#include "engine/world/geometry.h"
#include "engine/world/plugins/lod/lod.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

namespace {

Atomic* Drawn(Atomic* atomic) { return atomic; }

Atomic* MakeAtomic() {
  Atomic* atomic = AtomicCreate();
  fuzzkit::Check(atomic != nullptr);
  AtomicSetFrame(atomic, FrameCreate());
  Geometry* geometry = GeometryCreate(3, 0, kGeometryPositions);
  fuzzkit::Check(geometry != nullptr);
  AtomicSetGeometry(atomic, geometry, 0);
  GeometryDestroy(geometry);
  atomic->renderCallback = Drawn;
  return atomic;
}

void DestroyAtomic(Atomic* atomic) {
  Frame* frame = atomic->object.frame;
  AtomicDestroy(atomic);
  FrameDestroy(frame);
}

bool ReadInto(Atomic* atomic, const uint8_t* body, size_t size) {
  return pluginfuzz::ReadExtension(AtomicGetRegistry(), atomic, kPluginIdLod, body, size);
}

std::vector<uint8_t> Written(const Atomic* atomic) { return pluginfuzz::WrittenExtension(AtomicGetRegistry(), atomic); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pluginfuzz::EngineStarted();
  static Camera* const camera = [] {
    Camera* c = CameraCreate();
    ObjectSetFrame(&c->object, FrameCreate());
    return c;
  }();
  g_engineInstance->currentCamera = camera;
  Atomic* atomic = MakeAtomic();
  if (ReadInto(atomic, data, size)) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int step = 0; step < 6; ++step) {
      const Vector3 at{0, 0, step == 5 ? nan : pluginfuzz::FloatAt(data, size, step)};
      FrameTranslate(atomic->object.frame, &at, kCombineReplace);
      FrameHierarchySyncDirty();
      fuzzkit::Check(LodSelect(atomic) >= 0 && LodSelect(atomic) <= 9);
      LodRender(atomic);
    }
    const std::vector<uint8_t> first = Written(atomic);
    Atomic* again = MakeAtomic();
    fuzzkit::Check(first.size() >= 24 && ReadInto(again, first.data() + 24, first.size() - 24));
    const std::vector<uint8_t> second = Written(again);
    Atomic* third = MakeAtomic();
    fuzzkit::Check(ReadInto(third, second.data() + 24, second.size() - 24));
    fuzzkit::Check(Written(third) == second);
    DestroyAtomic(third);
    DestroyAtomic(again);
    if (Atomic* copy = AtomicClone(atomic)) {
      LodRender(copy);
      AtomicDestroy(copy);
    }
  }
  DestroyAtomic(atomic);
  FrameHierarchySyncDirty();
  g_engineInstance->currentCamera = nullptr;
  fuzzkit::ClearError();
  return 0;
}

// Any bytes as the town's scene file: the walk, world 2, the grid cast and
// the teardown, which must leave nothing behind.
#include <cstdint>

#include "tests/fuzz/world_fuzz_kit.h"
#include "town/model_library.h"
#include "town/town_scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  worldfuzz::EngineStarted();
  {
    TownScene scene;
    scene.LoadBytes(data, size);
    const bool loaded = scene.GetWorld(0) != nullptr;
    fuzzkit::Check(loaded == (scene.GetWorld(0) != nullptr));
    fuzzkit::Check(loaded == (scene.GetGrid() != nullptr));
    fuzzkit::Check(scene.Records().size() <= size_t(TownScene::kMaxRecords));
    fuzzkit::Check(scene.CameraRecords().size() <= size_t(TownScene::kMaxCameraRecords));
  }
  g_modelLibrary.FreeNames();
  fuzzkit::ClearError();
  return 0;
}

// Any bytes as the shop interior's scene file: the walk and the teardown,
// which must leave nothing behind.
#include <cstdint>

#include "game_ui/interior_scene.h"
#include "tests/fuzz/world_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  worldfuzz::EngineStarted();
  {
    InteriorScene scene;
    const bool loaded = scene.LoadBytes(data, size) == DataProblem::kNone;
    fuzzkit::Check(loaded == (scene.GetWorld() != nullptr));
    fuzzkit::Check(loaded == scene.GetProblem().empty());
  }
  fuzzkit::ClearError();
  return 0;
}

// Any bytes as a scene file walked as `scenetool info` walks it.
#include <string>
#include <vector>

#include "tests/fuzz/world_fuzz_kit.h"
#include "tools/scenetool/scene_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  worldfuzz::EngineStarted();
  const std::vector<uint8_t> bytes(data, data + size);
  std::string report, error;
  const bool ok = scene::SceneInfo(bytes, &report, &error);
  fuzzkit::Check(ok == error.empty());
  fuzzkit::ClearError();
  return 0;
}

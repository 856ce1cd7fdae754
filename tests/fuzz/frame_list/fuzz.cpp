// The frame-list chunk reader over arbitrary bytes: whatever the counts and
// parent indices say, the result is a sound hierarchy or null with nothing
// left behind. A hierarchy read is synchronised, cloned and destroyed.
#include <vector>

#include "engine/core/frame.h"
#include "tests/fuzz/engine_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::EngineStarted();
  Stream* stream = fuzzkit::OpenMemory(data, size);
  FrameHierarchyArray array;
  if (FrameHierarchyArrayStreamRead(stream, &array) != nullptr) {
    std::vector<Frame*> roots;
    for (int32_t i = 0; i < array.count; ++i) {
      FrameGetWorldMatrix(array.frames[i]);
      if (array.frames[i]->parent == nullptr) roots.push_back(array.frames[i]);
    }
    FrameHierarchySyncDirty();
    for (Frame* root : roots) {
      Frame* copy = FrameCloneHierarchy(root);
      FrameUpdateRoot(root);
      if (copy != nullptr) FrameDestroyHierarchy(copy);
      FrameDestroyHierarchy(root);
    }
    FrameHierarchyArrayDeinit(&array);
  }
  StreamClose(stream, nullptr);
  FrameHierarchySyncDirty();
  fuzzkit::ClearError();
  return 0;
}

// Any bytes as a frame list whose frames carry hierarchy extensions: every
// hierarchy read is attached to its frames and updated, the frames are
// cloned (duplicating the hierarchies) and everything is destroyed.
#include <vector>

#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pluginfuzz::EngineStarted();
  Stream* stream = fuzzkit::OpenMemory(data, size);
  fuzzkit::Check(stream != nullptr);
  uint32_t type, length, version, build;
  FrameHierarchyArray array;
  if (StreamReadChunkHeader(stream, &type, &length, &version, &build) &&
      FrameHierarchyArrayStreamRead(stream, &array) != nullptr) {
    std::vector<Frame*> roots;
    for (int32_t i = 0; i < array.count; ++i) {
      Frame* frame = array.frames[i];
      if (AnimHierarchy* h = FrameGetAnimHierarchy(frame)) {
        AnimHierarchyAttachFrames(h);
        AnimHierarchyUpdateMatrices(h);
      }
      if (frame->parent == nullptr) roots.push_back(frame);
    }
    FrameHierarchySyncDirty();
    for (Frame* root : roots) {
      Frame* copy = FrameCloneHierarchy(root);
      FrameUpdateRoot(root);
      if (copy != nullptr) {
        for (Frame* f = copy; f != nullptr; f = f->child)
          if (AnimHierarchy* h = FrameGetAnimHierarchy(f)) {
            AnimHierarchyAttachFrames(h);
            AnimHierarchyUpdateMatrices(h);
          }
        FrameDestroyHierarchy(copy);
      }
      FrameDestroyHierarchy(root);
    }
    FrameHierarchyArrayDeinit(&array);
  }
  StreamClose(stream, nullptr);
  FrameHierarchySyncDirty();
  fuzzkit::ClearError();
  return 0;
}

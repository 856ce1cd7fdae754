// The camera chunk reader over arbitrary bytes; a camera read is hung on a
// frame, synchronised and tested against a sphere before it is destroyed.
#include "engine/core/camera.h"
#include "tests/fuzz/engine_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::EngineStarted();
  Stream* stream = fuzzkit::OpenMemory(data, size);
  if (Camera* camera = CameraStreamRead(stream)) {
    Frame* frame = FrameCreate();
    if (frame != nullptr) {
      ObjectSetFrame(&camera->object, frame);
      FrameHierarchySyncDirty();
      const Sphere sphere{{0, 0, 1}, 1};
      CameraFrustumTestSphere(camera, &sphere);
    }
    CameraDestroy(camera);
    if (frame != nullptr) FrameDestroy(frame);
  }
  StreamClose(stream, nullptr);
  FrameHierarchySyncDirty();
  fuzzkit::ClearError();
  return 0;
}

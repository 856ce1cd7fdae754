// Any bytes as a spline chunk; a spline that reads is evaluated in every
// mode at the parameter's edges (signed zeros, 1, NaN, infinities, a huge
// value) and at floats taken from the input's tail.
#include <limits>

#include "engine/world/plugins/spline/spline.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

namespace {

void Evaluate(const Spline* spline, float t) {
  for (int32_t mode : {int32_t(kSplinePathSmooth), int32_t(kSplinePathEased), int32_t(12)}) {
    Vector3 position, tangent;
    SplineGetPoint(spline, mode, t, &position, &tangent);
    Matrix frame;
    const Vector3 up{0.0f, 1.0f, 0.0f};
    SplineGetPointAndTangent(spline, mode, t, nullptr, &frame);
    SplineGetPointAndTangent(spline, mode, t, &up, &frame);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pluginfuzz::EngineStarted();
  Stream* stream = fuzzkit::OpenMemory(data, size);
  fuzzkit::Check(stream != nullptr);
  uint32_t type, length, version, build;
  if (StreamReadChunkHeader(stream, &type, &length, &version, &build)) {
    const uint64_t previous = StreamLimit(stream, length);
    Spline* spline = SplineStreamRead(stream);
    StreamRestoreLimit(stream, previous);
    if (spline != nullptr) {
      const float inf = std::numeric_limits<float>::infinity();
      for (float t : {0.0f, -0.0f, 1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f})
        Evaluate(spline, t);
      for (size_t i = 0; i < 4; ++i) Evaluate(spline, pluginfuzz::FloatAt(data, size, i));
      fuzzkit::Check(SplineDestroy(spline) == 1);
    }
  }
  StreamClose(stream, nullptr);
  fuzzkit::ClearError();
  return 0;
}

// Any bytes as the body of a UV animation dictionary chunk. A dictionary
// that reads is made current; a material playing each of its animations
// then takes 64 time steps (sizes from the input's tail and the hard
// cases) with a matrix update after each, and everything is destroyed.
#include <cmath>
#include <limits>

#include "engine/world/material.h"
#include "engine/world/plugins/uv_anim/uv_anim.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pluginfuzz::EngineStarted();
  Stream* stream = fuzzkit::OpenMemory(data, size);
  fuzzkit::Check(stream != nullptr);
  const uint64_t previous = StreamLimit(stream, size);
  UVAnimDictionary* dictionary = UVAnimDictionaryStreamRead(&UVAnimDictSchema, stream);
  StreamRestoreLimit(stream, previous);
  StreamClose(stream, nullptr);
  if (dictionary != nullptr) {
    fuzzkit::Check(UVAnimDictSchema.dictionaries == dictionary);
    UVAnimDictionarySetCurrent(&UVAnimDictSchema, dictionary);
    Material* material = MaterialCreate();
    fuzzkit::Check(material != nullptr);
    const float hard[] = {0.0f, -0.5f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), 1.0f / 60.0f};
    for (int32_t i = 0; i < dictionary->numAnimations; ++i) {
      fuzzkit::Check(UVAnimMaterialSetAnimation(material, i % kUVAnimSlots, dictionary->animations[i]) != nullptr);
      for (int step = 0; step < 64; ++step) {
        const float dt = step % 2 == 0 ? hard[(step / 2) % 6] : pluginfuzz::FloatAt(data, size, step % 8);
        UVAnimMaterialAddTime(material, dt);
        UVAnimMaterialApplyUpdate(material);
      }
    }
    MaterialDestroy(material);
    UVAnimDictionaryDestroy(dictionary);
  }
  fuzzkit::Check(UVAnimDictSchema.dictionaries == nullptr && UVAnimDictSchema.current == nullptr);
  fuzzkit::ClearError();
  return 0;
}

// Any bytes as the UV animation sub-chunk of a material, read while a
// fixed dictionary (one scroll named "scroll" on matrix 0, one turn named
// "turn" on matrix 1) is current. A material that reads is stepped, its
// matrices rebuilt, written back and read again to the same bytes, copied
// and destroyed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/plugin_registry.h"
#include "engine/world/material.h"
#include "engine/world/plugins/uv_anim/uv_anim.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

namespace {

// Builds a two-animation dictionary byte by byte, then uses it as the current one while inputs are
// read into materials. The dictionary is made once and kept for the whole run, while materials are
// made and destroyed for each input. A material that reads is stepped first and written
// afterwards, and both a reread and a registry copy must reproduce those bytes.
void Put(std::vector<uint8_t>* out, uint32_t word) {
  uint8_t b[4];
  PutU32(b, word);
  out->insert(out->end(), b, b + 4);
}
void PutFloat(std::vector<uint8_t>* out, float value) {
  uint8_t b[4];
  PutF32(b, value);
  out->insert(out->end(), b, b + 4);
}

// Writes a 12-byte header and a body of 152 bytes: 20 for four words and the duration, 68 for a
// word, the 32-byte name and eight words, and 64 for two keyframes of 32. A changed field must
// change the stated length too.
void PutAnimation(std::vector<uint8_t>* out, const char* name, uint32_t scheme, uint32_t matrix) {
  Put(out, 0x1B);
  Put(out, 20 + 68 + 64);
  Put(out, 0x1C020065);
  for (uint32_t w : {0x100u, scheme, 2u, 0u}) Put(out, w);
  PutFloat(out, 1.0f);
  Put(out, 0);
  char padded[32] = {};
  // At most 32 bytes are copied and the rest stay zero: "scroll" fills 6 and leaves 26.
  std::memcpy(padded, name, std::min(std::strlen(name), sizeof padded));
  out->insert(out->end(), padded, padded + 32);
  for (int i = 0; i < 8; ++i) Put(out, i == 0 ? matrix : 2);
  for (int k = 0; k < 2; ++k) {
    PutFloat(out, static_cast<float>(k));
    // At k = 1, scheme 0x1C1 gives 3, 0, 1, 1, 0.5, 0 and any other gives 1, 0, 0, 1, 0.5, 0.
    const float v[6] = {scheme == 0x1C1 ? 3.0f * k : 1.0f, 0, scheme == 0x1C1 ? 1.0f : 0.0f, 1, 0.5f * k, 0};
    for (float f : v) PutFloat(out, f);
    Put(out, 0);
  }
}

UVAnimDictionary* Fixed() {
  std::vector<uint8_t> body;
  Put(&body, 1);
  Put(&body, 4);
  Put(&body, 0x1C020065);
  // The count is the 4-byte body announced above and must match the number of PutAnimation calls
  // that follow.
  Put(&body, 2);
  PutAnimation(&body, "scroll", kUVAnimAffineScheme, 0);
  PutAnimation(&body, "turn", kUVAnimParamScheme, 1);
  Stream* stream = fuzzkit::OpenMemory(body.data(), body.size());
  const uint64_t previous = StreamLimit(stream, body.size());
  UVAnimDictionary* d = UVAnimDictionaryStreamRead(&UVAnimDictSchema, stream);
  StreamRestoreLimit(stream, previous);
  StreamClose(stream, nullptr);
  return d;
}

bool ReadInto(Material* material, const uint8_t* body, size_t size) {
  return pluginfuzz::ReadExtension(MaterialGetRegistry(), material, kPluginIdUVAnim, body, size);
}

std::vector<uint8_t> Written(const Material* material) {
  return pluginfuzz::WrittenExtension(MaterialGetRegistry(), material);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pluginfuzz::EngineStarted();
  // Needs the engine started, so it is built on the first input and not before main.
  static UVAnimDictionary* const dictionary = Fixed();
  fuzzkit::Check(dictionary != nullptr);
  UVAnimDictionarySetCurrent(&UVAnimDictSchema, dictionary);
  Material* material = MaterialCreate();
  fuzzkit::Check(material != nullptr);
  if (ReadInto(material, data, size)) {
    // Eight steps of 0.3 add up to 2.4, well past the last keyframe at time 1.
    for (int step = 0; step < 8; ++step) {
      UVAnimMaterialAddTime(material, 0.3f);
      UVAnimMaterialApplyUpdate(material);
    }
    const std::vector<uint8_t> first = Written(material);
    Material* again = MaterialCreate();
    fuzzkit::Check(first.size() == 12 || ReadInto(again, first.data() + 24, first.size() - 24));
    fuzzkit::Check(Written(again) == first);
    Material* copy = MaterialCreate();
    PluginRegistryCopyObject(MaterialGetRegistry(), copy, material);
    fuzzkit::Check(Written(copy) == first);
    MaterialDestroy(copy);
    MaterialDestroy(again);
  }
  MaterialDestroy(material);
  fuzzkit::ClearError();
  return 0;
}

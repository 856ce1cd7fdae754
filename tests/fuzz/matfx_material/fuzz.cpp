// Any bytes as the material effects sub-chunk of a material, read while
// the current texture dictionary holds textures "base" and "bump". A
// material that reads is written back and read again to the same bytes,
// copied and destroyed; every texture reference it took goes back.
#include <vector>

#include "engine/core/plugin_registry.h"
#include "engine/core/texture.h"
#include "engine/world/material.h"
#include "engine/world/plugins/material_effects/material_effects.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

namespace {

bool ReadInto(Material* material, const uint8_t* body, size_t size) {
  return pluginfuzz::ReadExtension(MaterialGetRegistry(), material, kPluginIdMaterialEffects, body, size);
}

std::vector<uint8_t> Written(const Material* material) {
  return pluginfuzz::WrittenExtension(MaterialGetRegistry(), material);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pluginfuzz::EngineStarted();
  static Texture* textures[2] = {};
  static TextureDictionary* const dictionary = [] {
    TextureDictionary* d = TextureDictionaryCreate();
    const char* names[2] = {"base", "bump"};
    for (int i = 0; i < 2; ++i) {
      textures[i] = TextureCreate(nullptr);
      TextureSetName(textures[i], names[i]);
      TextureDictionaryAddTexture(d, textures[i]);
    }
    return d;
  }();
  TextureDictionarySetCurrent(dictionary);
  Material* material = MaterialCreate();
  fuzzkit::Check(material != nullptr);
  if (ReadInto(material, data, size)) {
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
  for (Texture* t : textures) fuzzkit::Check(t->refCount == 1);
  fuzzkit::ClearError();
  return 0;
}

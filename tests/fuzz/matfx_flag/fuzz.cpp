// Any bytes as the material effects sub-chunk of an atomic: an atomic that
// reads writes its flag back as it read it and is cloned with it.
#include <vector>

#include "engine/core/plugin_registry.h"
#include "engine/world/clump.h"
#include "engine/world/plugins/material_effects/material_effects.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pluginfuzz::EngineStarted();
  Atomic* atomic = AtomicCreate();
  fuzzkit::Check(atomic != nullptr);
  if (pluginfuzz::ReadExtension(AtomicGetRegistry(), atomic, kPluginIdMaterialEffects, data, size)) {
    fuzzkit::Check(MaterialEffectsAtomicIsEnabled(atomic) == (size >= 4 && GetU32(data) != 0 ? 1 : 0));
    Atomic* copy = AtomicClone(atomic);
    fuzzkit::Check(copy != nullptr && MaterialEffectsAtomicIsEnabled(copy) == MaterialEffectsAtomicIsEnabled(atomic));
    AtomicDestroy(copy);
  }
  AtomicDestroy(atomic);
  fuzzkit::ClearError();
  return 0;
}

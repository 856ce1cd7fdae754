// Any bytes as the material effects sub-chunk of an atomic: an atomic that
// reads writes its flag back as it read it and is cloned with it.
#include <vector>

#include "engine/core/plugin_registry.h"
#include "engine/world/clump.h"
#include "engine/world/plugins/material_effects/material_effects.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pluginfuzz::EngineStarted();
  std::vector<uint8_t> chunk(24 + size);
  PutU32(chunk.data(), 3);
  PutU32(chunk.data() + 4, static_cast<uint32_t>(12 + size));
  PutU32(chunk.data() + 8, 0x1C020065);
  PutU32(chunk.data() + 12, kPluginIdMaterialEffects);
  PutU32(chunk.data() + 16, static_cast<uint32_t>(size));
  PutU32(chunk.data() + 20, 0x1C020065);
  if (size != 0) std::memcpy(chunk.data() + 24, data, size);
  Atomic* atomic = AtomicCreate();
  fuzzkit::Check(atomic != nullptr);
  Stream* stream = fuzzkit::OpenMemory(chunk.data(), chunk.size());
  const bool ok = PluginRegistryStreamRead(AtomicGetRegistry(), stream, atomic) != nullptr;
  StreamClose(stream, nullptr);
  if (ok) {
    fuzzkit::Check(MaterialEffectsAtomicIsEnabled(atomic) == (size >= 4 && GetU32(data) != 0 ? 1 : 0));
    Atomic* copy = AtomicClone(atomic);
    fuzzkit::Check(copy != nullptr && MaterialEffectsAtomicIsEnabled(copy) == MaterialEffectsAtomicIsEnabled(atomic));
    AtomicDestroy(copy);
  }
  AtomicDestroy(atomic);
  fuzzkit::ClearError();
  return 0;
}

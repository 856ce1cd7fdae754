// Any bytes as a stream holding a dictionary of images (chunk 0x23), read
// on the memory device with its default settings and again with a small
// largest side, powers of two and palettes off. A dictionary that reads is
// destroyed without leaving a raster behind; one that fails leaves the
// current dictionary as it was.
#include "engine/core/memory_device.h"
#include "engine/core/texture.h"
#include "tests/fuzz/engine_fuzz_kit.h"

namespace {

void ReadOnce(const uint8_t* data, size_t size) {
  Stream* stream = fuzzkit::OpenMemory(data, size);
  fuzzkit::Check(stream != nullptr);
  TextureDictionary* current = TextureDictionaryGetCurrent();
  const size_t rasters = MemoryDeviceLiveRasters();
  TextureDictionary* dictionary = nullptr;
  if (StreamFindChunk(stream, kChunkImageDictionary, nullptr, nullptr) != 0)
    dictionary = TextureDictionaryStreamReadImages(stream);
  StreamClose(stream, nullptr);
  fuzzkit::Check(TextureDictionaryGetCurrent() == current);
  if (dictionary != nullptr) {
    for (Texture* t = dictionary->textures; t != nullptr; t = t->next)
      fuzzkit::Check(t->raster != nullptr && t->dictionary == dictionary);
    TextureDictionaryDestroy(dictionary);
  }
  fuzzkit::Check(MemoryDeviceLiveRasters() == rasters);
  fuzzkit::ClearError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::EngineStarted();
  MemoryDeviceSetSettings(MemoryDeviceSettings());
  ReadOnce(data, size);
  MemoryDeviceSetSettings({16, true, false});
  ReadOnce(data, size);
  MemoryDeviceSetSettings(MemoryDeviceSettings());
  return 0;
}

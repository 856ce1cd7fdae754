// Any bytes as a stream holding a native dictionary (chunk 0x16), over a
// stub native texture: a struct chunk of 32 bytes holding the name, read
// into a texture with a 2 x 2 raster on the memory device. Whatever the
// reader answers, no texture or raster may be left behind.
#include <cstring>

#include "engine/core/memory_device.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "tests/fuzz/engine_fuzz_kit.h"

namespace {

int32_t StubRead(void* target, void* source, int32_t) {
  auto* stream = static_cast<Stream*>(target);
  char name[33] = {};
  uint32_t length = 0;
  if (StreamFindChunk(stream, kChunkStruct, &length, nullptr) == 0 || length != 32 ||
      StreamRead(stream, name, 32) != 32)
    return 0;
  Texture* texture = TextureCreate(RasterCreate(2, 2, 32, kRasterTexture));
  if (texture == nullptr) return 0;
  TextureSetName(texture, name);
  *static_cast<Texture**>(source) = texture;
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::EngineStarted();
  g_engineInstance->standardFunctions.slots[kStdNativeTextureRead] = StubRead;
  const size_t rasters = MemoryDeviceLiveRasters();
  Stream* stream = fuzzkit::OpenMemory(data, size);
  fuzzkit::Check(stream != nullptr);
  TextureDictionary* dictionary = nullptr;
  if (StreamFindChunk(stream, kChunkTextureDictionary, nullptr, nullptr) != 0)
    dictionary = TextureDictionaryStreamReadNative(stream);
  StreamClose(stream, nullptr);
  if (dictionary != nullptr) TextureDictionaryDestroy(dictionary);
  fuzzkit::Check(MemoryDeviceLiveRasters() == rasters);
  fuzzkit::ClearError();
  return 0;
}

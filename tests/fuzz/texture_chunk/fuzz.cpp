// Any bytes as a stream holding a texture chunk (6). The read callback
// makes a texture without a raster for any name, so that every input
// reaches the record's fields; the two mipmapping switches must come back
// as they were whatever happens.
#include <cstring>

#include "engine/core/texture.h"
#include "tests/fuzz/engine_fuzz_kit.h"

namespace {

Texture* MakeNamed(const char* name, const char* mask) {
  fuzzkit::Check(std::strlen(name) < 256 && std::strlen(mask) < 256);
  Texture* texture = TextureCreate(nullptr);
  if (texture != nullptr) {
    TextureSetName(texture, name);
    TextureSetMaskName(texture, mask);
  }
  return texture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::EngineStarted();
  TextureSetReadCallback(MakeNamed);
  TextureDictionarySetCurrent(nullptr);
  TextureSetMipmapping(0);
  TextureSetAutoMipmapping(1);
  Stream* stream = fuzzkit::OpenMemory(data, size);
  fuzzkit::Check(stream != nullptr);
  Texture* texture = nullptr;
  if (StreamFindChunk(stream, kChunkTexture, nullptr, nullptr) != 0) texture = TextureStreamRead(stream);
  StreamClose(stream, nullptr);
  fuzzkit::Check(TextureGetMipmapping() == 0 && TextureGetAutoMipmapping() == 1);
  if (texture != nullptr) {
    fuzzkit::Check(texture->name[kTextureNameSize - 1] == '\0' && texture->mask[kTextureNameSize - 1] == '\0');
    fuzzkit::Check((texture->addressing & 0xF0) != 0 || (texture->addressing & 0x0F) == 0);
    TextureDestroy(texture);
  }
  fuzzkit::ClearError();
  return 0;
}

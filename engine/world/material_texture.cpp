// Where materials meet the texture layer: the reference a material holds
// on its texture, the texture's raster (which the mesh order reads), and
// the texture chunk inside a material chunk.
#include "engine/core/errors.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/world_calls.h"

void MaterialTextureAddRef(Texture* texture) { ++texture->refCount; }
void MaterialTextureRelease(Texture* texture) { TextureDestroy(texture); }
const Raster* MaterialTextureRaster(const Texture* texture) { return texture->raster; }

int32_t MaterialTextureStreamGetSize(const Texture* texture) {
  return static_cast<int32_t>(TextureStreamGetSize(texture));
}

bool MaterialTextureStreamWrite(const Texture* texture, Stream* stream) {
  return TextureStreamWrite(texture, stream) != nullptr;
}

Texture* MaterialTextureStreamRead(Stream* stream, uint32_t, bool* failed) {
  *failed = false;
  const ErrorRecord before = ErrorPeek();
  Texture* texture = TextureStreamRead(stream);
  if (texture != nullptr) return texture;
  const ErrorRecord after = ErrorPeek();
  if (after.pluginId == before.pluginId && after.code == before.code) return nullptr;
  // A texture found nowhere is no failure: the material reads untextured,
  // and the record is left as it was, so that it cannot hide a later,
  // real error.
  if (after.pluginId == kPluginIdCore && after.code == kErrorTextureNotFound) {
    ErrorRecord dropped;
    ErrorGetAndClear(&dropped);
    return nullptr;
  }
  *failed = true;
  return nullptr;
}

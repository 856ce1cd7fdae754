// Where materials meet the texture layer: the reference a material holds
// on its texture and the texture record inside a material chunk. Textures
// are not linked into the world layer yet, so no material carries one: a
// textured material chunk reads as untextured, its texture record skipped.
#include "engine/core/stream.h"
#include "engine/world/chunk_reader.h"

struct Texture;

void MaterialTextureAddRef(Texture*) {}
void MaterialTextureRelease(Texture*) {}
int32_t MaterialTextureStreamGetSize(const Texture*) { return 0; }
bool MaterialTextureStreamWrite(const Texture*, Stream*) { return false; }

Texture* MaterialTextureStreamRead(Stream* stream, uint32_t length, bool* failed) {
  *failed = !world_chunks::Skip(stream, length);
  return nullptr;
}

struct Raster;
const Raster* MaterialTextureRaster(const Texture*) { return nullptr; }

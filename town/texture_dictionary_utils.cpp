// The texture-dictionary operations of texture_dictionary_utils.h, over the
// engine's per-texture walk of a dictionary.
#include "town/texture_dictionary_utils.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/chunk_stream.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "base/platform.h"

namespace {

// Both counters belong to the last call of TextureDictionaryMeasure, which zeroes them before its
// walk; the two getters just read what Measure left here.
int64_t g_measuredBytes = 0;
int32_t g_measuredTextures = 0;
// A running total: Count raises it and CountTextures does not reset it, so a dictionary of 3
// textures and then one of 4 leave 7.
int32_t g_countedTextures = 0;
// Nothing asks for the rebuild yet; the platform would do it.
bool g_rebuildTextureDictionaries = false;

constexpr int32_t kCountCap = 100;

Texture* Measure(Texture* texture, void*) {
  if (const Raster* r = texture->raster) {
    // Bits, in 64-bit arithmetic from the first factor on. A 64 x 64 raster of depth 32 has 131072
    // bits: 16384 bytes as one level, 24576 with mip levels.
    const int64_t pixels = int64_t(r->width) * r->height * r->depth;
    g_measuredBytes += (r->format & kRasterHasMipmaps) ? pixels * 3 / 16 : pixels / 8;
  }
  ++g_measuredTextures;
  return texture;
}

// The walk must hold the next texture before it calls this, because the current one leaves the
// dictionary here. The returned pointer only tells the walk to go on; a null would stop it.
Texture* RemoveAndDestroy(Texture* texture, void*) {
  TextureDictionaryRemoveTexture(texture);
  TextureDestroy(texture);
  return texture;
}

Texture* DumpLevels(Texture* texture, void*) {
  Raster* raster = texture->raster;
  if (raster == nullptr) return texture;
  const int32_t levels = RasterGetNumLevels(raster);
  for (int32_t level = 0; level < levels; ++level) {
    // Halved per level and held at 1: a 64 x 16 raster at level 5 shifts to 2 and 0, so the image
    // is 2 x 1.
    const int32_t w = std::max(1, raster->width >> level), h = std::max(1, raster->height >> level);
    Image* image = ImageCreate(w, h, 32);
    if (image == nullptr || ImageAllocatePixels(image) == nullptr) {
      ImageDestroy(image);
      continue;
    }
    // The lock chooses which level ImageSetFromRaster copies, so the copy has to happen before the
    // unlock. The file is written afterwards, from the image alone.
    if (RasterLock(raster, static_cast<uint8_t>(level), kRasterLockRead) != nullptr) {
      const bool filled = ImageSetFromRaster(image, raster) != nullptr;
      RasterUnlock(raster);
      if (filled) {
        char name[80];
        std::snprintf(name, sizeof name, "hfs:%s_mm%d.PNG", texture->name, static_cast<int>(level));
        ImageWriteFile(image, name);
      }
    }
    ImageDestroy(image);
  }
  return texture;
}

Texture* MoveTo(Texture* texture, void* destination) {
  TextureDictionaryAddTexture(static_cast<TextureDictionary*>(destination), texture);
  return texture;
}

// Counts first and compares after, so 100 textures give 100, while the 101st makes 101, returns
// null and ends the walk. A result of 101 therefore means "more than 100".
Texture* CountCapped(Texture* texture, void* count) {
  return ++*static_cast<int32_t*>(count) > kCountCap ? nullptr : texture;
}

Texture* Count(Texture* texture, void*) {
  ++g_countedTextures;
  return texture;
}

// Goes through an image: the old raster is copied out, then written into a new 8-bit one. Any step
// that fails leaves the texture with the raster it had.
Texture* ToPalettised(Texture* texture, void*) {
  Raster* old = texture->raster;
  if (old == nullptr) return texture;
  Image* image = ImageCreate(old->width, old->height, old->depth);
  if (image == nullptr || ImageAllocatePixels(image) == nullptr || ImageSetFromRaster(image, old) == nullptr) {
    ImageDestroy(image);
    return texture;
  }
  Raster* palettised = RasterCreate(old->width, old->height, 8, 0x2504);
  if (palettised != nullptr) {
    // The old raster is destroyed only once the texture has taken the new one.
    if (RasterSetFromImage(palettised, image) != nullptr && TextureSetRaster(texture, palettised) != nullptr) {
      RasterDestroy(old);
    } else {
      RasterDestroy(palettised);
      // TextureSetRaster may have been tried by now, so the old pointer is put back by hand after
      // the unused raster is destroyed.
      texture->raster = old;
    }
  }
  ImageDestroy(image);
  return texture;
}

Texture* SetFilter(Texture* texture, void* filter) {
  // The cast keeps the low byte: 0x102 sets mode 2.
  texture->filter = static_cast<uint8_t>(*static_cast<const int32_t*>(filter));
  return texture;
}

}  // namespace

void TextureDictionaryMeasure(TextureDictionary* dictionary) {
  if (dictionary == nullptr) return;
  g_measuredBytes = 0;
  g_measuredTextures = 0;
  TextureDictionaryForAllTextures(dictionary, Measure, nullptr);
}

int64_t TextureDictionaryMeasuredBytes() { return g_measuredBytes; }

int32_t TextureDictionaryMeasuredTextures() { return g_measuredTextures; }

void TextureDictionaryDestroyWithTextures(TextureDictionary* dictionary) {
  if (dictionary == nullptr) return;
  TextureDictionaryForAllTextures(dictionary, RemoveAndDestroy, nullptr);
  TextureDictionaryDestroy(dictionary);
}

void DumpTextureMipLevels(TextureDictionary* dictionary) {
  if (dictionary != nullptr) TextureDictionaryForAllTextures(dictionary, DumpLevels, nullptr);
}

void RebuildAllTextureDictionaries() {
  if (g_rebuildTextureDictionaries && g_platform != nullptr) g_platform->RebuildTextureDictionary(-1);
}

void MoveTextures(TextureDictionary* source, TextureDictionary* destination) {
  if (source != nullptr && destination != nullptr) TextureDictionaryForAllTextures(source, MoveTo, destination);
}

int32_t CountTexturesCapped(TextureDictionary* dictionary) {
  int32_t count = 0;
  if (dictionary != nullptr) TextureDictionaryForAllTextures(dictionary, CountCapped, &count);
  return count;
}

void CountTextures(TextureDictionary* dictionary) {
  if (dictionary != nullptr) TextureDictionaryForAllTextures(dictionary, Count, nullptr);
}

int32_t CountedTextures() { return g_countedTextures; }

void DestroyTextures(TextureDictionary* dictionary, void* data) {
  // The data pointer is a switch only; what it points to is not read.
  if (dictionary != nullptr && data != nullptr) TextureDictionaryForAllTextures(dictionary, RemoveAndDestroy, nullptr);
}

TextureDictionary* ReadImageDictionaryFile(const char* path) {
  Stream* stream = StreamOpen(kStreamFileName, kStreamRead, path);
  if (stream == nullptr) return nullptr;
  TextureDictionary* dictionary = nullptr;
  if (StreamFindChunk(stream, kChunkImageDictionary, nullptr, nullptr) != 0)
    dictionary = TextureDictionaryStreamReadImages(stream);
  // The close comes first in the condition, so it runs whether or not a dictionary was read. A
  // failed close discards a dictionary that did read.
  if (StreamClose(stream, nullptr) == 0 && dictionary != nullptr) {
    TextureDictionaryDestroy(dictionary);
    return nullptr;
  }
  return dictionary;
}

void ConvertTexturesToPalettised(TextureDictionary* dictionary) {
  if (dictionary != nullptr) TextureDictionaryForAllTextures(dictionary, ToPalettised, nullptr);
}

bool SaveImageDictionaryFile(const char* path, TextureDictionary* dictionary) {
  // Tested before the open, so a refused save does not touch the file.
  if (dictionary == nullptr || dictionary->textures == nullptr) return false;
  Stream* stream = StreamOpen(kStreamFileName, kStreamWrite, path);
  if (stream == nullptr) return false;
  const bool written = TextureDictionaryStreamWriteImages(dictionary, stream) != nullptr;
  // Closed on a line of its own: joined to the write by &&, the close would be skipped after a
  // failed write.
  const bool closed = StreamClose(stream, nullptr) != 0;
  return written && closed;
}

void SetTextureFilters(TextureDictionary* dictionary, const int32_t* filter) {
  if (dictionary != nullptr && filter != nullptr)
    TextureDictionaryForAllTextures(dictionary, SetFilter, const_cast<int32_t*>(filter));
}

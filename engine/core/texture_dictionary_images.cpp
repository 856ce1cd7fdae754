// The dictionary of images (chunk 0x23): {u16 count, u16 layout}, then per
// texture its u32 level count, its level images (image chunks, level 0
// first, stored without gamma correction) and its texture chunk. Layout 0,
// read only, has a 72-byte record {name[32], mask[32], u32 levels, u32
// modes} before the images instead of the texture chunk. The reader builds
// each raster in whatever format the device picks for level 0.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"

namespace {

constexpr uint32_t kLayoutOld = 0;
constexpr uint32_t kLayoutCurrent = 1;
constexpr uint32_t kMaxLevels = 17;  // the chain of a 65536-pixel side
constexpr uint32_t kOldRecordBytes = 72;
// No texture entry takes fewer bytes than a layout-0 record.
constexpr uint64_t kEntryMinimum = kOldRecordBytes;

void Raise(uint32_t code) { ErrorRaise(kPluginIdImageDictionary, code); }

int32_t ImageDepthFor(const Raster* raster) {
  if (raster->format & kRasterHasPal4) return 4;
  if (raster->format & kRasterHasPal8) return 8;
  return 32;
}

uint32_t LevelImageSize(int32_t width, int32_t height, int32_t depth) {
  const int64_t palette = depth <= 8 ? int64_t(4) << depth : 0;
  return static_cast<uint32_t>(kChunkHeaderSize + 16 + int64_t(height) * ImageStrideFor(width, depth) + palette);
}

// The image of one level, with gamma correction taken out.
Image* LevelImage(Raster* raster, int32_t level) {
  if (RasterLock(raster, static_cast<uint8_t>(level), kRasterLockRead) == nullptr) return nullptr;
  Image* image = ImageCreate(raster->width, raster->height, ImageDepthFor(raster));
  const bool ok = image != nullptr && ImageAllocatePixels(image) != nullptr && ImageSetFromRaster(image, raster) != nullptr;
  RasterUnlock(raster);
  if (!ok) {
    ImageDestroy(image);
    return nullptr;
  }
  if (image->flags & kImageGammaCorrected) {
    if (image->depth == 4 || image->depth == 8) {
      ImageInverseGammaPixels(image->palette, image->palette, 1 << image->depth);
    } else {
      for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* row = image->pixels + int64_t(y) * image->stride;
        ImageInverseGammaPixels(row, row, image->width);
      }
    }
    image->flags &= ~uint32_t(kImageGammaCorrected);
  }
  return image;
}

// Bytes of one texture's entry, or 0 when its raster cannot be measured.
uint64_t EntrySize(const Texture* texture) {
  Raster* raster = texture->raster;
  if (raster == nullptr) return 0;
  const int32_t levels = RasterGetNumLevels(raster);
  if (levels < 1) return 0;
  uint64_t size = 4;
  const int32_t depth = ImageDepthFor(raster);
  for (int32_t level = 0; level < levels; ++level)
    size += kChunkHeaderSize +
            LevelImageSize(std::max(1, raster->width >> level), std::max(1, raster->height >> level), depth);
  return size + kChunkHeaderSize + TextureStreamGetSize(texture);
}

struct LevelImages {
  std::vector<Image*> images;
  ~LevelImages() {
    for (Image* image : images) ImageDestroy(image);
  }
};

// Reads n level images, gamma-corrected.
bool ReadLevels(Stream* stream, uint32_t n, LevelImages* levels) {
  for (uint32_t i = 0; i < n; ++i) {
    if (!StreamFindChunk(stream, kChunkImage, nullptr, nullptr)) return false;
    Image* image = ImageStreamRead(stream);
    if (image == nullptr) return false;
    levels->images.push_back(image);
    if ((image->flags & kImageGammaCorrected) == 0 && ImageGammaCorrect(image) == nullptr) return false;
  }
  return true;
}

// The raster of a texture from its level images: the format the device
// picks for level 0, the images resampled when the device's size differs,
// each level written.
Raster* BuildRaster(LevelImages* levels, uint8_t filter) {
  const size_t n = levels->images.size();
  uint32_t flags = kRasterTexture;
  if (n >= 2)
    flags = kRasterTexture | kRasterFormatMipmap;
  else if (filter != 1 && filter != 2)
    flags = kRasterTexture | kRasterFormatMipmap | kRasterFormatAutoMipmap;
  Image* first = levels->images[0];
  int32_t width = 0, height = 0, depth = 0;
  uint32_t format = 0;
  if (ImageFindRasterFormat(first, flags, &width, &height, &depth, &format) == nullptr) return nullptr;
  Raster* raster = RasterCreate(width, height, depth, format);
  if (raster == nullptr) return nullptr;
  if (raster->width != first->width || raster->height != first->height) {
    // A palette cannot follow a resampling: such a raster becomes 32 bits
    // (or 16 where the device has no 32-bit rows).
    if (raster->depth == 8) {
      RasterDestroy(raster);
      raster = RasterCreate(width, height, 32, 0x500 | flags);
      if (raster == nullptr) raster = RasterCreate(width, height, 16, 0x100 | flags);
      if (raster == nullptr) return nullptr;
    }
    int32_t w = raster->width, h = raster->height;
    for (size_t i = 0; i < n; ++i) {
      Image* resized = ImageConvertTo32Bit(levels->images[i], w, h);
      if (resized == nullptr) {
        RasterDestroy(raster);
        return nullptr;
      }
      ImageDestroy(levels->images[i]);
      levels->images[i] = resized;
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
    }
  }
  const int32_t rasterLevels = RasterGetNumLevels(raster);
  const size_t written = std::min(n, static_cast<size_t>(std::max(1, rasterLevels)));
  const uint8_t automatic = raster->format & kRasterHasAutoMipmaps;
  if (n >= 2) raster->format &= static_cast<uint8_t>(~kRasterHasAutoMipmaps);
  bool ok = true;
  for (size_t level = 0; level < written && ok; ++level) {
    ok = RasterLock(raster, static_cast<uint8_t>(level), kRasterLockWrite | 4) != nullptr;
    if (!ok) break;
    ok = RasterSetFromImage(raster, levels->images[level]) != nullptr;
    RasterUnlock(raster);
  }
  raster->format |= automatic;
  if (!ok) {
    RasterDestroy(raster);
    return nullptr;
  }
  return raster;
}

// A 32-byte name field: at most 31 characters are kept (a field without
// its zero raises 0x8000001E through the name rule).
void NameFromField(char* out, const uint8_t* field) {
  std::memcpy(out, field, 32);
  out[32] = '\0';
}

Texture* ReadCurrentEntry(Stream* stream) {
  uint8_t word[4];
  if (StreamRead(stream, word, sizeof word) != sizeof word) {
    Raise(kErrorShortRead);
    return nullptr;
  }
  const uint32_t n = GetU32(word);
  if (n == 0 || n > kMaxLevels) {
    Raise(kErrorBadChunk);
    return nullptr;
  }
  LevelImages levels;
  if (!ReadLevels(stream, n, &levels)) return nullptr;
  if (!StreamFindChunk(stream, kChunkTexture, nullptr, nullptr)) return nullptr;
  Texture* texture = TextureStreamReadRecord(stream);
  if (texture == nullptr) return nullptr;
  Raster* raster = BuildRaster(&levels, texture->filter);
  if (raster == nullptr || TextureSetRaster(texture, raster) == nullptr) {
    if (raster != nullptr) RasterDestroy(raster);
    TextureDestroy(texture);
    return nullptr;
  }
  if (PluginRegistryStreamRead(TextureGetRegistry(), stream, texture) == nullptr) {
    TextureDestroy(texture);
    return nullptr;
  }
  return texture;
}

Texture* ReadOldEntry(Stream* stream) {
  uint8_t record[kOldRecordBytes];
  if (StreamRead(stream, record, sizeof record) != sizeof record) {
    Raise(kErrorShortRead);
    return nullptr;
  }
  const uint32_t n = GetU32(record + 64);
  const uint32_t modes = GetU32(record + 68);
  if (n == 0 || n > kMaxLevels) {
    Raise(kErrorBadChunk);
    return nullptr;
  }
  LevelImages levels;
  if (!ReadLevels(stream, n, &levels)) return nullptr;
  Raster* raster = BuildRaster(&levels, static_cast<uint8_t>(modes));
  if (raster == nullptr) return nullptr;
  Texture* texture = TextureCreate(raster);
  if (texture == nullptr) {
    RasterDestroy(raster);
    return nullptr;
  }
  char name[33];
  NameFromField(name, record);
  TextureSetName(texture, name);
  NameFromField(name, record + 32);
  TextureSetMaskName(texture, name);
  texture->filter = static_cast<uint8_t>(modes);
  texture->addressing = static_cast<uint8_t>(modes >> 8);
  return texture;
}

}  // namespace

const TextureDictionary* TextureDictionaryStreamWriteImages(const TextureDictionary* dictionary, Stream* stream) {
  uint32_t count = 0;
  uint64_t total = 4;
  for (const Texture* t = dictionary->textures; t != nullptr; t = t->next) {
    if (++count >= 65536) {
      Raise(ErrorCodeMake(kErrorBadChunk, "Too many textures in dictionary (> 65536)"));
      return nullptr;
    }
    const uint64_t entry = EntrySize(t);
    if (entry == 0) {
      Raise(kErrorNoRasterFormat);
      return nullptr;
    }
    total += entry;
  }
  if (total > UINT32_MAX) {
    Raise(kErrorWriteFailed);
    return nullptr;
  }
  const uint8_t head[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                           static_cast<uint8_t>(kLayoutCurrent), 0};
  const uint64_t start = stream->offset;
  if (StreamWriteChunkHeader(stream, kChunkImageDictionary, static_cast<uint32_t>(total), kChunkWriteVersion,
                             kChunkWriteBuild) == nullptr ||
      StreamWrite(stream, head, sizeof head) == nullptr)
    return nullptr;
  for (const Texture* t = dictionary->textures; t != nullptr; t = t->next) {
    const int32_t levels = RasterGetNumLevels(t->raster);
    uint8_t word[4];
    PutU32(word, static_cast<uint32_t>(levels));
    if (StreamWrite(stream, word, sizeof word) == nullptr) return nullptr;
    for (int32_t level = 0; level < levels; ++level) {
      Image* image = LevelImage(t->raster, level);
      const bool ok = image != nullptr && ImageStreamWrite(image, stream) != nullptr;
      ImageDestroy(image);
      if (!ok) return nullptr;
    }
    if (TextureStreamWrite(t, stream) == nullptr) return nullptr;
  }
  // The declared length must be what was written.
  if (stream->offset - start != kChunkHeaderSize + total) {
    Raise(kErrorWriteFailed);
    return nullptr;
  }
  return dictionary;
}

TextureDictionary* TextureDictionaryStreamReadImages(Stream* stream) {
  uint8_t head[4];
  if (StreamRead(stream, head, sizeof head) != sizeof head) {
    Raise(kErrorShortRead);
    return nullptr;
  }
  const uint32_t count = head[0] | static_cast<uint32_t>(head[1]) << 8;
  const uint32_t layout = head[2] | static_cast<uint32_t>(head[3]) << 8;
  if (layout != kLayoutOld && layout != kLayoutCurrent) {
    Raise(kErrorBadChunk);
    return nullptr;
  }
  const uint64_t remaining = StreamRemaining(stream);
  if (remaining != UINT64_MAX && uint64_t(count) * kEntryMinimum > remaining) {
    Raise(kErrorShortRead);
    return nullptr;
  }
  TextureDictionary* dictionary = TextureDictionaryCreate();
  if (dictionary == nullptr) return nullptr;
  // The textures read join the new dictionary as the current one; the
  // caller's current dictionary comes back on every exit.
  TextureDictionary* previous = TextureDictionaryGetCurrent();
  TextureDictionarySetCurrent(dictionary);
  for (uint32_t i = 0; i < count; ++i) {
    Texture* texture = layout == kLayoutCurrent ? ReadCurrentEntry(stream) : ReadOldEntry(stream);
    if (texture == nullptr) {
      TextureDictionaryDestroy(dictionary);
      TextureDictionarySetCurrent(previous == dictionary ? nullptr : previous);
      return nullptr;
    }
    TextureDictionaryAddTexture(dictionary, texture);
  }
  TextureDictionarySetCurrent(previous);
  return dictionary;
}

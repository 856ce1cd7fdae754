// Conversions between engine images and rasters on the device (standard
// functions 6, 7 and 9), the texture's raster slot (8), and the binding of
// a texture to a stage with its filter and addressing.
#include "engine/d3d8/d3d8_image_conversion.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/core/quantiser.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_pixel_formats.h"
#include "engine/d3d8/d3d8_raster.h"
#include "engine/d3d8/d3d8_raster_extension.h"
#include "engine/d3d8/d3d8_state_cache.h"

namespace {

// Moves pixels between images in memory and rasters on the device, picks the raster format an
// image should get, and binds a texture's raster to a stage. Both conversions refuse compressed
// rasters, lock through Locks, walk the overlap of the two sizes row by row with each side's
// stride, and release what they locked. Pixel formats travel as a row word, which selects how the
// pack and unpack calls treat a pixel. Writing to a raster also updates the alpha flag in its
// extension, and for a sub-raster possibly that of its parent.
void RaiseMessage(uint32_t code, const char* text) { ErrorRaise(kPluginIdCore, ErrorCodeMake(code, text)); }

// The raster keeps its format bits eight places lower than the kD3D8FormatRow constants, so the
// shift makes the two comparable. D3D8RasterSetFromImage shifts the other way when it rewrites the
// format.
uint32_t RowOf(const Raster* raster) { return static_cast<uint32_t>(raster->format & kRasterFormatRowMask) << 8; }
// Looks at the format flags and not at the palette pointer, so Locks can ask before a palette has
// been locked.
bool Palettised(const Raster* raster) { return (raster->format & (kRasterHasPal8 | kRasterHasPal4)) != 0; }

// These four helpers go through memcpy because pixels are addressed as plain bytes; a cast pointer
// would depend on the alignment of the row. Only the low 16 bits of the value are stored here.
void Store16(uint8_t* at, uint32_t value) {
  const uint16_t v = static_cast<uint16_t>(value);
  std::memcpy(at, &v, 2);
}
void Store32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
uint32_t Load16(const uint8_t* at) {
  uint16_t v;
  std::memcpy(&v, at, 2);
  return v;
}
uint32_t Load32(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// Packs one four-byte colour to 8-bit luminance. The L8 path calls it once per palette entry, or
// once per pixel when the image has no palette.
uint32_t Luminance(const uint8_t* c) {
  uint32_t pixel = 0;
  D3D8PackColour(c, kD3D8FormatRowLum8, &pixel);
  return pixel;
}

// Locks level 0 (and the palette) unless the caller already holds the
// locks this conversion needs; Release undoes only what it took.
struct Locks {
  Raster* raster = nullptr;
  // Set only when Take made the lock itself, so a lock the caller already held is still there
  // after Release.
  bool locked = false;
  bool paletteLocked = false;

  // Returns false with no lock of its own left behind. There is no destructor, so a path that
  // follows a successful Take has to call Release itself.
  bool Take(Raster* r, bool write) {
    raster = r;
    const uint8_t wanted = write ? kRasterLockedWrite : kRasterLockedRead;
    if ((r->privateFlags & wanted) == 0) {
      if (r->pixels != nullptr) return false;  // locked the other way
      void* pixels = nullptr;
      if (D3D8RasterLock(&pixels, r, write ? 5 : kRasterLockRead) == 0) return false;
      locked = true;
    }
    if (Palettised(r)) {
      const uint8_t wantedPalette = write ? kRasterPaletteLockedWrite : kRasterPaletteLockedRead;
      if ((r->privateFlags & wantedPalette) == 0) {
        void* palette = nullptr;
        if (D3D8RasterLockPalette(&palette, r, write ? 5 : kRasterLockRead) == 0) {
          // The palette is locked second, so a failure here must give back the level 0 lock if
          // this call took it.
          Release();
          return false;
        }
        paletteLocked = true;
      }
    }
    return true;
  }
  // Undoes the locks in the reverse order of Take. Clearing both flags makes a second call do
  // nothing.
  void Release() {
    if (paletteLocked) D3D8RasterUnlockPalette(nullptr, raster, 0);
    if (locked) D3D8RasterUnlock(nullptr, raster, 0);
    paletteLocked = locked = false;
  }
};

// Records alpha for the raster and, when it has a different parent, passes on only a non-zero
// value: an opaque part does not wipe out alpha the parent already has. Clearing the parent
// therefore needs a direct write to its extension.
void SetAlphaFlag(Raster* raster, uint8_t alpha) {
  D3D8RasterExtension* ext = D3D8RasterExt(raster);
  if (ext != nullptr) ext->alpha = alpha;
  if (raster->parent != nullptr && raster->parent != raster) {
    D3D8RasterExtension* parent = D3D8RasterExt(raster->parent);
    if (parent != nullptr && alpha != 0) parent->alpha = alpha;
  }
}

// An 8-bit palettised raster from an image with a palette: the indices and
// the palette (a 16-entry palette fills the first 16 entries, the rest are
// zeroed).
void WriteIndexed(Raster* raster, const Image* image) {
  // One byte is copied per index, for 4-bit images too, since their indices also take a whole byte
  // each.
  const int32_t width = std::min(raster->width, image->width);
  const int32_t height = std::min(raster->height, image->height);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(raster->pixels + static_cast<size_t>(y) * raster->stride,
                image->pixels + static_cast<size_t>(y) * image->stride, static_cast<size_t>(width));
  }
  if (raster->palette != nullptr) {
    // A 4-bit image gives 1 << 4 = 16 entries, so 64 of the 1024 palette bytes are filled; an
    // 8-bit image gives 256 entries and fills them all.
    const size_t entries = static_cast<size_t>(1) << image->depth;
    std::memset(raster->palette, 0, 1024);
    std::memcpy(raster->palette, image->palette, entries * 4);
  }
}

}  // namespace

// A 32-bit image can be filled from each raster depth handled below, an 8-bit image only from an
// 8-bit raster. Null arguments, an image without pixels and a compressed raster give 0; a pair of
// depths without a conversion is reported by raising an error.
int32_t D3D8ImageGetFromRaster(void* target, void* source, int32_t) {
  Image* image = static_cast<Image*>(target);
  Raster* raster = static_cast<Raster*>(source);
  if (image == nullptr || raster == nullptr || image->pixels == nullptr) return 0;
  // Asked before the locks are taken, so this exit has nothing to release.
  if (D3D8RasterIsCompressed(raster->parent != nullptr ? raster->parent : raster)) {
    RaiseMessage(kErrorDeviceRaster, "Conversion from compressed rasters is not supported.");
    return 0;
  }
  Locks locks;
  if (!locks.Take(raster, false)) return 1;
  const int32_t width = std::min(raster->width, image->width);
  const int32_t height = std::min(raster->height, image->height);
  const uint32_t row = RowOf(raster);
  // Take drops the addresses the lock calls hand back, and the code works with the pointers in the
  // raster itself. They are therefore read only after Take.
  const uint8_t* palette = raster->palette;
  if (image->depth == 32) {
    const int32_t depth = raster->depth;
    if (depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
      ErrorRaise(kPluginIdCore, kErrorConversionUnsupported);
    } else {
      for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = raster->pixels + static_cast<size_t>(y) * raster->stride;
        uint8_t* out = image->pixels + static_cast<size_t>(y) * image->stride;
        for (int32_t x = 0; x < width; ++x) {
          uint8_t* c = out + x * 4;
          if (depth == 4 || depth == 8) {
            const uint8_t i = in[x];
            // A palette entry is four bytes, so index 10 is read at byte 40. Without a palette the
            // byte is taken as a grey level: 200 becomes 200, 200, 200, 255.
            if (palette != nullptr) {
              std::memcpy(c, palette + i * 4, 4);
            } else {
              c[0] = c[1] = c[2] = i;
              c[3] = 255;
            }
          } else if (depth == 16) {
            // Rows without a 16-bit unpacking leave transparent black.
            if (row == kD3D8FormatRow4444 || row == kD3D8FormatRow1555 || row == kD3D8FormatRow565 ||
                row == kD3D8FormatRow555) {
              D3D8UnpackPixel(Load16(in + x * 2), row, c);
            } else {
              std::memset(c, 0, 4);
            }
          } else {
            // Depths 24 and 32 both take four bytes per pixel here. Row 888 is unpacked as such,
            // and each other row is read as 8888.
            D3D8UnpackPixel(Load32(in + x * 4), row == kD3D8FormatRow888 ? row : kD3D8FormatRow8888, c);
          }
        }
      }
    }
  } else if (image->depth == 8) {
    if (raster->depth == 8) {
      for (int32_t y = 0; y < height; ++y) {
        std::memcpy(image->pixels + static_cast<size_t>(y) * image->stride,
                    raster->pixels + static_cast<size_t>(y) * raster->stride, static_cast<size_t>(width));
      }
      // The indices are useless without matching colours, so the image gets the full 256-entry
      // palette, or a grey ramp when the raster has none: entry 7 becomes 7, 7, 7, 255. The
      // image's palette must have room for 1024 bytes.
      if (image->palette != nullptr) {
        if (palette != nullptr) {
          std::memcpy(image->palette, palette, 1024);
        } else {
          for (int32_t i = 0; i < 256; ++i) {
            image->palette[i * 4] = image->palette[i * 4 + 1] = image->palette[i * 4 + 2] = static_cast<uint8_t>(i);
            image->palette[i * 4 + 3] = 255;
          }
        }
      }
    } else if (raster->depth == 16 || raster->depth == 24 || raster->depth == 32) {
      RaiseMessage(kErrorDeviceRaster, "Conversion from non palettised rasters to 8bit images is not supported");
    } else {
      ErrorRaise(kPluginIdCore, kErrorConversionUnsupported);
    }
  } else {
    RaiseMessage(kErrorDeviceRaster, "Conversion from rasters to 4bit images is not supported");
  }
  locks.Release();
  return 1;
}

// Chooses the pixel row, resamples the image if the sizes differ, locks the raster, then writes by
// raster depth: luminance for L8, indices for palettised rasters, packed colours for 16 bits and
// up. The exits that return 0 all come before the first pixel is written.
int32_t D3D8RasterSetFromImage(void* target, void* source, int32_t) {
  Raster* raster = static_cast<Raster*>(target);
  const Image* given = static_cast<const Image*>(source);
  if (raster == nullptr || given == nullptr || given->pixels == nullptr) return 0;
  Raster* top = raster->parent != nullptr ? raster->parent : raster;
  if (D3D8RasterIsCompressed(top)) {
    RaiseMessage(kErrorDeviceRaster, "Conversion to compressed rasters is not supported.");
    return 0;
  }
  uint32_t row = RowOf(raster);
  if (raster->type == kRasterNormal) {
    // The image's own choice, as long as it describes pixels of the
    // raster's depth: the bytes go into the texture the raster has.
    const uint32_t chosen = D3D8ImageChooseFormat(given) & kD3D8FormatRowMask;
    // For a 16-bit raster a choice of 4444 is taken over, while a choice of 8888, being 32 bits
    // deep, is dropped and the raster's own row stays.
    if (chosen != 0 && D3D8FormatRowOf(chosen).depth == raster->depth) row = chosen;
  }
  // A first value only: the quantising path and the 24- and 32-bit path below may set the flag
  // again once they know what they wrote.
  SetAlphaFlag(raster, D3D8FormatRowOf(row).alpha);

  Image* resampled = nullptr;
  const Image* image = given;
  if (given->width != raster->width || given->height != raster->height) {
    // The resampled copy belongs to this function, so both the failed lock and the normal end
    // destroy it. The caller's image is not changed.
    resampled = ImageConvertTo32Bit(given, raster->width, raster->height);
    if (resampled == nullptr) return 0;
    image = resampled;
  }
  Locks locks;
  if (!locks.Take(raster, true)) {
    if (resampled != nullptr) ImageDestroy(resampled);
    return 0;
  }
  const int32_t width = std::min(raster->width, image->width);
  const int32_t height = std::min(raster->height, image->height);
  // Judged on the image in use, not the one given: after a resize that is the 32-bit copy, so a
  // palettised source then follows the direct-colour paths.
  const bool indexedImage = (image->depth == 4 || image->depth == 8) && image->palette != nullptr;
  const int32_t depth = raster->depth;
  if (depth == 4 || depth == 8) {
    if (!Palettised(raster)) {
      // L8.
      uint32_t table[256] = {};
      // Each palette entry is converted once and then looked up: a 256 by 256 image needs at most
      // 256 conversions instead of 65536.
      if (indexedImage) {
        for (int32_t i = 0; i < (1 << image->depth); ++i) table[i] = Luminance(image->palette + i * 4);
      }
      for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = image->pixels + static_cast<size_t>(y) * image->stride;
        uint8_t* out = raster->pixels + static_cast<size_t>(y) * raster->stride;
        for (int32_t x = 0; x < width; ++x) {
          out[x] = static_cast<uint8_t>(indexedImage ? table[in[x] & 0xFF] : Luminance(in + x * 4));
        }
      }
    } else if (indexedImage) {
      WriteIndexed(raster, image);
    } else {
      std::unique_ptr<Quantiser> quantiser(new Quantiser());
      Image* indexed = ImageCreate(image->width, image->height, 8);
      // QuantiserCreate stands last in the chain, so ok is true exactly when there is a quantiser
      // to destroy. It is destroyed below whether or not the mapping worked, as the result already
      // lies in the indexed image.
      bool ok = indexed != nullptr && ImageAllocatePixels(indexed) != nullptr && QuantiserCreate(quantiser.get()) != 0;
      if (ok) {
        ok = QuantiserAddImage(quantiser.get(), image, 1.0f) != 0 &&
             QuantiserMakePalette(indexed->palette, 256, quantiser.get()) > 0 &&
             ImageMapToPalette(indexed->pixels, indexed->stride, 8, 0, quantiser.get(), image) != 0;
        QuantiserDestroy(quantiser.get());
      }
      if (ok) {
        // The reduced palette may turn out opaque although alpha was flagged before. The format
        // bits are then rewritten to 888 and the flags cleared; the top raster's flag is written
        // directly because SetAlphaFlag does not lower a parent's.
        const uint32_t wanted = D3D8ImageChooseFormat(indexed) & kD3D8FormatRowMask;
        D3D8RasterExtension* ext = D3D8RasterExt(top);
        if (ext != nullptr && ext->alpha != 0 && wanted == kD3D8FormatRow888) {
          raster->format = static_cast<uint8_t>((raster->format & ~kRasterFormatRowMask) | (kD3D8FormatRow888 >> 8));
          SetAlphaFlag(raster, 0);
          ext->alpha = 0;
        }
        WriteIndexed(raster, indexed);
      }
      // Tested by pointer and not by ok, since the image may exist even though a later step
      // failed.
      if (indexed != nullptr) ImageDestroy(indexed);
    }
  } else if (depth == 16 || depth == 24 || depth == 32) {
    uint32_t packRow = row;
    // Rasters of 24 and 32 bits are both stored as four bytes per pixel, packed as 888 or, for
    // each other row, as 8888.
    if (depth != 16) packRow = row == kD3D8FormatRow888 ? kD3D8FormatRow888 : kD3D8FormatRow8888;
    // A 16-bit raster whose row is none of these four has no packing here, and its pixels stay as
    // they were.
    const bool writes = depth != 16 || row == kD3D8FormatRow4444 || row == kD3D8FormatRow1555 ||
                        row == kD3D8FormatRow565 || row == kD3D8FormatRow555;
    uint32_t table[256] = {};
    // The palette is packed into finished pixels up front. A 4-bit image fills entries 0 to 15 and
    // the rest stay zero.
    if (indexedImage) {
      for (int32_t i = 0; i < (1 << image->depth); ++i) D3D8PackColour(image->palette + i * 4, packRow, &table[i]);
    }
    if (writes) {
      for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = image->pixels + static_cast<size_t>(y) * image->stride;
        uint8_t* out = raster->pixels + static_cast<size_t>(y) * raster->stride;
        for (int32_t x = 0; x < width; ++x) {
          uint32_t pixel = 0;
          if (indexedImage) {
            pixel = table[in[x] & 0xFF];
          } else {
            D3D8PackColour(in + x * 4, packRow, &pixel);
          }
          if (depth == 16) {
            Store16(out + x * 2, pixel);
          } else {
            Store32(out + x * 4, pixel);
          }
        }
      }
    }
    // Follows the packing really used, which can differ from the row the flag was first set from.
    if (depth != 16) SetAlphaFlag(raster, packRow == kD3D8FormatRow888 ? 0 : 1);
  } else {
    ErrorRaise(kPluginIdCore, kErrorConversionUnsupported);
  }
  locks.Release();
  if (resampled != nullptr) ImageDestroy(resampled);
  return 1;
}

// Fills a raster record with the size and format to create for an image; no raster is created
// here. The type in the flags decides: camera and z-buffer types take the flags as they are, the
// others have their size fitted and their format chosen from the image.
int32_t D3D8ImageFindRasterFormat(void* target, void* source, int32_t value) {
  Raster* record = static_cast<Raster*>(target);
  const Image* image = static_cast<const Image*>(source);
  if (record == nullptr || image == nullptr) return 0;
  const uint32_t flags = static_cast<uint32_t>(value);
  record->width = image->width;
  record->height = image->height;
  record->pixels = nullptr;
  const uint32_t type = flags & kRasterTypeMask;
  // What the image asks for, made into what the device can create (an
  // 8-bit palette with alpha on a card without palette alpha becomes a
  // 16- or 32-bit format): a format it cannot make would leave the image
  // without a raster at all.
  auto deviceFormat = [type](uint32_t wanted) {
    // The type is passed on its own, so its bits are masked out of the format and put back into
    // the answer. When the check gives 0, the wanted format is kept.
    const uint32_t checked = D3D8RasterFormatCheck(type, wanted & ~static_cast<uint32_t>(kRasterTypeMask));
    return checked != 0 ? (checked & ~static_cast<uint32_t>(kRasterTypeMask)) | type : wanted;
  };
  switch (type) {
    case kRasterNormal: {
      D3D8TextureSizeFit(&record->width, &record->height, flags);
      // Here the caller's flags count except for the 0x9000 bits; the texture types below do the
      // reverse and keep only those bits.
      D3D8RasterSetFormat(record, deviceFormat(D3D8ImageChooseFormat(image) | (flags & ~0x9000u)));
      return 1;
    }
    case kRasterZBuffer:
    case kRasterCamera:
      D3D8RasterSetFormat(record, flags);
      return 1;
    case kRasterTexture:
    case kRasterCameraTexture:
      D3D8TextureSizeFit(&record->width, &record->height, flags);
      D3D8RasterSetFormat(record, deviceFormat(D3D8ImageChooseFormat(image) | type | (flags & 0x9000u)));
      return 1;
    default:
      ErrorRaise(kPluginIdCore, kErrorRasterFormat);
      return 0;
  }
}

// Stores the pointer and nothing more: the previous raster is not released, null is accepted, and
// a stage keeps what it has until the texture is bound again.
int32_t D3D8TextureSetRaster(void* target, void* source, int32_t) {
  Texture* texture = static_cast<Texture*>(target);
  if (texture == nullptr) return 0;
  texture->raster = static_cast<Raster*>(source);
  return 1;
}

int32_t D3D8SetTextureRaster(const Texture* texture, uint32_t stage) {
  if (texture == nullptr) {
    // Read before the unbinding, while the filter mode is read after it. The filter word is sent
    // again only if the anisotropy was above 1.
    const uint8_t anisotropy = D3D8StageRecordGet(stage).maxAnisotropy;
    const int32_t result = D3D8SetStageRaster(nullptr, stage);
    if (anisotropy > 1) D3D8StageSetFilterAddressing(stage, D3D8StageRecordGet(stage).filterMode);
    return result;
  }
  const int32_t result = D3D8SetStageRaster(texture->raster, stage);
  // The filter sits in the low bits, the low half of the addressing byte moves to bit 8 and the
  // high half to bit 12. Filter 2 with addressing 0x31 gives 0x3102.
  const uint32_t word = texture->filter | static_cast<uint32_t>(texture->addressing & 0x0F) << 8 |
                        static_cast<uint32_t>(texture->addressing >> 4) << 12;
  D3D8StageSetFilterAddressing(stage, word);
  return result;
}

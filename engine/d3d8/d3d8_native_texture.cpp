// Native textures: a texture's Direct3D levels stored as they are locked,
// behind a fixed description (the body of chunk 0x15). Written field by
// field, little-endian; read back onto a raster of the same format and
// size, each level's byte count checked against the level it fills. A
// raster of another format or size takes the levels only through the
// conversion path, which is off unless the driver's switch turns it on.
#include "engine/d3d8/d3d8_native_texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_dxt.h"
#include "engine/d3d8/d3d8_image_conversion.h"
#include "engine/d3d8/d3d8_pixel_formats.h"
#include "engine/d3d8/d3d8_raster.h"
#include "engine/d3d8/d3d8_raster_extension.h"

namespace {

enum : uint32_t {
  kPlatformId = 8,
  kDescriptionBytes = 88,
  kHeaderAndDescription = kChunkHeaderSize + kDescriptionBytes,
  kPiece = 1024,
};

uint32_t CompressionOf(uint32_t code) {
  for (uint32_t i = 1; i <= 5; ++i) {
    if (code == D3DMAKEFOURCC('D', 'X', 'T', '0' + i)) return i;
  }
  return 0;
}

uint32_t PaletteBytes(uint32_t formatFlags) {
  if ((formatFlags & kD3D8FormatPal4) != 0) return 128;
  if ((formatFlags & kD3D8FormatPal8) != 0) return 1024;
  return 0;
}

IDirect3DTexture8* PlainTexture(const Raster* raster) {
  const D3D8RasterExtension* ext = D3D8RasterExt(raster);
  if (ext == nullptr || ext->texture == nullptr || ext->cube != 0) return nullptr;
  return static_cast<IDirect3DTexture8*>(ext->texture);
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

bool ReadExact(Stream* stream, void* buffer, size_t n) { return StreamRead(stream, buffer, n) == n; }

bool ReadU32(Stream* stream, uint32_t* value) {
  uint8_t bytes[4];
  if (!ReadExact(stream, bytes, 4)) return false;
  *value = GetU32(bytes);
  return true;
}

// The fallback format of a compressed texture the device cannot make.
uint32_t FallbackRow(uint32_t compression, uint32_t alpha) {
  if (compression == 1) return alpha != 0 ? kD3D8FormatRow1555 : kD3D8FormatRow565;
  return D3D8RowSupported(kD3D8FormatRow4444) ? kD3D8FormatRow4444 : kD3D8FormatRow1555;
}

// Whether the device makes a compressed texture of this size as stored
// (no fitting: the stored levels must land unchanged).
bool CompressedSizeFits(int32_t width, int32_t height, uint32_t levels) {
  const D3DCAPS8& caps = D3D8DeviceCaps;
  if (width <= 0 || height <= 0 || static_cast<DWORD>(width) > caps.MaxTextureWidth ||
      static_cast<DWORD>(height) > caps.MaxTextureHeight) {
    return false;
  }
  const bool pow2 = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
  if ((caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0 && !pow2 &&
      !((caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0 && levels == 1)) {
    return false;
  }
  return (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) == 0 || width == height;
}

// Fills the raster's levels from the stream: the palette, then per stored
// level a byte count that must be the level's own size. Stored levels
// beyond the raster's are skipped.
bool ReadLevels(Stream* stream, Raster* raster, uint32_t paletteBytes, uint32_t storedLevels) {
  if (paletteBytes != 0) {
    uint8_t palette[1024] = {};
    if (!ReadExact(stream, palette, paletteBytes)) return false;
    void* entries = nullptr;
    if (D3D8RasterLockPalette(&entries, raster, kRasterLockWrite) == 0) return false;
    std::memcpy(entries, palette, paletteBytes);
    D3D8RasterUnlockPalette(nullptr, raster, 0);
  }
  IDirect3DTexture8* texture = PlainTexture(raster);
  if (texture == nullptr) return false;
  const uint32_t levels = texture->GetLevelCount();
  for (uint32_t level = 0; level < storedLevels; ++level) {
    uint32_t count = 0;
    if (!ReadU32(stream, &count)) return false;
    if (level >= levels) {
      if (StreamSkip(stream, count) == nullptr) return false;
      continue;
    }
    D3DSURFACE_DESC desc;
    if (texture->GetLevelDesc(level, &desc) != D3D_OK || count != desc.Size) return false;
    D3DLOCKED_RECT locked;
    if (texture->LockRect(level, &locked, nullptr, D3DLOCK_NOSYSLOCK) != D3D_OK) return false;
    const bool ok = ReadExact(stream, locked.pBits, count);
    texture->UnlockRect(level);
    if (!ok) return false;
  }
  return true;
}

// What a stored level is, for the conversion path.
struct StoredFormat {
  uint32_t flags = 0;  // the stored format flags
  int32_t width = 0;
  int32_t height = 0;
  uint32_t compression = 0;
  uint32_t levels = 0;
};

// One stored level as an image: 8-bit with the stored palette for an
// uncompressed palettised texture, else 32-bit. Null when the bytes are
// not a level of that size.
Image* LevelImage(const StoredFormat& stored, const uint8_t* palette, const std::vector<uint8_t>& bytes,
                  int32_t width, int32_t height) {
  const bool palettised = stored.compression == 0 && PaletteBytes(stored.flags) != 0;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  const uint32_t row = stored.flags & kD3D8FormatRowMask;
  const uint32_t bytesPerPixel = D3D8FormatRowOf(row).depth / 8u;
  size_t expected = 0;
  if (stored.compression != 0) {
    expected = DXTLevelBytes(width, height, stored.compression == 1);
  } else if (palettised) {
    expected = pixels;  // one index a pixel
  } else {
    if (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 4) return nullptr;
    expected = pixels * bytesPerPixel;
  }
  if (bytes.size() != expected) return nullptr;
  Image* image = ImageCreate(width, height, palettised ? 8 : 32);
  if (image == nullptr || ImageAllocatePixels(image) == nullptr) {
    if (image != nullptr) ImageDestroy(image);
    return nullptr;
  }
  if (palettised) {
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(image->pixels + static_cast<size_t>(y) * image->stride,
                  bytes.data() + static_cast<size_t>(y) * width, static_cast<size_t>(width));
    }
    std::memcpy(image->palette, palette, 1024);
    return image;
  }
  std::vector<uint8_t> rgba;
  const uint8_t* source = nullptr;
  if (stored.compression != 0) {
    rgba.resize(pixels * 4);
    if (stored.compression == 1) {
      DXT1BlockDecompress(width, height, rgba.data(), bytes.data());
    } else if (stored.compression <= 3) {
      DXT3BlockDecompress(width, height, rgba.data(), bytes.data());
    } else {
      DXT5BlockDecompress(width, height, rgba.data(), bytes.data());
    }
    source = rgba.data();
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = image->pixels + static_cast<size_t>(y) * image->stride;
    if (source != nullptr) {
      std::memcpy(out, source + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
      continue;
    }
    const uint8_t* in = bytes.data() + static_cast<size_t>(y) * width * bytesPerPixel;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t pixel = 0;
      for (uint32_t b = 0; b < bytesPerPixel; ++b) pixel |= static_cast<uint32_t>(in[x * bytesPerPixel + b]) << (8 * b);
      D3D8UnpackPixel(pixel, row, out + x * 4);
    }
  }
  return image;
}

// The conversion path: each stored level becomes an image, written into
// the raster's level of the same number (resampled when the raster's level
// has another size). Stored levels beyond the raster's are skipped.
bool ConvertLevels(Stream* stream, Raster* raster, const StoredFormat& stored) {
  uint8_t palette[1024] = {};
  const uint32_t paletteBytes = PaletteBytes(stored.flags);
  if (paletteBytes != 0 && !ReadExact(stream, palette, paletteBytes)) return false;
  int32_t levels = 0;
  if (D3D8RasterGetNumLevels(&levels, raster, 0) == 0) return false;
  for (uint32_t level = 0; level < stored.levels; ++level) {
    uint32_t count = 0;
    if (!ReadU32(stream, &count)) return false;
    if (level >= static_cast<uint32_t>(levels)) {
      if (StreamSkip(stream, count) == nullptr) return false;
      continue;
    }
    const int32_t width = std::max(1, stored.width >> level);
    const int32_t height = std::max(1, stored.height >> level);
    // A count beyond any level this size could hold is refused before
    // anything is allocated for it.
    if (count > static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u + 16u) return false;
    std::vector<uint8_t> bytes(count);
    if (!ReadExact(stream, bytes.data(), count)) return false;
    Image* image = LevelImage(stored, palette, bytes, width, height);
    if (image == nullptr) return false;
    void* pixels = nullptr;
    bool ok = D3D8RasterLock(&pixels, raster, static_cast<int32_t>(level << 8 | 5)) != 0;
    if (ok) {
      ok = D3D8RasterSetFromImage(raster, image, 0) != 0;
      D3D8RasterUnlock(nullptr, raster, 0);
    }
    ImageDestroy(image);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

int32_t D3D8NativeTextureGetSize(void* target, void* source, int32_t) {
  uint32_t* size = static_cast<uint32_t*>(target);
  const Texture* texture = static_cast<const Texture*>(source);
  if (size == nullptr || texture == nullptr) return 0;
  const Raster* raster = texture->raster;
  if (raster == nullptr) {
    *size = 84;
    return 1;
  }
  uint32_t total = kHeaderAndDescription + PaletteBytes(static_cast<uint32_t>(raster->format) << 8);
  IDirect3DTexture8* d3d = PlainTexture(raster);
  if (d3d != nullptr) {
    for (uint32_t level = 0; level < d3d->GetLevelCount(); ++level) {
      D3DSURFACE_DESC desc;
      if (d3d->GetLevelDesc(level, &desc) != D3D_OK) return 0;
      total += 4 + desc.Size;
    }
  }
  *size = total;
  return 1;
}

int32_t D3D8NativeTextureWrite(void* target, void* source, int32_t) {
  Stream* stream = static_cast<Stream*>(target);
  const Texture* texture = static_cast<const Texture*>(source);
  if (stream == nullptr || texture == nullptr || texture->raster == nullptr) return 0;
  Raster* raster = texture->raster;
  uint32_t size = 0;
  if (D3D8NativeTextureGetSize(&size, const_cast<Texture*>(texture), 0) == 0) return 0;
  const D3D8RasterExtension* ext = D3D8RasterExt(raster);
  IDirect3DTexture8* d3d = PlainTexture(raster);
  if (d3d == nullptr) return 0;
  const uint32_t formatFlags = static_cast<uint32_t>(raster->format) << 8;
  uint8_t description[kDescriptionBytes] = {};
  PutU32(description + 0, kPlatformId);
  PutU32(description + 4, static_cast<uint32_t>(texture->filter) | static_cast<uint32_t>(texture->addressing & 0xF) << 8 |
                              static_cast<uint32_t>(texture->addressing >> 4) << 12);
  std::memcpy(description + 8, texture->name, std::min<size_t>(32, sizeof texture->name));
  std::memcpy(description + 40, texture->mask, std::min<size_t>(32, sizeof texture->mask));
  PutU32(description + 72, formatFlags);
  PutU32(description + 76, ext->alpha != 0 ? 1 : 0);
  Put16(description + 80, static_cast<uint32_t>(raster->width));
  Put16(description + 82, static_cast<uint32_t>(raster->height));
  description[84] = static_cast<uint8_t>(raster->depth);
  description[85] = static_cast<uint8_t>(d3d->GetLevelCount());
  description[86] = raster->type;
  description[87] = static_cast<uint8_t>(CompressionOf(ext->compressed));
  if (StreamWriteChunkHeader(stream, kChunkStruct, size - kChunkHeaderSize, kChunkWriteVersion, kChunkWriteBuild) ==
          nullptr ||
      StreamWrite(stream, description, sizeof description) == nullptr) {
    return 0;
  }
  const uint32_t paletteBytes = PaletteBytes(formatFlags);
  if (paletteBytes != 0) {
    uint8_t palette[1024] = {};
    void* entries = nullptr;
    if (D3D8RasterLockPalette(&entries, raster, kRasterLockRead) != 0) {
      std::memcpy(palette, entries, paletteBytes);
      D3D8RasterUnlockPalette(nullptr, raster, 0);
    }
    if (StreamWrite(stream, palette, paletteBytes) == nullptr) return 0;
  }
  for (uint32_t level = 0; level < d3d->GetLevelCount(); ++level) {
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    if (d3d->GetLevelDesc(level, &desc) != D3D_OK ||
        d3d->LockRect(level, &locked, nullptr, D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE) !=
            D3D_OK) {
      return 0;
    }
    uint8_t count[4];
    PutU32(count, desc.Size);
    bool ok = StreamWrite(stream, count, 4) != nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(locked.pBits);
    for (uint32_t done = 0; ok && done < desc.Size; done += kPiece) {
      ok = StreamWrite(stream, bytes + done, std::min<uint32_t>(kPiece, desc.Size - done)) != nullptr;
    }
    d3d->UnlockRect(level);
    if (!ok) return 0;
  }
  return 1;
}

int32_t D3D8NativeTextureRead(void* target, void* out, int32_t) {
  Stream* stream = static_cast<Stream*>(target);
  Texture** result = static_cast<Texture**>(out);
  if (stream == nullptr || result == nullptr) return 0;
  *result = nullptr;
  uint32_t type = 0, length = 0, version = 0, build = 0;
  if (StreamReadChunkHeader(stream, &type, &length, &version, &build) == 0 || type != kChunkStruct ||
      version < kChunkVersionMin || version > kChunkVersionMax || length < kDescriptionBytes) {
    return 0;
  }
  uint8_t d[kDescriptionBytes];
  if (!ReadExact(stream, d, sizeof d) || GetU32(d) != kPlatformId) return 0;
  const uint32_t filterWord = GetU32(d + 4);
  char name[kTextureNameSize + 1] = {};
  char mask[kTextureNameSize + 1] = {};
  std::memcpy(name, d + 8, 32);
  std::memcpy(mask, d + 40, 32);
  const uint32_t flags = GetU32(d + 72);
  const uint32_t alpha = GetU32(d + 76);
  const int32_t width = d[80] | d[81] << 8;
  const int32_t height = d[82] | d[83] << 8;
  const int32_t depth = d[84];
  const uint32_t storedLevels = d[85];
  const uint32_t rasterType = d[86] & kRasterTypeMask;
  const uint32_t compression = d[87];
  // A native texture holds a texture raster (type 0 or 4): depth buffers,
  // cameras and camera textures live in the default pool and take no
  // stored levels.
  if (compression > 5 || (rasterType != kRasterNormal && rasterType != kRasterTexture)) return 0;
  const uint32_t keep = flags & (kD3D8FormatAutoMip | kD3D8FormatMip);

  Raster* raster = nullptr;
  bool fallback = false;
  if (compression == 0) {
    const uint32_t checked = D3D8RasterFormatCheck(rasterType, flags & ~static_cast<uint32_t>(kRasterTypeMask));
    if (checked == 0) return 0;
    raster = RasterCreate(width, height, depth, rasterType | checked | keep);
    if (raster == nullptr) return 0;
  } else {
    const D3DFORMAT code = static_cast<D3DFORMAT>(D3DMAKEFOURCC('D', 'X', 'T', '0' + compression));
    if (D3D8CheckTextureFormat(code) != 0) {
      raster = RasterCreate(width, height, depth, rasterType | kRasterDontAllocate);
      IDirect3DTexture8* texture = nullptr;
      if (raster != nullptr) {
        // Never more levels than the full chain of the size: the stored
        // levels beyond it are skipped.
        UINT chain = 0;
        for (uint32_t side = static_cast<uint32_t>(std::max(width, height)); side != 0; side >>= 1) ++chain;
        const UINT levels = (flags & kD3D8FormatMip) != 0 ? std::min<UINT>(std::max<UINT>(storedLevels, 1), chain) : 1;
        if (CompressedSizeFits(width, height, levels) &&
            D3D8Device->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), levels, 0, code,
                                      D3DPOOL_MANAGED, &texture) == D3D_OK) {
          // The raster takes the stored description as it stands.
          raster->flags &= static_cast<uint8_t>(~kRasterDontAllocate);
          raster->format = static_cast<uint8_t>(flags >> 8);
          raster->depth = depth;
          D3D8RasterExtension* ext = D3D8RasterExt(raster);
          ext->texture = texture;
          ext->alpha = alpha != 0 ? 1 : 0;
          ext->compressed = code;
        } else {
          RasterDestroy(raster);
          raster = nullptr;
        }
      }
    }
    if (raster == nullptr) {
      fallback = true;
      raster = RasterCreate(width, height, depth, rasterType | FallbackRow(compression, alpha) | keep);
      if (raster == nullptr) return 0;
    }
  }
  const bool direct = !fallback && static_cast<uint32_t>(raster->format) << 8 == (flags & 0xFF00u) &&
                      raster->width == width && raster->height == height;
  // Stored levels go into a raster of another format or size (a
  // compressed texture the device cannot make among them) only through
  // the conversion path; with it off the read fails and leaves nothing
  // behind.
  if (!direct && !D3D8Globals.convertNativeTextures) {
    RasterDestroy(raster);
    return 0;
  }
  const uint8_t autoMip = raster->format & kRasterHasAutoMipmaps;
  raster->format &= static_cast<uint8_t>(~kRasterHasAutoMipmaps);
  const bool ok = direct ? ReadLevels(stream, raster, PaletteBytes(flags), storedLevels)
                         : ConvertLevels(stream, raster, StoredFormat{flags, width, height, compression, storedLevels});
  raster->format |= autoMip;
  if (!ok) {
    RasterDestroy(raster);
    return 0;
  }
  Texture* texture = TextureCreate(raster);
  if (texture == nullptr) {
    RasterDestroy(raster);
    return 0;
  }
  texture->filter = static_cast<uint8_t>(filterWord & 0xFF);
  texture->addressing = static_cast<uint8_t>(((filterWord >> 8) & 0xF) | ((filterWord >> 12) & 0xF) << 4);
  TextureSetName(texture, name);
  TextureSetMaskName(texture, mask);
  *result = texture;
  return 1;
}

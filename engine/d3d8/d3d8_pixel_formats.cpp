// The format table, colour packing, size fitting and format choice.
#include "engine/d3d8/d3d8_pixel_formats.h"

#include <algorithm>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"

namespace {

// Turns raster format flags into Direct3D formats and fits them to the device. Bits 8 to 11 of the
// flags pick a row of this table, so the order of the rows is part of the flag values and must not
// change. Packing and unpacking switch on the same bits, while the support checks take the row's
// format to the device cache. Image scanning proposes flags, and the format check swaps what the
// device or display cannot take for a nearby row. Both read the display mode and device caps,
// which must be filled in before any call.
const D3D8FormatRow kRows[16] = {
    {0, 0, 0},
    {D3DFMT_A1R5G5B5, 16, 1},
    {D3DFMT_R5G6B5, 16, 0},
    {D3DFMT_A4R4G4B4, 16, 1},
    {D3DFMT_L8, 8, 0},
    {D3DFMT_A8R8G8B8, 32, 1},
    {D3DFMT_X8R8G8B8, 32, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {D3DFMT_X1R5G5B5, 16, 0},
    {32, 4, 0},
    {D3DFMT_DXT1, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {32, 4, 0},
};

uint32_t RowFlags(uint32_t flags) { return flags & kD3D8FormatRowMask; }

bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }
// Doubles from 1 while the next power still fits, so 300 gives 256 and 256 gives 256. Zero and
// negative sizes give 1.
int32_t PowerOfTwoBelow(int32_t v) {
  int32_t p = 1;
  while (p * 2 <= v && p < (1 << 30)) p *= 2;
  return p;
}

// The full-alpha, one-bit-alpha and opaque choices shared by 32-bit images.
uint32_t FullAlphaRow() {
  // On a 16-bit display 8888 is passed over even where the device supports it. 1555 is the last
  // resort and is returned without asking the device.
  if (D3D8DisplayDeeperThan16() && D3D8RowSupported(kD3D8FormatRow8888)) return kD3D8FormatRow8888;
  if (D3D8RowSupported(kD3D8FormatRow4444)) return kD3D8FormatRow4444;
  return kD3D8FormatRow1555;
}
// The format check's alpha fallback, which does not look at the display.
uint32_t AlphaRowSupported() {
  if (D3D8RowSupported(kD3D8FormatRow8888)) return kD3D8FormatRow8888;
  if (D3D8RowSupported(kD3D8FormatRow4444)) return kD3D8FormatRow4444;
  return kD3D8FormatRow1555;
}

}  // namespace

// The mask keeps the index within the 16 rows whatever the flags hold. Rows 7 and 9, the depth
// formats, have zero format and depth here, so their depth has to come from the display instead.
const D3D8FormatRow& D3D8FormatRowOf(uint32_t flags) { return kRows[(flags >> 8) & 15]; }

// The inverse of the table for plain colour rows: D3DFMT_R5G6B5 sits in row 2 and gives 0x200.
// Unknown formats are turned away first, because the empty rows also hold 0 and would match.
uint32_t D3D8FormatRowFind(D3DFORMAT format) {
  if (format == D3DFMT_UNKNOWN) return 0;
  for (uint32_t row = 1; row < 11; ++row) {
    if (kRows[row].format == static_cast<uint32_t>(format)) return row << 8;
  }
  return 0;
}

// Low bits are cut off, not rounded. In row 565 the colour 255, 128, 0 becomes 0xF800 | 0x0400 | 0
// = 0xFC00. A whole 32-bit word is written even for narrower rows.
bool D3D8PackColour(const uint8_t* c, uint32_t flags, uint32_t* pixel) {
  const uint32_t r = c[0], g = c[1], b = c[2], a = c[3];
  switch (RowFlags(flags)) {
    case 0:
    case kD3D8FormatRow8888:
      *pixel = a << 24 | r << 16 | g << 8 | b;
      return true;
    // The top bit of alpha decides the single alpha bit: 128 and above is opaque, 127 and below is
    // transparent.
    case kD3D8FormatRow1555:
      *pixel = (a & 0x80) << 8 | (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3;
      return true;
    case kD3D8FormatRow565:
      *pixel = (r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3;
      return true;
    case kD3D8FormatRow4444:
      *pixel = (a & 0xF0) << 8 | (r & 0xF0) << 4 | (g & 0xF0) | b >> 4;
      return true;
    // The row has no alpha, so the weighted brightness is scaled by it: white with alpha 128 gives
    // 255 * 128 / 255 = 128. Unpacking cannot recover that alpha and returns 255.
    case kD3D8FormatRowLum8:
      *pixel = (g * 59 + b * 11 + r * 30) / 100 * a / 255;
      return true;
    // The unused top byte is filled with ones, so the word also reads as an opaque 8888 pixel.
    case kD3D8FormatRow888:
      *pixel = 0xFF000000u | r << 16 | g << 8 | b;
      return true;
    case kD3D8FormatRow555:
      *pixel = (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3;
      return true;
    default:
      *pixel = 0;
      ErrorRaise(kPluginIdCore, kErrorRasterFormat);
      return false;
  }
}

bool D3D8UnpackPixel(uint32_t p, uint32_t flags, uint8_t* c) {
  // With a palette bit set the word is taken as a palette entry, already in red, green, blue,
  // alpha byte order, and no row is looked at.
  if ((flags & (kD3D8FormatPal8 | kD3D8FormatPal4)) != 0) {
    std::memcpy(c, &p, 4);
    return true;
  }
  switch (RowFlags(flags)) {
    case kD3D8FormatRow1555:
    case kD3D8FormatRow555:
      c[0] = static_cast<uint8_t>((p >> 7) & 0xF8);
      c[1] = static_cast<uint8_t>((p >> 2) & 0xF8);
      c[2] = static_cast<uint8_t>((p << 3) & 0xFF);
      // Both rows share the colour bits. Only 1555 gives bit 15 a meaning, so 0x7FFF is opaque as
      // 555 and transparent as 1555.
      c[3] = RowFlags(flags) == kD3D8FormatRow555 || (p & 0x8000) != 0 ? 255 : 0;
      return true;
    case kD3D8FormatRow565:
      c[0] = static_cast<uint8_t>((p >> 8) & 0xF8);
      c[1] = static_cast<uint8_t>((p >> 3) & 0xFC);
      c[2] = static_cast<uint8_t>((p << 3) & 0xFF);
      c[3] = 255;
      return true;
    case kD3D8FormatRow4444:
      c[0] = static_cast<uint8_t>((p >> 4) & 0xF0);
      c[1] = static_cast<uint8_t>(p & 0xF0);
      c[2] = static_cast<uint8_t>((p << 4) & 0xFF);
      // A full alpha nibble is widened to 255 so that opaque stays opaque. Other values keep only
      // their high bits, so 0x8 becomes 0x80, and the colour channels reach no more than 0xF0.
      c[3] = (p & 0xF000) == 0xF000 ? 255 : static_cast<uint8_t>((p >> 8) & 0xF0);
      return true;
    case kD3D8FormatRowLum8:
      c[0] = c[1] = c[2] = static_cast<uint8_t>(p);
      c[3] = 255;
      return true;
    case 0:
    case kD3D8FormatRow8888:
    case kD3D8FormatRow888:
      c[0] = static_cast<uint8_t>(p >> 16);
      c[1] = static_cast<uint8_t>(p >> 8);
      c[2] = static_cast<uint8_t>(p);
      c[3] = RowFlags(flags) == kD3D8FormatRow888 ? 255 : static_cast<uint8_t>(p >> 24);
      return true;
    default:
      std::memset(c, 0, 4);
      ErrorRaise(kPluginIdCore, kErrorRasterFormat);
      return false;
  }
}

int32_t D3D8ColorToPixel(void* pixel, void* colour, int32_t flags) {
  if (pixel == nullptr || colour == nullptr) return 0;
  return D3D8PackColour(static_cast<const uint8_t*>(colour), static_cast<uint32_t>(flags),
                        static_cast<uint32_t*>(pixel))
             ? 1
             : 0;
}

int32_t D3D8PixelToColor(void* colour, void* pixel, int32_t flags) {
  if (pixel == nullptr || colour == nullptr) return 0;
  // Four bytes are read whatever the row's depth, so a pointer to a 16-bit or 8-bit pixel needs
  // four readable bytes behind it.
  return D3D8UnpackPixel(*static_cast<const uint32_t*>(pixel), static_cast<uint32_t>(flags),
                         static_cast<uint8_t*>(colour))
             ? 1
             : 0;
}

bool D3D8DisplayDeeperThan16() { return D3D8Globals.mode.depth > 16; }

// Follows the display mode alone and does not look at a depth surface. The z-buffer rows and
// formats are picked from this answer.
uint32_t D3D8DepthBufferDepth() { return D3D8DisplayDeeperThan16() ? 32 : 16; }

bool D3D8RowSupported(uint32_t rowFlags) {
  const uint32_t format = D3D8FormatRowOf(rowFlags).format;
  // Rows with format 0 count as unsupported without a query to the device.
  return format != 0 && D3D8CheckTextureFormat(static_cast<D3DFORMAT>(format)) != 0;
}

bool D3D8RowRenderTargetSupported(uint32_t rowFlags) {
  const uint32_t format = D3D8FormatRowOf(rowFlags).format;
  return format != 0 && D3D8CheckRenderTargetTextureFormat(static_cast<D3DFORMAT>(format)) != 0;
}

bool D3D8PaletteAlpha() { return (D3D8DeviceCaps.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE) != 0; }

void D3D8TextureSizeFit(int32_t* width, int32_t* height, uint32_t flags) {
  const D3DCAPS8& caps = D3D8DeviceCaps;
  // A maximum of 0 in the caps means no limit is applied. Clamping comes before the rounding
  // below, which only shrinks positive sizes, so the result stays within the limit.
  if (caps.MaxTextureWidth > 0) *width = std::min<int32_t>(*width, static_cast<int32_t>(caps.MaxTextureWidth));
  if (caps.MaxTextureHeight > 0) *height = std::min<int32_t>(*height, static_cast<int32_t>(caps.MaxTextureHeight));
  const bool pow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
  const bool conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
  // The conditional case allows other sides only without mip levels, so a
  // mip-mapped raster of any type (a normal one too) is fitted whenever the
  // device wants powers of two: the device would refuse it otherwise.
  const bool mipmapped = (flags & kD3D8FormatMip) != 0;
  const bool toPowerOfTwo = pow2 && (mipmapped || !conditional);
  // Sides are rounded down, never up: 300 by 200 becomes 256 by 128.
  if (toPowerOfTwo) {
    if (!IsPowerOfTwo(*width)) *width = PowerOfTwoBelow(*width);
    if (!IsPowerOfTwo(*height)) *height = PowerOfTwoBelow(*height);
  }
  // Squares take the shorter side, so 256 by 128 becomes 128 by 128. This runs last, and the
  // smaller of two powers of two is still one.
  if ((caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0) *width = *height = std::min(*width, *height);
}

// Returns 0 for a missing image, missing pixels, or a depth and palette combination not handled
// below, which leaves the row open for a later default.
uint32_t D3D8ImageChooseFormat(const Image* image) {
  if (image == nullptr || image->pixels == nullptr) return 0;
  if (image->depth == 32) {
    bool full = false;
    bool oneBit = false;
    for (int32_t y = 0; y < image->height && !full; ++y) {
      const uint8_t* row = image->pixels + static_cast<size_t>(y) * image->stride;
      for (int32_t x = 0; x < image->width; ++x) {
        const uint8_t alpha = row[x * 4 + 3];
        // Alpha 16 to 254 needs several alpha bits and ends the scan at once. Alpha 0 to 15 counts
        // as a cut-out hole that one bit can carry, and 255 asks for nothing.
        if (alpha >= 16 && alpha <= 254) {
          full = true;
          break;
        }
        if (alpha <= 15) oneBit = true;
      }
    }
    if (full) return FullAlphaRow();
    if (oneBit) {
      if (!D3D8DisplayDeeperThan16()) return kD3D8FormatRow1555;
      return D3D8RowSupported(kD3D8FormatRow8888) ? kD3D8FormatRow8888 : kD3D8FormatRow1555;
    }
    if (!D3D8DisplayDeeperThan16()) return kD3D8FormatRow565;
    return D3D8RowSupported(kD3D8FormatRow888) ? kD3D8FormatRow888 : kD3D8FormatRow565;
  }
  if ((image->depth == 4 || image->depth == 8) && image->palette != nullptr) {
    // A 4-bit image becomes an 8-bit palettised raster: the device makes
    // no 4-bit palettes.
    const int32_t entries = 1 << image->depth;
    bool allOpaque = true;
    for (int32_t i = 0; i < entries; ++i) allOpaque = allOpaque && image->palette[i * 4 + 3] == 255;
    if (allOpaque) return kD3D8FormatPal8 | kD3D8FormatRow888;
    // Some palette entry is not opaque, but that matters only if a pixel uses it, so the pixels
    // are scanned before alpha is asked for.
    for (int32_t y = 0; y < image->height; ++y) {
      const uint8_t* row = image->pixels + static_cast<size_t>(y) * image->stride;
      for (int32_t x = 0; x < image->width; ++x) {
        // Each pixel takes a whole byte, also in 4-bit images, where the mask drops the high
        // nibble: 0x1F looks up entry 15.
        const int32_t index = row[x] & (entries - 1);
        if (image->palette[index * 4 + 3] != 255) return kD3D8FormatPal8 | kD3D8FormatRow8888;
      }
    }
    return kD3D8FormatPal8 | kD3D8FormatRow888;
  }
  return 0;
}

uint32_t D3D8RasterFormatCheck(uint32_t type, uint32_t flags) {
  const uint32_t row = RowFlags(flags);
  const bool p8 = D3D8CheckTextureFormat(D3DFMT_P8) != 0;
  switch (type) {
    case 0:
    case 4: {
      uint32_t out = flags;
      if (row == 0) {
        // An open row with an 8-bit palette keeps the palette if the device takes P8. Otherwise
        // the palette bits are dropped and a direct colour row is chosen.
        if ((flags & kD3D8FormatPal8) != 0 && p8) {
          return (flags & ~kD3D8FormatRowMask) | (D3D8PaletteAlpha() ? kD3D8FormatRow8888 : kD3D8FormatRow888);
        }
        out &= ~static_cast<uint32_t>(kD3D8FormatPal8 | kD3D8FormatPal4);
        return out | AlphaRowSupported();
      }
      if ((out & kD3D8FormatPal4) != 0) out = (out & ~static_cast<uint32_t>(kD3D8FormatPal4)) | kD3D8FormatPal8;
      const uint32_t rest = out & ~kD3D8FormatRowMask;
      if ((out & kD3D8FormatPal8) == 0) {
        switch (row) {
          case kD3D8FormatRow8888:
            return rest | AlphaRowSupported();
          case kD3D8FormatRow888:
            return rest | (D3D8RowSupported(kD3D8FormatRow888) ? kD3D8FormatRow888 : kD3D8FormatRow565);
          case kD3D8FormatRow4444:
            return rest | (D3D8RowSupported(kD3D8FormatRow4444) ? kD3D8FormatRow4444 : kD3D8FormatRow1555);
          case kD3D8FormatRowLum8:
            if (D3D8RowSupported(kD3D8FormatRowLum8)) return rest | kD3D8FormatRowLum8;
            return rest | (D3D8RowSupported(kD3D8FormatRow888) ? kD3D8FormatRow888 : kD3D8FormatRow565);
          // The remaining rows, such as 1555 and 565, pass through without a device query.
          default:
            return out;
        }
      }
      // The palette survives only if the device takes P8 and, for 8888, palettes with alpha.
      // Otherwise a direct colour row of similar content replaces it.
      if (p8 && (row != kD3D8FormatRow8888 || D3D8PaletteAlpha())) return out;
      const uint32_t plain = rest & ~static_cast<uint32_t>(kD3D8FormatPal8);
      if (row == kD3D8FormatRow888) {
        return plain | (D3D8DisplayDeeperThan16() && D3D8RowSupported(kD3D8FormatRow888) ? kD3D8FormatRow888
                                                                                          : kD3D8FormatRow565);
      }
      if (D3D8DisplayDeeperThan16() && D3D8RowSupported(kD3D8FormatRow8888)) return plain | kD3D8FormatRow8888;
      return plain | (D3D8RowSupported(kD3D8FormatRow4444) ? kD3D8FormatRow4444 : kD3D8FormatRow1555);
    }
    case 1:
      // The row must be left open: even the right depth row ends in the error below.
      if (row != 0) break;
      return flags | (D3D8DepthBufferDepth() == 16 ? kD3D8FormatRowZ16 : kD3D8FormatRowZ32);
    case 2: {
      if (row != 0) break;
      const uint32_t display = D3D8FormatRowFind(D3D8Globals.mode.format);
      if (display == 0) break;
      return flags | display;
    }
    case 5: {
      const uint32_t rest = flags & ~kD3D8FormatRowMask;
      if (row == 0) {
        if (D3D8DepthBufferDepth() == 16) return rest | kD3D8FormatRow565;
        return rest | (D3D8RowRenderTargetSupported(kD3D8FormatRow888) ? kD3D8FormatRow888 : kD3D8FormatRow565);
      }
      uint32_t chosen = row;
      // Render targets are matched to the depth of the depth buffer. On a 16-bit display 8888
      // steps down through 4444 and 1555 to 565, each step taken if the device cannot render to
      // the row before.
      if (D3D8DepthBufferDepth() == 16) {
        if (row == kD3D8FormatRow8888) {
          chosen = kD3D8FormatRow4444;
        } else if (D3D8FormatRowOf(row).depth == 32 || row == kD3D8FormatRow888) {
          chosen = kD3D8FormatRow565;
        } else if (D3D8FormatRowOf(row).depth != 16) {
          chosen = kD3D8FormatRow565;
        }
        if (chosen == kD3D8FormatRow4444 && !D3D8RowRenderTargetSupported(kD3D8FormatRow4444)) {
          chosen = kD3D8FormatRow1555;
        }
        if (chosen == kD3D8FormatRow1555 && !D3D8RowRenderTargetSupported(kD3D8FormatRow1555)) {
          chosen = kD3D8FormatRow565;
        }
      } else {
        // On deeper displays 16-bit rows are widened and keep their alpha where they had it: flags
        // 0x8100 become 0x8500, or 0x8600 if 8888 cannot be rendered to.
        if (row == kD3D8FormatRow4444 || row == kD3D8FormatRow1555) {
          chosen = kD3D8FormatRow8888;
        } else if (D3D8FormatRowOf(row).depth != 32) {
          chosen = kD3D8FormatRow888;
        }
        if (chosen == kD3D8FormatRow8888 && !D3D8RowRenderTargetSupported(kD3D8FormatRow8888)) {
          chosen = kD3D8FormatRow888;
        }
      }
      return rest | chosen;
    }
    default:
      break;
  }
  ErrorRaise(kPluginIdCore, kErrorRasterFormat);
  return 0;
}

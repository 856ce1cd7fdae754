// The memory device of memory_device.h: raster storage, locks, format
// choice and the image conversions, behind the standard-function slots.
#include "engine/core/memory_device.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/core/quantiser.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"

namespace {

// Device-side record of one raster. A raster with its own storage has itself as root and fills
// levels; a view keeps both vectors empty and reaches its pixels and palette through the record of
// root. Comparing a raster with its root is how the code below tells the two apart.
struct DeviceRaster {
  std::vector<std::vector<uint8_t>> levels;  // level 0 first
  std::vector<uint8_t> palette;              // 256 entries of red, green, blue, alpha
  Raster* root = nullptr;                    // the raster whose levels a view shows
  // The pixel lock and the palette lock are separate, so a raster can hold both at once, but only
  // one of each.
  bool locked = false;
  bool paletteLocked = false;
  int32_t lockedLevel = 0;
  int32_t lockMode = 0;
  // Lock overwrites the raster's width, height and stride with those of the locked level; Unlock
  // puts these three back.
  int32_t savedWidth = 0;
  int32_t savedHeight = 0;
  int32_t savedStride = 0;
};

// Keyed by the address of the Raster, which this table does not own. The records sit behind
// unique_ptr, so a DeviceRaster pointer from Find stays good when other rasters are added.
std::unordered_map<Raster*, std::unique_ptr<DeviceRaster>> g_rasters;
// The raster that the clear functions draw into; null when none is set, and reset when that raster
// is destroyed.
Raster* g_context = nullptr;
MemoryDeviceSettings g_settings;

void Raise(uint32_t code) { ErrorRaise(kPluginIdCore, code); }

void RaiseText(uint32_t code, const char* text) { ErrorRaise(kPluginIdCore, ErrorCodeMake(code, text)); }

// Null means the device has no record of the raster. Roots are also looked up here before use, so
// a view whose root is gone finds nothing.
DeviceRaster* Find(Raster* raster) {
  auto it = g_rasters.find(raster);
  return it == g_rasters.end() ? nullptr : it->second.get();
}

int32_t RowOf(uint8_t format) { return format & kRasterFormatRowMask; }

// Bits a pixel of a format row has; 0 for a row the device does not keep.
int32_t RowDepth(int32_t row) {
  switch (row) {
    case 1:
    case 2:
    case 3:
    case 7:
    case 10:
      return 16;
    case 4:
      return 8;
    case 5:
    case 6:
    case 9:
      return 32;
    default:
      return 0;
  }
}

// Rows 7 and 9 are left out: they have a depth but are accepted only for z-buffers.
bool ColourRow(int32_t row) { return row == 1 || row == 2 || row == 3 || row == 4 || row == 5 || row == 6 || row == 10; }

// Bytes in a row, rounded up to a multiple of four: 3 pixels of 16 bits take 6 bytes and get a
// stride of 8. The sum is 64-bit so that a huge width does not wrap before Create checks the size.
int64_t Stride(int32_t width, int32_t depth) { return (int64_t(width) * ((depth + 7) / 8) + 3) & ~int64_t(3); }

// Counts levels down to 1 x 1, with the shorter side staying at 1 once it gets there: 8 x 2 goes
// to 4 x 1, 2 x 1 and 1 x 1, which makes 4.
int32_t LevelCount(int32_t width, int32_t height) {
  int32_t n = 1;
  while (width > 1 || height > 1) {
    width = std::max(1, width >> 1);
    height = std::max(1, height >> 1);
    ++n;
  }
  return n;
}

// Applies the size limit first and the power of two second, so the result meets both: with a limit
// of 200 a side of 300 becomes 200, then 128.
int32_t FitSide(int32_t side) {
  if (g_settings.largestSide > 0) side = std::min(side, g_settings.largestSide);
  if (g_settings.powersOfTwo && side > 0) {
    // Finds the largest power of two not above side. Comparing with half of side keeps the shift
    // from overflowing near the top of the int range.
    int32_t p = 1;
    while (p <= side / 2) p <<= 1;
    side = p;
  }
  return side;
}

// Builds the value byte by byte, low byte first, so the address needs no alignment. Any depth
// other than 8 or 16 reads four bytes.
uint32_t ReadPixel(const uint8_t* at, int32_t depth) {
  switch (depth) {
    case 8:
      return at[0];
    case 16:
      return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8;
    default:
      return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
             static_cast<uint32_t>(at[3]) << 24;
  }
}

// The inverse of ReadPixel: the low byte goes first and bits above the depth are dropped, so
// 0x1234 at 16 bits is stored as 34 12.
void WritePixel(uint8_t* at, int32_t depth, uint32_t value) {
  const int32_t bytes = depth / 8;
  for (int32_t i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// ---- raster creation ----------------------------------------------------

// Completes the format of the creation flags for the raster's type: the
// row, the palette bit and the depth. False when the device cannot make it
// (with an error for a type or row it never makes).
bool CompleteFormat(uint32_t flags, uint8_t* format, int32_t* depth) {
  const uint32_t type = flags & kRasterTypeMask;
  int32_t row = static_cast<int32_t>((flags >> 8) & 0x0F);
  // Only the mip bits are carried over here; the palette bit is added below once the device is
  // known to accept it.
  uint8_t extra = static_cast<uint8_t>((flags >> 8) & (kRasterHasAutoMipmaps | kRasterHasMipmaps));
  const bool palette = (flags & (kRasterFormatPal8 | kRasterFormatPal4)) != 0;
  switch (type) {
    case kRasterNormal:
    case kRasterTexture:
      if (palette) {
        // Refused without an error, because this depends on the settings rather than on a format
        // the device never makes.
        if (!g_settings.palettes) return false;
        if (row == 0) row = 5;
        if (row != 5 && row != 6) return false;
        *format = static_cast<uint8_t>(row | kRasterHasPal8 | extra);
        *depth = 8;
        return true;
      }
      // Row 0 means the caller left the choice open; each raster type has its own default row.
      if (row == 0) row = 5;
      if (!ColourRow(row)) {
        Raise(kErrorRasterFormat);
        return false;
      }
      *format = static_cast<uint8_t>(row | extra);
      *depth = RowDepth(row);
      return true;
    case kRasterZBuffer:
      // Z-buffers and cameras leave out the mip bits, so a request for mip levels is dropped for
      // them without an error.
      if (row == 0) row = 9;
      if (row != 7 && row != 9) {
        Raise(kErrorRasterFormat);
        return false;
      }
      *format = static_cast<uint8_t>(row);
      *depth = RowDepth(row);
      return true;
    case kRasterCamera:
      if (row == 0) row = 6;
      if (row != 6) {
        Raise(kErrorRasterFormat);
        return false;
      }
      *format = static_cast<uint8_t>(row);
      *depth = 32;
      return true;
    case kRasterCameraTexture:
      if (row == 0) row = 6;
      // A camera texture takes the colour rows of 16 or 32 bits only, which rules out palettes and
      // the 8-bit row 4.
      if (palette || !ColourRow(row) || row == 4) {
        Raise(kErrorRasterFormat);
        return false;
      }
      *format = static_cast<uint8_t>(row | extra);
      *depth = RowDepth(row);
      return true;
    default:
      Raise(kErrorRasterFormat);
      return false;
  }
}

// Fills in the raster's format, fits its size, allocates zeroed levels and registers the record.
// The caller sets width and height beforehand and must read them again afterwards, since fitting
// may have made them smaller.
int32_t Create(Raster* raster, uint32_t flags) {
  if (raster->width < 0 || raster->height < 0) {
    Raise(kErrorBadArgument);
    return 0;
  }
  uint8_t format = 0;
  int32_t depth = 0;
  if (!CompleteFormat(flags, &format, &depth)) return 0;
  const uint8_t type = static_cast<uint8_t>(flags & kRasterTypeMask);
  raster->type = type;
  raster->flags = static_cast<uint8_t>(flags & 0xF8);
  raster->format = format;
  raster->depth = depth;
  // An empty raster is valid but gets no storage. It can later be turned into a view by
  // StdSubRaster.
  if (raster->width == 0 || raster->height == 0) raster->flags |= kRasterDontAllocate;
  if (type == kRasterCamera) {
    raster->requestedWidth = raster->width;
    raster->requestedHeight = raster->height;
  }
  // Only these types are fitted to the settings; z-buffers and cameras keep the exact size asked
  // for.
  if ((raster->flags & kRasterDontAllocate) == 0 &&
      (type == kRasterNormal || type == kRasterTexture || type == kRasterCameraTexture)) {
    raster->width = std::max(1, FitSide(raster->width));
    raster->height = std::max(1, FitSide(raster->height));
  }
  raster->stride = static_cast<int32_t>(Stride(raster->width, raster->depth));
  auto device = std::make_unique<DeviceRaster>();
  // A raster starts as its own root; StdSubRaster changes this for views.
  device->root = raster;
  if ((raster->flags & kRasterDontAllocate) == 0) {
    // Computed in 64 bits so that the limit is compared with the real size and not with a wrapped
    // one.
    const int64_t bytes = Stride(raster->width, depth) * raster->height;
    if (raster->width > kImageMaxSide || raster->height > kImageMaxSide || bytes > kImageMaxBytes) {
      Raise(kErrorOutOfMemory);
      return 0;
    }
    const bool mips = (format & kRasterHasMipmaps) != 0 && type != kRasterZBuffer && type != kRasterCamera;
    const int32_t levels = mips ? LevelCount(raster->width, raster->height) : 1;
    for (int32_t l = 0; l < levels; ++l) {
      const int32_t w = std::max(1, raster->width >> l), h = std::max(1, raster->height >> l);
      // Each level has its own buffer with its own stride. A 5 x 3 raster of 16 bits has levels of
      // 12 x 3, 4 x 1 and 4 x 1 bytes.
      device->levels.emplace_back(static_cast<size_t>(Stride(w, depth) * h), 0);
    }
    if (format & kRasterHasPal8) device->palette.assign(256 * 4, 0);
  }
  // Registered last, so a creation that fails above leaves no record behind. An earlier record
  // under the same address is replaced and its storage freed.
  g_rasters[raster] = std::move(device);
  return 1;
}

// ---- locks ----------------------------------------------------------------

int32_t Lock(void** out, Raster* raster, int32_t value) {
  // The low byte of value is the lock mode and the next byte the mip level, so 0x0201 asks for
  // level 2 with mode 1. A second lock is refused, as it would overwrite the saved size that
  // Unlock needs.
  DeviceRaster* d = Find(raster);
  if (d == nullptr || d->locked || raster->pixels != nullptr) {
    Raise(kErrorRasterLock);
    return 0;
  }
  DeviceRaster* root = Find(d->root);
  const int32_t level = (value >> 8) & 0xFF;
  // A raster without storage has no levels, so even level 0 fails here.
  if (root == nullptr || level >= static_cast<int32_t>(root->levels.size())) {
    Raise(kErrorRasterLock);
    return 0;
  }
  uint8_t* base = root->levels[static_cast<size_t>(level)].data();
  int32_t stride;
  if (raster != d->root) {
    // A view must lie inside its parent's pixels.
    const Raster* parent = d->root;
    // Views exist at level 0 only, since their offsets are counted in full-size pixels.
    if (level != 0 || raster->offsetX < 0 || raster->offsetY < 0 || raster->offsetX + raster->width > parent->width ||
        raster->offsetY + raster->height > parent->height) {
      Raise(kErrorRasterLock);
      return 0;
    }
    // A view steps by the parent's stride, because its rows lie inside the parent's longer rows.
    // With a stride of 32 and 16-bit pixels, offset (2, 3) starts at byte 3 x 32 + 2 x 2 = 100.
    stride = static_cast<int32_t>(Stride(parent->width, parent->depth));
    base += int64_t(raster->offsetY) * stride + int64_t(raster->offsetX) * (parent->depth / 8);
  } else {
    stride = static_cast<int32_t>(Stride(std::max(1, raster->width >> level), raster->depth));
  }
  d->locked = true;
  d->lockedLevel = level;
  d->lockMode = value & 0xFF;
  // Saved before the header is changed below; the order matters, as Unlock has no other source for
  // the full size.
  d->savedWidth = raster->width;
  d->savedHeight = raster->height;
  d->savedStride = raster->stride;
  // While locked, a root shows the size of the chosen level: 64 pixels wide at level 2 reads as
  // 16. A view keeps its own size.
  if (raster == d->root) {
    raster->width = std::max(1, raster->width >> level);
    raster->height = std::max(1, raster->height >> level);
  }
  raster->stride = stride;
  raster->pixels = base;
  raster->privateFlags |= static_cast<uint8_t>(((value & kRasterLockRead) ? kRasterLockedRead : 0) |
                                               ((value & kRasterLockWrite) ? kRasterLockedWrite : 0));
  *out = base;
  return 1;
}

int32_t Unlock(Raster* raster) {
  DeviceRaster* d = Find(raster);
  if (d == nullptr || !d->locked) {
    Raise(kErrorRasterUnlock);
    return 0;
  }
  // The lock is undone completely before the mip levels are rebuilt below, so the rebuild sees the
  // full-size header and is not turned away by Lock. lockMode and lockedLevel keep their values
  // for that test.
  d->locked = false;
  raster->width = d->savedWidth;
  raster->height = d->savedHeight;
  raster->stride = d->savedStride;
  raster->pixels = nullptr;
  raster->privateFlags &= static_cast<uint8_t>(~(kRasterLockedRead | kRasterLockedWrite));
  // Writing level 0 of a raster with automatic mip levels rebuilds the rest.
  if ((d->lockMode & kRasterLockWrite) && d->lockedLevel == 0 && raster == d->root &&
      (raster->format & kRasterHasAutoMipmaps))
    TextureGenerateRasterMipmaps(raster, nullptr);
  return 1;
}

// Works on the root's palette, so a view and its root share one set of entries. The pixels need
// not be locked.
int32_t LockPalette(void** out, Raster* raster, int32_t mode) {
  DeviceRaster* d = Find(raster);
  DeviceRaster* root = d != nullptr ? Find(d->root) : nullptr;
  if (root == nullptr || root->palette.empty() || d->paletteLocked) {
    Raise(kErrorRasterLock);
    return 0;
  }
  d->paletteLocked = true;
  raster->palette = root->palette.data();
  // The read flag is set whatever the mode; the write flag is added only for a write lock.
  raster->privateFlags |= static_cast<uint8_t>(kRasterPaletteLockedRead |
                                               ((mode & kRasterLockWrite) ? kRasterPaletteLockedWrite : 0));
  *out = root->palette.data();
  return 1;
}

int32_t UnlockPalette(Raster* raster) {
  DeviceRaster* d = Find(raster);
  if (d == nullptr || !d->paletteLocked) {
    Raise(kErrorRasterUnlock);
    return 0;
  }
  d->paletteLocked = false;
  raster->palette = nullptr;
  raster->privateFlags &= static_cast<uint8_t>(~(kRasterPaletteLockedRead | kRasterPaletteLockedWrite));
  return 1;
}

// Locks level 0 (and the palette) for a conversion unless the caller holds
// a lock; Release undoes only what Hold did.
struct Hold {
  // The flags record what this object locked itself, so a lock held by the caller survives the
  // conversion. Users must test ok before touching pixels or palette.
  Raster* raster;
  bool pixels = false;
  bool palette = false;
  bool ok = true;
  Hold(Raster* r, int32_t mode) : raster(r) {
    void* out = nullptr;
    // If the caller already holds a lock, its level is used as it stands and the raster's size is
    // the size of that level.
    if (r->pixels == nullptr) {
      if (Lock(&out, r, mode) == 0) {
        ok = false;
        return;
      }
      pixels = true;
    }
    if ((r->format & kRasterHasPal8) && r->palette == nullptr) {
      // When this fails after the pixels were locked, pixels is already true and the destructor
      // still releases them.
      if (LockPalette(&out, r, mode) == 0) {
        ok = false;
        return;
      }
      palette = true;
    }
  }
  ~Hold() {
    // The palette goes first because Unlock may start the mip rebuild, and LockPalette refuses a
    // palette that is still locked.
    if (palette) UnlockPalette(raster);
    if (pixels) Unlock(raster);
  }
};

// ---- clears -------------------------------------------------------------

void Fill(Raster* raster, const Rect& rect, int32_t value) {
  // Writes straight into level 0 without taking a lock. The value is a pixel already packed in the
  // raster's format, not a colour.
  DeviceRaster* d = Find(raster);
  if (d == nullptr) return;
  DeviceRaster* root = Find(d->root);
  if (root == nullptr || root->levels.empty()) return;
  // Clips the rectangle to the raster: x = -2 with w = 5 covers columns 0 to 2. The right and
  // bottom edges are summed in 64 bits so that large sizes do not wrap.
  const int32_t x0 = std::max(0, rect.x), y0 = std::max(0, rect.y);
  const int64_t x1 = std::min<int64_t>(raster->width, int64_t(rect.x) + rect.w);
  const int64_t y1 = std::min<int64_t>(raster->height, int64_t(rect.y) + rect.h);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      // The lookup adds a view's offset and returns null outside the root, so a view that hangs
      // over the edge is simply cut off.
      uint8_t* at = MemoryDevicePixelAt(raster, 0, x, y);
      if (at != nullptr) WritePixel(at, raster->depth, static_cast<uint32_t>(value));
    }
}

// ---- format choice --------------------------------------------------------

bool PaletteEntriesUsedOpaque(const Image* image) {
  // Only entries that some pixel refers to count, so a transparent but unused entry does not force
  // a format with alpha. Both 4-bit and 8-bit images hold one index per byte.
  const int32_t entries = 1 << image->depth;
  std::vector<bool> used(static_cast<size_t>(entries), false);
  for (int32_t y = 0; y < image->height; ++y) {
    const uint8_t* row = image->pixels + int64_t(y) * image->stride;
    // The mask keeps a stray index inside the table: 16 entries for depth 4, 256 for depth 8.
    for (int32_t x = 0; x < image->width; ++x) used[static_cast<size_t>(row[x] & (entries - 1))] = true;
  }
  for (int32_t i = 0; i < entries; ++i)
    if (used[static_cast<size_t>(i)] && image->palette[4 * i + 3] != 255) return false;
  return true;
}

// Expects a 32-bit image, whose fourth byte in each pixel is alpha. Stops at the first pixel that
// is not fully opaque.
bool PixelsOpaque(const Image* image) {
  for (int32_t y = 0; y < image->height; ++y) {
    const uint8_t* row = image->pixels + int64_t(y) * image->stride;
    for (int32_t x = 0; x < image->width; ++x)
      if (row[4 * x + 3] != 255) return false;
  }
  return true;
}

// The format (bits 8..15) the device picks for an image.
uint32_t ChooseFormat(const Image* image, bool palettesAllowed) {
  // 0x600 is row 6, which stores no alpha of its own, and 0x500 is row 5, which does. These are
  // also the only rows CompleteFormat accepts with a palette.
  if (image->depth == 32) return PixelsOpaque(image) ? 0x600 : 0x500;
  const uint32_t row = PaletteEntriesUsedOpaque(image) ? 0x600 : 0x500;
  return g_settings.palettes && palettesAllowed ? (row | kRasterFormatPal8) : row;
}

// Describes the raster that would suit the image, writing size, type and format into record
// without allocating or registering anything.
int32_t FindRasterFormat(Raster* record, const Image* image, uint32_t flags) {
  if (image == nullptr || image->pixels == nullptr ||
      ((image->depth == 4 || image->depth == 8) && image->palette == nullptr)) {
    Raise(kErrorNullArgument);
    return 0;
  }
  if (image->depth != 4 && image->depth != 8 && image->depth != 32) {
    Raise(kErrorDepthUnsupported);
    return 0;
  }
  const uint32_t type = flags & kRasterTypeMask;
  record->width = image->width;
  record->height = image->height;
  record->pixels = nullptr;
  // Z-buffers and cameras keep the caller's flags and the image's exact size; the other types get
  // a format chosen from the image.
  uint32_t full = flags;
  if (type == kRasterNormal || type == kRasterTexture || type == kRasterCameraTexture) {
    record->width = std::max(1, FitSide(image->width));
    record->height = std::max(1, FitSide(image->height));
    // The caller's row and palette bits are dropped in favour of the chosen ones, while the type,
    // bits 3 to 7 and the mip requests are kept. Camera textures get no palette because
    // CompleteFormat would refuse it.
    full = type | (flags & 0xF8) | ChooseFormat(image, type != kRasterCameraTexture) |
           (flags & (kRasterFormatAutoMipmap | kRasterFormatMipmap));
  } else if (type != kRasterZBuffer && type != kRasterCamera) {
    Raise(kErrorRasterFormat);
    return 0;
  }
  uint8_t format = 0;
  int32_t depth = 0;
  if (!CompleteFormat(full, &format, &depth)) return 0;
  record->type = static_cast<uint8_t>(type);
  record->flags = static_cast<uint8_t>(full & 0xF8);
  record->format = format;
  record->depth = depth;
  return 1;
}

// ---- image conversions ------------------------------------------------------

int32_t ImageFromRaster(Image* image, Raster* raster) {
  // Copies the locked level into an image the caller has already allocated. An 8-bit image needs
  // an 8-bit raster; a 32-bit image takes every depth the device keeps.
  if (image == nullptr || image->pixels == nullptr) {
    Raise(kErrorNullArgument);
    return 0;
  }
  if (image->depth != 32 && image->depth != 8) {
    RaiseText(kErrorDeviceRaster, "Conversion from rasters to 4bit images is not supported");
    return 0;
  }
  if (image->depth == 8 && raster->depth != 8) {
    RaiseText(kErrorDeviceRaster, "Conversion from non palettised rasters to 8bit images is not supported");
    return 0;
  }
  Hold hold(raster, kRasterLockRead);
  if (!hold.ok) return 0;
  // Checked after the lock, since a level locked by the caller changes the raster's width and
  // height. Nothing is scaled in this direction.
  if (image->width != raster->width || image->height != raster->height) {
    Raise(kErrorImageSizesDiffer);
    return 0;
  }
  const int32_t row = RowOf(raster->format);
  const bool palettised = (raster->format & kRasterHasPal8) != 0;
  // Without a palette, 8-bit pixels have a meaning only as the grey levels of row 4.
  if (raster->depth == 8 && !palettised && row != 4) {
    Raise(kErrorConversionUnsupported);
    return 0;
  }
  if (raster->depth != 8 && raster->depth != 16 && raster->depth != 32) {
    Raise(kErrorConversionUnsupported);
    return 0;
  }
  // Indices are copied row by row because the two strides may differ.
  if (image->depth == 8) {
    for (int32_t y = 0; y < image->height; ++y)
      std::memcpy(image->pixels + int64_t(y) * image->stride, raster->pixels + int64_t(y) * raster->stride,
                  static_cast<size_t>(image->width));
    for (int32_t i = 0; i < 256; ++i) {
      uint8_t* entry = image->palette + 4 * i;
      if (palettised) {
        std::memcpy(entry, raster->palette + 4 * i, 4);
      } else {
        // A grey raster has no palette, so the image gets a ramp in which index i is the opaque
        // grey i, making the copied bytes valid indices.
        entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
        entry[3] = 255;
      }
    }
    return 1;
  }
  for (int32_t y = 0; y < image->height; ++y) {
    const uint8_t* in = raster->pixels + int64_t(y) * raster->stride;
    uint8_t* out = image->pixels + int64_t(y) * image->stride;
    for (int32_t x = 0; x < image->width; ++x, out += 4) {
      // A 32-bit image receives the palette entry each index points to, or the pixel unpacked from
      // its row.
      if (palettised) {
        std::memcpy(out, raster->palette + 4 * in[x], 4);
      } else {
        MemoryDeviceUnpackPixel(row, ReadPixel(in + int64_t(x) * (raster->depth / 8), raster->depth), out);
      }
    }
  }
  return 1;
}

// One row of 32-bit image pixels into a row of 32-bit raster words (the
// image and the raster never share memory, which lets the loop vectorise).
void SwizzleRow(uint8_t* __restrict out, const uint8_t* __restrict in, int32_t width, uint32_t alpha) {
  // Swaps red and blue: bytes 11 22 33 44 load as 0x44332211 and become 0x44112233. An alpha of
  // 0xFF000000 forces the pixel opaque, while 0 keeps the image's own alpha.
  for (int32_t x = 0; x < width; ++x) {
    uint32_t v;
    // Copying through memcpy avoids alignment and aliasing trouble on the byte buffers.
    std::memcpy(&v, in + 4 * x, 4);
    v = ((v >> 16) & 0xFFu) | (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | alpha;
    std::memcpy(out + 4 * x, &v, 4);
  }
}

// Expects the pixels and palette to be locked and the image to have the raster's size, both
// arranged by RasterFromImage.
bool WritePalettised(Raster* raster, const Image* image) {
  if (image->depth == 32) {
    Quantiser q;
    if (QuantiserCreate(&q) == 0) return false;
    // The palette is built in a local buffer and copied only on success, so a failed quantisation
    // leaves the raster's entries as they were.
    uint8_t palette[256 * 4] = {};
    const bool ok = QuantiserAddImage(&q, image, 1.0f) != 0 && QuantiserMakePalette(palette, 256, &q) > 0 &&
                    ImageMapToPalette(raster->pixels, raster->stride, 8, 0, &q, image) != 0;
    QuantiserDestroy(&q);
    if (ok) std::memcpy(raster->palette, palette, sizeof palette);
    return ok;
  }
  // Indexed images keep their indices and palette unchanged. A 4-bit image is widened first,
  // because the copy below takes 256 entries.
  Image* wide = image->depth == 4 ? ImageWidenTo8Bit(image) : nullptr;
  if (image->depth == 4 && wide == nullptr) return false;
  const Image* source = wide != nullptr ? wide : image;
  for (int32_t y = 0; y < source->height; ++y)
    std::memcpy(raster->pixels + int64_t(y) * raster->stride, source->pixels + int64_t(y) * source->stride,
                static_cast<size_t>(source->width));
  std::memcpy(raster->palette, source->palette, 256 * 4);
  ImageDestroy(wide);
  return true;
}

// Fills the locked level from an image of 4, 8 or 32 bits, scaling it if needed. One of three
// paths does the writing: the palette path, the direct swizzle for rows 5 and 6, or packing pixel
// by pixel.
int32_t RasterFromImage(Raster* raster, Image* image) {
  if (image == nullptr || image->pixels == nullptr || ((image->depth == 4 || image->depth == 8) && image->palette == nullptr)) {
    Raise(kErrorNullArgument);
    return 0;
  }
  if (image->depth != 4 && image->depth != 8 && image->depth != 32) {
    Raise(kErrorDepthUnsupported);
    return 0;
  }
  const int32_t row = RowOf(raster->format);
  const bool palettised = (raster->format & kRasterHasPal8) != 0;
  if (!(raster->depth == 8 && (palettised || row == 4)) && raster->depth != 16 && raster->depth != 32) {
    Raise(kErrorConversionUnsupported);
    return 0;
  }
  // Held until the function returns, so the pixels are complete before Unlock rebuilds any
  // automatic mip levels. The early returns below release it too.
  Hold hold(raster, kRasterLockWrite | 4);
  if (!hold.ok) return 0;
  Image* resized = nullptr;
  const Image* source = image;
  if (image->width != raster->width || image->height != raster->height) {
    // The scaled copy is 32-bit whatever the source was, so an indexed image that needs scaling is
    // quantised again for a palettised raster.
    resized = ImageConvertTo32Bit(image, raster->width, raster->height);
    if (resized == nullptr) return 0;
    source = resized;
  }
  bool ok = true;
  if (palettised) {
    ok = WritePalettised(raster, source);
  } else if (source->depth == 32 && (row == 5 || row == 6)) {
    // The common case in one pass: red, green, blue, alpha bytes to the
    // little-endian words of rows 5 and 6.
    // Read as little-endian words, a pixel is red | green << 8 | blue << 16
    // | alpha << 24 and becomes blue | green << 8 | red << 16 | alpha << 24.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are swizzled as little-endian words");
    // Row 6 promises opaque pixels, so its alpha byte is forced to 255; row 5 takes alpha from the
    // image.
    const uint32_t alpha = row == 6 ? 0xFF000000u : 0u;
    for (int32_t y = 0; y < source->height; ++y)
      SwizzleRow(raster->pixels + int64_t(y) * raster->stride, source->pixels + int64_t(y) * source->stride,
                 source->width, alpha);
  } else {
    // Palettised sources go through a table of their entries packed once.
    uint32_t table[256] = {};
    // Packs 16 or 256 entries up front, so the loop below needs only one lookup per pixel.
    if (source->depth != 32)
      for (int32_t i = 0; i < (1 << source->depth); ++i) MemoryDevicePackColour(row, source->palette + 4 * i, &table[i]);
    const int32_t bytes = raster->depth / 8;
    for (int32_t y = 0; y < source->height; ++y) {
      const uint8_t* in = source->pixels + int64_t(y) * source->stride;
      uint8_t* out = raster->pixels + int64_t(y) * raster->stride;
      for (int32_t x = 0; x < source->width; ++x, out += bytes) {
        uint32_t pixel = 0;
        if (source->depth == 32)
          MemoryDevicePackColour(row, in + 4 * x, &pixel);
        else
          pixel = table[in[x] & ((1 << source->depth) - 1)];
        WritePixel(out, raster->depth, pixel);
      }
    }
  }
  ImageDestroy(resized);
  return ok ? 1 : 0;
}

// ---- dispatch -------------------------------------------------------------

int32_t StdCreate(void*, void* source, int32_t value) { return Create(static_cast<Raster*>(source), static_cast<uint32_t>(value)); }

// Forgets the context first so that later clears do not use a dead raster. Erasing the record
// frees its levels and palette; a raster the device does not know is accepted as well.
int32_t StdDestroy(void*, void* source, int32_t) {
  auto* raster = static_cast<Raster*>(source);
  if (g_context == raster) g_context = nullptr;
  g_rasters.erase(raster);
  return 1;
}

// The row comes from bits 8 to 11 of value, so 0x600 packs for row 6; row 0 stands for row 5. The
// target is left alone on failure.
int32_t StdColourToPixel(void* target, void* source, int32_t value) {
  uint32_t pixel = 0;
  const int32_t row = (value >> 8) & 0x0F;
  if (!MemoryDevicePackColour(row == 0 ? 5 : row, static_cast<const uint8_t*>(source), &pixel)) {
    Raise(kErrorRasterFormat);
    return 0;
  }
  *static_cast<uint32_t*>(target) = pixel;
  return 1;
}

int32_t StdPixelToColour(void* target, void* source, int32_t value) {
  const uint32_t pixel = *static_cast<const uint32_t*>(source);
  auto* colour = static_cast<uint8_t*>(target);
  // For palettised formats the four bytes of the pixel are handed back unchanged as the colour,
  // with no palette lookup.
  if (value & (kRasterFormatPal8 | kRasterFormatPal4)) {
    std::memcpy(colour, &pixel, 4);
    return 1;
  }
  const int32_t row = (value >> 8) & 0x0F;
  if (!MemoryDeviceUnpackPixel(row == 0 ? 5 : row, pixel, colour)) {
    Raise(kErrorRasterFormat);
    return 0;
  }
  return 1;
}

int32_t StdImageFromRaster(void* target, void* source, int32_t) {
  return ImageFromRaster(static_cast<Image*>(target), static_cast<Raster*>(source));
}

int32_t StdRasterFromImage(void* target, void* source, int32_t) {
  return RasterFromImage(static_cast<Raster*>(target), static_cast<Image*>(source));
}

// Stores the pointer only; ownership and the texture's previous raster are left to the caller.
int32_t StdTextureSetRaster(void* target, void* source, int32_t) {
  static_cast<Texture*>(target)->raster = static_cast<Raster*>(source);
  return 1;
}

int32_t StdFindRasterFormat(void* target, void* source, int32_t value) {
  return FindRasterFormat(static_cast<Raster*>(target), static_cast<const Image*>(source), static_cast<uint32_t>(value));
}

// Null is allowed and leaves the clear functions without a target.
int32_t StdSetContext(void*, void* source, int32_t) {
  g_context = static_cast<Raster*>(source);
  return 1;
}

// Turns view into a window on parent's storage. The view's size and offsets are not set here; Lock
// checks them against the root each time.
int32_t StdSubRaster(void* target, void* source, int32_t) {
  auto* view = static_cast<Raster*>(target);
  auto* parent = static_cast<Raster*>(source);
  DeviceRaster* p = Find(parent);
  if (p == nullptr) return 0;
  view->stride = parent->stride;
  view->depth = parent->depth;
  view->type = parent->type;
  view->format = parent->format;
  DeviceRaster* v = Find(view);
  if (v == nullptr) {
    g_rasters[view] = std::make_unique<DeviceRaster>();
    v = Find(view);
  }
  // Storage the view may have had from its own creation is dropped, since its pixels now come from
  // the root.
  v->levels.clear();
  v->palette.clear();
  // Takes the parent's root rather than the parent, so a view of a view still needs one lookup.
  // Offsets are applied to that root directly and must be counted from it.
  v->root = p->root;
  return 1;
}

// Fails without an error when no context is set. The rectangle is in the context's own
// coordinates, and Fill clips it.
int32_t StdClearRect(void*, void* source, int32_t value) {
  if (g_context == nullptr) return 0;
  Fill(g_context, *static_cast<const Rect*>(source), value);
  return 1;
}

int32_t StdClear(void*, void*, int32_t value) {
  if (g_context == nullptr) return 0;
  Fill(g_context, Rect{0, 0, g_context->width, g_context->height}, value);
  return 1;
}

int32_t StdLock(void* target, void* source, int32_t value) {
  return Lock(static_cast<void**>(target), static_cast<Raster*>(source), value);
}

int32_t StdUnlock(void*, void* source, int32_t) { return Unlock(static_cast<Raster*>(source)); }

int32_t StdLockPalette(void* target, void* source, int32_t value) {
  return LockPalette(static_cast<void**>(target), static_cast<Raster*>(source), value);
}

int32_t StdUnlockPalette(void*, void* source, int32_t) { return UnlockPalette(static_cast<Raster*>(source)); }

// A view reports the levels of its root, and a raster without storage still reports 1.
int32_t StdGetMipLevels(void* target, void* source, int32_t) {
  DeviceRaster* d = Find(static_cast<Raster*>(source));
  DeviceRaster* root = d != nullptr ? Find(d->root) : nullptr;
  if (root == nullptr) return 0;
  *static_cast<int32_t*>(target) = std::max<int32_t>(1, static_cast<int32_t>(root->levels.size()));
  return 1;
}

// Camera updates, drawing and presenting have nothing to do in memory.
int32_t StdAccept(void*, void*, int32_t) { return 1; }

}  // namespace

// Packs red, green, blue, alpha bytes into a pixel of the given row by cutting off low bits.
// Returns false and leaves pixel alone for rows that hold no colour, such as 7 and 9.
bool MemoryDevicePackColour(int32_t row, const uint8_t c[4], uint32_t* pixel) {
  const uint32_t r = c[0], g = c[1], b = c[2], a = c[3];
  switch (row) {
    // Five bits per colour with alpha in bit 15, which is set from alpha 128 upwards.
    case 1:
      *pixel = (a & 0x80) << 8 | (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3;
      return true;
    // Five, six and five bits: red 255, green 128, blue 0 gives 0xF800 | 0x0400 = 0xFC00.
    case 2:
      *pixel = (r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3;
      return true;
    // Four bits each with alpha on top: red 0x12, green 0x34, blue 0x56, alpha 0x78 gives 0x7135.
    case 3:
      *pixel = (a & 0xF0) << 8 | (r & 0xF0) << 4 | (g & 0xF0) | b >> 4;
      return true;
    // A grey level with weights that add up to 100, then scaled by alpha because the row cannot
    // store it: opaque pure red gives 76, and white at alpha 128 gives 128.
    case 4:
      *pixel = ((g * 59 + b * 11 + r * 30) / 100) * a / 255;
      return true;
    case 5:
      *pixel = a << 24 | r << 16 | g << 8 | b;
      return true;
    case 6:
      *pixel = 0xFF000000u | r << 16 | g << 8 | b;
      return true;
    case 10:
      *pixel = (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3;
      return true;
    default:
      return false;
  }
}

// Shifts each field back to the top of its byte and leaves the lost low bits at zero, so a
// five-bit 31 comes back as 248, not 255.
bool MemoryDeviceUnpackPixel(int32_t row, uint32_t p, uint8_t c[4]) {
  switch (row) {
    case 1:
    case 10:
      c[0] = static_cast<uint8_t>((p >> 7) & 0xF8);
      c[1] = static_cast<uint8_t>((p >> 2) & 0xF8);
      c[2] = static_cast<uint8_t>((p << 3) & 0xFF);
      // Row 10 has the same colour layout but no alpha bit, so it is always opaque.
      c[3] = row == 10 || (p & 0x8000) ? 255 : 0;
      return true;
    case 2:
      c[0] = static_cast<uint8_t>((p >> 8) & 0xF8);
      c[1] = static_cast<uint8_t>((p >> 3) & 0xFC);
      c[2] = static_cast<uint8_t>((p << 3) & 0xFF);
      c[3] = 255;
      return true;
    case 3:
      c[0] = static_cast<uint8_t>((p >> 4) & 0xF0);
      c[1] = static_cast<uint8_t>(p & 0xF0);
      c[2] = static_cast<uint8_t>((p << 4) & 0xFF);
      // Full four-bit alpha becomes 255 instead of 240, so opaque pixels stay opaque after a round
      // trip; 7 becomes 112.
      c[3] = (p & 0xF000) == 0xF000 ? 255 : static_cast<uint8_t>((p >> 8) & 0xF0);
      return true;
    case 4:
      c[0] = c[1] = c[2] = static_cast<uint8_t>(p);
      c[3] = 255;
      return true;
    case 5:
    case 6:
      c[0] = static_cast<uint8_t>(p >> 16);
      c[1] = static_cast<uint8_t>(p >> 8);
      c[2] = static_cast<uint8_t>(p);
      // Row 6 ignores whatever the top byte holds and reports the pixel as opaque.
      c[3] = row == 6 ? 255 : static_cast<uint8_t>(p >> 24);
      return true;
    default:
      return false;
  }
}

// Affects later creations and format choices only; rasters that exist keep their size and format.
void MemoryDeviceSetSettings(const MemoryDeviceSettings& settings) { g_settings = settings; }

MemoryDeviceSettings MemoryDeviceGetSettings() { return g_settings; }

// Frees the storage of every raster, so pointers obtained from locks are invalid afterwards. The
// Raster objects themselves are not touched.
void MemoryDeviceReset() {
  g_rasters.clear();
  g_context = nullptr;
  g_settings = MemoryDeviceSettings();
}

// Sets only the slots named here and leaves the others as the caller had them.
void MemoryDeviceFillStandardFunctions(DeviceStandardFunctions* table) {
  DeviceStandardFunction* s = table->slots;
  s[kStdCameraBeginUpdate] = StdAccept;
  s[kStdColourToPixel] = StdColourToPixel;
  s[kStdPixelToColour] = StdPixelToColour;
  s[kStdRasterCreate] = StdCreate;
  s[kStdRasterDestroy] = StdDestroy;
  s[kStdImageFromRaster] = StdImageFromRaster;
  s[kStdRasterFromImage] = StdRasterFromImage;
  s[kStdTextureSetRaster] = StdTextureSetRaster;
  s[kStdImageFindRasterFormat] = StdFindRasterFormat;
  s[kStdCameraEndUpdate] = StdAccept;
  s[kStdRasterSetContext] = StdSetContext;
  s[kStdRasterSubRaster] = StdSubRaster;
  s[kStdRasterClearRect] = StdClearRect;
  s[kStdRasterClear] = StdClear;
  s[kStdRasterLock] = StdLock;
  s[kStdRasterUnlock] = StdUnlock;
  s[kStdRasterRender] = StdAccept;
  s[kStdRasterRenderScaled] = StdAccept;
  s[kStdRasterRenderFast] = StdAccept;
  s[kStdRasterShowRaster] = StdAccept;
  s[kStdCameraClear] = StdAccept;
  s[kStdRasterLockPalette] = StdLockPalette;
  s[kStdRasterUnlockPalette] = StdUnlockPalette;
  s[kStdRasterGetMipLevels] = StdGetMipLevels;
}

// Counts records, which includes views and rasters without storage.
size_t MemoryDeviceLiveRasters() { return g_rasters.size(); }

Raster* MemoryDeviceCurrentContext() { return g_context; }

// Finds a pixel without a lock, for a root or a view, and returns null when the raster, level or
// position does not exist. The pointer lasts only as long as the root's storage.
uint8_t* MemoryDevicePixelAt(Raster* raster, int32_t level, int32_t x, int32_t y) {
  DeviceRaster* d = Find(raster);
  if (d == nullptr) return nullptr;
  Raster* root = d->root;
  DeviceRaster* r = Find(root);
  if (r == nullptr || level < 0 || level >= static_cast<int32_t>(r->levels.size())) return nullptr;
  // The root's own size, whether or not it is locked at another level.
  const int32_t rootWidth = r->locked && root == raster ? r->savedWidth : root->width;
  const int32_t rootHeight = r->locked && root == raster ? r->savedHeight : root->height;
  const int32_t w = std::max(1, rootWidth >> level), h = std::max(1, rootHeight >> level);
  const int32_t ox = raster == root ? 0 : raster->offsetX, oy = raster == root ? 0 : raster->offsetY;
  // Negative coordinates are refused before the offset is added, so a view cannot reach left of or
  // above its origin. The upper bounds are those of the root's level, not of the view.
  if (x < 0 || y < 0 || ox + x >= w || oy + y >= h) return nullptr;
  // For a view at offset (4, 2) in a root 16 pixels wide with 32-bit pixels, pixel (1, 1) lies at
  // 3 x 64 + 5 x 4 = 212.
  return r->levels[static_cast<size_t>(level)].data() + int64_t(oy + y) * Stride(w, root->depth) +
         int64_t(ox + x) * (root->depth / 8);
}

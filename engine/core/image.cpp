// The image record and its pixel operations: allocation, copies and depth
// conversions, masks, gamma tables and box-filter resampling. A 4-bit
// pixel is masked to 0..15 wherever it indexes the 16-entry palette, since
// nothing stops a caller (or a file) from storing a larger byte.
#include "engine/core/image.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/core_modules.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"
#include "engine/core/plugin_registry.h"

namespace {

// Builds image records in two steps, first the record from a free list, then one heap block
// holding its rows and, at 4 and 8 bits, its palette behind them. Everything hangs on one module
// area found through an offset: until the module is opened, and again once it is closed, no image
// can be made or destroyed. The operations check their arguments, raise a core error and return
// null or 0 on most failures. Averaging works on 32-bit pixels only, so palettised images are
// expanded before they are resampled. A flag on the image records gamma correction and is carried
// along when depth conversion or resampling replaces the pixels.
enum : uint32_t {
  kImageHint = kHintObjectData | kModuleImages,
};

// ImageModuleOpen sizes the free list's entries by currentSize and ImageCreate clears that many
// bytes, so the size must be final before the module opens.
PluginRegistry g_imageRegistry = PluginRegistryMake(sizeof(Image));
// -1 while the module is closed; Area then gives null, which the functions below test for.
int32_t g_imageModuleOffset = -1;

ImageModuleArea* Area() {
  return g_imageModuleOffset >= 0 ? EngineModuleArea<ImageModuleArea>(g_imageModuleOffset) : nullptr;
}

void RaiseCore(uint32_t code) { ErrorRaise(kPluginIdCore, code); }

bool Palettised(int32_t depth) { return depth == 4 || depth == 8; }

// Four bytes a colour: 4 << 4 = 64 bytes for 16 colours, 4 << 8 = 1024 for 256, and 0 for depths
// without a palette.
int64_t PaletteBytes(int32_t depth) { return Palettised(depth) ? int64_t(4) << depth : 0; }

// The row bytes that carry pixels (the stride adds only padding).
int64_t RowBytes(int32_t width, int32_t depth) { return int64_t((depth + 7) >> 3) * width; }

// Points at the four bytes of a colour. At 4 bits a stored 0x1F is read as index 15, so at byte
// 60, and stays inside the 64-byte palette.
const uint8_t* PaletteEntry(const Image* image, uint8_t index) {
  return image->palette + 4 * (image->depth == 4 ? (index & 0x0F) : index);
}

}  // namespace

ImageModuleArea* ImageGetModuleArea() { return Area(); }

// Returns null when an allocation fails, after undoing through ImageModuleClose what was already
// made.
void* ImageModuleOpen(void* instance, int32_t offset, int32_t) {
  // Area works from this offset, so it is set before the first call to it.
  g_imageModuleOffset = offset;
  ImageModuleArea* area = Area();
  // Cleared before anything is allocated, so that a close after a partial open finds null, not
  // stray pointers, in the fields that were not reached.
  std::memset(static_cast<void*>(area), 0, sizeof *area);
  area->images = FreeListCreate(g_imageRegistry.currentSize, 16, 0, kHintEngine | kModuleImages);
  area->formatList = FreeListCreate(sizeof(ImageFileFormat), 8, 0, kHintEngine | kModuleImages);
  area->path = static_cast<char*>(EngineCalloc(256, 1, kHintEngine | kModuleImages));
  area->scratch = static_cast<char*>(EngineCalloc(256, 1, kHintEngine | kModuleImages));
  if (area->images == nullptr || area->formatList == nullptr || area->path == nullptr || area->scratch == nullptr) {
    RaiseCore(kErrorOutOfMemory);
    ImageModuleClose(instance, offset, 0);
    return nullptr;
  }
  area->pathCapacity = 256;
  area->scratchCapacity = 256;
  // Comes last because it writes into the area; gamma 1 gives tables that map each byte to itself.
  ImageSetGamma(1.0f);
  return instance;
}

// Images have to be destroyed before this call: afterwards ImageDestroy finds no area, returns 0
// and releases nothing. A second close returns at once for the same reason.
void* ImageModuleClose(void* instance, int32_t, int32_t) {
  ImageModuleArea* area = Area();
  if (area == nullptr) return instance;
  for (ImageFileFormat* format = area->formats; format != nullptr;) {
    // Read before the entry is given back, as its memory is no longer ours after that.
    ImageFileFormat* next = format->next;
    EngineFreeListFree(area->formatList, format);
    format = next;
  }
  area->formats = nullptr;
  EngineFree(area->path);
  EngineFree(area->scratch);
  // Destroyed only after the loop above, which still returns entries to this list.
  if (area->formatList != nullptr) FreeListDestroy(area->formatList);
  if (area->images != nullptr) FreeListDestroy(area->images);
  std::memset(static_cast<void*>(area), 0, sizeof *area);
  g_imageModuleOffset = -1;
  return instance;
}

PluginRegistry* ImageGetRegistry() { return &g_imageRegistry; }

int32_t ImageRegisterPlugin(int32_t size, uint32_t pluginId, void* (*constructor)(void*, int32_t, int32_t),
                            void* (*destructor)(void*, int32_t, int32_t),
                            void* (*copy)(void*, const void*, int32_t, int32_t)) {
  return PluginRegistryRegister(&g_imageRegistry, size, pluginId, constructor, destructor, copy);
}

int32_t ImageGetPluginOffset(uint32_t pluginId) { return PluginRegistryGetOffset(&g_imageRegistry, pluginId); }

// Makes the record alone; ImageAllocatePixels adds the storage. Any depth from 1 to 32 is accepted
// here, though the conversions below handle just 4, 8 and 32.
Image* ImageCreate(int32_t width, int32_t height, int32_t depth) {
  ImageModuleArea* area = Area();
  if (area == nullptr) {
    RaiseCore(kErrorWrongState);
    return nullptr;
  }
  if (width <= 0 || height <= 0 || depth <= 0 || depth > 32) {
    RaiseCore(kErrorBadArgument);
    return nullptr;
  }
  void* storage = EngineFreeListAlloc(area->images, kImageHint);
  if (storage == nullptr) {
    RaiseCore(ErrorCodeMake(kErrorOutOfMemory, g_imageRegistry.currentSize));
    return nullptr;
  }
  // Clears the whole entry, including what lies beyond Image itself. It has to precede the
  // construction below, or it would wipe the defaults that sets.
  std::memset(storage, 0, g_imageRegistry.currentSize);
  auto* image = new (storage) Image();
  image->width = width;
  image->height = height;
  image->depth = depth;
  // Runs once the sides and depth are set, so that plugin constructors can read them. On failure
  // the image owns no pixels yet, and only its entry has to go back.
  if (PluginRegistryConstructObject(&g_imageRegistry, image) == nullptr) {
    EngineFreeListFree(area->images, image);
    return nullptr;
  }
  return image;
}

// Takes null, which lets the error paths below pass on the result of a failed ImageCreate
// unchecked.
int32_t ImageDestroy(Image* image) {
  if (image == nullptr || Area() == nullptr) return 0;
  // Pixels the image merely points at are left to their owner. Plugin destructors run after this
  // line and must not read the pixels.
  if ((image->flags & kImageOwnsPixels) != 0) EngineFree(image->pixels);
  PluginRegistryDestructObject(&g_imageRegistry, image);
  EngineFreeListFree(Area()->images, image);
  return 1;
}

// Rounds a row up to a multiple of four bytes. A 4-bit pixel takes a whole byte, so 5 pixels at 4
// or 8 bits need 5 bytes and get a stride of 8; at 24 bits 15 bytes become 16.
int64_t ImageStrideFor(int32_t width, int32_t depth) { return (RowBytes(width, depth) + 3) & ~int64_t(3); }

// Pixels and palette share one block, so a single free releases both. For 5 x 3 at 8 bits the
// stride is 8, the palette starts at byte 24 and the block has 1048 bytes. The contents of an
// earlier block are not carried over.
Image* ImageAllocatePixels(Image* image) {
  if (image == nullptr) return nullptr;
  // The sides are checked before they are multiplied: two sides near
  // 2^31 at 32 bits a pixel make a product beyond even 64 bits.
  if (image->width > kImageMaxSide || image->height > kImageMaxSide) {
    RaiseCore(ErrorCodeMake(kErrorOutOfMemory, image->width, image->height));
    return nullptr;
  }
  const int64_t stride = ImageStrideFor(image->width, image->depth);
  const int64_t bytes = stride * image->height + PaletteBytes(image->depth);
  if (bytes > kImageMaxBytes) {
    RaiseCore(ErrorCodeMake(kErrorOutOfMemory, bytes));
    return nullptr;
  }
  // Zeroed: rows a file leaves unwritten and palette entries it does not
  // fill must not show what the heap held before.
  auto* block = static_cast<uint8_t*>(EngineCalloc(static_cast<size_t>(bytes), 1, kImageHint));
  if (block == nullptr) {
    RaiseCore(ErrorCodeMake(kErrorOutOfMemory, bytes));
    return nullptr;
  }
  // The old block goes only once the new one exists: after any failure above, the image still has
  // its former pixels, stride and palette. ImageApplyMask relies on this.
  if ((image->flags & kImageOwnsPixels) != 0) EngineFree(image->pixels);
  image->stride = static_cast<int32_t>(stride);
  image->pixels = block;
  image->palette = Palettised(image->depth) ? block + stride * image->height : nullptr;
  image->flags |= kImageOwnsPixels;
  return image;
}

// Borrowed pixels are only detached. The palette pointer is dropped too, since in an owned block
// it points into the memory just freed.
Image* ImageFreePixels(Image* image) {
  if (image == nullptr) return nullptr;
  if ((image->flags & kImageOwnsPixels) != 0) EngineFree(image->pixels);
  image->pixels = nullptr;
  image->palette = nullptr;
  // Without this a later ImageDestroy or ImageAllocatePixels would take the image for an owner
  // still.
  image->flags &= ~uint32_t(kImageOwnsPixels);
  return image;
}

// Needs equal depths and sizes, and pixels on both sides. The gamma mark is not copied;
// ImageConvertDepth sees to that.
int32_t ImageCopyPixels(Image* destination, const Image* source) {
  if (destination == nullptr || source == nullptr || destination->pixels == nullptr || source->pixels == nullptr) {
    RaiseCore(kErrorNullArgument);
    return 0;
  }
  if (destination->depth != source->depth) {
    RaiseCore(kErrorDepthUnsupported);
    return 0;
  }
  if (destination->width != source->width || destination->height != source->height) {
    RaiseCore(kErrorImageSizesDiffer);
    return 0;
  }
  // A palette missing on either side is no error: the index bytes are then copied alone.
  if (source->depth <= 8 && source->palette != nullptr && destination->palette != nullptr)
    std::memcpy(destination->palette, source->palette, static_cast<size_t>(PaletteBytes(source->depth)));
  // Rows are copied one at a time because the two strides may differ; padding bytes are left
  // alone.
  const size_t row = static_cast<size_t>(RowBytes(source->width, source->depth));
  for (int32_t y = 0; y < source->height; ++y)
    std::memcpy(destination->pixels + int64_t(y) * destination->stride, source->pixels + int64_t(y) * source->stride,
                row);
  return 1;
}

// Widens 4 bits to 8 or 32, and 8 bits to 32; there is no way back to fewer bits.
int32_t ImageConvertPixels(Image* destination, const Image* source) {
  if (destination == nullptr || source == nullptr) {
    RaiseCore(kErrorNullArgument);
    return 0;
  }
  const int32_t from = source->depth, to = destination->depth;
  // Equal depths count as success with nothing copied, so a caller that wants the pixels moved
  // must use ImageCopyPixels, as ImageConvertDepth does.
  if (from == to && (from == 4 || from == 8 || from == 32)) return 1;
  const bool known = (from == 4 && to == 8) || (from == 4 && to == 32) || (from == 8 && to == 32);
  if (!known) {
    RaiseCore(kErrorDepthUnsupported);
    return 0;
  }
  if (destination->width != source->width || destination->height != source->height) {
    RaiseCore(kErrorImageSizesDiffer);
    return 0;
  }
  if (destination->pixels == nullptr || source->pixels == nullptr || source->palette == nullptr) {
    RaiseCore(kErrorNullArgument);
    return 0;
  }
  for (int32_t y = 0; y < source->height; ++y) {
    const uint8_t* in = source->pixels + int64_t(y) * source->stride;
    uint8_t* out = destination->pixels + int64_t(y) * destination->stride;
    if (to == 8) {
      for (int32_t x = 0; x < source->width; ++x) out[x] = in[x] & 0x0F;
    } else {
      // All four bytes of the colour are copied, so the palette's alpha becomes the pixel's.
      for (int32_t x = 0; x < source->width; ++x) std::memcpy(out + 4 * x, PaletteEntry(source, in[x]), 4);
    }
  }
  // The index bytes mean nothing without their colours.
  if (to == 8 && destination->palette != nullptr) std::memcpy(destination->palette, source->palette, 64);
  return 1;
}

// Meant for a 4-bit image that is not null: the pointer is read unchecked, and for 8 bits
// ImageConvertPixels would report success without copying any pixels. The caller owns the result.
Image* ImageWidenTo8Bit(const Image* image) {
  Image* wide = ImageCreate(image->width, image->height, 8);
  if (wide == nullptr || ImageAllocatePixels(wide) == nullptr || ImageConvertPixels(wide, image) == 0) {
    ImageDestroy(wide);
    return nullptr;
  }
  std::memset(wide->palette, 0, 256 * 4);
  // The widened indices are 0 to 15, so these 16 colours are all the pixels refer to; the other
  // 240 entries stay zero.
  std::memcpy(wide->palette, image->palette, 16 * 4);
  wide->flags |= image->flags & kImageGammaCorrected;
  return wide;
}

// Returns nothing: a failed copy or conversion shows only in the raised error, and the
// destination's gamma mark then stays as it was.
void ImageConvertDepth(Image* destination, const Image* source) {
  if (destination == nullptr || source == nullptr) return;
  const int32_t ok = destination->depth == source->depth ? ImageCopyPixels(destination, source)
                                                          : ImageConvertPixels(destination, source);
  if (ok == 0) return;
  // The mark is replaced, not added to, because the destination's former pixels are gone and the
  // source's mark describes the new ones.
  destination->flags = (destination->flags & ~uint32_t(kImageGammaCorrected)) |
                       (source->flags & kImageGammaCorrected);
}

// Sets alpha to the largest of the three colour bytes: 10, 200, 30 gets alpha 200. Other depths,
// or an image without the needed storage, come back unchanged and without an error.
Image* ImageMakeMask(Image* image) {
  if (image == nullptr) return nullptr;
  auto brightest = [](uint8_t* rgba) {
    uint8_t m = rgba[0] > rgba[1] ? rgba[0] : rgba[1];
    rgba[3] = m > rgba[2] ? m : rgba[2];
  };
  // Changing the 16 or 256 colours changes every pixel that uses them, so the index bytes need no
  // visit.
  if (Palettised(image->depth) && image->palette != nullptr) {
    for (int32_t i = 0; i < (1 << image->depth); ++i) brightest(image->palette + 4 * i);
  } else if (image->depth == 32 && image->pixels != nullptr) {
    for (int32_t y = 0; y < image->height; ++y)
      for (int32_t x = 0; x < image->width; ++x) brightest(image->pixels + int64_t(y) * image->stride + 4 * x);
  }
  return image;
}

// Gives the image the mask's alpha and leaves its colours alone. A palettised image becomes a
// 32-bit one in place, since pixels of the same index may need different alphas.
Image* ImageApplyMask(Image* image, const Image* mask) {
  if (image == nullptr || mask == nullptr) {
    RaiseCore(kErrorNullArgument);
    return nullptr;
  }
  if (image->width != mask->width || image->height != mask->height) {
    RaiseCore(kErrorImageSizesDiffer);
    return nullptr;
  }
  if (image->depth != 4 && image->depth != 8 && image->depth != 32) {
    RaiseCore(kErrorDepthUnsupported);
    return nullptr;
  }
  if (mask->pixels == nullptr || image->pixels == nullptr || (Palettised(mask->depth) && mask->palette == nullptr)) {
    RaiseCore(kErrorNullArgument);
    return nullptr;
  }
  if (mask->depth != 4 && mask->depth != 8 && mask->depth != 32) {
    RaiseCore(kErrorDepthUnsupported);
    return nullptr;
  }
  if (image->depth != 32) {
    // The copy keeps the old indices and palette, because allocating the 32-bit pixels below
    // replaces the block that holds them.
    Image* copy = ImageCreate(image->width, image->height, image->depth);
    if (copy == nullptr || ImageAllocatePixels(copy) == nullptr || ImageCopyPixels(copy, image) == 0) {
      ImageDestroy(copy);
      return nullptr;
    }
    const int32_t depth = image->depth;
    // Set before the allocation, which works out the stride and block size from it. If that fails,
    // the old pixels are still in place and restoring the depth makes the image whole again.
    image->depth = 32;
    if (ImageAllocatePixels(image) == nullptr) {
      image->depth = depth;
      ImageDestroy(copy);
      return nullptr;
    }
    ImageConvertPixels(image, copy);
    ImageDestroy(copy);
  }
  for (int32_t y = 0; y < image->height; ++y) {
    uint8_t* out = image->pixels + int64_t(y) * image->stride;
    const uint8_t* in = mask->pixels + int64_t(y) * mask->stride;
    for (int32_t x = 0; x < image->width; ++x)
      out[4 * x + 3] = mask->depth == 32 ? in[4 * x + 3] : PaletteEntry(mask, in[x])[3];
  }
  return image;
}

namespace {

// 1/255 and 1/65536, rounded to float.
constexpr float kByteToUnit = 0.003921569f;
constexpr float kFixedToUnit = 1.5258789e-5f;

// One destination pixel's span on a source axis, in 1/65536 of a pixel:
// the first and last source pixels and their covered fractions.
struct Span {
  // Both ends are included. Pixels strictly between them weigh 1, and all the weights add up to
  // width, which is what makes dividing by it an average.
  int32_t first, last;
  float firstWeight, lastWeight, width;
};

// With a step of 131072 (halving), index 0 runs from 0 to 131071: pixels 0 and 1, weights 1 and
// 65535/65536, width 131071/65536.
Span SpanOf(int64_t index, int64_t step) {
  const int64_t start = index * step;
  // One unit short of the next span's start, so that a span ending on a pixel boundary does not
  // reach into the following pixel, which at the edge would lie outside the source.
  const int64_t end = (index + 1) * step - 1;
  Span span;
  span.first = static_cast<int32_t>(start >> 16);
  span.last = static_cast<int32_t>(end >> 16);
  span.width = static_cast<float>(end - start) * kFixedToUnit;
  if (span.first == span.last) {
    span.firstWeight = span.width;
    span.lastWeight = 0.0f;
  } else {
    span.firstWeight = static_cast<float>(((int64_t(span.first) + 1) << 16) - start) * kFixedToUnit;
    span.lastWeight = static_cast<float>(end - (int64_t(span.last) << 16)) * kFixedToUnit;
  }
  return span;
}

float WeightAt(const Span& span, int32_t i) {
  // Tested before last: when both are the same pixel, firstWeight holds the whole cover and
  // lastWeight is 0.
  if (i == span.first) return span.firstWeight;
  if (i == span.last) return span.lastWeight;
  return 1.0f;
}

// trunc(source / destination x 65536), refused when 0 or past 31 bits.
bool StepFor(int32_t source, int32_t destination, int64_t* step) {
  if (destination <= 0 || source <= 0) return false;
  const double exact = static_cast<double>(source) / destination * 65536.0;
  // Refuses 1 pixel spread over 65537, whose step would truncate to 0, and 32768 squeezed into 1,
  // whose step is exactly 2^31. Truncating keeps spans inside the source: 10 to 3 gives 218453,
  // and the last span ends at 655358, in pixel 9.
  if (!(exact >= 1.0) || exact >= 2147483648.0) return false;
  *step = static_cast<int64_t>(exact);
  return true;
}

// Rounds to nearest, so 0.5 gives 128. The limits are checked before the cast, as converting a
// float outside the byte's range is undefined; the negated test also turns a NaN into 0.
uint8_t ToByte(float value) {
  const float scaled = value * 255.0f + 0.5f;
  if (!(scaled > 0.0f)) return 0;
  return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

}  // namespace

// Each destination pixel is the weighted mean of the source pixels it covers, first along the row,
// then down the rows. Alpha is averaged like a colour and does not weight the others, so a
// transparent pixel's colour counts in full.
Image* ImageResample(Image* destination, const Image* source) {
  if (destination == nullptr || source == nullptr || destination->pixels == nullptr || source->pixels == nullptr) {
    RaiseCore(kErrorNullArgument);
    return nullptr;
  }
  if (destination->depth != 32 || source->depth != 32) {
    RaiseCore(kErrorDepthUnsupported);
    return nullptr;
  }
  int64_t xStep = 0, yStep = 0;
  if (!StepFor(source->width, destination->width, &xStep) || !StepFor(source->height, destination->height, &yStep)) {
    RaiseCore(kErrorBadArgument);
    return nullptr;
  }
  // The columns' spans and their weights are the same on every row, and a
  // byte's value as a unit the same everywhere: both are worked out once.
  // The sums are made in the same order, with the same operations, as a
  // pixel-by-pixel walk would make them, so the result is the same to the
  // byte (mipmaps built from it must not change).
  const int32_t width = destination->width;
  std::vector<Span> columns(static_cast<size_t>(width));
  std::vector<int32_t> weightStart(static_cast<size_t>(width) + 1);
  std::vector<float> weights;
  for (int32_t i = 0; i < width; ++i) {
    columns[i] = SpanOf(i, xStep);
    // Column i's weights lie from weightStart[i] up to weightStart[i + 1]. Shrinking 4 pixels to 2
    // gives starts of 0, 2 and 4; the extra last element closes the final column.
    weightStart[i] = static_cast<int32_t>(weights.size());
    for (int32_t x = columns[i].first; x <= columns[i].last; ++x) weights.push_back(WeightAt(columns[i], x));
  }
  weightStart[width] = static_cast<int32_t>(weights.size());
  float unit[256];
  for (int v = 0; v < 256; ++v) unit[v] = static_cast<float>(v) * kByteToUnit;
  std::vector<float> sums(static_cast<size_t>(width) * 4);
  float* const sum = sums.data();
  const float* const weight = weights.data();
  const int32_t* const starts = weightStart.data();
  for (int32_t j = 0; j < destination->height; ++j) {
    const Span rows = SpanOf(j, yStep);
    std::fill(sums.begin(), sums.end(), 0.0f);
    for (int32_t y = rows.first; y <= rows.last; ++y) {
      const float rowWeight = WeightAt(rows, y);
      // Happens when a span ends exactly on its last row's first unit: a step of 65537 makes index
      // 0 end at 65536, in row 1 with weight 0.
      if (rowWeight == 0.0f) continue;
      const uint8_t* const in = source->pixels + int64_t(y) * source->stride;
      for (int32_t i = 0; i < width; ++i) {
        const float spanWidth = columns[i].width;
        const uint8_t* pixel = in + 4 * int64_t(columns[i].first);
        float r = 0, g = 0, b = 0, a = 0;
        for (int32_t k = starts[i]; k < starts[i + 1]; ++k, pixel += 4) {
          const float w = weight[k];
          r += unit[pixel[0]] * w;
          g += unit[pixel[1]] * w;
          b += unit[pixel[2]] * w;
          a += unit[pixel[3]] * w;
        }
        float* const out = sum + 4 * i;
        // The width is 0 only for a step of 1, where dividing would be 0/0.
        if (spanWidth > 0.0f) {
          out[0] += r / spanWidth * rowWeight;
          out[1] += g / spanWidth * rowWeight;
          out[2] += b / spanWidth * rowWeight;
          out[3] += a / spanWidth * rowWeight;
        } else {
          out[0] += r * rowWeight;
          out[1] += g * rowWeight;
          out[2] += b * rowWeight;
          out[3] += a * rowWeight;
        }
      }
    }
    uint8_t* out = destination->pixels + int64_t(j) * destination->stride;
    // The rows' weights are divided out here, once all of them are summed; the columns' were
    // divided out per row above.
    for (int32_t i = 0; i < 4 * width; ++i) out[i] = ToByte(rows.width > 0.0f ? sum[i] / rows.width : sum[i]);
  }
  destination->flags = (destination->flags & ~uint32_t(kImageGammaCorrected)) |
                       (source->flags & kImageGammaCorrected);
  return destination;
}

// Returns a new image that the caller destroys, even when the size and depth already match.
// Unusable sizes are refused by ImageCreate.
Image* ImageConvertTo32Bit(const Image* image, int32_t width, int32_t height) {
  if (image == nullptr) {
    RaiseCore(kErrorNullArgument);
    return nullptr;
  }
  if (image->depth != 4 && image->depth != 8 && image->depth != 32) {
    RaiseCore(kErrorDepthUnsupported);
    return nullptr;
  }
  Image* result = ImageCreate(width, height, 32);
  if (result == nullptr || ImageAllocatePixels(result) == nullptr) {
    ImageDestroy(result);
    return nullptr;
  }
  const Image* source = image;
  Image* expanded = nullptr;
  // Indices cannot be averaged, so the colours are first written out at the source's own size.
  if (image->depth != 32) {
    expanded = ImageCreate(image->width, image->height, 32);
    if (expanded == nullptr || ImageAllocatePixels(expanded) == nullptr || ImageConvertPixels(expanded, image) == 0) {
      ImageDestroy(expanded);
      ImageDestroy(result);
      return nullptr;
    }
    // ImageConvertPixels leaves the mark alone and ImageResample takes it from its source, so it
    // has to be set on the intermediate image to reach the result.
    expanded->flags |= image->flags & kImageGammaCorrected;
    source = expanded;
  }
  Image* done = ImageResample(result, source);
  // Released before the result is tested, so that success and failure both free it.
  if (expanded != nullptr) ImageDestroy(expanded);
  if (done == nullptr) {
    ImageDestroy(result);
    return nullptr;
  }
  return result;
}

// Returns 1 when the tables were rebuilt, 0 when the value was refused or the module is closed.
// Images already corrected are not touched.
int32_t ImageSetGamma(float gamma) {
  ImageModuleArea* area = Area();
  // A gamma of 0 or less (or not a number) would fill the tables with
  // garbage; they are left as they are.
  if (area == nullptr || !(gamma > 0.0f) || std::isinf(gamma)) return 0;
  area->gamma = gamma;
  area->gammaTable[0] = 0;
  area->inverseGammaTable[0] = 0;
  for (int i = 1; i < 256; ++i) {
    const double unit = static_cast<double>(static_cast<float>(i) * kByteToUnit);
    // At gamma 2, byte 64 is 0.251 as a unit, its root 0.501, which gives 128.2 and is cut to 128;
    // the inverse table takes 128 back to 64.
    const double up = 255.0 * std::pow(unit, 1.0 / gamma) + 0.5;
    const double down = 255.0 * std::pow(unit, static_cast<double>(gamma)) + 0.5;
    area->gammaTable[i] = static_cast<uint8_t>(up >= 255.0 ? 255 : static_cast<int>(up));
    area->inverseGammaTable[i] = static_cast<uint8_t>(down >= 255.0 ? 255 : static_cast<int>(down));
  }
  return 1;
}

// 0 means the module is closed, as ImageSetGamma never stores such a value.
float ImageGetGamma() {
  ImageModuleArea* area = Area();
  return area != nullptr ? area->gamma : 0.0f;
}

// Works in place and leaves alpha as it is. The mark is set but not consulted, so a second call
// applies the table again; callers that want one correction must look at the flag first.
Image* ImageGammaCorrect(Image* image) {
  ImageModuleArea* area = Area();
  if (image == nullptr || area == nullptr) {
    RaiseCore(kErrorNullArgument);
    return nullptr;
  }
  auto correct = [area](uint8_t* rgba) {
    for (int c = 0; c < 3; ++c) rgba[c] = area->gammaTable[rgba[c]];
  };
  // An identity table (gamma 1) changes no pixel: only the mark is set.
  bool identity = true;
  for (int i = 0; i < 256 && identity; ++i) identity = area->gammaTable[i] == i;
  if (Palettised(image->depth)) {
    if (image->palette == nullptr) {
      RaiseCore(kErrorNullArgument);
      return nullptr;
    }
    // The palette alone is corrected, as the indices carry no colour. With an identity table the
    // loop ends before its first entry, but a missing palette has still been refused.
    for (int32_t i = 0; i < (1 << image->depth) && !identity; ++i) correct(image->palette + 4 * i);
  } else if (image->depth == 32) {
    if (image->pixels == nullptr) {
      RaiseCore(kErrorNullArgument);
      return nullptr;
    }
    for (int32_t y = 0; y < image->height && !identity; ++y)
      for (int32_t x = 0; x < image->width; ++x) correct(image->pixels + int64_t(y) * image->stride + 4 * x);
  } else {
    RaiseCore(kErrorImageDepth);
    return nullptr;
  }
  image->flags |= kImageGammaCorrected;
  return image;
}

// Undoes the correction for count four-byte pixels, copying alpha unchanged. Each byte is read
// before its own place is written, so source and destination may be the same buffer. With the
// module closed nothing is written and no error is raised.
void ImageInverseGammaPixels(uint8_t* destination, const uint8_t* source, int32_t count) {
  ImageModuleArea* area = Area();
  if (area == nullptr || destination == nullptr || source == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) destination[4 * i + c] = area->inverseGammaTable[source[4 * i + c]];
    destination[4 * i + 3] = source[4 * i + 3];
  }
}

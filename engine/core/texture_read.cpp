// Textures from image files: the default read callback (one image, or one
// image file per mip level), the image read at a raster's size, the shared
// palette of a raster's levels, and the default mip-level generation.
#include <cstring>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/core/quantiser.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"

namespace {

// Turns image files into textures, either from one image or from one file for each mip level, and
// generates mip levels from a base image. TextureDefaultRead chooses the path; on both,
// TextureReadImage loads and sizes the images, a raster is created, palettised levels are brought
// to one palette, and gamma correction comes before the pixels are written and a texture takes the
// raster over. The mipmapping switches and the name hook come from the texture module, which must
// therefore be open. The images read are temporary, whereas the raster is destroyed only when a
// later step fails.
constexpr size_t kNameBuffer = 256;
// Room for an extension (".png": at most 19 characters with its dot)
// behind a name of 255 characters.
constexpr size_t kExtendedBuffer = kNameBuffer + 24;

// Copies a name into a 256-byte buffer; 256 or more characters raise
// 0x8000001E and are cut to 255.
void CopyLongName(char* buffer, const char* name) {
  if (name == nullptr) name = "";
  size_t length = std::strlen(name);
  if (length >= kNameBuffer) {
    ErrorRaise(kPluginIdCore, kErrorNameTooLong);
    length = kNameBuffer - 1;
  }
  std::memcpy(buffer, name, length);
  buffer[length] = '\0';
}

// A pair of buffers that the name hook may rewrite in place, so the caller's strings stay
// untouched for naming the texture.
struct Names {
  char name[kNameBuffer];
  char mask[kNameBuffer];
  Names(const char* n, const char* m) {
    CopyLongName(name, n);
    CopyLongName(mask, m);
  }
};

// Without a hook the names stay as they are, and every level would then read the same files.
void CallNameHook(Names& names, uint32_t level, uint32_t flags) {
  if (TextureMipmapNameHook hook = TextureGetMipmapNameHook()) hook(names.name, names.mask, level, flags);
}

bool Palettised(const Raster* raster) { return (raster->format & (kRasterHasPal8 | kRasterHasPal4)) != 0; }

// Meaningful only after Palettised, as a raster without a palette also gives 8.
int32_t PaletteDepth(const Raster* raster) { return (raster->format & kRasterHasPal4) ? 4 : 8; }

// Empties every slot, that of keep included, but leaves the keep image itself alive.
void DestroyAll(std::vector<Image*>& images, const Image* keep) {
  for (Image*& image : images) {
    if (image != keep) ImageDestroy(image);
    image = nullptr;
  }
}

// Gamma-corrects the images that are not corrected yet, each palette once
// (levels may share one).
void GammaCorrectLevels(std::vector<Image*>& images) {
  std::vector<const uint8_t*> done;
  for (Image* image : images) {
    if (image == nullptr || (image->flags & kImageGammaCorrected)) continue;
    if (image->palette != nullptr) {
      bool seen = false;
      for (const uint8_t* p : done) seen = seen || p == image->palette;
      // This palette has already been corrected through another image, so only the flag is set; a
      // second correction would distort the shared colours.
      if (seen) {
        image->flags |= kImageGammaCorrected;
        continue;
      }
      done.push_back(image->palette);
    }
    ImageGammaCorrect(image);
  }
}

// Writes each level's image under a write lock of that level.
bool FillLevels(Raster* raster, std::vector<Image*>& images) {
  // The index is the mip level, so the images must be in level order and no more than the raster
  // has.
  for (size_t level = 0; level < images.size(); ++level) {
    if (RasterLock(raster, static_cast<uint8_t>(level), kRasterLockWrite | 4) == nullptr) return false;
    const bool ok = RasterSetFromImage(raster, images[level]) != nullptr;
    // Unlocked before the result is looked at, so a failed write leaves no level locked.
    RasterUnlock(raster);
    if (!ok) return false;
  }
  return true;
}

// Takes over the raster, and destroys it when no texture can be made. File names may run to 255
// characters, but TextureSetName keeps only 31 and raises an error for longer ones.
Texture* MakeTexture(Raster* raster, const char* name, const char* maskName) {
  Texture* texture = TextureCreate(raster);
  if (texture == nullptr) {
    RasterDestroy(raster);
    return nullptr;
  }
  TextureSetName(texture, name);
  TextureSetMaskName(texture, maskName != nullptr ? maskName : "");
  return texture;
}

// Level 0 alone: a shared palette for a palettised raster, gamma, the
// pixels, then the texture.
Texture* FinishSingle(Raster* raster, Image* image, const char* name, const char* maskName) {
  // Quantised images point straight at this array, so it has to live until DestroyAll has run.
  uint8_t palette[256 * 4] = {};
  std::vector<Image*> levels{image};
  // This call may put a different image in levels[0] and destroy the one passed in, so the later
  // steps use levels and not image.
  if (Palettised(raster) && ImageListMakeSharedPalette(palette, nullptr, levels.data(), 1, PaletteDepth(raster)) == 0) {
    DestroyAll(levels, nullptr);
    RasterDestroy(raster);
    return nullptr;
  }
  GammaCorrectLevels(levels);
  const bool ok = RasterSetFromImage(raster, levels[0]) != nullptr;
  DestroyAll(levels, nullptr);
  if (!ok) {
    RasterDestroy(raster);
    return nullptr;
  }
  return MakeTexture(raster, name, maskName);
}

// Creates the raster from level 0's image, then reads one file for each further level. With the
// default hook "brick" is followed by "brickm1", "brickm2" and so on. One level that cannot be
// read fails the whole texture.
Texture* TextureReadMipmappedFromFiles(const char* name, const char* maskName) {
  const uint32_t flags = kRasterTexture | kRasterFormatMipmap | (TextureGetAutoMipmapping() ? uint32_t(kRasterFormatAutoMipmap) : 0u);
  Names names(name, maskName);
  CallNameHook(names, 0, flags);
  int32_t width = 0, height = 0, depth = 0;
  uint32_t rasterFlags = 0;
  Image* image = TextureReadImage(names.name, names.mask, flags, &width, &height, &depth, &rasterFlags);
  if (image == nullptr) return nullptr;
  Raster* raster = RasterCreate(width, height, depth, rasterFlags);
  if (raster == nullptr) {
    ImageDestroy(image);
    return nullptr;
  }
  // The raster may come back without mip levels or with automatic ones; either way level 0 is all
  // that has to be written here.
  if ((raster->format & kRasterHasMipmaps) == 0 || (raster->format & kRasterHasAutoMipmaps))
    return FinishSingle(raster, image, name, maskName);

  const int32_t count = RasterGetNumLevels(raster);
  std::vector<Image*> levels{image};
  for (int32_t level = 1; level < count; ++level) {
    // Starts again from the plain names, because the hook appends in place: reusing the buffers
    // would give "brickm1m2" for level 2.
    Names fresh(name, maskName);
    CallNameHook(fresh, static_cast<uint32_t>(level), rasterFlags);
    // While a level is locked, the raster's width and height are that level's, so they are copied
    // before the unlock. Nothing is written yet.
    if (RasterLock(raster, static_cast<uint8_t>(level), kRasterLockWrite | 4) == nullptr) {
      DestroyAll(levels, nullptr);
      RasterDestroy(raster);
      return nullptr;
    }
    int32_t levelWidth = raster->width, levelHeight = raster->height, levelDepth = raster->depth;
    uint32_t levelFlags = raster->type | static_cast<uint32_t>(raster->format) << 8;
    RasterUnlock(raster);
    // With a size that is not zero, TextureReadImage picks no format and resizes the file's image
    // to fit the level.
    Image* levelImage =
        TextureReadImage(fresh.name, fresh.mask, levelFlags, &levelWidth, &levelHeight, &levelDepth, &levelFlags);
    if (levelImage == nullptr) {
      DestroyAll(levels, nullptr);
      RasterDestroy(raster);
      return nullptr;
    }
    levels.push_back(levelImage);
  }
  uint8_t palette[256 * 4] = {};
  // The levels share the raster's one palette, so they must be mapped to the same colours before
  // the first is written.
  bool ok = !Palettised(raster) || ImageListMakeSharedPalette(palette, nullptr, levels.data(),
                                                              static_cast<int32_t>(levels.size()),
                                                              PaletteDepth(raster)) != 0;
  if (ok) {
    GammaCorrectLevels(levels);
    ok = FillLevels(raster, levels);
  }
  DestroyAll(levels, nullptr);
  if (!ok) {
    RasterDestroy(raster);
    return nullptr;
  }
  return MakeTexture(raster, name, maskName);
}

// Appends the extension found for a name, when one is found and fits.
void AppendExtension(char* buffer) {
  // The buffer must hold kExtendedBuffer bytes. A name of 255 characters with ".png" comes to 259,
  // below 280, so the zero fits too.
  const char* extension = ImageFindFileExtension(buffer);
  if (extension != nullptr && std::strlen(buffer) + std::strlen(extension) < kExtendedBuffer)
    std::strcat(buffer, extension);
}

}  // namespace

// The names given go to the texture; those changed by the hook serve only to find the files.
Texture* TextureDefaultRead(const char* name, const char* maskName) {
  if (TextureGetMipmapping()) return TextureReadMipmappedFromFiles(name, maskName);
  Names names(name, maskName);
  CallNameHook(names, 0, kRasterTexture);
  int32_t width = 0, height = 0, depth = 0;
  uint32_t flags = 0;
  Image* image = TextureReadImage(names.name, names.mask, kRasterTexture, &width, &height, &depth, &flags);
  if (image == nullptr) return nullptr;
  Raster* raster = RasterCreate(width, height, depth, flags);
  if (raster == nullptr) {
    ImageDestroy(image);
    return nullptr;
  }
  return FinishSingle(raster, image, name, maskName);
}

// Loads a file and delivers it at the requested size. When either side is 0, the device's choice
// is written back through the pointers, so the caller can create a matching raster from the same
// values. The caller owns the image returned.
Image* TextureReadImage(const char* name, const char* maskName, uint32_t rasterType, int32_t* width,
                        int32_t* height, int32_t* depth, uint32_t* flags) {
  char nameBuffer[kExtendedBuffer], maskBuffer[kExtendedBuffer];
  CopyLongName(nameBuffer, name);
  AppendExtension(nameBuffer);
  CopyLongName(maskBuffer, maskName);
  // An empty mask name means no mask, and an extension added to it would turn it into a file name.
  if (maskBuffer[0] != '\0') AppendExtension(maskBuffer);
  Image* image = ImageRead(nameBuffer, maskBuffer);
  if (image == nullptr) return nullptr;
  if (*width == 0 || *height == 0) {
    if (ImageFindRasterFormat(image, rasterType, width, height, depth, flags) == nullptr) {
      ImageDestroy(image);
      ErrorRaise(kPluginIdCore, kErrorDepthUnsupported);
      return nullptr;
    }
  }
  if (image->width == *width && image->height == *height) return image;
  // Noted now because image is gone by the time its depth decides the next step.
  const int32_t readDepth = image->depth;
  Image* resized = ImageConvertTo32Bit(image, *width, *height);
  ImageDestroy(image);
  if (resized == nullptr || (readDepth != 4 && readDepth != 8)) return resized;
  // A palettised image stays palettised at its new size.
  Quantiser q;
  Image* mapped = ImageCreate(*width, *height, readDepth);
  // QuantiserCreate comes last, so ok is true only when there is a quantiser to destroy below.
  bool ok = mapped != nullptr && ImageAllocatePixels(mapped) != nullptr && QuantiserCreate(&q) != 0;
  if (ok) {
    // A depth of 4 gives 16 palette entries and 8 gives 256. The palette must exist before pixels
    // can be mapped to it.
    ok = QuantiserAddImage(&q, resized, 1.0f) != 0 && QuantiserMakePalette(mapped->palette, 1 << readDepth, &q) > 0 &&
         ImageMapToPalette(mapped->pixels, mapped->stride, readDepth, 0, &q, resized) != 0;
    QuantiserDestroy(&q);
  }
  // The new palette comes from the resized pixels and so shares their gamma state; without the
  // flag GammaCorrectLevels would correct it twice.
  if (ok) mapped->flags |= resized->flags & kImageGammaCorrected;
  ImageDestroy(resized);
  if (!ok) {
    ImageDestroy(mapped);
    return nullptr;
  }
  return mapped;
}

// Works in place on the array: a slot may end up with a new image, its old one destroyed unless it
// is keep. On failure some slots may already be replaced, and the caller still has to destroy what
// the array holds.
int32_t ImageListMakeSharedPalette(uint8_t* palette, const Image* keep, Image** images, int32_t count, int32_t depth) {
  if (count <= 0 || (depth != 4 && depth != 8)) return 0;
  // A 4-bit image has 16 entries: for an 8-bit palette it is widened first.
  if (depth == 8) {
    for (int32_t i = 0; i < count; ++i) {
      if (images[i]->depth != 4) continue;
      Image* wide = ImageWidenTo8Bit(images[i]);
      if (wide == nullptr) return 0;
      if (images[i] != keep) ImageDestroy(images[i]);
      images[i] = wide;
    }
  }
  // Four bytes an entry: 64 bytes at depth 4, 1024 at depth 8.
  const size_t bytes = size_t(4) << depth;
  bool shared = true;
  // Image 0 is compared with itself too, which checks its depth and palette before later images
  // are compared with it. The null test must stay ahead of memcmp.
  for (int32_t i = 0; i < count && shared; ++i)
    shared = images[i]->depth == depth && images[i]->palette != nullptr &&
             std::memcmp(images[i]->palette, images[0]->palette, bytes) == 0;
  if (shared) {
    // The images keep their own equal palettes here, and the caller gets a copy. A single image of
    // the right depth ends here without any loss of colour.
    std::memcpy(palette, images[0]->palette, bytes);
    return 1;
  }
  Quantiser q;
  if (QuantiserCreate(&q) == 0) return 0;
  bool ok = true;
  // Every image feeds the quantiser before the palette is made, so that its colours suit all of
  // them.
  for (int32_t i = 0; i < count && ok; ++i) ok = QuantiserAddImage(&q, images[i], 1.0f) != 0;
  ok = ok && QuantiserMakePalette(palette, 1 << depth, &q) > 0;
  for (int32_t i = 0; i < count && ok; ++i) {
    Image* mapped = ImageCreate(images[i]->width, images[i]->height, depth);
    ok = mapped != nullptr && ImageAllocatePixels(mapped) != nullptr &&
         ImageMapToPalette(mapped->pixels, mapped->stride, depth, 0, &q, images[i]) != 0;
    if (!ok) {
      ImageDestroy(mapped);
      break;
    }
    // The image now borrows the caller's array, which must outlive it. The equal pointers also let
    // GammaCorrectLevels see that the palette is shared.
    mapped->palette = palette;
    mapped->flags |= images[i]->flags & kImageGammaCorrected;
    if (images[i] != keep) ImageDestroy(images[i]);
    images[i] = mapped;
  }
  QuantiserDestroy(&q);
  return ok ? 1 : 0;
}

// Builds the levels from one 32-bit base and writes them all, level 0 included. A given image is
// not destroyed, but it may be gamma-corrected in place.
int32_t TextureDefaultGenerateMipmaps(Raster* raster, Image* image) {
  const int32_t count = RasterGetNumLevels(raster);
  if (count < 1) return 0;
  Image* base = image;
  if (image == nullptr) {
    base = ImageCreate(raster->width, raster->height, 32);
    if (base == nullptr || ImageAllocatePixels(base) == nullptr || ImageSetFromRaster(base, raster) == nullptr) {
      ImageDestroy(base);
      return 0;
    }
  } else if (image->depth != 32) {
    // This copy is only a source for resampling; level 0 still uses the image given.
    base = ImageConvertTo32Bit(image, image->width, image->height);
    if (base == nullptr) return 0;
  }
  // Writing level 0 below must not start another generation.
  const uint8_t automatic = raster->format & kRasterHasAutoMipmaps;
  raster->format &= static_cast<uint8_t>(~kRasterHasAutoMipmaps);

  std::vector<Image*> levels{image != nullptr ? image : base};
  bool ok = true;
  for (int32_t level = 1; level < count && ok; ++level) {
    // Locked just to learn the level's size.
    ok = RasterLock(raster, static_cast<uint8_t>(level), kRasterLockRead) != nullptr;
    if (!ok) break;
    const int32_t w = raster->width, h = raster->height;
    RasterUnlock(raster);
    // Each level is resampled from the base and not from the level before it, so losses do not add
    // up.
    Image* levelImage = ImageConvertTo32Bit(base, w, h);
    ok = levelImage != nullptr;
    if (ok) levels.push_back(levelImage);
  }
  // Only the converted copy differs from levels[0]. This has to come before the shared palette is
  // made, since that may replace levels[0] and make the test true for an image that must not be
  // destroyed here.
  if (base != levels[0]) ImageDestroy(base);
  uint8_t palette[256 * 4] = {};
  if (ok && Palettised(raster))
    ok = ImageListMakeSharedPalette(palette, image, levels.data(), static_cast<int32_t>(levels.size()),
                                    PaletteDepth(raster)) != 0;
  if (ok) {
    GammaCorrectLevels(levels);
    ok = FillLevels(raster, levels);
  }
  DestroyAll(levels, image);
  // Put back on failure as well; the early returns above come before the flag is cleared.
  raster->format |= automatic;
  return ok ? 1 : 0;
}

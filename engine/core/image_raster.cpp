// The image operations that go through the device's standard functions:
// image from raster (6), raster from image (7) and the raster format for
// an image (9).
#include "engine/core/engine.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"

Image* ImageSetFromRaster(Image* image, Raster* raster) {
  if (EngineStandardFunction(kStdImageFromRaster, image, raster, 0) <= 0) return nullptr;
  if (raster->privateFlags & kRasterGammaCorrected) image->flags |= kImageGammaCorrected;
  return image;
}

Raster* RasterSetFromImage(Raster* raster, Image* image) {
  // The mark goes on before the device writes: writing level 0 of a raster
  // with automatic mip levels makes the device generate the others from
  // it, and they must not be gamma-corrected a second time.
  const uint8_t before = raster->privateFlags;
  if (image->flags & kImageGammaCorrected) raster->privateFlags |= kRasterGammaCorrected;
  if (EngineStandardFunction(kStdRasterFromImage, raster, image, 0) <= 0) {
    raster->privateFlags = static_cast<uint8_t>((raster->privateFlags & ~kRasterGammaCorrected) |
                                                (before & kRasterGammaCorrected));
    return nullptr;
  }
  return raster;
}

Image* ImageFindRasterFormat(Image* image, uint32_t rasterType, int32_t* width, int32_t* height, int32_t* depth,
                             uint32_t* flags) {
  Raster record;
  if (EngineStandardFunction(kStdImageFindRasterFormat, &record, image, static_cast<int32_t>(rasterType)) <= 0)
    return nullptr;
  *width = record.width;
  *height = record.height;
  *depth = record.depth;
  *flags = static_cast<uint32_t>(record.format) << 8 | record.type;
  return image;
}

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
  if (EngineStandardFunction(kStdRasterFromImage, raster, image, 0) <= 0) return nullptr;
  if (image->flags & kImageGammaCorrected) raster->privateFlags |= kRasterGammaCorrected;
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

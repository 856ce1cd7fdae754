// Pixels between engine images and rasters on the device, the raster
// format an image asks for, and textures bound to stages.
#pragma once

#include <cstdint>

struct Texture;

// Standard functions 6 (image, raster), 7 (raster, image), 9 (raster
// record, image, creation flags) and 8 (texture, raster).
int32_t D3D8ImageGetFromRaster(void* image, void* raster, int32_t unused);
int32_t D3D8RasterSetFromImage(void* raster, void* image, int32_t unused);
int32_t D3D8ImageFindRasterFormat(void* record, void* image, int32_t flags);
int32_t D3D8TextureSetRaster(void* texture, void* raster, int32_t unused);

// Binds a texture's raster to a stage with its filter and addressing; a
// null texture unbinds the stage.
int32_t D3D8SetTextureRaster(const Texture* texture, uint32_t stage);

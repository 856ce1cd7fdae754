// Drawing one raster into the current context raster: a surface copy
// between rasters of one format, or a textured quad into a camera.
#pragma once

#include <cstdint>

// Standard functions 17 (raster, position: two int32_t x, y), 18 (raster,
// Rect) and 19 (raster, position, no alpha blending).
int32_t D3D8RasterRender(void* raster, void* position, int32_t unused);
int32_t D3D8RasterRenderScaled(void* raster, void* rectangle, int32_t unused);
int32_t D3D8RasterRenderFast(void* raster, void* position, int32_t unused);

// The driver's side of engine rasters: creating, locking, clearing and
// destroying the Direct3D resource behind each raster type (textures,
// depth buffers, cameras, camera textures), palettes and their numbers,
// the rendering context, and the list of rasters whose resources must be
// released before a device reset and restored after it.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

struct Raster;

// Standard functions (target, source, integer).
int32_t D3D8RasterCreate(void* unused, void* raster, int32_t flags);
int32_t D3D8RasterDestroy(void* unused, void* raster, int32_t unusedNumber);
int32_t D3D8RasterSubRaster(void* raster, void* parent, int32_t unused);
int32_t D3D8RasterSetContext(void* unused, void* raster, int32_t unusedNumber);
int32_t D3D8RasterLock(void* pixels, void* raster, int32_t levelAndMode);
int32_t D3D8RasterUnlock(void* unused, void* raster, int32_t unusedNumber);
int32_t D3D8RasterLockPalette(void* palette, void* raster, int32_t mode);
int32_t D3D8RasterUnlockPalette(void* unused, void* raster, int32_t unusedNumber);
int32_t D3D8RasterGetNumLevels(void* count, void* raster, int32_t unused);
int32_t D3D8RasterClearRect(void* unused, void* rectangle, int32_t colour);
int32_t D3D8RasterClear(void* unused, void* unusedSource, int32_t colour);

// Sets type, flags, format byte and depth from checked creation flags.
void D3D8RasterSetFormat(Raster* raster, uint32_t flags);

Raster* D3D8RasterGetContext();
bool D3D8RasterHasAlpha(const Raster* raster);
bool D3D8RasterIsCubeTexture(const Raster* raster);
bool D3D8RasterIsCompressed(const Raster* raster);
// The level-0 surface of a texture raster (a reference the caller
// releases), or null.
IDirect3DSurface8* D3D8RasterLevelSurface(const Raster* raster, uint32_t level);
// The z-buffer format the driver makes for the display.
D3DFORMAT D3D8ZBufferFormat();

// Device life: the list and palette numbers start empty; stop gives every
// node back. Release and restore bracket a device reset.
void D3D8RasterModuleStart();
void D3D8RasterModuleStop();
void D3D8VideoRastersRelease();
int32_t D3D8VideoRastersRestore();
// A camera raster drawn in a window of its own: when that window's client
// size is no longer its chain's, the chain is made anew at the new size and
// the z raster given (when one) is made again in place at that size. 1
// unless making either failed.
int32_t D3D8OwnSwapChainFollowWindow(Raster* camera, Raster* zRaster);
// Rasters on the video-memory list (tests).
uint32_t D3D8VideoRasterCount();

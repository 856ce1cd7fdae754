// Rasters: the engine's handles on blocks of pixels the device owns
// (texture levels, camera colour and z buffers, off-screen surfaces). The
// core keeps the records, their extensions and the rendering-context
// stack; every operation on pixels is forwarded to the device's standard
// functions.
#pragma once

#include <cstdint>

#include "engine/core/plugin_registry.h"

struct Raster {
  Raster* parent = nullptr;    // itself, or the raster whose pixels a sub-raster shows
  uint8_t* pixels = nullptr;   // while locked
  uint8_t* palette = nullptr;  // while the palette is locked
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  int32_t stride = 0;
  int16_t offsetX = 0;  // of a sub-raster inside its parent
  int16_t offsetY = 0;
  uint8_t type = 0;
  uint8_t flags = 0;
  uint8_t privateFlags = 0;
  uint8_t format = 0;
  int32_t requestedWidth = 0;
  int32_t requestedHeight = 0;
};

// Creation flags: bits 0-2 the type, 3-7 the raster flags, 8-15 the format.
enum RasterType : uint8_t {
  kRasterNormal = 0,
  kRasterZBuffer = 1,
  kRasterCamera = 2,
  kRasterTexture = 4,
  kRasterCameraTexture = 5,
};
enum : uint32_t {
  kRasterTypeMask = 7,
  kRasterDontAllocate = 0x80,  // in the flags byte
  kRasterFormatAutoMipmap = 0x1000,
  kRasterFormatPal8 = 0x2000,
  kRasterFormatPal4 = 0x4000,
  kRasterFormatMipmap = 0x8000,
};
// The format byte.
enum : uint8_t {
  kRasterFormatRowMask = 0x0F,
  kRasterHasAutoMipmaps = 0x10,
  kRasterHasPal8 = 0x20,
  kRasterHasPal4 = 0x40,
  kRasterHasMipmaps = 0x80,
};
// Private flags, set and cleared by the device.
enum : uint8_t {
  kRasterGammaCorrected = 1,
  kRasterLockedRead = 2,
  kRasterLockedWrite = 4,
  kRasterPaletteLockedRead = 8,
  kRasterPaletteLockedWrite = 16,
};
// Lock mode bits; the level travels as (level << 8) | mode.
enum : int32_t {
  kRasterLockWrite = 1,
  kRasterLockRead = 2,
};

struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
};

enum : int32_t { kRasterContextStackSize = 10 };  // slot 0 holds the empty raster

Raster* RasterCreate(int32_t width, int32_t height, int32_t depth, uint32_t flags);
int32_t RasterDestroy(Raster* raster);
uint8_t* RasterLock(Raster* raster, uint8_t level, int32_t mode);
Raster* RasterUnlock(Raster* raster);
uint8_t* RasterLockPalette(Raster* raster, int32_t mode);
Raster* RasterUnlockPalette(Raster* raster);
int32_t RasterGetNumLevels(Raster* raster);
// The raster must be made with don't-allocate, and the rectangle must lie
// inside the parent (else 0x80000003).
Raster* RasterSubRaster(Raster* raster, Raster* parent, const Rect* rectangle);
void RasterGetOffset(const Raster* raster, int16_t* x, int16_t* y);
// A push beyond the stack's nine places raises 0x80000003 and changes
// nothing.
Raster* RasterPushContext(Raster* raster);
Raster* RasterPopContext();
Raster* RasterGetCurrentContext();
int32_t RasterClear(int32_t pixelValue);
int32_t RasterClearRect(const Rect* rectangle, int32_t pixelValue);
Raster* RasterRenderScaled(Raster* raster, const Rect* rectangle);
Raster* RasterShowRaster(Raster* raster, void* window, uint32_t flags);
int32_t RasterRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                             PluginDestructor destructor, PluginCopy copy);
PluginRegistry* RasterGetRegistry();

// The raster module (0x407).
struct RasterModuleArea {
  Raster* contexts[kRasterContextStackSize];
  int32_t depth;
  Raster empty;
  struct FreeList* rasters;
};
void* RasterModuleOpen(void* instance, int32_t offset, int32_t size);
void* RasterModuleClose(void* instance, int32_t offset, int32_t size);

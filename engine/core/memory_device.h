// The memory device: the standard functions of the headless driver. It
// keeps every raster's pixels in main memory (mip chains down to 1 x 1,
// 256-entry palettes for palettised textures, sub-raster views inside
// their parent), packs and unpacks colours by the engine's pixel-format
// rows, converts between images and rasters, and picks raster formats for
// images. Tools and tests get real pixels without a graphics device.
//
// Formats: 32-bit rows 0x500 (alpha) and 0x600 (opaque), 16-bit rows
// 0x100, 0x200, 0x300 and 0xA00, 8-bit row 0x400 (luminance), and 8-bit
// palettes (0x2000) over rows 0x500 and 0x600; a 4-bit palette is kept as
// an 8-bit one. Z-buffers are row 0x900 (32 bits), cameras row 0x600.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/engine_instance.h"

struct Raster;

// What the device supports; the defaults are no size limit, any size, and
// palettes on. Reset to the defaults by every EngineInit with the headless
// driver and by MemoryDeviceReset.
struct MemoryDeviceSettings {
  int32_t largestSide = 0;   // 0: no limit
  bool powersOfTwo = false;  // sides become the largest power of two not above them
  bool palettes = true;      // without: palettised images get 32-bit rasters
};

// The id the device answers to system message 22.
enum : int32_t { kMemoryDeviceId = 2 };

void MemoryDeviceSetSettings(const MemoryDeviceSettings& settings);
MemoryDeviceSettings MemoryDeviceGetSettings();
// Forgets every raster and the context, and restores the default settings.
void MemoryDeviceReset();

// The device's standard functions; slots it does not supply are left null.
void MemoryDeviceFillStandardFunctions(DeviceStandardFunctions* table);

// For tests and tools: rasters the device holds, the current context, and
// the address of pixel (x, y) of a level through the raster's root (null
// outside it).
size_t MemoryDeviceLiveRasters();
Raster* MemoryDeviceCurrentContext();
uint8_t* MemoryDevicePixelAt(Raster* raster, int32_t level, int32_t x, int32_t y);

// Colour (red, green, blue, alpha bytes) to a pixel of a format row and
// back; false for a row the device does not pack.
bool MemoryDevicePackColour(int32_t row, const uint8_t colour[4], uint32_t* pixel);
bool MemoryDeviceUnpackPixel(int32_t row, uint32_t pixel, uint8_t colour[4]);

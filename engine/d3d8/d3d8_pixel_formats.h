// The driver's pixel formats: the table of raster format rows with their
// Direct3D formats, the packing of engine colours into pixels and back
// (exact bit formulas, no rounding, no bit replication), the fitting of
// texture sizes to the device, the format an image asks for, and the
// completion of a raster's format bits for the device at hand.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

struct Image;

struct D3D8FormatRow {
  uint32_t format;  // D3DFORMAT, or a four-character code
  uint8_t depth;
  uint8_t alpha;
};

enum : uint32_t {
  kD3D8FormatRowMask = 0xF00,
  kD3D8FormatRow1555 = 0x100,
  kD3D8FormatRow565 = 0x200,
  kD3D8FormatRow4444 = 0x300,
  kD3D8FormatRowLum8 = 0x400,
  kD3D8FormatRow8888 = 0x500,
  kD3D8FormatRow888 = 0x600,
  kD3D8FormatRowZ16 = 0x700,
  kD3D8FormatRowZ32 = 0x900,
  kD3D8FormatRow555 = 0xA00,
  kD3D8FormatAutoMip = 0x1000,
  kD3D8FormatPal8 = 0x2000,
  kD3D8FormatPal4 = 0x4000,
  kD3D8FormatMip = 0x8000,
};

// The row of format flags ((flags >> 8) & 15).
const D3D8FormatRow& D3D8FormatRowOf(uint32_t flags);
// The row flags (0x100..0xA00) of a Direct3D format among the first 11
// rows; 0 when none.
uint32_t D3D8FormatRowFind(D3DFORMAT format);

// colour: red, green, blue, alpha bytes. False (with 0x8000000D raised and
// 0 written) for a row without packing.
bool D3D8PackColour(const uint8_t* colour, uint32_t flags, uint32_t* pixel);
bool D3D8UnpackPixel(uint32_t pixel, uint32_t flags, uint8_t* colour);
// The standard functions 2 and 3.
int32_t D3D8ColorToPixel(void* pixel, void* colour, int32_t flags);
int32_t D3D8PixelToColor(void* colour, void* pixel, int32_t flags);

// What the device can do with the formats of the table.
bool D3D8DisplayDeeperThan16();
// The depth of the depth buffer the display gives: 16 or 32.
uint32_t D3D8DepthBufferDepth();
bool D3D8RowSupported(uint32_t rowFlags);
bool D3D8RowRenderTargetSupported(uint32_t rowFlags);
bool D3D8PaletteAlpha();

// Clamps to the device's maximum and to the powers of two or squares it
// demands; `flags` are raster creation flags (type in bits 0..2).
void D3D8TextureSizeFit(int32_t* width, int32_t* height, uint32_t flags);
// The format flags an image asks for (row and palette bits).
uint32_t D3D8ImageChooseFormat(const Image* image);
// Completes the format bits of creation flags for the device; 0 with
// 0x8000000D raised when the type or row cannot be made.
uint32_t D3D8RasterFormatCheck(uint32_t type, uint32_t flags);

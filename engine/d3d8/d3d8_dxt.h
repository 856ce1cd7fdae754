// Decoders of DXT-compressed levels (DXT1, DXT3 with explicit alpha, DXT5
// with interpolated alpha) into red, green, blue, alpha pixels, row-major
// with a stride of width x 4 bytes. Levels whose sides are not multiples of
// four (the smallest mip levels among them) decode their partial blocks,
// clipped to the level.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of a level of the given size: 8 (DXT1) or 16 bytes per 4 x 4 block.
size_t DXTLevelBytes(int32_t width, int32_t height, bool dxt1);

// Each returns 1 when any pixel is not opaque.
int32_t DXT1BlockDecompress(int32_t width, int32_t height, uint8_t* pixels, const uint8_t* blocks);
int32_t DXT3BlockDecompress(int32_t width, int32_t height, uint8_t* pixels, const uint8_t* blocks);
int32_t DXT5BlockDecompress(int32_t width, int32_t height, uint8_t* pixels, const uint8_t* blocks);

// One table of the surface formats the device knows: bytes per pixel (or
// per 4 x 4 block), how each goes up to OpenGL, and the rule that turns a
// pixel into RGBA8. Uploads, locks, clears, read-back and the format checks
// all read it.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/gl.h"

namespace platform::d3d8 {

struct FormatInfo {
  D3DFORMAT format;
  uint8_t bytes;       // per pixel, or per 4 x 4 block when compressed
  bool compressed;
  bool depth;
  bool hasAlpha;       // false: alpha reads as 255 (X8, X1, R5G6B5, L8)
  GLenum internal;     // storage
  GLenum glFormat;     // upload / read-back layout (0: compressed or depth)
  GLenum glType;
  bool luminance;      // R8 swizzled to (L, L, L, 1)
  bool palettised;     // expanded to BGRA8 through the current palette
};

// Null for a format the device does not know.
const FormatInfo* FindFormat(D3DFORMAT format);

// Packed pitch and rows of a w x h level: width x bytes per pixel and h,
// or for DXT ceil(w/4) blocks per row and ceil(h/4) block rows.
UINT FormatPitch(const FormatInfo& info, UINT width);
UINT FormatRows(const FormatInfo& info, UINT height);

// One pixel (little-endian bytes at p) to R, G, B, A. Palettised pixels
// come back as their index in R, G and B with alpha 255.
void DecodePixel(const FormatInfo& info, const uint8_t* p, uint8_t rgba[4]);

}  // namespace platform::d3d8

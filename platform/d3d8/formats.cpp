/*
 * Holds the constant table of surface formats and the arithmetic that depends on it. A D3DFORMAT
 * is looked up first, and the entry found is then handed to the other functions, which size a row,
 * count rows or turn one pixel into RGBA8. Nothing here changes after start-up, so those calls
 * need no order beyond the lookup.
 */
#include "platform/d3d8/formats.h"

namespace platform::d3d8 {
namespace {

// R5G6B5 is the one 16-bit format GL takes only as GL_RGB with its own
// packed type (red in the high bits, as stored); the others are BGRA with
// the reversed packed types, which match the stored bit order.
const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, 4, false, false, true, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, false},
    {D3DFMT_X8R8G8B8, 4, false, false, false, GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, false},
    {D3DFMT_R5G6B5, 2, false, false, false, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, false},
    {D3DFMT_X1R5G5B5, 2, false, false, false, GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, false},
    {D3DFMT_A1R5G5B5, 2, false, false, true, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, false},
    {D3DFMT_A4R4G4B4, 2, false, false, true, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, false},
    {D3DFMT_L8, 1, false, false, false, GL_R8, GL_RED, GL_UNSIGNED_BYTE, true, false},
    {D3DFMT_P8, 1, false, false, true, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, true},
    {D3DFMT_DXT1, 8, true, false, true, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, false, false},
    {D3DFMT_DXT2, 16, true, false, true, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, false, false},
    {D3DFMT_DXT3, 16, true, false, true, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, false, false},
    {D3DFMT_DXT4, 16, true, false, true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, false, false},
    {D3DFMT_DXT5, 16, true, false, true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, false, false},
    {D3DFMT_D16, 2, false, true, false, GL_DEPTH_COMPONENT16, 0, 0, false, false},
    {D3DFMT_D24S8, 4, false, true, false, GL_DEPTH24_STENCIL8, 0, 0, false, false},
    {D3DFMT_D24X8, 4, false, true, false, GL_DEPTH24_STENCIL8, 0, 0, false, false},
    {D3DFMT_D24X4S4, 4, false, true, false, GL_DEPTH24_STENCIL8, 0, 0, false, false},
    {D3DFMT_D15S1, 2, false, true, false, GL_DEPTH24_STENCIL8, 0, 0, false, false},
    {D3DFMT_D32, 4, false, true, false, GL_DEPTH_COMPONENT32, 0, 0, false, false},
};

// Built byte by byte, low byte first, so p needs no alignment and the host's byte order does not
// matter.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// The result points into static storage, so callers may keep it and must not free it. Check for
// null before passing it on, as the functions below take a reference.
const FormatInfo* FindFormat(D3DFORMAT format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return &info;
  }
  return nullptr;
}

// Compressed widths round up to whole blocks: a DXT1 level 5 wide has (5 + 3) / 4 = 2 blocks of 8
// bytes, so 16 bytes; one 1 wide still takes a full block.
UINT FormatPitch(const FormatInfo& info, UINT width) {
  return info.compressed ? (width + 3) / 4 * info.bytes : width * info.bytes;
}

UINT FormatRows(const FormatInfo& info, UINT height) { return info.compressed ? (height + 3) / 4 : height; }

void DecodePixel(const FormatInfo& info, const uint8_t* p, uint8_t rgba[4]) {
  // Set first, so that formats without alpha read as opaque unless a case below overwrites it.
  rgba[3] = 255;
  switch (info.format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      rgba[0] = p[2];
      rgba[1] = p[1];
      rgba[2] = p[0];
      if (info.hasAlpha) rgba[3] = p[3];
      return;
    case D3DFMT_R5G6B5: {
      unsigned v = Read16(p);
      // Each field moves to the top of its byte and the low bits stay zero: 0xFFFF gives 248, 252,
      // 248.
      rgba[0] = static_cast<uint8_t>((v >> 8) & 0xF8);
      rgba[1] = static_cast<uint8_t>((v >> 3) & 0xFC);
      rgba[2] = static_cast<uint8_t>((v << 3) & 0xFF);
      return;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      unsigned v = Read16(p);
      rgba[0] = static_cast<uint8_t>((v >> 7) & 0xF8);
      rgba[1] = static_cast<uint8_t>((v >> 2) & 0xF8);
      rgba[2] = static_cast<uint8_t>((v << 3) & 0xFF);
      if (info.hasAlpha) rgba[3] = (v & 0x8000) ? 255 : 0;
      return;
    }
    case D3DFMT_A4R4G4B4: {
      unsigned v = Read16(p);
      rgba[0] = static_cast<uint8_t>((v >> 4) & 0xF0);
      rgba[1] = static_cast<uint8_t>(v & 0xF0);
      rgba[2] = static_cast<uint8_t>((v << 4) & 0xFF);
      unsigned a = (v >> 12) & 0xF;
      // Full alpha becomes 255 so that it reads as opaque, where the shift alone would give 240;
      // 0x8 gives 128.
      rgba[3] = static_cast<uint8_t>(a == 0xF ? 255 : a << 4);
      return;
    }
    default:  // L8, P8: one byte
      rgba[0] = rgba[1] = rgba[2] = p[0];
      return;
  }
}

}  // namespace platform::d3d8

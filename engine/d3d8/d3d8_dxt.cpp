// DXT block decoding with truncating interpolation.
#include "engine/d3d8/d3d8_dxt.h"

namespace {

// Turns a compressed level into red, green, blue, alpha bytes, one 4 x 4 block at a time. The
// public decoders pass DecodeLevel a block size and a lambda; it walks the blocks, has the lambda
// fill sixteen texels and copies out those inside the level. Colours go through ColourTexels,
// which builds the four-entry palette and looks up each texel. DXT3 and DXT5 then replace the
// alpha. No state is kept between calls.
struct Rgba {
  uint8_t r, g, b, a;
};

// Splits 5-6-5 bits and leaves the low bits zero instead of repeating the high ones, so 0xFFFF
// becomes 248, 252, 248 and not 255.
Rgba Expand(uint16_t c) {
  return {static_cast<uint8_t>((c >> 8) & 0xF8), static_cast<uint8_t>((c >> 3) & 0xFC),
          static_cast<uint8_t>((c << 3) & 0xFF), 255};
}

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The four colours of a colour block; `fourAlways` for DXT3 and DXT5,
// whose colour blocks never use the three-colour mode.
void Palette(const uint8_t* block, bool fourAlways, Rgba out[4]) {
  const uint16_t c0 = Word(block);
  const uint16_t c1 = Word(block + 2);
  const Rgba a = Expand(c0);
  const Rgba b = Expand(c1);
  out[0] = a;
  out[1] = b;
  // The raw 16-bit words are compared, not the expanded colours; equal words take the three-colour
  // branch.
  if (c0 > c1 || fourAlways) {
    // Integer division drops the remainder: channels 248 and 0 give 165 here and 82 in the next
    // entry.
    out[2] = {static_cast<uint8_t>((2 * a.r + b.r) / 3), static_cast<uint8_t>((2 * a.g + b.g) / 3),
              static_cast<uint8_t>((2 * a.b + b.b) / 3), 255};
    out[3] = {static_cast<uint8_t>((a.r + 2 * b.r) / 3), static_cast<uint8_t>((a.g + 2 * b.g) / 3),
              static_cast<uint8_t>((a.b + 2 * b.b) / 3), 255};
  } else {
    out[2] = {static_cast<uint8_t>((a.r + b.r) / 2), static_cast<uint8_t>((a.g + b.g) / 2),
              static_cast<uint8_t>((a.b + b.b) / 2), 255};
    out[3] = {0, 0, 0, 0};
  }
}

// Calls put(x, y, texel in block) for every pixel of the level inside
// block (bx, by).
template <typename Put>
void ForBlockPixels(int32_t width, int32_t height, int32_t bx, int32_t by, Put put) {
  for (int32_t ty = 0; ty < 4; ++ty) {
    const int32_t y = by * 4 + ty;
    // Partial blocks are clipped here: in a level 6 wide, the second block yields only columns 4
    // and 5.
    if (y >= height) break;
    for (int32_t tx = 0; tx < 4; ++tx) {
      const int32_t x = bx * 4 + tx;
      if (x >= width) break;
      put(x, y, ty * 4 + tx);
    }
  }
}

// Rounds up, so sides 1 to 4 need one block and 5 needs two.
int32_t BlocksAcross(int32_t side) { return (side + 3) / 4; }

template <typename Decode>
int32_t DecodeLevel(int32_t width, int32_t height, uint8_t* pixels, const uint8_t* blocks, size_t blockBytes,
                    Decode decode) {
  // Bad arguments return 0 with nothing written, the same value an opaque level gives.
  if (width <= 0 || height <= 0 || pixels == nullptr || blocks == nullptr) return 0;
  int32_t transparent = 0;
  const int32_t across = BlocksAcross(width);
  const int32_t down = BlocksAcross(height);
  for (int32_t by = 0; by < down; ++by) {
    for (int32_t bx = 0; bx < across; ++bx) {
      const uint8_t* block = blocks + (static_cast<size_t>(by) * across + bx) * blockBytes;
      Rgba texels[16];
      decode(block, texels);
      ForBlockPixels(width, height, bx, by, [&](int32_t x, int32_t y, int32_t t) {
        uint8_t* out = pixels + (static_cast<size_t>(y) * width + x) * 4;
        out[0] = texels[t].r;
        out[1] = texels[t].g;
        out[2] = texels[t].b;
        out[3] = texels[t].a;
        // Tested per pixel written, so a transparent texel in the clipped part of a block does not
        // count.
        if (texels[t].a != 255) transparent = 1;
      });
    }
  }
  return transparent;
}

void ColourTexels(const uint8_t* block, bool fourAlways, Rgba texels[16]) {
  Rgba palette[4];
  Palette(block, fourAlways, palette);
  // Texel 0 sits in the lowest two bits: a first index byte of 0xE4 picks entries 0, 1, 2, 3 for
  // the top row.
  const uint32_t indices = static_cast<uint32_t>(block[4]) | static_cast<uint32_t>(block[5]) << 8 |
                           static_cast<uint32_t>(block[6]) << 16 | static_cast<uint32_t>(block[7]) << 24;
  for (int32_t t = 0; t < 16; ++t) texels[t] = palette[(indices >> (2 * t)) & 3];
}

}  // namespace

size_t DXTLevelBytes(int32_t width, int32_t height, bool dxt1) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<size_t>(BlocksAcross(width)) * BlocksAcross(height) * (dxt1 ? 8 : 16);
}

int32_t DXT1BlockDecompress(int32_t width, int32_t height, uint8_t* pixels, const uint8_t* blocks) {
  return DecodeLevel(width, height, pixels, blocks, 8,
                     [](const uint8_t* block, Rgba texels[16]) { ColourTexels(block, false, texels); });
}

int32_t DXT3BlockDecompress(int32_t width, int32_t height, uint8_t* pixels, const uint8_t* blocks) {
  return DecodeLevel(width, height, pixels, blocks, 16, [](const uint8_t* block, Rgba texels[16]) {
    // The colour half follows eight alpha bytes. It must be decoded first, because ColourTexels
    // writes alpha too and would undo the loop below.
    ColourTexels(block + 8, true, texels);
    for (int32_t t = 0; t < 16; ++t) {
      const uint8_t nibble = (block[t / 2] >> ((t & 1) * 4)) & 0xF;
      // 0xE becomes 224, but 0xF is set to 255: a plain shift would give 240 and make opaque
      // texels count as transparent.
      texels[t].a = nibble == 0xF ? 255 : static_cast<uint8_t>(nibble << 4);
    }
  });
}

int32_t DXT5BlockDecompress(int32_t width, int32_t height, uint8_t* pixels, const uint8_t* blocks) {
  return DecodeLevel(width, height, pixels, blocks, 16, [](const uint8_t* block, Rgba texels[16]) {
    ColourTexels(block + 8, true, texels);
    const uint32_t a0 = block[0];
    const uint32_t a1 = block[1];
    uint8_t alphas[8];
    alphas[0] = static_cast<uint8_t>(a0);
    alphas[1] = static_cast<uint8_t>(a1);
    // The order of the end points picks the mode: 255 and 0 give six steps from 218 down to 36,
    // while 0 and 255 give four steps from 51 up to 204, plus fixed 0 and 255.
    if (a0 > a1) {
      for (uint32_t i = 2; i < 8; ++i) alphas[i] = static_cast<uint8_t>(((8 - i) * a0 + (i - 1) * a1) / 7);
    } else {
      for (uint32_t i = 2; i < 6; ++i) alphas[i] = static_cast<uint8_t>(((6 - i) * a0 + (i - 1) * a1) / 5);
      alphas[6] = 0;
      alphas[7] = 255;
    }
    uint64_t bits = 0;
    // Sixteen 3-bit indices fill 48 bits, low byte first, so a 32-bit word would not hold them.
    for (int32_t i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    for (int32_t t = 0; t < 16; ++t) texels[t].a = alphas[(bits >> (3 * t)) & 7];
  });
}

// Pixel packing, the format an image asks for, size fitting, the format
// check per capability profile, and the DXT decoders.
#include <cstring>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/d3d8/d3d8_dxt.h"
#include "engine/d3d8/d3d8_pixel_formats.h"
#include "tests/engine_d3d8/driver_fixture.h"

namespace d3d8test {
namespace {

// Checks pixel conversion and format choice with tables of rows, each pairing an input with the
// exact value expected. The packing and DXT tests call their functions directly, without starting
// an engine. The tests built on FormatTest pick a capability profile first and start the engine
// under it, because the same request can give different results on profiles A and B. Where a table
// mixes profiles, the engine is stopped and started again for each row. Refusals are checked
// through the shared error record, which is cleared before each call so that an older error cannot
// satisfy the check.
struct PackRow {
  uint32_t format;
  uint8_t colour[4];
  uint32_t pixel;
  uint8_t back[4];
};

// Each row is packed, and the result is unpacked again, so back shows which bits survive. In the
// 0x200 row with colour 08 04 10, red gives 1 << 11, green 1 << 5 and blue 2, together 0x0822. Low
// bits are dropped, never rounded up: 0x12 packs as nibble 1 and comes back as 0x10.
TEST(PixelPacking, ExactBitsWithoutRounding) {
  const PackRow rows[] = {
      {0x300, {0x12, 0x34, 0x56, 0x78}, 0x7135, {0x10, 0x30, 0x50, 0x70}},
      {0x300, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, {0xF0, 0xF0, 0xF0, 0xFF}},  // nibble 0xF is 255
      {0x300, {0x00, 0x00, 0x00, 0xE7}, 0xE000, {0x00, 0x00, 0x00, 0xE0}},
      {0x100, {0xFF, 0x80, 0x08, 0x80}, 0xFE01, {0xF8, 0x80, 0x08, 0xFF}},
      {0x100, {0xFF, 0xFF, 0xFF, 0x7F}, 0x7FFF, {0xF8, 0xF8, 0xF8, 0x00}},
      {0x200, {0xFF, 0xFF, 0xFF, 0x00}, 0xFFFF, {0xF8, 0xFC, 0xF8, 0xFF}},
      {0x200, {0x08, 0x04, 0x10, 0x00}, 0x0822, {0x08, 0x04, 0x10, 0xFF}},
      // ((200 x 59 + 50 x 11 + 100 x 30) / 100) x 128 / 255 = 153 x 128 / 255 = 76
      {0x400, {100, 200, 50, 128}, 76, {76, 76, 76, 255}},
      {0x400, {0xFF, 0xFF, 0xFF, 0xFF}, 255, {255, 255, 255, 255}},
      {0x500, {1, 2, 3, 4}, 0x04010203, {1, 2, 3, 4}},
      {0x000, {1, 2, 3, 4}, 0x04010203, {1, 2, 3, 4}},  // row 0 packs as 0x500
      {0x600, {1, 2, 3, 4}, 0xFF010203, {1, 2, 3, 0xFF}},
      {0xA00, {0xFF, 0xFF, 0xFF, 0x00}, 0x7FFF, {0xF8, 0xF8, 0xF8, 0xFF}},
  };
  for (const PackRow& row : rows) {
    SCOPED_TRACE(row.format * 100000 + row.pixel);
    // Filled with a pattern so that the comparison covers the whole 32-bit word: a 16-bit format
    // must also leave the upper half zero.
    uint32_t pixel = 0xDEADBEEF;
    EXPECT_EQ(D3D8ColorToPixel(&pixel, const_cast<uint8_t*>(row.colour), static_cast<int32_t>(row.format)), 1);
    EXPECT_EQ(pixel, row.pixel);
    uint8_t back[4] = {};
    // Unpacks the pixel just packed, not row.pixel, so a packing failure also shows up here.
    EXPECT_EQ(D3D8PixelToColor(back, &pixel, static_cast<int32_t>(row.format)), 1);
    // The unary plus turns the bytes into ints; otherwise the stream would print them as
    // characters.
    EXPECT_EQ(std::memcmp(back, row.back, 4), 0)
        << +back[0] << " " << +back[1] << " " << +back[2] << " " << +back[3];
  }
}

// A format that cannot be packed returns 0, sets the pixel to 0 and records an error. The pixel
// starts at 7 so that the zero must come from the call.
TEST(PixelPacking, RowsWithoutPackingFail) {
  for (uint32_t format : {0x700u, 0x900u, 0xC00u, 0xF00u}) {
    SCOPED_TRACE(format);
    ErrorRecord cleared;
    ErrorGetAndClear(&cleared);
    uint8_t colour[4] = {1, 2, 3, 4};
    uint32_t pixel = 7;
    EXPECT_EQ(D3D8ColorToPixel(&pixel, colour, static_cast<int32_t>(format)), 0);
    EXPECT_EQ(pixel, 0u);
    EXPECT_EQ(ErrorPeek().code, 0x8000000Du);
  }
  // The last refusal leaves its error in the record, so it is cleared before the test goes on.
  ErrorRecord cleared;
  ErrorGetAndClear(&cleared);
  // Palettised formats carry the index through unchanged.
  uint32_t index = 0x2A;
  uint8_t colour[4] = {};
  EXPECT_EQ(D3D8PixelToColor(colour, &index, 0x2600), 1);
  EXPECT_EQ(colour[0], 0x2A);
  EXPECT_EQ(colour[1], 0);
}

class FormatTest : public DriverTest {
 protected:
  // The profile has to be set before StartEngine, so that the engine starts with that profile's
  // capabilities. A test that changes profile must call StopEngine before the next Start.
  void Start(hooks::Profile profile) {
    hooks::SetProfile(profile);
    RestoreDesktop(profile);
    StartEngine();
  }
  // A w x h image of one depth; 32-bit pixels take the given alphas in
  // turn, palettes are opaque except where noted.
  Image* Make32(std::initializer_list<uint8_t> alphas) {
    Image* image = ImageCreate(static_cast<int32_t>(alphas.size()), 1, 32);
    ImageAllocatePixels(image);
    int32_t x = 0;
    // Byte 3 of each four-byte pixel is its alpha. The image is a single row, so the index needs
    // no stride.
    for (uint8_t a : alphas) image->pixels[x++ * 4 + 3] = a;
    return image;
  }
  // Builds a 2 x 1 image whose two pixels both use usedIndex, one byte per pixel even at depth 4.
  // A negative transparentEntry leaves the palette opaque; otherwise it must be below 1 << depth,
  // the number of palette entries.
  Image* MakePalettised(int32_t depth, int32_t transparentEntry, uint8_t usedIndex) {
    Image* image = ImageCreate(2, 1, depth);
    ImageAllocatePixels(image);
    for (int32_t i = 0; i < (1 << depth); ++i) image->palette[i * 4 + 3] = 255;
    if (transparentEntry >= 0) image->palette[transparentEntry * 4 + 3] = 0;
    image->pixels[0] = usedIndex;
    image->pixels[1] = usedIndex;
    return image;
  }
};

// Profile A gives 0x500 for both kinds of alpha, so only profile B tells them apart, as 0x300 and
// 0x100.
TEST_F(FormatTest, ChooseFormatByProfile) {
  struct Row {
    hooks::Profile profile;
    const char* name;
    uint32_t expected;
  };
  const Row rows[] = {
      {hooks::Profile::kA, "full alpha", 0x500},    {hooks::Profile::kA, "one-bit alpha", 0x500},
      {hooks::Profile::kA, "opaque", 0x600},        {hooks::Profile::kB, "full alpha", 0x300},
      {hooks::Profile::kB, "one-bit alpha", 0x100}, {hooks::Profile::kB, "opaque", 0x200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + (row.profile == hooks::Profile::kA ? " A" : " B"));
    Start(row.profile);
    Image* image = nullptr;
    // The alphas 16 here and 15 in the next image sit on either side of a limit: 15 still counts
    // as fully transparent, while 16 needs more than one bit of alpha.
    if (std::strcmp(row.name, "full alpha") == 0) image = Make32({255, 16, 0});
    if (std::strcmp(row.name, "one-bit alpha") == 0) image = Make32({255, 15, 0, 255});
    if (std::strcmp(row.name, "opaque") == 0) image = Make32({255, 255});
    EXPECT_EQ(D3D8ImageChooseFormat(image), row.expected);
    ImageDestroy(image);
    StopEngine();
  }
}

// Palettised images ask for an 8-bit palette (a 4-bit one too: the device
// makes no 4-bit palettes), with alpha only when a used entry has it.
TEST_F(FormatTest, ChooseFormatForPalettisedImages) {
  Start(hooks::Profile::kA);
  struct Row {
    int32_t depth;
    int32_t transparent;
    uint8_t used;
    uint32_t expected;
  };
  // The transparent entry matters only if a pixel uses it: with entry 3 transparent and index 3
  // used the result is 0x2500, but with entry 200 transparent and index 3 used it stays 0x2600.
  const Row rows[] = {{8, -1, 3, 0x2600}, {8, 3, 3, 0x2500}, {8, 200, 3, 0x2600},
                      {4, -1, 1, 0x2600}, {4, 1, 1, 0x2500}, {4, 15, 1, 0x2600}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.depth * 1000 + row.transparent);
    Image* image = MakePalettised(row.depth, row.transparent, row.used);
    EXPECT_EQ(D3D8ImageChooseFormat(image), row.expected);
    ImageDestroy(image);
  }
}

// Sizes are passed by pointer and changed in place, always downwards. On B, 100 x 60 first drops
// to the powers of two 64 x 32, and the smaller side then makes it 32 x 32. On A without mipmaps
// only the limit applies, so 3000 x 10 becomes 2048 x 10.
TEST_F(FormatTest, SizeFitByProfile) {
  struct Row {
    hooks::Profile profile;
    int32_t width, height;
    uint32_t flags;
    int32_t expectedWidth, expectedHeight;
  };
  const Row rows[] = {
      // A: powers of two only for mipmapped textures (the conditional case).
      {hooks::Profile::kA, 100, 60, 0x0000, 100, 60},
      {hooks::Profile::kA, 100, 60, 0x8004, 64, 32},
      {hooks::Profile::kA, 100, 60, 0x8000, 64, 32},  // a normal raster with mips too
      {hooks::Profile::kA, 3000, 10, 0x0000, 2048, 10},
      // B: powers of two, square, at most 256.
      {hooks::Profile::kB, 100, 60, 0x0000, 32, 32},
      {hooks::Profile::kB, 512, 128, 0x0004, 128, 128},
      {hooks::Profile::kB, 256, 256, 0x8004, 256, 256},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width * 100000 + row.height * 10 + static_cast<int>(row.profile));
    Start(row.profile);
    int32_t w = row.width, h = row.height;
    D3D8TextureSizeFit(&w, &h, row.flags);
    EXPECT_EQ(w, row.expectedWidth);
    EXPECT_EQ(h, row.expectedHeight);
    StopEngine();
  }
}

TEST_F(FormatTest, FormatCheckByProfile) {
  struct Row {
    hooks::Profile profile;
    uint32_t type, flags, expected;
  };
  const Row rows[] = {
      {hooks::Profile::kA, 0, 0x0000, 0x0500},
      {hooks::Profile::kA, 0, 0x2000, 0x2500},  // P8 with palette alpha
      {hooks::Profile::kA, 4, 0x4600, 0x2600},  // 4-bit palette becomes 8-bit
      {hooks::Profile::kA, 0, 0x0400, 0x0400},
      {hooks::Profile::kA, 0, 0x8300, 0x8300},
      {hooks::Profile::kA, 1, 0x0000, 0x0900},
      {hooks::Profile::kA, 2, 0x0000, 0x0600},
      {hooks::Profile::kA, 5, 0x0000, 0x0600},
      {hooks::Profile::kA, 5, 0x0300, 0x0500},
      {hooks::Profile::kA, 5, 0x0200, 0x0600},
      {hooks::Profile::kB, 0, 0x0000, 0x0500},
      {hooks::Profile::kB, 0, 0x0400, 0x0600},  // no L8
      {hooks::Profile::kB, 0, 0x2500, 0x0300},  // no palette alpha: the palette goes
      {hooks::Profile::kB, 0, 0x2600, 0x2600},
      {hooks::Profile::kB, 1, 0x0000, 0x0700},
      {hooks::Profile::kB, 2, 0x0000, 0x0200},
      {hooks::Profile::kB, 5, 0x0000, 0x0200},
      {hooks::Profile::kB, 5, 0x0500, 0x0200},  // no 4444 or 1555 targets
  };
  for (const Row& row : rows) {
    // Type sits above the 16 flag bits and profile B adds bit 24, so each row gets its own trace
    // number.
    SCOPED_TRACE(row.type * 0x10000 + row.flags + (row.profile == hooks::Profile::kB ? 0x1000000 : 0));
    Start(row.profile);
    EXPECT_EQ(D3D8RasterFormatCheck(row.type, row.flags), row.expected);
    StopEngine();
  }
}

// Refusal means a result of 0 plus an error. Naming a format can fail where leaving it open works:
// type 2 with 0x0600 is refused here, although type 2 with no format yields 0x0600 on the same
// profile.
TEST_F(FormatTest, FormatCheckRefusesWhatCannotBeMade) {
  Start(hooks::Profile::kA);
  struct Row {
    uint32_t type, flags;
  };
  const Row rows[] = {{1, 0x0700}, {2, 0x0600}, {3, 0}, {6, 0}, {7, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type * 0x10000 + row.flags);
    ErrorRecord cleared;
    ErrorGetAndClear(&cleared);
    EXPECT_EQ(D3D8RasterFormatCheck(row.type, row.flags), 0u);
    EXPECT_EQ(ErrorPeek().code, 0x8000000Du);
  }
  ErrorRecord cleared;
  ErrorGetAndClear(&cleared);
}

// Two colours: c0 = 0xF800 (red 0xF8), c1 = 0x001F (blue 0xF8).
std::vector<uint8_t> Dxt1Block(uint16_t c0, uint16_t c1, uint32_t indices) {
  // Eight bytes, low byte first: both colours, then two index bits per texel with texel 0 lowest.
  // Indices 0, 1, 2, 3 for the first row make 0xE4 in byte 4.
  return {static_cast<uint8_t>(c0),      static_cast<uint8_t>(c0 >> 8),      static_cast<uint8_t>(c1),
          static_cast<uint8_t>(c1 >> 8), static_cast<uint8_t>(indices),      static_cast<uint8_t>(indices >> 8),
          static_cast<uint8_t>(indices >> 16), static_cast<uint8_t>(indices >> 24)};
}

// Reads R, G, B, A bytes from tightly packed rows as 0xRRGGBBAA. The cast keeps a red of 0x80 or
// more from being shifted into the sign bit of an int.
uint32_t Pixel(const std::vector<uint8_t>& pixels, int32_t width, int32_t x, int32_t y) {
  const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

TEST(Dxt, Dxt1FourAndThreeColourModes) {
  // Indices of the first row 0, 1, 2, 3; the rest 0.
  const uint32_t indices = 0 | 1 << 2 | 2 << 4 | 3 << 6;
  struct Row {
    uint16_t c0, c1;
    uint32_t expected[4];  // RRGGBBAA
    int32_t transparent;
  };
  // The second row swaps the colours, which alone switches the mode: index 2 becomes 248 / 2 =
  // 0x7C in red and blue, and index 3 becomes transparent, which the return value reports.
  const Row rows[] = {
      // c0 > c1: thirds, truncated: (2 x 248 + 0) / 3 = 165, (248 + 0) / 3 = 82.
      {0xF800, 0x001F, {0xF80000FF, 0x0000F8FF, 0xA50052FF, 0x5200A5FF}, 0},
      // c0 <= c1: the half and transparent black.
      {0x001F, 0xF800, {0x0000F8FF, 0xF80000FF, 0x7C007CFF, 0x00000000}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.c0);
    const std::vector<uint8_t> block = Dxt1Block(row.c0, row.c1, indices);
    std::vector<uint8_t> pixels(4 * 4 * 4, 0xCC);
    EXPECT_EQ(DXT1BlockDecompress(4, 4, pixels.data(), block.data()), row.transparent);
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Pixel(pixels, 4, x, 0), row.expected[x]) << x;
    EXPECT_EQ(Pixel(pixels, 4, 3, 3), row.expected[0]);
  }
}

// A 2 x 2 level and a 6 x 4 level decode their partial blocks, clipped.
TEST(Dxt, PartialBlocksAreDecodedAndClipped) {
  const std::vector<uint8_t> red = Dxt1Block(0xF800, 0x0000, 0);
  const std::vector<uint8_t> green = Dxt1Block(0x07E0, 0x0000, 0);
  std::vector<uint8_t> small(2 * 2 * 4, 0);
  DXT1BlockDecompress(2, 2, small.data(), red.data());
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Pixel(small, 2, i % 2, i / 2), 0xF80000FFu);
  std::vector<uint8_t> two = red;
  two.insert(two.end(), green.begin(), green.end());
  // The second block covers columns 4 to 7, but the level ends at column 5. The guard pixel after
  // the last row catches a write past the end.
  std::vector<uint8_t> wide(6 * 4 * 4 + 4, 0xCC);  // one guard pixel
  DXT1BlockDecompress(6, 4, wide.data(), two.data());
  EXPECT_EQ(Pixel(wide, 6, 3, 3), 0xF80000FFu);
  EXPECT_EQ(Pixel(wide, 6, 4, 0), 0x00FC00FFu);
  EXPECT_EQ(Pixel(wide, 6, 5, 3), 0x00FC00FFu);
  EXPECT_EQ(wide[6 * 4 * 4], 0xCC);
  // Block counts round up: 6 x 4 is two blocks of 8 bytes, and 1 x 1 still takes one whole block
  // of 16.
  EXPECT_EQ(DXTLevelBytes(6, 4, true), 16u);
  EXPECT_EQ(DXTLevelBytes(1, 1, false), 16u);
}

TEST(Dxt, Dxt3ExplicitAlpha) {
  std::vector<uint8_t> block(16, 0);
  // Alpha nibbles fill the first 8 bytes, low nibble first, and the colour block follows at byte
  // 8. Nibble 0xE decodes to 0xE0, but 0xF to 255.
  block[0] = 0xF0;  // texel 0 nibble 0, texel 1 nibble 0xF
  block[1] = 0x0E;  // texel 2 nibble 0xE, texel 3 nibble 0
  const std::vector<uint8_t> colour = Dxt1Block(0x001F, 0xF800, 2 << 0);  // texel 0 index 2
  std::copy(colour.begin(), colour.end(), block.begin() + 8);
  std::vector<uint8_t> pixels(64, 0);
  EXPECT_EQ(DXT3BlockDecompress(4, 4, pixels.data(), block.data()), 1);
  // Four-colour rule even though c0 <= c1: (2 x 0 + 248) / 3 = 82 red, (2 x 248) / 3 = 165 blue.
  EXPECT_EQ(Pixel(pixels, 4, 0, 0), 0x5200A500u);
  EXPECT_EQ(pixels[1 * 4 + 3], 255);
  EXPECT_EQ(pixels[2 * 4 + 3], 0xE0);
  EXPECT_EQ(pixels[3 * 4 + 3], 0);
}

TEST(Dxt, Dxt5InterpolatedAlpha) {
  struct Row {
    uint8_t a0, a1;
    uint8_t expected[8];
  };
  // With 210 and 0, index 2 is (6 x 210 + 0) / 7 = 180; with 0 and 100 it is (4 x 0 + 100) / 5 =
  // 20.
  const Row rows[] = {
      // a0 > a1: six steps of sevenths, truncated.
      {210, 0, {210, 0, 180, 150, 120, 90, 60, 30}},
      // a0 <= a1: four steps of fifths, then 0 and 255.
      {0, 100, {0, 100, 20, 40, 60, 80, 0, 255}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.a0);
    std::vector<uint8_t> block(16, 0);
    block[0] = row.a0;
    block[1] = row.a1;
    // Texels 0..7 take indices 0..7.
    uint64_t bits = 0;
    // Three bits per texel, texel 0 lowest, give 0xFAC688. The other eight texels keep index 0.
    for (uint64_t t = 0; t < 8; ++t) bits |= t << (3 * t);
    // The 48 index bits follow the two alpha bytes, low byte first. Shifts reach 40, hence the
    // 64-bit type.
    for (int32_t i = 0; i < 6; ++i) block[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
    std::vector<uint8_t> pixels(64, 0);
    DXT5BlockDecompress(4, 4, pixels.data(), block.data());
    for (int32_t t = 0; t < 8; ++t) EXPECT_EQ(pixels[t * 4 + 3], row.expected[t]) << t;
  }
}

}  // namespace
}  // namespace d3d8test

// Images into rasters on the device and back, the raster format for an
// image, and the stage operations a bound texture sets.
#include <cstring>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_image_conversion.h"
#include "engine/d3d8/d3d8_raster_extension.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "tests/engine_d3d8/driver_fixture.h"

namespace d3d8test {
namespace {

// Pushes small hand-made images through rasters and compares what comes back byte for byte with
// worked-out values, then checks which formats and stage states the driver picks. SetUp starts the
// engine, so each test begins with a running device. Colour tests build a source with Image32,
// hand it to RasterSetFromImage and read the result through Back, which makes the loss of bits in
// each format visible. The later tests bind rasters to texture stages and query the resulting
// states. Tests destroy the images they make themselves, including those Image32 returns.
class ConversionTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    StartEngine();
  }
  // Copies row by row because the image's stride may be wider than width x 4, while rgba is
  // tightly packed. rgba must hold at least width x height x 4 bytes. The caller destroys the
  // image.
  Image* Image32(int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
    Image* image = ImageCreate(width, height, 32);
    ImageAllocatePixels(image);
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(image->pixels + y * image->stride, &rgba[static_cast<size_t>(y) * width * 4],
                  static_cast<size_t>(width) * 4);
    }
    return image;
  }
  // Reads the raster into a temporary 32-bit image and drops any stride padding, so the result is
  // width x height x 4 bytes and can be compared directly with a literal. EXPECT is used because
  // ASSERT cannot return from a function with a result.
  std::vector<uint8_t> Back(Raster* raster) {
    Image* image = ImageCreate(raster->width, raster->height, 32);
    ImageAllocatePixels(image);
    EXPECT_NE(ImageSetFromRaster(image, raster), nullptr);
    std::vector<uint8_t> rgba;
    for (int32_t y = 0; y < image->height; ++y) {
      rgba.insert(rgba.end(), image->pixels + y * image->stride, image->pixels + y * image->stride + image->width * 4);
    }
    ImageDestroy(image);
    return rgba;
  }
};

TEST_F(ConversionTest, RoundTripPerRow) {
  const std::vector<uint8_t> pixels = {0x12, 0x34, 0x56, 0x78, 0xFF, 0x00, 0x80, 0xFF};
  struct Row {
    uint32_t flags;
    std::vector<uint8_t> back;
  };
  // 0x500 keeps all bits and 0x600 forces alpha to 0xFF. 0x300 keeps the top four bits of a
  // colour, 0x12 to 0x10 and 0xFF to 0xF0, yet full alpha returns as 0xFF. 0x200 keeps 5, 6 and 5
  // bits: 0x56 becomes 0x50, while 0x34 survives in green.
  const Row rows[] = {
      {kRasterTexture | 0x500, {0x12, 0x34, 0x56, 0x78, 0xFF, 0x00, 0x80, 0xFF}},
      {kRasterTexture | 0x600, {0x12, 0x34, 0x56, 0xFF, 0xFF, 0x00, 0x80, 0xFF}},
      {kRasterTexture | 0x300, {0x10, 0x30, 0x50, 0x70, 0xF0, 0x00, 0x80, 0xFF}},
      {kRasterTexture | 0x200, {0x10, 0x34, 0x50, 0xFF, 0xF8, 0x00, 0x80, 0xFF}},
      // ((0x34 x 59 + 0x56 x 11 + 0x12 x 30) / 100) x 0x78 / 255 = 45 x 120 / 255 = 21;
      // (0 + 0x80 x 11 + 0xFF x 30) / 100 = 90.
      {kRasterTexture | 0x400, {21, 21, 21, 0xFF, 90, 90, 90, 0xFF}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    Raster* raster = RasterCreate(2, 1, 0, row.flags);
    ASSERT_NE(raster, nullptr);
    Image* image = Image32(2, 1, pixels);
    ASSERT_NE(RasterSetFromImage(raster, image), nullptr);
    EXPECT_EQ(Back(raster), row.back);
    ImageDestroy(image);
    RasterDestroy(raster);
  }
}

// A 16-colour image into an 8-bit palettised raster: its 16 entries, the
// other 240 zeroed.
TEST_F(ConversionTest, FourBitImageIntoPaletteRaster) {
  Raster* raster = RasterCreate(4, 1, 8, kRasterTexture | 0x2600);
  ASSERT_NE(raster, nullptr);
  uint8_t* palette = RasterLockPalette(raster, kRasterLockWrite);
  ASSERT_NE(palette, nullptr);
  // Non-zero filler, so that zeros found later in entries 16 to 255 must come from the conversion
  // and not from a fresh palette.
  std::memset(palette, 0x77, 1024);
  RasterUnlockPalette(raster);
  Image* image = ImageCreate(4, 1, 4);
  ImageAllocatePixels(image);
  for (int32_t i = 0; i < 16; ++i) {
    image->palette[i * 4] = static_cast<uint8_t>(i * 16);
    image->palette[i * 4 + 3] = 255;
  }
  // Even at depth 4 each pixel takes a whole byte, so four indices are four bytes. Both ends of
  // the palette, 0 and 15, are used.
  const uint8_t indices[4] = {0, 5, 15, 1};
  std::memcpy(image->pixels, indices, 4);
  ASSERT_NE(RasterSetFromImage(raster, image), nullptr);
  Image* back = ImageCreate(4, 1, 8);
  ImageAllocatePixels(back);
  ASSERT_NE(ImageSetFromRaster(back, raster), nullptr);
  EXPECT_EQ(std::memcmp(back->pixels, indices, 4), 0);
  EXPECT_EQ(back->palette[15 * 4], 240);
  EXPECT_EQ(back->palette[15 * 4 + 3], 255);
  // Bytes 64 to 1023 are the 240 unused entries. ASSERT stops at the first wrong byte instead of
  // reporting up to 960.
  for (int32_t i = 16 * 4; i < 1024; ++i) ASSERT_EQ(back->palette[i], 0) << i;
  ImageDestroy(back);
  ImageDestroy(image);
  RasterDestroy(raster);
}

TEST_F(ConversionTest, RefusedConversions) {
  Raster* raster = RasterCreate(2, 2, 0, kRasterTexture | 0x500);
  ASSERT_NE(raster, nullptr);
  struct Row {
    int32_t depth;
    uint32_t code;
  };
  const Row rows[] = {{8, 2}, {4, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.depth);
    ErrorRecord cleared;
    // Cleared per row, so an error left by the previous depth cannot pass for this one's.
    ErrorGetAndClear(&cleared);
    Image* image = ImageCreate(2, 2, row.depth);
    ImageAllocatePixels(image);
    ImageSetFromRaster(image, raster);
    const ErrorRecord error = ErrorPeek();
    EXPECT_EQ(error.pluginId, 1);
    EXPECT_EQ(error.code, row.code);
    ImageDestroy(image);
  }
  ErrorRecord cleared;
  ErrorGetAndClear(&cleared);
  RasterDestroy(raster);
}

// A 16-bit raster whose format row has no 16-bit unpacking gives
// transparent black, never what the image held before; a 16-bit row that
// unpacks still does. The caller holds the read lock on pixels of its own.
TEST_F(ConversionTest, SixteenBitRowsWithoutUnpackingGiveTransparentBlack) {
  struct Row {
    const char* name;
    uint8_t formatByte;
    uint8_t expected[4];
  } rows[] = {
      {"z-buffer row", 0x07, {0, 0, 0, 0}},
      {"no row", 0x00, {0, 0, 0, 0}},
      {"32-bit row", 0x05, {0, 0, 0, 0}},
      {"565 row", 0x02, {0xF8, 0, 0, 255}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The raster gets no pixels of its own; the test points it at a local array and sets the
    // fields a lock would otherwise fill in.
    Raster* raster = RasterCreate(2, 2, 0, kRasterTexture | kRasterDontAllocate | 0x500);
    ASSERT_NE(raster, nullptr);
    const uint8_t savedFormat = raster->format;
    // Little-endian 0xF800 is full red in 565, hence the 0xF8, 0, 0, 255 expected of the row that
    // unpacks.
    uint8_t pixels[8] = {0x00, 0xF8, 0x00, 0xF8, 0x00, 0xF8, 0x00, 0xF8};  // 0xF800 each
    raster->pixels = pixels;
    raster->stride = 4;
    raster->depth = 16;
    raster->format = row.formatByte;
    raster->privateFlags |= kRasterLockedRead;
    Image* image = ImageCreate(2, 2, 32);
    ImageAllocatePixels(image);
    std::memset(image->pixels, 0xAB, static_cast<size_t>(image->stride) * 2);
    // Returns 1 for the rows without unpacking too: they count as converted, with blank pixels.
    EXPECT_EQ(D3D8ImageGetFromRaster(image, raster, 0), 1);
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 2; ++x) {
        const uint8_t* c = image->pixels + y * image->stride + x * 4;
        EXPECT_EQ(std::vector<uint8_t>(c, c + 4), std::vector<uint8_t>(row.expected, row.expected + 4));
      }
    }
    ImageDestroy(image);
    // The hand-made lock and the pointer to the stack array are taken back before the raster is
    // destroyed, so that destruction does not act on memory the raster never owned.
    raster->privateFlags &= static_cast<uint8_t>(~kRasterLockedRead);
    raster->pixels = nullptr;
    raster->stride = 0;
    raster->format = savedFormat;
    RasterDestroy(raster);
  }
}

TEST_F(ConversionTest, RasterFormatForAnImage) {
  Image* opaque = Image32(100, 60, std::vector<uint8_t>(100 * 60 * 4, 0xFF));
  struct Row {
    uint32_t type;
    int32_t width, height, depth;
    uint32_t flags;
  };
  // Every pixel has alpha 255, so the formats chosen carry none. Mip-mapped sizes round down, not
  // to the nearest: 60 becomes 32 although 64 is closer.
  const Row rows[] = {
      {kRasterNormal, 100, 60, 32, 0x600},
      {kRasterTexture | 0x8000, 64, 32, 32, 0x8604},  // mip-mapped: powers of two
      {kRasterTexture, 100, 60, 32, 0x604},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    int32_t width = 0, height = 0, depth = 0;
    uint32_t flags = 0;
    ASSERT_NE(ImageFindRasterFormat(opaque, row.type, &width, &height, &depth, &flags), nullptr);
    EXPECT_EQ(width, row.width);
    EXPECT_EQ(height, row.height);
    EXPECT_EQ(depth, row.depth);
    EXPECT_EQ(flags, row.flags);
  }
  ImageDestroy(opaque);
}

// On a card without palette alpha an 8-bit image whose used entries have
// alpha asks for a format the card can make: A4R4G4B4 on the 16-bit
// desktop, and the texture reads.
TEST_F(ConversionTest, PalettisedImageWithAlphaOnACardWithoutPaletteAlpha) {
  // SetUp has already started the engine on the default card, so it must be stopped before the
  // profile and desktop change and started again to run on the new one.
  StopEngine();
  hooks::SetProfile(hooks::Profile::kB);
  RestoreDesktop(hooks::Profile::kB);
  StartEngine();
  Image* image = ImageCreate(4, 4, 8);
  ImageAllocatePixels(image);
  for (int32_t i = 0; i < 256; ++i) {
    image->palette[i * 4] = static_cast<uint8_t>(i);
    image->palette[i * 4 + 3] = i == 1 ? 0 : 255;
  }
  // Columns alternate between entries 0 and 1, so the single transparent entry is really used by
  // the pixels.
  for (int32_t i = 0; i < 16; ++i) image->pixels[(i / 4) * image->stride + i % 4] = static_cast<uint8_t>(i % 2);
  int32_t width = 0, height = 0, depth = 0;
  uint32_t flags = 0;
  ASSERT_NE(ImageFindRasterFormat(image, kRasterTexture, &width, &height, &depth, &flags), nullptr);
  EXPECT_EQ(flags, 0x304u);
  EXPECT_EQ(depth, 16);
  Raster* raster = RasterCreate(width, height, depth, flags);
  ASSERT_NE(raster, nullptr);
  ASSERT_NE(RasterSetFromImage(raster, image), nullptr);
  const std::vector<uint8_t> back = Back(raster);
  // Bytes 3 and 7 are the alphas of the first two pixels. 255 and 0 both survive four bits
  // exactly, so no rounding enters the comparison.
  EXPECT_EQ(back[3], 0xFF);  // entry 0: opaque
  EXPECT_EQ(back[7], 0x00);  // entry 1: transparent
  RasterDestroy(raster);
  ImageDestroy(image);
}

// Stage 0 and stage 1 operations by vertex alpha and the texture's alpha.
TEST_F(ConversionTest, StageOperationsByAlpha) {
  Raster* alpha = RasterCreate(4, 4, 0, kRasterTexture | 0x500);
  Raster* opaque = RasterCreate(4, 4, 0, kRasterTexture | 0x600);
  ASSERT_TRUE(alpha != nullptr && opaque != nullptr);
  struct Row {
    uint32_t vertexAlpha;
    bool textureAlpha;
    uint32_t stage0Alpha, stage1Alpha;
  };
  // With one source of alpha, stage 0 selects the argument that has it; with both it multiplies
  // them. Stage 1 differs only in the third row, where it modulates instead of selecting the
  // texture.
  const Row rows[] = {
      {0, false, D3DTOP_DISABLE, D3DTOP_DISABLE},
      {1, false, D3DTOP_SELECTARG2, D3DTOP_SELECTARG2},
      {0, true, D3DTOP_SELECTARG1, D3DTOP_MODULATE},
      {1, true, D3DTOP_MODULATE, D3DTOP_MODULATE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.vertexAlpha * 10 + row.textureAlpha);
    // Both stages are emptied first, since consecutive rows may use the same raster and each
    // binding has to work out its operations afresh under the new vertex alpha.
    D3D8SetStageRaster(nullptr, 0);
    D3D8SetStageRaster(nullptr, 1);
    D3D8RenderStateSetByEngineState(kEngineStateVertexAlphaEnable,
                                    reinterpret_cast<void*>(static_cast<uintptr_t>(row.vertexAlpha)));
    Raster* raster = row.textureAlpha ? alpha : opaque;
    D3D8SetStageRaster(raster, 0);
    D3D8SetStageRaster(raster, 1);
    uint32_t value = 0;
    D3D8TextureStageStateGet(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DTOP_MODULATE));
    D3D8TextureStageStateGet(0, D3DTSS_ALPHAOP, &value);
    EXPECT_EQ(value, row.stage0Alpha);
    D3D8TextureStageStateGet(1, D3DTSS_COLORARG2, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DTA_CURRENT));
    D3D8TextureStageStateGet(1, D3DTSS_ALPHAOP, &value);
    EXPECT_EQ(value, row.stage1Alpha);
    uint32_t blend = 0;
    D3D8RenderStateGet(D3DRS_ALPHABLENDENABLE, &blend);
    // The condition groups as (vertex or texture alpha) ? 1 : 0, so either source alone turns
    // blending on.
    EXPECT_EQ(blend, row.vertexAlpha != 0 || row.textureAlpha ? 1u : 0u);
  }
  RasterDestroy(alpha);
  RasterDestroy(opaque);
}

TEST_F(ConversionTest, TextureBindingSetsFilterAndAddressing) {
  Raster* raster = RasterCreate(4, 4, 0, kRasterTexture | 0x600);
  ASSERT_NE(raster, nullptr);
  Texture* texture = TextureCreate(raster);
  ASSERT_NE(texture, nullptr);
  texture->filter = 1;         // point
  // The low four bits, 3, are U and the next four, 2, are V. Two different modes make swapped axes
  // show up.
  texture->addressing = 0x23;  // U clamp, V mirror
  ASSERT_EQ(D3D8SetTextureRaster(texture, 0), 1);
  uint32_t value = 0;
  D3D8TextureStageStateGet(0, D3DTSS_MINFILTER, &value);
  EXPECT_EQ(value, static_cast<uint32_t>(D3DTEXF_POINT));
  D3D8TextureStageStateGet(0, D3DTSS_ADDRESSU, &value);
  EXPECT_EQ(value, static_cast<uint32_t>(D3DTADDRESS_CLAMP));
  D3D8TextureStageStateGet(0, D3DTSS_ADDRESSV, &value);
  EXPECT_EQ(value, static_cast<uint32_t>(D3DTADDRESS_MIRROR));
  EXPECT_EQ(D3D8GetStageRaster(0), raster);
  // A null texture empties the stage and still returns 1. It is done before TextureDestroy, so the
  // stage no longer refers to the raster by then.
  ASSERT_EQ(D3D8SetTextureRaster(nullptr, 0), 1);
  EXPECT_EQ(D3D8GetStageRaster(0), nullptr);
  TextureDestroy(texture);
}

}  // namespace
}  // namespace d3d8test

// Native textures: byte-identical round trips through the device, and
// stored levels that do not fit refused cleanly.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_native_texture.h"
#include "engine/d3d8/d3d8_raster_extension.h"
#include "tests/engine_d3d8/driver_fixture.h"

namespace d3d8test {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low byte first, whatever the host's byte order: 0x1102 becomes 02 11 00 00.
void Put32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The defaults describe a texture the reader accepts: 8 x 8 DXT1 with one level, which is 2 x 2
// blocks of 8 bytes, or 32 bytes. Each test changes only the fields it is about.
struct Description {
  uint32_t platform = 8;
  uint32_t version = 0x37002;
  const char* name = "pebbles";
  uint32_t flags = 0x0C00;
  uint32_t alpha = 0;
  uint16_t width = 8, height = 8;
  uint8_t depth = 0, levels = 1, type = 4, compression = 1;
};

// A native texture body (the struct chunk) with the given level payloads.
Bytes NativeBody(const Description& d, const std::vector<Bytes>& levels, int32_t countDelta = 0) {
  // The body is built first because the chunk header in front of it needs its size. The fixed
  // fields take 88 bytes, so one 32-byte level with its count makes 124, and 136 with the header.
  Bytes body;
  Put32(&body, d.platform);
  Put32(&body, 0x1102);  // linear filter, wrap, wrap
  char name[32] = {};
  // Copies at most 32 bytes and leaves the rest zero: "pebbles" fills 7 and 25 stay zero. The
  // second 32-byte field after it is all zero.
  std::memcpy(name, d.name, std::min(std::strlen(d.name), sizeof name));
  body.insert(body.end(), name, name + 32);
  body.insert(body.end(), 32, 0);
  Put32(&body, d.flags);
  Put32(&body, d.alpha);
  // The two sizes are 16-bit fields, low byte first, and the four that follow are single bytes.
  body.push_back(static_cast<uint8_t>(d.width));
  body.push_back(static_cast<uint8_t>(d.width >> 8));
  body.push_back(static_cast<uint8_t>(d.height));
  body.push_back(static_cast<uint8_t>(d.height >> 8));
  body.push_back(d.depth);
  body.push_back(d.levels);
  body.push_back(d.type);
  body.push_back(d.compression);
  for (const Bytes& level : levels) {
    // countDelta changes only the count that is written, never the payload, so a test can make the
    // two disagree: a 32-byte level with a delta of 1 claims 33. The sum is signed, so a delta may
    // also take it below zero, where it wraps to a huge unsigned count.
    Put32(&body, static_cast<uint32_t>(static_cast<int32_t>(level.size()) + countDelta));
    body.insert(body.end(), level.begin(), level.end());
  }
  Bytes chunk;
  Put32(&chunk, 1);
  Put32(&chunk, static_cast<uint32_t>(body.size()));
  Put32(&chunk, LibraryStampMake(d.version, 0x65));
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

class NativeTextureTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    StartEngine();
  }

  // The length passed on covers the 12-byte chunk header as well as the body. The cast is there
  // because the descriptor takes a plain pointer, though the stream is opened for reading. A
  // texture that comes back is the caller's to destroy.
  Texture* Read(const Bytes& bytes) {
    StreamMemoryDescriptor memory{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    Texture* texture = nullptr;
    const int32_t result = D3D8NativeTextureRead(stream, &texture, static_cast<int32_t>(bytes.size()));
    StreamClose(stream, nullptr);
    // Success and a texture must go together: a failed read may not leave a pointer behind, nor a
    // successful one leave it null.
    EXPECT_EQ(result != 0, texture != nullptr);
    return texture;
  }

  // Opened without a buffer, the stream supplies its own and hands it over on closing. The bytes
  // are therefore copied out before EngineFree returns that buffer.
  Bytes Write(Texture* texture) {
    Stream* stream = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
    EXPECT_EQ(D3D8NativeTextureWrite(stream, texture, 0), 1);
    StreamMemoryDescriptor out;
    StreamClose(stream, &out);
    Bytes bytes(out.buffer, out.buffer + out.length);
    EngineFree(out.buffer);
    // The size query must agree with what was really written, so each test that writes a texture
    // checks it too.
    uint32_t size = 0;
    EXPECT_EQ(D3D8NativeTextureGetSize(&size, texture, 0), 1);
    EXPECT_EQ(size, bytes.size());
    return bytes;
  }

  Bytes WriteDictionary(TextureDictionary* dictionary) {
    Stream* stream = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
    EXPECT_NE(TextureDictionaryStreamWriteNative(dictionary, stream), nullptr);
    StreamMemoryDescriptor out;
    StreamClose(stream, &out);
    Bytes bytes(out.buffer, out.buffer + out.length);
    EngineFree(out.buffer);
    return bytes;
  }

  TextureDictionary* ReadDictionary(const Bytes& bytes) {
    StreamMemoryDescriptor memory{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    TextureDictionary* dictionary = nullptr;
    // The dictionary reader is called only once its chunk has been found. Otherwise the result
    // stays null, as it does when the read itself fails.
    if (StreamFindChunk(stream, kChunkTextureDictionary, nullptr, nullptr) != 0) {
      dictionary = TextureDictionaryStreamReadNative(stream);
    }
    StreamClose(stream, nullptr);
    return dictionary;
  }
};

// A 4 x 4 A8R8G8B8 texture with its 3 levels and an 8-bit palettised one,
// in a native dictionary, come back byte for byte.
TEST_F(NativeTextureTest, DictionaryRoundTripIsByteIdentical) {
  Raster* levels = RasterCreate(4, 4, 32, kRasterTexture | 0x8500);
  ASSERT_NE(levels, nullptr);
  ASSERT_EQ(RasterGetNumLevels(levels), 3);
  for (uint8_t level = 0; level < 3; ++level) {
    uint8_t* pixels = RasterLock(levels, level, kRasterLockWrite);
    ASSERT_NE(pixels, nullptr);
    for (int32_t y = 0; y < levels->height; ++y) {
      // The bytes differ by level, row and column. With 16-byte rows level 0 holds 0 to 63 and
      // level 1 starts at 64, so exchanged levels or rows would show.
      for (int32_t x = 0; x < levels->stride; ++x) pixels[y * levels->stride + x] = static_cast<uint8_t>(level * 64 + y * 16 + x);
    }
    RasterUnlock(levels);
  }
  Raster* indexed = RasterCreate(4, 4, 8, kRasterTexture | 0x2600);
  ASSERT_NE(indexed, nullptr);
  uint8_t* palette = RasterLockPalette(indexed, kRasterLockWrite);
  // 1024 bytes are 256 entries of 4. The product is cut to a byte, so i = 37 gives 259, stored as
  // 3.
  for (int32_t i = 0; i < 1024; ++i) palette[i] = static_cast<uint8_t>(i * 7);
  RasterUnlockPalette(indexed);
  uint8_t* pixels = RasterLock(indexed, 0, kRasterLockWrite);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) pixels[y * indexed->stride + x] = static_cast<uint8_t>(y * 4 + x);
  }
  RasterUnlock(indexed);
  TextureDictionary* dictionary = TextureDictionaryCreate();
  Texture* a = TextureCreate(levels);
  Texture* b = TextureCreate(indexed);
  TextureSetName(a, "bricks");
  TextureSetName(b, "gravel");
  a->filter = 6;
  // The two halves of the value differ, so exchanging the two addressing directions would be
  // noticed.
  a->addressing = 0x31;
  TextureDictionaryAddTexture(dictionary, a);
  TextureDictionaryAddTexture(dictionary, b);
  const Bytes first = WriteDictionary(dictionary);
  ASSERT_FALSE(first.empty());
  TextureDictionary* again = ReadDictionary(first);
  ASSERT_NE(again, nullptr);
  Texture* bricks = TextureDictionaryFindTexture(again, "bricks");
  ASSERT_NE(bricks, nullptr);
  EXPECT_EQ(bricks->filter, 6);
  EXPECT_EQ(bricks->addressing, 0x31);
  // The raster keeps the upper byte of the 0x8500 it was created with.
  EXPECT_EQ(bricks->raster->format, 0x85);
  // Each texture's native form comes back byte for byte (the dictionary's
  // own order is the core's business).
  EXPECT_EQ(Write(bricks), Write(a));
  Texture* gravel = TextureDictionaryFindTexture(again, "gravel");
  ASSERT_NE(gravel, nullptr);
  EXPECT_EQ(Write(gravel), Write(b));
  // Only the sizes are compared here, because the textures may be written in another order.
  EXPECT_EQ(WriteDictionary(again).size(), first.size());
  // Both dictionaries have to live until this point, as the comparisons above still write textures
  // out of each.
  TextureDictionaryDestroy(again);
  TextureDictionaryDestroy(dictionary);
}

TEST_F(NativeTextureTest, Dxt1RoundTripIsByteIdentical) {
  Description d;
  Bytes level;
  // Since 13 is odd, the 32 products stay distinct when cut to a byte, so a byte that moved within
  // the level would be found.
  for (int32_t i = 0; i < 32; ++i) level.push_back(static_cast<uint8_t>(i * 13));
  const Bytes body = NativeBody(d, {level});
  Texture* texture = Read(body);
  ASSERT_NE(texture, nullptr);
  EXPECT_STREQ(texture->name, "pebbles");
  EXPECT_EQ(D3D8RasterExt(texture->raster)->compressed, static_cast<uint32_t>(D3DFMT_DXT1));
  // The comparison takes in the chunk header and its version stamp, not just the level data.
  EXPECT_EQ(Write(texture), body);
  TextureDestroy(texture);
}

TEST_F(NativeTextureTest, StoredLevelsThatDoNotFitAreRefused) {
  Description d;
  const Bytes level(32, 0x5A);
  Description otherPlatform = d;
  otherPlatform.platform = 9;
  Description oldVersion = d;
  oldVersion.version = 0x34000;
  Description dxt6 = d;
  dxt6.compression = 6;
  Description compressedZ = d;
  compressedZ.type = 1;
  Description plainZ = d;
  plainZ.type = 1;
  // Compression is switched off so that this row differs from the compressed z-buffer above and
  // does not depend on the compression field being refused.
  plainZ.compression = 0;
  plainZ.flags = 0;
  Description cameraTexture = plainZ;
  cameraTexture.type = 5;
  struct Row {
    const char* name;
    Bytes bytes;
  };
  Bytes truncated = NativeBody(d, {level});
  // The chunk header still claims 124 bytes of body, but only 119 are left to read.
  truncated.resize(truncated.size() - 5);
  // An 8 x 8 DXT1 level is exactly 32 bytes. In the 33 and 31 byte rows the count agrees with its
  // payload but not with that size; in the row with a delta the payload is right and the count is
  // not.
  const Row rows[] = {
      {"one byte more than the level", NativeBody(d, {Bytes(33, 0x5A)}, 0)},
      {"count above the bytes", NativeBody(d, {level}, 1)},
      {"count below the level", NativeBody(d, {Bytes(31, 0x5A)})},
      {"truncated", truncated},
      {"platform 9", NativeBody(otherPlatform, {level})},
      {"version below the window", NativeBody(oldVersion, {level})},
      {"compression 6", NativeBody(dxt6, {level})},
      {"compressed z-buffer", NativeBody(compressedZ, {level})},
      {"z-buffer", NativeBody(plainZ, {level})},
      {"camera texture", NativeBody(cameraTexture, {Bytes(256, 0)})},
  };
  // Taken before the loop, so every refusal must return to the same number: a raster made before
  // the fault was met has to be gone again.
  const int before = hooks::LiveResources();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Read(row.bytes), nullptr);
    EXPECT_EQ(hooks::LiveResources(), before);
  }
  ErrorRecord cleared;
  ErrorGetAndClear(&cleared);
}

// Extra stored levels beyond the texture's are read past.
TEST_F(NativeTextureTest, ExtraStoredLevelsAreSkipped) {
  Description d;
  // The flags stay at 0x0C00, without the mip-map bit 0x8000 used further down, so the raster has
  // one level although two are stored.
  d.levels = 2;
  const Bytes body = NativeBody(d, {Bytes(32, 1), Bytes(8, 2)});
  Texture* texture = Read(body);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(RasterGetNumLevels(texture->raster), 1);
  TextureDestroy(texture);
  // A mip-mapped 8 x 8 DXT1 texture claiming 6 levels: its chain has 4
  // (8, 4, 2, 1), the other two are read past.
  Description chain = d;
  chain.flags = 0x8C00;
  chain.levels = 6;
  // A DXT1 level never takes less than one 8-byte block, so the 4 x 4, 2 x 2 and 1 x 1 levels are
  // 8 bytes each. The differing fill values only tell the levels apart.
  texture = Read(NativeBody(chain, {Bytes(32, 1), Bytes(8, 2), Bytes(8, 3), Bytes(8, 4), Bytes(8, 5), Bytes(8, 6)}));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(RasterGetNumLevels(texture->raster), 4);
  TextureDestroy(texture);
}

// Without DXT on the device a compressed texture yields none: its levels
// are never converted.
TEST_F(NativeTextureTest, CompressedTextureWithoutDeviceSupportYieldsNone) {
  // The engine is stopped before the device profile changes and started again after it, so that it
  // starts on the new device.
  StopEngine();
  hooks::SetProfile(hooks::Profile::kB);
  RestoreDesktop(hooks::Profile::kB);
  StartEngine();
  Description d;
  d.compression = 3;
  d.flags = 0;
  const int before = hooks::LiveResources();
  // 64 bytes is the right size for 8 x 8 DXT3, 4 blocks of 16, so the refusal comes from the
  // missing format and not from the level's size.
  EXPECT_EQ(Read(NativeBody(d, {Bytes(64, 0)})), nullptr);
  EXPECT_EQ(hooks::LiveResources(), before);
}

// With the conversion switch on, a device without DXT takes compressed
// textures through their fallback formats, level by level.
class NativeConversionTest : public NativeTextureTest {
 protected:
  void SetUp() override {
    // The base class has already started the engine on the usual device, so it has to be stopped
    // before the profile is exchanged. The switch is set last, on the restarted engine.
    NativeTextureTest::SetUp();
    StopEngine();
    hooks::SetProfile(hooks::Profile::kB);
    RestoreDesktop(hooks::Profile::kB);
    StartEngine();
    D3D8Globals.convertNativeTextures = true;
  }
  void TearDown() override {
    // The switch is global, so it is put back before the base class takes the engine down;
    // otherwise later tests would convert as well.
    D3D8Globals.convertNativeTextures = false;
    NativeTextureTest::TearDown();
  }
  // The 16-bit pixel at (x, y) of a level.
  static uint32_t Pixel16(Raster* raster, uint8_t level, int32_t x, int32_t y) {
    uint8_t* pixels = RasterLock(raster, level, kRasterLockRead);
    EXPECT_NE(pixels, nullptr);
    // No 16-bit pixel can equal this value, so a failed lock also fails the caller's comparison.
    if (pixels == nullptr) return 0xFFFFFFFFu;
    // The stride counts bytes and is read while the level is locked; x is doubled because a pixel
    // is two bytes.
    const uint8_t* p = pixels + y * raster->stride + x * 2;
    const uint32_t value = static_cast<uint32_t>(p[0] | p[1] << 8);
    RasterUnlock(raster);
    return value;
  }
};

// One 4 x 4 colour block: c0 red 0xF800, c1 blue 0x001F (c0 > c1, so four
// opaque colours); every pixel index 0 (red) but pixel (1, 0), index 1.
const Bytes kRedBlueBlock = {0x00, 0xF8, 0x1F, 0x00, 0x04, 0x00, 0x00, 0x00};

TEST_F(NativeConversionTest, CompressedLevelsLandInTheFallbackFormat) {
  // A DXT3 block is 8 bytes of alpha followed by 8 of colour, so the colour block is copied in
  // from byte 8 on.
  Bytes dxt3(16, 0xFF);  // every alpha nibble 0xF, then the colours
  std::copy(kRedBlueBlock.begin(), kRedBlueBlock.end(), dxt3.begin() + 8);
  struct Row {
    const char* name;
    uint8_t compression;
    Bytes block;
    uint8_t row;       // the raster's format row
    // In R5G6B5 red is the top five bits, 0xF800. In A4R4G4B4 the opaque alpha takes the top four
    // bits, so red is 0xFF00 and blue 0xF00F.
    uint32_t red;      // red and blue opaque in that row
    uint32_t blue;
  } rows[] = {
      {"DXT1 into R5G6B5", 1, kRedBlueBlock, 0x02, 0xF800, 0x001F},
      {"DXT3 into A4R4G4B4", 3, dxt3, 0x03, 0xFF00, 0xF00F},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Description d;
    d.width = d.height = 4;
    d.compression = row.compression;
    Texture* texture = Read(NativeBody(d, {row.block}));
    ASSERT_NE(texture, nullptr);
    Raster* raster = texture->raster;
    EXPECT_EQ(raster->format & kRasterFormatRowMask, row.row);
    // Zero here shows that the raster is a plain one and that the blocks were decoded, not kept.
    EXPECT_EQ(D3D8RasterExt(raster)->compressed, 0u);
    EXPECT_STREQ(texture->name, "pebbles");
    EXPECT_EQ(Pixel16(raster, 0, 0, 0), row.red);
    // The first index byte is 0x04, binary 00000100. Each pixel has two bits starting from the
    // lowest, so pixel 0 gets index 0 and pixel 1 gets index 1, blue.
    EXPECT_EQ(Pixel16(raster, 0, 1, 0), row.blue);
    EXPECT_EQ(Pixel16(raster, 0, 3, 3), row.red);
    TextureDestroy(texture);
  }
}

// Each stored level fills the raster's level of the same number.
TEST_F(NativeConversionTest, EveryStoredLevelFillsItsLevel) {
  Description d;
  d.flags = 0x8C00;  // mip-mapped
  // The raster still gets its full chain of 4 levels; only the first two have stored data, and
  // only those are checked.
  d.levels = 2;
  Bytes level0;
  // 8 x 8 pixels are four blocks, stored left to right and then top to bottom.
  for (int i = 0; i < 4; ++i) level0.insert(level0.end(), kRedBlueBlock.begin(), kRedBlueBlock.end());
  const Bytes level1 = {0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55};  // every index 1: blue
  Texture* texture = Read(NativeBody(d, {level0, level1}));
  ASSERT_NE(texture, nullptr);
  Raster* raster = texture->raster;
  EXPECT_EQ(RasterGetNumLevels(raster), 4);
  EXPECT_EQ(Pixel16(raster, 0, 5, 0), 0x001Fu);  // pixel (1, 0) of the second block
  // This is the first pixel of the fourth block, reached only if the decoder steps down a row of
  // blocks as well as across.
  EXPECT_EQ(Pixel16(raster, 0, 4, 4), 0xF800u);
  // Level 0 is red at this position, so blue here can only have come from the second stored level.
  EXPECT_EQ(Pixel16(raster, 1, 0, 0), 0x001Fu);
  EXPECT_EQ(Pixel16(raster, 1, 3, 3), 0x001Fu);
  TextureDestroy(texture);
}

// A level whose byte count is not its size fails the read on this path
// too, and leaves nothing behind.
TEST_F(NativeConversionTest, LevelsThatDoNotFitAreRefused) {
  // At 4 x 4 a DXT1 level is one block of 8 bytes, so 7 and 16 are both wrong. The delta of -9
  // gives 8 - 9 = -1, written as 0xFFFFFFFF, which a reader must not add to an offset or allocate.
  Description d;
  d.width = d.height = 4;
  struct Row {
    const char* name;
    Bytes bytes;
  } rows[] = {
      {"count above the bytes", NativeBody(d, {kRedBlueBlock}, 1)},
      {"one byte short", NativeBody(d, {Bytes(kRedBlueBlock.begin(), kRedBlueBlock.end() - 1)})},
      {"a second block", NativeBody(d, {Bytes(16, 0)})},
      {"a count of 4 GB", NativeBody(d, {kRedBlueBlock}, -9)},
  };
  const int before = hooks::LiveResources();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Read(row.bytes), nullptr);
    EXPECT_EQ(hooks::LiveResources(), before);
  }
}

}  // namespace
}  // namespace d3d8test

// Textures and dictionaries on the memory device: the device's format
// choice and pixel packing, automatic mip levels, reference counts and
// dictionaries, names and look-up, reading from image files, the texture
// chunk, and the image forwarders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/image.h"
#include "engine/core/memory_device.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "image_kit.h"
#include "test_device.h"

using testkit::Bytes;
using testkit::kStamp;
using testkit::TakeError;
using testkit::TestDevice;
using testkit::Words;

namespace {

// The fixture sets up the image test base, then installs the test device, so a raster made in a
// test body goes through that device. The static helpers build images with known bytes, decode a
// stream from a byte array and read back device pixels. An image from Flat or TwoEntries belongs
// to its caller, who destroys it or hands it on.
class Textures : public imagekit::ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    TestDevice::Install();
  }

  // Builds a 32-bit image of a single colour, written as red, green, blue, alpha. One colour makes
  // scaled and averaged copies predictable, since blending equal pixels gives the same pixel
  // again.
  static Image* Flat(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    Image* image = ImageCreate(w, h, 32);
    ImageAllocatePixels(image);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // Rows are found through the stride, not 4 * w, so the fill stays right if the image pads
        // its rows.
        uint8_t* p = image->pixels + y * image->stride + 4 * x;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
      }
    return image;
  }

  // An 8- or 4-bit image whose pixels use entries 0 and 1 only.
  static Image* TwoEntries(int32_t depth, uint8_t alpha0, uint8_t alpha1, uint8_t unusedAlpha) {
    Image* image = ImageCreate(4, 2, depth);
    ImageAllocatePixels(image);
    // Fills the whole palette, 16 entries for depth 4 and 256 for depth 8. Red identifies the
    // entry: entry 1 has 10 and entry 15 has 150. From entry 26 on the cast wraps (260 becomes 4),
    // so red is unique only among the low entries the tests look at.
    for (int32_t i = 0; i < (1 << depth); ++i) {
      uint8_t* e = image->palette + 4 * i;
      e[0] = static_cast<uint8_t>(i * 10);
      e[1] = 20;
      e[2] = 30;
      // The alpha of entries 2 and up is set apart from the two used ones, so a test can tell
      // whether a format choice looks at the pixels or merely at the palette.
      e[3] = i == 0 ? alpha0 : i == 1 ? alpha1 : unusedAlpha;
    }
    // Lays a checkerboard of indices: row 0 is 0, 1, 0, 1 and row 1 is 1, 0, 1, 0. An index takes
    // a whole byte even at depth 4. Tests rely on pixel (1, 0) being entry 1.
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 4; ++x) image->pixels[y * image->stride + x] = static_cast<uint8_t>((x + y) & 1);
    return image;
  }

  // Writes the image under the name plus .png and then destroys it, so a caller can pass a fresh
  // Flat or TwoEntries result and must not use it afterwards. Tests later hand the bare name to
  // TextureRead.
  void SavePng(const std::string& name, Image* image) {
    ASSERT_NE(ImageWriteFile(image, (name + ".png").c_str()), nullptr);
    ImageDestroy(image);
  }

  // Runs a chunk reader over bytes held in memory. The cast drops const because the descriptor
  // takes a writable pointer, though the stream is opened for reading. The bytes must stay alive
  // for the call, and the stream is closed before the result is returned.
  template <typename T>
  static T* ReadWith(T* (*reader)(Stream*), const Bytes& bytes) {
    StreamMemoryDescriptor memory{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    Stream* s = StreamOpen(kStreamMemory, kStreamRead, &memory);
    T* result = reader(s);
    StreamClose(s, nullptr);
    return result;
  }

  // Red, green, blue, alpha of a 32-bit raster's pixel at a level.
  static std::vector<int> PixelOf(Raster* raster, int32_t level, int32_t x, int32_t y) {
    // The device keeps a 32-bit pixel as blue, green, red, alpha, hence the swapped indices. In
    // format row 6 the fourth byte carries no alpha, so 255 is reported. With no pixel at that
    // place the result is empty, which fails a comparison instead of reading through null. Use it
    // on 32-bit rasters only.
    const uint8_t* p = MemoryDevicePixelAt(raster, level, x, y);
    if (p == nullptr) return {};
    return {p[2], p[1], p[0], (raster->format & kRasterFormatRowMask) == 6 ? 255 : p[3]};
  }
};

// Asks for a raster format without making a raster. The depth, size and flags must follow from the
// image's content, the requested type and the device settings together, so each row sets all
// three.
TEST_F(Textures, TextureMemoryDeviceChoosesFormatsAndSizes) {
  struct Row {
    const char* what;
    int kind;  // 0 flat opaque 32-bit, 1 one pixel of alpha 254, 2 8-bit, 3 4-bit
    uint8_t usedAlpha;
    int32_t width, height;
    // Given in order: largest side (0 sets no limit), powers of two, palettes allowed. With 64 and
    // powers of two, 100 x 60 becomes 64 x 32, as 60 goes down to 32; without powers of two the 60
    // stays.
    MemoryDeviceSettings settings;
    uint32_t type;
    int32_t expectWidth, expectHeight, expectDepth;
    // The low digit is the raster type, 4 for a texture and 5 for a camera texture. The next part
    // is the format row, 0x600 for opaque and 0x500 for alpha. 0x2000 marks an 8-bit palette and
    // 0x8000 mip levels, so 0x2604 is an opaque palettised texture.
    uint32_t expectFlags;
  } rows[] = {
      {"opaque 32-bit", 0, 255, 8, 4, {}, kRasterTexture, 8, 4, 32, 0x604},
      {"alpha 32-bit", 1, 255, 8, 4, {}, kRasterTexture, 8, 4, 32, 0x504},
      {"8-bit, used entries opaque", 2, 255, 4, 2, {}, kRasterTexture, 4, 2, 8, 0x2604},
      {"8-bit, a used entry with alpha", 2, 10, 4, 2, {}, kRasterTexture, 4, 2, 8, 0x2504},
      {"4-bit, used entries opaque", 3, 255, 4, 2, {}, kRasterTexture, 4, 2, 8, 0x2604},
      {"8-bit, palettes off", 2, 255, 4, 2, {0, false, false}, kRasterTexture, 4, 2, 32, 0x604},
      {"largest 64, powers of two", 0, 255, 100, 60, {64, true, true}, kRasterTexture, 64, 32, 32, 0x604},
      {"largest 64", 0, 255, 100, 60, {64, false, true}, kRasterTexture, 64, 60, 32, 0x604},
      {"mip levels asked for", 0, 255, 8, 4, {}, kRasterTexture | kRasterFormatMipmap, 8, 4, 32, 0x8604},
      {"camera texture, no palette", 2, 255, 4, 2, {}, kRasterCameraTexture, 4, 2, 32, 0x605},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryDeviceSetSettings(row.settings);
    Image* image = nullptr;
    if (row.kind <= 1) {
      image = Flat(row.width, row.height, 1, 2, 3);
      // A single pixel just below 255 must be enough to move the choice from 0x604 to 0x504.
      if (row.kind == 1) image->pixels[3] = 254;
    } else {
      // Entry 2 is never used and has alpha 0: it must not matter.
      image = TwoEntries(row.kind == 2 ? 8 : 4, 255, row.usedAlpha, 0);
    }
    // The outputs start at zero, so a value the call fails to fill in cannot match the expected
    // size or flags by being left over from the previous row.
    int32_t w = 0, h = 0, d = 0;
    uint32_t flags = 0;
    EXPECT_EQ(ImageFindRasterFormat(image, row.type, &w, &h, &d, &flags), image);
    EXPECT_EQ(w, row.expectWidth);
    EXPECT_EQ(h, row.expectHeight);
    EXPECT_EQ(d, row.expectDepth);
    EXPECT_EQ(flags, row.expectFlags);
    ImageDestroy(image);
  }
}

TEST_F(Textures, TextureMemoryDevicePacksColoursByRow) {
  // Packing drops low bits and unpacking shows what is left. For 0x300, alpha 0x78, red 0x12,
  // green 0x34 and blue 0x56 keep their high digits and give 0x7135, which comes back as 0x10,
  // 0x30, 0x50, 0x70. A top alpha digit of F comes back as 0xFF, not 0xF0, so opaque stays opaque.
  // In 0x100 alpha is one bit: 0x80 sets it and it returns as 255.
  struct Row {
    uint32_t format;
    uint8_t colour[4];
    bool ok;
    uint32_t pixel;
    uint8_t back[4];
  } rows[] = {
      {0x300, {0x12, 0x34, 0x56, 0x78}, true, 0x7135, {0x10, 0x30, 0x50, 0x70}},
      {0x300, {0x12, 0x34, 0x56, 0xF9}, true, 0xF135, {0x10, 0x30, 0x50, 0xFF}},
      {0x500, {1, 2, 3, 4}, true, 0x04010203, {1, 2, 3, 4}},
      {0x000, {1, 2, 3, 4}, true, 0x04010203, {1, 2, 3, 4}},
      {0x600, {1, 2, 3, 4}, true, 0xFF010203, {1, 2, 3, 255}},
      {0x100, {0xFF, 0x80, 0x08, 0x80}, true, 0xFE01, {0xF8, 0x80, 0x08, 255}},
      {0x200, {0xFF, 0xFF, 0xFF, 0}, true, 0xFFFF, {0xF8, 0xFC, 0xF8, 255}},
      {0x400, {100, 100, 100, 255}, true, 100, {100, 100, 100, 255}},
      {0x700, {1, 2, 3, 4}, false, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    uint32_t pixel = 0;
    const int32_t packed = EngineStandardFunction(kStdColourToPixel, &pixel, const_cast<uint8_t*>(row.colour),
                                                  static_cast<int32_t>(row.format));
    EXPECT_EQ(packed != 0, row.ok);
    // A refused format has no pixel to unpack, so the row ends once its error has been taken.
    if (!row.ok) {
      EXPECT_EQ(TakeError().code, kErrorRasterFormat);
      continue;
    }
    EXPECT_EQ(pixel, row.pixel);
    uint8_t back[4] = {};
    EXPECT_EQ(EngineStandardFunction(kStdPixelToColour, back, &pixel, static_cast<int32_t>(row.format)), 1);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(row.back, row.back + 4));
  }
}

// Fills level 0 with a gradient by hand and checks the smaller levels the device derives from it.
// A 4 x 4 raster has three levels: 4 x 4, 2 x 2 and 1 x 1.
TEST_F(Textures, TextureAutomaticMipLevelsFollowLevelZero) {
  Raster* raster =
      RasterCreate(4, 4, 32, kRasterTexture | kRasterFormatMipmap | kRasterFormatAutoMipmap | 0x500);
  ASSERT_NE(raster, nullptr);
  ASSERT_EQ(RasterGetNumLevels(raster), 3);
  uint8_t* pixels = RasterLock(raster, 0, kRasterLockWrite);
  ASSERT_NE(pixels, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = pixels + y * raster->stride + 4 * x;
      p[2] = static_cast<uint8_t>(16 * (x + 4 * y));  // red
      p[3] = 255;
    }
  // The smaller levels are brought up to date by releasing the write lock on level 0, so they are
  // read after this call. For level 1 at (0, 0) the reds 0, 16, 64 and 80 average to 40; over all
  // sixteen pixels, 0 to 240, the average is 120.
  RasterUnlock(raster);
  // Level 1 holds the 2 x 2 box averages of level 0, level 2 the average of
  // all; the box filter may land one step either side of an exact half.
  const struct {
    int level, x, y, red;
  } expected[] = {{1, 0, 0, 40}, {1, 1, 0, 72}, {1, 0, 1, 168}, {1, 1, 1, 200}, {2, 0, 0, 120}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.level * 100 + e.x * 10 + e.y);
    const std::vector<int> p = PixelOf(raster, e.level, e.x, e.y);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_NEAR(p[0], e.red, 1);
    EXPECT_EQ(p[3], 255);
  }
  EXPECT_NE(raster->format & kRasterHasAutoMipmaps, 0);  // put back after the generation
  RasterDestroy(raster);
}

// Destroying a dictionary gives up one reference per texture rather than freeing outright. The
// texture with a count of 1 goes together with its raster, while the one with a count of 2
// survives and must be fully unlinked, or its links would point into freed memory.
TEST_F(Textures, TextureDictionaryDestroyedUnderAHeldTexture) {
  TextureDictionary* dictionary = TextureDictionaryCreate();
  Texture* held = TextureCreate(RasterCreate(2, 2, 32, kRasterTexture));
  Texture* loose = TextureCreate(RasterCreate(2, 2, 32, kRasterTexture));
  TextureDictionaryAddTexture(dictionary, held);
  TextureDictionaryAddTexture(dictionary, loose);
  ++held->refCount;  // a material's reference
  EXPECT_EQ(TextureDictionaryDestroy(dictionary), 1);
  EXPECT_EQ(TestDevice::LiveRasters(), 1u);
  EXPECT_EQ(held->refCount, 1);
  EXPECT_EQ(held->dictionary, nullptr);
  EXPECT_EQ(held->next, nullptr);
  // Moving it elsewhere and destroying it later touches nothing freed.
  TextureDictionaryAddTexture(TextureDictionaryGetCurrent(), held);
  EXPECT_EQ(TextureDestroy(held), 1);
  EXPECT_EQ(TestDevice::LiveRasters(), 0u);
  EXPECT_EQ(TextureDictionaryGetCurrent()->textures, nullptr);
}

TEST_F(Textures, TextureDictionaryListsAndLookUp) {
  TextureDictionary* dictionary = TextureDictionaryCreate();
  const char* names[] = {"BRICK", "Stone", "caf\xC9"};
  // The names are set after the textures have joined the dictionary, so look-up has to compare the
  // current name and cannot depend on one recorded when the texture was added.
  for (const char* name : names) TextureSetName(TextureDictionaryAddTexture(dictionary, TextureCreate(nullptr)), name);
  // The newest first.
  EXPECT_STREQ(dictionary->textures->name, "caf\xC9");
  EXPECT_STREQ(dictionary->textures->next->next->name, "BRICK");
  // Case is ignored for the letters A to Z only: CAF matches caf, but the byte C9 does not match
  // E9. A longer name such as BRICK1 is no match for BRICK, and an empty name finds nothing here.
  struct Row {
    const char* asked;
    const char* found;  // null for none
  } rows[] = {
      {"Brick", "BRICK"}, {"brick", "BRICK"}, {"BRICK1", nullptr}, {"stone", "Stone"},
      {"CAF\xC9", "caf\xC9"}, {"caf\xE9", nullptr}, {"", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.asked);
    Texture* t = TextureDictionaryFindTexture(dictionary, row.asked);
    if (row.found == nullptr) {
      EXPECT_EQ(t, nullptr);
    } else {
      ASSERT_NE(t, nullptr);
      EXPECT_STREQ(t->name, row.found);
    }
  }
  // A walk may destroy the texture it is given.
  int visited = 0;
  // The callback frees the texture it gets, so the walk must have read the next link before
  // calling it. A count of 3 and an empty list show that no texture was skipped.
  TextureDictionaryForAllTextures(
      dictionary,
      [](Texture* t, void* count) -> Texture* {
        ++*static_cast<int*>(count);
        TextureDestroy(t);
        return t;
      },
      &visited);
  EXPECT_EQ(visited, 3);
  EXPECT_EQ(dictionary->textures, nullptr);
  TextureDictionaryDestroy(dictionary);
}

// A name that is too long is still set, cut to its first 31 characters, and the error is raised as
// well. So 31 characters pass silently, while 32 lose one and report kErrorNameTooLong.
TEST_F(Textures, TextureNamesAreCutAt31Characters) {
  struct Row {
    size_t length;
    bool error;
  } rows[] = {{0, false}, {31, false}, {32, true}, {40, true}};
  Texture* texture = TextureCreate(nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    const std::string name(row.length, 'n');
    TextureSetName(texture, name.c_str());
    TextureSetMaskName(texture, name.c_str());
    EXPECT_EQ(std::string(texture->name), name.substr(0, 31));
    EXPECT_EQ(std::string(texture->mask), name.substr(0, 31));
    EXPECT_EQ(TakeError().code, row.error ? kErrorNameTooLong : kErrorNone);
  }
  TextureDestroy(texture);
}

// The read callback is a plain function that cannot carry state, so the count is a global, and the
// test resets it before use.
int g_reads = 0;
// Stands in for reading image files: it makes a texture without a raster and fails for the name
// missing. It gives the texture its name, which later look-ups need, but adds it to no dictionary,
// so that step is left to TextureRead.
Texture* CountingRead(const char* name, const char*) {
  ++g_reads;
  if (std::strcmp(name, "missing") == 0) return nullptr;
  return TextureSetName(TextureCreate(nullptr), name);
}

TEST_F(Textures, TextureReadFindsBeforeItReads) {
  g_reads = 0;
  TextureSetReadCallback(CountingRead);
  Texture* first = TextureRead("brick", nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->dictionary, TextureDictionaryGetCurrent());
  // A second read that differs only in case must return the same texture with one more reference
  // and without running the callback, so the caller owes a TextureDestroy for each successful
  // read.
  Texture* again = TextureRead("BRICK", nullptr);
  EXPECT_EQ(again, first);
  EXPECT_EQ(first->refCount, 2);
  EXPECT_EQ(g_reads, 1);
  EXPECT_EQ(TextureRead("missing", nullptr), nullptr);
  const ErrorRecord error = TakeError();
  EXPECT_EQ(error.pluginId, kPluginIdCore);
  EXPECT_EQ(error.code, kErrorTextureNotFound);
  // Only the current dictionary is searched: another one reads anew.
  TextureDictionary* other = TextureDictionaryCreate();
  TextureDictionarySetCurrent(other);
  Texture* second = TextureRead("brick", nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->dictionary, other);
  // The three callback runs are the first brick, missing, and brick again under the other
  // dictionary. The failed name counts too, because the callback is what reported it absent.
  EXPECT_EQ(g_reads, 3);
  // Without a current dictionary every dictionary is searched, the newest
  // first.
  TextureDictionarySetCurrent(nullptr);
  EXPECT_EQ(TextureRead("brick", nullptr), second);
  EXPECT_EQ(second->refCount, 2);
  EXPECT_EQ(g_reads, 3);
  // Both textures have a count of 2 here, so each call gives back one reference and frees nothing
  // yet. The last one on second goes with its dictionary below.
  TextureDestroy(second);
  TextureDestroy(first);
  TextureDictionaryDestroy(other);
}

// Levels 1 to 15 append m and one hex digit, so 10 gives wallma. Level 0 is the base name, and 16,
// which does not fit one digit, leaves the name as it is.
TEST_F(Textures, TextureMipNamesAppendAHexDigit) {
  struct Row {
    uint32_t level;
    const char* name;
    const char* mask;
  } rows[] = {{0, "wall", "wallmask"}, {1, "wallm1", "wallmaskm1"}, {9, "wallm9", "wallmaskm9"},
              {10, "wallma", "wallmaskma"}, {15, "wallmf", "wallmaskmf"}, {16, "wall", "wallmask"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    // The names are extended in place, so the buffers need room beyond the text they start with.
    char name[256] = "wall", mask[256] = "wallmask", empty[256] = "";
    TextureDefaultMipName(name, mask, row.level, 0x8004);
    TextureDefaultMipName(empty, empty, row.level, 0x8004);
    EXPECT_STREQ(name, row.name);
    EXPECT_STREQ(mask, row.mask);
    EXPECT_STREQ(empty, row.level >= 1 && row.level <= 15 ? empty : "");
  }
  char empty[256] = "", mask[256] = "";
  TextureDefaultMipName(empty, mask, 3, 0);
  EXPECT_STREQ(empty, "m3");  // the name always, the empty mask never
  EXPECT_STREQ(mask, "");
}

TEST_F(Textures, TextureChunkOfWall) {
  Texture* texture = TextureSetName(TextureCreate(nullptr), "wall");
  // The size leaves out the texture's own 12-byte header: 16 for the struct, 20 for the name, 16
  // for the empty mask and 12 for the empty extension make 64.
  EXPECT_EQ(TextureStreamGetSize(texture), 64u);
  const Bytes bytes = Capture([&](Stream* s) { return TextureStreamWrite(texture, s) != nullptr; });
  // A chunk header is three words: type, size, stamp. The word 0x1101 holds filter 1 in its low
  // byte and addressing 1 for both directions above it. The string wall takes 8 bytes because its
  // ending zero is included before rounding up to a multiple of four.
  const Bytes expected = Words({6, 64, kStamp, 1, 4, kStamp, 0x1101, 2, 8, kStamp}) + Bytes{'w', 'a', 'l', 'l', 0, 0, 0, 0} +
                         Words({2, 4, kStamp, 0, 3, 0, kStamp});
  EXPECT_EQ(bytes, expected);
  TextureDestroy(texture);
  // With a raster whose levels are not generated, bit 16 is set.
  Texture* mipped = TextureCreate(RasterCreate(4, 4, 32, kRasterTexture | kRasterFormatMipmap));
  mipped->filter = 4;
  const Bytes withRaster = Capture([&](Stream* s) { return TextureStreamWrite(mipped, s) != nullptr; });
  ASSERT_GE(withRaster.size(), 28u);
  // Offset 24 skips the texture header and the struct header, 12 bytes each. The value is filter
  // 4, addressing 0x11 and bit 16.
  EXPECT_EQ(GetU32(withRaster.data() + 24), 0x11104u);
  TextureDestroy(mipped);
}

// The callback stores here the mipmap settings it saw. The test sets both to -1 before a read, a
// value that means the callback was not reached.
int32_t g_seenMipmapping = -1, g_seenAuto = -1;
// Notes the global mipmap settings at the moment of the read. The chunk reader changes them only
// for the length of this call, so they cannot be seen from outside. The name fail gives the path
// on which they must be restored although no texture comes back.
Texture* RecordingRead(const char* name, const char* mask) {
  g_seenMipmapping = TextureGetMipmapping();
  g_seenAuto = TextureGetAutoMipmapping();
  if (std::strcmp(name, "fail") == 0) return nullptr;
  Texture* t = TextureCreate(nullptr);
  TextureSetName(t, name);
  TextureSetMaskName(t, mask);
  return t;
}

TEST_F(Textures, TextureChunkRead) {
  TextureSetReadCallback(RecordingRead);
  // Builds what follows a texture chunk's header: the struct, the name, an empty mask and an empty
  // extension. Extra struct bytes are counted in the struct's size, so a reader must skip them to
  // find the name.
  auto chunk = [](uint32_t word, const Bytes& structExtra, const std::string& name, uint32_t stamp) {
    Bytes nameBody(name.begin(), name.end());
    // Rounds up with room for at least one ending zero: 1 character takes 4 bytes, 4 take 8 and 40
    // take 44.
    nameBody.resize((name.size() + 4) & ~size_t(3), 0);
    return Words({1, static_cast<uint32_t>(4 + structExtra.size()), stamp, word}) + structExtra +
           Words({2, static_cast<uint32_t>(nameBody.size()), kStamp}) + nameBody + Words({2, 4, kStamp, 0}) +
           Words({3, 0, kStamp});
  };
  struct Row {
    const char* what;
    Bytes body;
    bool ok;
    uint8_t filter, addressing;
    // The settings the callback should see. Filters 1 and 2 turn both off. Filter 4 turns
    // mipmapping on, with automatic levels unless bit 16 is set, so 0x1104 gives 1 and 1 while
    // 0x11104 gives 1 and 0.
    int32_t mipmapping, automatic;
    uint32_t error;
  } rows[] = {
      {"V of 0 takes U", chunk(0x0301, {}, "a", kStamp), true, 1, 0x33, 0, 0, kErrorNone},
      {"filter 4, levels from files", chunk(0x11104, {}, "b", kStamp), true, 4, 0x11, 1, 0, kErrorNone},
      {"filter 4, automatic levels", chunk(0x1104, {}, "c", kStamp), true, 4, 0x11, 1, 1, kErrorNone},
      {"a longer struct", chunk(0x2102, Bytes(8, 0xEE), "d", kStamp), true, 2, 0x21, 0, 0, kErrorNone},
      {"an old version", chunk(0x1101, {}, "e", LibraryStampMake(0x34000, 0x65)), false, 0, 0, 0, 0, kErrorBadChunk},
      {"a read that fails", chunk(0x1104, {}, "fail", kStamp), false, 0, 0, 1, 1, kErrorTextureNotFound},
      {"a 40-character name", chunk(0x1101, {}, std::string(40, 'x'), kStamp), true, 1, 0x11, 0, 0,
       kErrorNameTooLong},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Starting from 0 and 1, a combination no row expects the callback to see, makes a setting
    // that was not put back show up: some rows change the first and others the second.
    TextureSetMipmapping(0);
    TextureSetAutoMipmapping(1);
    g_seenMipmapping = g_seenAuto = -1;
    Texture* texture = ReadWith(TextureStreamRead, row.body);
    EXPECT_EQ(texture != nullptr, row.ok);
    EXPECT_EQ(TakeError().code, row.error);
    EXPECT_EQ(TextureGetMipmapping(), 0);  // put back on every exit
    EXPECT_EQ(TextureGetAutoMipmapping(), 1);
    // The row with the old stamp is refused for its version, so its expected settings are mere
    // fillers and are not compared.
    if (row.error != kErrorBadChunk) {
      EXPECT_EQ(g_seenMipmapping, row.mipmapping);
      EXPECT_EQ(g_seenAuto, row.automatic);
    }
    if (texture == nullptr) continue;
    EXPECT_EQ(texture->filter, row.filter);
    EXPECT_EQ(texture->addressing, row.addressing);
    EXPECT_LE(std::strlen(texture->name), 31u);
    TextureDestroy(texture);
  }
}

TEST_F(Textures, TextureReadFromAFileFitsTheDevice) {
  SavePng("wide", Flat(100, 60, 200, 100, 50));
  MemoryDeviceSetSettings({64, true, true});
  Texture* texture = TextureRead("wide", nullptr);
  ASSERT_NE(texture, nullptr);
  ASSERT_NE(texture->raster, nullptr);
  EXPECT_EQ(texture->raster->width, 64);
  EXPECT_EQ(texture->raster->height, 32);
  EXPECT_EQ(texture->raster->format, 6);
  // The last pixel of the fitted size is checked, which shows that the scaled image reaches the
  // far corner. Its colour is unchanged because the source is one flat colour.
  EXPECT_EQ(PixelOf(texture->raster, 0, 63, 31), (std::vector<int>{200, 100, 50, 255}));
  EXPECT_STREQ(texture->name, "wide");
  TextureDestroy(texture);

  // An 8-bit image keeps a palette while palettes are on, and gets 32 bits
  // without them.
  SavePng("pal", TwoEntries(8, 255, 255, 255));
  for (bool palettes : {true, false}) {
    SCOPED_TRACE(palettes);
    MemoryDeviceSetSettings({0, false, palettes});
    TextureDictionarySetCurrent(nullptr);
    Texture* pal = TextureRead("pal", nullptr);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(pal->raster->depth, palettes ? 8 : 32);
    if (!palettes) {
      EXPECT_EQ(PixelOf(pal->raster, 0, 1, 0), (std::vector<int>{10, 20, 30, 255}));
    } else {
      // A palettised pixel is an index, so its colour is reached through the palette, where red
      // comes first. The index is read from the raster rather than taken to be 1, so the check
      // holds even if the entries were reordered on the way through the file.
      const uint8_t* index = MemoryDevicePixelAt(pal->raster, 0, 1, 0);
      uint8_t* palette = RasterLockPalette(pal->raster, kRasterLockRead);
      ASSERT_NE(palette, nullptr);
      EXPECT_EQ(palette[4 * *index], 10);
      RasterUnlockPalette(pal->raster);
    }
    TextureDestroy(pal);
  }
}

TEST_F(Textures, TextureMipLevelsFromTheirOwnFiles) {
  // Each level's file has its own colour, so a level filled from the wrong file, or averaged from
  // level 0, is noticed. The sizes are those a 4 x 4 texture needs: 4, 2 and 1.
  SavePng("wall", Flat(4, 4, 255, 0, 0));
  SavePng("wallm1", Flat(2, 2, 0, 255, 0));
  SavePng("wallm2", Flat(1, 1, 0, 0, 255));
  TextureSetMipmapping(1);
  TextureSetAutoMipmapping(0);
  Texture* texture = TextureRead("wall", nullptr);
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(RasterGetNumLevels(texture->raster), 3);
  EXPECT_EQ(PixelOf(texture->raster, 0, 3, 3), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(PixelOf(texture->raster, 1, 1, 1), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(PixelOf(texture->raster, 2, 0, 0), (std::vector<int>{0, 0, 255, 255}));
  TextureDestroy(texture);

  // A missing level fails the read and leaves nothing behind.
  SavePng("door", Flat(4, 4, 1, 1, 1));
  SavePng("doorm1", Flat(2, 2, 1, 1, 1));
  // A 4 x 4 texture needs a third level, and doorm2 was not saved. By then a raster may have been
  // made, so the count of live rasters below must be back at zero.
  EXPECT_EQ(TextureRead("door", nullptr), nullptr);
  TakeError();
  EXPECT_EQ(TestDevice::LiveRasters(), 0u);

  // With automatic levels only the first file is read.
  TextureSetAutoMipmapping(1);
  Texture* automatic = TextureRead("door", nullptr);
  ASSERT_NE(automatic, nullptr);
  EXPECT_EQ(RasterGetNumLevels(automatic->raster), 3);
  EXPECT_EQ(PixelOf(automatic->raster, 2, 0, 0), (std::vector<int>{1, 1, 1, 255}));
  TextureDestroy(automatic);
}

TEST_F(Textures, TextureForwardersCarryTheGammaMark) {
  Raster* raster = RasterCreate(2, 2, 32, kRasterTexture | 0x500);
  Image* image = Flat(2, 2, 9, 8, 7, 6);
  // The mark is set by hand and the pixel values stay as they are, so this follows the mark alone
  // from image to raster and back. Format 0x500 keeps all four bytes, which lets the pixels be
  // compared exactly.
  image->flags |= kImageGammaCorrected;
  ASSERT_EQ(RasterSetFromImage(raster, image), raster);
  EXPECT_NE(raster->privateFlags & kRasterGammaCorrected, 0);
  Image* back = ImageCreate(2, 2, 32);
  ImageAllocatePixels(back);
  ASSERT_EQ(ImageSetFromRaster(back, raster), back);
  EXPECT_NE(back->flags & kImageGammaCorrected, 0u);
  EXPECT_TRUE(imagekit::SamePixels(back, image));
  // A refusal leaves both marks alone.
  Image* plain = Flat(2, 2, 1, 1, 1);
  plain->flags |= kImageGammaCorrected;
  Raster* fresh = RasterCreate(2, 2, 32, kRasterTexture | 0x500);
  // Makes the device turn down the copy, so the forwarder has to check the result before it marks
  // the raster as corrected.
  TestDevice::RefuseCall(kStdRasterFromImage);
  EXPECT_EQ(RasterSetFromImage(fresh, plain), nullptr);
  EXPECT_EQ(fresh->privateFlags & kRasterGammaCorrected, 0);
  // A 4-bit image for a palettised raster brings its 16 colours, the rest
  // of the palette zero.
  Raster* pal = RasterCreate(4, 2, 8, kRasterTexture | kRasterFormatPal8 | 0x600);
  Image* four = TwoEntries(4, 255, 255, 255);
  ASSERT_EQ(RasterSetFromImage(pal, four), pal);
  uint8_t* palette = RasterLockPalette(pal, kRasterLockRead);
  ASSERT_NE(palette, nullptr);
  // Entry 15 is the last one the image has. TwoEntries gives each entry it fills a green of 20 and
  // here an alpha of 255, so zeros at entries 16 and 255 show that nothing beyond the 16 colours
  // was carried over.
  EXPECT_EQ(palette[4 * 15], 150);
  EXPECT_EQ(palette[4 * 16 + 3], 0);
  EXPECT_EQ(palette[4 * 255 + 1], 0);
  RasterUnlockPalette(pal);
  for (Image* i : {image, back, plain, four}) ImageDestroy(i);
  for (Raster* r : {raster, fresh, pal}) RasterDestroy(r);
}

TEST_F(Textures, TextureLevelsShareOnePalette) {
  // Equal palettes are kept as they are.
  Image* a = TwoEntries(8, 255, 255, 255);
  Image* b = TwoEntries(8, 255, 255, 255);
  Image* images[2] = {a, b};
  uint8_t palette[1024] = {};
  // The call returns 1 on success and may replace the pointers in the list, so images is what
  // counts afterwards. The second argument names an image that stays the caller's even when its
  // place in the list is taken by a new one.
  ASSERT_EQ(ImageListMakeSharedPalette(palette, nullptr, images, 2, 8), 1);
  EXPECT_EQ(images[0], a);
  EXPECT_EQ(images[1], b);
  EXPECT_EQ(std::memcmp(palette, a->palette, 1024), 0);

  // Different ones are replaced by one palette that every image points at;
  // the caller's own image is left for the caller.
  b->palette[4 * 1] = 99;
  uint8_t shared[1024] = {};
  ASSERT_EQ(ImageListMakeSharedPalette(shared, a, images, 2, 8), 1);
  EXPECT_NE(images[0], a);
  EXPECT_NE(images[1], b);
  for (Image* image : images) {
    EXPECT_EQ(image->palette, shared);
    EXPECT_EQ(image->depth, 8);
  }
  // Each pixel keeps its colour: entry 1 of a (10, 20, 30) and of b (99, 20, 30).
  EXPECT_EQ(shared[4 * images[0]->pixels[1]], 10);
  // Merging may renumber entries, so the colour is looked up through the pixel's new index. Pixel
  // 1 of the first row used entry 1 in both sources.
  EXPECT_EQ(shared[4 * images[1]->pixels[1]], 99);
  // These images borrow the local palette array, so it must outlive them, and destroying them must
  // not free it. Image a was replaced in the list and is destroyed separately; b was replaced too
  // but is no longer the test's to destroy.
  for (Image* image : images) ImageDestroy(image);
  ImageDestroy(a);

  // A 4-bit image for an 8-bit palette brings its 16 colours, the rest
  // zero, instead of 1024 bytes read from a 64-byte palette.
  Image* four = TwoEntries(4, 255, 255, 255);
  Image* list[1] = {four};
  uint8_t wide[1024];
  // The fill makes untouched bytes stand out: a zero found later must have been written by the
  // call.
  std::memset(wide, 0xAA, sizeof wide);
  ASSERT_EQ(ImageListMakeSharedPalette(wide, nullptr, list, 1, 8), 1);
  EXPECT_EQ(list[0]->depth, 8);
  EXPECT_EQ(list[0]->pixels[1], 1);
  EXPECT_EQ(wide[4 * 15], 150);
  EXPECT_EQ(wide[4 * 16], 0);
  EXPECT_EQ(wide[4 * 255 + 3], 0);
  ImageDestroy(list[0]);
}

TEST_F(Textures, TextureGeneratedLevelsAreGammaCorrectedOnce) {
  ASSERT_EQ(ImageSetGamma(2.0f), 1);
  Raster* raster = RasterCreate(4, 4, 32, kRasterTexture | kRasterFormatMipmap | kRasterFormatAutoMipmap | 0x500);
  Image* image = Flat(4, 4, 64, 64, 64);
  ASSERT_NE(ImageGammaCorrect(image), nullptr);  // 64 becomes 128
  // Writing level 0 makes the device generate the others from it, which
  // are already corrected: none may be corrected again (128 would become
  // 181).
  ASSERT_EQ(RasterSetFromImage(raster, image), raster);
  // Averaging equal pixels of 128 gives 128 again, so any other value on level 1 or 2 means that a
  // correction was applied to that level a second time.
  for (int32_t level = 0; level < 3; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(PixelOf(raster, level, 0, 0), (std::vector<int>{128, 128, 128, 255}));
  }
  ImageDestroy(image);
  RasterDestroy(raster);
}

// Copies from a raster into images it cannot fill. Each refusal must return null with its own
// error code and leave the raster unlocked, so the same raster serves the next row.
TEST_F(Textures, TextureMemoryDeviceRefusesUnsupportedConversions) {
  Raster* raster = RasterCreate(2, 2, 32, kRasterTexture | 0x500);
  struct Row {
    int32_t depth;
    int32_t width;
    uint32_t code;
  } rows[] = {
      {8, 2, kErrorDeviceRaster},  // a 32-bit raster has no palette to give an 8-bit image
      {4, 2, kErrorDeviceRaster},  // nor a 4-bit one
      {32, 3, kErrorImageSizesDiffer},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.depth * 10 + row.width);
    Image* image = ImageCreate(row.width, 2, row.depth);
    ImageAllocatePixels(image);
    EXPECT_EQ(ImageSetFromRaster(image, raster), nullptr);
    const ErrorRecord error = TakeError();
    EXPECT_EQ(error.code, row.code);
    ImageDestroy(image);
  }
  EXPECT_EQ(raster->pixels, nullptr);  // every lock it took was given back
  RasterDestroy(raster);
}

TEST_F(Textures, TextureMemoryDeviceMakesEveryRasterType) {
  // Expected values after the error code count only for rows that succeed; the others hold zeros
  // and are left before the comparison. The format is the second byte of the flags, so 0x8500
  // shows as 0x85, and an 8 x 2 raster has four levels: 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
  struct Row {
    const char* what;
    uint32_t flags;
    int32_t width, height;
    bool ok;
    uint32_t error;
    int32_t depth;
    uint8_t format, rasterFlags;
    int32_t levels;
  } rows[] = {
      {"normal", kRasterNormal, 8, 8, true, kErrorNone, 32, 0x05, 0, 1},
      {"z-buffer", kRasterZBuffer, 8, 8, true, kErrorNone, 32, 0x09, 0, 1},
      {"16-bit z-buffer", kRasterZBuffer | 0x700, 8, 8, true, kErrorNone, 16, 0x07, 0, 1},
      {"z-buffer of a colour row", kRasterZBuffer | 0x500, 8, 8, false, kErrorRasterFormat, 0, 0, 0, 0},
      {"camera", kRasterCamera, 8, 8, true, kErrorNone, 32, 0x06, 0, 1},
      {"camera of another row", kRasterCamera | 0x200, 8, 8, false, kErrorRasterFormat, 0, 0, 0, 0},
      {"camera texture", kRasterCameraTexture, 8, 8, true, kErrorNone, 32, 0x06, 0, 1},
      {"16-bit camera texture", kRasterCameraTexture | 0x200, 8, 8, true, kErrorNone, 16, 0x02, 0, 1},
      {"palettised camera texture", kRasterCameraTexture | kRasterFormatPal8, 8, 8, false, kErrorRasterFormat, 0, 0,
       0, 0},
      {"16-bit texture", kRasterTexture | 0x300, 8, 8, true, kErrorNone, 16, 0x03, 0, 1},
      {"luminance texture", kRasterTexture | 0x400, 8, 8, true, kErrorNone, 8, 0x04, 0, 1},
      {"4-bit palette kept as 8", kRasterTexture | kRasterFormatPal4, 8, 8, true, kErrorNone, 8, 0x25, 0, 1},
      {"palette on a 16-bit row", kRasterTexture | kRasterFormatPal8 | 0x300, 8, 8, false, kErrorNone, 0, 0, 0, 0},
      {"type 3", 3, 8, 8, false, kErrorRasterFormat, 0, 0, 0, 0},
      {"no size", kRasterTexture, 0, 0, true, kErrorNone, 32, 0x05, kRasterDontAllocate, 1},
      {"mip levels", kRasterTexture | kRasterFormatMipmap, 8, 2, true, kErrorNone, 32, 0x85, 0, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Depth 0 leaves the choice to the device, which is why the same call can give 32, 16 or 8
    // bits depending on type and format row.
    Raster* raster = RasterCreate(row.width, row.height, 0, row.flags);
    EXPECT_EQ(raster != nullptr, row.ok);
    EXPECT_EQ(TakeError().code, row.error);
    if (raster == nullptr) continue;
    EXPECT_EQ(raster->depth, row.depth);
    EXPECT_EQ(raster->format, row.format);
    EXPECT_EQ(raster->flags, row.rasterFlags);
    EXPECT_EQ(RasterGetNumLevels(raster), row.levels);
    RasterDestroy(raster);
  }
  // The device's size limits hold for textures made directly too.
  MemoryDeviceSetSettings({64, true, true});
  Raster* fitted = RasterCreate(100, 60, 32, kRasterTexture | kRasterFormatMipmap);
  EXPECT_EQ(fitted->width, 64);
  EXPECT_EQ(fitted->height, 32);
  // The levels are counted from the fitted size, not the requested one: 64, 32, 16, 8, 4, 2 and 1
  // make seven.
  EXPECT_EQ(RasterGetNumLevels(fitted), 7);
  RasterDestroy(fitted);
  EXPECT_EQ(TestDevice::LiveRasters(), 0u);
}

TEST_F(Textures, TextureMemoryDeviceConvertsByRow) {
  // The colour goes from image to raster and back, so the last column shows what a format loses.
  // In 0x200 green has six bits and keeps 0x34, while red and blue have five and drop to 0x10 and
  // 0x50. In 0x100 an alpha of 0x78 is below half and becomes 0. With a palette, 0x2500 loses
  // nothing, as the flat image needs a single entry.
  struct Row {
    uint32_t format;
    int32_t depth;
    std::vector<int> back;
  } rows[] = {
      {0x500, 32, {0x12, 0x34, 0x56, 0x78}},
      {0x600, 32, {0x12, 0x34, 0x56, 255}},
      {0x300, 16, {0x10, 0x30, 0x50, 0x70}},
      {0x100, 16, {0x10, 0x30, 0x50, 0}},
      {0x200, 16, {0x10, 0x34, 0x50, 255}},
      {0xA00, 16, {0x10, 0x30, 0x50, 255}},
      {0x400, 8, {21, 21, 21, 255}},  // ((52 x 59 + 86 x 11 + 18 x 30) / 100) x 120 / 255
      {0x2500, 8, {0x12, 0x34, 0x56, 0x78}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    Raster* raster = RasterCreate(2, 2, row.depth, kRasterTexture | row.format);
    ASSERT_NE(raster, nullptr);
    Image* image = Flat(2, 2, 0x12, 0x34, 0x56, 0x78);
    ASSERT_EQ(RasterSetFromImage(raster, image), raster);
    Image* back = ImageCreate(2, 2, 32);
    ImageAllocatePixels(back);
    ASSERT_EQ(ImageSetFromRaster(back, raster), back);
    // Reads pixel (1, 1), one row and one pixel in, so a mistake in row or column stepping is more
    // likely to show than at the first pixel.
    const uint8_t* p = back->pixels + back->stride + 4;
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), row.back);
    ImageDestroy(image);
    ImageDestroy(back);
    RasterDestroy(raster);
  }
}

}  // namespace

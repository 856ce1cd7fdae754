// Dictionaries in streams on the memory device: the dictionary of images
// (layouts 1 and 0) in round trips across formats, levels, gamma and device
// settings, and against damaged input; the native dictionary over stub
// native textures.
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
using testkit::CountingMemory;
using testkit::kStamp;
using testkit::TakeError;
using testkit::TestDevice;
using testkit::Words;

namespace {

// Saves small patterned images, reads them as textures into the current dictionary, writes that
// dictionary to memory and reads the bytes back. The results are compared as raw device bytes, as
// header fields at known offsets, or as counts of rasters and memory blocks that must return to
// where they were after a refusal. Gamma, mip settings, device limits and the current dictionary
// are global, so each test sets them before the call that depends on them and unsets the current
// dictionary before destroying it. The native dictionary takes the same path with stub functions
// in three device slots.
class Dictionaries : public imagekit::ImageTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, since Install() writes into the table of the running engine
    // instance.
    ImageTest::SetUp();
    TestDevice::Install();
  }

  // An image of the kind, with a gradient and some noise; palettised kinds
  // use every entry of their palette.
  static Image* Pattern(int kind, int32_t w, int32_t h) {
    // Kinds 0 and 1 are 32-bit, opaque and with alpha; kind 2 is 8-bit and kind 3 is 4-bit.
    const int32_t depth = kind == 2 ? 8 : kind == 3 ? 4 : 32;
    Image* image = ImageCreate(w, h, depth);
    ImageAllocatePixels(image);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // Palettised pixels take one byte each, at 4 bits as well as at 8.
        uint8_t* p = image->pixels + y * image->stride + (depth == 32 ? 4 * x : x);
        if (depth == 32) {
          // Dividing by w keeps the ramp below 255: a width of 4 gives 0, 63, 127 and 191.
          p[0] = static_cast<uint8_t>(x * 255 / w);
          p[1] = static_cast<uint8_t>(y * 255 / h);
          p[2] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
          // Alpha runs from 40 to 239, so kind 1 has no fully opaque or fully clear pixel that
          // could pass for another kind.
          p[3] = kind == 1 ? static_cast<uint8_t>(40 + (x + y) % 200) : 255;
        } else {
          *p = static_cast<uint8_t>((x + 3 * y) % (1 << depth));
        }
      }
    // Images without a palette skip the loop. Green falls by one per entry, so no two entries
    // share a colour even where red and blue wrap round.
    for (int32_t i = 0; image->palette != nullptr && i < (1 << depth); ++i) {
      uint8_t* e = image->palette + 4 * i;
      e[0] = static_cast<uint8_t>(i * 13);
      e[1] = static_cast<uint8_t>(255 - i);
      e[2] = static_cast<uint8_t>(i * 5);
      e[3] = 255;
    }
    return image;
  }

  static Image* Flat(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    Image* image = ImageCreate(w, h, 32);
    ImageAllocatePixels(image);
    for (int32_t i = 0; i < w * h; ++i) {
      uint8_t* p = image->pixels + 4 * i;
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
    return image;
  }

  // Takes over the image and destroys it, so callers can pass a fresh one and must not use it
  // afterwards.
  void SavePng(const std::string& name, Image* image) {
    ASSERT_NE(ImageWriteFile(image, (name + ".png").c_str()), nullptr);
    ImageDestroy(image);
  }

  static Bytes Write(const TextureDictionary* dictionary) {
    return Capture([&](Stream* s) { return TextureDictionaryStreamWriteImages(dictionary, s) != nullptr; });
  }

  // Finds the first chunk 0x23 and reads it.
  static TextureDictionary* Read(const Bytes& bytes) {
    // The descriptor wants a writable pointer, hence the cast; the stream is opened for reading.
    StreamMemoryDescriptor memory{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    Stream* s = StreamOpen(kStreamMemory, kStreamRead, &memory);
    TextureDictionary* d = nullptr;
    // Finding the chunk also takes its header off the stream, so the reader starts at the body.
    // Without such a chunk the result stays null, the same as a refused read.
    if (StreamFindChunk(s, kChunkImageDictionary, nullptr, nullptr)) d = TextureDictionaryStreamReadImages(s);
    StreamClose(s, nullptr);
    return d;
  }

  // Every level's rows (and the palette) of a raster as the device keeps
  // them.
  static Bytes RasterBytes(Raster* raster) {
    Bytes out;
    const int32_t levels = RasterGetNumLevels(raster);
    for (int32_t level = 0; level < levels; ++level) {
      // Width, height and stride are read between lock and unlock, where they describe the locked
      // level and not the whole raster.
      uint8_t* pixels = RasterLock(raster, static_cast<uint8_t>(level), kRasterLockRead);
      if (pixels == nullptr) return {};
      // Just the bytes that hold pixels are copied, so padding at the end of a row cannot make two
      // equal rasters differ: 4 pixels give 16 bytes at depth 32 and 4 at depth 8.
      const int32_t row = raster->width * raster->depth / 8;
      for (int32_t y = 0; y < raster->height; ++y)
        out.insert(out.end(), pixels + y * raster->stride, pixels + y * raster->stride + row);
      RasterUnlock(raster);
    }
    if (raster->format & kRasterHasPal8) {
      uint8_t* palette = RasterLockPalette(raster, kRasterLockRead);
      // 256 entries of four bytes.
      out.insert(out.end(), palette, palette + 1024);
      RasterUnlockPalette(raster);
    }
    return out;
  }

  static int CountOf(const TextureDictionary* d) {
    int n = 0;
    for (const Texture* t = d->textures; t != nullptr; t = t->next) ++n;
    return n;
  }
};

TEST_F(Dictionaries, DictionaryOfImagesStructure) {
  SavePng("wall", Pattern(0, 4, 4));
  // Both switches are needed before the read, so that the one 4 x 4 file becomes a raster with
  // levels of 4, 2 and 1.
  TextureSetMipmapping(1);
  TextureSetAutoMipmapping(1);
  TextureDictionary* dictionary = TextureDictionaryCreate();
  TextureDictionarySetCurrent(dictionary);
  ASSERT_NE(TextureRead("wall", nullptr), nullptr);
  const Bytes bytes = Write(dictionary);
  ASSERT_GE(bytes.size(), 20u);
  EXPECT_EQ(GetU32(bytes.data()), 0x23u);
  // A chunk's length leaves out its own 12-byte header.
  EXPECT_EQ(GetU32(bytes.data() + 4), bytes.size() - 12);
  EXPECT_EQ(GetU32(bytes.data() + 8), kStamp);
  EXPECT_EQ(GetU32(bytes.data() + 12), 0x00010001u);  // count 1, layout 1
  EXPECT_EQ(GetU32(bytes.data() + 16), 3u);           // levels of 4 x 4
  // Three image chunks of 4 x 4, 2 x 2 and 1 x 1, then the texture chunk;
  // each declared length is the bytes that follow.
  size_t at = 20;
  // 28 is a 12-byte struct header and 16 bytes of image fields. The pixels follow at four bytes
  // each: 16, 4 and 1 of them.
  const uint32_t imageBodies[] = {28 + 64, 28 + 16, 28 + 4};
  for (uint32_t body : imageBodies) {
    ASSERT_LE(at + 12, bytes.size());
    EXPECT_EQ(GetU32(bytes.data() + at), 0x18u);
    EXPECT_EQ(GetU32(bytes.data() + at + 4), body);
    at += 12 + body;
  }
  ASSERT_LE(at + 12, bytes.size());
  EXPECT_EQ(GetU32(bytes.data() + at), 6u);
  // The texture chunk must end exactly where the data ends, so nothing may follow it.
  EXPECT_EQ(at + 12 + GetU32(bytes.data() + at + 4), bytes.size());
  TextureDictionarySetCurrent(nullptr);
  TextureDictionaryDestroy(dictionary);
}

TEST_F(Dictionaries, DictionaryOfImagesRoundTrips) {
  const char* kinds[] = {"32-bit opaque", "32-bit alpha", "8-bit", "4-bit"};
  enum Levels { kOne, kThree, kOneFilter4 };
  for (int kind = 0; kind < 4; ++kind) {
    SavePng(std::string("k") + std::to_string(kind), Pattern(kind, 4, 4));
    for (Levels levels : {kOne, kThree, kOneFilter4}) {
      SCOPED_TRACE(std::string(kinds[kind]) + " / " + std::to_string(levels));
      TextureSetMipmapping(levels == kThree);
      TextureSetAutoMipmapping(levels == kThree);
      TextureDictionary* dictionary = TextureDictionaryCreate();
      TextureDictionarySetCurrent(dictionary);
      Texture* texture = TextureRead((std::string("k") + std::to_string(kind)).c_str(), nullptr);
      ASSERT_NE(texture, nullptr);
      // Filter 4 asks for mip levels while the raster has just one, so the reader has to supply
      // the rest.
      if (levels == kOneFilter4) texture->filter = 4;
      // The two hex digits differ, so swapped addressing directions would show.
      texture->addressing = 0x21;
      const Bytes written = Write(dictionary);
      ASSERT_FALSE(written.empty());
      // Another dictionary is made current before the read, to show that reading puts back
      // whatever was current and does not add to it.
      TextureDictionary* previous = TextureDictionaryCreate();
      TextureDictionarySetCurrent(previous);
      TextureDictionary* read = Read(written);
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(TextureDictionaryGetCurrent(), previous);
      ASSERT_EQ(CountOf(read), 1);
      Texture* back = read->textures;
      EXPECT_STREQ(back->name, texture->name);
      EXPECT_EQ(back->filter, texture->filter);
      EXPECT_EQ(back->addressing, 0x21);
      // A 4-bit image lives in an 8-bit raster.
      EXPECT_EQ(back->raster->depth, kind >= 2 ? 8 : 32);
      if (levels == kOneFilter4) {
        // Back with mip levels that the device generates.
        EXPECT_EQ(RasterGetNumLevels(back->raster), 3);
        EXPECT_NE(back->raster->format & kRasterHasAutoMipmaps, 0);
        // Level 0 shows the same colours (a palettised one is requantised
        // together with the generated levels).
        Image* a = ImageCreate(4, 4, 32);
        Image* b = ImageCreate(4, 4, 32);
        ImageAllocatePixels(a);
        ImageAllocatePixels(b);
        ASSERT_NE(ImageSetFromRaster(a, back->raster), nullptr);
        ASSERT_NE(ImageSetFromRaster(b, texture->raster), nullptr);
        EXPECT_TRUE(imagekit::SamePixels(a, b));
        ImageDestroy(a);
        ImageDestroy(b);
      } else {
        EXPECT_EQ(RasterGetNumLevels(back->raster), levels == kThree ? 3 : 1);
        // Without generated levels the round trip is exact to the byte, palette included.
        EXPECT_EQ(RasterBytes(back->raster), RasterBytes(texture->raster));
      }
      TextureDictionarySetCurrent(nullptr);
      for (TextureDictionary* d : {dictionary, previous, read}) TextureDictionaryDestroy(d);
    }
  }
  // Destroying the dictionaries must have destroyed their rasters too.
  EXPECT_EQ(TestDevice::LiveRasters(), 0u);
}

TEST_F(Dictionaries, DictionaryOfImagesIgnoresGamma) {
  // Set before the textures are read, so their rasters hold corrected colours.
  ImageSetGamma(2.0f);
  SavePng("rgb", Pattern(1, 8, 8));
  SavePng("pal", Pattern(2, 8, 8));
  TextureDictionary* dictionary = TextureDictionaryCreate();
  TextureDictionarySetCurrent(dictionary);
  Texture* rgb = TextureRead("rgb", nullptr);
  Texture* pal = TextureRead("pal", nullptr);
  ASSERT_NE(rgb, nullptr);
  ASSERT_NE(pal, nullptr);
  // Confirms that correction took place; without it the comparisons below would prove nothing.
  EXPECT_NE(rgb->raster->privateFlags & kRasterGammaCorrected, 0);
  const Bytes written = Write(dictionary);
  // Gamma is still 2 here, so the correction removed in writing is applied again in reading and
  // the device bytes must match.
  TextureDictionary* read = Read(written);
  ASSERT_NE(read, nullptr);
  for (Texture* t : {rgb, pal}) {
    SCOPED_TRACE(t->name);
    Texture* back = TextureDictionaryFindTexture(read, t->name);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(RasterBytes(back->raster), RasterBytes(t->raster));
  }
  // The stored images are not gamma-corrected: with gamma 1 they read back
  // as the files' colours.
  ImageSetGamma(1.0f);
  TextureDictionary* plain = Read(written);
  ASSERT_NE(plain, nullptr);
  Image* file = Pattern(1, 8, 8);
  // Pixel (3, 2) starts 12 bytes into row 2 of the file image. There red is 3 * 255 / 8 = 95 and
  // green 2 * 255 / 8 = 63. The device keeps blue first, so red is its byte 2. A difference of 1
  // is allowed for rounding when the correction is undone in eight bits.
  const uint8_t* pixel = MemoryDevicePixelAt(TextureDictionaryFindTexture(plain, "rgb")->raster, 0, 3, 2);
  EXPECT_NEAR(pixel[2], file->pixels[2 * file->stride + 12], 1);  // red
  EXPECT_NEAR(pixel[1], file->pixels[2 * file->stride + 13], 1);  // green
  ImageDestroy(file);
  TextureDictionarySetCurrent(nullptr);
  for (TextureDictionary* d : {dictionary, read, plain}) TextureDictionaryDestroy(d);
}

TEST_F(Dictionaries, DictionaryOfImagesAcrossDevices) {
  SavePng("big", Flat(256, 256, 10, 200, 30));
  TextureSetMipmapping(1);
  TextureSetAutoMipmapping(1);
  // The writing device takes a side of 256, so the big texture is stored at full size with nine
  // levels, 256 down to 1.
  MemoryDeviceSetSettings({256, true, true});
  TextureDictionary* dictionary = TextureDictionaryCreate();
  TextureDictionarySetCurrent(dictionary);
  ASSERT_NE(TextureRead("big", nullptr), nullptr);
  Image* small = Pattern(2, 16, 16);  // an 8-bit one besides
  SavePng("pal", small);
  ASSERT_NE(TextureRead("pal", nullptr), nullptr);
  const Bytes written = Write(dictionary);
  TextureDictionarySetCurrent(nullptr);
  TextureDictionaryDestroy(dictionary);

  struct Row {
    const char* what;
    MemoryDeviceSettings settings;
  } rows[] = {{"largest 64, palettes off", {64, true, false}}, {"largest 8, palettes on", {8, true, true}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The same bytes are read under each row's limits, as if carried to another device.
    MemoryDeviceSetSettings(row.settings);
    TextureDictionary* read = Read(written);
    ASSERT_NE(read, nullptr);
    Raster* big = TextureDictionaryFindTexture(read, "big")->raster;
    EXPECT_EQ(big->width, row.settings.largestSide);
    EXPECT_EQ(big->depth, 32);
    // Nine levels in the stream, fewer in the raster: each is resampled
    // from its own level, and every one keeps the flat colour.
    const int32_t levels = RasterGetNumLevels(big);
    for (int32_t level = 0; level < levels; ++level) {
      const uint8_t* p = MemoryDevicePixelAt(big, level, 0, 0);
      ASSERT_NE(p, nullptr);
      // Blue comes first in the device's pixels, so the red of 10 is in byte 2 and the blue of 30
      // in byte 0.
      EXPECT_EQ(p[2], 10);
      EXPECT_EQ(p[1], 200);
      EXPECT_EQ(p[0], 30);
    }
    // The 8-bit texture shrunk below its size loses its palette.
    Raster* pal = TextureDictionaryFindTexture(read, "pal")->raster;
    // The two rows get to 32 bits differently: the first keeps the size of 16 but the device has
    // no palettes, the second has palettes but halves the picture to 8.
    EXPECT_EQ(pal->depth, 32);
    EXPECT_EQ(pal->width, std::min(16, row.settings.largestSide));
    TextureDictionaryDestroy(read);
  }
}

// A layout-0 dictionary: the 72-byte record, then the level images.
Bytes OldLayout(const std::string& name, uint32_t levels, uint32_t modes, const Bytes& images, uint32_t count = 1) {
  Bytes record(72, 0);
  // At most 32 bytes are copied, so a 32-character name fills its field and leaves no closing
  // zero. The mask field from 32 to 63 stays zero.
  std::memcpy(record.data(), name.data(), std::min<size_t>(32, name.size()));
  PutU32(record.data() + 64, levels);
  PutU32(record.data() + 68, modes);
  // The count takes the low two bytes and the layout the high two: a count of 2 gives 02 00 00 00,
  // which is layout 0.
  Bytes body = Bytes{static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), 0, 0} + record + images;
  return Words({0x23, static_cast<uint32_t>(body.size()), kStamp}) + body;
}

TEST_F(Dictionaries, DictionaryOfImagesOldLayout) {
  Image* image = Pattern(0, 2, 2);
  const Bytes chunk = Capture([&](Stream* s) { return ImageStreamWrite(image, s) != nullptr; });
  ImageDestroy(image);
  const std::string name = "abcdefghijklmnopqrstuvwxyz012345";  // 32 characters, no zero
  // The modes word 0x2204 holds the filter 4 in its low byte and the addressing 0x22 in the next.
  // One level is stored, and since filter 4 wants mip levels the 2 x 2 raster comes back with two.
  TextureDictionary* read = Read(OldLayout(name, 1, 0x2204, chunk));
  ASSERT_NE(read, nullptr);
  // The read succeeds and still records an error, because the name was cut to 31 characters.
  EXPECT_EQ(TakeError().code, kErrorNameTooLong);
  ASSERT_EQ(CountOf(read), 1);
  Texture* t = read->textures;
  EXPECT_EQ(std::string(t->name), name.substr(0, 31));
  EXPECT_STREQ(t->mask, "");
  EXPECT_EQ(t->filter, 4);
  EXPECT_EQ(t->addressing, 0x22);
  EXPECT_NE(t->raster->format & kRasterHasAutoMipmaps, 0);
  EXPECT_EQ(RasterGetNumLevels(t->raster), 2);
  TextureDictionaryDestroy(read);
}

TEST_F(Dictionaries, DictionaryOfImagesRefusesDamage) {
  SavePng("a", Pattern(0, 4, 4));
  SavePng("b", Pattern(2, 4, 4));
  TextureDictionary* dictionary = TextureDictionaryCreate();
  TextureDictionarySetCurrent(dictionary);
  ASSERT_NE(TextureRead("a", nullptr), nullptr);
  ASSERT_NE(TextureRead("b", nullptr), nullptr);
  const Bytes good = Write(dictionary);
  TextureDictionarySetCurrent(nullptr);
  TextureDictionaryDestroy(dictionary);
  // Clears what is left from the setup, so an error seen below belongs to its row.
  TakeError();

  Image* image = Pattern(0, 2, 2);
  const Bytes chunk = Capture([&](Stream* s) { return ImageStreamWrite(image, s) != nullptr; });
  ImageDestroy(image);
  // Overwrites the low bytes of a value, lowest first, in a copy of the good data. The count is at
  // offset 12, the layout at 14 and the first texture's level count at 16.
  auto patched = [&](size_t at, uint32_t value, int bytes) {
    Bytes b = good;
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return b;
  };
  Bytes badImage = good;
  // The first image chunk starts at 20; past its header and the struct header, 12 bytes each, come
  // width and height, which puts the depth at offset 52.
  badImage[20 + 12 + 12 + 8] = 16;  // the first image's depth
  struct Row {
    const char* what;
    Bytes bytes;
  } rows[] = {
      {"no levels", patched(16, 0, 4)},
      {"18 levels", patched(16, 18, 4)},
      {"1000 levels", patched(16, 1000, 4)},
      {"layout 2", patched(14, 2, 2)},
      {"three textures, two present", patched(12, 3, 2)},
      {"65535 textures", patched(12, 0xFFFF, 2)},
      {"a bad image chunk", badImage},
      {"layout 0 without levels", OldLayout("x", 0, 1, chunk)},
      {"layout 0 with 18 levels", OldLayout("x", 18, 1, chunk)},
      {"layout 0, two textures, one present", OldLayout("x", 1, 1, chunk, 2)},
  };
  TextureDictionary* mine = TextureDictionaryCreate();
  TextureDictionarySetCurrent(mine);
  // Taken after the current dictionary is made, so its own memory is part of the baseline.
  const size_t blocks = CountingMemory::LiveBlocks();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Read(row.bytes), nullptr);
    EXPECT_NE(TakeError().code, kErrorNone);
    // Reading may switch the current dictionary on its way, and a failure has to put it back.
    EXPECT_EQ(TextureDictionaryGetCurrent(), mine);
    EXPECT_EQ(TestDevice::LiveRasters(), 0u);
    EXPECT_EQ(CountingMemory::LiveBlocks(), blocks);
  }
  // Every prefix of a good file fails cleanly; the whole file reads.
  for (size_t n = 0; n < good.size(); ++n) {
    // The shortest prefix is empty and the longest lacks one byte, so the cut falls once at each
    // position: in headers, pixels, palette and names.
    const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_EQ(Read(prefix), nullptr) << n;
    TakeError();
    ASSERT_EQ(TextureDictionaryGetCurrent(), mine) << n;
    ASSERT_EQ(TestDevice::LiveRasters(), 0u) << n;
    ASSERT_EQ(CountingMemory::LiveBlocks(), blocks) << n;
  }
  TextureDictionary* whole = Read(good);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(CountOf(whole), 2);
  // Read back in reverse file order.
  EXPECT_STREQ(whole->textures->name, "a");
  TextureDictionarySetCurrent(nullptr);
  TextureDictionaryDestroy(whole);
  TextureDictionaryDestroy(mine);
}

// Stub native textures: a struct chunk holding the 32-byte name; the name
// "bad" fails the read.
int32_t StubSize(void* out, void*, int32_t) {
  *static_cast<uint32_t*>(out) = 12 + 32;
  return 1;
}

int32_t StubWrite(void* target, void* source, int32_t) {
  auto* stream = static_cast<Stream*>(target);
  const auto* texture = static_cast<const Texture*>(source);
  // Header and name come to the 12 + 32 bytes that StubSize announces; the two must agree, or the
  // lengths written ahead of the data would be wrong.
  return StreamWriteChunkHeader(stream, kChunkStruct, 32, kChunkWriteVersion, kChunkWriteBuild) != nullptr &&
         StreamWrite(stream, texture->name, 32) != nullptr;
}

int32_t StubRead(void* target, void* source, int32_t) {
  auto* stream = static_cast<Stream*>(target);
  // One byte more than the field, so the name ends in a zero even when all 32 bytes are used.
  char name[33] = {};
  uint32_t length = 0;
  if (!StreamFindChunk(stream, kChunkStruct, &length, nullptr) || length != 32 ||
      StreamRead(stream, name, 32) != 32 || std::strcmp(name, "bad") == 0)
    return 0;
  // Made after the checks, so a refused read leaves no texture to clean up.
  Texture* texture = TextureCreate(RasterCreate(2, 2, 32, kRasterTexture));
  TextureSetName(texture, name);
  *static_cast<Texture**>(source) = texture;
  return 1;
}

TEST_F(Dictionaries, DictionaryNativeOverStubTextures) {
  // These replace the logging wrappers in the table directly, so calls to the three slots are not
  // logged.
  g_engineInstance->standardFunctions.slots[kStdNativeTextureGetSize] = StubSize;
  g_engineInstance->standardFunctions.slots[kStdNativeTextureWrite] = StubWrite;
  g_engineInstance->standardFunctions.slots[kStdNativeTextureRead] = StubRead;
  auto write = [](std::initializer_list<const char*> names) {
    TextureDictionary* d = TextureDictionaryCreate();
    for (const char* name : names)
      TextureSetName(TextureDictionaryAddTexture(d, TextureCreate(RasterCreate(2, 2, 32, kRasterTexture))), name);
    const Bytes bytes =
        Capture([&](Stream* s) { return TextureDictionaryStreamWriteNative(d, s) != nullptr; });
    TextureDictionaryDestroy(d);
    return bytes;
  };
  auto read = [](const Bytes& bytes) {
    StreamMemoryDescriptor memory{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    Stream* s = StreamOpen(kStreamMemory, kStreamRead, &memory);
    TextureDictionary* d = nullptr;
    if (StreamFindChunk(s, kChunkTextureDictionary, nullptr, nullptr)) d = TextureDictionaryStreamReadNative(s);
    StreamClose(s, nullptr);
    return d;
  };
  const Bytes good = write({"one", "two"});
  ASSERT_FALSE(good.empty());
  EXPECT_EQ(GetU32(good.data() + 4), good.size() - 12);  // the declared length is what was written
  // The dictionary header and the struct header take 12 bytes each, so the count is at 24 and the
  // device id at 26.
  EXPECT_EQ(good[24] | good[25] << 8, 2);               // count
  TextureDictionary* d = read(good);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(TextureDictionaryFindTexture(d, "one"), nullptr);
  ASSERT_NE(TextureDictionaryFindTexture(d, "two"), nullptr);
  TextureDictionaryDestroy(d);

  // The fake device answers id 0: a stored id 0 is any device's, another
  // id is a foreign device's.
  Bytes foreign = good;
  foreign[26] = 1;
  EXPECT_EQ(read(foreign), nullptr);
  Bytes tooMany = good;
  // The bytes E8 03 make a count of 1000, with two textures present.
  tooMany[24] = 0xE8;
  tooMany[25] = 0x03;
  EXPECT_EQ(read(tooMany), nullptr);
  TakeError();
  // A failing second texture takes the first with it.
  EXPECT_EQ(read(write({"bad", "fine"})), nullptr);
  EXPECT_EQ(TestDevice::LiveRasters(), 0u);
  for (size_t n = 0; n < good.size(); ++n) {
    ASSERT_EQ(read(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))), nullptr) << n;
    TakeError();
    // A cut between the two textures leaves the first complete, and its raster has to go with the
    // failed dictionary.
    ASSERT_EQ(TestDevice::LiveRasters(), 0u) << n;
  }
}

}  // namespace

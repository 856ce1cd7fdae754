// The scene loaders' dictionary operations on the memory device: measuring
// (in 64 bits), counting with its cap, destroying with textures, moving,
// filters, the mip-level dump, the palettised conversion that the device
// refuses, and dictionary files read and saved with every file closed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/test_support/temp_directory.h"
#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"
#include "engine/core/image.h"
#include "engine/core/memory_device.h"
#include "engine/core/png_image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "town/texture_dictionary_utils.h"

namespace {

// Fixture for these tests: it runs the engine on the headless driver with two registered file
// systems that share one temporary folder. Unregistering them in TearDown doubles as the check
// that every file was closed.
class TextureDictionaryUtils : public ::testing::Test {
 protected:
  // The engine goes through init, open and start before file systems and image formats are
  // registered. A failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    EngineUseHeadlessDriver();
    ASSERT_NE(EngineInit(nullptr, kEngineFlagNoFreeLists, 0), 0);
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
    ASSERT_FALSE(temp_.Path().empty());
    // The trailing slash lets tests form paths by plain concatenation, as in root_ + "walls.tdb".
    root_ = temp_.Path() + "/";
    FileSystemsOpen(0);
    fs_ = Win32FileSystemCreate(8, root_.c_str(), "unc");
    dump_ = Win32FileSystemCreate(8, root_.c_str(), "hfs");
    ASSERT_EQ(FileSystemsRegister(fs_), 1);
    ASSERT_EQ(FileSystemsRegister(dump_), 1);
    FileSystemsSetDefault(fs_);
    ASSERT_EQ(ImageRegisterFileFormat("png", PNGImageRead, PNGImageWrite), 1);
  }
  // File systems are unregistered while the engine is still up, then the engine is taken down in
  // the reverse order of its start.
  void TearDown() override {
    EXPECT_EQ(FileSystemsUnregister(dump_), 1) << "a file was left open";
    EXPECT_EQ(FileSystemsUnregister(fs_), 1) << "a file was left open";
    EngineStop();
    EngineClose();
    EngineTerm();
  }

  // Accepts a null raster, giving a texture that has only a name. Names need not be unique: the
  // counting test adds up to 150 textures called "t".
  static Texture* Add(TextureDictionary* d, const char* name, Raster* raster) {
    Texture* t = TextureCreate(raster);
    TextureSetName(t, name);
    TextureDictionaryAddTexture(d, t);
    return t;
  }

  int window_ = 1;
  // Destroyed with the fixture, so it outlasts the file systems that TearDown unregisters.
  TempDirectory temp_;
  std::string root_;
  FileSystem* fs_ = nullptr;
  FileSystem* dump_ = nullptr;
};

// A level takes width x height x depth / 8 bytes, and mip levels add a flat half: 64 x 64 x 32 / 8
// = 16384, then 24576 with levels. An exact sum of the levels would come to less.
TEST_F(TextureDictionaryUtils, TextureDictionaryMeasure) {
  struct Row {
    const char* what;
    int32_t width, height;
    uint32_t flags;  // 0: a texture without a raster; ~0u: no texture
    int64_t bytes;
    int32_t textures;
  } rows[] = {
      {"64 x 64, 32 bits", 64, 64, kRasterTexture | 0x500, 16384, 1},
      {"64 x 64, 32 bits, mip levels", 64, 64, kRasterTexture | kRasterFormatMipmap | 0x500, 24576, 1},
      {"no raster", 0, 0, 0, 0, 1},
      {"an empty dictionary", 0, 0, ~0u, 0, 0},
      // 8192 x 8192 x 32 passes 2^31 before the division.
      {"8192 x 8192, mip levels", 8192, 8192, kRasterTexture | kRasterDontAllocate | kRasterFormatMipmap | 0x500,
       402653184, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TextureDictionary* d = TextureDictionaryCreate();
    if (row.flags != ~0u) Add(d, "t", row.flags == 0 ? nullptr : RasterCreate(row.width, row.height, 32, row.flags));
    // Each call replaces the former totals: the row without a raster expects 0 bytes right after
    // one of 24576.
    TextureDictionaryMeasure(d);
    EXPECT_EQ(TextureDictionaryMeasuredBytes(), row.bytes);
    EXPECT_EQ(TextureDictionaryMeasuredTextures(), row.textures);
    TextureDictionaryDestroyWithTextures(d);
  }
  // A null dictionary leaves the last measurement alone.
  TextureDictionaryMeasure(nullptr);
  // This is the value of the last row, so a row appended to the table changes what is expected
  // here.
  EXPECT_EQ(TextureDictionaryMeasuredBytes(), 402653184);
  EXPECT_EQ(MemoryDeviceLiveRasters(), 0u);
}

TEST_F(TextureDictionaryUtils, TextureDictionaryCountsMovesAndDestroys) {
  struct Row {
    // Counting stops at 101, so 101 means "more than 100": 150 textures give 101, while 100 are
    // still counted exactly.
    int32_t textures, capped;
  } rows[] = {{0, 0}, {5, 5}, {100, 100}, {101, 101}, {150, 101}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.textures);
    TextureDictionary* d = TextureDictionaryCreate();
    for (int32_t i = 0; i < row.textures; ++i) Add(d, "t", nullptr);
    EXPECT_EQ(CountTexturesCapped(d), row.capped);
    TextureDictionaryDestroyWithTextures(d);
  }
  EXPECT_EQ(CountTexturesCapped(nullptr), 0);

  TextureDictionary* a = TextureDictionaryCreate();
  TextureDictionary* b = TextureDictionaryCreate();
  Add(a, "one", RasterCreate(2, 2, 32, kRasterTexture));
  Texture* held = Add(a, "two", RasterCreate(2, 2, 32, kRasterTexture));
  // The extra reference keeps this texture alive when its dictionary's textures are destroyed
  // below.
  ++held->refCount;
  // CountTextures adds to a running total that outlives a single call, so only the difference is
  // checked.
  const int32_t before = CountedTextures();
  CountTextures(a);
  EXPECT_EQ(CountedTextures(), before + 2);
  // Only the low byte reaches the texture: 0x1204 leaves 4.
  const int32_t filter = 0x1204;
  SetTextureFilters(a, &filter);
  EXPECT_EQ(held->filter, 4);
  MoveTextures(a, b);
  EXPECT_EQ(a->textures, nullptr);
  EXPECT_EQ(CountTexturesCapped(b), 2);
  DestroyTextures(b, nullptr);  // without data nothing happens
  EXPECT_EQ(CountTexturesCapped(b), 2);
  int data = 1;
  DestroyTextures(b, &data);
  EXPECT_EQ(b->textures, nullptr);
  EXPECT_EQ(MemoryDeviceLiveRasters(), 1u);  // the held one
  EXPECT_EQ(held->dictionary, nullptr);
  TextureDestroy(held);
  // Moving and destroying textures only empties a dictionary; the dictionary itself still has to
  // be destroyed.
  TextureDictionaryDestroyWithTextures(a);
  TextureDictionaryDestroyWithTextures(b);
  TextureDictionaryDestroyWithTextures(nullptr);
  EXPECT_EQ(MemoryDeviceLiveRasters(), 0u);
}

TEST_F(TextureDictionaryUtils, TextureDictionaryDumpsEveryLevel) {
  TextureDictionary* d = TextureDictionaryCreate();
  // 8 x 2: its levels are 8 x 2, 4 x 1, 2 x 1 and 1 x 1, and the short
  // side's shift reaches 0 at level 2.
  Add(d, "strip", RasterCreate(8, 2, 32, kRasterTexture | kRasterFormatMipmap | 0x500));
  // A texture without a raster has no levels, and the dump has to get past it.
  Add(d, "bare", nullptr);
  DumpTextureMipLevels(d);
  const struct {
    const char* file;
    int32_t width, height;
  } expected[] = {{"strip_mm0.PNG", 8, 2}, {"strip_mm1.PNG", 4, 1}, {"strip_mm2.PNG", 2, 1}, {"strip_mm3.PNG", 1, 1}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.file);
    // The format was registered as "png" and the files end in ".PNG", so this read also relies on
    // the extension matching without regard to case.
    Image* image = ImageRead(e.file, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, e.width);
    EXPECT_EQ(image->height, e.height);
    ImageDestroy(image);
  }
  TextureDictionaryDestroyWithTextures(d);
}

TEST_F(TextureDictionaryUtils, TextureDictionaryFilesAndConversion) {
  TextureDictionary* d = TextureDictionaryCreate();
  // An empty dictionary is refused, and no file is left behind.
  EXPECT_FALSE(SaveImageDictionaryFile("empty.tdb", d));
  EXPECT_FALSE(std::filesystem::exists(root_ + "empty.tdb"));
  Raster* raster = RasterCreate(4, 4, 32, kRasterTexture | 0x600);
  Texture* t = Add(d, "wall", raster);
  uint8_t* pixels = RasterLock(raster, 0, kRasterLockWrite);
  ASSERT_NE(pixels, nullptr);
  // Pixels are 4 bytes with red at offset 2; the 16 pixels of the 4 x 4 raster are written as one
  // run.
  for (int i = 0; i < 16; ++i) pixels[4 * i + 2] = 77;  // red
  RasterUnlock(raster);
  // Without palettes the device makes no palettised raster: the texture
  // keeps its own.
  MemoryDeviceSetSettings({0, false, false});
  ConvertTexturesToPalettised(d);
  EXPECT_EQ(t->raster, raster);
  EXPECT_EQ(MemoryDeviceLiveRasters(), 1u);
  // Default settings allow palettes, so the same call now converts. They also replace the
  // restricted settings set above.
  MemoryDeviceSetSettings({});
  ConvertTexturesToPalettised(d);
  ASSERT_NE(t->raster, nullptr);
  // The texture now has a new raster. The live count of 1 shows that the old one was destroyed, so
  // `raster` must not be used from here on.
  EXPECT_EQ(t->raster->depth, 8);
  EXPECT_EQ(t->raster->format, kRasterHasPal8 | 5);
  EXPECT_EQ(MemoryDeviceLiveRasters(), 1u);
  const uint8_t* index = MemoryDevicePixelAt(t->raster, 0, 3, 3);
  uint8_t* palette = RasterLockPalette(t->raster, kRasterLockRead);
  ASSERT_NE(palette, nullptr);
  // Palette entries are 4 bytes with red first, unlike the raster's pixels, so the 77 written at
  // offset 2 is found at offset 0.
  EXPECT_EQ(palette[4 * *index], 77);
  RasterUnlockPalette(t->raster);
  ASSERT_TRUE(SaveImageDictionaryFile("walls.tdb", d));
  // Reading a dictionary file must leave the current dictionary as it was, on success and on
  // failure alike.
  TextureDictionary* current = TextureDictionaryGetCurrent();
  TextureDictionary* back = ReadImageDictionaryFile("walls.tdb");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(TextureDictionaryGetCurrent(), current);
  EXPECT_NE(TextureDictionaryFindTexture(back, "wall"), nullptr);
  TextureDictionaryDestroyWithTextures(back);

  EXPECT_EQ(ReadImageDictionaryFile("none.tdb"), nullptr);
  {
    std::ifstream in(root_ + "walls.tdb", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The temporary stream closes at the end of this statement, so the half file is complete on
    // disk before it is read.
    std::ofstream(root_ + "cut.tdb", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  EXPECT_EQ(ReadImageDictionaryFile("cut.tdb"), nullptr);
  EXPECT_EQ(TextureDictionaryGetCurrent(), current);
  TextureDictionaryDestroyWithTextures(d);
  // Also covers the failed read: textures made from the cut file before it ran out must have been
  // released.
  EXPECT_EQ(MemoryDeviceLiveRasters(), 0u);
}

}  // namespace

// The helpers of image_kit.h.
#include "image_kit.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/core/bmp_image.h"
#include "engine/core/file_system.h"
#include "engine/core/memory.h"
#include "engine/core/png_image.h"

namespace imagekit {

// Gives image tests a running engine whose default file system is rooted in a temporary directory,
// and moves images between memory and bytes. SetUp brings the engine up first, then the file
// system, then the two formats. Make fills an image, Capture turns a writer's output into bytes
// and ReadBytes hands bytes to a reader. Sweep builds on ReadBytes and compares the live block
// count with a baseline after each damaged input.
void ImageTest::SetUp() {
  EngineTest::SetUp();
  BringUp();
  ASSERT_FALSE(temp_.Path().empty());
  root_ = temp_.Path() + "/";
  FileSystemsOpen(0);
  fs_ = Win32FileSystemCreate(8, root_.c_str(), "unc");
  ASSERT_NE(fs_, nullptr);
  ASSERT_EQ(FileSystemsRegister(fs_), 1);
  FileSystemsSetDefault(fs_);
  ASSERT_EQ(ImageRegisterFileFormat("bmp", BMPImageRead, BMPImageWrite), 1);
  ASSERT_EQ(ImageRegisterFileFormat("png", PNGImageRead, PNGImageWrite), 1);
}

void ImageTest::TearDown() {
  // GoogleTest runs TearDown even after a fatal failure in SetUp, so fs_ can still be null here.
  if (fs_ != nullptr) {
    EXPECT_EQ(FileSystemsUnregister(fs_), 1) << "a file was left open";
  }
  EngineTest::TearDown();
}

// Depth 4 takes a whole byte a pixel, since (4 + 7) / 8 is 1, and row padding is left unwritten.
// Equal arguments give equal bytes, so a test can make a twin of an image it is about to change.
Image* ImageTest::Make(int32_t width, int32_t height, int32_t depth, uint32_t seed) {
  Image* image = ImageCreate(width, height, depth);
  if (image == nullptr || ImageAllocatePixels(image) == nullptr) return nullptr;
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<uint8_t>(state >> 24);
  };
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width * ((depth + 7) / 8); ++x) {
      const uint8_t v = next();
      image->pixels[y * image->stride + x] = depth == 4 ? v & 0x0F : v;
    }
  if (image->palette != nullptr)
    for (int32_t i = 0; i < (4 << depth); ++i) image->palette[i] = next();
  return image;
}

Bytes ImageTest::Capture(const std::function<bool(Stream*)>& writer) {
  Stream* s = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
  const bool ok = writer(s);
  StreamMemoryDescriptor out;
  // Closing hands the written buffer over through out; it is copied before EngineFree releases it.
  // A failed writer yields empty bytes.
  StreamClose(s, &out);
  Bytes bytes(out.buffer, out.buffer + out.length);
  EngineFree(out.buffer);
  if (!ok) bytes.clear();
  return bytes;
}

Image* ImageTest::ReadBytes(StreamReader reader, const Bytes& bytes) {
  StreamMemoryDescriptor memory{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  Stream* s = StreamOpen(kStreamMemory, kStreamRead, &memory);
  Image* image = reader(s);
  StreamClose(s, nullptr);
  return image;
}

void ImageTest::WriteFile(const std::string& name, const Bytes& bytes) const {
  std::ofstream out(root_ + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ImageTest::ReadFile(const std::string& name) const {
  std::ifstream in(root_ + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ImageTest::Sweep(StreamReader reader, const Bytes& good, const std::function<void(Bytes&)>& fixup) {
  ASSERT_FALSE(good.empty());
  // Taken before the first read, so blocks lost while reading the good file show up too.
  const size_t live = testkit::CountingMemory::LiveBlocks();
  Image* whole = ReadBytes(reader, good);
  ASSERT_NE(whole, nullptr) << "the good file must read";
  ImageDestroy(whole);
  auto check = [&](const Bytes& bytes, const std::string& what) {
    Image* image = ReadBytes(reader, bytes);
    if (image != nullptr) {
      EXPECT_GT(image->width, 0) << what;
      ImageDestroy(image);
    }
    testkit::TakeError();
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), live) << what << " leaked";
  };
  // 10000 bytes give a step of 9, hence 1112 prefixes and 3336 flips; up to 4096 bytes every
  // position is tried.
  const size_t step = good.size() > 4096 ? good.size() / 1024 : 1;
  for (size_t n = 0; n < good.size(); n += step) check(Bytes(good.begin(), good.begin() + n), "prefix " + std::to_string(n));
  for (size_t i = 0; i < good.size(); i += step) {
    for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
      Bytes bad = good;
      bad[i] ^= flip;
      if (fixup) fixup(bad);
      check(bad, "flip at " + std::to_string(i));
    }
  }
}

bool SamePixels(const Image* a, const Image* b) {
  if (a == nullptr || b == nullptr || a->width != b->width || a->height != b->height || a->depth != b->depth)
    return false;
  // Row padding is left out of the comparison, since Make does not set it; palettes are not
  // compared either.
  const size_t row = static_cast<size_t>(a->width * ((a->depth + 7) / 8));
  for (int32_t y = 0; y < a->height; ++y)
    if (std::memcmp(a->pixels + y * a->stride, b->pixels + y * b->stride, row) != 0) return false;
  return true;
}

const uint8_t* PixelAt(const Image* image, int32_t x, int32_t y) {
  return image->pixels + y * image->stride + x * ((image->depth + 7) / 8);
}

}  // namespace imagekit

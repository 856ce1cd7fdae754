// Reading a dictionary of images from memory on the memory device: 16
// textures of 256 x 256 32-bit pixels with alpha (gradients and light
// noise), each with its full mip chain. Beside it, libpng's simplified
// read decoding the same 16 level-0 images from PNG bytes in memory, and a
// memcpy of the same pixel bytes (every level of every texture).
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"

#include "bench_engine.h"

namespace {

constexpr int32_t kTextures = 16;
constexpr int32_t kSide = 256;

// Built once by GetFixture and shared read-only by the three benchmarks below, so they all work on
// the same 16 images. levelZeroBytes comes to 16 * 256 * 256 * 4 = 4,194,304.
struct Fixture {
  std::vector<uint8_t> dictionary;            // the 0x23 chunk
  std::vector<std::vector<uint8_t>> pngs;     // level 0 of each texture
  std::vector<uint8_t> pixels;                // every level's pixels, end to end
  int64_t levelZeroBytes = 0;
};

// The seed depends on index alone, so a given index yields the same pixels in each run. The caller
// owns the image and must destroy it.
Image* MakeImage(int index) {
  Image* image = ImageCreate(kSide, kSide, 32);
  ImageAllocatePixels(image);
  std::mt19937 random(static_cast<uint32_t>(index) * 7919u + 1);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) {
      // Rows are stepped by the image's stride, not by 4 * kSide, since the allocator may pad
      // them.
      uint8_t* p = image->pixels + int64_t(y) * image->stride + 4 * x;
      // One draw per pixel, from -4 to 4, is shared by all four channels.
      const int noise = static_cast<int>(random() % 9) - 4;
      // Without the clamp the gradients would wrap: x = 255 with index = 15 gives 255 + 120 = 375
      // before noise, stored as 255.
      auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      p[0] = clamp(x + index * 8 + noise);
      p[1] = clamp(y + noise);
      p[2] = clamp((x + y) / 2 + index * 3 + noise);
      p[3] = clamp(64 + (x * 3 + y) / 4 + noise);
    }
  return image;
}

std::vector<uint8_t> EncodePng(const Image* image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image->width);
  png.height = static_cast<png_uint_32>(image->height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only stores the size it needs, which the vector is then allocated
  // to.
  png_image_write_to_memory(&png, nullptr, &size, 0, image->pixels, image->stride, nullptr);
  std::vector<uint8_t> bytes(size);
  png_image_write_to_memory(&png, bytes.data(), &size, 0, image->pixels, image->stride, nullptr);
  // The second call updates size to the bytes really written, so any excess is trimmed.
  bytes.resize(size);
  return bytes;
}

const Fixture& GetFixture() {
  // A function-local static is initialised on the first call only. The benchmarks fetch it before
  // their timed loops, so encoding and mip generation are not measured.
  static const Fixture fixture = [] {
    BenchEngineStarted();
    Fixture f;
    // Whatever dictionary was current on entry is made current again once the temporary one is
    // gone.
    TextureDictionary* previous = TextureDictionaryGetCurrent();
    TextureDictionary* dictionary = TextureDictionaryCreate();
    for (int i = 0; i < kTextures; ++i) {
      Image* image = MakeImage(i);
      f.pngs.push_back(EncodePng(image));
      Raster* raster = RasterCreate(kSide, kSide, 32,
                                    kRasterTexture | kRasterFormatMipmap | kRasterFormatAutoMipmap | 0x500);
      RasterSetFromImage(raster, image);  // the device makes the other levels
      ImageDestroy(image);
      Texture* texture = TextureCreate(raster);
      texture->filter = 6;
      TextureDictionaryAddTexture(dictionary, texture);
      for (int32_t level = 0; level < RasterGetNumLevels(raster); ++level) {
        uint8_t* p = RasterLock(raster, static_cast<uint8_t>(level), kRasterLockRead);
        // Stride and height are read while the level is locked, because they have to describe that
        // level and not level 0.
        f.pixels.insert(f.pixels.end(), p, p + int64_t(raster->stride) * raster->height);
        RasterUnlock(raster);
      }
    }
    f.levelZeroBytes = int64_t(kTextures) * kSide * kSide * 4;
    Stream* stream = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
    TextureDictionaryStreamWriteImages(dictionary, stream);
    StreamMemoryDescriptor out;
    StreamClose(stream, &out);
    // Closing the write stream hands its buffer to the caller, so the bytes are copied out before
    // EngineFree releases it.
    f.dictionary.assign(out.buffer, out.buffer + out.length);
    EngineFree(out.buffer);
    TextureDictionaryDestroy(dictionary);
    TextureDictionarySetCurrent(previous);
    return f;
  }();
  return fixture;
}

void BM_TextureDictionaryRead_Images(benchmark::State& state) {
  const Fixture& f = GetFixture();
  for (auto _ : state) {
    // The descriptor takes a mutable pointer, hence the cast; the stream is opened for reading
    // only.
    StreamMemoryDescriptor in{const_cast<uint8_t*>(f.dictionary.data()), f.dictionary.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &in);
    StreamFindChunk(stream, kChunkImageDictionary, nullptr, nullptr);
    TextureDictionary* dictionary = TextureDictionaryStreamReadImages(stream);
    StreamClose(stream, nullptr);
    if (dictionary == nullptr) {
      state.SkipWithError("the dictionary did not read");
      break;
    }
    benchmark::DoNotOptimize(dictionary->textures);
    // Destroying inside the loop keeps dictionaries from piling up, and its cost is part of the
    // measured time.
    TextureDictionaryDestroy(dictionary);
  }
  // All three benchmarks report level 0 bytes, so their rates share one denominator even where the
  // smaller levels are handled too.
  state.SetBytesProcessed(state.iterations() * f.levelZeroBytes);
}
BENCHMARK(BM_TextureDictionaryRead_Images)->Unit(benchmark::kMillisecond);

void BM_TextureDictionaryRead_Libpng(benchmark::State& state) {
  const Fixture& f = GetFixture();
  std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4);
  for (auto _ : state) {
    for (const std::vector<uint8_t>& bytes : f.pngs) {
      png_image png;
      std::memset(&png, 0, sizeof png);
      png.version = PNG_IMAGE_VERSION;
      png_image_begin_read_from_memory(&png, bytes.data(), bytes.size());
      // The format is set between the two calls: begin fills in the file's own format, and finish
      // converts to whatever is set here. The row stride of 0 below means tightly packed rows.
      png.format = PNG_FORMAT_RGBA;
      png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr);
      benchmark::DoNotOptimize(rgba.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * f.levelZeroBytes);
}
BENCHMARK(BM_TextureDictionaryRead_Libpng)->Unit(benchmark::kMillisecond);

void BM_TextureDictionaryRead_Memcpy(benchmark::State& state) {
  const Fixture& f = GetFixture();
  std::vector<uint8_t> copy(f.pixels.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), f.pixels.data(), f.pixels.size());
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler assume the copied bytes are read, so the memcpy cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * f.levelZeroBytes);
}
BENCHMARK(BM_TextureDictionaryRead_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

// Image files and the quantiser on 1024 x 1024 images. Our PNG read (file
// system, stream, libpng with our callbacks and transformations) beside
// libpng's simplified read of the same file to RGBA; our BMP read beside
// one fread of the same file and a plain swizzle loop; the quantiser's
// three phases on a smooth gradient, a photograph-like image (value noise
// in octaves) and uniform noise.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "engine/core/bmp_image.h"
#include "engine/core/file_system.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "engine/core/quantiser.h"

#include "bench_engine.h"

namespace {

// Builds one set of test data on first use and times image reading and colour quantising over it.
// Get returns the shared fixture, whose constructor starts the engine, makes the three images and
// writes the photograph to disk; the read benchmarks open those files, and the quantiser
// benchmarks pick an image by their first argument. The default file system is global state, so a
// benchmark that reads by bare name calls Get first. The quantiser is used in a fixed order:
// create, add an image, make a palette, map, destroy.
constexpr int32_t kSide = 1024;

// The values index Fixture::images and double as benchmark arguments, so they must stay within its
// three slots, 0 to 2.
enum Kind { kGradient, kPhoto, kNoise };

// Value noise: a random lattice every `cell` pixels, smoothly interpolated.
float Lattice(std::vector<float>& grid, int cells, float x, float y) {
  // x and y are in lattice units and must not be negative, since a negative remainder in the
  // lookup below would index before the grid.
  const int xi = static_cast<int>(x), yi = static_cast<int>(y);
  const float fx = x - xi, fy = y - yi;
  // The modulo wraps the far edge: with 8 cells, pixel 1023 lands at 7.99, and its right neighbour
  // 8 reads column 0 instead of running past the row.
  auto at = [&](int i, int j) { return grid[(j % cells) * cells + (i % cells)]; };
  // Smoothstep has zero slope at both ends, so no crease shows at the lattice lines; fx = 0.25
  // gives 0.0625 x 2.5 = 0.156.
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float top = at(xi, yi) + (at(xi + 1, yi) - at(xi, yi)) * sx;
  const float bottom = at(xi, yi + 1) + (at(xi + 1, yi + 1) - at(xi, yi + 1)) * sx;
  return top + (bottom - top) * sy;
}

Image* MakeImage(Kind kind) {
  Image* image = ImageCreate(kSide, kSide, 32);
  ImageAllocatePixels(image);
  // The fixed seed gives the same pixels in every run, so timings stay comparable.
  std::mt19937 random(1234);
  std::vector<std::vector<float>> grids;
  // Cells across the image for each octave, which puts lattice points 128, 32 and 8 pixels apart.
  const int cellsFor[3] = {8, 32, 128};
  for (int channel = 0; channel < 3; ++channel)
    for (int octave = 0; octave < 3; ++octave) {
      std::vector<float> grid(cellsFor[octave] * cellsFor[octave]);
      for (float& v : grid) v = static_cast<float>(random() % 1000) / 1000.0f;
      // Grids end up in the order channel x 3 + octave, which the lookup in the pixel loop relies
      // on.
      grids.push_back(std::move(grid));
    }
  for (int32_t y = 0; y < kSide; ++y) {
    uint8_t* row = image->pixels + int64_t(y) * image->stride;
    for (int32_t x = 0; x < kSide; ++x) {
      uint8_t* p = row + 4 * x;
      if (kind == kGradient) {
        // The divisors keep the ramps within a byte: 1023 / 4 = 255 and (1023 + 1023) / 8 = 255.
        p[0] = static_cast<uint8_t>(x / 4);
        p[1] = static_cast<uint8_t>(y / 4);
        p[2] = static_cast<uint8_t>((x + y) / 8);
      } else if (kind == kNoise) {
        const uint32_t r = static_cast<uint32_t>(random());
        p[0] = static_cast<uint8_t>(r);
        p[1] = static_cast<uint8_t>(r >> 8);
        p[2] = static_cast<uint8_t>(r >> 16);
      } else {
        for (int c = 0; c < 3; ++c) {
          float v = 0, weight = 0.6f;
          for (int octave = 0; octave < 3; ++octave) {
            const float scale = static_cast<float>(cellsFor[octave]) / kSide;
            v += weight * Lattice(grids[c * 3 + octave], cellsFor[octave], x * scale, y * scale);
            weight *= 0.45f;
          }
          const int grain = static_cast<int>(random() % 7) - 3;
          // The octave weights 0.6, 0.27 and 0.1215 add up to 0.9915, so dividing by 0.87
          // stretches the contrast and can overshoot: v = 0.99 becomes 290. Without the clamp the
          // cast would wrap that to 34.
          const int value = static_cast<int>(v / 0.87f * 255.0f) + grain;
          p[c] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        }
      }
      p[3] = 255;
    }
  }
  return image;
}

// The engine, a temporary directory as its file system, the three images
// and the files written from the photograph.
struct Fixture {
  TempDirectory folder;
  // Initialised from folder, so it has to be declared after it.
  std::string root = folder.Path() + "/";
  FileSystem* fs = nullptr;
  Image* images[3] = {};
  Fixture() {
    BenchEngineStarted();
    fs = BenchFileSystem(root, "unc");
    // The two writes below use bare names, so the default file system must be in place before
    // them.
    FileSystemsSetDefault(fs);
    for (Kind kind : {kGradient, kPhoto, kNoise}) images[kind] = MakeImage(kind);
    PNGImageWrite(images[kPhoto], "photo.png");
    BMPImageWrite(images[kPhoto], "photo.bmp");
  }
  ~Fixture() {
    for (Image* image : images) ImageDestroy(image);
  }
};

Fixture& Get() {
  static Fixture fixture;
  // Set again on each call, so the bare file names still resolve if the default has changed since
  // the fixture was built.
  FileSystemsSetDefault(fixture.fs);
  return fixture;
}

void Pixels(benchmark::State& state) {
  // Needs the final iteration count, so it is called after the timing loop; the reported rate is
  // then pixels per second.
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

void BM_PngRead_Ours(benchmark::State& state) {
  Get();
  for (auto _ : state) {
    // Allocating and destroying the image is part of the timed work here, while the libpng run
    // reuses one buffer.
    Image* image = PNGImageRead("photo.png");
    if (image == nullptr) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(image);
    ImageDestroy(image);
  }
  Pixels(state);
}

void BM_PngRead_LibpngSimplified(benchmark::State& state) {
  const std::string path = Get().root + "photo.png";
  std::vector<uint8_t> buffer(size_t(kSide) * kSide * 4);
  for (auto _ : state) {
    png_image image;
    // libpng requires a zeroed structure with its version set before the read begins, and
    // finishing the read releases its state, so this is repeated for each pass.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) state.SkipWithError("libpng refused");
    // The begin call fills in the file's own format; overwriting it before the finish call is what
    // requests conversion to RGBA.
    image.format = PNG_FORMAT_RGBA;
    if (png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr) == 0) state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  Pixels(state);
}

void BM_BmpRead_Ours(benchmark::State& state) {
  Get();
  for (auto _ : state) {
    Image* image = BMPImageRead("photo.bmp");
    if (image == nullptr) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(image);
    ImageDestroy(image);
  }
  Pixels(state);
}

// The floor: the whole file in one fread, then BGR to RGBA bottom-up.
void BM_BmpRead_FreadAndSwizzle(benchmark::State& state) {
  const std::string path = Get().root + "photo.bmp";
  // Assumes 24-bit pixels starting at byte 54. A row is 1024 x 3 = 3072 bytes, already a multiple
  // of four, so there is no row padding to skip.
  std::vector<uint8_t> file(54 + size_t(kSide) * kSide * 3);
  std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    const size_t got = std::fread(file.data(), 1, file.size(), f);
    std::fclose(f);
    if (got != file.size()) state.SkipWithError("short file");
    for (int32_t y = 0; y < kSide; ++y) {
      // Rows are stored bottom first: output row 0 comes from file row 1023, at byte 54 + 1023 x
      // 3072 = 3142710.
      const uint8_t* in = file.data() + 54 + size_t(kSide - 1 - y) * kSide * 3;
      uint8_t* row = out.data() + size_t(y) * kSide * 4;
      for (int32_t x = 0; x < kSide; ++x) {
        row[4 * x] = in[3 * x + 2];
        row[4 * x + 1] = in[3 * x + 1];
        row[4 * x + 2] = in[3 * x];
        row[4 * x + 3] = 255;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  Pixels(state);
}

void Counters(benchmark::State& state, const Quantiser& q) {
  // Reads the live tree, so it must run before QuantiserDestroy. Each call overwrites the last,
  // leaving the values of the final iteration.
  state.counters["leaves"] = static_cast<double>(QuantiserLeafCount(&q));
  state.counters["node_MB"] = static_cast<double>(QuantiserNodeCount(&q) * sizeof(QuantiserNode)) / (1 << 20);
}

void BM_QuantiserAdd(benchmark::State& state) {
  const Image* image = Get().images[state.range(0)];
  auto* q = new Quantiser;
  for (auto _ : state) {
    QuantiserCreate(q);
    QuantiserAddImage(q, image, 1.0f);
    // Creation and adding are timed; counting and teardown are not.
    state.PauseTiming();
    Counters(state, *q);
    QuantiserDestroy(q);
    state.ResumeTiming();
  }
  delete q;
  Pixels(state);
}

void BM_QuantiserMakePalette(benchmark::State& state) {
  const Image* image = Get().images[state.range(0)];
  const int32_t n = static_cast<int32_t>(state.range(1));
  auto* q = new Quantiser;
  // At the largest n, 256, this leaves four bytes per palette entry.
  uint8_t palette[1024];
  for (auto _ : state) {
    // The tree is rebuilt untimed for each pass, so every timed call starts from freshly added
    // colours and not from what an earlier palette call left behind.
    state.PauseTiming();
    QuantiserCreate(q);
    QuantiserAddImage(q, image, 1.0f);
    state.ResumeTiming();
    benchmark::DoNotOptimize(QuantiserMakePalette(palette, n, q));
    state.PauseTiming();
    QuantiserDestroy(q);
    state.ResumeTiming();
  }
  delete q;
}

void BM_QuantiserMap(benchmark::State& state) {
  const Image* image = Get().images[state.range(0)];
  auto* q = new Quantiser;
  QuantiserCreate(q);
  QuantiserAddImage(q, image, 1.0f);
  uint8_t palette[1024];
  // Mapping follows the palette step, so both are done once up front and the loop times the
  // mapping alone.
  QuantiserMakePalette(palette, 256, q);
  // One index byte per pixel, with rows packed at kSide bytes.
  std::vector<uint8_t> out(size_t(kSide) * kSide);
  for (auto _ : state) {
    ImageMapToPalette(out.data(), kSide, 8, 0, q, image);
    benchmark::DoNotOptimize(out.data());
  }
  QuantiserDestroy(q);
  delete q;
  Pixels(state);
}

// Add, a 256-colour palette and the mapping, as the texture reader does.
void BM_QuantiserWhole256(benchmark::State& state) {
  const Image* image = Get().images[state.range(0)];
  auto* q = new Quantiser;
  uint8_t palette[1024];
  std::vector<uint8_t> out(size_t(kSide) * kSide);
  // Everything from creation to teardown is timed; only the output buffer is reused.
  for (auto _ : state) {
    QuantiserCreate(q);
    QuantiserAddImage(q, image, 1.0f);
    QuantiserMakePalette(palette, 256, q);
    ImageMapToPalette(out.data(), kSide, 8, 0, q, image);
    QuantiserDestroy(q);
    benchmark::DoNotOptimize(out.data());
  }
  delete q;
}

void Kinds(benchmark::internal::Benchmark* b) {
  b->ArgNames({"image"});
  for (int kind : {kGradient, kPhoto, kNoise}) b->Arg(kind);
}

void KindsAndSizes(benchmark::internal::Benchmark* b) {
  // The names follow the argument order: range(0) is the image, range(1) the palette size, six
  // runs in all.
  b->ArgNames({"image", "n"});
  for (int kind : {kGradient, kPhoto, kNoise})
    for (int n : {16, 256}) b->Args({kind, n});
}

BENCHMARK(BM_PngRead_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRead_LibpngSimplified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpRead_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpRead_FreadAndSwizzle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantiserAdd)->Apply(Kinds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantiserMakePalette)->Apply(KindsAndSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantiserMap)->Apply(Kinds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantiserWhole256)->Apply(Kinds)->Unit(benchmark::kMillisecond);

}  // namespace

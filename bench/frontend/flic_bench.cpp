// The movie decoder against memcpy: chunk steps of a 320 x 240 movie whose
// every frame is a full-screen line delta, read from a file through the
// engine's file layer, beside a memcpy of the same frame bytes per frame;
// and a frame converted into a 32-bit raster beside a memcpy of the
// converted bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/raster.h"
#include "frontend/flic_movie.h"
#include "frontend/flic_writer.h"
#include "tools/tool_kit/headless_engine.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 60;

// The engine with a file system over the real disk, and the movie file:
// every pixel changes every frame, so that each delta covers every line.
const std::string& MovieFile() {
  static const std::string path = [] {
    if (!toolkit::StartHeadlessEngine(nullptr, false)) std::abort();
    uint8_t palette[768];
    FlicProceduralPalette(1, palette);
    std::vector<std::vector<uint8_t>> frames;
    for (int k = 0; k < kFrames; ++k) {
      std::vector<uint8_t> f(size_t(kWidth) * kHeight);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) f[size_t(y) * kWidth + x] = uint8_t((x * 7 + y * 3 + k * 11) ^ (x >> 3));
      frames.push_back(f);
    }
    const std::vector<uint8_t> bytes = FlicEncodeMovie(kWidth, kHeight, palette, frames);
    const std::string file = "/tmp/pillwick_bench_flic_" + std::to_string(getpid()) + ".flc";
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) std::abort();
    std::fclose(out);
    std::atexit([] { std::remove(MovieFile().c_str()); });
    return file;
  }();
  return path;
}

void BM_FlicDecode_Ours(benchmark::State& state) {
  FlicMovie movie;
  if (!movie.Open(MovieFile().c_str(), FlicMovie::kDefaultPeriod)) {
    state.SkipWithError("the movie did not open");
    return;
  }
  int frame = 1;
  for (auto _ : state) {
    if (frame == kFrames) {
      // Back to the first delta, outside the timing.
      state.PauseTiming();
      movie.Rewind();
      movie.Step();
      frame = 1;
      state.ResumeTiming();
    }
    movie.Step();
    ++frame;
    benchmark::DoNotOptimize(movie.GetFrame());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_FlicDecode_Ours);

void BM_FlicDecode_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(size_t(kWidth) * kHeight, 5), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_FlicDecode_Memcpy);

void BM_FlicConvert_Ours(benchmark::State& state) {
  FlicMovie movie;
  const bool opened = movie.Open(MovieFile().c_str(), FlicMovie::kDefaultPeriod);  // starts the engine
  Raster* raster = RasterCreate(kWidth, kHeight, 32, kRasterTexture | 0x500);
  if (!opened || raster == nullptr) {
    state.SkipWithError("no movie or no raster");
    return;
  }
  for (auto _ : state) {
    movie.ConvertInto(raster);
    benchmark::ClobberMemory();
  }
  RasterDestroy(raster);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_FlicConvert_Ours);

void BM_FlicConvert_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(size_t(kWidth) * kHeight * 4, 5), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_FlicConvert_Memcpy);

}  // namespace

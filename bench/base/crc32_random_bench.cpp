// Our CRC-32 beside zlib's, and our MT19937 beside std::mt19937.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "base/crc32.h"
#include "base/random.h"

namespace {

// Gives the same bytes for a given size on every call, so both checksum benchmarks run over equal
// data, built before their timed loops.
std::vector<unsigned char> Bytes(size_t n) {
  std::vector<unsigned char> data(n);
  // The cast keeps the low 8 bits: 7, 138, then 269 becomes 13; as 131 is odd, 256 bytes in a row
  // hold each value once.
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
  return data;
}

void BM_Crc32_Ours(benchmark::State& state) {
  const auto data = Bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Crc32(data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Crc32_Zlib(benchmark::State& state) {
  const auto data = Bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Random_Ours(benchmark::State& state) {
  // Seeded once outside the loop, with the number the standard generator gets below, so only the
  // drawing is timed.
  Random::Seed(5489);
  for (auto _ : state) benchmark::DoNotOptimize(Random::Next());
}

void BM_Random_StdMt19937(benchmark::State& state) {
  std::mt19937 generator(5489);
  for (auto _ : state) benchmark::DoNotOptimize(generator());
}

}  // namespace

// 16 bytes shows mostly the cost per call, 65536 bytes the steady throughput.
BENCHMARK(BM_Crc32_Ours)->Arg(16)->Arg(64 << 10);
BENCHMARK(BM_Crc32_Zlib)->Arg(16)->Arg(64 << 10);
BENCHMARK(BM_Random_Ours);
BENCHMARK(BM_Random_StdMt19937);

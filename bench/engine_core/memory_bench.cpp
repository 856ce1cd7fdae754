// Free lists against malloc and against the shell's locked malloc (what the
// game runs with), and the engine's growable array against std::vector.
// Each run allocates N entries and frees them again, last-in first-out or
// in a shuffled order; entry sizes are those of a matrix, a frame and a
// camera.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/core/engine_array.h"
#include "engine/core/free_list.h"
#include "base/memory.h"

#include "bench_engine.h"

namespace {

std::vector<size_t> FreeOrder(size_t n, bool shuffled) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = n - 1 - i;
  if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(42));
  return order;
}

template <typename Alloc, typename Free>
void Run(benchmark::State& state, bool shuffled, Alloc alloc, Free free) {
  const size_t size = static_cast<size_t>(state.range(0));
  const size_t n = static_cast<size_t>(state.range(1));
  const std::vector<size_t> order = FreeOrder(n, shuffled);
  std::vector<void*> entries(n);
  auto round = [&] {
    for (size_t i = 0; i < n; ++i) {
      entries[i] = alloc(size);
      static_cast<char*>(entries[i])[0] = 1;
    }
    for (size_t i : order) free(entries[i]);
    benchmark::ClobberMemory();
  };
  // One round untimed first: the system's first touch of the pages (tens
  // of milliseconds for the largest runs) would otherwise decide a run
  // that the slow start keeps to a single iteration.
  round();
  for (auto _ : state) round();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n * 2));
}

void FreeListRun(benchmark::State& state, bool shuffled) {
  BenchEngineInitialised();
  FreeList* list = FreeListCreate(static_cast<size_t>(state.range(0)), 64, 0, 0x40000);
  Run(
      state, shuffled, [list](size_t) { return FreeListAlloc(list, 0x3000D); },
      [list](void* entry) { FreeListFree(list, entry); });
  FreeListDestroy(list);
}

void BM_FreeList_Lifo(benchmark::State& state) { FreeListRun(state, false); }
void BM_FreeList_Random(benchmark::State& state) { FreeListRun(state, true); }
void BM_Malloc_Lifo(benchmark::State& state) { Run(state, false, std::malloc, std::free); }
void BM_Malloc_Random(benchmark::State& state) { Run(state, true, std::malloc, std::free); }
void BM_LockedMalloc_Lifo(benchmark::State& state) { Run(state, false, SafeMalloc, SafeFree); }
void BM_LockedMalloc_Random(benchmark::State& state) { Run(state, true, SafeMalloc, SafeFree); }

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t size : {64, 200, 420})
    for (int64_t n : {1000, 10000, 100000}) b->Args({size, n});
}

BENCHMARK(BM_FreeList_Lifo)->Apply(Sizes);
BENCHMARK(BM_Malloc_Lifo)->Apply(Sizes);
BENCHMARK(BM_LockedMalloc_Lifo)->Apply(Sizes);
BENCHMARK(BM_FreeList_Random)->Apply(Sizes);
BENCHMARK(BM_Malloc_Random)->Apply(Sizes);
BENCHMARK(BM_LockedMalloc_Random)->Apply(Sizes);

struct Entry {
  float x, y, z;
  uint32_t flags;
};

void BM_EngineArray_Append(benchmark::State& state) {
  BenchEngineInitialised();
  const int64_t n = state.range(0);
  for (auto _ : state) {
    EngineArray* array = ArrayCreate(sizeof(Entry), 0x30000);
    for (int64_t i = 0; i < n; ++i) {
      auto* entry = static_cast<Entry*>(ArrayAppend(array, 0x30000));
      *entry = Entry{1.0f, 2.0f, 3.0f, static_cast<uint32_t>(i)};
    }
    benchmark::DoNotOptimize(ArrayGetBase(array));
    ArrayDestroy(array);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdVector_PushBack(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    std::vector<Entry> vector;
    for (int64_t i = 0; i < n; ++i) vector.push_back(Entry{1.0f, 2.0f, 3.0f, static_cast<uint32_t>(i)});
    benchmark::DoNotOptimize(vector.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_EngineArray_Append)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_StdVector_PushBack)->Arg(1000)->Arg(1000000);

}  // namespace

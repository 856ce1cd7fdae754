// The resource arena under churn, against malloc and free of the same
// blocks. 4096 owners cache 64 to 4 KiB each, about 8.5 MiB in all, in a
// 1 MiB arena; a frame visits 256 owners, mostly from a hot set, touching
// the entry an owner still has and allocating one (evicting the least
// recently used) when it has none. The anchor replays the same allocations and evictions, recorded
// from one run of the arena, through malloc and free.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/resource_arena.h"

#include "bench_engine.h"

namespace {

constexpr uint32_t kOwners = 4096;
constexpr uint32_t kHotOwners = 256;
constexpr uint32_t kVisitsPerFrame = 256;
constexpr uint32_t kVisits = 65536;

struct Workload {
  std::vector<uint32_t> sizes;   // per owner
  std::vector<uint32_t> visits;  // owner per visit
};

const Workload& Work() {
  static const Workload work = [] {
    Workload w;
    uint32_t state = 12345;
    auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return state >> 8;
    };
    for (uint32_t i = 0; i < kOwners; ++i) w.sizes.push_back(64 + next() % 4033);
    // Nine visits in ten go to 256 owners (about half the arena), as most
    // of a scene stays in view from frame to frame; the rest to anyone.
    for (uint32_t i = 0; i < kVisits; ++i)
      w.visits.push_back(next() % 10 != 0 ? next() % kHotOwners : next() % kOwners);
    return w;
  }();
  return work;
}

// One pass of the workload through the arena; with `trace`, records each
// allocation as owner + 1 and each eviction as -(owner + 1).
void RunArena(std::vector<ResourceArenaEntry*>& slots, std::vector<int32_t>* trace) {
  static std::vector<int32_t>* s_trace;
  s_trace = trace;
  const Workload& w = Work();
  auto evicted = [](ResourceArenaEntry* entry) {
    if (s_trace != nullptr) s_trace->push_back(-static_cast<int32_t>(reinterpret_cast<uintptr_t>(entry->owner)));
  };
  for (uint32_t i = 0; i < kVisits; ++i) {
    const uint32_t owner = w.visits[i];
    if (slots[owner] != nullptr) {
      ResourceArenaTouch(slots[owner]);
    } else {
      if (trace != nullptr) trace->push_back(static_cast<int32_t>(owner + 1));
      ResourceArenaAlloc(reinterpret_cast<void*>(static_cast<uintptr_t>(owner + 1)), &slots[owner], w.sizes[owner],
                         evicted);
    }
    if ((i + 1) % kVisitsPerFrame == 0) ResourceArenaNextFrame();
  }
  ResourceArenaEmpty();
}

void BM_ResourceArena_Churn(benchmark::State& state) {
  BenchEngineStarted();
  std::vector<ResourceArenaEntry*> slots(kOwners, nullptr);
  for (auto _ : state) {
    RunArena(slots, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVisits);
}

void BM_ResourceArena_Malloc(benchmark::State& state) {
  BenchEngineStarted();
  std::vector<ResourceArenaEntry*> slots(kOwners, nullptr);
  std::vector<int32_t> trace;
  RunArena(slots, &trace);
  const Workload& w = Work();
  std::vector<void*> blocks(kOwners + 1, nullptr);
  for (auto _ : state) {
    for (int32_t event : trace) {
      if (event > 0) {
        blocks[static_cast<size_t>(event)] = std::malloc(w.sizes[static_cast<size_t>(event - 1)] + 48);
        benchmark::DoNotOptimize(blocks[static_cast<size_t>(event)]);
      } else {
        std::free(blocks[static_cast<size_t>(-event)]);
        blocks[static_cast<size_t>(-event)] = nullptr;
      }
    }
    for (void*& block : blocks) {
      std::free(block);
      block = nullptr;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVisits);
  size_t allocations = 0;
  for (int32_t event : trace) allocations += event > 0 ? 1 : 0;
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["evictions"] = static_cast<double>(trace.size() - allocations);
}

BENCHMARK(BM_ResourceArena_Churn);
BENCHMARK(BM_ResourceArena_Malloc);

}  // namespace

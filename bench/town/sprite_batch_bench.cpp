// The sprite batcher's frame of work beside its anchor: every sheet filled
// to its 150 quads through the person, shadow and icon builders, against a
// plain copy of the same 1,650 quads of six 36-byte vertices.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "town/person_sprite_batcher.h"

namespace {

constexpr int kQuads = 150;

void BM_SpriteBatch_Ours(benchmark::State& state) {
  PersonSpriteBatcher batcher(kQuads);
  for (auto _ : state) {
    batcher.SetScale(45.0f);
    for (int i = 0; i < kQuads; ++i) {
      const float x = float(i % 25) * 4.0f, z = float(i / 25) * 4.0f;
      for (uint32_t type = 0; type <= 8; ++type) batcher.AddPersonQuad(x, z, type, (i + int(type)) % 28);
      batcher.AddShadowQuad(x, z, uint32_t(i % 9));
      batcher.AddIconQuad(x, z, uint32_t(i % 9), i % 11);
    }
    benchmark::DoNotOptimize(batcher.GetVertices(PersonSpriteBatcher::kIconSheet));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * PersonSpriteBatcher::kSheetCount * kQuads *
                          PersonSpriteBatcher::kVerticesPerQuad * int64_t(sizeof(Immediate3DVertex)));
}
BENCHMARK(BM_SpriteBatch_Ours);

void BM_SpriteBatch_Memcpy(benchmark::State& state) {
  const size_t bytes =
      size_t(PersonSpriteBatcher::kSheetCount) * kQuads * PersonSpriteBatcher::kVerticesPerQuad * sizeof(Immediate3DVertex);
  std::vector<unsigned char> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_SpriteBatch_Memcpy);

}  // namespace

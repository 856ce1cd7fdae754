// The particle update beside a plain one, in one program: N particles in
// one emitter, every step ageing them, dropping the expired and packing the
// rest, adding the force to the velocity and the velocity to the position,
// sizing them, writing positions and sizes into the drawing arrays and
// keeping the farthest position for the drawing's radius (ours: the standard update through the emitter's property offsets into
// its quad batch's arrays; plain: a std::vector of structs with
// std::remove_if, then the same arithmetic). Each particle lives 64 steps
// and the dropped ones are replaced, so every step drops N / 64. The two
// are checked to give the same arrays before they are timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/engine_plugins/bench_engine.h"
#include "engine/core/vector.h"
#include "engine/world/plugins/particles/particles.h"
#include "engine/world/plugins/quad_batch/quad_batch.h"

namespace {

using benchengine::EngineUp;
using benchengine::Require;

constexpr float kStep = 1.0f / 64.0f;
constexpr int kLifeSteps = 64;

// The particle both sides carry: 64 bytes, fields in the same order.
struct Plain {
  float word, age, lifetime, inverse;
  Vector3 position;
  float size[6];  // start, delta, current
  Vector3 velocity;
};
static_assert(sizeof(Plain) == 64, "one particle");

Plain Fresh(int i, int stepsOld) {
  Plain p{};
  p.age = float(stepsOld) * kStep;
  p.lifetime = float(kLifeSteps) * kStep;
  p.inverse = 1.0f / p.lifetime;
  p.position = Vector3{float(i % 97), 0.0f, float(i % 89)};
  p.velocity = Vector3{0.5f * float(i % 7), 4.0f, -0.25f * float(i % 5)};
  p.size[0] = p.size[1] = 0.5f;
  p.size[2] = 1.0f;
  p.size[3] = 0.5f;
  return p;
}

struct PlainSystem {
  std::vector<Plain> particles;
  std::vector<Vector3> positions;
  std::vector<float> sizes;
  Vector3 force{0.0f, -9.8f, 0.0f};
  int next = 0;
  int written = 0;  // by the last step
  float radius = 0.0f;

  explicit PlainSystem(int n) : positions(size_t(n)), sizes(2 * size_t(n)) {
    for (int i = 0; i < n; ++i) particles.push_back(Fresh(i, i % kLifeSteps));
    next = n;
  }
  void Step(int n) {
    particles.erase(std::remove_if(particles.begin(), particles.end(), [](const Plain& p) { return !(p.age < p.lifetime); }),
                    particles.end());
    const float dt = kStep;
    size_t i = 0;
    float farthest2 = 0.0f;
    for (Plain& p : particles) {
      p.age += dt;
      float t = p.age * p.inverse;
      if (t > 1.0f) t = 1.0f;
      p.velocity.x += dt * force.x;
      p.velocity.y += dt * force.y;
      p.velocity.z += dt * force.z;
      p.position.x += dt * p.velocity.x;
      p.position.y += dt * p.velocity.y;
      p.position.z += dt * p.velocity.z;
      p.size[4] = p.size[0] + t * p.size[2];
      p.size[5] = p.size[1] + t * p.size[3];
      positions[i] = p.position;
      sizes[2 * i] = p.size[4];
      sizes[2 * i + 1] = p.size[5];
      farthest2 = std::max(farthest2, p.position.x * p.position.x + p.position.y * p.position.y +
                                          p.position.z * p.position.z);
      ++i;
    }
    radius = std::max(radius, std::sqrt(farthest2));
    written = int(i);
    while (int(particles.size()) < n) particles.push_back(Fresh(next++, 0));
  }
};

struct OurSystem {
  ParticleEmitter* emitter = nullptr;
  ParticleBatch* batch = nullptr;
  Atomic* drawing = nullptr;
  int next = 0;

  explicit OurSystem(int n) {
    EngineUp();
    const uint32_t emitterIds[] = {1, 6}, emitterSizes[] = {172, 20};
    const uint32_t particleIds[] = {0, 1, 5, 6}, particleSizes[] = {16, 12, 24, 12};
    ParticlePropertyTable* et = ParticlePropertyTableCreate(2, emitterIds, emitterSizes);
    ParticlePropertyTable* pt = ParticlePropertyTableCreate(4, particleIds, particleSizes);
    ParticleEmitterClass* ec = ParticleEmitterClassCreate(1, et);
    ParticleClass* pc = ParticleClassCreate(1, pt);
    Require(ec != nullptr && pc != nullptr, "the classes");
    emitter = ParticleEmitterCreate(ec, pc, uint32_t(n));
    ParticleEmitterClassDestroy(ec);
    ParticleClassDestroy(pc);
    ParticlePropertyTableDestroy(et);
    ParticlePropertyTableDestroy(pt);
    Require(emitter != nullptr && pc->dataSize == sizeof(Plain), "the emitter");
    ParticleEmitterGetStandard(emitter)->force[1] = -9.8f;
    ParticleEmitterGetDraw(emitter)->arrayFlags = kParticleArrayPositions | kParticleArraySizes;
    drawing = AtomicCreate();
    QuadBatchAtomicSetRecord(drawing, QuadBatchRecordCreate(n, kQuadBatchItemSizes));
    Require(ParticleEmitterSetDrawing(emitter, drawing) == emitter, "the drawing");
    batch = ParticleEmitterTakeBatch(emitter);
    Require(batch != nullptr, "the batch");
    auto* data = reinterpret_cast<Plain*>(ParticleBatchGetData(batch));
    for (int i = 0; i < n; ++i) data[i] = Fresh(i, i % kLifeSteps);
    batch->live = n;
    next = n;
  }
  ~OurSystem() { ParticleEmitterDestroy(emitter); }
  void Step(int n) {
    float dt = kStep;
    ParticleStandardUpdate(batch, emitter, &dt);
    auto* data = reinterpret_cast<Plain*>(ParticleBatchGetData(batch));
    while (batch->live < n) data[batch->live++] = Fresh(next++, 0);
  }
  const ParticleDrawBlock* Draw() const { return ParticleEmitterGetDraw(emitter); }
};

void CheckSame(int n) {
  PlainSystem plain(n);
  OurSystem ours(n);
  for (int step = 0; step < 100; ++step) {
    plain.Step(n);
    ours.Step(n);
  }
  const ParticleDrawBlock* d = ours.Draw();
  const auto count = size_t(d->count);
  Require(d->count == plain.written && d->count == n - n / kLifeSteps, "every survivor written");
  Require(std::memcmp(d->arrays[0].base, plain.positions.data(), sizeof(Vector3) * count) == 0, "the same positions");
  Require(std::memcmp(d->arrays[2].base, plain.sizes.data(), sizeof(float) * 2 * count) == 0, "the same sizes");
  Require(ours.drawing->boundingSphere.radius == plain.radius, "the same radius");
}

void BM_ParticleUpdate_Ours(benchmark::State& state) {
  const int n = int(state.range(0));
  static bool checked = false;
  if (!checked) {
    CheckSame(1024);
    checked = true;
  }
  OurSystem ours(n);
  for (auto _ : state) {
    ours.Step(n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ParticleUpdate_Ours)->Arg(1024)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);

void BM_ParticleUpdate_Plain(benchmark::State& state) {
  const int n = int(state.range(0));
  PlainSystem plain(n);
  for (auto _ : state) {
    plain.Step(n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ParticleUpdate_Plain)->Arg(1024)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace

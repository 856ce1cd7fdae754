// Particle emitters on our Direct3D 8: an emitter's particles, once the
// update has dropped the expired ones and written the rest into its
// drawing atomic's quad batch, are drawn when the emitter's atomic is
// rendered, as quads of their colour and size added onto the picture (the
// emitter's blend is one, one).
#include <cstring>
#include <vector>

#include "engine/d3d8/d3d8_device.h"
#include "engine/world/plugins/particles/particles.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/plugins/quad_batch/quad_batch.h"
#include "tests/engine_d3d8/scene_fixture.h"

namespace {

class ParticleDrawTest : public d3d8test::SceneTest {
 protected:
  ParticleDrawTest() { attachModules = EngineAttachPlugins; }
  void TearDown() override {
    if (emitterAtomic_ != nullptr) AtomicDestroy(emitterAtomic_);
    ParticleEmitterClassDestroy(emitterClass_);
    ParticleClassDestroy(particleClass_);
    d3d8test::SceneTest::TearDown();
    QuadBatchSetDriverSeam(nullptr);
  }
  Atomic* emitterAtomic_ = nullptr;
  ParticleEmitterClass* emitterClass_ = nullptr;
  ParticleClass* particleClass_ = nullptr;
};

// Life block, position, colour, size (start, delta, current), velocity.
struct Particle {
  float word, age, lifetime, inverse;
  float position[3];
  uint8_t colour[4];
  float size[6];
  float velocity[3];
};

TEST_F(ParticleDrawTest, AnEmittersUpdatedParticlesDrawThroughItsDrawingAtomic) {
  const uint32_t emitterIds[] = {1, 6}, emitterSizes[] = {172, 20};
  const uint32_t particleIds[] = {0, 1, 2, 5, 6}, particleSizes[] = {16, 12, 4, 24, 12};
  ParticlePropertyTable* et = ParticlePropertyTableCreate(2, emitterIds, emitterSizes);
  ParticlePropertyTable* pt = ParticlePropertyTableCreate(5, particleIds, particleSizes);
  emitterClass_ = ParticleEmitterClassCreate(1, et);
  particleClass_ = ParticleClassCreate(2, pt);
  ParticlePropertyTableDestroy(et);
  ParticlePropertyTableDestroy(pt);
  ASSERT_NE(emitterClass_, nullptr);
  ASSERT_NE(particleClass_, nullptr);
  ASSERT_EQ(particleClass_->dataSize, sizeof(Particle));

  ParticleEmitter* e = ParticleEmitterCreate(emitterClass_, particleClass_, 4);
  ASSERT_NE(e, nullptr);
  emitterAtomic_ = AtomicCreate();
  ParticleEmitterAtomicAdd(emitterAtomic_, e);
  emitterAtomic_->renderCallback = ParticleEmitterAtomicRender;
  e->flags = kParticleEmitterEnabled | kParticleEmitterClassCallbacks;
  ParticleEmitterGetDraw(e)->arrayFlags = kParticleArrayPositions | kParticleArrayColours | kParticleArraySizes;
  Atomic* drawing = AtomicCreate();
  const QuadBatchParameters parameters;
  ASSERT_EQ(QuadBatchGetTable()->create(drawing, &parameters, 4, kQuadBatchItemColours | kQuadBatchItemSizes, 0),
            drawing);
  ASSERT_EQ(ParticleEmitterSetDrawing(e, drawing), e);

  // Red, 1 unit wide, at x -1; green at the centre, which has reached its
  // lifetime; blue, 2 units wide, at x +1.5; all 5 units away (a unit is
  // 12.8 pixels there).
  ParticleBatch* batch = ParticleEmitterTakeBatch(e);
  auto* p = reinterpret_cast<Particle*>(ParticleBatchGetData(batch));
  p[0] = Particle{0, 0, 1, 1, {-1, 0, 5}, {255, 0, 0, 255}, {1, 1, 0, 0, 0, 0}, {0, 0, 0}};
  p[1] = Particle{0, 1, 1, 1, {0, 0, 5}, {0, 255, 0, 255}, {1, 1, 0, 0, 0, 0}, {0, 0, 0}};
  p[2] = Particle{0, 0, 1, 1, {1.5f, 0, 5}, {0, 0, 255, 255}, {2, 2, 0, 0, 0, 0}, {0, 0, 0}};
  batch->live = 3;
  float dt = 0.0f;
  ASSERT_EQ(particleClass_->callbacks->update(batch, e, &dt), batch);
  EXPECT_EQ(batch->live, 2);
  EXPECT_EQ(QuadBatchAtomicGetRecord(drawing)->numItems, 2);

  BeginFrame(0x000000);
  EXPECT_EQ(emitterAtomic_->renderCallback(emitterAtomic_), emitterAtomic_);
  EndFrame();
  const std::vector<uint32_t> pixels = Pixels();
  // The camera's right is the screen's left: x -1 lands right of centre.
  const std::vector<Probe> probes = {
      {"red particle's middle", 32 + 13, 24, 0xFF0000},
      {"inside its edge", 32 + 13 + 5, 24 - 5, 0xFF0000},
      {"beyond its edge", 32 + 13 + 8, 24, 0x000000},
      {"blue particle's middle", 32 - 19, 24, 0x0000FF},
      {"inside its larger edge", 32 - 19 - 11, 24 + 11, 0x0000FF},
      {"where the expired green one was", 32, 24, 0x000000},
  };
  ExpectProbes(pixels, probes);
  EXPECT_EQ(platform::d3d8::InvalidCalls(), 0u);

  // Without particles the emitter does not draw its batch, which still
  // holds the two items.
  batch->live = 0;
  BeginFrame(0x000000);
  EXPECT_EQ(emitterAtomic_->renderCallback(emitterAtomic_), emitterAtomic_);
  EndFrame();
  EXPECT_EQ(Pixel(32 + 13, 24), 0x000000u);
}

}  // namespace

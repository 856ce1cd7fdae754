// Any bytes as the particle emitter sub-chunk of an atomic. An atomic that
// reads is written back and read again (the bytes then stay the same),
// cloned, and both are rendered under every combination of the flags that
// choose the render slots; each emitter is driven a few steps (time,
// emission, next emission, the particle update into a drawing atomic's
// arrays) with steps from the input's tail; then all is destroyed.
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/plugin_registry.h"
#include "engine/world/plugins/particles/particles.h"
#include "engine/world/plugins/quad_batch/quad_batch.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

namespace {

Atomic* Drawn(Atomic* atomic) { return atomic; }

bool ReadInto(Atomic* atomic, const uint8_t* body, size_t size) {
  return pluginfuzz::ReadExtension(AtomicGetRegistry(), atomic, kPluginIdParticles, body, size);
}

std::vector<uint8_t> Written(const Atomic* atomic) { return pluginfuzz::WrittenExtension(AtomicGetRegistry(), atomic); }

template <typename Each>
void ForEachEmitter(const Atomic* atomic, Each each) {
  ParticleEmitter* first = ParticleEmitterAtomicGetEmitters(atomic);
  if (first == nullptr) return;
  ParticleEmitter* e = first;
  do {
    each(e);
    e = e->next;
  } while (e != first);
}

void RenderEveryWay(Atomic* atomic) {
  const uint32_t bits[3] = {kParticleEmitterEnabled, kParticleEmitterClassCallbacks,
                            kParticleEmitterParticleCallbacks};
  for (uint32_t combination = 0; combination < 8; ++combination) {
    ForEachEmitter(atomic, [&](ParticleEmitter* e) {
      e->flags &= ~(bits[0] | bits[1] | bits[2]);
      for (int b = 0; b < 3; ++b)
        if ((combination >> b) & 1) e->flags |= bits[b];
    });
    atomic->renderCallback(atomic);
  }
}

void Drive(ParticleEmitter* e, const uint8_t* data, size_t size) {
  if (ParticleEmitterGetDraw(e) != nullptr) {
    Atomic* drawing = AtomicCreate();
    fuzzkit::Check(drawing != nullptr);
    AtomicSetFrame(drawing, FrameCreate());
    drawing->renderCallback = Drawn;
    // A batch of the emitter's own array flags as its format.
    QuadBatchAtomicSetRecord(drawing,
                             QuadBatchRecordCreate(int32_t(e->maxParticles), ParticleEmitterGetDraw(e)->arrayFlags));
    fuzzkit::Check(ParticleEmitterSetDrawing(e, drawing) == e);
  }
  const ParticleEmitterClass* ec = e->emitterClass;
  for (int step = 0; step < 4; ++step) {
    float dt = pluginfuzz::FloatAt(data, size, step);
    for (int32_t i = 0; i < ec->callbackCount; ++i) {
      const ParticleEmitterCallbacks& c = ec->callbacks[i];
      if (c.timeStep != nullptr) c.timeStep(e, &dt);
      if (c.emit != nullptr) c.emit(e, nullptr);
      if (c.nextEmission != nullptr) c.nextEmission(e, nullptr);
    }
    for (ParticleBatch* b = e->batches; b != nullptr; b = b->next) {
      fuzzkit::Check(b->live >= 0 && b->live <= b->capacity);
      const ParticleClass* pc = e->particleClass;
      for (int32_t i = 0; i < pc->callbackCount; ++i)
        if (pc->callbacks[i].update != nullptr) pc->callbacks[i].update(b, e, &dt);
    }
    fuzzkit::Check(ParticleEmitterCountParticles(e) <= int32_t(e->maxParticles));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pluginfuzz::EngineStarted();
  Atomic* atomic = AtomicCreate();
  fuzzkit::Check(atomic != nullptr);
  atomic->renderCallback = Drawn;
  if (ReadInto(atomic, data, size)) {
    // No emitters: nothing is written.
    const std::vector<uint8_t> first = Written(atomic);
    if (ParticleEmitterAtomicGetEmitters(atomic) != nullptr) {
      Atomic* again = AtomicCreate();
      fuzzkit::Check(first.size() >= 24 && ReadInto(again, first.data() + 24, first.size() - 24));
      fuzzkit::Check(Written(again) == first);
      AtomicDestroy(again);
    } else {
      fuzzkit::Check(first.size() <= 12);
    }
    Atomic* copy = AtomicClone(atomic);
    ForEachEmitter(atomic, [&](ParticleEmitter* e) { Drive(e, data, size); });
    RenderEveryWay(atomic);
    if (copy != nullptr) {
      RenderEveryWay(copy);
      AtomicDestroy(copy);
    }
  }
  AtomicDestroy(atomic);
  fuzzkit::ClearError();
  return 0;
}

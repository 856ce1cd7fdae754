// Emitters: their life cycle (create, destroy, copy, each running the
// class's callback slots), particle batches, the drawing atomic and its
// arrays, the atomic extension holding an atomic's emitters, and the
// render callback of an atomic that has them.
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/world/plugins/particles/particle_internal.h"
#include "engine/world/plugins/quad_batch/quad_batch.h"

namespace {

// Runs emitters from creation to rendering. An emitter is one allocation, a header followed by the
// blocks its class laid out, and it holds a reference on both of its classes. Particles live in
// separate batches that move from the emitter's free list to its active list as they are taken. An
// atomic owns its emitters as a closed ring through their next pointers, starting from a pointer
// stored in the atomic's extension. Much of the work is done by class callback slots, which report
// failure by returning something other than the object they were given. The extension has to be
// registered before emitters can be put on an atomic.
int32_t g_offset = -1;

// Rounded up to a multiple of 16, so a header of 100 bytes would take 112. As class offsets are
// multiples of 8, each block also starts at a multiple of 8 from the emitter's start.
constexpr size_t kEmitterHeader = (sizeof(ParticleEmitter) + 15) & ~size_t(15);
// A batch's particles start on a cache line of their own, so that a
// particle whose size is a multiple of 64 bytes never straddles two.
constexpr size_t kBatchHeader = sizeof(ParticleBatch);
constexpr size_t kCacheLine = 64;

// Valid only while g_offset is not negative; the public functions test that before they come here.
ParticleEmitter** Slot(const Atomic* atomic) {
  return reinterpret_cast<ParticleEmitter**>(reinterpret_cast<uint8_t*>(const_cast<Atomic*>(atomic)) + g_offset);
}

uint8_t* Blocks(const ParticleEmitter* emitter) {
  return reinterpret_cast<uint8_t*>(const_cast<ParticleEmitter*>(emitter)) + kEmitterHeader;
}

void FreeBatchList(ParticleBatch* b) {
  while (b != nullptr) {
    // Read before the free, as the link lies inside the batch.
    ParticleBatch* next = b->next;
    EngineFree(b);
    b = next;
  }
}

// The drawing atomic and its frame both belong to the emitter. The arrays are only views into the
// atomic's data, so they are emptied along with it; the block's flags and blend modes stay for the
// next drawing.
void DestroyDrawing(ParticleDrawBlock* d) {
  if (d->drawing != nullptr) {
    // Fetched first, because the atomic can't be asked once it is destroyed.
    Frame* frame = d->drawing->object.frame;
    AtomicDestroy(d->drawing);
    if (frame != nullptr) FrameDestroy(frame);
    d->drawing = nullptr;
  }
  d->capacity = d->count = 0;
  for (ParticleDrawArray& a : d->arrays) a = ParticleDrawArray{};
}

// Expects a closed ring. The next link is read before each destroy, and the first emitter's
// address is only compared afterwards, not followed.
void DestroyAll(ParticleEmitter* first) {
  if (first == nullptr) return;
  ParticleEmitter* e = first;
  do {
    ParticleEmitter* next = e->next;
    ParticleEmitterDestroy(e);
    e = next;
  } while (e != first);
}

void* Construct(void* object, int32_t, int32_t) {
  *Slot(static_cast<Atomic*>(object)) = nullptr;
  return object;
}

void* Destruct(void* object, int32_t, int32_t) {
  ParticleEmitter*& first = *Slot(static_cast<Atomic*>(object));
  DestroyAll(first);
  first = nullptr;
  return object;
}

void* Copy(void* destination, const void* source, int32_t, int32_t) {
  auto* to = static_cast<Atomic*>(destination);
  ParticleEmitter*& mine = *Slot(to);
  // Copying onto an atomic replaces what it had.
  DestroyAll(mine);
  mine = nullptr;
  const ParticleEmitter* first = *Slot(static_cast<const Atomic*>(source));
  if (first == nullptr) return destination;
  const ParticleEmitter* e = first;
  do {
    ParticleEmitter* copy = ParticleEmitterCopy(e);
    // Copies already added stay on the destination and are freed with it.
    if (copy == nullptr) return nullptr;
    ParticleEmitterAtomicAdd(to, copy);
    e = e->next;
  } while (e != first);
  return destination;
}

}  // namespace

const uint32_t kParticleDrawArrayFlags[kParticleDrawArrayKinds] = {
    kParticleArrayPositions, kParticleArrayMatrices,  kParticleArraySizes,
    kParticleArrayColours,   kParticleArrayTexCoords, kParticleArrayData,
};
// Bytes per item, in the same order as the flags above and kBatchArrays below; the three tables
// are indexed together and must change together.
const int32_t kParticleDrawArrayItemSizes[kParticleDrawArrayKinds] = {12, 64, 8, 4, 16, 4};

namespace {
const QuadBatchArrayKind kBatchArrays[kParticleDrawArrayKinds] = {
    kQuadBatchPositions, kQuadBatchAxes, kQuadBatchSizes, kQuadBatchColours, kQuadBatchRects, kQuadBatchAngles,
};
}  // namespace

namespace particles {

// Reserves one pointer in each atomic, then registers its stream functions. A negative offset
// means failure and also marks the extension as absent.
bool RegisterAtomicExtension() {
  g_offset = AtomicRegisterPlugin(sizeof(ParticleEmitter*), kPluginIdParticles, Construct, Destruct, Copy);
  if (g_offset < 0) return false;
  return AtomicRegisterPluginStream(kPluginIdParticles, ReadAtomicEmitters, WriteAtomicEmitters,
                                    SizeAtomicEmitters) >= 0;
}

void ForgetAtomicExtension() { g_offset = -1; }

}  // namespace particles

// Uses the class's memory offsets and not the table's, since a block can take more room in memory
// than its table declares. Null when the class has no such block, so callers have to test the
// result.
void* ParticleEmitterGetBlock(const ParticleEmitter* emitter, uint32_t id) {
  if (emitter == nullptr || emitter->emitterClass == nullptr) return nullptr;
  const ParticleEmitterClass* c = emitter->emitterClass;
  const int32_t i = ParticlePropertyTableFind(c->table, id);
  return i < 0 ? nullptr : Blocks(emitter) + c->memoryOffsets[i];
}

ParticleEmitterStandard* ParticleEmitterGetStandard(const ParticleEmitter* emitter) {
  return static_cast<ParticleEmitterStandard*>(ParticleEmitterGetBlock(emitter, kParticleBlockStandard));
}

ParticleDrawBlock* ParticleEmitterGetDraw(const ParticleEmitter* emitter) {
  return static_cast<ParticleDrawBlock*>(ParticleEmitterGetBlock(emitter, kParticleBlockDraw));
}

// Everything starts zeroed, and no batch is allocated until one is taken. The emitter is on no
// atomic yet, and the caller owns it.
ParticleEmitter* ParticleEmitterCreate(ParticleEmitterClass* emitterClass, ParticleClass* particleClass,
                                       uint32_t maxParticles) {
  if (emitterClass == nullptr || particleClass == nullptr || maxParticles > uint32_t(kParticleMaxParticles)) {
    ErrorRaise(kPluginIdCore, kErrorBadArgument);
    return nullptr;
  }
  auto* e = static_cast<ParticleEmitter*>(
      EngineCalloc(1, kEmitterHeader + emitterClass->dataSize, kParticleMemoryHint));
  if (e == nullptr) {
    ErrorRaise(kPluginIdParticles, kErrorOutOfMemory);
    return nullptr;
  }
  // A ring of one, so that walks which end on returning to the start also work for a lone emitter.
  e->next = e;
  e->emitterClass = emitterClass;
  // Both references are taken before any callback can fail, as ParticleEmitterDestroy drops both.
  ++emitterClass->refCount;
  e->particleClass = particleClass;
  ++particleClass->refCount;
  e->maxParticles = maxParticles;
  if (ParticleDrawBlock* d = ParticleEmitterGetDraw(e)) {
    d->reserved[0] = d->reserved[1] = -1;
    d->sourceBlend = d->destinationBlend = 2;  // one, one
    d->active = 1;
  }
  for (int32_t i = 0; i < emitterClass->callbackCount; ++i) {
    const ParticleEmitterCallback create = emitterClass->callbacks[i].create;
    // A failure here runs the full destroy, including the destroy slot of a callback set whose
    // create failed, so a destroy slot must cope with a half-prepared emitter.
    if (create != nullptr && create(e, nullptr) != e) {
      ParticleEmitterDestroy(e);
      return nullptr;
    }
  }
  return e;
}

// Does not unlink the emitter from an atomic's ring; DestroyAll takes down a whole ring, and
// anything else has to unlink it first.
void ParticleEmitterDestroy(ParticleEmitter* e) {
  if (e == nullptr) return;
  FreeBatchList(e->batches);
  FreeBatchList(e->freeBatches);
  // Cleared before the destroy slots run, so those find no batches to touch.
  e->batches = e->freeBatches = nullptr;
  ParticleEmitterClass* ec = e->emitterClass;
  for (int32_t i = 0; i < ec->callbackCount; ++i)
    if (ec->callbacks[i].destroy != nullptr) ec->callbacks[i].destroy(e, nullptr);
  // Has to come before the class references are dropped: finding the draw block reads the class,
  // which may be freed with its last reference.
  if (ParticleDrawBlock* d = ParticleEmitterGetDraw(e)) DestroyDrawing(d);
  ParticleEmitterClassDestroy(ec);
  ParticleClassDestroy(e->particleClass);
  EngineFree(e);
}

// Makes a fresh emitter, create slots included, and carries over only the flags itself. Block
// contents are left to the copy slots, and batches are not copied here. The result belongs to no
// atomic until it is added to one.
ParticleEmitter* ParticleEmitterCopy(const ParticleEmitter* source) {
  if (source == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorNullArgument);
    return nullptr;
  }
  ParticleEmitter* copy = ParticleEmitterCreate(source->emitterClass, source->particleClass, source->maxParticles);
  if (copy == nullptr) return nullptr;
  copy->flags = source->flags;
  const ParticleEmitterClass* ec = source->emitterClass;
  for (int32_t i = 0; i < ec->callbackCount; ++i) {
    const ParticleEmitterCopyCallback slot = ec->callbacks[i].copy;
    if (slot != nullptr && slot(copy, source) != copy) {
      ParticleEmitterDestroy(copy);
      return nullptr;
    }
  }
  return copy;
}

// The size ParticleEmitterCreate allocates, without batches or drawing.
size_t ParticleEmitterMemorySize(const ParticleEmitterClass* emitterClass) {
  return kEmitterHeader + emitterClass->dataSize;
}

uint8_t* ParticleBatchGetData(const ParticleBatch* batch) {
  return reinterpret_cast<uint8_t*>(const_cast<ParticleBatch*>(batch)) + batch->dataOffset;
}

// Prefers a batch from the free list, whose capacity and layout were fixed when it was allocated,
// so the emitter's maxParticles and particle class must not change while it has batches.
ParticleBatch* ParticleEmitterTakeBatch(ParticleEmitter* e) {
  ParticleBatch* b = e->freeBatches;
  if (b != nullptr) {
    e->freeBatches = b->next;
  } else {
    const uint64_t stride = e->particleClass->dataSize;
    // The additional cache line is slack for moving the data start up to a 64-byte boundary. The
    // product is formed in 64 bits, so a large stride and count can't wrap past the limit test.
    const uint64_t bytes = kBatchHeader + kCacheLine + stride * e->maxParticles;
    if (bytes > uint64_t(kParticleMaxBatchMemory)) {
      ErrorRaise(kPluginIdParticles, kErrorOutOfMemory);
      return nullptr;
    }
    b = static_cast<ParticleBatch*>(EngineCalloc(1, static_cast<size_t>(bytes), kParticleMemoryHint));
    if (b == nullptr) {
      ErrorRaise(kPluginIdParticles, kErrorOutOfMemory);
      return nullptr;
    }
    b->particleClass = e->particleClass;
    b->capacity = static_cast<int32_t>(e->maxParticles);
    const uintptr_t at = reinterpret_cast<uintptr_t>(b);
    // With a 48-byte header and a block at address 4096, the data would start at 4144; that is
    // rounded up to 4160, so the offset is 64.
    b->dataOffset = static_cast<int32_t>(((at + kBatchHeader + kCacheLine - 1) & ~uintptr_t(kCacheLine - 1)) - at);
    b->stride = static_cast<int32_t>(stride);
  }
  // A new batch is zeroed, but a reused one gets only this reset here; its particle bytes may
  // still hold old values.
  b->live = 0;
  const ParticleClass* pc = e->particleClass;
  for (int32_t i = 0; i < pc->callbackCount; ++i) {
    const ParticleBatchCallback init = pc->callbacks[i].batchInit;
    if (init != nullptr && init(b, e, nullptr) != b) {
      // Parked on the free list instead of being lost, so the next call tries it again.
      b->next = e->freeBatches;
      e->freeBatches = b;
      return nullptr;
    }
  }
  // The newest batch goes to the front of the active list.
  b->next = e->batches;
  e->batches = b;
  return b;
}

int32_t ParticleEmitterCountParticles(const ParticleEmitter* e) {
  int32_t n = 0;
  for (const ParticleBatch* b = e->batches; b != nullptr; b = b->next) n += b->live;
  return n;
}

// Takes ownership of the atomic together with its frame. The previous drawing is destroyed first,
// so the new one must be a different atomic.
ParticleEmitter* ParticleEmitterSetDrawing(ParticleEmitter* e, Atomic* drawing) {
  ParticleDrawBlock* d = ParticleEmitterGetDraw(e);
  if (d == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorBadArgument);
    return nullptr;
  }
  DestroyDrawing(d);
  d->drawing = drawing;
  QuadBatchRecord* record = QuadBatchAtomicGetRecord(drawing);
  // The atomic is still kept, with a capacity of 0 and no arrays.
  if (record == nullptr) return e;
  d->capacity = record->capacity;
  for (int32_t k = 0; k < kParticleDrawArrayKinds; ++k) {
    // An array is taken over only if the draw block asks for it, it has data, and its items have
    // the expected size: colours with a stride of 16 in place of 4 are left empty.
    const QuadBatchArray& a = record->arrays[kBatchArrays[k]];
    // Float colours and the like hold items of another form: not ours.
    if ((d->arrayFlags & kParticleDrawArrayFlags[k]) == 0 || a.data == nullptr ||
        a.stride != kParticleDrawArrayItemSizes[k])
      continue;
    d->arrays[k] = ParticleDrawArray{a.data, a.stride};
  }
  record->sourceBlend = static_cast<int32_t>(d->sourceBlend);
  record->destinationBlend = static_cast<int32_t>(d->destinationBlend);
  return e;
}

// Answers null, without raising an error, before the extension is registered and for a null
// atomic.
ParticleEmitter* ParticleEmitterAtomicGetEmitters(const Atomic* atomic) {
  return g_offset >= 0 && atomic != nullptr ? *Slot(atomic) : nullptr;
}

// Appends at the end, so emitters render and copy in the order they were added. The emitter's own
// next link is overwritten, so it must not already be in another ring.
Atomic* ParticleEmitterAtomicAdd(Atomic* atomic, ParticleEmitter* emitter) {
  if (g_offset < 0 || atomic == nullptr || emitter == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorBadArgument);
    return nullptr;
  }
  ParticleEmitter*& first = *Slot(atomic);
  emitter->atomic = atomic;
  if (first == nullptr) {
    emitter->next = emitter;
    first = emitter;
  } else {
    ParticleEmitter* last = first;
    while (last->next != first) last = last->next;
    last->next = emitter;
    emitter->next = first;
  }
  return atomic;
}

ParticleEmitter* ParticleEmitterRenderStep(ParticleEmitter* e) {
  // A disabled emitter counts as success; a null answer is kept for failures.
  if ((e->flags & kParticleEmitterEnabled) == 0) return e;
  // Called for its effect on the shared offset cache, which then matches this emitter while its
  // callbacks run.
  ParticleGetOffsets(e);
  const ParticleEmitterClass* ec = e->emitterClass;
  if ((e->flags & kParticleEmitterClassCallbacks) != 0)
    for (int32_t i = 0; i < ec->callbackCount; ++i) {
      const ParticleEmitterCallback slot = ec->callbacks[i].beforeRender;
      if (slot != nullptr && slot(e, nullptr) != e) return nullptr;
    }
  if (e->batches != nullptr && (e->flags & kParticleEmitterParticleCallbacks) != 0) {
    const ParticleClass* pc = e->particleClass;
    // The link is read after the slots have run, so a batch must still be allocated when its slots
    // return.
    for (ParticleBatch* b = e->batches; b != nullptr; b = b->next)
      for (int32_t i = 0; i < pc->callbackCount; ++i) {
        const ParticleBatchCallback slot = pc->callbacks[i].perBatch;
        // Ends the step at once, so the afterRender slots don't run after a failed batch.
        if (slot != nullptr && slot(b, e, nullptr) != b) return nullptr;
      }
  }
  if ((e->flags & kParticleEmitterClassCallbacks) != 0)
    for (int32_t i = 0; i < ec->callbackCount; ++i) {
      const ParticleEmitterCallback slot = ec->callbacks[i].afterRender;
      if (slot != nullptr && slot(e, nullptr) != e) return nullptr;
    }
  return e;
}

// Steps through the emitters in ring order and stops at the first failure, leaving the later ones
// untouched for that call. An atomic without emitters is returned as it is.
Atomic* ParticleEmitterAtomicRender(Atomic* atomic) {
  ParticleEmitter* first = ParticleEmitterAtomicGetEmitters(atomic);
  if (first == nullptr) return atomic;
  ParticleEmitter* e = first;
  do {
    if (ParticleEmitterRenderStep(e) == nullptr) return nullptr;
    e = e->next;
  } while (e != first);
  return atomic;
}

// The particle plug-in's shared records: property tables, emitter classes
// and particle classes in their engine-wide lists, the plug-in's module
// (lists, scratch arrays and offset cache live from open to close, so an
// engine stopped and started again never meets freed state), the memory
// layout of each class's blocks, and the cache of block offsets.
#include <cstring>

#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/plugins/particles/particle_internal.h"

namespace {

// Builds and shares the records that emitters are made from. A property table is created first and
// shared by equal content; a class is then created over it, takes one reference on the table and
// works out where each block lies in memory; emitters in turn hold references on their classes.
// Creating something that already exists only raises its count, so each successful create needs
// its own destroy. The lists hold no references themselves: a record leaves its list when its
// count reaches zero, or when the module closes. All of this state is shared and works only
// between OpenState and CloseState.
RingLink g_tables;
RingLink g_emitterClasses;
RingLink g_particleClasses;
// The list heads are set up by OpenState alone, so lookups and creates test this flag before they
// walk a ring.
bool g_open = false;

struct Scratch {
  uint32_t* words = nullptr;
  int32_t capacity = 0;
};
// Two separate buffers, so that a caller can fill ids and sizes side by side.
Scratch g_scratchIds;
Scratch g_scratchSizes;
constexpr int32_t kScratchStart = 128;

// The class pair g_offsets was worked out for. These are bare pointers without a reference, which
// is why FreeClass has to clear them.
const ParticleEmitterClass* g_cachedEmitterClass = nullptr;
const ParticleClass* g_cachedParticleClass = nullptr;
ParticleOffsets g_offsets;

// Run once on each newly created class to fill its callbacks. While these are null, a new class
// keeps a callbackCount of 0 and its emitters run no slots.
void (*g_emitterClassInit)(ParticleEmitterClass*) = nullptr;
void (*g_particleClassInit)(ParticleClass*) = nullptr;

// Resets to "block absent": -1 for an offset, since 0 is a real offset (the first block's), and 0
// for a size.
void ForgetCache() {
  g_cachedEmitterClass = nullptr;
  g_cachedParticleClass = nullptr;
  for (int32_t& o : g_offsets.emitter) o = -1;
  for (int32_t& o : g_offsets.particle) o = -1;
  for (int32_t& o : g_offsets.particleSize) o = 0;
}

// Standard emitter blocks: the smallest size a table may declare (their
// stream form) and what our block needs in memory.
struct BlockSize {
  uint32_t id;
  // Checked by DeclaresEmitterBlocksWhole, which refuses a table that declares less.
  uint32_t declaredAtLeast;
  // The floor EmitterMemorySize applies. It can exceed the declared size where the block is one of
  // our own structs.
  uint32_t memory;
};
const BlockSize kEmitterBlocks[] = {
    {kParticleBlockStandard, 172, sizeof(ParticleEmitterStandard)},
    {kParticleBlockVectors, 64, 64},
    {kParticleBlockPairs, 64, 64},
    {kParticleBlockWords, 16, 16},
    {kParticleBlockSizes, 32, 32},
    {kParticleBlockDraw, 20, sizeof(ParticleDrawBlock)},
    {kParticleBlockFrame, 116, sizeof(ParticleEmitterFrameBlock)},
};
// What the standard update and emission touch in a particle.
const uint32_t kParticleMemory[8] = {16, 12, 4, 16, 0, 24, 12, 36};

// Takes the larger of the declared and the needed size, so a table may reserve more than we use
// but never less. Rounding to 8 keeps the next block's offset a multiple of 8; an id not listed
// keeps its declared size, rounded.
uint32_t EmitterMemorySize(uint32_t id, uint32_t declared) {
  uint32_t size = declared;
  for (const BlockSize& b : kEmitterBlocks)
    if (b.id == id && b.memory > size) size = b.memory;
  return particles::Round8(size);
}

// The same rule for particles, with 4-byte rounding: block 1 declared as 4 bytes gets 12, block 4
// keeps what it declares, and so does any id from 8 up, which the bound keeps out of the array.
uint32_t ParticleMemorySize(uint32_t id, uint32_t declared) {
  uint32_t size = declared;
  if (id < 8 && kParticleMemory[id] > size) size = kParticleMemory[id];
  return particles::Round4(size);
}

// Ignores the reference count; callers have settled that. One free is enough because ids, sizes
// and offsets lie in the same allocation as the record.
void FreeTable(ParticlePropertyTable* table) {
  RingUnlink(&table->link);
  EngineFree(table);
}

// An emitter class or a particle class, unlinked and freed with what it
// holds; the offset cache is forgotten when it was made for this class.
template <typename Class>
void FreeClass(Class* c, const Class* cached) {
  // Without this, a later class allocated at the same address would look like the cached one and
  // be given the dead class's offsets.
  if (c == cached) ForgetCache();
  RingUnlink(&c->link);
  // Gives back the one reference CreateClass took; the table itself goes only if nobody else holds
  // it.
  ParticlePropertyTableDestroy(c->table);
  EngineFree(c->callbacks);
  EngineFree(c->memoryOffsets);
  EngineFree(c);
}

void FreeEmitterClass(ParticleEmitterClass* c) { FreeClass(c, g_cachedEmitterClass); }
void FreeParticleClass(ParticleClass* c) { FreeClass(c, g_cachedParticleClass); }

template <typename T>
T* Owner(RingLink* link) {
  return RingOwner<T>(link, offsetof(T, link));
}

// Memory offsets of a table's entries with `sizeOf` giving each block's
// memory size; false when the memory would pass the limit.
template <typename SizeOf>
bool LayOut(const ParticlePropertyTable* table, SizeOf sizeOf, uint32_t** offsets, uint32_t* total) {
  *offsets = static_cast<uint32_t*>(
      EngineMalloc(sizeof(uint32_t) * (table->count > 0 ? table->count : 1), kParticleMemoryHint));
  if (*offsets == nullptr) {
    ErrorRaise(kPluginIdParticles, kErrorOutOfMemory);
    return false;
  }
  // Summed in 64 bits so that the limit test below sees the true total. For particle blocks 0, 1
  // and 2 declared as 4, 12 and 4 bytes, the memory sizes are 16, 12 and 4, giving offsets 0, 16,
  // 28 and a total of 32, where the table's own offsets are 0, 4 and 16.
  uint64_t at = 0;
  for (int32_t i = 0; i < table->count; ++i) {
    (*offsets)[i] = static_cast<uint32_t>(at);
    at += sizeOf(table->ids[i], table->sizes[i]);
  }
  // Memory sizes can exceed the declared ones, so the limit here is four times the one a table's
  // declared total is held to.
  if (at > uint64_t(4) * kParticleMaxTableTotal) {
    EngineFree(*offsets);
    *offsets = nullptr;
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return false;
  }
  *total = static_cast<uint32_t>(at);
  return true;
}

// The class of `id` in `list`, or null.
template <typename Class>
Class* FindClass(RingLink* list, uint32_t id) {
  if (!g_open) return nullptr;
  for (RingLink* l = list->next; l != list; l = l->next)
    if (Owner<Class>(l)->id == id) return Owner<Class>(l);
  return nullptr;
}

// The class of `id` over `table` in `list`: the one already there with
// one more reference, or a new one whose blocks are laid out by
// `sizeOf`, given its callbacks by `init` (when set); null, with the
// error raised, when the table is missing or `accepts` refuses it.
template <typename Class, typename Callbacks, typename Accepts, typename SizeOf>
Class* CreateClass(RingLink* list, uint32_t id, ParticlePropertyTable* table, Accepts accepts, SizeOf sizeOf,
                   void (*init)(Class*)) {
  if (!g_open || table == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorBadArgument);
    return nullptr;
  }
  // A match needs both the id and the very same table. Pointer comparison is enough because equal
  // tables are shared. The same id over another table makes a second class.
  for (RingLink* l = list->next; l != list; l = l->next) {
    Class* known = Owner<Class>(l);
    if (known->id == id && known->table == table) {
      ++known->refCount;
      return known;
    }
  }
  // Asked only for a new class; a known one passed this test when it was made.
  if (!accepts(table)) return nullptr;
  auto* c = static_cast<Class*>(EngineCalloc(1, sizeof(Class), kParticleMemoryHint));
  if (c == nullptr) {
    ErrorRaise(kPluginIdParticles, kErrorOutOfMemory);
    return nullptr;
  }
  if (!LayOut(table, sizeOf, &c->memoryOffsets, &c->dataSize)) {
    EngineFree(c);
    return nullptr;
  }
  c->callbacks = static_cast<Callbacks*>(EngineCalloc(1, sizeof(Callbacks), kParticleMemoryHint));
  if (c->callbacks == nullptr) {
    ErrorRaise(kPluginIdParticles, kErrorOutOfMemory);
    EngineFree(c->memoryOffsets);
    EngineFree(c);
    return nullptr;
  }
  c->id = id;
  c->refCount = 1;
  c->table = table;
  // Taken only when a class is really created, so a class holds one table reference however often
  // it is shared. The caller's own reference on the table stays the caller's to drop.
  ++table->refCount;
  RingInsertHead(list, &c->link);
  // Comes last, so the callback setter sees a complete, linked class.
  if (init != nullptr) init(c);
  return c;
}

// The standard callbacks read and write these blocks at their full
// layout, whatever the table says.
bool DeclaresEmitterBlocksWhole(const ParticlePropertyTable* table) {
  // Sizes were already rounded up to 4 when the table was made, so a standard block given as 170
  // counts as 172 and passes, while a vectors block of 60 is refused. Ids without an entry in
  // kEmitterBlocks are not checked.
  for (int32_t i = 0; i < table->count; ++i)
    for (const BlockSize& b : kEmitterBlocks)
      if (b.id == table->ids[i] && table->sizes[i] < b.declaredAtLeast) {
        ErrorRaise(kPluginIdCore, kErrorBadChunk);
        return false;
      }
  return true;
}

bool AcceptsAnyTable(const ParticlePropertyTable*) { return true; }

// A null answer reports a failed open; otherwise the instance is passed back unchanged.
void* ModuleOpen(void* instance, int32_t, int32_t) { return particles::OpenState() ? instance : nullptr; }

void* ModuleClose(void* instance, int32_t, int32_t) {
  particles::CloseState();
  return instance;
}

}  // namespace

namespace particles {

bool OpenState() {
  RingInit(&g_tables);
  RingInit(&g_emitterClasses);
  RingInit(&g_particleClasses);
  ForgetCache();
  SetReadVersion(kParticleStreamVersion);
  g_scratchIds = Scratch();
  g_scratchSizes = Scratch();
  // Set before the scratch arrays are allocated, because CloseState does nothing while the flag is
  // false and could not clean up after a failure.
  g_open = true;
  if (ScratchIds(kScratchStart) == nullptr || ScratchSizes(kScratchStart) == nullptr) {
    CloseState();
    return false;
  }
  return true;
}

// Frees by list and not by count, so a class or table still referenced goes too, and pointers to
// them must not be used afterwards. A second call does nothing.
void CloseState() {
  if (!g_open) return;
  // Whatever emitters left behind goes: classes first, as they hold
  // references on the tables.
  while (!RingEmpty(&g_emitterClasses)) FreeEmitterClass(Owner<ParticleEmitterClass>(g_emitterClasses.next));
  while (!RingEmpty(&g_particleClasses)) FreeParticleClass(Owner<ParticleClass>(g_particleClasses.next));
  while (!RingEmpty(&g_tables)) FreeTable(Owner<ParticlePropertyTable>(g_tables.next));
  EngineFree(g_scratchIds.words);
  EngineFree(g_scratchSizes.words);
  g_scratchIds = Scratch();
  g_scratchSizes = Scratch();
  ForgetCache();
  g_open = false;
}

namespace {
// Doubles until the request fits: asking for 300 words grows 128 to 512. Contents survive the
// growth, but the block may move, so a pointer from an earlier call is stale after a larger
// request. On failure the old block and its capacity stay valid.
uint32_t* Grow(Scratch* s, int32_t count) {
  if (count <= s->capacity) return s->words;
  int32_t capacity = s->capacity > 0 ? s->capacity : kScratchStart;
  while (capacity < count) capacity *= 2;
  auto* words = static_cast<uint32_t*>(EngineRealloc(s->words, sizeof(uint32_t) * capacity, kParticleMemoryHint));
  if (words == nullptr) {
    ErrorRaise(kPluginIdParticles, kErrorOutOfMemory);
    return nullptr;
  }
  s->words = words;
  s->capacity = capacity;
  return words;
}
}  // namespace

uint32_t* ScratchIds(int32_t count) { return Grow(&g_scratchIds, count); }
uint32_t* ScratchSizes(int32_t count) { return Grow(&g_scratchSizes, count); }

}  // namespace particles

// Derived from the entry count and the total size alone: 2 entries of 20 bytes in total give 48 |
// 0 | 20480 = 20528. Tables with different blocks can therefore share an id, and only
// ParticlePropertyTableEqual tells them apart.
uint32_t ParticlePropertyTableMakeId(int32_t count, uint32_t total) {
  return ((static_cast<uint32_t>(count + 1) * 16u) & 0xFFFFu) | (total >> 10) | (total << 10);
}

// Order does not matter: each id and size pair of one table is searched for anywhere in the other.
bool ParticlePropertyTableEqual(const ParticlePropertyTable* a, const ParticlePropertyTable* b) {
  if (a->count != b->count) return false;
  for (int32_t i = 0; i < a->count; ++i) {
    bool found = false;
    for (int32_t j = 0; j < b->count && !found; ++j) found = a->ids[i] == b->ids[j] && a->sizes[i] == b->sizes[j];
    if (!found) return false;
  }
  return true;
}

// Answers with the first entry of that id, or -1. The index serves the table's arrays and a
// class's memoryOffsets alike.
int32_t ParticlePropertyTableFind(const ParticlePropertyTable* table, uint32_t id) {
  for (int32_t i = 0; i < table->count; ++i)
    if (table->ids[i] == id) return i;
  return -1;
}

// Returns the first match from the head of the list, where new tables are inserted, and adds no
// reference.
ParticlePropertyTable* ParticlePropertyTableFindById(uint32_t id) {
  if (!g_open) return nullptr;
  for (RingLink* l = g_tables.next; l != &g_tables; l = l->next)
    if (Owner<ParticlePropertyTable>(l)->id == id) return Owner<ParticlePropertyTable>(l);
  return nullptr;
}

// Validates, builds a candidate, then looks for an equal table to return in its place. That table
// may list its blocks in another order, so callers should look up indices in the result instead of
// relying on the order they passed in.
ParticlePropertyTable* ParticlePropertyTableCreate(int32_t count, const uint32_t* ids, const uint32_t* sizes) {
  if (!g_open) {
    ErrorRaise(kPluginIdCore, kErrorWrongState);
    return nullptr;
  }
  if (count < 0 || count > kParticleMaxTableEntries || (count > 0 && (ids == nullptr || sizes == nullptr))) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return nullptr;
  }
  // Bounds the sum before anything is allocated, which keeps the 32-bit offsets below from
  // wrapping.
  uint64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (sizes[i] > uint32_t(kParticleMaxPropertySize)) {
      ErrorRaise(kPluginIdCore, kErrorBadChunk);
      return nullptr;
    }
    total += particles::Round4(sizes[i]);
  }
  if (total > uint64_t(kParticleMaxTableTotal)) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return nullptr;
  }
  // One block: the record, then ids, sizes and offsets.
  const size_t bytes = sizeof(ParticlePropertyTable) + 3 * sizeof(uint32_t) * size_t(count);
  auto* table = static_cast<ParticlePropertyTable*>(EngineCalloc(1, bytes, kParticleMemoryHint));
  if (table == nullptr) {
    ErrorRaise(kPluginIdParticles, kErrorOutOfMemory);
    return nullptr;
  }
  table->ids = reinterpret_cast<uint32_t*>(table + 1);
  table->sizes = table->ids + count;
  table->offsets = table->sizes + count;
  table->count = count;
  uint32_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    table->ids[i] = ids[i];
    // Declared sizes of 10 and 4 are stored as 12 and 4, with offsets 0 and 12 and a total of 16.
    table->sizes[i] = particles::Round4(sizes[i]);
    table->offsets[i] = at;
    at += table->sizes[i];
  }
  table->total = at;
  table->id = ParticlePropertyTableMakeId(count, at);
  // Compared only now because the candidate holds the rounded sizes, as the known tables do; lists
  // that differ just in rounding share one table.
  for (RingLink* l = g_tables.next; l != &g_tables; l = l->next) {
    ParticlePropertyTable* known = Owner<ParticlePropertyTable>(l);
    if (ParticlePropertyTableEqual(known, table)) {
      EngineFree(table);
      ++known->refCount;
      return known;
    }
  }
  table->refCount = 1;
  RingInsertHead(&g_tables, &table->link);
  return table;
}

// Drops one reference and frees the table with the last. Null is accepted.
void ParticlePropertyTableDestroy(ParticlePropertyTable* table) {
  if (table != nullptr && --table->refCount <= 0) FreeTable(table);
}

ParticleEmitterClass* ParticleEmitterClassFind(uint32_t id) {
  return FindClass<ParticleEmitterClass>(&g_emitterClasses, id);
}

ParticleClass* ParticleClassFind(uint32_t id) { return FindClass<ParticleClass>(&g_particleClasses, id); }

ParticleEmitterClass* ParticleEmitterClassCreate(uint32_t id, ParticlePropertyTable* table) {
  return CreateClass<ParticleEmitterClass, ParticleEmitterCallbacks>(
      &g_emitterClasses, id, table, DeclaresEmitterBlocksWhole, EmitterMemorySize, g_emitterClassInit);
}

ParticleClass* ParticleClassCreate(uint32_t id, ParticlePropertyTable* table) {
  return CreateClass<ParticleClass, ParticleCallbacks>(&g_particleClasses, id, table, AcceptsAnyTable,
                                                       ParticleMemorySize, g_particleClassInit);
}

// Drops one reference; the last one also releases the class's hold on its table.
void ParticleEmitterClassDestroy(ParticleEmitterClass* c) {
  if (c != nullptr && --c->refCount <= 0) FreeEmitterClass(c);
}

void ParticleClassDestroy(ParticleClass* c) {
  if (c != nullptr && --c->refCount <= 0) FreeParticleClass(c);
}

// The result points at one shared record that a call for another class pair overwrites, so it
// should be read before such a call.
const ParticleOffsets* ParticleGetOffsets(const ParticleEmitter* emitter) {
  if (emitter->emitterClass != g_cachedEmitterClass || emitter->particleClass != g_cachedParticleClass) {
    ForgetCache();
    if (const ParticleEmitterClass* e = emitter->emitterClass) {
      // Walking backwards lets the first entry of a repeated id win, in agreement with
      // ParticlePropertyTableFind. Ids above 8 have no slot and are passed over.
      for (int32_t i = e->table->count - 1; i >= 0; --i)
        if (e->table->ids[i] <= 8) g_offsets.emitter[e->table->ids[i]] = static_cast<int32_t>(e->memoryOffsets[i]);
    }
    if (const ParticleClass* p = emitter->particleClass) {
      for (int32_t i = p->table->count - 1; i >= 0; --i)
        if (p->table->ids[i] <= 7) {
          g_offsets.particle[p->table->ids[i]] = static_cast<int32_t>(p->memoryOffsets[i]);
          g_offsets.particleSize[p->table->ids[i]] =
              static_cast<int32_t>(ParticleMemorySize(p->table->ids[i], p->table->sizes[i]));
        }
    }
    g_cachedEmitterClass = emitter->emitterClass;
    g_cachedParticleClass = emitter->particleClass;
  }
  return &g_offsets;
}

namespace {

// CreateClass allocates room for exactly one set of callbacks, so the count must stay at 1 unless
// that allocation grows too.
void InstallEmitterCallbacks(ParticleEmitterClass* c) {
  *c->callbacks = *ParticleStandardEmitterCallbacks();
  c->callbackCount = 1;
}

void InstallParticleCallbacks(ParticleClass* c) {
  *c->callbacks = *ParticleStandardParticleCallbacks();
  c->callbackCount = 1;
}

void ForgetAttach() {
  g_emitterClassInit = nullptr;
  g_particleClassInit = nullptr;
  particles::ForgetAtomicExtension();
}

}  // namespace

// Registers the clean-up callback before anything it has to undo, and installs the class setters
// last, so a failed attach leaves them unset.
int32_t ParticleEmitterPluginAttach() {
  if (EngineRegisterTermCallback(ForgetAttach) == 0) return 0;
  if (EngineRegisterPlugin(0, kPluginIdParticles, ModuleOpen, ModuleClose) < 0) return 0;
  if (!particles::RegisterAtomicExtension()) return 0;
  ForgetCache();
  g_emitterClassInit = InstallEmitterCallbacks;
  g_particleClassInit = InstallParticleCallbacks;
  return 1;
}

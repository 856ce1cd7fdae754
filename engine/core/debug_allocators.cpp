// The debugging allocators. The pool keeps sixteen slots of equal entries;
// one slot at a time is current and serves the engine's allocations while
// the pool is installed. Blocks the engine allocated before the pool was
// installed (and what the untouched reallocate and allocate-zeroed
// functions hand out) are still given back to the functions they came from.
#include "engine/core/debug_allocators.h"

#include <cstring>

#include "engine/core/memory.h"

namespace {

MemoryPool g_pools[kMemoryPoolSlots];
int32_t g_current = 0;
bool g_installed = false;
// The functions the pool replaced.
MemoryFunctionTable g_replaced = {};

// Room behind every allocation, as the pool has always kept; entries are
// also kept on a boundary any object may lie on.
constexpr size_t kEntrySlack = 32;
constexpr size_t kEntryAlign = alignof(std::max_align_t);

enum : uint32_t { kPoolHint = kHintObjectData };

MemoryPool* PoolOf(const void* block, int32_t* index) {
  const auto* at = static_cast<const uint8_t*>(block);
  for (MemoryPool& pool : g_pools) {
    if (pool.base == nullptr || at < pool.base) continue;
    const size_t offset = static_cast<size_t>(at - pool.base);
    if (offset >= pool.entrySize * static_cast<size_t>(pool.capacity)) continue;
    *index = static_cast<int32_t>(offset / pool.entrySize);
    return &pool;
  }
  return nullptr;
}

// A pool entry grown or shrunk: a new block from the replaced functions,
// so that an entry is never asked to hold more than its size.
void* PoolReallocate(void* block, size_t size, uint32_t hint) {
  int32_t index = 0;
  MemoryPool* pool = block != nullptr ? PoolOf(block, &index) : nullptr;
  if (pool == nullptr) return g_replaced.reallocate(block, size, hint);
  void* moved = g_replaced.allocate(size, hint);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, size < pool->entrySize ? size : pool->entrySize);
  MemoryPoolFree(block);
  return moved;
}

void Uninstall() {
  if (!g_installed) return;
  MemoryFunctionTable* table = MemoryGetFunctions();
  table->allocate = g_replaced.allocate;
  table->free = g_replaced.free;
  table->reallocate = g_replaced.reallocate;
  g_installed = false;
}

}  // namespace

void MemoryStackCreate() {}
void MemoryStackDestroy() {}
void MemoryStackInstall() {}

int32_t MemoryPoolInstall(int32_t enable, int32_t slot, size_t size, int32_t count) {
  if (!enable) {
    Uninstall();
    return 1;
  }
  if (slot == kMemoryPoolCurrentSlot) slot = g_current;
  if (slot < 0 || slot >= kMemoryPoolSlots || count <= 0 || size > SIZE_MAX / 2) return 0;
  const size_t entrySize = (size + kEntrySlack + kEntryAlign - 1) & ~(kEntryAlign - 1);
  if (entrySize > SIZE_MAX / static_cast<size_t>(count)) return 0;
  MemoryFunctionTable* table = MemoryGetFunctions();
  const MemoryFunctionTable& underneath = g_installed ? g_replaced : *table;
  MemoryPool& pool = g_pools[slot];
  if (pool.base == nullptr) {
    pool.base = static_cast<uint8_t*>(underneath.allocate(entrySize * static_cast<size_t>(count), kPoolHint));
    if (pool.base == nullptr) return 0;
  } else if (entrySize * static_cast<size_t>(count) > pool.entrySize * static_cast<size_t>(pool.capacity)) {
    return 0;  // the slot's block is smaller than asked: destroy the slot first
  }
  pool.entrySize = entrySize;
  pool.capacity = count;
  pool.nextIndex = 0;
  pool.count = 0;
  g_current = slot;
  if (!g_installed) {
    g_replaced = *table;
    table->allocate = MemoryPoolAlloc;
    table->free = MemoryPoolFree;
    table->reallocate = PoolReallocate;
    g_installed = true;
  }
  return 1;
}

void* MemoryPoolAlloc(size_t size, uint32_t) {
  MemoryPool& pool = g_pools[g_current];
  if (pool.base == nullptr || pool.nextIndex >= pool.capacity || size > pool.entrySize - kEntrySlack) return nullptr;
  void* entry = pool.base + pool.entrySize * static_cast<size_t>(pool.nextIndex);
  ++pool.nextIndex;
  ++pool.count;
  return entry;
}

void MemoryPoolFree(void* block) {
  if (block == nullptr) return;
  int32_t index = 0;
  MemoryPool* pool = PoolOf(block, &index);
  if (pool == nullptr) {
    if (g_replaced.free != nullptr) g_replaced.free(block);
    return;
  }
  if (index + 1 == pool->nextIndex) --pool->nextIndex;
  if (pool->count > 0) --pool->count;
}

void MemoryPoolDestroy(int32_t slot) {
  if (slot == kMemoryPoolCurrentSlot) slot = g_current;
  if (slot < 0 || slot >= kMemoryPoolSlots || g_pools[slot].base == nullptr) return;
  if (g_installed && slot == g_current) Uninstall();
  const MemoryFunctionTable& underneath = g_installed ? g_replaced : *MemoryGetFunctions();
  underneath.free(g_pools[slot].base);
  g_pools[slot] = MemoryPool();
}

const MemoryPool* MemoryPoolGet(int32_t slot) {
  return slot >= 0 && slot < kMemoryPoolSlots ? &g_pools[slot] : nullptr;
}

// Two allocators for debugging the engine's memory use, offered to a
// developer and installed by nothing in the system: a stack allocator whose
// calls are switched off, and a pool allocator that hands out equal entries
// from one block per pool slot in place of the engine's allocate and free
// pair.
#pragma once

#include <cstddef>
#include <cstdint>

// Switched off: they return at once and change nothing.
void MemoryStackCreate();
void MemoryStackDestroy();
void MemoryStackInstall();

enum : int32_t {
  kMemoryPoolSlots = 16,
  kMemoryPoolCurrentSlot = -1,  // MemoryPoolInstall's slot: the current one
};

// enable: makes `slot` (0 to 15, or kMemoryPoolCurrentSlot) current, gives
// it a block of `count` entries for allocations of up to `size` bytes when
// it has none, starts it empty, and installs MemoryPoolAlloc and
// MemoryPoolFree as the engine's allocate and free pair. !enable: puts back
// the pair that was installed before the pool. 1, or 0 for a bad slot or
// size or a block that cannot be allocated (nothing is then changed).
int32_t MemoryPoolInstall(int32_t enable, int32_t slot, size_t size, int32_t count);
// The current slot's next entry, or null when the pool is full or `size`
// does not fit an entry.
void* MemoryPoolAlloc(size_t size, uint32_t hint);
// Gives an entry back (the last one handed out becomes the next again). A
// block from outside every pool goes to the free function the pool
// replaced.
void MemoryPoolFree(void* block);
// Frees the slot's block; when the slot is the installed one, the pair the
// pool replaced is put back first. Entries of the slot must be given back
// before.
void MemoryPoolDestroy(int32_t slot);

// What a slot holds, for tests and a developer's inspection.
struct MemoryPool {
  uint8_t* base = nullptr;
  size_t entrySize = 0;
  int32_t capacity = 0;
  int32_t nextIndex = 0;
  int32_t count = 0;
};
const MemoryPool* MemoryPoolGet(int32_t slot);

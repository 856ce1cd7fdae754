// Free lists: fixed-size entries carved out of blocks, with a used-entry
// bitmap per block (most significant bit first). Every free list is on one
// engine-wide chain so that MemoryClose can destroy the ones their owners
// forgot. When the engine is initialised with flag bit 0 the engine's
// free-list functions bypass the lists and allocate each entry through the
// memory functions.
#pragma once

#include <cstddef>
#include <cstdint>

struct FreeListBlock;

// A page and up to two blocks whose entries lie in it, in address order
// (one block is named twice). Blocks of a page or more share a page with at
// most one neighbour; smaller ones take further slots of the same page.
struct FreeListPageSlot {
  uintptr_t page = 0;  // address >> 12; 0: empty
  FreeListBlock* block[2] = {nullptr, nullptr};
};

struct FreeList {
  size_t entrySize = 0;  // rounded up to the alignment
  uint32_t entriesPerBlock = 0;
  uint32_t bitmapBytes = 0;  // (entriesPerBlock + 7) / 8
  size_t alignment = 0;
  FreeListBlock* blockNext = nullptr;  // ring of blocks; points at the list itself when empty
  FreeListBlock* blockPrev = nullptr;
  uint32_t flags = 0;  // kFreeListCallerHeader, kFreeListGiveBack
  FreeList* chainNext = nullptr;
  FreeList* chainPrev = nullptr;
  // The 4 KiB pages of every block's entries, in a hash table from page to
  // blocks, so that a free finds its block at once however many blocks the
  // list holds.
  FreeListPageSlot* pages = nullptr;
  uint32_t pageSlots = 0;  // a power of two, or 0
  uint32_t pagesUsed = 0;  // slots taken
  uint32_t blockCount = 0;
  uint32_t hint = 0;
  // The entries' bytes in a block; 2^64 / entrySize rounded up, for a
  // division without a divide (0 when a block's entries span 4 GiB or
  // more); the block the last free landed in, looked at first.
  size_t areaBytes = 0;
  uint64_t entryReciprocal = 0;
  FreeListBlock* lastFreed = nullptr;
  uint32_t sameBlockRun = 0;  // how steadily frees land in the last block
  // Blocks with at least one free entry: when there is none, an allocation
  // adds a block at once instead of looking through full ones.
  uint32_t blocksWithRoom = 0;
  // While a walk runs, empty blocks are not given back (the walk still
  // reads them); they are purged when the outermost walk ends.
  uint32_t walkDepth = 0;
  // Blocks that left the list are kept aside (linked through their first
  // word) and taken again before a new block is allocated, so that a list
  // that empties and fills again does not hand its memory to the heap and
  // fetch it back (and the system's pages with it) each time. Those that
  // sat unused through a whole turn of the list go back (see FreeListFree):
  // the fewest kept since the last such check, and how many blocks left
  // the list since.
  FreeListBlock* spares = nullptr;
  uint32_t spareCount = 0;
  uint32_t spareLowWater = 0;
  uint32_t retiredSinceCheck = 0;
};

enum : uint32_t {
  kFreeListCallerHeader = 1,  // the header belongs to the caller and is never freed
  kFreeListGiveBack = 2,      // a block is freed when its last entry is
};

// Default alignment when 0 is given: enough for pointers and doubles.
constexpr size_t kFreeListDefaultAlignment = 8;

FreeList* FreeListCreate(size_t entrySize, uint32_t entriesPerBlock, size_t alignment, uint32_t hint);
FreeList* FreeListCreateEx(size_t entrySize, uint32_t entriesPerBlock, size_t alignment, uint32_t preallocateBlocks,
                           FreeList* callerHeader, uint32_t hint);
FreeList* FreeListCreateExAlias(size_t entrySize, uint32_t entriesPerBlock, size_t alignment,
                                uint32_t preallocateBlocks, FreeList* callerHeader, uint32_t hint);
void FreeListSetPreallocate(bool on);
bool FreeListGetPreallocate();
int FreeListDestroy(FreeList* list);

void* FreeListAlloc(FreeList* list, uint32_t hint);
// Null when the entry lies in none of the list's blocks (or not on an
// entry boundary); freeing a free entry changes nothing. A block whose last
// entry is freed leaves the list (when the list gives blocks back); its
// memory is kept aside for the list's next new block. Each time as many
// blocks have left as the list holds and keeps, the kept blocks that were
// not needed since the last time go back to the memory functions, beyond
// 64 KiB of them.
FreeList* FreeListFree(FreeList* list, void* entry);

// Gives back the empty blocks and the blocks kept aside; the result counts
// the list's blocks (entry size x blocks), as the kept ones had already left.
size_t FreeListPurge(FreeList* list);
size_t FreeListPurgeAll();
// Calls back for every used entry; the callback may free the entry it is
// given, or any other.
FreeList* FreeListForAllUsed(FreeList* list, void (*callback)(void* entry, void* data), void* data);

// Number of blocks the list holds (for tests and statistics).
uint32_t FreeListBlockCount(const FreeList* list);

// The engine's entry allocate and free routines, chosen at EngineInit: the
// free list's own, or one allocation per entry through the memory
// functions (flag bit 0). Every engine object allocation goes through these.
void* EngineFreeListAlloc(FreeList* list, uint32_t hint);
FreeList* EngineFreeListFree(FreeList* list, void* entry);

// The free list of free-list headers and the engine-wide chain: opened by
// MemoryOpen, closed by MemoryClose.
void FreeListLayerOpen();
void FreeListLayerClose();

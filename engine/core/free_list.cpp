// Free lists. A block is one allocation: its header (ring links and the
// count of used entries), the used-entry bitmap, then the entries from the
// first address behind the bitmap that is a multiple of the alignment.
// The pages of every block's entries are also kept in a hash table, so that
// a free finds its block at once however many blocks the list holds.
#include "engine/core/free_list.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/memory.h"

struct FreeListBlock {
  FreeListBlock* next;
  FreeListBlock* prev;
  uint32_t used;
  uint32_t firstFree;  // bitmap bytes before this one are all set
  // the bitmap follows
};

namespace {

bool g_preallocate = true;
bool g_layerOpen = false;
// The list of free-list headers; it is not on the chain.
FreeList g_headerList;
// Sentinel of the engine-wide chain of free lists.
FreeList g_chain;

FreeListBlock* RingHead(FreeList* list) { return reinterpret_cast<FreeListBlock*>(&list->blockNext); }

uint8_t* Bitmap(FreeListBlock* block) { return reinterpret_cast<uint8_t*>(block + 1); }

uint8_t* EntryArea(const FreeList* list, FreeListBlock* block) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(Bitmap(block)) + list->bitmapBytes;
  // The alignment is a power of two.
  const uintptr_t aligned = (start + list->alignment - 1) & ~static_cast<uintptr_t>(list->alignment - 1);
  return reinterpret_cast<uint8_t*>(aligned);
}

size_t BlockBytes(const FreeList* list) {
  return sizeof(FreeListBlock) + list->bitmapBytes + (list->alignment - 1) + list->entrySize * list->entriesPerBlock;
}

void RingInsertHead(FreeList* list, FreeListBlock* block) {
  FreeListBlock* head = RingHead(list);
  block->next = head->next;
  block->prev = head;
  head->next->prev = block;
  head->next = block;
}

void RingUnlink(FreeListBlock* block) {
  block->prev->next = block->next;
  block->next->prev = block->prev;
}

constexpr unsigned kPageShift = 12;

uintptr_t FirstPage(const FreeList* list, FreeListBlock* block) {
  return reinterpret_cast<uintptr_t>(EntryArea(list, block)) >> kPageShift;
}
uintptr_t LastPage(const FreeList* list, FreeListBlock* block) {
  return (reinterpret_cast<uintptr_t>(EntryArea(list, block)) + list->areaBytes - 1) >> kPageShift;
}

uint32_t PageHome(const FreeList* list, uintptr_t page) {
  return static_cast<uint32_t>((page * 0x9E3779B97F4A7C15ull) >> 32) & (list->pageSlots - 1);
}

// Adds the block to the page's slot with room, or to a new slot. A slot of
// one block names it twice, so that a find needs no test for an empty half.
void PagePut(FreeList* list, uintptr_t page, FreeListBlock* block) {
  const uint32_t mask = list->pageSlots - 1;
  uint32_t i = PageHome(list, page);
  for (; list->pages[i].page != 0; i = (i + 1) & mask) {
    FreeListPageSlot& slot = list->pages[i];
    if (slot.page == page && slot.block[0] == slot.block[1]) {
      // In address order, so that a find needs one comparison.
      if (block < slot.block[0])
        slot.block[0] = block;
      else
        slot.block[1] = block;
      return;
    }
  }
  list->pages[i].page = page;
  list->pages[i].block[0] = list->pages[i].block[1] = block;
  ++list->pagesUsed;
}

// Room for `more` new slots with the table at most half full.
bool PageReserve(FreeList* list, uint32_t more) {
  const uint64_t needed = (static_cast<uint64_t>(list->pagesUsed) + more) * 2;
  if (needed <= list->pageSlots) return true;
  uint64_t slots = list->pageSlots < 64 ? 64 : list->pageSlots;
  while (slots < needed) slots *= 2;
  if (slots > UINT32_MAX / 2 + 1) return false;
  auto* table = static_cast<FreeListPageSlot*>(EngineCalloc(slots, sizeof(FreeListPageSlot), list->hint | kHintArray));
  if (table == nullptr) return false;
  FreeListPageSlot* old = list->pages;
  const uint32_t oldSlots = list->pageSlots;
  list->pages = table;
  list->pageSlots = static_cast<uint32_t>(slots);
  list->pagesUsed = 0;
  for (uint32_t i = 0; i < oldSlots; ++i) {
    if (old[i].page == 0) continue;
    PagePut(list, old[i].page, old[i].block[0]);
    if (old[i].block[1] != old[i].block[0]) PagePut(list, old[i].page, old[i].block[1]);
  }
  EngineFree(old);
  return true;
}

bool PagesInsert(FreeList* list, FreeListBlock* block) {
  const uintptr_t first = FirstPage(list, block), last = LastPage(list, block);
  if (last - first >= UINT32_MAX / 4 || !PageReserve(list, static_cast<uint32_t>(last - first + 1))) return false;
  for (uintptr_t page = first; page <= last; ++page) PagePut(list, page, block);
  return true;
}

// Linear probing: a slot that empties is filled from later slots of its
// run, so that no search stops early.
void PageRemove(FreeList* list, uintptr_t page, FreeListBlock* block) {
  const uint32_t mask = list->pageSlots - 1;
  uint32_t i = PageHome(list, page);
  for (; list->pages[i].page != 0; i = (i + 1) & mask) {
    FreeListPageSlot& slot = list->pages[i];
    if (slot.page != page || (slot.block[0] != block && slot.block[1] != block)) continue;
    if (slot.block[0] != slot.block[1]) {
      slot.block[0] = slot.block[1] = slot.block[0] == block ? slot.block[1] : slot.block[0];
      return;
    }
    break;
  }
  if (list->pages[i].page == 0) return;
  for (uint32_t j = (i + 1) & mask; list->pages[j].page != 0; j = (j + 1) & mask) {
    const uint32_t home = PageHome(list, list->pages[j].page);
    // Slot j may fill the hole at i when its home is not in (i, j].
    const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!stays) {
      list->pages[i] = list->pages[j];
      i = j;
    }
  }
  list->pages[i] = FreeListPageSlot();
  --list->pagesUsed;
}

void PagesRemove(FreeList* list, FreeListBlock* block) {
  const uintptr_t last = LastPage(list, block);
  for (uintptr_t page = FirstPage(list, block); page <= last; ++page) PageRemove(list, page, block);
}

// The block whose entries hold the address, or null; `area` receives the
// start of its entries. The page's first slot nearly always answers: of its
// two blocks the one holding the address is taken by a select, not by a
// branch that frees in random order would mispredict half of the time.
FreeListBlock* PageFind(const FreeList* list, uintptr_t address, uintptr_t* area) {
  if (list->pageSlots == 0) return nullptr;
  const uintptr_t page = address >> kPageShift;
  const uint32_t mask = list->pageSlots - 1;
  for (uint32_t i = PageHome(list, page); list->pages[i].page != 0; i = (i + 1) & mask) {
    const FreeListPageSlot& slot = list->pages[i];
    if (slot.page != page) continue;
    // The two blocks are in address order; both areas are worked out side
    // by side. Selected by masks: a compiler turns a plain ?: back into a
    // branch.
    const uintptr_t first = reinterpret_cast<uintptr_t>(slot.block[0]);
    const uintptr_t second = reinterpret_cast<uintptr_t>(slot.block[1]);
    const uintptr_t firstArea = reinterpret_cast<uintptr_t>(EntryArea(list, slot.block[0]));
    const uintptr_t secondArea = reinterpret_cast<uintptr_t>(EntryArea(list, slot.block[1]));
    const uintptr_t inSecond = 0 - static_cast<uintptr_t>(address >= secondArea);
    const uintptr_t pickArea = firstArea ^ ((firstArea ^ secondArea) & inSecond);
    if (address >= pickArea && address - pickArea < list->areaBytes) {
      *area = pickArea;
      return reinterpret_cast<FreeListBlock*>(first ^ ((first ^ second) & inSecond));
    }
  }
  return nullptr;
}

// Bytes of blocks a list may keep aside however little it is used.
constexpr size_t kSpareBytes = 64 * 1024;

FreeListBlock* NewBlock(FreeList* list, uint32_t hint) {
  FreeListBlock* block = list->spares;
  if (block != nullptr) {
    list->spares = block->next;
    if (--list->spareCount < list->spareLowWater) list->spareLowWater = list->spareCount;
  } else {
    block = static_cast<FreeListBlock*>(EngineMalloc(BlockBytes(list), hint));
    if (block == nullptr) return nullptr;
  }
  if (!PagesInsert(list, block)) {
    EngineFree(block);
    return nullptr;
  }
  ++list->blockCount;
  block->used = 0;
  block->firstFree = 0;
  std::memset(Bitmap(block), 0, list->bitmapBytes);
  RingInsertHead(list, block);
  ++list->blocksWithRoom;
  return block;
}

void FreeSpares(FreeList* list, uint32_t count) {
  for (; count > 0 && list->spares != nullptr; --count) {
    FreeListBlock* block = list->spares;
    list->spares = block->next;
    --list->spareCount;
    EngineFree(block);
  }
  if (list->spareLowWater > list->spareCount) list->spareLowWater = list->spareCount;
}

// Takes a block off the list; `keep` lets it wait aside for the next new
// block instead of going back to the memory functions at once.
void FreeBlock(FreeList* list, FreeListBlock* block, bool keep = false) {
  if (list->lastFreed == block) list->lastFreed = nullptr;
  if (block->used < list->entriesPerBlock) --list->blocksWithRoom;
  RingUnlink(block);
  PagesRemove(list, block);
  --list->blockCount;
  if (!keep) {
    EngineFree(block);
    return;
  }
  block->next = list->spares;
  list->spares = block;
  ++list->spareCount;
  // After a whole turn of the list, the blocks that stayed aside all along
  // were not needed: they go, but for the first 64 KiB.
  if (++list->retiredSinceCheck < list->blockCount + list->spareCount) return;
  const size_t budget = kSpareBytes / BlockBytes(list);
  const uint32_t unused = list->spareLowWater;
  if (list->spareCount > budget)
    FreeSpares(list, static_cast<uint32_t>(std::min<size_t>(unused, list->spareCount - budget)));
  list->spareLowWater = list->spareCount;
  list->retiredSinceCheck = 0;
}

void FreeAllBlocks(FreeList* list) {
  FreeListBlock* head = RingHead(list);
  while (head->next != head) FreeBlock(list, head->next);
  FreeSpares(list, UINT32_MAX);
  EngineFree(list->pages);
  list->pages = nullptr;
  list->pageSlots = list->pagesUsed = 0;
}

void InitHeader(FreeList* list, size_t entrySize, uint32_t entriesPerBlock, size_t alignment, uint32_t flags,
                uint32_t hint) {
  list->alignment = alignment;
  list->entrySize = (entrySize + alignment - 1) / alignment * alignment;
  if (list->entrySize == 0) list->entrySize = alignment;
  list->entriesPerBlock = entriesPerBlock;
  list->bitmapBytes = (entriesPerBlock + 7) / 8;
  list->blockNext = list->blockPrev = RingHead(list);
  list->flags = flags;
  list->chainNext = list->chainPrev = nullptr;
  list->pages = nullptr;
  list->pageSlots = list->pagesUsed = 0;
  list->blockCount = 0;
  list->hint = hint;
  list->blocksWithRoom = 0;
  list->walkDepth = 0;
  list->areaBytes = list->entrySize * entriesPerBlock;
  list->entryReciprocal = list->areaBytes <= UINT32_MAX ? UINT64_MAX / list->entrySize + 1 : 0;
  list->lastFreed = nullptr;
  list->sameBlockRun = 0;
  list->spares = nullptr;
  list->spareCount = list->spareLowWater = list->retiredSinceCheck = 0;
}

void ChainInsert(FreeList* list) {
  if (g_chain.chainNext == nullptr) g_chain.chainNext = g_chain.chainPrev = &g_chain;
  list->chainNext = g_chain.chainNext;
  list->chainPrev = &g_chain;
  g_chain.chainNext->chainPrev = list;
  g_chain.chainNext = list;
}

void ChainUnlink(FreeList* list) {
  if (list->chainNext == nullptr) return;
  list->chainPrev->chainNext = list->chainNext;
  list->chainNext->chainPrev = list->chainPrev;
  list->chainNext = list->chainPrev = nullptr;
}

void ReleaseHeader(FreeList* list) {
  if ((list->flags & kFreeListCallerHeader) != 0) return;
  if (g_layerOpen)
    g_engineInstance->freeListFree(&g_headerList, list);
  else
    EngineFree(list);
}

bool IsPowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Takes the empty blocks off a list; `keep` as for FreeBlock.
size_t GiveBackEmptyBlocks(FreeList* list, bool keep) {
  size_t freed = 0;
  FreeListBlock* head = RingHead(list);
  for (FreeListBlock* block = head->next; block != head;) {
    FreeListBlock* next = block->next;
    if (block->used == 0) {
      FreeBlock(list, block, keep);
      ++freed;
    }
    block = next;
  }
  return freed;
}

}  // namespace

void FreeListSetPreallocate(bool on) { g_preallocate = on; }
bool FreeListGetPreallocate() { return g_preallocate; }

FreeList* FreeListCreateEx(size_t entrySize, uint32_t entriesPerBlock, size_t alignment, uint32_t preallocateBlocks,
                           FreeList* callerHeader, uint32_t hint) {
  if (!g_preallocate) preallocateBlocks = 0;
  if (alignment == 0) alignment = kFreeListDefaultAlignment;
  if (!IsPowerOfTwo(alignment) || entriesPerBlock == 0) return nullptr;
  // A block must stay well inside what a size_t can count.
  if (entrySize > (SIZE_MAX / 4) / entriesPerBlock) return nullptr;

  FreeList* list = callerHeader;
  if (list == nullptr) {
    void* storage = g_layerOpen ? g_engineInstance->freeListAlloc(&g_headerList, hint & kHintDurationMask)
                                : EngineMalloc(sizeof(FreeList), hint & kHintDurationMask);
    if (storage == nullptr) return nullptr;
    list = new (storage) FreeList();
  }
  InitHeader(list, entrySize, entriesPerBlock, alignment,
             callerHeader != nullptr ? kFreeListCallerHeader | kFreeListGiveBack : kFreeListGiveBack, hint);
  for (uint32_t i = 0; i < preallocateBlocks; ++i) {
    if (NewBlock(list, hint) == nullptr) {
      FreeAllBlocks(list);
      ReleaseHeader(list);
      return nullptr;
    }
  }
  ChainInsert(list);
  return list;
}

FreeList* FreeListCreateExAlias(size_t entrySize, uint32_t entriesPerBlock, size_t alignment,
                                uint32_t preallocateBlocks, FreeList* callerHeader, uint32_t hint) {
  return FreeListCreateEx(entrySize, entriesPerBlock, alignment, preallocateBlocks, callerHeader, hint);
}

FreeList* FreeListCreate(size_t entrySize, uint32_t entriesPerBlock, size_t alignment, uint32_t hint) {
  return FreeListCreateEx(entrySize, entriesPerBlock, alignment, 1, nullptr, hint);
}

int FreeListDestroy(FreeList* list) {
  if (list == nullptr) return 1;
  ChainUnlink(list);
  FreeAllBlocks(list);
  ReleaseHeader(list);
  return 1;
}

void* FreeListAlloc(FreeList* list, uint32_t hint) {
  FreeListBlock* head = RingHead(list);
  for (FreeListBlock* block = list->blocksWithRoom != 0 ? head->next : head; block != head; block = block->next) {
    if (block->used == list->entriesPerBlock) continue;
    uint8_t* bitmap = Bitmap(block);
    uint32_t byte = block->firstFree;
    while (bitmap[byte] == 0xFF) ++byte;
    block->firstFree = byte;
    // The first clear bit, most significant first. Bits past the last entry
    // are never set, and a block with room has a clear bit before them.
    const uint32_t bit = static_cast<uint32_t>(__builtin_clz(static_cast<uint32_t>(~bitmap[byte] & 0xFF) << 24));
    bitmap[byte] |= static_cast<uint8_t>(0x80u >> bit);
    if (++block->used == list->entriesPerBlock) --list->blocksWithRoom;
    return EntryArea(list, block) + (byte * 8 + bit) * list->entrySize;
  }
  FreeListBlock* block = NewBlock(list, hint);
  if (block == nullptr) return nullptr;
  Bitmap(block)[0] = 0x80;
  block->used = 1;
  if (list->entriesPerBlock == 1) --list->blocksWithRoom;
  return EntryArea(list, block);
}

FreeList* FreeListFree(FreeList* list, void* entry) {
  if (list == nullptr || entry == nullptr || list->blockCount == 0) return nullptr;
  const uintptr_t address = reinterpret_cast<uintptr_t>(entry);
  // Frees often follow one another within a block: while they do, the block
  // of the last free is tried first. Frees in scattered order skip the try,
  // which would fail nearly every time (and cost a mispredicted branch).
  FreeListBlock* block = list->sameBlockRun >= 2 ? list->lastFreed : nullptr;
  uintptr_t area = block != nullptr ? reinterpret_cast<uintptr_t>(EntryArea(list, block)) : 0;
  if (block == nullptr || address < area || address - area >= list->areaBytes) {
    block = PageFind(list, address, &area);
    if (block == nullptr) return nullptr;
  }
  const uint32_t run = list->sameBlockRun;
  list->sameBlockRun = block == list->lastFreed ? std::min<uint32_t>(run + 1, 15) : run / 2;
  const uint64_t distance = address - area;
  uint64_t index;
  if (list->entryReciprocal != 0) {
    // distance < 2^32: the low product says whether it divides exactly,
    // the high one is the quotient.
    if (list->entryReciprocal * distance > list->entryReciprocal - 1) return nullptr;
    index = static_cast<uint64_t>((static_cast<unsigned __int128>(list->entryReciprocal) * distance) >> 64);
  } else {
    if (distance % list->entrySize != 0) return nullptr;
    index = distance / list->entrySize;
  }
  list->lastFreed = block;
  uint8_t& byte = Bitmap(block)[index / 8];
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (index % 8));
  if ((byte & mask) == 0) return list;
  byte &= static_cast<uint8_t>(~mask);
  block->firstFree = std::min(block->firstFree, static_cast<uint32_t>(index / 8));
  if (block->used-- == list->entriesPerBlock) ++list->blocksWithRoom;
  if (block->used == 0 && (list->flags & kFreeListGiveBack) != 0 && list->walkDepth == 0) FreeBlock(list, block, true);
  return list;
}

size_t FreeListPurge(FreeList* list) {
  if (list == nullptr) return 0;
  const size_t freed = GiveBackEmptyBlocks(list, false);
  FreeSpares(list, UINT32_MAX);
  return freed * list->entrySize;
}

size_t FreeListPurgeAll() {
  size_t total = 0;
  if (g_chain.chainNext == nullptr) return 0;
  for (FreeList* list = g_chain.chainNext; list != &g_chain; list = list->chainNext) total += FreeListPurge(list);
  return total;
}

FreeList* FreeListForAllUsed(FreeList* list, void (*callback)(void* entry, void* data), void* data) {
  if (list == nullptr || callback == nullptr) return list;
  ++list->walkDepth;
  FreeList* result = list;
  FreeListBlock* head = RingHead(list);
  for (FreeListBlock* block = head->next; block != head; block = block->next) {
    // The bitmap is copied first, so that the callback may free entries;
    // blocks stay while the walk runs, so the ring links stay valid.
    auto* copy = static_cast<uint8_t*>(EngineMalloc(list->bitmapBytes, kHintTemporary));
    if (copy == nullptr) {
      result = nullptr;
      break;
    }
    std::memcpy(copy, Bitmap(block), list->bitmapBytes);
    uint8_t* area = EntryArea(list, block);
    for (uint32_t index = 0; index < list->entriesPerBlock; ++index)
      if ((copy[index / 8] & (0x80u >> (index % 8))) != 0) callback(area + index * list->entrySize, data);
    EngineFree(copy);
  }
  if (--list->walkDepth == 0 && (list->flags & kFreeListGiveBack) != 0) GiveBackEmptyBlocks(list, true);
  return result;
}

uint32_t FreeListBlockCount(const FreeList* list) { return list == nullptr ? 0 : list->blockCount; }

void* EngineFreeListAlloc(FreeList* list, uint32_t hint) { return g_engineInstance->freeListAlloc(list, hint); }
FreeList* EngineFreeListFree(FreeList* list, void* entry) { return g_engineInstance->freeListFree(list, entry); }

void FreeListLayerOpen() {
  if (g_chain.chainNext == nullptr) g_chain.chainNext = g_chain.chainPrev = &g_chain;
  InitHeader(&g_headerList, sizeof(FreeList), 16, alignof(FreeList) > kFreeListDefaultAlignment
                                                        ? alignof(FreeList)
                                                        : kFreeListDefaultAlignment,
             kFreeListCallerHeader | kFreeListGiveBack, kHintEngine);
  g_layerOpen = true;
}

void FreeListLayerClose() {
  if (!g_layerOpen) return;
  if (g_chain.chainNext != nullptr)
    while (g_chain.chainNext != &g_chain) FreeListDestroy(g_chain.chainNext);
  FreeAllBlocks(&g_headerList);
  g_layerOpen = false;
}

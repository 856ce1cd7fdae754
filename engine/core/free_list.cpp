// Free lists. A block is one allocation: its header (ring links and the
// count of used entries), the used-entry bitmap, then the entries from the
// first address behind the bitmap that is a multiple of the alignment.
// The pages of every block's entries are also kept in a hash table, so that
// a free finds its block at once however many blocks the list holds.
#include "engine/core/free_list.h"

#include <cstring>
#include <new>

#include "engine/core/memory.h"

struct FreeListBlock {
  FreeListBlock* next;
  FreeListBlock* prev;
  uint32_t used;
  uint32_t pad;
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

void PagePut(FreeList* list, uintptr_t page, FreeListBlock* block) {
  uint32_t i = PageHome(list, page);
  while (list->pages[i].page != 0) i = (i + 1) & (list->pageSlots - 1);
  list->pages[i].page = page;
  list->pages[i].block = block;
  ++list->pagesUsed;
}

// Room for `more` pages with the table at most half full.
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
  for (uint32_t i = 0; i < oldSlots; ++i)
    if (old[i].page != 0) PagePut(list, old[i].page, old[i].block);
  EngineFree(old);
  return true;
}

bool PagesInsert(FreeList* list, FreeListBlock* block) {
  const uintptr_t first = FirstPage(list, block), last = LastPage(list, block);
  if (last - first >= UINT32_MAX / 4 || !PageReserve(list, static_cast<uint32_t>(last - first + 1))) return false;
  for (uintptr_t page = first; page <= last; ++page) PagePut(list, page, block);
  return true;
}

// Linear probing: a removal moves later entries of the run back into the
// hole, so that no search stops early.
void PageRemove(FreeList* list, uintptr_t page, FreeListBlock* block) {
  const uint32_t mask = list->pageSlots - 1;
  uint32_t i = PageHome(list, page);
  while (list->pages[i].page != 0 && (list->pages[i].page != page || list->pages[i].block != block)) i = (i + 1) & mask;
  if (list->pages[i].page == 0) return;
  for (uint32_t j = (i + 1) & mask; list->pages[j].page != 0; j = (j + 1) & mask) {
    const uint32_t home = PageHome(list, list->pages[j].page);
    // Entry j may fill the hole at i when its home is not in (i, j].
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

bool InArea(const FreeList* list, FreeListBlock* block, uintptr_t address) {
  const uintptr_t area = reinterpret_cast<uintptr_t>(EntryArea(list, block));
  return address >= area && address - area < list->areaBytes;
}

// The block whose entries hold the address, or null. Neighbouring blocks
// share a page, so a page usually has two slots, one after the other: the
// two are weighed together by a select instead of a guess that a free in
// random order gets wrong half of the time.
FreeListBlock* PageFind(const FreeList* list, uintptr_t address) {
  if (list->pageSlots == 0) return nullptr;
  const uintptr_t page = address >> kPageShift;
  const uint32_t mask = list->pageSlots - 1;
  for (uint32_t i = PageHome(list, page); list->pages[i].page != 0; i = (i + 1) & mask) {
    if (list->pages[i].page != page) continue;
    // Selected by masks: a compiler turns a plain ?: back into a branch.
    const uintptr_t first = reinterpret_cast<uintptr_t>(list->pages[i].block);
    const FreeListPageSlot& after = list->pages[(i + 1) & mask];
    const uintptr_t afterBlock = reinterpret_cast<uintptr_t>(after.block);
    const uintptr_t second = first ^ ((first ^ afterBlock) & (0 - static_cast<uintptr_t>(after.page == page)));
    const uintptr_t inFirst = 0 - static_cast<uintptr_t>(InArea(list, reinterpret_cast<FreeListBlock*>(first), address));
    auto* pick = reinterpret_cast<FreeListBlock*>(second ^ ((first ^ second) & inFirst));
    if (InArea(list, pick, address)) return pick;
    // Neither: a page shared by more blocks (small ones), or the address
    // lies in no block; the rest of the run decides.
    for (uint32_t j = (i + 1) & mask; list->pages[j].page != 0; j = (j + 1) & mask)
      if (list->pages[j].page == page && InArea(list, list->pages[j].block, address)) return list->pages[j].block;
    return nullptr;
  }
  return nullptr;
}

FreeListBlock* NewBlock(FreeList* list, uint32_t hint) {
  auto* block = static_cast<FreeListBlock*>(EngineMalloc(BlockBytes(list), hint));
  if (block == nullptr) return nullptr;
  if (!PagesInsert(list, block)) {
    EngineFree(block);
    return nullptr;
  }
  ++list->blockCount;
  block->used = 0;
  block->pad = 0;
  std::memset(Bitmap(block), 0, list->bitmapBytes);
  RingInsertHead(list, block);
  ++list->blocksWithRoom;
  return block;
}

void FreeBlock(FreeList* list, FreeListBlock* block) {
  if (list->lastFreed == block) list->lastFreed = nullptr;
  if (block->used < list->entriesPerBlock) --list->blocksWithRoom;
  RingUnlink(block);
  PagesRemove(list, block);
  --list->blockCount;
  EngineFree(block);
}

void FreeAllBlocks(FreeList* list) {
  FreeListBlock* head = RingHead(list);
  while (head->next != head) FreeBlock(list, head->next);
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

// Frees the empty blocks of a list (when it gives blocks back).
size_t GiveBackEmptyBlocks(FreeList* list) {
  size_t freed = 0;
  FreeListBlock* head = RingHead(list);
  for (FreeListBlock* block = head->next; block != head;) {
    FreeListBlock* next = block->next;
    if (block->used == 0) {
      FreeBlock(list, block);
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
    uint32_t byte = 0;
    while (bitmap[byte] == 0xFF) ++byte;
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
  // Frees tend to follow one another within a block: the block of the last
  // free is tried first.
  FreeListBlock* block = list->lastFreed;
  uintptr_t area = block != nullptr ? reinterpret_cast<uintptr_t>(EntryArea(list, block)) : 0;
  if (block == nullptr || address < area || address - area >= list->areaBytes) {
    block = PageFind(list, address);
    if (block == nullptr) return nullptr;
    area = reinterpret_cast<uintptr_t>(EntryArea(list, block));
  }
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
  if (block->used-- == list->entriesPerBlock) ++list->blocksWithRoom;
  if (block->used == 0 && (list->flags & kFreeListGiveBack) != 0 && list->walkDepth == 0) FreeBlock(list, block);
  return list;
}

size_t FreeListPurge(FreeList* list) {
  if (list == nullptr) return 0;
  return GiveBackEmptyBlocks(list) * list->entrySize;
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
  if (--list->walkDepth == 0 && (list->flags & kFreeListGiveBack) != 0) GiveBackEmptyBlocks(list);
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

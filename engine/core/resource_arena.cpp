// The resource arena of resource_arena.h, module 0x40B, and the heap inside
// its block: first fit from the lowest free block, splitting what is much
// larger than asked, merging a freed block with free neighbours. The arena
// calls the memory functions only to get and give back its block.
#include "engine/core/resource_arena.h"

#include <initializer_list>
#include <new>

#include "engine/core/core_modules.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"

namespace {

struct ArenaHeap;

struct ArenaBlock {
  ArenaHeap* heap;
  ArenaBlock* next;
  ArenaBlock* prev;
  uint32_t size;  // bytes behind the header
  uint32_t used;
};
static_assert(sizeof(ArenaBlock) == kResourceArenaBlockHeader, "blocks step by 32 bytes");

struct ArenaHeap {
  ArenaBlock* first;
  ArenaBlock* firstFree;
};
static_assert(sizeof(ArenaHeap) <= kResourceArenaFirstBlock, "the record fits before the first block");

struct ResourceArenaModuleArea {
  uint32_t arenaSize;
  uint32_t bytesInUse;
  uint32_t evictedThisFrame;
  ArenaHeap* heap;
  uint32_t capacity;  // the most one entry's block can hold
  ResourceArenaLink lists[2];
  ResourceArenaLink* current;
  ResourceArenaLink* older;
};

constexpr uint32_t kHintArena = kHintEngine | kModuleResourceArena;

int32_t g_offset = -1;
bool g_open = false;

ResourceArenaModuleArea* Area() { return EngineModuleArea<ResourceArenaModuleArea>(g_offset); }

bool IsEmpty(const ResourceArenaLink* head) { return head->next == head; }

void Unlink(ResourceArenaLink* link) {
  link->prev->next = link->next;
  link->next->prev = link->prev;
}

void InsertAtHead(ResourceArenaLink* head, ResourceArenaLink* link) {
  link->next = head->next;
  link->prev = head;
  head->next->prev = link;
  head->next = link;
}

size_t RoundUp32(size_t size) { return (size + 31) & ~static_cast<size_t>(31); }

// The free blocks also form a list in address order, kept in their own
// data bytes (a free block holds at least 32), so that a first fit looks
// at free blocks only and still finds the block a walk over every block
// would.
struct FreeLinks {
  ArenaBlock* nextFree;
  ArenaBlock* prevFree;
};

FreeLinks* Links(ArenaBlock* block) { return reinterpret_cast<FreeLinks*>(block + 1); }

void FreeListRemove(ArenaHeap* heap, ArenaBlock* block) {
  FreeLinks* links = Links(block);
  if (links->prevFree != nullptr)
    Links(links->prevFree)->nextFree = links->nextFree;
  else
    heap->firstFree = links->nextFree;
  if (links->nextFree != nullptr) Links(links->nextFree)->prevFree = links->prevFree;
}

// Puts `block` where `old` was in the free list.
void FreeListReplace(ArenaHeap* heap, ArenaBlock* old, ArenaBlock* block) {
  const FreeLinks links = *Links(old);
  *Links(block) = links;
  if (links.prevFree != nullptr)
    Links(links.prevFree)->nextFree = block;
  else
    heap->firstFree = block;
  if (links.nextFree != nullptr) Links(links.nextFree)->prevFree = block;
}

void FreeListInsert(ArenaHeap* heap, ArenaBlock* block) {
  ArenaBlock* before = nullptr;
  ArenaBlock* after = heap->firstFree;
  while (after != nullptr && after < block) {
    before = after;
    after = Links(after)->nextFree;
  }
  *Links(block) = FreeLinks{after, before};
  if (before != nullptr)
    Links(before)->nextFree = block;
  else
    heap->firstFree = block;
  if (after != nullptr) Links(after)->prevFree = block;
}

// Joins `block` and the free block after it, which leaves the free list.
void MergeWithNext(ArenaHeap* heap, ArenaBlock* block) {
  ArenaBlock* next = block->next;
  FreeListRemove(heap, next);
  block->size += kResourceArenaBlockHeader + next->size;
  block->next = next->next;
  if (block->next != nullptr) block->next->prev = block;
}

// First fit from the lowest free block; what is much larger than asked is
// split, and the rest stays free in its place.
void* HeapAlloc(ArenaHeap* heap, size_t need) {
  ArenaBlock* block = heap->firstFree;
  while (block != nullptr && block->size < need) block = Links(block)->nextFree;
  if (block == nullptr) return nullptr;
  if (block->size > need + 64) {
    auto* rest = reinterpret_cast<ArenaBlock*>(reinterpret_cast<uint8_t*>(block + 1) + need);
    *rest = ArenaBlock{heap, block->next, block, static_cast<uint32_t>(block->size - need - kResourceArenaBlockHeader), 0};
    if (rest->next != nullptr) rest->next->prev = rest;
    block->next = rest;
    block->size = static_cast<uint32_t>(need);
    FreeListReplace(heap, block, rest);
    if (rest->next != nullptr && rest->next->used == 0) MergeWithNext(heap, rest);
  } else {
    FreeListRemove(heap, block);
  }
  block->used = 1;
  return block + 1;
}

void HeapFree(void* data) {
  ArenaBlock* block = static_cast<ArenaBlock*>(data) - 1;
  ArenaHeap* heap = block->heap;
  block->used = 0;
  ArenaBlock* prev = block->prev;
  ArenaBlock* next = block->next;
  const bool prevFree = prev != nullptr && prev->used == 0;
  const bool nextFree = next != nullptr && next->used == 0;
  if (prevFree) {
    // The previous block is on the free list already; it takes this one in.
    prev->size += kResourceArenaBlockHeader + block->size;
    prev->next = next;
    if (next != nullptr) next->prev = prev;
    if (nextFree) MergeWithNext(heap, prev);
  } else if (nextFree) {
    FreeListReplace(heap, next, block);
    block->size += kResourceArenaBlockHeader + next->size;
    block->next = next->next;
    if (block->next != nullptr) block->next->prev = block;
  } else {
    FreeListInsert(heap, block);
  }
}

// What freeing and evicting share: the callback, the owner's reference,
// then the block.
void Release(ResourceArenaModuleArea* area, ResourceArenaEntry* entry) {
  if (entry->destroy != nullptr) entry->destroy(entry);
  if (entry->ownerSlot != nullptr) *entry->ownerSlot = nullptr;
  if (entry->link.next == nullptr) {
    EngineFree(entry);
    return;
  }
  Unlink(&entry->link);
  area->bytesInUse -= entry->size;
  HeapFree(entry);
}

ResourceArenaEntry* EntryOf(ResourceArenaLink* link) { return reinterpret_cast<ResourceArenaEntry*>(link); }

bool Refuse(uint32_t code) {
  ErrorRaise(kPluginIdCore, code);
  return false;
}

}  // namespace

ResourceArenaEntry* ResourceArenaAlloc(void* owner, ResourceArenaEntry** ownerSlot, uint32_t size,
                                       ResourceArenaDestroy destroy) {
  if (!g_open || Area()->heap == nullptr) {
    Refuse(kErrorResourceArena);
    return nullptr;
  }
  ResourceArenaModuleArea* area = Area();
  const size_t need = RoundUp32(sizeof(ResourceArenaEntry) + static_cast<size_t>(size));
  // What cannot fit even in the empty arena evicts nothing.
  if (need > area->capacity) {
    Refuse(kErrorResourceArena);
    return nullptr;
  }
  for (;;) {
    if (void* block = HeapAlloc(area->heap, need)) {
      auto* entry = new (block) ResourceArenaEntry();
      InsertAtHead(area->current, &entry->link);
      entry->size = size;
      entry->owner = owner;
      entry->ownerSlot = ownerSlot;
      entry->destroy = destroy;
      area->bytesInUse += size;
      if (ownerSlot != nullptr) *ownerSlot = entry;
      return entry;
    }
    if (!IsEmpty(area->older)) {
      Release(area, EntryOf(area->older->prev));
    } else if (!IsEmpty(area->current)) {
      ResourceArenaEntry* victim = EntryOf(area->current->prev);
      area->evictedThisFrame += victim->size;
      Release(area, victim);
    } else {
      Refuse(kErrorResourceArena);
      return nullptr;
    }
  }
}

int32_t ResourceArenaFree(ResourceArenaEntry* entry) {
  if (entry == nullptr || (entry->link.next != nullptr && !g_open)) {
    Refuse(entry == nullptr ? kErrorNullArgument : kErrorWrongState);
    return 0;
  }
  Release(g_open ? Area() : nullptr, entry);
  return 1;
}

ResourceArenaEntry* ResourceArenaTouch(ResourceArenaEntry* entry) {
  if (entry == nullptr) {
    Refuse(kErrorNullArgument);
    return nullptr;
  }
  if (entry->link.next == nullptr || !g_open) return entry;
  Unlink(&entry->link);
  InsertAtHead(Area()->current, &entry->link);
  return entry;
}

void ResourceArenaNextFrame() {
  if (!g_open) return;
  ResourceArenaModuleArea* area = Area();
  area->evictedThisFrame = 0;
  if (IsEmpty(area->current)) return;
  ResourceArenaLink* first = area->current->next;
  ResourceArenaLink* last = area->current->prev;
  ResourceArenaLink* olderFirst = area->older->next;
  area->older->next = first;
  first->prev = area->older;
  last->next = olderFirst;
  olderFirst->prev = last;
  area->current->next = area->current->prev = area->current;
}

int32_t ResourceArenaEmpty() {
  if (!g_open) return 1;
  ResourceArenaModuleArea* area = Area();
  // Taken from the heads each time: a destroy callback may free others.
  for (ResourceArenaLink* head : {area->current, area->older})
    while (!IsEmpty(head)) Release(area, EntryOf(head->next));
  area->bytesInUse = 0;
  area->evictedThisFrame = 0;
  return 1;
}

uint32_t ResourceArenaBytesInUse() { return g_open ? Area()->bytesInUse : 0; }
uint32_t ResourceArenaBytesEvictedThisFrame() { return g_open ? Area()->evictedThisFrame : 0; }

size_t ResourceArenaModuleAreaSize() { return sizeof(ResourceArenaModuleArea); }

void* ResourceArenaModuleOpen(void* instance, int32_t offset, int32_t) {
  g_offset = offset;
  ResourceArenaModuleArea* area = new (Area()) ResourceArenaModuleArea{};
  area->arenaSize = g_engineInstance->resourceArenaSize;
  area->current = &area->lists[0];
  area->older = &area->lists[1];
  for (ResourceArenaLink& head : area->lists) head.next = head.prev = &head;
  if (area->arenaSize != 0) {
    const uint32_t size = area->arenaSize;
    const uint32_t overhead = kResourceArenaFirstBlock + kResourceArenaBlockHeader;
    const uint32_t usable = size > overhead ? (size - overhead) & ~31u : 0;
    if (usable < 32) {
      ErrorRaise(kPluginIdCore, kErrorResourceArena);
      return nullptr;
    }
    void* memory = EngineMalloc(size, kHintArena);
    if (memory == nullptr) {
      ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, size));
      return nullptr;
    }
    auto* heap = static_cast<ArenaHeap*>(memory);
    auto* first = reinterpret_cast<ArenaBlock*>(static_cast<uint8_t*>(memory) + kResourceArenaFirstBlock);
    *first = ArenaBlock{heap, nullptr, nullptr, usable, 0};
    *Links(first) = FreeLinks{nullptr, nullptr};
    *heap = ArenaHeap{first, first};
    area->heap = heap;
    area->capacity = usable;
  }
  g_open = true;
  return instance;
}

void* ResourceArenaModuleClose(void* instance, int32_t offset, int32_t) {
  g_offset = offset;
  ResourceArenaEmpty();
  ResourceArenaModuleArea* area = Area();
  if (area->heap != nullptr) EngineFree(area->heap);
  area->heap = nullptr;
  g_open = false;
  return instance;
}

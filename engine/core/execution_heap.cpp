// The execution heap of execution_heap.h. Blocks of a chunk form a list in
// address order; a free block knows its place in the free-block index so
// that taking it out of the index costs nothing.
#include "engine/core/execution_heap.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "engine/core/core_modules.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"

// Serves temporary blocks out of larger chunks and recycles them in place. ExecutionHeapAlloc
// looks through the free-block index for the best fit and adds a chunk when nothing fits; Take
// then splits off what the caller does not need, and ExecutionHeapFree merges a block with its
// free neighbours. A free block's freeIndex and its index entry refer to each other, and the entry
// repeats the block's size, so the two must change together. Nothing here locks, so calls on one
// heap must not overlap.
struct ExecutionHeapBlock {
  ExecutionHeapBlock* prev;
  ExecutionHeapBlock* next;
  size_t size;        // bytes behind the header
  int32_t freeIndex;  // place in the free-block index, -1 while in use
  int32_t reserved;
};
static_assert(sizeof(ExecutionHeapBlock) == kExecutionHeapBlockHeader, "block headers keep data 32-byte aligned");

namespace {

constexpr size_t kChunkAlignment = 128;
constexpr uint32_t kHintHeap = kHintEngine | kModulePipelines;
constexpr uint32_t kHintIndex = kHintArray | kHintObjectData | kModulePipelines;

// Adding 31 and clearing the low five bits gives the next multiple of 32: 33 becomes 64, and 64
// stays 64.
size_t RoundUp32(size_t size) { return (size + 31) & ~static_cast<size_t>(31); }

uint8_t* DataOf(ExecutionHeapBlock* block) { return reinterpret_cast<uint8_t*>(block + 1); }

bool IndexAdd(ExecutionHeap* heap, ExecutionHeapBlock* block) {
  if (heap->freeCount == heap->freeCapacity) {
    const int32_t capacity = heap->freeCapacity + 8;
    const size_t bytes = sizeof(ExecutionHeapFreeEntry) * static_cast<size_t>(capacity);
    // The old array stays in the heap until the new pointer is known to be valid, so a failed
    // growth leaves the index as it was.
    auto* grown = static_cast<ExecutionHeapFreeEntry*>(EngineRealloc(heap->freeBlocks, bytes, kHintIndex));
    if (grown == nullptr) {
      ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, bytes));
      return false;
    }
    heap->freeBlocks = grown;
    heap->freeCapacity = capacity;
  }
  block->freeIndex = heap->freeCount;
  heap->freeBlocks[heap->freeCount++] = ExecutionHeapFreeEntry{block->size, block};
  return true;
}

void IndexRemove(ExecutionHeap* heap, ExecutionHeapBlock* block) {
  const int32_t at = block->freeIndex;
  const int32_t last = --heap->freeCount;
  // The last entry moves into the gap, and the block it describes must learn its new place, or a
  // later removal would take out the wrong entry. The order of the index therefore means nothing.
  if (at != last) {
    heap->freeBlocks[at] = heap->freeBlocks[last];
    heap->freeBlocks[at].block->freeIndex = at;
  }
  block->freeIndex = -1;
}

ExecutionHeapChunk* AddChunk(ExecutionHeap* heap, size_t size) {
  // The extra 127 bytes let the first block move up to a 128-byte boundary wherever the allocation
  // starts, with `size` bytes still left behind it.
  const size_t bytes = sizeof(ExecutionHeapChunk) + kChunkAlignment - 1 + size;
  void* memory = EngineMalloc(bytes, kHintHeap);
  if (memory == nullptr) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, bytes));
    return nullptr;
  }
  auto* chunk = new (memory) ExecutionHeapChunk();
  const uintptr_t start = reinterpret_cast<uintptr_t>(chunk + 1);
  const uintptr_t aligned = (start + kChunkAlignment - 1) & ~static_cast<uintptr_t>(kChunkAlignment - 1);
  chunk->first = reinterpret_cast<ExecutionHeapBlock*>(aligned);
  chunk->size = size;
  *chunk->first = ExecutionHeapBlock{nullptr, nullptr, size - kExecutionHeapBlockHeader, -1, 0};
  // The chunk joins the heap's list only after this succeeds, so on failure freeing its memory
  // undoes everything.
  if (!IndexAdd(heap, chunk->first)) {
    EngineFree(memory);
    return nullptr;
  }
  chunk->next = heap->chunks;
  heap->chunks = chunk;
  return chunk;
}

// Takes `need` bytes from the front of a free block, leaving the rest free
// when it can hold a block of its own.
void* Take(ExecutionHeap* heap, ExecutionHeapBlock* block, size_t need) {
  IndexRemove(heap, block);
  // The rest must hold a header and at least 32 bytes of data. With 992 bytes free and a need of
  // 64, 896 stay free behind a new header; with 992 free and a need of 960, the caller gets all
  // 992.
  if (block->size >= need + kExecutionHeapBlockHeader + 32) {
    auto* rest = reinterpret_cast<ExecutionHeapBlock*>(DataOf(block) + need);
    *rest = ExecutionHeapBlock{block, block->next, block->size - need - kExecutionHeapBlockHeader, -1, 0};
    if (block->next != nullptr) block->next->prev = rest;
    block->next = rest;
    block->size = need;
    // Room for the index entry was there: the block just left it.
    IndexAdd(heap, rest);
  }
  ++heap->usedCount;
  return DataOf(block);
}

}  // namespace

ExecutionHeap* ExecutionHeapCreate(size_t size) {
  const size_t blockSize = RoundUp32(size < 1024 ? 1024 : size);
  void* memory = EngineMalloc(sizeof(ExecutionHeap), kHintHeap);
  if (memory == nullptr) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, sizeof(ExecutionHeap)));
    return nullptr;
  }
  auto* heap = new (memory) ExecutionHeap();
  heap->blockSize = blockSize;
  // A chunk's size includes its first header, so a heap made with 1024 offers 992 bytes in its
  // first block.
  if (AddChunk(heap, blockSize) == nullptr) {
    ExecutionHeapDestroy(heap);
    return nullptr;
  }
  return heap;
}

void ExecutionHeapDestroy(ExecutionHeap* heap) {
  if (heap == nullptr) return;
  for (ExecutionHeapChunk* chunk = heap->chunks; chunk != nullptr;) {
    // The link lives inside the chunk being freed, so it is read first.
    ExecutionHeapChunk* next = chunk->next;
    EngineFree(chunk);
    chunk = next;
  }
  EngineFree(heap->freeBlocks);
  EngineFree(heap);
}

void* ExecutionHeapAlloc(ExecutionHeap* heap, size_t size) {
  if (heap == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorNullArgument);
    return nullptr;
  }
  // Rounding a size this large would wrap.
  if (size > (SIZE_MAX >> 1)) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, size));
    return nullptr;
  }
  // A request for 0 bytes still gets a block of its own, 32 bytes long.
  const size_t need = RoundUp32(size == 0 ? 1 : size);
  ExecutionHeapBlock* best = nullptr;
  for (int32_t i = 0; i < heap->freeCount; ++i) {
    const ExecutionHeapFreeEntry& entry = heap->freeBlocks[i];
    // The smallest block that fits wins, and the first one found wins a tie. Comparing against
    // best->size relies on it matching the size in the entry.
    if (entry.size >= need && (best == nullptr || entry.size < best->size)) best = entry.block;
  }
  if (best == nullptr) {
    // A large request gets a chunk made to measure: with a blockSize of 1024, a need of 1024 plus
    // the header takes a chunk of 1056.
    const size_t chunkSize = need + kExecutionHeapBlockHeader > heap->blockSize ? need + kExecutionHeapBlockHeader
                                                                               : heap->blockSize;
    ExecutionHeapChunk* chunk = AddChunk(heap, chunkSize);
    if (chunk == nullptr) return nullptr;
    best = chunk->first;
  }
  return Take(heap, best, need);
}

void ExecutionHeapFree(ExecutionHeap* heap, void* data) {
  if (heap == nullptr || data == nullptr) return;
  auto* block = static_cast<ExecutionHeapBlock*>(data) - 1;
  // An index place of 0 or more means the block is already free, so usedCount must not drop again.
  if (block->freeIndex >= 0) return;
  --heap->usedCount;
  // The following block is absorbed first, so that a free block in front can then take over both
  // in one step. Freeing 64 bytes between free blocks of 96 and 128 gives 64 + 32 + 128 = 224,
  // then 96 + 32 + 224 = 352.
  if (block->next != nullptr && block->next->freeIndex >= 0) {
    ExecutionHeapBlock* next = block->next;
    IndexRemove(heap, next);
    block->size += kExecutionHeapBlockHeader + next->size;
    block->next = next->next;
    if (block->next != nullptr) block->next->prev = block;
  }
  if (block->prev != nullptr && block->prev->freeIndex >= 0) {
    ExecutionHeapBlock* prev = block->prev;
    prev->size += kExecutionHeapBlockHeader + block->size;
    prev->next = block->next;
    if (prev->next != nullptr) prev->next->prev = prev;
    // The block in front is already indexed and keeps its place; only the size copied into its
    // entry has to follow.
    heap->freeBlocks[prev->freeIndex].size = prev->size;
    return;
  }
  // A failed growth of the index leaves the block out of use until the
  // next reset; the failure is raised.
  IndexAdd(heap, block);
}

void ExecutionHeapReset(ExecutionHeap* heap) {
  if (heap == nullptr) return;
  // Old entries are dropped without being visited, since the headers they point to vanish into the
  // single block of each chunk. Data handed out before a reset must not be used or freed after it.
  heap->freeCount = 0;
  heap->usedCount = 0;
  for (ExecutionHeapChunk* chunk = heap->chunks; chunk != nullptr; chunk = chunk->next) {
    *chunk->first = ExecutionHeapBlock{nullptr, nullptr, chunk->size - kExecutionHeapBlockHeader, -1, 0};
    IndexAdd(heap, chunk->first);
  }
}

bool ExecutionHeapHasAllocations(const ExecutionHeap* heap) { return heap != nullptr && heap->usedCount > 0; }

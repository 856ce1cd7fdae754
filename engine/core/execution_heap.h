// The execution heap: where pipeline nodes take temporary blocks while a
// pipeline runs. It is reset between runs rather than freed, so a frame's
// drawing allocates from the memory functions only when a run needs more
// than the heap has ever held. Chunks come from the memory functions; the
// blocks inside carry a header and freed blocks merge with free
// neighbours and are kept in an index of free blocks.
#pragma once

#include <cstddef>
#include <cstdint>

struct ExecutionHeapBlock;

struct ExecutionHeapChunk {
  ExecutionHeapChunk* next = nullptr;
  ExecutionHeapBlock* first = nullptr;  // at the first 128-byte boundary of the chunk
  size_t size = 0;                      // bytes from `first` on
};

struct ExecutionHeapFreeEntry {
  size_t size = 0;
  ExecutionHeapBlock* block = nullptr;
};

struct ExecutionHeap {
  size_t blockSize = 0;  // a chunk's usable size
  ExecutionHeapChunk* chunks = nullptr;
  ExecutionHeapFreeEntry* freeBlocks = nullptr;
  int32_t freeCount = 0;
  int32_t freeCapacity = 0;
  int32_t usedCount = 0;  // blocks handed out
};

enum : uint32_t { kExecutionHeapBlockHeader = 32 };

// max(size, 1024) rounded up to 32; null with 0x80000013 when out of memory.
ExecutionHeap* ExecutionHeapCreate(size_t size);
void ExecutionHeapDestroy(ExecutionHeap* heap);
// A block of at least `size` bytes (rounded up to 32), from a free block or
// a new chunk; null with 0x80000013.
void* ExecutionHeapAlloc(ExecutionHeap* heap, size_t size);
void ExecutionHeapFree(ExecutionHeap* heap, void* block);
// Every chunk becomes one free block again.
void ExecutionHeapReset(ExecutionHeap* heap);
bool ExecutionHeapHasAllocations(const ExecutionHeap* heap);

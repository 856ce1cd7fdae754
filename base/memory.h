// The allocation wrappers behind every allocation of the system: the C
// heap under one lock. operator new (every form) is SafeCalloc(1, size), so
// every object starts with all bytes zero; when the heap is exhausted it
// prints "out of memory" and aborts, since no caller of new checks for
// null. SafeMalloc, SafeCalloc, SafeRealloc and MemAlloc return null on
// failure for the callers that do check. The lock is re-entrant for the
// thread that holds it, so a signal handler that interrupts an allocation
// may allocate too.
#pragma once

#include <cstddef>
#include <cstdint>

void* SafeMalloc(size_t size);
void* SafeCalloc(size_t count, size_t size);
void* SafeRealloc(void* block, size_t size);
void SafeFree(void* block);

void* MemAlloc(size_t size);
void MemFree(void* block);

// How many blocks SafeMalloc has handed out since start-up.
uint64_t SafeMallocCount();

// The memory layer: the installed memory-function table and its C-heap
// defaults.
#include "engine/core/memory.h"

#include <cstdlib>

#include "engine/core/free_list.h"

namespace {

void* DefaultAllocate(size_t size, uint32_t) { return std::malloc(size); }
void DefaultFree(void* block) { std::free(block); }
void* DefaultReallocate(void* block, size_t size, uint32_t) { return std::realloc(block, size); }
void* DefaultAllocateZeroed(size_t count, size_t size, uint32_t) { return std::calloc(count, size); }

const MemoryFunctionTable kDefaultFunctions = {DefaultAllocate, DefaultFree, DefaultReallocate,
                                               DefaultAllocateZeroed};

}  // namespace

const MemoryFunctionTable* MemoryDefaultFunctions() { return &kDefaultFunctions; }

int MemoryOpen(const MemoryFunctionTable* table) {
  // A table with a missing function would crash the first caller of it.
  if (table != nullptr && (table->allocate == nullptr || table->free == nullptr || table->reallocate == nullptr ||
                           table->allocateZeroed == nullptr))
    return 0;
  g_engineInstance->memoryFunctions = table != nullptr ? *table : kDefaultFunctions;
  FreeListLayerOpen();
  return 1;
}

void MemoryClose() { FreeListLayerClose(); }

MemoryFunctionTable* MemoryGetFunctions() { return &g_engineInstance->memoryFunctions; }

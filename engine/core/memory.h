// The engine's memory layer: the installed MemoryFunctionTable (the C heap
// when none is given) behind every allocation of the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/engine_instance.h"
#include "engine/core/memory_functions.h"

// Copies the caller's functions into the instance (null installs the C
// heap) and creates the free list of free-list headers.
int MemoryOpen(const MemoryFunctionTable* table);
// Destroys every free list still on the chain, then the header list.
void MemoryClose();
MemoryFunctionTable* MemoryGetFunctions();
// The C heap's functions, hints ignored.
const MemoryFunctionTable* MemoryDefaultFunctions();

inline void* EngineMalloc(size_t size, uint32_t hint) {
  return g_engineInstance->memoryFunctions.allocate(size, hint);
}
inline void EngineFree(void* block) { g_engineInstance->memoryFunctions.free(block); }
inline void* EngineRealloc(void* block, size_t size, uint32_t hint) {
  return g_engineInstance->memoryFunctions.reallocate(block, size, hint);
}
inline void* EngineCalloc(size_t count, size_t size, uint32_t hint) {
  return g_engineInstance->memoryFunctions.allocateZeroed(count, size, hint);
}

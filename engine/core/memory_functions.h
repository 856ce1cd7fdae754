// The engine's replaceable memory functions. Every allocation of the engine
// goes through the table installed at engine initialisation; the hint names
// the object type (low 16 bits) and a duration class (bits 16 to 23), and
// array storage sets bit 24. The default functions ignore the hint.
#pragma once

#include <cstddef>
#include <cstdint>

struct MemoryFunctionTable {
  void* (*allocate)(size_t size, uint32_t hint);
  void (*free)(void* block);
  void* (*reallocate)(void* block, size_t size, uint32_t hint);
  void* (*allocateZeroed)(size_t count, size_t size, uint32_t hint);
};

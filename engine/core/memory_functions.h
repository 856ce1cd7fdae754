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

// Duration classes of the hint (bits 16 to 23) and the array-storage bit.
enum : uint32_t {
  kHintTemporary = 0x10000,   // freed again within the same operation
  kHintObjectData = 0x30000,  // owned by an object: array storage, strings read from streams
  kHintEngine = 0x40000,      // lives while the engine is open
  kHintArray = 0x1000000,     // array storage
  kHintDurationMask = 0xFF0000,
};

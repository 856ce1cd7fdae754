// Growable arrays: creation, growth and destruction.
#include "engine/core/engine_array.h"

#include "engine/core/errors.h"
#include "engine/core/memory.h"

// Keeps an array as two heap blocks, a header and its entry storage, which are created together,
// enlarged when the inline append finds no room, and freed together. Growth may move the storage,
// so entry pointers taken earlier must be fetched again.
EngineArray* ArrayCreate(size_t entrySize, uint32_t hint) {
  if (entrySize == 0 || entrySize > SIZE_MAX / kEngineArrayInitialCapacity) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  auto* array = static_cast<EngineArray*>(EngineMalloc(sizeof(EngineArray), kHintObjectData));
  if (array == nullptr) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, sizeof(EngineArray)));
    return nullptr;
  }
  const size_t bytes = kEngineArrayInitialCapacity * entrySize;
  array->base = static_cast<uint8_t*>(EngineMalloc(bytes, hint | kHintArray));
  if (array->base == nullptr) {
    EngineFree(array);
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, bytes));
    return nullptr;
  }
  array->count = 0;
  array->capacity = kEngineArrayInitialCapacity;
  array->entrySize = entrySize;
  return array;
}

void* ArrayGrowAndAppend(EngineArray* array, uint32_t hint) {
  // Capacity 20 grows by 5 to 25, then by 6 to 31; below 4 the quarter rounds to 0.
  const size_t step = array->capacity / 4 == 0 ? 1 : array->capacity / 4;
  // Dividing avoids the overflow being tested for; ArrayCreate refuses entry size 0, so the
  // divisor is non-zero.
  if (array->capacity > SIZE_MAX - step || array->capacity + step > SIZE_MAX / array->entrySize) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  const size_t capacity = array->capacity + step;
  // Held apart from base, so a failed reallocation doesn't lose the old block.
  void* grown = EngineRealloc(array->base, capacity * array->entrySize, hint | kHintArray);
  if (grown == nullptr) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, capacity * array->entrySize));
    return nullptr;
  }
  array->base = static_cast<uint8_t*>(grown);
  array->capacity = capacity;
  return array->base + array->entrySize * array->count++;
}

int ArrayDestroy(EngineArray* array) {
  if (array == nullptr) return 1;
  // Storage goes first, because its address is read from the header.
  if (array->base != nullptr && array->capacity != 0) EngineFree(array->base);
  EngineFree(array);
  return 1;
}

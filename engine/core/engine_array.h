// The engine's growable arrays: one block of capacity x entry size bytes
// that grows by a quarter when full. Appending is inline; only growth
// leaves the caller.
#pragma once

#include <cstddef>
#include <cstdint>

struct EngineArray {
  uint8_t* base = nullptr;
  size_t count = 0;
  size_t capacity = 0;
  size_t entrySize = 0;
};

enum : size_t { kEngineArrayInitialCapacity = 20 };

EngineArray* ArrayCreate(size_t entrySize, uint32_t hint);
int ArrayDestroy(EngineArray* array);
// Grows the storage by a quarter (at least one entry); null (with
// 0x80000013 raised) leaves the array as it was.
void* ArrayGrowAndAppend(EngineArray* array, uint32_t hint);

inline void* ArrayAppend(EngineArray* array, uint32_t hint) {
  if (array->count == array->capacity) return ArrayGrowAndAppend(array, hint);
  return array->base + array->entrySize * array->count++;
}
inline void ArrayRemoveLast(EngineArray* array, size_t n) { array->count = n > array->count ? 0 : array->count - n; }
inline size_t ArrayGetCount(const EngineArray* array) { return array->count; }
inline void* ArrayGetEntry(const EngineArray* array, size_t i) { return array->base + array->entrySize * i; }
inline void* ArrayGetBase(const EngineArray* array) { return array->base; }
inline void* ArrayGetEnd(const EngineArray* array) { return array->base + array->entrySize * array->count; }

// The resource arena: one block, sized at EngineInit, in which the device
// caches data it builds for objects (vertex data and the like). Entries
// live on two lists, those used in the current frame and the older ones
// (most recently used first); when the block is full the least recently
// used entry is evicted, its owner's reference cleared and its destroy
// callback run. Entries sit in blocks on 32-byte steps from the start of
// the arena, each behind a 32-byte block header.
#pragma once

#include <cstddef>
#include <cstdint>

struct ResourceArenaEntry;

typedef void (*ResourceArenaDestroy)(ResourceArenaEntry* entry);

struct ResourceArenaLink {
  ResourceArenaLink* next = nullptr;
  ResourceArenaLink* prev = nullptr;
};

// The entry header; the data follows it (ResourceArenaData).
struct ResourceArenaEntry {
  ResourceArenaLink link;  // both null when the entry lives outside the arena
  uint32_t size = 0;       // bytes of data
  void* owner = nullptr;
  ResourceArenaEntry** ownerSlot = nullptr;  // the owner's reference, cleared when the entry goes
  ResourceArenaDestroy destroy = nullptr;
};

inline void* ResourceArenaData(ResourceArenaEntry* entry) { return entry + 1; }

enum : uint32_t {
  kResourceArenaBlockHeader = 32,
  // The arena's own record takes the first 32 bytes of the block.
  kResourceArenaFirstBlock = 32,
};

// An entry of `size` data bytes; evicts the least recently used entries
// until it fits. Null with {1, 12} when it cannot fit even in an empty
// arena (nothing is evicted then) or when there is no arena.
ResourceArenaEntry* ResourceArenaAlloc(void* owner, ResourceArenaEntry** ownerSlot, uint32_t size,
                                       ResourceArenaDestroy destroy);
// Destroy callback, owner's reference cleared, block given back.
int32_t ResourceArenaFree(ResourceArenaEntry* entry);
// Makes the entry the most recently used one of the current frame.
ResourceArenaEntry* ResourceArenaTouch(ResourceArenaEntry* entry);
// The current frame's entries become the most recent of the older ones.
void ResourceArenaNextFrame();
int32_t ResourceArenaEmpty();

// For tests and statistics.
uint32_t ResourceArenaBytesInUse();
uint32_t ResourceArenaBytesEvictedThisFrame();

// Module 0x40B.
size_t ResourceArenaModuleAreaSize();
void* ResourceArenaModuleOpen(void* instance, int32_t offset, int32_t size);
void* ResourceArenaModuleClose(void* instance, int32_t offset, int32_t size);

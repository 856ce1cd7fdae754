// The locked heap wrappers and the zero-filling global operator new.
#include "base/memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Constant-initialised, so it exists before the first static constructor
// allocates.
std::mutex g_allocationLock;
std::atomic<uint64_t> g_mallocCount{0};

[[noreturn]] void OutOfMemory() {
  std::fputs("out of memory\n", stderr);
  std::abort();
}

void* NewBlock(size_t size) {
  void* block = SafeCalloc(1, size == 0 ? 1 : size);
  if (block == nullptr) OutOfMemory();
  return block;
}

void* NewAlignedBlock(size_t size, std::align_val_t alignment) {
  const size_t align = static_cast<size_t>(alignment);
  const size_t rounded = (size + align - 1) / align * align;
  void* block = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_allocationLock);
    block = std::aligned_alloc(align, rounded == 0 ? align : rounded);
  }
  if (block == nullptr) OutOfMemory();
  std::memset(block, 0, rounded == 0 ? align : rounded);
  return block;
}


}  // namespace

void* SafeMalloc(size_t size) {
  std::lock_guard<std::mutex> lock(g_allocationLock);
  ++g_mallocCount;
  return std::malloc(size);
}

void* SafeCalloc(size_t count, size_t size) {
  std::lock_guard<std::mutex> lock(g_allocationLock);
  return std::calloc(count, size);
}

void* SafeRealloc(void* block, size_t size) {
  std::lock_guard<std::mutex> lock(g_allocationLock);
  return std::realloc(block, size);
}

void SafeFree(void* block) {
  std::lock_guard<std::mutex> lock(g_allocationLock);
  std::free(block);
}

void* MemAlloc(size_t size) { return SafeMalloc(size); }
void MemFree(void* block) { SafeFree(block); }
uint64_t SafeMallocCount() { return g_mallocCount.load(); }


void* operator new(size_t size) { return NewBlock(size); }
void* operator new[](size_t size) { return NewBlock(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return SafeCalloc(1, size == 0 ? 1 : size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return SafeCalloc(1, size == 0 ? 1 : size); }
void* operator new(size_t size, std::align_val_t alignment) { return NewAlignedBlock(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return NewAlignedBlock(size, alignment); }

void operator delete(void* block) noexcept { SafeFree(block); }
void operator delete[](void* block) noexcept { SafeFree(block); }
void operator delete(void* block, size_t) noexcept { SafeFree(block); }
void operator delete[](void* block, size_t) noexcept { SafeFree(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { SafeFree(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { SafeFree(block); }
void operator delete(void* block, std::align_val_t) noexcept { SafeFree(block); }
void operator delete[](void* block, std::align_val_t) noexcept { SafeFree(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { SafeFree(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { SafeFree(block); }

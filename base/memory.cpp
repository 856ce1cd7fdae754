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

// Whether this thread is inside the lock. The lock is re-entrant for the
// thread that holds it, as a critical section is: a signal handler that
// interrupts an allocation and allocates itself (a fault or timeout report)
// goes straight to the C heap instead of waiting for the lock its own
// thread holds. The mark is set before the lock is taken and cleared after
// it is given back, so there is no moment at which the holder would wait
// for itself. A plain thread_local: the first allocation needs no set-up.
thread_local bool t_insideAllocationLock = false;

class AllocationGuard {
 public:
  AllocationGuard() : owner_(!t_insideAllocationLock) {
    if (!owner_) return;
    t_insideAllocationLock = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);  // marked before taken
    g_allocationLock.lock();
  }
  ~AllocationGuard() {
    if (!owner_) return;
    g_allocationLock.unlock();
    std::atomic_signal_fence(std::memory_order_seq_cst);  // given back before unmarked
    t_insideAllocationLock = false;
  }
  AllocationGuard(const AllocationGuard&) = delete;
  AllocationGuard& operator=(const AllocationGuard&) = delete;

 private:
  const bool owner_;
};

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
    AllocationGuard lock;
    block = std::aligned_alloc(align, rounded == 0 ? align : rounded);
  }
  if (block == nullptr) OutOfMemory();
  std::memset(block, 0, rounded == 0 ? align : rounded);
  return block;
}


}  // namespace

void* SafeMalloc(size_t size) {
  AllocationGuard lock;
  ++g_mallocCount;
  return std::malloc(size);
}

void* SafeCalloc(size_t count, size_t size) {
  AllocationGuard lock;
  return std::calloc(count, size);
}

void* SafeRealloc(void* block, size_t size) {
  AllocationGuard lock;
  return std::realloc(block, size);
}

void SafeFree(void* block) {
  AllocationGuard lock;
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

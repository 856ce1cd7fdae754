// The allocation lock is re-entrant for the thread that holds it: a signal
// handler that interrupts an allocation and allocates itself (as a fault or
// timeout report does) gets its blocks instead of waiting forever for the
// lock its own thread holds. The signal is raised from inside the C heap,
// while the lock is held: through the sanitizer's allocation hook, or, in a
// build without the sanitizer, through calloc itself (operator new's path).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "base/memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define ALLOCATION_TEST_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ALLOCATION_TEST_SANITIZER 1
#endif
#endif

namespace {

std::atomic<bool> g_raiseInsideTheHeap{false};
volatile sig_atomic_t g_handlerAllocated = 0;

void InsideTheHeap() {
  if (g_raiseInsideTheHeap.exchange(false)) std::raise(SIGUSR1);
}

void AllocatingHandler(int) {
  // operator new and every wrapper, as a report that builds a file name and
  // a line and frees them again would.
  void* object = ::operator new(100);
  void* raw = SafeMalloc(64);
  raw = SafeRealloc(raw, 256);
  void* zeroed = SafeCalloc(4, 8);
  const bool ok = object != nullptr && static_cast<unsigned char*>(object)[99] == 0 && raw != nullptr &&
                  zeroed != nullptr;
  SafeFree(zeroed);
  SafeFree(raw);
  ::operator delete(object);
  g_handlerAllocated = ok ? 1 : 0;
}

}  // namespace

#ifdef ALLOCATION_TEST_SANITIZER
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                          void (*)(const volatile void*));
namespace {
void OnAllocate(const volatile void*, size_t) { InsideTheHeap(); }
void OnFree(const volatile void*) {}
bool InstallHeapProbe() { return __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) != 0; }
}  // namespace
#else
// The C library's own calloc, which this one stands in front of.
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* calloc(size_t count, size_t size) {
  void* block = __libc_calloc(count, size);
  InsideTheHeap();
  return block;
}
namespace {
bool InstallHeapProbe() { return true; }
}  // namespace
#endif

TEST(Memory, SignalHandlerAllocatesWhileItsThreadHoldsTheLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child ends 0 when the handler got its blocks and the lock is free
  // again for another thread; a handler left waiting for its own thread's
  // lock is ended by the alarm.
  EXPECT_EXIT(
      {
        alarm(30);
        std::signal(SIGUSR1, AllocatingHandler);
        if (!InstallHeapProbe()) std::exit(3);
        g_raiseInsideTheHeap = true;
        void* block = SafeCalloc(1, 48);  // the signal arrives inside this call
        if (block == nullptr || g_raiseInsideTheHeap) std::exit(4);
        SafeFree(block);
        if (g_handlerAllocated != 1) std::exit(5);
        std::thread([] { SafeFree(SafeCalloc(1, 16)); }).join();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

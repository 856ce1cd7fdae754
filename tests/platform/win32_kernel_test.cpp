// Critical sections, clocks (real and virtual), events across threads.
#include <gtest/gtest.h>

#include <thread>

#include "platform/win32/win32.h"

// Exercises the Win32 lock, clock and event calls, with real threads where exclusion or waking
// matters. The clock mode outlives the call that sets it, so each test that makes the clock
// virtual restores the real one before it ends.
TEST(Win32Kernel, CriticalSectionIsRecursiveAndExclusive) {
  CRITICAL_SECTION section{};
  InitializeCriticalSection(&section);
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      EnterCriticalSection(&section);
      // Entering twice needs a recursive lock and two leaves. The counter is a plain int, so the
      // total relies on the lock.
      EnterCriticalSection(&section);
      ++counter;
      LeaveCriticalSection(&section);
      LeaveCriticalSection(&section);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 20000);
  DeleteCriticalSection(&section);
}

TEST(Win32Kernel, VirtualClockDrivesCounterTimeAndSleep) {
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 1000000000);

  platform::ClockSetVirtual(true);
  LARGE_INTEGER start{}, end{};
  QueryPerformanceCounter(&start);
  const DWORD ms = timeGetTime();
  Sleep(250);  // advances, does not sleep
  // The argument is in nanoseconds: 250 ms slept plus 20 ms here make 270000000.
  platform::ClockAdvance(20000000);
  QueryPerformanceCounter(&end);
  EXPECT_EQ(end.QuadPart - start.QuadPart, 270000000);
  EXPECT_EQ(timeGetTime() - ms, 270u);
  platform::ClockSetVirtual(false);

  QueryPerformanceCounter(&start);
  Sleep(2);
  QueryPerformanceCounter(&end);
  // Only a lower bound holds, since a real sleep may overrun.
  EXPECT_GE(end.QuadPart - start.QuadPart, 2000000);
}

// A run on the virtual clock reads the same milliseconds however long the
// process has been up, so what is seeded from them replays identically.
TEST(Win32Kernel, VirtualMillisecondsAreTheVirtualReadingAlone) {
  // Milliseconds round down, 16667000 giving 16. The last reading is 2^32 ms, which wraps to 0 in
  // a DWORD.
  const struct {
    uint64_t reading;  // nanoseconds
    DWORD ms;
  } rows[] = {{0, 0}, {16667000, 16}, {5000000000ull, 5000}, {4294967296000000ull, 0}};
  platform::ClockSetVirtual(true);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reading);
    platform::ClockSetVirtualReading(row.reading);
    EXPECT_EQ(timeGetTime(), row.ms);
  }
  platform::ClockSetVirtual(false);
}

TEST(Win32Kernel, ManualResetEventReleasesAWaiter) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The event stays set, so it does not matter whether the thread sets it before or after the wait
  // begins.
  std::thread setter([event] { SetEvent(event); });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // stays set
  ResetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 1), WAIT_TIMEOUT);
  CloseHandle(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
}

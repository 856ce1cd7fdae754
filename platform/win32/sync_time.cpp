// Events, critical sections, clocks and diagnostics.
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/win32/kernel_objects.h"
#include "platform/win32/win32.h"

using platform::EventObject;
using platform::KernelObject;

namespace {

EventObject* LookUpEvent(HANDLE event) {
  return static_cast<EventObject*>(platform::LookUpHandle(event, KernelObject::Kind::kEvent));
}

std::atomic<bool> g_virtualClock{false};
std::atomic<uint64_t> g_virtualNanoseconds{0};

uint64_t RealNanoseconds() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t NowNanoseconds() {
  return g_virtualClock.load() ? g_virtualNanoseconds.load() : RealNanoseconds();
}

// timeGetTime counts from the first time anyone asked, like a system that
// was just started; it wraps after 49.7 days as the real one does.
uint64_t ProcessStart() {
  static const uint64_t start = RealNanoseconds();
  return start;
}

std::recursive_mutex* MutexOf(CRITICAL_SECTION* section) {
  return std::launder(reinterpret_cast<std::recursive_mutex*>(section->storage));
}

}  // namespace

HANDLE CreateEventA(SECURITY_ATTRIBUTES* /*security*/, BOOL manualReset, BOOL initialState, LPCSTR /*name*/) {
  auto* event = new EventObject();
  event->manualReset = manualReset != FALSE;
  event->signalled = initialState != FALSE;
  return platform::RegisterHandle(event);
}

BOOL SetEvent(HANDLE handle) {
  EventObject* event = LookUpEvent(handle);
  if (event == nullptr) return FALSE;
  {
    std::lock_guard<std::mutex> lock(event->lock);
    event->signalled = true;
  }
  event->changed.notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  EventObject* event = LookUpEvent(handle);
  if (event == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(event->lock);
  event->signalled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  EventObject* event = LookUpEvent(handle);
  if (event == nullptr) return WAIT_FAILED;
  std::unique_lock<std::mutex> lock(event->lock);
  auto ready = [event] { return event->signalled; };
  if (milliseconds == INFINITE) {
    event->changed.wait(lock, ready);
  } else if (!event->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
    return WAIT_TIMEOUT;
  }
  if (!event->manualReset) event->signalled = false;
  return WAIT_OBJECT_0;
}

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  new (section->storage) std::recursive_mutex();
  section->initialised = true;
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
  if (!section->initialised) return;
  MutexOf(section)->~recursive_mutex();
  section->initialised = false;
}

void EnterCriticalSection(CRITICAL_SECTION* section) { MutexOf(section)->lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* section) { MutexOf(section)->unlock(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) return FALSE;
  count->QuadPart = static_cast<int64_t>(NowNanoseconds());
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) return FALSE;
  frequency->QuadPart = 1000000000;
  return TRUE;
}

// Under the virtual clock the reading is the virtual time itself: counting
// from the real start would mix the two clocks, and everything seeded from
// this reading (the game's random numbers) would differ from run to run.
DWORD timeGetTime() {
  if (g_virtualClock.load()) return static_cast<DWORD>(g_virtualNanoseconds.load() / 1000000ull);
  // The start is fixed before the clock is read: on the first call the
  // other order would read "now" before the start and wrap to 49 days.
  const uint64_t start = ProcessStart();
  return static_cast<DWORD>((RealNanoseconds() - start) / 1000000ull);
}

void Sleep(DWORD milliseconds) {
  if (g_virtualClock.load()) {
    g_virtualNanoseconds += static_cast<uint64_t>(milliseconds) * 1000000ull;
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void OutputDebugStringA(LPCSTR text) {
  if (text != nullptr) std::fputs(text, stderr);
}

namespace platform {

void ClockSetVirtual(bool enabled) {
  // The virtual clock carries on from the real one, so time never runs back.
  ProcessStart();
  if (enabled && !g_virtualClock.load()) g_virtualNanoseconds = RealNanoseconds();
  g_virtualClock = enabled;
}

bool ClockIsVirtual() { return g_virtualClock.load(); }

void ClockAdvance(uint64_t nanoseconds) { g_virtualNanoseconds += nanoseconds; }

void ClockSetVirtualReading(uint64_t nanoseconds) { g_virtualNanoseconds = nanoseconds; }

int64_t CalendarSeconds() {
  if (g_virtualClock.load()) return static_cast<int64_t>(g_virtualNanoseconds.load() / 1000000000ull);
  return static_cast<int64_t>(time(nullptr));
}

}  // namespace platform

// The one-shot multimedia timer: each event waits on its own (detached)
// thread and calls back there unless it was killed first.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dsound/mmsystem.h"

namespace {

// A set call and a kill call meet in a map from id to shared Timer; the waiting thread keeps its
// own reference, so a kill can drop the entry while that thread still sleeps on it.
struct Timer {
  std::mutex lock;
  std::condition_variable killed;
  bool cancelled = false;
};

std::mutex g_timersLock;
std::map<UINT, std::shared_ptr<Timer>> g_timers;
// Starts at 1 because timeSetEvent returns 0 for failure.
UINT g_nextId = 1;

}  // namespace

MMRESULT timeSetEvent(UINT delayMs, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT event) {
  if (callback == nullptr || event != TIME_ONESHOT) return 0;
  auto timer = std::make_shared<Timer>();
  std::lock_guard<std::mutex> hold(g_timersLock);
  const UINT id = g_nextId++;
  g_timers[id] = timer;
  std::thread([timer, id, delayMs, callback, user] {
    {
      std::unique_lock<std::mutex> wait(timer->lock);
      // True only when cancelled, even if the kill came before the wait began; the kill has
      // already erased the entry.
      if (timer->killed.wait_for(wait, std::chrono::milliseconds(delayMs), [&] { return timer->cancelled; })) return;
    }
    // Runs with no lock held, so the callback may itself set or kill timers. A kill arriving now
    // still finds the entry and reports success, but does not stop or await the callback.
    callback(id, 0, user, 0, 0);
    std::lock_guard<std::mutex> hold(g_timersLock);
    g_timers.erase(id);
  }).detach();
  return id;
}

MMRESULT timeKillEvent(UINT id) {
  std::shared_ptr<Timer> timer;
  {
    std::lock_guard<std::mutex> hold(g_timersLock);
    auto found = g_timers.find(id);
    if (found == g_timers.end()) return TIMERR_NOCANDO;
    timer = found->second;
    g_timers.erase(found);
  }
  {
    std::lock_guard<std::mutex> hold(timer->lock);
    timer->cancelled = true;
  }
  timer->killed.notify_all();
  return TIMERR_NOERROR;
}

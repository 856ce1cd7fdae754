// ShellRequestQueue (g_shellRequests): requests to hand a file or a program
// to the desktop's shell (edit, open, run with arguments, print), run one
// per main-loop pass while the window is in front. Nothing in the game adds
// one, so the queue stays empty and RunNext answers false; the main loop's
// wait after a launch stands on it all the same.
//
// A full queue (10) refuses the next request, which is then dropped, and
// kind 2, which launches nothing, counts as a failure, so the main loop
// never waits for a window that will not come.
#pragma once

#include <cstdint>
#include <string>

#include "base/ring_queue.h"

class ShellRequestQueue {
 public:
  static constexpr uint32_t kCapacity = 10;
  enum Kind : int32_t { kEdit = 0, kOpen = 1, kNothing = 2, kRun = 3, kPrint = 4, kNone = 5 };

  ShellRequestQueue() = default;
  ~ShellRequestQueue();
  ShellRequestQueue(const ShellRequestQueue&) = delete;
  ShellRequestQueue& operator=(const ShellRequestQueue&) = delete;

  // Each copies its texts; false (and nothing queued) when the queue is
  // full or a text is missing.
  bool AddEdit(const char* path) { return Add(kEdit, path, nullptr); }
  bool AddOpen(const char* path) { return Add(kOpen, path, nullptr); }
  bool AddRun(const char* path, const char* arguments) { return Add(kRun, path, arguments); }
  bool AddPrint(const char* path) { return Add(kPrint, path, nullptr); }
  // Takes the oldest request and hands it to the shell; true when one was
  // taken and the shell reported success (an answer above 32).
  bool RunNext();
  uint32_t Count() const { return queue_.Count(); }
  bool IsBusy() const { return busy_ != 0; }
  // The full path of the last request run: the path itself when it names
  // a drive (holds a ':'), else the current directory, "\" and the path.
  const std::string& GetLastFullPath() const { return lastFullPath_; }

  // Tests and the kinds no adder makes.
  bool Add(int32_t kind, const char* path, const char* arguments);

 private:
  struct Request {
    int32_t kind = kNone;
    std::string path;
    std::string arguments;
    bool hasArguments = false;
  };

  Brin::RingQueue<Request*, kCapacity> queue_;
  uint8_t busy_ = 0;
  std::string lastFullPath_;
};

extern ShellRequestQueue g_shellRequests;

#include "shell/slice_clock.h"

#include "platform/win32/win32.h"
#include "script_vm/menu_interpreter.h"

namespace {

// The virtual clock's microseconds: one at the start of each slice and one
// for each instruction a slice runs to its end.
uint64_t g_virtualMicroseconds = 0;

// On the virtual clock a slice of N milliseconds runs until the clock
// reaches the N-th millisecond boundary after the millisecond it started
// in; the interpreter counts the instructions down itself rather than
// reading the clock after each.
class VirtualSliceCounter : public CMenuInterpreter::SliceCounter {
 public:
  bool Begin(uint32_t budgetMs, uint64_t* instructions) override {
    if (!platform::ClockIsVirtual()) return false;
    const uint64_t start = g_virtualMicroseconds++;
    const uint32_t startMs = static_cast<uint32_t>(start / kSliceInstructionsPerMs);
    // A slice whose end would pass the clock's last millisecond runs nothing.
    const bool runs = static_cast<uint32_t>(startMs + budgetMs) > startMs;
    *instructions = runs ? uint64_t{budgetMs} * kSliceInstructionsPerMs - start % kSliceInstructionsPerMs : 0;
    return true;
  }
  void End(uint64_t ran) override { g_virtualMicroseconds += ran; }
};

VirtualSliceCounter g_virtualSlices;

}  // namespace

uint32_t SliceClockRead(void*) {
  if (platform::ClockIsVirtual()) return static_cast<uint32_t>(g_virtualMicroseconds++ / kSliceInstructionsPerMs);
  return timeGetTime();
}

void SliceClockInstall(CMenuInterpreter* interpreter) {
  if (interpreter == nullptr) return;
  interpreter->SetClock(SliceClockRead, nullptr);
  interpreter->SetSliceCounter(&g_virtualSlices);
}

void SliceClockRestart() { g_virtualMicroseconds = 0; }

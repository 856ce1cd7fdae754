#include "shell/slice_clock.h"

#include "platform/win32/win32.h"
#include "script_vm/menu_interpreter.h"

namespace {

// Microseconds of the virtual clock's slices, one a reading.
uint64_t g_virtualReadings = 0;

}  // namespace

uint32_t SliceClockRead(void*) {
  if (platform::ClockIsVirtual()) return static_cast<uint32_t>(g_virtualReadings++ / kSliceInstructionsPerMs);
  return timeGetTime();
}

void SliceClockInstall(CMenuInterpreter* interpreter) {
  if (interpreter != nullptr) interpreter->SetClock(SliceClockRead, nullptr);
}

void SliceClockRestart() { g_virtualReadings = 0; }

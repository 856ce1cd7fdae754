// The four time-slice slots and their cursor.
#include "frontend/time_sliced_functions.h"

#include <cstring>

#include "frontend/menu_run.h"
#include "frontend/menu_script_handler.h"
#include "script_vm/menu_interpreter.h"
#include "base/float_convert.h"
#include "base/platform.h"

namespace {

// One started slice function with the state it carries from one RunSlice call to the next. The
// slot keeps function and elapsed after active is cleared, so ELAPSED can still answer for a
// finished run.
struct TimeSlicedSlot {
  int32_t function = -1;
  alignas(8) uint8_t state[1024] = {};
  uint32_t slice = 0;
  uint32_t elapsed = 0;
  uint8_t active = 0;
};

TimeSlicedSlot g_slots[4];
uint32_t g_cursor = 0;

}  // namespace

void TimeSlicedReset() {
  for (TimeSlicedSlot& slot : g_slots) slot = TimeSlicedSlot();
  g_cursor = 0;
}

// An index from 4 up returns false and leaves the outputs untouched. The pointers are written
// without a check, so all three must be given.
bool TimeSlicedSlotInfo(uint32_t i, bool* active, int32_t* function, uint32_t* elapsed) {
  if (i >= 4) return false;
  *active = g_slots[i].active != 0;
  *function = g_slots[i].function;
  *elapsed = g_slots[i].elapsed;
  return true;
}

int32_t TimeSlicedFunctions(CMenuInterpreter& vm, int32_t function) {
  const char* name = vm.GetOperandText(0);
  switch (function) {
    case TIMESLICED_START: {
      // The cursor moves on before it looks, so the first start lands in
      // slot 1; with every slot busy it comes back to the latest one.
      for (int moves = 0; moves < 4; ++moves) {
        g_cursor = (g_cursor + 1) % 4;
        if (!g_slots[g_cursor].active) break;
      }
      // The cursor has moved by now, so a start with an unknown name moves it too, but leaves the
      // slot's contents alone.
      const int32_t index = name != nullptr ? vm.FindSliceFunction(name) : -1;
      if (index < 0) {
        PlatformDebugPrintf(g_platform, "Could not find function %s\n", name != nullptr ? name : "");
        return 0;
      }
      TimeSlicedSlot& slot = g_slots[g_cursor];
      slot.function = index;
      slot.slice = static_cast<uint32_t>(TruncateToInt32(vm.GetRegister(1)));
      slot.elapsed = 0;
      slot.active = 1;
      // A reused slot still holds the state of the function that ran in it before, which the new
      // run must not begin with.
      vm.ClearState(slot.state, sizeof slot.state);
      return 1;
    }
    case TIMESLICED_IS_RUNNING: {
      const int32_t index = name != nullptr ? vm.FindSliceFunction(name) : -1;
      bool running = false;
      for (const TimeSlicedSlot& slot : g_slots) running = running || (index >= 0 && slot.active && slot.function == index);
      vm.SetRegister(1, running ? 1.0f : 0.0f);
      return 1;
    }
    case TIMESLICED_ELAPSED: {
      const int32_t index = name != nullptr ? vm.FindSliceFunction(name) : -1;
      const TimeSlicedSlot* found = nullptr;
      for (const TimeSlicedSlot& slot : g_slots)
        if (index >= 0 && slot.active && slot.function == index) found = found != nullptr ? found : &slot;
      // With no running match, a finished run of the function counts, the lowest slot first. The
      // index test matters here: an unknown name gives -1, which is also the function of a slot
      // never started.
      if (found == nullptr)
        for (const TimeSlicedSlot& slot : g_slots)
          if (index >= 0 && slot.function == index) found = found != nullptr ? found : &slot;
      vm.SetRegister(1, found != nullptr ? static_cast<float>(found->elapsed) : 0.0f);
      return 1;
    }
    default: return 1;
  }
}

void TimeSlicedRunAll() {
  CMenuInterpreter* vm = g_menuScriptHandler != nullptr ? g_menuScriptHandler->GetInterpreter() : nullptr;
  // No slice is begun while the interpreter is in the middle of a run.
  if (vm == nullptr || vm->IsRunning()) return;
  for (TimeSlicedSlot& slot : g_slots) {
    if (!slot.active) continue;
    MenuResetScriptRuns();
    const bool finished = vm->RunSlice(static_cast<uint32_t>(slot.function), slot.slice, slot.state, sizeof slot.state);
    slot.active = !finished;
    // The whole budget is added even if the function ended before using it up: three frames with a
    // budget of 5 give 15.
    slot.elapsed += slot.slice;
  }
}

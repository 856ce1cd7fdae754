// "TIMESLICEDFUNCTIONS": script slice functions run a slice at a time over
// several frames, in four slots. Function 0 starts one, 1 asks whether it
// runs, 2 how much time it was given; TimeSlicedRunAll gives every running
// slot its slice once per frame.
#pragma once

#include <cstdint>

// "TIMESLICEDFUNCTIONS"'s functions by name (frontend/time_sliced_function_list.h).
enum TimeSlicedLibraryFunction : int32_t {
#define TIMESLICED_FUNCTION(name, number) TIMESLICED_##name = number,
#include "frontend/time_sliced_function_list.h"
#undef TIMESLICED_FUNCTION
};

class CMenuInterpreter;

int32_t TimeSlicedFunctions(CMenuInterpreter& interpreter, int32_t function);
void TimeSlicedRunAll();
// Forgets every slot and puts the cursor back (unload, reload).
void TimeSlicedReset();
// A slot's state, for tests: active, the function's instruction index and
// the elapsed total.
bool TimeSlicedSlotInfo(uint32_t slot, bool* active, int32_t* function, uint32_t* elapsed);

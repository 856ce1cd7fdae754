// The clock the game's time-sliced scripts measure their budgets on.
//
// The platform's millisecond clock answers 0 at every read, which would let
// a slice run until its script stops: a sliced script that loops (one that
// watches something for as long as the game runs) would never give the
// frame back. The game's slices read the frame clock instead, so a budget
// of N milliseconds ends at the first instruction boundary N milliseconds
// on. On the virtual clock of reproducible runs (--fixed-step) the frame
// clock stands still inside a frame, and how much a slice does must not
// depend on the machine: there the clock counts instructions, a
// microsecond for each one a slice runs and one for the start of each
// slice, and a slice of N ends at the N-th millisecond boundary after the
// millisecond it started in, so a budget of N runs N x 1000 instructions,
// less the part of a millisecond that had passed when it started. The
// interpreter counts those instructions down itself.
#pragma once

#include <cstdint>

class CMenuInterpreter;

constexpr uint32_t kSliceInstructionsPerMs = 1000;

// A reading of the slice clock (the interpreter's ClockFunction; on the
// virtual clock a reading moves it a microsecond too).
uint32_t SliceClockRead(void* context);
// The interpreter's slices go by the slice clock from now on.
void SliceClockInstall(CMenuInterpreter* interpreter);
// The virtual clock's microseconds back to 0, as when the game starts.
void SliceClockRestart();

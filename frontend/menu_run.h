// MenuRunScript: how the front end runs a script handler. Handlers may
// start other handlers (an event handler that changes pages, opens dialogs
// or fires events), each nesting level bounded by the machine's 16-entry
// return stack; but a handler that starts several others at every level
// multiplies without end. Runs started from inside a run are counted, and
// past a generous budget per outermost run they are refused with one line.
#pragma once

#include <cstdint>

constexpr uint32_t kMaxNestedScriptRuns = 1000;

// Runs the code at that index on the current interpreter (nothing without
// one).
void MenuRunScript(int32_t index);
// A new count, for each part of the frame (a time-sliced run is an
// outermost run that does not pass through MenuRunScript).
void MenuResetScriptRuns();

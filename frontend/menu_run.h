// MenuRunScript: how the front end runs a script handler. Handlers may
// start other handlers (an event handler that changes pages, opens dialogs
// or fires events), each nesting level bounded by the machine's 16-entry
// return stack; but a handler that starts several others at every level
// multiplies without end. Runs started from inside a run are counted, and
// past a generous budget per outermost run they are refused with one line.
#pragma once

#include <cstdint>

#include "script_vm/menu_interpreter.h"

constexpr uint32_t kMaxNestedScriptRuns = 1000;

// Runs started inside the current outermost run, and whether the refusal
// has been reported.
inline uint32_t g_menuNestedRuns = 0;
inline bool g_menuNestedRunsReported = false;

// A new count, for each part of the frame (a time-sliced run is an
// outermost run that does not pass through MenuRunScript).
inline void MenuResetScriptRuns() {
  g_menuNestedRuns = 0;
  g_menuNestedRunsReported = false;
}
// A run started from inside another: counted against the budget.
void MenuRunNestedScript(CMenuInterpreter* vm, int32_t index);

// Runs the code at that index on the current interpreter (nothing without
// one). Every event goes through here, so the outermost case stays inline.
inline void MenuRunScript(int32_t index) {
  CMenuInterpreter* vm = g_currentInterpreter;
  if (vm == nullptr || index < 0) return;
  if (vm->IsRunning()) {
    MenuRunNestedScript(vm, index);
    return;
  }
  MenuResetScriptRuns();  // an outermost run starts a new count
  vm->Run(static_cast<uint32_t>(index));
}

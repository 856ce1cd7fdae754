// The nested-run budget of script handlers.
#include "frontend/menu_run.h"

#include "script_vm/menu_interpreter.h"
#include "shell/base/platform.h"

namespace {
uint32_t g_nestedRuns = 0;
bool g_reported = false;
}  // namespace

void MenuResetScriptRuns() {
  g_nestedRuns = 0;
  g_reported = false;
}

void MenuRunScript(int32_t index) {
  CMenuInterpreter* vm = g_currentInterpreter;
  if (vm == nullptr || index < 0) return;
  if (!vm->IsRunning()) {
    MenuResetScriptRuns();  // an outermost run starts a new count
  } else if (++g_nestedRuns > kMaxNestedScriptRuns) {
    if (!g_reported) {
      g_reported = true;
      PlatformDebugPrintf(g_platform, "Script handlers started more than %u others from one run: the rest are skipped\n",
                          kMaxNestedScriptRuns);
    }
    return;
  }
  vm->Run(static_cast<uint32_t>(index));
}

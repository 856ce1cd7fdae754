// The nested-run budget of script handlers.
#include "frontend/menu_run.h"

#include "base/platform.h"

// Counts a nested run before testing it, so runs 1 to 1000 go ahead and run 1001 is the first one
// skipped, reported once per count.
void MenuRunNestedScript(CMenuInterpreter* vm, int32_t index) {
  if (++g_menuNestedRuns > kMaxNestedScriptRuns) {
    if (!g_menuNestedRunsReported) {
      g_menuNestedRunsReported = true;
      PlatformDebugPrintf(g_platform, "Script handlers started more than %u others from one run: the rest are skipped\n",
                          kMaxNestedScriptRuns);
    }
    return;
  }
  vm->Run(static_cast<uint32_t>(index));
}

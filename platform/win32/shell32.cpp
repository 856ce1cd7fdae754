// ShellExecuteA: refused (31) unless a test's recorder answers.
#include "platform/win32/shell32.h"

#include <cstdint>

namespace {

// A single process-wide pointer decides the outcome: while it is set, the call's arguments and
// result pass through it unchanged; while it is null, a fixed failure code comes back.
platform::ShellExecuteHook g_hook = nullptr;

}  // namespace

HINSTANCE ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT show) {
  if (g_hook != nullptr) return g_hook(window, operation, file, parameters, directory, show);
  return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(31));
}

namespace platform {

void SetShellExecuteHook(ShellExecuteHook hook) { g_hook = hook; }

}  // namespace platform

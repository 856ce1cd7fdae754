// The one SHELL32 call the system makes: handing a file or a program to the
// desktop's shell. Here nothing is ever launched: the call answers 31 ("no
// application is associated"), a failure, unless a test has put a recorder
// in its place.
#pragma once

#include "platform/win32/win32_types.h"

// Answers a value above 32 on success.
HINSTANCE ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT show);

namespace platform {

typedef HINSTANCE (*ShellExecuteHook)(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                                      LPCSTR directory, INT show);
// Tests only: the hook answers in ShellExecuteA's place (null restores the
// refusal).
void SetShellExecuteHook(ShellExecuteHook hook);

}  // namespace platform

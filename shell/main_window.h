// The shell's globals, the main window's class and the window itself, and
// the window procedure: what the entry point and the main loop share.
#pragma once

#include <cstdint>

#include "platform/win32/user32.h"

extern HINSTANCE g_instance;
// Always the same handle: g_shellWindow is shown and destroyed by the
// entry point, g_mainWindow read by the device, input, media and the
// foreground test.
extern HWND g_shellWindow;
extern HWND g_mainWindow;
// The window is in front and frames run.
extern uint8_t g_appActive;
// A framed window of the desktop (set by the launcher for every run on a
// display but --fullscreen); 0 for a pop-up: headless and full screen.
extern uint8_t g_windowed;
extern uint8_t g_exclusiveKeyboard;  // 0 in this build
// Set by the video-mode choice when the mode is full screen.
extern uint8_t g_fullScreen;

// The class atom, 0 on failure.
ATOM RegisterMainWindowClass(HINSTANCE instance);
// The window, a framed one when g_windowed is set and else a pop-up, of the
// record's client size; 0 on failure.
HWND CreateMainWindow(HINSTANCE instance);
LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void OnGetMinMaxInfo(MINMAXINFO* information);

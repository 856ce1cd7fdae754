// WinMain: the program's one entry point. It starts every part of the
// system in a fixed order, runs the main loop, and tears everything down
// in a fixed order when the loop ends. Answers 0 after a normal end and 1
// when start-up failed (having told the user when the failure was the
// application's or the platform's).
#pragma once

#include "platform/win32/win32_types.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

// Start-up step 8: the screen cleared to black and shown three times, then
// cleared once more, through a camera and raster made for it and freed.
void ClearScreen(HWND window);

// The text and caption of the one message box of a failed start-up.
extern const char* const kStartupFailureText;
extern const char* const kStartupFailureCaption;

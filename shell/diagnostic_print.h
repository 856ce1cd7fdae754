// The on-screen diagnostic print: printf-style lines through the
// application's three stroke texts (0 yellow, 1 green, 2 white, made on
// camera slot 0's camera when the script libraries are registered), at
// x 40 and a y that moves 14 down at every call. Nothing in the game
// prints with it.
#pragma once

#include <cstdint>

struct StrokeText;

extern StrokeText* g_strokeTexts[3];

constexpr float kDiagnosticPrintX = 40.0f;
constexpr float kDiagnosticPrintTop = 40.0f;
constexpr float kDiagnosticPrintStep = 14.0f;

// Formats and draws one line with stroke text `text` at the current line,
// then moves the line down. False (and the line unchanged) for a text
// number outside 0 to 2, a text not made, or a null format; a line longer
// than 255 characters is cut.
bool DiagnosticPrintf(int32_t text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The y of the next line, and back to the top.
float DiagnosticPrintY();
void DiagnosticPrintReset();

/*
 * Formats lines into one of three stroke texts, all sharing one y position that runs down until it
 * is reset.
 */
#include "shell/diagnostic_print.h"

#include <cstdarg>
#include <cstdio>

#include "engine/core/stroke_text.h"

StrokeText* g_strokeTexts[3] = {};

namespace {

float g_lineY = kDiagnosticPrintTop;

}  // namespace

bool DiagnosticPrintf(int32_t text, const char* format, ...) {
  if (text < 0 || text > 2 || g_strokeTexts[text] == nullptr || format == nullptr) return false;
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  // After a reset the lines fall at y 40, 54, 68; the step is taken even when the string cannot be
  // added.
  const Vector2 at{kDiagnosticPrintX, g_lineY};
  g_lineY += kDiagnosticPrintStep;
  return StrokeTextAddString(g_strokeTexts[text], &at, line, 1.0f) != nullptr;
}

float DiagnosticPrintY() { return g_lineY; }

void DiagnosticPrintReset() { g_lineY = kDiagnosticPrintTop; }

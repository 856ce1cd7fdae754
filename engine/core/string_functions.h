// The engine's string functions, kept in the instance so that a host could
// replace them. The case-insensitive compare, the case conversions and the
// two character searches are the engine's own: they fold only the ASCII
// letters, whatever the C locale says.
#pragma once

#include <cstddef>

struct StringFunctions {
  // Formatted print into a buffer of the given size (always terminated).
  int (*format)(char* buffer, size_t size, const char* format, ...);
  long (*toLong)(const char* text, char** end, int base);
  char* (*copy)(char* to, const char* from);
  char* (*copyN)(char* to, const char* from, size_t n);
  char* (*concat)(char* to, const char* from);
  char* (*concatN)(char* to, const char* from, size_t n);
  char* (*findLast)(const char* text, int c);
  char* (*findFirst)(const char* text, int c);
  char* (*findText)(const char* text, const char* part);
  int (*compare)(const char* a, const char* b);
  int (*compareN)(const char* a, const char* b, size_t n);
  int (*compareNoCase)(const char* a, const char* b);
  size_t (*length)(const char* text);
  char* (*toUpper)(char* text);
  char* (*toLower)(char* text);
  char* (*token)(char* text, const char* separators);
  int (*print)(const char* format, ...);
};

// Fills the instance's table; always succeeds.
int StringFunctionsInstall();

// The engine's own folding functions, also callable directly.
int EngineStringCompareNoCase(const char* a, const char* b);
char* EngineStringToUpper(char* text);
char* EngineStringToLower(char* text);
char* EngineStringFindFirst(const char* text, int c);
char* EngineStringFindLast(const char* text, int c);

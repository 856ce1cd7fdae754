// The engine's string-function table and its own ASCII-only folding
// functions.
#include "engine/core/string_functions.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/engine_instance.h"

namespace {

// Codes outside A to Z come back unchanged, bytes above 127 included; 'Q' (81) becomes 113.
int FoldLower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Returns vsnprintf's count, the length the whole text needs without its terminator, so a result
// of size or more means the text was cut.
int Format(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

int Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vprintf(format, args);
  va_end(args);
  return n;
}

char* FindText(const char* text, const char* part) { return const_cast<char*>(std::strstr(text, part)); }

}  // namespace

// A null on either side gives 0, the same result as a match.
int EngineStringCompareNoCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  for (;; ++a, ++b) {
    // Going through unsigned char keeps bytes above 127 positive, so they sort after ASCII: 0xE9
    // counts as 233.
    const int ca = FoldLower(static_cast<unsigned char>(*a));
    const int cb = FoldLower(static_cast<unsigned char>(*b));
    if (ca != cb) return ca - cb;
    // Both characters are equal here, so a zero ends both strings; "ab" against "abc" has already
    // returned 0 - 99 = -99.
    if (ca == 0) return 0;
  }
}

// Converts in place, so the text must be writable.
char* EngineStringToUpper(char* text) {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p != 0; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - ('a' - 'A'));
  return text;
}

char* EngineStringToLower(char* text) {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p != 0; ++p) *p = static_cast<char>(FoldLower(static_cast<unsigned char>(*p)));
  return text;
}

char* EngineStringFindFirst(const char* text, int c) {
  if (text == nullptr) return nullptr;
  const char wanted = static_cast<char>(c);
  for (;; ++text) {
    // Testing for a match before the terminator lets a search for 0 return the end of the text.
    if (*text == wanted) return const_cast<char*>(text);
    if (*text == 0) return nullptr;
  }
}

char* EngineStringFindLast(const char* text, int c) {
  if (text == nullptr) return nullptr;
  const char wanted = static_cast<char>(c);
  const char* found = nullptr;
  // The loop stops before the terminator, so a search for 0 gives null here.
  for (; *text != 0; ++text)
    if (*text == wanted) found = text;
  return const_cast<char*>(found);
}

// Needs g_engineInstance set, and overwrites every entry, including one a host put there earlier.
int StringFunctionsInstall() {
  StringFunctions& f = g_engineInstance->stringFunctions;
  f.format = Format;
  f.toLong = std::strtol;
  f.copy = std::strcpy;
  f.copyN = std::strncpy;
  f.concat = std::strcat;
  f.concatN = std::strncat;
  f.findLast = EngineStringFindLast;
  f.findFirst = EngineStringFindFirst;
  f.findText = FindText;
  f.compare = std::strcmp;
  f.compareN = std::strncmp;
  f.compareNoCase = EngineStringCompareNoCase;
  f.length = std::strlen;
  f.toUpper = EngineStringToUpper;
  f.toLower = EngineStringToLower;
  // strtok remembers its place between calls, so walks over two strings must not be interleaved.
  f.token = std::strtok;
  f.print = Print;
  return 1;
}

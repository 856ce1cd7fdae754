// Thin C-string helpers used by the script libraries and the front end.
// Case-insensitive comparison folds ASCII letters only. StrUpper follows
// the Windows Western code page: a-z and 0xE0-0xFD are raised by 32 (so
// 0xF7 becomes 0xD7), because script names were hashed by the program's
// compiler with exactly that rule.
#pragma once

#include <cstddef>
#include <string>

int StrCompare(const char* a, const char* b);
int StrCompareI(const char* a, const char* b);
int StrCompareN(const char* a, const char* b, size_t n);
int StrCompareNI(const char* a, const char* b, size_t n);
char* StrCopy(char* dest, const char* src);
char* StrCopyN(char* dest, const char* src, size_t n);
char* StrAppend(char* dest, const char* src);
char* StrAppendN(char* dest, const char* src, size_t n);
size_t StrLength(const char* text);
char* StrChr(const char* text, int c);
char* StrFindChar(const char* text, int c);
char* StrChrWrapper(const char* text, int c);
char* StrStr(const char* text, const char* sought);
char* StrTok(char* text, const char* delimiters);
size_t StrCSpn(const char* text, const char* reject);
char* StrLower(char* text);
char* StrUpper(char* text);

// The game's texts are in the Windows Western code page (Windows-1252);
// files a Linux user reads are written in UTF-8. Bytes below 0x80 stay as
// they are; the five codes the page leaves unassigned (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) become the control characters of the same number, as
// Windows converts them.
std::string Windows1252ToUtf8(const char* text, size_t length);

// Anything with a Text() that yields a C string.
template <typename A, typename B>
int StringCompareI(const A& a, const B& b) {
  return StrCompareI(a.Text(), b.Text());
}

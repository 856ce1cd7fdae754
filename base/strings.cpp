// The string helpers over the C library.
#include "base/strings.h"

#include <strings.h>

#include <cstring>

// Passes C-string work straight to the C library, so the library's own preconditions hold:
// pointers must be valid, and destinations large enough. The two case converters are the exception
// in accepting null; they rewrite the caller's buffer in place and return the same pointer. The
// code-page conversion takes a counted range instead, so NUL bytes inside it are converted like
// the others.
int StrCompare(const char* a, const char* b) { return std::strcmp(a, b); }
int StrCompareI(const char* a, const char* b) { return strcasecmp(a, b); }
int StrCompareN(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }
int StrCompareNI(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n); }
char* StrCopy(char* dest, const char* src) { return std::strcpy(dest, src); }
// As with strncpy, a shorter src is padded with NULs up to n, and a src of n or more characters
// leaves dest without a terminator.
char* StrCopyN(char* dest, const char* src, size_t n) { return std::strncpy(dest, src, n); }
char* StrAppend(char* dest, const char* src) { return std::strcat(dest, src); }
char* StrAppendN(char* dest, const char* src, size_t n) { return std::strncat(dest, src, n); }
size_t StrLength(const char* text) { return std::strlen(text); }
char* StrChr(const char* text, int c) { return const_cast<char*>(std::strchr(text, c)); }
char* StrFindChar(const char* text, int c) { return StrChr(text, c); }
char* StrChrWrapper(const char* text, int c) { return StrChr(text, c); }
char* StrStr(const char* text, const char* sought) { return const_cast<char*>(std::strstr(text, sought)); }
// strtok writes NULs into text and remembers its place between calls, so a null text continues the
// previous scan.
char* StrTok(char* text, const char* delimiters) { return std::strtok(text, delimiters); }
size_t StrCSpn(const char* text, const char* reject) { return std::strcspn(text, reject); }

char* StrLower(char* text) {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p != '\0'; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
  return text;
}

char* StrUpper(char* text) {
  if (text == nullptr) return nullptr;
  for (size_t i = std::strlen(text); i-- > 0;) {
    // Plain char may be signed; without the cast 0xE9 would compare as a negative number and miss
    // the upper range.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c >= 0x61 && c <= 0x7A) || (c >= 0xE0 && c <= 0xFD)) text[i] = static_cast<char>(c - 32);
  }
  return text;
}

namespace {

// The characters of 0x80-0x9F; the rest of the upper half is Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string Windows1252ToUtf8(const char* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    const unsigned code = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      // Two bytes: 0xE9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      // Three bytes are enough, as the table's entries are 16 bits wide: byte 0x80 maps to 0x20AC
      // and gives 0xE2 0x82 0xAC.
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// The string helpers over the C library.
#include "base/strings.h"

#include <strings.h>

#include <cstring>

int StrCompare(const char* a, const char* b) { return std::strcmp(a, b); }
int StrCompareI(const char* a, const char* b) { return strcasecmp(a, b); }
int StrCompareN(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }
int StrCompareNI(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n); }
char* StrCopy(char* dest, const char* src) { return std::strcpy(dest, src); }
char* StrCopyN(char* dest, const char* src, size_t n) { return std::strncpy(dest, src, n); }
char* StrAppend(char* dest, const char* src) { return std::strcat(dest, src); }
char* StrAppendN(char* dest, const char* src, size_t n) { return std::strncat(dest, src, n); }
size_t StrLength(const char* text) { return std::strlen(text); }
char* StrChr(const char* text, int c) { return const_cast<char*>(std::strchr(text, c)); }
char* StrFindChar(const char* text, int c) { return StrChr(text, c); }
char* StrChrWrapper(const char* text, int c) { return StrChr(text, c); }
char* StrStr(const char* text, const char* sought) { return const_cast<char*>(std::strstr(text, sought)); }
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
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c >= 0x61 && c <= 0x7A) || (c >= 0xE0 && c <= 0xFD)) text[i] = static_cast<char>(c - 32);
  }
  return text;
}

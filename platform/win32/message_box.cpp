// The message box: the text goes to standard error as "caption: text", and
// the answer is always OK. Nothing waits for a person.
#include <cstdio>

#include "platform/win32/win32.h"

int MessageBoxA(HWND /*window*/, LPCSTR text, LPCSTR caption, UINT /*type*/) {
  std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
  return IDOK;
}

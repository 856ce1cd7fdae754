// The line and token scanners.
#include "frontend/menu_text_scan.h"

namespace {

// Neither scanner keeps state: the caller passes each returned position back in as the next text.
// A line read stops once the buffer is full, while a token read consumes the whole token whatever
// fits.
constexpr size_t kMaxLine = 1022;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

const char* MenuReadLine(const char* text, char* out, size_t outSize) {
  if (out != nullptr && outSize > 0) out[0] = 0;
  if (text == nullptr) return nullptr;
  size_t room = out != nullptr && outSize > 0 ? outSize - 1 : 0;
  if (room > kMaxLine) room = kMaxLine;
  size_t n = 0;
  while (text[n] != 0 && text[n] != '\n' && n < room) {
    out[n] = text[n];
    ++n;
  }
  if (out != nullptr && outSize > 0) out[n] = 0;
  // A line that exactly fills the room still loses its line feed here: "abc" plus a feed, read
  // into 4 bytes, leaves the next read after the feed.
  return text[n] == '\n' ? text + n + 1 : text + n;
}

const char* MenuReadToken(const char* text, char* out, size_t outSize) {
  if (out != nullptr && outSize > 0) out[0] = 0;
  if (text == nullptr) return nullptr;
  const char* p = text;
  // Blanks, commas or another comment may follow a comment, so skipping starts over after each
  // one.
  for (;;) {
    while (IsBlank(*p) || *p == ',') ++p;
    if (p[0] == '/' && p[1] == '/') {
      while (*p != 0 && *p != '\n') ++p;
      continue;
    }
    break;
  }
  const size_t room = out != nullptr && outSize > 0 ? outSize - 1 : 0;
  size_t n = 0;
  auto put = [&](char c) {
    if (n < room) out[n++] = c;
  };
  if (*p == '"') {
    ++p;
    while (*p != 0 && *p != '"') put(*p++);
    if (*p == '"') ++p;
  } else {
    while (*p != 0 && !IsBlank(*p) && *p != ',' && !(p[0] == '/' && p[1] == '/')) put(*p++);
  }
  if (out != nullptr && outSize > 0) out[n] = 0;
  return p;
}

// The adverts panel's safe formatter.
#include "game_ui/advert_format.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kFallback = "%s %d:%02d";

// Conversions in order: 's', 'd' (%d) or 'z' (%02d); false for anything
// else after a '%'.
bool Conversions(const char* format, std::string* kinds) {
  // A lone '%' at the end of the text is refused too: strncmp stops at the terminator, so nothing
  // past it is read.
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
    } else if (p[1] == 's') {
      kinds->push_back('s');
      ++p;
    } else if (p[1] == 'd') {
      kinds->push_back('d');
      ++p;
    } else if (std::strncmp(p + 1, "02d", 3) == 0) {
      kinds->push_back('z');
      p += 3;
    } else {
      return false;
    }
  }
  return true;
}

void AppendNumber(std::string* out, int32_t value, bool twoDigits) {
  // Room for the longest value, -2147483648, which takes 11 characters and the terminator.
  char digits[16];
  std::snprintf(digits, sizeof digits, twoDigits ? "%02d" : "%d", value);
  out->append(digits);
}

}  // namespace

std::string FormatAdvertEnd(const char* format, const char* weekday, int32_t hour, int32_t minute) {
  std::string kinds;
  // The null test must come first, since Conversions reads the text at once. "%d %s:%02d" has the
  // right count but the wrong order, so it falls back.
  if (format == nullptr || !Conversions(format, &kinds) || kinds.size() != 3 || kinds[0] != 's' || kinds[1] == 's' ||
      kinds[2] == 's') {
    format = kFallback;
  }
  std::string out;
  int argument = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.push_back(*p);
      continue;
    }
    if (p[1] == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    // After the check above, a '0' here can only begin "%02d". With "Mon", 9 and 5, "%s %d:%02d"
    // gives "Mon 9:05".
    const bool twoDigits = p[1] == '0';
    p += twoDigits ? 3 : 1;
    if (argument == 0) {
      out.append(weekday != nullptr ? weekday : "");
    } else {
      AppendNumber(&out, argument == 1 ? hour : minute, twoDigits);
    }
    ++argument;
  }
  return out;
}

// ParseDecimalPrefix: the prefix is scanned by hand and converted with
// std::from_chars, which reads exactly what it is given in any locale.
// FormatFixed4 writes the digits itself for the values a script meets and
// leaves the rest to snprintf.
#include "script_vm/script_numbers.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <string>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

float ParseDecimalPrefix(const char* text) {
  const char* p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const char* start = p;
  long integerDigits = 0;  // significant digits before the point
  bool leading = true;
  int digits = 0;
  while (IsDigit(*p)) {
    if (*p != '0') leading = false;
    if (!leading) ++integerDigits;
    ++p;
    ++digits;
  }
  long leadingFractionZeros = 0;
  if (*p == '.') {
    ++p;
    bool zeros = integerDigits == 0;
    while (IsDigit(*p)) {
      if (*p != '0') zeros = false;
      if (zeros) ++leadingFractionZeros;
      ++p;
      ++digits;
    }
  }
  if (digits == 0) return 0.0f;
  const char* end = p;
  long exponent = 0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool negativeExponent = false;
    if (*q == '+' || *q == '-') negativeExponent = *q++ == '-';
    if (IsDigit(*q)) {
      while (IsDigit(*q)) {
        if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
        ++q;
      }
      if (negativeExponent) exponent = -exponent;
      end = q;
    }
  }
  double value = 0.0;
  const std::from_chars_result result = std::from_chars(start, end, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: decide by the decimal magnitude.
    const long magnitude = (integerDigits > 0 ? integerDigits : -leadingFractionZeros) + exponent;
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  const float f = static_cast<float>(value);
  return negative ? -f : f;
}

char* FormatFixed4(float value, char* out) {
  const double v = value;
  const double magnitude = std::fabs(v);
  // A float has 24 significant bits and 10000 needs 14, so the scaled value
  // is exact in a double and one rounding (nearbyint, in the current mode,
  // as printf rounds) gives the four decimals. Up to 1e9 it fits in 64 bits.
  if (!(magnitude < 1e9)) {
    std::snprintf(out, kFixed4Size, "%.4f", v);
    return out;
  }
  const uint64_t scaled = static_cast<uint64_t>(std::nearbyint(magnitude * 10000.0));
  uint64_t whole = scaled / 10000;
  uint32_t fraction = static_cast<uint32_t>(scaled % 10000);
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  char* p = out;
  if (std::signbit(v)) *p++ = '-';
  while (n > 0) *p++ = digits[--n];
  *p++ = '.';
  for (int i = 3; i >= 0; --i) {
    p[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  p[4] = '\0';
  return out;
}

// ParseDecimalPrefix: the prefix is scanned by hand and converted with
// std::from_chars, which reads exactly what it is given in any locale.
#include "script_vm/script_numbers.h"

#include <charconv>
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

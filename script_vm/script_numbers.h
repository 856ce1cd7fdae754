// The script machine's number rules, shared by the handlers and the tests:
// remainders and shifts on 32-bit integers without C++'s undefined cases,
// the power function, and the decimal-prefix reading of MOV_V_NUMTEXT.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/float_convert.h"

inline int32_t BitAnd(int32_t a, int32_t b) { return a & b; }
inline int32_t BitOr(int32_t a, int32_t b) { return a | b; }
inline int32_t BitXor(int32_t a, int32_t b) { return a ^ b; }
// Bits shifted out are lost; the count is taken as (b & 31).
inline int32_t ShiftLeft(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) << (static_cast<uint32_t>(b) & 31));
}
// Copies of the sign bit are shifted in.
inline int32_t ShiftRight(int32_t a, int32_t b) { return a >> (static_cast<uint32_t>(b) & 31); }

// trunc(a) remainder trunc(b), with the sign of the dividend, as a float; a
// divisor that truncates to 0 leaves a unchanged; INT32_MIN rem -1 is 0.
inline float FloatRemainder(float a, float b) {
  const int32_t d = TruncateToInt32(b);
  if (d == 0) return a;
  return static_cast<float>(static_cast<int64_t>(TruncateToInt32(a)) % d);
}

// x to the power y, computed in double precision and rounded to float.
inline float Power(float x, float y) { return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y))); }

// The value as "%.4f" writes it (the C library's rounding: to nearest,
// ties to even), into out of at least kFixed4Size bytes; returns out.
constexpr size_t kFixed4Size = 64;
char* FormatFixed4(float value, char* out);

// The longest prefix of the text that reads as a decimal number (leading
// white space, an optional sign, digits with an optional decimal point, an
// exponent only when complete); 0 when there is none. No hexadecimal, no
// "inf" or "nan", and '.' whatever the locale.
float ParseDecimalPrefix(const char* text);

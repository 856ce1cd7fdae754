// Float-to-integer conversion for the whole system: truncation toward zero
// to a signed 32-bit integer, with the answer the x86 conversion gives
// (INT32_MIN) for NaN and for values outside the 32-bit range. The plain
// C++ cast is undefined there, and scripts feed such values freely. On x86
// the SSE conversion instruction gives exactly this, without a branch.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline int32_t TruncateToInt32(float value) {
#if defined(__SSE2__)
  return _mm_cvttss_si32(_mm_set_ss(value));
#else
  // Both bounds are exact in float: -2^31 and 2^31.
  if (value >= -2147483648.0f && value < 2147483648.0f) return static_cast<int32_t>(value);
  return INT32_MIN;
#endif
}

inline int32_t TruncateToInt32(double value) {
#if defined(__SSE2__)
  return _mm_cvttsd_si32(_mm_set_sd(value));
#else
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  return INT32_MIN;
#endif
}

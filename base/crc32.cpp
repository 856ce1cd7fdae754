// CRC-32. Short inputs go sixteen bytes at a time ("slicing by 16"): table
// k holds the CRC of a byte followed by k zero bytes, so sixteen lookups
// advance the value over sixteen input bytes at once. The tables are
// computed at compile time from the bit-reversed construction. Long inputs
// use carry-less multiplication where the processor has it. Every path
// gives the one-byte-at-a-time update (value >> 8) ^ T[(value ^ byte) & 0xFF].
#include "base/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PILLWICK_CRC32_CLMUL 1
#endif

namespace {

constexpr uint32_t Reflect(uint32_t value, int bits) {
  uint32_t out = 0;
  for (int i = 0; i < bits; ++i)
    if (value & (1u << i)) out |= 1u << (bits - 1 - i);
  return out;
}

using Tables = std::array<std::array<uint32_t, 256>, 16>;

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t v = Reflect(b, 8) << 24;
    for (int i = 0; i < 8; ++i) v = (v & 0x80000000u) ? (v << 1) ^ 0x04C11DB7u : (v << 1);
    t[0][b] = Reflect(v, 32);
  }
  for (uint32_t b = 0; b < 256; ++b)
    for (int k = 1; k < 16; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  return t;
}

constexpr Tables kTables = MakeTables();
static_assert(kTables[0][1] == 0x77073096u, "CRC-32 table");

inline uint32_t Load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

// The table loop on the running register value (not inverted).
uint32_t UpdateTables(uint32_t v, const unsigned char* p, size_t length) {
  const auto& t = kTables;
  while (length >= 16) {
    const uint32_t a = Load32(p) ^ v;
    const uint32_t b = Load32(p + 4);
    const uint32_t c = Load32(p + 8);
    const uint32_t d = Load32(p + 12);
    v = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
        t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
        t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
        t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += 16;
    length -= 16;
  }
  while (length-- > 0) v = (v >> 8) ^ t[0][(v ^ *p++) & 0xFF];
  return v;
}

#ifdef PILLWICK_CRC32_CLMUL
// Long inputs: carry-less multiplication folds four 128-bit lanes over 64
// bytes per step, then folds the lanes into one and reduces it to 32 bits
// with a Barrett step. The constants are powers of x modulo the
// (bit-reflected) polynomial: x^(4*128+32), x^(4*128-32), x^(128+32),
// x^(128-32), x^64, then the polynomial itself and its Barrett quotient.
// Needs at least 64 bytes; handles a multiple of 16 and returns the rest.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t UpdateClmul(uint32_t v, const unsigned char*& p,
                                                                 size_t& length) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);

  auto load = [](const unsigned char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  __m128i x1 = load(p), x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(v)));
  p += 64;
  length -= 64;

  while (length >= 64) {
    x1 = Fold(x1, k1k2, load(p));
    x2 = Fold(x2, k1k2, load(p + 16));
    x3 = Fold(x3, k1k2, load(p + 32));
    x4 = Fold(x4, k1k2, load(p + 48));
    p += 64;
    length -= 64;
  }
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  while (length >= 16) {
    x1 = Fold(x1, k3k4, load(p));
    p += 16;
    length -= 16;
  }

  // 128 bits to 64.
  const __m128i mask32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  t = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, mask32);
  x1 = _mm_clmulepi64_si128(x1, k5k0, 0x00);
  x1 = _mm_xor_si128(x1, t);
  // Barrett reduction to 32 bits.
  t = _mm_and_si128(x1, mask32);
  t = _mm_clmulepi64_si128(t, poly, 0x10);
  t = _mm_and_si128(t, mask32);
  t = _mm_clmulepi64_si128(t, poly, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HaveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}
#endif

}  // namespace

uint32_t Crc32(const void* bytes, size_t length) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  uint32_t v = 0xFFFFFFFFu;
#ifdef PILLWICK_CRC32_CLMUL
  if (length >= 256 && HaveClmul()) v = UpdateClmul(v, p, length);
#endif
  return ~UpdateTables(v, p, length);
}

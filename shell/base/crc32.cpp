// CRC-32 sixteen bytes at a time ("slicing by 16"): table k holds the CRC
// of a byte followed by k zero bytes, so sixteen lookups advance the value
// over sixteen input bytes at once. The tables are computed at compile
// time from the bit-reversed construction; the result is the same as the
// one-byte-at-a-time update (value >> 8) ^ T[(value ^ byte) & 0xFF].
#include "shell/base/crc32.h"

#include <array>
#include <cstring>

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

}  // namespace

uint32_t Crc32(const void* bytes, size_t length) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  uint32_t v = 0xFFFFFFFFu;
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
  return ~v;
}

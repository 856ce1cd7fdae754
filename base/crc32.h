// The standard reflected CRC-32 (ISO-HDLC / IEEE 802.3: polynomial
// 0x04C11DB7, initial value all ones, result inverted). The script machine
// hashes upper-cased names with it.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32(const void* bytes, size_t length);

// Any bytes as a PNG file. Every chunk's checksum is recomputed first, so
// that mutations reach libpng's decoder and our transformations instead of
// stopping at the checksum test.
#include <zlib.h>

#include <vector>

#include "engine/core/png_image.h"
#include "tests/fuzz/image_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  size_t at = 8;
  while (at + 12 <= bytes.size()) {
    const uint32_t length = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                            uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    if (length > bytes.size() - at - 12) break;
    const uLong crc = crc32(0, bytes.data() + at + 4, length + 4);
    for (int i = 0; i < 4; ++i) bytes[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  FuzzImageRead(bytes.data(), bytes.size(), PNGImageStreamRead);
  return 0;
}

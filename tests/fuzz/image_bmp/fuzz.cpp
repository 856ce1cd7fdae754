// Any bytes as a BMP file.
#include "engine/core/bmp_image.h"
#include "tests/fuzz/image_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzImageRead(data, size, BMPImageStreamRead);
  return 0;
}

// For the image fuzz targets: a reader run over the input as a memory
// stream, with the engine brought up as for the other chunk readers.
// Whatever the reader answers, nothing may leak: an image is destroyed,
// the error record emptied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/image.h"
#include "tests/fuzz/engine_fuzz.h"

inline void FuzzImageRead(const uint8_t* data, size_t size, Image* (*reader)(Stream* stream)) {
  enginefuzz::Up();
  Stream* stream = enginefuzz::Open(data, size);
  if (stream == nullptr) __builtin_trap();
  Image* image = reader(stream);
  StreamClose(stream, nullptr);
  if (image != nullptr) {
    if (image->width <= 0 || image->height <= 0 || image->pixels == nullptr) __builtin_trap();
    // Touch the last byte of the block, so that a short block shows.
    volatile uint8_t last = image->pixels[int64_t(image->height) * image->stride - 1];
    (void)last;
    ImageDestroy(image);
  }
  enginefuzz::ClearError();
}

// For the image fuzz targets: a reader run over the input as a memory
// stream, with the engine started. Whatever the reader answers, nothing may
// leak: an image is destroyed, the error record emptied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/image.h"
#include "tests/fuzz/engine_fuzz_kit.h"

inline void FuzzImageRead(const uint8_t* data, size_t size, Image* (*reader)(Stream* stream)) {
  fuzzkit::EngineStarted();
  Stream* stream = fuzzkit::OpenMemory(data, size);
  fuzzkit::Check(stream != nullptr);
  Image* image = reader(stream);
  StreamClose(stream, nullptr);
  if (image != nullptr) {
    fuzzkit::Check(image->width > 0 && image->height > 0 && image->pixels != nullptr);
    // Touch the last byte of the block, so that a short block shows.
    volatile uint8_t last = image->pixels[int64_t(image->height) * image->stride - 1];
    (void)last;
    ImageDestroy(image);
  }
  fuzzkit::ClearError();
}

// For the image fuzz targets: the engine open once, with the headless
// driver, and a reader run over the input as a memory stream. Whatever the
// reader answers, nothing may leak: an image is destroyed, the error record
// emptied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/headless_driver.h"
#include "engine/core/image.h"
#include "engine/core/stream.h"

inline void FuzzImageEngineUp() {
  static bool up = [] {
    EngineUseHeadlessDriver();
    static int window = 1;
    return EngineInit(nullptr, 0, 0) != 0 && EngineOpen(&window) != 0 && EngineStart() != 0;
  }();
  if (!up) __builtin_trap();
}

inline void FuzzImageRead(const uint8_t* data, size_t size, Image* (*reader)(Stream* stream)) {
  FuzzImageEngineUp();
  StreamMemoryDescriptor memory{const_cast<uint8_t*>(data), size};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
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
  ErrorRecord record;
  ErrorGetAndClear(&record);
}

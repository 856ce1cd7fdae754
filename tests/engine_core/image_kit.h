// Helpers for the image tests: an engine fixture with the image module open,
// a temporary directory as the default file system and "bmp" and "png"
// registered; images filled from a seed; writers run on memory streams;
// and the sweep that feeds a reader every prefix of a good file and single
// byte flips of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "engine/core/image.h"
#include "engine/core/stream.h"
#include "test_kit.h"

struct FileSystem;

namespace imagekit {

using testkit::Bytes;
using StreamReader = Image* (*)(Stream* stream);

class ImageTest : public testkit::EngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An allocated image whose pixels (index bytes below 1 << depth for 4
  // and 8 bits) and palette come from the seed.
  static Image* Make(int32_t width, int32_t height, int32_t depth, uint32_t seed);
  static Bytes Capture(const std::function<bool(Stream*)>& writer);
  static Image* ReadBytes(StreamReader reader, const Bytes& bytes);
  void WriteFile(const std::string& name, const Bytes& bytes) const;
  Bytes ReadFile(const std::string& name) const;

  // Every prefix (all when `everyPrefix`, else a spread of lengths) and
  // flips of every byte (or a spread) must give null or an image, leak
  // nothing, and leave no open file. `fixup` runs on each flipped copy
  // (e.g. to recompute checksums).
  void Sweep(StreamReader reader, const Bytes& good, const std::function<void(Bytes&)>& fixup = nullptr);

  TempDirectory temp_;
  std::string root_;
  FileSystem* fs_ = nullptr;
};

bool SamePixels(const Image* a, const Image* b);
// Bytes of one pixel (RGBA) or index at (x, y).
const uint8_t* PixelAt(const Image* image, int32_t x, int32_t y);

}  // namespace imagekit

// Reads back the PNG files that the programs and tools under test write,
// through libpng's simplified reader, for tests that check their pixels.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// The file's pixels in `format` (PNG_FORMAT_RGB, PNG_FORMAT_RGBA,
// PNG_FORMAT_GRAY, ...), top row first, and its size when asked for;
// false when it cannot be read.
inline bool ReadPng(const std::string& path, uint32_t format, std::vector<uint8_t>* pixels, int* width = nullptr,
                    int* height = nullptr) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = format;
  pixels->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) return false;
  if (width != nullptr) *width = static_cast<int>(image.width);
  if (height != nullptr) *height = static_cast<int>(image.height);
  return true;
}

// The pixel (x, y) of the file as red, green, blue; empty when it cannot
// be read or (x, y) lies outside it.
inline std::vector<int> PngPixel(const std::string& path, int x, int y) {
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  if (!ReadPng(path, PNG_FORMAT_RGB, &pixels, &width, &height)) return {};
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3;
  return {p[0], p[1], p[2]};
}

}  // namespace testkit

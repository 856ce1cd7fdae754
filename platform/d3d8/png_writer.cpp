// Screenshots: RGBA8 rows, top row first, written with libpng.
#include <png.h>

#include <cstdio>

#include "platform/d3d8/d3d8_hooks.h"
#include "platform/files/file_replacement.h"

namespace platform::d3d8 {

// Writes the image through libpng into a replacement file; a false result means bad arguments, no
// file, a libpng error or a failed commit.
bool WritePng(const std::string& path, int width, int height, const uint8_t* rgba) {
  if (width <= 0 || height <= 0 || rgba == nullptr) return false;
  // The old file stays until the new one is complete.
  FileReplacement replacement(path);
  FILE* file = replacement.file();
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Volatile because it changes after setjmp and is read after a possible longjmp, where a plain
  // local could hold a stale value.
  volatile bool ok = false;
  // A libpng error jumps back here with a nonzero value, which skips the block and leaves ok
  // false.
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      png_write_row(png, const_cast<png_bytep>(rgba + static_cast<size_t>(y) * width * 4));
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return replacement.Commit(!ok);
}

}  // namespace platform::d3d8

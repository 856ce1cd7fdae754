// The BMP image file format, registered for "bmp": reads 1-, 4- and 8-bit
// palettised files (8-bit run-length encoded too), 15-, 16-, 24- and
// 32-bit files, with 12-byte and 40-byte-or-longer info headers, bottom-up
// or top-down; writes 4- and 8-bit palettised and 24-bit files.
#pragma once

#include <cstdint>

struct Image;
struct Stream;

enum : int32_t { kPluginIdBmp = 0x19D };

Image* BMPImageRead(const char* name);
Image* BMPImageWrite(Image* image, const char* name);

// The same over an open stream (the reader from its first byte).
Image* BMPImageStreamRead(Stream* stream);
Image* BMPImageStreamWrite(Image* image, Stream* stream);

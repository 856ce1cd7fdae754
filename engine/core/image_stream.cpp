// The image chunk (0x18): a struct chunk {width, height, depth, stride},
// the rows top first, then for 4 and 8 bits the palette. The reader trusts
// nothing it reads: the depth must be 4, 8 or 32, the stored stride must
// hold a row, and the stream must still hold every byte the header
// promises before anything is allocated.
#include <cstring>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"

namespace {

// Four 32-bit fields of 4 bytes each.
constexpr uint32_t kStructBytes = 16;

// Four bytes an entry: 4 << 4 is 64 bytes for 16 colours, 4 << 8 is 1024 for 256. Deeper images
// have no palette.
int64_t PaletteBytes(int32_t depth) { return depth <= 8 ? int64_t(4) << depth : 0; }

// Common exit for failures: releases a partly read image. Code 0 raises nothing here.
Image* Fail(Image* image, uint32_t code) {
  if (code != 0) ErrorRaise(kPluginIdCore, code);
  ImageDestroy(image);
  return nullptr;
}

}  // namespace

// Counts the struct chunk with its header, the rows and the palette, but not the image chunk's own
// header. A 2 x 2 image of 32 bits with stride 8 gives kChunkHeaderSize + 16 + 16.
uint32_t ImageStreamGetSize(const Image* image) {
  if (image == nullptr) return 0;
  return static_cast<uint32_t>(kChunkHeaderSize + kStructBytes + int64_t(image->height) * image->stride +
                               PaletteBytes(image->depth));
}

// The arguments are checked before the first byte goes out. A write that fails later returns null
// and leaves the part already written in the stream.
const Image* ImageStreamWrite(const Image* image, Stream* stream) {
  if (image == nullptr || stream == nullptr || image->pixels == nullptr ||
      (image->depth <= 8 && image->palette == nullptr)) {
    ErrorRaise(kPluginIdCore, kErrorNullArgument);
    return nullptr;
  }
  uint8_t fields[kStructBytes];
  PutU32(fields, static_cast<uint32_t>(image->width));
  PutU32(fields + 4, static_cast<uint32_t>(image->height));
  PutU32(fields + 8, static_cast<uint32_t>(image->depth));
  PutU32(fields + 12, static_cast<uint32_t>(image->stride));
  // Rows go out as one run with their padding, which is why the stride is stored beside the width.
  const size_t rows = static_cast<size_t>(int64_t(image->height) * image->stride);
  if (StreamWriteChunkHeader(stream, kChunkImage, ImageStreamGetSize(image), kChunkWriteVersion, kChunkWriteBuild) ==
          nullptr ||
      StreamWriteChunkHeader(stream, kChunkStruct, kStructBytes, kChunkWriteVersion, kChunkWriteBuild) == nullptr ||
      StreamWrite(stream, fields, sizeof fields) == nullptr || StreamWrite(stream, image->pixels, rows) == nullptr)
    return nullptr;
  if (image->depth <= 8 &&
      StreamWrite(stream, image->palette, static_cast<size_t>(PaletteBytes(image->depth))) == nullptr)
    return nullptr;
  return image;
}

Image* ImageStreamRead(Stream* stream) {
  if (stream == nullptr) return Fail(nullptr, kErrorNullArgument);
  uint32_t length = 0, version = 0;
  if (StreamFindChunk(stream, kChunkStruct, &length, &version) == 0) return nullptr;
  if (!ChunkVersionAccepted(version)) return Fail(nullptr, kErrorBadChunk);
  if (length < kStructBytes) return Fail(nullptr, kErrorShortRead);
  uint8_t fields[kStructBytes];
  if (StreamRead(stream, fields, sizeof fields) != sizeof fields) return Fail(nullptr, kErrorShortRead);
  // A struct chunk longer than the four known fields is accepted; its extra bytes are skipped so
  // that the stream stands at the first row.
  if (length > kStructBytes && StreamSkip(stream, length - kStructBytes) == nullptr) return nullptr;
  const auto width = static_cast<int32_t>(GetU32(fields));
  const auto height = static_cast<int32_t>(GetU32(fields + 4));
  const auto depth = static_cast<int32_t>(GetU32(fields + 8));
  const auto storedStride = static_cast<int32_t>(GetU32(fields + 12));
  // Must come before PaletteBytes, which shifts by the depth.
  if (depth != 4 && depth != 8 && depth != 32) return Fail(nullptr, kErrorDepthUnsupported);
  if (width <= 0 || height <= 0) return Fail(nullptr, kErrorBadChunk);
  // One byte a pixel for depths 4 and 8, four for 32. In 64 bits the product cannot overflow, even
  // for the largest width.
  const int64_t rowBytes = int64_t((depth + 7) >> 3) * width;
  if (storedStride < rowBytes) return Fail(nullptr, kErrorBadChunk);
  const int64_t body = int64_t(storedStride) * height + PaletteBytes(depth);
  // Both factors are below 2^31, so the 64-bit sum is exact and positive, and the cast to unsigned
  // keeps its value.
  if (body > kImageMaxBytes || StreamRemaining(stream) < static_cast<uint64_t>(body))
    return Fail(nullptr, kErrorShortRead);

  Image* image = ImageCreate(width, height, depth);
  // Code 0, so Fail only releases the image and adds no error of its own.
  if (image == nullptr || ImageAllocatePixels(image) == nullptr) return Fail(image, 0);
  if (image->stride == storedStride) {
    const size_t bytes = static_cast<size_t>(int64_t(height) * storedStride);
    if (StreamRead(stream, image->pixels, bytes) != bytes) return Fail(image, kErrorShortRead);
  } else {
    // Rows are copied at the smaller stride. For an 8-bit image 5 wide with stride 8, a stored
    // stride of 12 reads 8 bytes and skips 4; a stored stride of 5 reads 5 and leaves the 3
    // padding bytes zero. Pixels are never cut, as the stored stride was checked against rowBytes.
    const int32_t keep = image->stride < storedStride ? image->stride : storedStride;
    for (int32_t y = 0; y < height; ++y) {
      if (StreamRead(stream, image->pixels + int64_t(y) * image->stride, static_cast<size_t>(keep)) !=
          static_cast<size_t>(keep))
        return Fail(image, kErrorShortRead);
      if (storedStride > keep && StreamSkip(stream, static_cast<uint64_t>(storedStride - keep)) == nullptr)
        return Fail(image, 0);
    }
  }
  // The palette lies behind the last row, so it can be read only once all rows and their padding
  // are consumed.
  if (depth <= 8) {
    const size_t bytes = static_cast<size_t>(PaletteBytes(depth));
    if (StreamRead(stream, image->palette, bytes) != bytes) return Fail(image, kErrorShortRead);
  }
  // A 4-bit pixel indexes a 16-entry palette: a larger byte is not an image
  // this engine wrote, and would index past the palette.
  if (depth == 4) {
    // Looks at the first `width` bytes of each row; padding may hold anything.
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = image->pixels + int64_t(y) * image->stride;
      for (int32_t x = 0; x < width; ++x)
        if (row[x] > 15) return Fail(image, kErrorBadChunk);
    }
  }
  return image;
}

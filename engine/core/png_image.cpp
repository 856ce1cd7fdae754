// PNG files through libpng 1.6. libpng allocates through the engine's
// memory functions and reads and writes through the engine's streams. Its
// errors return by long jump into the one function that set the jump
// point; that function holds no object with a destructor, keeps everything
// it made in the caller's state record, and the caller releases it. A
// failure leaves an error record: a short read or write, out of memory, or
// (any other libpng complaint) a bad file.
#include "engine/core/png_image.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "engine/core/core_modules.h"
#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"

namespace {

enum : uint32_t { kPngHint = kHintTemporary | kModuleImages };
enum : size_t {
  kPngChunkMax = size_t(8) << 20,
  // Nothing libpng itself needs (rows, zlib state, chunk data) comes near
  // this; the image's pixels are ours, not libpng's.
  kPngAllocationMax = size_t(64) << 20,
};

// Everything a read or write makes, outside the frame that sets the jump
// point.
struct PngState {
  Stream* stream = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  Image* image = nullptr;
  png_bytepp rows = nullptr;
  uint32_t code = 0;  // the first failure seen
};

void Note(PngState* state, uint32_t code) {
  if (state->code == 0) state->code = code;
}

png_voidp Allocate(png_structp png, png_alloc_size_t size) {
  void* block = size <= kPngAllocationMax ? EngineMalloc(size, kPngHint) : nullptr;
  if (block == nullptr) Note(static_cast<PngState*>(png_get_mem_ptr(png)), kErrorOutOfMemory);
  return block;
}

void Release(png_structp, png_voidp block) { EngineFree(block); }

void Error(png_structp png, png_const_charp) {
  Note(static_cast<PngState*>(png_get_error_ptr(png)), kErrorBadChunk);
  png_longjmp(png, 1);
}

void Warning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep data, size_t n) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (state == nullptr || state->stream == nullptr) png_error(png, "no stream");
  if (StreamRead(state->stream, data, n) != n) {
    Note(state, kErrorShortRead);
    png_error(png, "short read");
  }
}

void WriteData(png_structp png, png_bytep data, size_t n) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (state == nullptr || state->stream == nullptr) png_error(png, "no stream");
  if (StreamWrite(state->stream, data, n) == nullptr) {
    Note(state, kErrorWriteFailed);
    png_error(png, "write failed");
  }
}

void Flush(png_structp) {}

// png_malloc long-jumps rather than answer null.
void MakeRows(PngState* state) {
  Image* image = state->image;
  state->rows = static_cast<png_bytepp>(png_malloc(state->png, sizeof(png_bytep) * size_t(image->height)));
  for (int32_t y = 0; y < image->height; ++y) state->rows[y] = image->pixels + int64_t(y) * image->stride;
}

// The grey level a grey file's tRNS names, as the 8-bit sample it reads as.
int32_t TransparentGrey(png_structp png, png_infop info, int bitDepth) {
  png_bytep alpha = nullptr;
  int count = 0;
  png_color_16p colour = nullptr;
  if (png_get_tRNS(png, info, &alpha, &count, &colour) == 0 || colour == nullptr) return -1;
  const uint32_t grey = colour->gray;
  if (bitDepth == 16) return static_cast<int32_t>(grey >> 8);
  if (bitDepth == 8) return grey <= 255 ? static_cast<int32_t>(grey) : -1;
  const uint32_t top = (1u << bitDepth) - 1;
  return grey <= top ? static_cast<int32_t>(grey * 255 / top) : -1;
}

// Sets the jump point; on a libpng error returns false with whatever was
// made left in the state for the caller to release.
bool Decode(PngState* state) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_structp png = state->png;
  png_infop info = state->info;
  png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
  // A chunk's stated length decides what libpng allocates before reading
  // it; no chunk we use comes near this.
  png_set_chunk_malloc_max(png, kPngChunkMax);
  png_set_read_fn(png, state, ReadData);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
  png_set_strip_16(png);
  int32_t depth = 32;
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
      depth = 8;
      // Grey only: the general expansion would also turn tRNS into an
      // alpha channel, two bytes a pixel in one-byte rows.
      if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
      break;
    case PNG_COLOR_TYPE_RGB:
      png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
      break;
    case PNG_COLOR_TYPE_PALETTE:
      depth = bitDepth < 8 ? 4 : 8;
      if (bitDepth < 8) png_set_packing(png);
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      png_set_gray_to_rgb(png);
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      break;
    default:
      Note(state, kErrorDepthUnsupported);
      return false;
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  state->image = ImageCreate(static_cast<int32_t>(width), static_cast<int32_t>(height), depth);
  if (state->image == nullptr || ImageAllocatePixels(state->image) == nullptr) {
    Note(state, kErrorOutOfMemory);
    return false;
  }
  Image* image = state->image;
  // Whatever the transformations give, a row must fit the image's row.
  if (png_get_rowbytes(png, info) > static_cast<size_t>(image->stride)) {
    Note(state, kErrorDepthUnsupported);
    return false;
  }
  if (depth <= 8) {
    const int entries = 1 << depth;
    for (int i = 0; i < entries; ++i) {
      uint8_t* rgba = image->palette + 4 * i;
      rgba[0] = rgba[1] = rgba[2] = static_cast<uint8_t>(i);
      rgba[3] = 255;
    }
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0 && colours != nullptr) {
      for (int i = 0; i < count && i < entries; ++i) {
        image->palette[4 * i] = colours[i].red;
        image->palette[4 * i + 1] = colours[i].green;
        image->palette[4 * i + 2] = colours[i].blue;
      }
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
      png_bytep alpha = nullptr;
      int alphaCount = 0;
      png_color_16p unused = nullptr;
      if (png_get_tRNS(png, info, &alpha, &alphaCount, &unused) != 0 && alpha != nullptr)
        for (int i = 0; i < alphaCount && i < entries; ++i) image->palette[4 * i + 3] = alpha[i];
    } else {
      const int32_t grey = TransparentGrey(png, info, bitDepth);
      if (grey >= 0 && grey < entries) image->palette[4 * grey + 3] = 0;
    }
  }
  MakeRows(state);
  png_read_image(png, state->rows);
  png_read_end(png, nullptr);
  return true;
}

bool Encode(PngState* state) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_structp png = state->png;
  png_infop info = state->info;
  Image* image = state->image;
  png_set_write_fn(png, state, WriteData, Flush);
  const bool palettised = image->depth <= 8;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image->width), static_cast<png_uint_32>(image->height),
               palettised ? image->depth : 8, palettised ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palettised) {
    png_color colours[256];
    png_byte alpha[256];
    const int entries = 1 << image->depth;
    for (int i = 0; i < entries; ++i) {
      colours[i].red = image->palette[4 * i];
      colours[i].green = image->palette[4 * i + 1];
      colours[i].blue = image->palette[4 * i + 2];
      alpha[i] = image->palette[4 * i + 3];
    }
    png_set_PLTE(png, info, colours, entries);
    png_set_tRNS(png, info, alpha, entries, nullptr);
  }
  png_write_info(png, info);
  png_set_packing(png);
  MakeRows(state);
  png_write_image(png, state->rows);
  png_write_end(png, info);
  return true;
}

Image* Finish(PngState* state, bool ok, bool reading) {
  if (reading)
    png_destroy_read_struct(&state->png, &state->info, nullptr);
  else
    png_destroy_write_struct(&state->png, &state->info);
  if (!ok) {
    ErrorRaise(kPluginIdCore, state->code != 0 ? state->code : kErrorBadChunk);
    if (reading) {
      ImageDestroy(state->image);
      state->image = nullptr;
    }
  }
  return ok ? state->image : nullptr;
}

}  // namespace

Image* PNGImageStreamRead(Stream* stream) {
  PngState state;
  state.stream = stream;
  state.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state, Error, Warning, &state, Allocate, Release);
  if (state.png == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  state.info = png_create_info_struct(state.png);
  const bool ok = state.info != nullptr && Decode(&state);
  // The row array came from png_malloc; it goes before the structure.
  if (state.rows != nullptr) png_free(state.png, state.rows);
  return Finish(&state, ok, true);
}

Image* PNGImageStreamWrite(Image* image, Stream* stream) {
  if (image == nullptr || stream == nullptr || image->pixels == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorNullArgument);
    return nullptr;
  }
  if ((image->depth != 4 && image->depth != 8 && image->depth != 32) ||
      (image->depth <= 8 && image->palette == nullptr)) {
    ErrorRaise(kPluginIdCore, kErrorDepthUnsupported);
    return nullptr;
  }
  PngState state;
  state.stream = stream;
  state.image = image;
  state.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &state, Error, Warning, &state, Allocate, Release);
  if (state.png == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  state.info = png_create_info_struct(state.png);
  const bool ok = state.info != nullptr && Encode(&state);
  if (state.rows != nullptr) png_free(state.png, state.rows);
  return Finish(&state, ok, false);
}

Image* PNGImageRead(const char* name) {
  if (name == nullptr) return nullptr;
  Stream* stream = StreamOpen(kStreamFileName, kStreamRead, name);
  if (stream == nullptr) return nullptr;
  Image* image = PNGImageStreamRead(stream);
  StreamClose(stream, nullptr);
  return image;
}

Image* PNGImageWrite(Image* image, const char* name) {
  if (image == nullptr || name == nullptr) return nullptr;
  Stream* stream = StreamOpen(kStreamFileName, kStreamWrite, name);
  if (stream == nullptr) return nullptr;
  Image* written = PNGImageStreamWrite(image, stream);
  if (StreamClose(stream, nullptr) == 0) written = nullptr;
  return written;
}

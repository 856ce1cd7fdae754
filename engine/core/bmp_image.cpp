// BMP files. Every field is read from bytes, little-endian, and checked
// before it sizes anything: info headers longer than we use are skipped,
// unknown bit counts are refused, run-length data cannot write past its
// row, and a short file gives null, never stale rows.
//
// 16-bit pixels without bit fields are X1R5G5B5, as the format defines and
// as ordinary tools write them; 5-6-5 is read only when the file's bit-field
// masks say so.
#include "engine/core/bmp_image.h"

#include <cstring>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"

namespace {

// Reads BMP data into engine images of depth 4, 8 or 32 and writes such images back as
// uncompressed BMP. Reading goes from ReadHeader through a series of refusals to the image's
// creation, then to the palette and last to the rows, which ConvertRow turns into image pixels one
// at a time. A running count of consumed bytes links these steps, because the stream is read
// forwards and the gap before the pixels has to be skipped exactly. Failures after the header
// leave through Fail, which also destroys a partly filled image. The functions that take a name
// open and close a stream around the stream versions.
enum : uint32_t { kBmpHint = kHintTemporary | kPluginIdBmp };

// These are the values stored in the file's header, so they must not be renumbered.
enum Compression : uint32_t { kNone = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

// The part of a long info header that we use: up to the end of the three
// colour masks of version-4 and later headers.
constexpr uint32_t kInfoUsed = 52;

// Width and height are 64-bit so that the most negative 32-bit height can be negated without
// overflow. `masks` has meaning only when `hasMasks` is set.
struct Header {
  uint32_t pixelOffset = 0;
  uint32_t infoSize = 0;
  int64_t width = 0;
  int64_t height = 0;  // negative: rows stored top first
  uint32_t bits = 0;
  uint32_t compression = kNone;
  uint32_t coloursUsed = 0;
  uint32_t masks[3] = {};
  bool hasMasks = false;
};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Code 0 raises nothing, for callers that have no code of their own to add. Before an image
// exists, callers pass null.
Image* Fail(Image* image, uint32_t code) {
  if (code != 0) ErrorRaise(kPluginIdBmp, code);
  ImageDestroy(image);
  return nullptr;
}

bool ReadAll(Stream* stream, void* buffer, size_t n) { return StreamRead(stream, buffer, n) == n; }

// Packs stored bits and image depth into one switch key: 24-bit pixels for a 32-bit image give
// 0x1820.
uint32_t Pair(uint32_t bits, int32_t depth) { return bits << 8 | static_cast<uint32_t>(depth); }

// Converts one stored row (bits a pixel) into an image row.
void ConvertRow(uint32_t pair, const uint8_t* in, uint8_t* out, int32_t width, const uint8_t* palette) {
  switch (pair) {
    case 0x104:
    case 0x108:
      // The leftmost pixel is the highest bit of a byte. The output takes one byte per pixel, even
      // in an image of depth 4.
      for (int32_t x = 0; x < width; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
      break;
    case 0x404:
    case 0x408:
      // Even pixels sit in the high half of the byte: 0x3A holds index 3, then 10.
      for (int32_t x = 0; x < width; ++x) out[x] = (x & 1) == 0 ? in[x >> 1] >> 4 : in[x >> 1] & 0x0F;
      break;
    case 0x808:
      std::memcpy(out, in, static_cast<size_t>(width));
      break;
    case 0x120:
    case 0x420:
    case 0x820:
      for (int32_t x = 0; x < width; ++x) {
        uint8_t index = in[x];
        if (pair == 0x120) index = (in[x >> 3] >> (7 - (x & 7))) & 1;
        if (pair == 0x420) index = (x & 1) == 0 ? in[x >> 1] >> 4 : in[x >> 1] & 0x0F;
        std::memcpy(out + 4 * x, palette + 4 * index, 4);
      }
      break;
    case 0xF20:
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t p = U16(in + 2 * x);
        // Each five-bit field moves to the top of its byte and the low three bits stay zero, so a
        // full field of 31 becomes 248. The mask also removes the unused top bit.
        out[4 * x] = static_cast<uint8_t>((p >> 7) & 0xF8);
        out[4 * x + 1] = static_cast<uint8_t>((p >> 2) & 0xF8);
        out[4 * x + 2] = static_cast<uint8_t>((p << 3) & 0xFF);
        out[4 * x + 3] = 255;
      }
      break;
    case 0x1020:
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t p = U16(in + 2 * x);
        out[4 * x] = static_cast<uint8_t>((p >> 8) & 0xF8);
        // Green has six bits here, so its mask keeps one more bit than red's: a pixel of 0x07E0
        // gives green 252.
        out[4 * x + 1] = static_cast<uint8_t>((p >> 3) & 0xFC);
        out[4 * x + 2] = static_cast<uint8_t>((p << 3) & 0xFF);
        out[4 * x + 3] = 255;
      }
      break;
    case 0x1820:
      for (int32_t x = 0; x < width; ++x) {
        // The file stores blue first and the image red first, so the outer two bytes change
        // places.
        out[4 * x] = in[3 * x + 2];
        out[4 * x + 1] = in[3 * x + 1];
        out[4 * x + 2] = in[3 * x];
        out[4 * x + 3] = 255;
      }
      break;
    case 0x2020:
      for (int32_t x = 0; x < width; ++x) {
        out[4 * x] = in[4 * x + 2];
        out[4 * x + 1] = in[4 * x + 1];
        out[4 * x + 2] = in[4 * x];
        // The fourth stored byte is ignored and the pixel is made opaque.
        out[4 * x + 3] = 255;
      }
      break;
    default:
      break;
  }
}

// Must list the same pairs as ConvertRow: a pair accepted here but missing there would leave its
// rows unconverted without an error.
bool KnownPair(uint32_t pair) {
  switch (pair) {
    case 0x104: case 0x108: case 0x120: case 0x404: case 0x408: case 0x420:
    case 0x808: case 0x820: case 0xF20: case 0x1020: case 0x1820: case 0x2020:
      return true;
    default:
      return false;
  }
}

// Reads the file header and the info header; `consumed` is the bytes read.
// Returns 0 on success, or the code to raise (kErrorNone: null without a
// record).
uint32_t ReadHeader(Stream* stream, Header* h, uint64_t* consumed) {
  // 14 bytes of file header, plus the first four of the info header, which give its size.
  uint8_t file[18];
  // Data that ends here or lacks the "BM" mark is simply not a BMP, so no error is raised; from
  // the next read on, a short stream is an error.
  if (!ReadAll(stream, file, 4)) return kErrorNone;
  if (file[0] != 'B' || file[1] != 'M') return kErrorNone;
  if (!ReadAll(stream, file + 4, 14)) return kErrorShortRead;
  h->pixelOffset = GetU32(file + 10);
  h->infoSize = GetU32(file + 14);
  // A 12-byte header, or one of 40 bytes or more; anything else is not a
  // header we know the layout of.
  if (h->infoSize != 12 && h->infoSize < 40) return kErrorDepthUnsupported;
  uint8_t info[kInfoUsed] = {};
  const uint32_t take = h->infoSize < kInfoUsed ? h->infoSize : kInfoUsed;
  // The size field has been read already, so reading goes on at info + 4 and the offsets below
  // count from the start of the info header.
  if (!ReadAll(stream, info + 4, take - 4)) return kErrorShortRead;
  // A 124-byte header has 52 bytes read and 72 skipped.
  if (h->infoSize > take && StreamSkip(stream, h->infoSize - take) == nullptr) return kErrorShortRead;
  *consumed = 14 + uint64_t(h->infoSize);
  if (h->infoSize == 12) {
    // The 12-byte header holds 16-bit sizes, and its bit count sits at a different offset.
    h->width = static_cast<int16_t>(U16(info + 4));
    h->height = static_cast<int16_t>(U16(info + 6));
    h->bits = U16(info + 10);
    return 0;
  }
  h->width = static_cast<int32_t>(GetU32(info + 4));
  h->height = static_cast<int32_t>(GetU32(info + 8));
  h->bits = U16(info + 14);
  h->compression = GetU32(info + 16);
  h->coloursUsed = GetU32(info + 32);
  if (h->compression == kBitFields) {
    // A header this long holds the masks inside itself, so they were read above and `consumed`
    // already includes them.
    if (h->infoSize >= kInfoUsed) {
      for (int i = 0; i < 3; ++i) h->masks[i] = GetU32(info + 40 + 4 * i);
    } else {
      // A 40-byte header keeps its masks right behind it.
      uint8_t masks[12];
      if (!ReadAll(stream, masks, sizeof masks)) return kErrorShortRead;
      *consumed += sizeof masks;
      for (int i = 0; i < 3; ++i) h->masks[i] = GetU32(masks + 4 * i);
    }
    h->hasMasks = true;
  }
  return 0;
}

// Decodes 8-bit run-length data row by row. Runs and literals that reach
// past the row are cut at its end; rows the data never reaches stay zero.
bool ReadRle8(Stream* stream, Image* image, uint8_t* row, uint32_t pair) {
  const int32_t width = image->width;
  for (int32_t y = 0; y < image->height; ++y) {
    std::memset(row, 0, static_cast<size_t>(width));
    int32_t x = 0;
    bool endOfRow = false, endOfBitmap = false;
    while (!endOfRow && !endOfBitmap) {
      uint8_t code[2];
      if (!ReadAll(stream, code, 2)) return false;
      if (code[0] > 0) {
        // `x` never passes `width`, so the count cannot be negative. In a row of 10 pixels with x
        // = 8, a run of 5 is cut to 2.
        const int32_t n = code[0] < width - x ? code[0] : width - x;
        std::memset(row + x, code[1], static_cast<size_t>(n));
        x += n;
      } else if (code[1] == 0) {
        // Only a code ends a row; a full row keeps reading and dropping data until one comes.
        endOfRow = true;
      } else if (code[1] == 1) {
        endOfBitmap = true;
      } else if (code[1] == 2) {
        // Code 2, a jump to another position, is not supported, and the caller reports it like a
        // short file.
        return false;
      } else {
        uint8_t literal[256];
        // Literals are padded to an even length: 3 pixels take 4 bytes, and the longest, 255,
        // takes 256 and just fits the buffer.
        const size_t n = code[1] + (code[1] & 1u);
        if (!ReadAll(stream, literal, n)) return false;
        const int32_t keep = code[1] < width - x ? code[1] : width - x;
        std::memcpy(row + x, literal, static_cast<size_t>(keep));
        x += keep;
      }
    }
    // The first stored row is the bottom one, so y = 0 lands on the image's last row. A row cut
    // off by the end-of-bitmap code is still converted.
    ConvertRow(pair, row, image->pixels + int64_t(image->height - 1 - y) * image->stride, width, image->palette);
    if (endOfBitmap) break;
  }
  return true;
}

}  // namespace

// On success the new image belongs to the caller. The stream stays open in every case.
Image* BMPImageStreamRead(Stream* stream) {
  if (stream == nullptr) return nullptr;
  Header h;
  uint64_t consumed = 0;
  const uint32_t headerResult = ReadHeader(stream, &h, &consumed);
  // This test comes before the general one because it returns null without raising an error.
  if (headerResult == kErrorNone) return nullptr;
  if (headerResult != 0) return Fail(nullptr, headerResult);

  const uint32_t bits = h.bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
    return Fail(nullptr, kErrorDepthUnsupported);
  const bool topDown = h.height < 0;
  const int64_t width = h.width, height = topDown ? -h.height : h.height;
  if (width <= 0 || height <= 0) return Fail(nullptr, kErrorBadArgument);
  // Limits both sides before they are used to create the image or size a row.
  if (width > kImageMaxSide || height > kImageMaxSide) return Fail(nullptr, kErrorOutOfMemory);
  if (h.compression == kRle4) return Fail(nullptr, kErrorDepthUnsupported);
  if (bits <= 8 && h.compression != kNone && h.compression != kRle8) return Fail(nullptr, kErrorDepthUnsupported);
  // ReadRle8 handles only 8-bit data stored from the bottom up.
  if (h.compression == kRle8 && (bits != 8 || topDown)) return Fail(nullptr, kErrorDepthUnsupported);
  // Palette entries are known for the 12- and 40-byte headers only.
  if (bits <= 8 && h.infoSize != 12 && h.infoSize != 40) return Fail(nullptr, kErrorDepthUnsupported);

  // 1-bit pixels become palette indices in an image of depth 4; everything above 8 bits becomes
  // 32.
  int32_t depth = bits == 1 || bits == 4 ? 4 : bits == 8 ? 8 : 32;
  uint32_t storedBits = bits;
  if (bits == 16) {
    // From here 15 and 16 name the pixel layout, not the storage size, which is two bytes for
    // both.
    storedBits = 15;  // X1R5G5B5 unless the masks say 5-6-5
    if (h.hasMasks) {
      if (h.masks[0] == 0xF800 && h.masks[1] == 0x07E0 && h.masks[2] == 0x001F) {
        storedBits = 16;
      } else if (!(h.masks[0] == 0x7C00 && h.masks[1] == 0x03E0 && h.masks[2] == 0x001F)) {
        return Fail(nullptr, kErrorDepthUnsupported);
      }
    }
  }
  const uint32_t pair = Pair(storedBits, depth);
  if (!KnownPair(pair)) return Fail(nullptr, kErrorImageDepth);

  Image* image = ImageCreate(static_cast<int32_t>(width), static_cast<int32_t>(height), depth);
  if (image == nullptr || ImageAllocatePixels(image) == nullptr) return Fail(image, 0);

  if (bits <= 8) {
    const uint32_t most = 1u << bits;
    // A count of 0 or one above the limit means a full palette, so at most 2, 16 or 256 entries
    // are written.
    const uint32_t count = h.coloursUsed >= 1 && h.coloursUsed <= most ? h.coloursUsed : most;
    // The 12-byte header goes with three-byte entries; otherwise a fourth byte is read and
    // ignored.
    const uint32_t entry = h.infoSize == 12 ? 3 : 4;
    uint8_t bgr[4];
    for (uint32_t i = 0; i < count; ++i) {
      if (!ReadAll(stream, bgr, entry)) return Fail(image, kErrorShortRead);
      uint8_t* rgba = image->palette + 4 * i;
      rgba[0] = bgr[2];
      rgba[1] = bgr[1];
      rgba[2] = bgr[0];
      rgba[3] = 255;
    }
    consumed += uint64_t(count) * entry;
  }
  // The pixels cannot start inside bytes already read. The test also keeps the unsigned
  // subtraction below from wrapping.
  if (h.pixelOffset < consumed) return Fail(image, kErrorBadChunk);
  if (h.pixelOffset > consumed && StreamSkip(stream, h.pixelOffset - consumed) == nullptr) return Fail(image, 0);

  // 15-bit pixels are stored in two bytes each, like 16-bit ones.
  const int64_t pixelBits = bits == 15 ? 16 : bits;
  // Rounds the row up to whole bytes and then to a multiple of four: 5 pixels of 24 bits are 15
  // bytes, stored as 16.
  const int64_t storedRow = ((pixelBits * width + 7) / 8 + 3) & ~int64_t(3);
  // ReadRle8 unpacks one byte per pixel into this buffer, so it must hold at least `width` bytes.
  const int64_t rowBuffer = storedRow > width ? storedRow : width;
  auto* row = static_cast<uint8_t*>(EngineCalloc(static_cast<size_t>(rowBuffer), 1, kBmpHint));
  if (row == nullptr) return Fail(image, kErrorOutOfMemory);
  bool ok = true;
  if (h.compression == kRle8) {
    ok = ReadRle8(stream, image, row, pair);
  } else {
    for (int32_t i = 0; i < image->height && ok; ++i) {
      ok = ReadAll(stream, row, static_cast<size_t>(storedRow));
      // Rows come bottom first unless the height was negative.
      const int32_t y = topDown ? i : image->height - 1 - i;
      if (ok) ConvertRow(pair, row, image->pixels + int64_t(y) * image->stride, image->width, image->palette);
    }
  }
  // Freed before the result is tested, so both ways out release it.
  EngineFree(row);
  if (!ok) return Fail(image, kErrorShortRead);
  return image;
}

// The stream is closed whether or not the read succeeded.
Image* BMPImageRead(const char* name) {
  if (name == nullptr) return nullptr;
  Stream* stream = StreamOpen(kStreamFileName, kStreamRead, name);
  if (stream == nullptr) return nullptr;
  Image* image = BMPImageStreamRead(stream);
  StreamClose(stream, nullptr);
  return image;
}

// Returns the image it was given, not a copy, or null on failure; by then part of the file may
// already be in the stream.
Image* BMPImageStreamWrite(Image* image, Stream* stream) {
  if (image == nullptr || stream == nullptr || image->pixels == nullptr) {
    ErrorRaise(kPluginIdBmp, kErrorNullArgument);
    return nullptr;
  }
  if (image->depth != 4 && image->depth != 8 && image->depth != 32) {
    ErrorRaise(kPluginIdBmp, kErrorDepthUnsupported);
    return nullptr;
  }
  const bool palettised = image->palette != nullptr && image->depth <= 8;
  if (image->depth <= 8 && !palettised) {
    ErrorRaise(kPluginIdBmp, kErrorNullArgument);
    return nullptr;
  }
  // Images of depth 32 are stored as 24 bits, so their alpha is lost.
  const uint32_t bits = palettised ? static_cast<uint32_t>(image->depth) : 24;
  const uint32_t paletteBytes = bits <= 8 ? 4u << bits : 0;
  // Same rounding as in the reader: 5 pixels of 24 bits give (120 + 31) >> 3 = 18, cut down to 16.
  const uint32_t rowBytes = ((static_cast<uint32_t>(image->width) * bits + 31) >> 3) & ~3u;
  // 14 bytes of file header and 40 of info header come first; with 256 colours the pixels start at
  // 1078.
  const uint32_t offset = paletteBytes + 54;

  uint8_t header[54] = {'B', 'M'};
  PutU32(header + 2, rowBytes * static_cast<uint32_t>(image->height) + offset);
  PutU32(header + 10, offset);
  PutU32(header + 14, 40);
  PutU32(header + 18, static_cast<uint32_t>(image->width));
  // A positive height means that the bottom row comes first, which the row loop below must follow.
  PutU32(header + 22, static_cast<uint32_t>(image->height));
  header[26] = 1;
  header[28] = static_cast<uint8_t>(bits);
  if (bits <= 8) {
    PutU32(header + 46, 1u << bits);
    PutU32(header + 50, 1u << bits);
  }
  if (StreamWrite(stream, header, sizeof header) == nullptr) return nullptr;
  if (bits <= 8) {
    uint8_t palette[1024];
    for (uint32_t i = 0; i < (1u << bits); ++i) {
      palette[4 * i] = image->palette[4 * i + 2];
      palette[4 * i + 1] = image->palette[4 * i + 1];
      palette[4 * i + 2] = image->palette[4 * i];
      palette[4 * i + 3] = 255;
    }
    if (StreamWrite(stream, palette, paletteBytes) == nullptr) return nullptr;
  }
  auto* row = static_cast<uint8_t*>(EngineCalloc(rowBytes, 1, kBmpHint));
  if (row == nullptr) {
    ErrorRaise(kPluginIdBmp, kErrorOutOfMemory);
    return nullptr;
  }
  bool ok = true;
  for (int32_t y = image->height - 1; y >= 0 && ok; --y) {
    const uint8_t* in = image->pixels + int64_t(y) * image->stride;
    // The 4-bit branch ORs its pixels in, so bits from the previous row would show through without
    // this. It also leaves the padding zero.
    std::memset(row, 0, rowBytes);
    for (int32_t x = 0; x < image->width; ++x) {
      if (bits == 4) {
        // Pixels 3 and 10 become the byte 0x3A, the order ConvertRow expects.
        row[x >> 1] |= static_cast<uint8_t>((in[x] & 0x0F) << ((x & 1) == 0 ? 4 : 0));
      } else if (bits == 8) {
        row[x] = in[x];
      } else {
        row[3 * x] = in[4 * x + 2];
        row[3 * x + 1] = in[4 * x + 1];
        row[3 * x + 2] = in[4 * x];
      }
    }
    ok = StreamWrite(stream, row, rowBytes) != nullptr;
  }
  EngineFree(row);
  return ok ? image : nullptr;
}

Image* BMPImageWrite(Image* image, const char* name) {
  if (image == nullptr || name == nullptr) return nullptr;
  Stream* stream = StreamOpen(kStreamFileName, kStreamWrite, name);
  if (stream == nullptr) return nullptr;
  Image* written = BMPImageStreamWrite(image, stream);
  // A failed close also counts as a failed write, so success is reported only after the stream has
  // closed properly.
  if (StreamClose(stream, nullptr) == 0) written = nullptr;
  return written;
}

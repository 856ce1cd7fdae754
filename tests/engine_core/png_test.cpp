// PNG files: the reader over every colour type and bit depth, with and
// without tRNS and interlacing (fixtures made here with libpng itself),
// round trips of what our writer makes, broken files, and the sweep with
// chunk checksums recomputed so that flips reach libpng's decoder.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/png_image.h"
#include "image_kit.h"

using imagekit::Bytes;
using imagekit::PixelAt;
using testkit::TakeError;

namespace {

// Adds nothing to ImageTest; it only gives the tests below a suite name of their own.
class Png : public imagekit::ImageTest {};

// Describes one fixture file. The tables below fill it by position, so a reordered or inserted
// field would silently change their meaning: {9, 3, PNG_COLOR_TYPE_GRAY, 2, false, 0, 0, 2} ends
// at greyKey. A palette file needs paletteSize above zero, because Sample divides by it.
struct PngShape {
  int width = 5, height = 3;
  int type = PNG_COLOR_TYPE_RGB_ALPHA;
  int depth = 8;
  bool interlace = false;
  int paletteSize = 0;
  int alphaCount = 0;  // tRNS entries of a palette file
  int greyKey = -1;    // tRNS grey level of a grey file
  bool rgbKey = false;
};

// Samples stored per pixel. A palette file counts as one, since its rows hold an index and the
// colours sit in PLTE.
int Channels(int type) {
  switch (type) {
    case PNG_COLOR_TYPE_GRAY: case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
  }
}

// The sample the fixture stores at (x, y, channel), at the file's depth.
uint32_t Sample(const PngShape& shape, int x, int y, int c) {
  // MakePng writes these values and the tests compute them again, so both sides must keep using
  // this function. At depth 16 the factor makes the two bytes differ, which exposes a swapped
  // order: v = 5 gives 20495, or 0x500F. Palette indices wrap at the palette's size, so none
  // points past its end.
  const uint32_t v = static_cast<uint32_t>(x * 5 + y * 3 + c * 7);
  if (shape.depth == 16) return (v * 4099u) & 0xFFFF;
  if (shape.type == PNG_COLOR_TYPE_PALETTE) return v % static_cast<uint32_t>(shape.paletteSize);
  return v & ((1u << shape.depth) - 1);
}

// What the sample reads as in an 8-bit image.
uint8_t As8(const PngShape& shape, uint32_t v) {
  // Keeps the high byte, so 0x500F reads as 0x50.
  if (shape.depth == 16) return static_cast<uint8_t>(v >> 8);
  // An index is not a brightness, so it stays unscaled at every depth.
  if (shape.type == PNG_COLOR_TYPE_PALETTE || shape.depth == 8) return static_cast<uint8_t>(v);
  // Stretches the range so that the largest sample becomes 255: at depth 2, level 2 gives 2 * 255
  // / 3 = 170.
  return static_cast<uint8_t>(v * 255 / ((1u << shape.depth) - 1));
}

// libpng's write callback. The io pointer is the Bytes that MakePng registered, so the file grows
// in memory.
void Append(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Builds a file in memory from the shape, with Sample supplying the pixels. When libpng reports an
// error the test is marked as failed and the result is empty.
Bytes MakePng(const PngShape& shape) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler given, libpng jumps back here on an error, so this has to be set before
  // the calls that follow.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "fixture not written";
    return {};
  }
  png_set_write_fn(png, &out, Append, nullptr);
  png_set_IHDR(png, info, shape.width, shape.height, shape.depth, shape.type,
               shape.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (shape.paletteSize > 0) {
    std::vector<png_color> colours(shape.paletteSize);
    // ReadsEveryColourTypeIntoOneOfThreeDepths repeats these formulas, wrap included: entry 39 has
    // blue 276, stored as 20.
    for (int i = 0; i < shape.paletteSize; ++i)
      colours[i] = {static_cast<png_byte>(i * 3 + 1), static_cast<png_byte>(i * 5 + 2), static_cast<png_byte>(i * 7 + 3)};
    png_set_PLTE(png, info, colours.data(), shape.paletteSize);
  }
  // tRNS may be shorter than the palette; entries past its end are opaque.
  if (shape.alphaCount > 0) {
    std::vector<png_byte> alpha(shape.alphaCount);
    for (int i = 0; i < shape.alphaCount; ++i) alpha[i] = static_cast<png_byte>(10 + i);
    png_set_tRNS(png, info, alpha.data(), shape.alphaCount, nullptr);
  }
  // libpng takes the grey member or the colour members according to the file's type. The RGB key
  // is (1, 0, 0), which no fixture pixel equals because Sample puts green 7 above red.
  if (shape.greyKey >= 0 || shape.rgbKey) {
    png_color_16 key = {};
    key.gray = static_cast<png_uint_16>(shape.greyKey >= 0 ? shape.greyKey : 0);
    key.red = 1;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  // PNG stores 16-bit samples high byte first. The swap applies to row data, so it is set after
  // the header is written and before the first row.
  if (shape.depth == 16) png_set_swap(png);  // rows below are little-endian 16-bit samples
  const int channels = Channels(shape.type);
  // Rounds up to whole bytes: 9 pixels of 2 bits are 18 bits, so 3 bytes.
  const size_t rowBytes = (static_cast<size_t>(shape.width) * channels * shape.depth + 7) / 8;
  // Rows start at zero because samples below 8 bits are merged in with OR.
  std::vector<Bytes> rows(shape.height, Bytes(rowBytes, 0));
  for (int y = 0; y < shape.height; ++y)
    for (int x = 0; x < shape.width; ++x)
      for (int c = 0; c < channels; ++c) {
        const uint32_t v = Sample(shape, x, y, c);
        const size_t sample = static_cast<size_t>(x) * channels + c;
        if (shape.depth == 16) {
          rows[y][2 * sample] = static_cast<uint8_t>(v);
          rows[y][2 * sample + 1] = static_cast<uint8_t>(v >> 8);
        } else if (shape.depth == 8) {
          rows[y][sample] = static_cast<uint8_t>(v);
        } else {
          // Packs the leftmost sample into the highest bits. At depth 2, sample 5 starts at bit
          // 10, so it goes into byte 1 shifted left by 8 - 2 - 2 = 4.
          const size_t bit = sample * shape.depth;
          rows[y][bit / 8] |= static_cast<uint8_t>(v << (8 - shape.depth - bit % 8));
        }
      }
  std::vector<png_bytep> pointers;
  for (Bytes& row : rows) pointers.push_back(row.data());
  // Takes the whole image at once and makes the Adam7 passes itself, so interlaced shapes need no
  // other code.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Recomputes every chunk's CRC that lies inside the bytes.
void FixCrcs(Bytes& b) {
  // Skips the signature. Each chunk is then length, type, data and checksum, 12 bytes besides the
  // data.
  size_t at = 8;
  while (at + 12 <= b.size()) {
    const uint32_t length = uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    // The loop condition keeps this subtraction from going below zero. A chunk that runs past the
    // end stops the walk, and the bytes from there on stay as they were.
    if (length > b.size() - at - 12) break;
    // The checksum covers the type and the data but not the length, hence the start at 4 and the 4
    // extra bytes.
    const uLong crc = crc32(0, b.data() + at + 4, length + 4);
    for (int i = 0; i < 4; ++i) b[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

Image* Read(Stream* s) { return PNGImageStreamRead(s); }

// Grey files of any depth become 8-bit images, palettes of up to 4 bits become 4-bit ones, and
// files with colour samples or an alpha channel become 32-bit ones.
TEST_F(Png, ReadsEveryColourTypeIntoOneOfThreeDepths) {
  struct Row {
    const char* what;
    PngShape shape;
    int32_t depth;
  } rows[] = {
      {"grey 1", {5, 3, PNG_COLOR_TYPE_GRAY, 1}, 8},
      {"grey 8", {5, 3, PNG_COLOR_TYPE_GRAY, 8}, 8},
      {"grey 16", {5, 3, PNG_COLOR_TYPE_GRAY, 16}, 8},
      {"grey 2 with tRNS", {9, 3, PNG_COLOR_TYPE_GRAY, 2, false, 0, 0, 2}, 8},
      {"grey 4 interlaced", {9, 9, PNG_COLOR_TYPE_GRAY, 4, true}, 8},
      {"RGB 8", {5, 3, PNG_COLOR_TYPE_RGB, 8}, 32},
      {"RGB 16", {5, 3, PNG_COLOR_TYPE_RGB, 16}, 32},
      {"RGB 8 with tRNS", {5, 3, PNG_COLOR_TYPE_RGB, 8, false, 0, 0, -1, true}, 32},
      {"palette 1", {9, 3, PNG_COLOR_TYPE_PALETTE, 1, false, 2}, 4},
      {"palette 2", {9, 3, PNG_COLOR_TYPE_PALETTE, 2, false, 4}, 4},
      {"palette 4", {9, 3, PNG_COLOR_TYPE_PALETTE, 4, false, 11}, 4},
      {"palette 8 with 3 alphas", {9, 3, PNG_COLOR_TYPE_PALETTE, 8, false, 40, 3}, 8},
      {"grey and alpha 8", {5, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8}, 32},
      {"RGBA 16", {5, 3, PNG_COLOR_TYPE_RGB_ALPHA, 16}, 32},
      {"RGBA 8 interlaced", {11, 7, PNG_COLOR_TYPE_RGB_ALPHA, 8, true}, 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const PngShape& shape = row.shape;
    Image* image = ReadBytes(Read, MakePng(shape));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->depth, row.depth);
    for (int y = 0; y < shape.height; ++y)
      for (int x = 0; x < shape.width; ++x) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const uint8_t* p = PixelAt(image, x, y);
        auto s = [&](int c) { return As8(shape, Sample(shape, x, y, c)); };
        switch (shape.type) {
          case PNG_COLOR_TYPE_GRAY:
          case PNG_COLOR_TYPE_PALETTE:
            ASSERT_EQ(p[0], s(0));
            break;
          case PNG_COLOR_TYPE_RGB:
            // Alpha is 255 even in the row with tRNS, as no pixel matches its key.
            ASSERT_EQ((Bytes(p, p + 4)), (Bytes{s(0), s(1), s(2), 255}));
            break;
          case PNG_COLOR_TYPE_GRAY_ALPHA:
            ASSERT_EQ((Bytes(p, p + 4)), (Bytes{s(0), s(0), s(0), s(1)}));
            break;
          default:
            ASSERT_EQ((Bytes(p, p + 4)), (Bytes{s(0), s(1), s(2), s(3)}));
        }
      }
    // The image's palette is always full size, so entries the file lacks are expected as opaque
    // greys (i, i, i). For "palette 1" those are entries 2 to 15; for grey files, all 256.
    if (image->depth <= 8) {
      const int entries = 1 << image->depth;
      for (int i = 0; i < entries; ++i) {
        SCOPED_TRACE(i);
        const uint8_t* e = image->palette + 4 * i;
        const bool fromFile = i < shape.paletteSize;
        Bytes rgb = fromFile ? Bytes{uint8_t(i * 3 + 1), uint8_t(i * 5 + 2), uint8_t(i * 7 + 3)}
                             : Bytes{uint8_t(i), uint8_t(i), uint8_t(i)};
        EXPECT_EQ(Bytes(e, e + 3), rgb);
        uint8_t alpha = i < shape.alphaCount ? uint8_t(10 + i) : 255;
        // A grey key shows up as a transparent palette entry. The factor 85 is 255 / 3 and fits
        // depth 2 alone, the depth of the one row here with a key: level 2 is entry 170.
        if (shape.greyKey >= 0 && i == shape.greyKey * 85) alpha = 0;
        EXPECT_EQ(e[3], alpha);
      }
    }
    ImageDestroy(image);
  }
}

TEST_F(Png, InterlacedFilesEqualTheirPlainTwins) {
  // Neither side is a multiple of 8, so the Adam7 pattern is cut off at the right and bottom
  // edges.
  PngShape plain{13, 10, PNG_COLOR_TYPE_RGB_ALPHA, 8};
  PngShape laced = plain;
  laced.interlace = true;
  Image* a = ReadBytes(Read, MakePng(plain));
  Image* b = ReadBytes(Read, MakePng(laced));
  EXPECT_TRUE(imagekit::SamePixels(a, b));
  ImageDestroy(a);
  ImageDestroy(b);
}

TEST_F(Png, OurImagesRoundTripThroughFiles) {
  for (int32_t depth : {4, 8, 32}) {
    SCOPED_TRACE(depth);
    Image* image = Make(7, 5, depth, static_cast<uint32_t>(depth));
    ASSERT_EQ(ImageWriteFile(image, "round.PNG"), image);
    Image* back = ImageRead("round.PNG", nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(imagekit::SamePixels(image, back));
    if (depth <= 8) {
      // Four bytes for each of 2^depth entries: 64 at depth 4, 1024 at depth 8.
      EXPECT_EQ(std::memcmp(image->palette, back->palette, 4u << depth), 0) << "colours and alpha";
    }
    ImageDestroy(back);
    ImageDestroy(image);
  }
  // Each round overwrote the file, so this is the 32-bit one. In IHDR, byte 24 is the bit depth
  // and byte 25 the colour type.
  const Bytes file = ReadFile("round.PNG");
  EXPECT_EQ(file[25], PNG_COLOR_TYPE_RGB_ALPHA);
  Image* four = Make(3, 1, 4, 1);
  const Bytes packed = Capture([four](Stream* s) { return PNGImageStreamWrite(four, s) != nullptr; });
  EXPECT_EQ(packed[24], 4) << "bit depth 4";
  EXPECT_EQ(packed[25], PNG_COLOR_TYPE_PALETTE);
  ImageDestroy(four);
}

TEST_F(Png, BrokenFilesGiveNullWithAnErrorRecord) {
  const Bytes good = MakePng({6, 4, PNG_COLOR_TYPE_PALETTE, 4, false, 16, 16});
  Bytes badCrc = good;
  badCrc[29] ^= 1;  // IHDR's checksum
  // IEND has no data, so the whole chunk is 12 bytes.
  Bytes noEnd(good.begin(), good.end() - 12);
  Bytes huge = MakePng({6, 4, PNG_COLOR_TYPE_RGB, 8});
  // Byte 16 is the top byte of the width, turning 6 into 0x7F000006. The checksum is then redone
  // so that the width, not a bad CRC, is what gets the file refused.
  huge[16] = 0x7F;  // width far beyond the limit
  FixCrcs(huge);
  struct Row {
    const char* what;
    Bytes file;
  } rows[] = {{"bad CRC", badCrc}, {"no IEND", noEnd}, {"too wide", huge}, {"empty", {}}, {"not a PNG", Bytes(64, 'x')}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(ReadBytes(Read, row.file), nullptr);
    EXPECT_NE(TakeError().code, kErrorNone);
  }
  WriteFile("bad.png", badCrc);
  EXPECT_EQ(ImageRead("bad.png", nullptr), nullptr);
  TakeError();
}

// Records the largest block asked of the engine's allocator.
size_t g_largest = 0;
// Recording must call this saved copy; going through the live table would make it call itself.
MemoryFunctionTable g_saved;
void* Recording(size_t size, uint32_t hint) {
  g_largest = std::max(g_largest, size);
  return g_saved.allocate(size, hint);
}

TEST_F(Png, AChunkClaimingGigabytesAllocatesNothingLikeIt) {
  const Bytes good = MakePng({6, 4, PNG_COLOR_TYPE_RGB, 8});
  // After IHDR (8 + 25 bytes): a text chunk whose length says 1.9 GB.
  Bytes liar(good.begin(), good.begin() + 33);
  // The length 0x74000000 is 1946157056 bytes, yet only 64 follow.
  liar = liar + Bytes{0x74, 0x00, 0x00, 0x00, 't', 'E', 'X', 't'} + Bytes(64, 'a');
  MemoryFunctionTable* table = MemoryGetFunctions();
  g_saved = *table;
  g_largest = 0;
  table->allocate = Recording;
  // EXPECT rather than ASSERT, which would return before the allocator table is put back.
  EXPECT_EQ(ReadBytes(Read, liar), nullptr);
  *table = g_saved;
  // 64 MiB leaves ample room for a 6 by 4 image and its decoder while staying far below the
  // claimed length.
  EXPECT_LT(g_largest, size_t(64) << 20);
  TakeError();
}

TEST_F(Png, WriteFailuresAndMissingNamesAreReported) {
  Image* image = Make(4, 4, 32, 2);
  EXPECT_EQ(PNGImageWrite(image, nullptr), nullptr) << "no name is a failure, not success";
  EXPECT_EQ(PNGImageWrite(nullptr, "x.png"), nullptr);
  StreamCustomDescriptor failing;
  // Returns zero for every write, so the failure arises in the stream after a valid image and an
  // open stream were passed.
  failing.write = [](void*, const void*, size_t) { return 0; };
  Stream* s = StreamOpen(kStreamCustom, kStreamWrite, &failing);
  EXPECT_EQ(PNGImageStreamWrite(image, s), nullptr);
  StreamClose(s, nullptr);
  EXPECT_NE(TakeError().code, kErrorNone);
  ImageDestroy(image);
}

TEST_F(Png, EveryPrefixAndByteFlipFailsCleanlyOrReads) {
  Image* eight = Make(6, 5, 8, 4);
  const Bytes ours = Capture([eight](Stream* s) { return PNGImageStreamWrite(eight, s) != nullptr; });
  ImageDestroy(eight);
  // Covers an 8-bit image from our writer, interlaced 2-bit grey with a key, and 16-bit RGB. They
  // are kept tiny because the sweep reads each file many times over.
  const Bytes files[] = {ours, MakePng({7, 5, PNG_COLOR_TYPE_GRAY, 2, true, 0, 0, 1}),
                         MakePng({4, 3, PNG_COLOR_TYPE_RGB, 16})};
  for (const Bytes& file : files) {
    SCOPED_TRACE(file.size());
    Sweep(Read, file, FixCrcs);
  }
}

}  // namespace

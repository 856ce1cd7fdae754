// BMP files: the writer's exact bytes, round trips through files, the
// reader on what our writer never makes (1, 15 and 16 bits, 12- and
// 108-byte headers, run-length data, top-down rows), hostile headers and
// runs, and the truncation and byte-flip sweep.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/bmp_image.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/image.h"
#include "image_kit.h"

using imagekit::Bytes;
using imagekit::PixelAt;
using testkit::TakeError;

namespace {

// Checks the BMP code in both directions: images are written and their bytes compared with
// hand-worked ones, and hand-built files are read back and compared pixel by pixel. BmpFile holds
// a file's fields, OneBit and Rle fill it for two recurring kinds, and Build turns it into bytes
// that go to the reader through Read. Cases the reader must refuse expect a null image, and
// several also pin the error code, which TakeError fetches. Images that come back belong to the
// test, which destroys them.
class Bmp : public imagekit::ImageTest {};

// Low byte first, the order BMP fields use; bits above the sixteenth are dropped, so 0x1234
// becomes 34 12.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A BMP file described field by field; Build() fills in the offsets and
// sizes unless a field overrides them.
struct BmpFile {
  // Chooses the layout as well as the size: 12 means 16-bit width and height and 3-byte palette
  // entries, 40 puts the masks behind the header, and a longer one holds them inside.
  uint32_t infoSize = 40;
  int32_t width = 2;
  // Negative for rows stored top first.
  int32_t height = 2;
  uint32_t bits = 24;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  std::vector<uint32_t> masks;    // written behind a 40-byte header, or inside a longer one
  Bytes pixels;                   // stored rows (or run-length data)
  int64_t pixelOffset = -1;       // -1: right behind the palette

  // Header body and palette are built before the file header, because the pixel offset depends on
  // their sizes. Neither the row padding nor the palette's length is checked against the other
  // fields, so a case can describe a file that contradicts itself.
  Bytes Build() const {
    Bytes info;
    // Four 16-bit fields make 8 bytes, and the size field written later brings the header to 12.
    if (infoSize == 12) {
      Put16(info, static_cast<uint16_t>(width));
      Put16(info, static_cast<uint16_t>(height));
      Put16(info, 1);
      Put16(info, bits);
    } else {
      Put32(info, static_cast<uint32_t>(width));
      Put32(info, static_cast<uint32_t>(height));
      Put16(info, 1);
      Put16(info, bits);
      Put32(info, compression);
      Put32(info, static_cast<uint32_t>(pixels.size()));
      Put32(info, 2835);
      Put32(info, 2835);
      Put32(info, coloursUsed);
      Put32(info, 0);
      // The fields above fill 36 bytes, 40 with the size field, so in a longer header the masks
      // start at byte 40.
      if (infoSize > 40)
        for (uint32_t m : masks) Put32(info, m);
      // Pads the body to the declared size less the 4 bytes of the size field: 108 gives 104.
      // Sizes far out of range fall back to the 36 bytes of a 40-byte header, so a huge declared
      // size allocates nothing huge.
      info.resize(infoSize - 4 < 0x10000 ? infoSize - 4 : 36, 0);
    }
    Bytes extra;
    if (infoSize == 40)
      for (uint32_t m : masks) Put32(extra, m);
    // Entries are stored blue, green, red, with a fourth zero byte except under the 12-byte
    // header.
    for (uint32_t c : palette) {
      extra.push_back(static_cast<uint8_t>(c));
      extra.push_back(static_cast<uint8_t>(c >> 8));
      extra.push_back(static_cast<uint8_t>(c >> 16));
      if (infoSize != 12) extra.push_back(0);
    }
    // 18 is the 14-byte file header plus the 4-byte size field. With a 40-byte header and no masks
    // or palette this gives 18 + 36 = 54.
    const uint32_t offset =
        pixelOffset >= 0 ? static_cast<uint32_t>(pixelOffset) : static_cast<uint32_t>(18 + info.size() + extra.size());
    Bytes file = {'B', 'M'};
    Put32(file, static_cast<uint32_t>(offset + pixels.size()));
    Put32(file, 0);
    Put32(file, offset);
    Put32(file, infoSize);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), extra.begin(), extra.end());
    // Only an offset past the headers makes a gap. A smaller one changes the header field alone,
    // and the pixels still follow the palette.
    if (pixelOffset > static_cast<int64_t>(file.size())) file.resize(static_cast<size_t>(pixelOffset), 0);
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
  }
};

Image* Read(Stream* s) { return BMPImageStreamRead(s); }

TEST_F(Bmp, TheWriterProducesTheseExactBytes) {
  Image* image = ImageCreate(3, 1, 32);
  ASSERT_NE(ImageAllocatePixels(image), nullptr);
  const uint8_t rgba[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::memcpy(image->pixels, rgba, 12);
  ASSERT_NE(BMPImageWrite(image, "three.bmp"), nullptr);
  // A row of three 24-bit pixels is 9 bytes, padded to 12, so the file is 54 + 12 = 66 bytes. The
  // source has 32 bits, but 24 are stored and alpha is dropped.
  Bytes expected = {'B', 'M', 66, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
  expected.resize(54, 0);
  for (uint8_t b : {3, 2, 1, 7, 6, 5, 11, 10, 9, 0, 0, 0}) expected.push_back(b);
  EXPECT_EQ(ReadFile("three.bmp"), expected);
  ImageDestroy(image);

  Image* nibbles = ImageCreate(3, 2, 4);
  ASSERT_NE(ImageAllocatePixels(nibbles), nullptr);
  const uint8_t indices[2][3] = {{1, 2, 3}, {4, 5, 15}};
  for (int y = 0; y < 2; ++y) std::memcpy(nibbles->pixels + y * nibbles->stride, indices[y], 3);
  // Red and blue differ in each entry, so a swapped channel order shows in the bytes.
  for (int i = 0; i < 16; ++i) {
    nibbles->palette[4 * i] = static_cast<uint8_t>(i);
    nibbles->palette[4 * i + 2] = static_cast<uint8_t>(100 + i);
  }
  const Bytes file = Capture([nibbles](Stream* s) { return BMPImageStreamWrite(nibbles, s) != nullptr; });
  // 54 header bytes, 16 palette entries of 4 bytes, and two rows whose 3 nibbles take 2 bytes,
  // padded to 4.
  ASSERT_EQ(file.size(), 54u + 64 + 8);
  EXPECT_EQ(GetU32(file.data() + 2), 54u + 64 + 8);
  EXPECT_EQ(GetU32(file.data() + 10), 54u + 64);
  EXPECT_EQ(GetU32(file.data() + 46), 16u) << "colours used";
  EXPECT_EQ((Bytes(file.begin() + 54 + 4, file.begin() + 58 + 4)), (Bytes{101, 0, 1, 255})) << "entry 1 as BGR255";
  // Row 1 holds 4, 5, 15 and comes first as 45 F0; row 0 holds 1, 2, 3 and follows as 12 30.
  EXPECT_EQ((Bytes(file.end() - 8, file.end())), (Bytes{0x45, 0xF0, 0, 0, 0x12, 0x30, 0, 0}))
      << "bottom row first, high nibble first, zero low nibble at an odd end";
  ImageDestroy(nibbles);
}

TEST_F(Bmp, ImagesRoundTripThroughFiles) {
  for (int32_t depth : {4, 8, 32}) {
    // At 24 stored bits, widths 1 to 4 need 1, 2, 3 and 0 pad bytes, which covers each possible
    // remainder; the odd widths also end a 4-bit row on half a byte.
    for (int32_t width : {1, 2, 3, 4, 5, 7}) {
      SCOPED_TRACE(std::to_string(depth) + " bits, width " + std::to_string(width));
      Image* image = Make(width, 3, depth, static_cast<uint32_t>(width * depth));
      ASSERT_EQ(ImageWriteFile(image, "round.bmp"), image);
      Image* back = ImageRead("round.bmp", nullptr);
      ASSERT_NE(back, nullptr);
      ASSERT_EQ(back->depth, depth);
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < width; ++x) {
          const uint8_t* a = PixelAt(image, x, y);
          const uint8_t* b = PixelAt(back, x, y);
          if (depth == 32) {
            // Alpha is not stored, so only three bytes can match, and the reader fills in 255.
            EXPECT_EQ(std::memcmp(a, b, 3), 0);
            EXPECT_EQ(b[3], 255);
          } else {
            EXPECT_EQ(*a, *b);
          }
        }
      // The depth test comes first so that 32-bit images skip the palette and 1 << 32, which is
      // undefined for an int, is never evaluated.
      for (int i = 0; depth <= 8 && i < (1 << depth); ++i) {
        EXPECT_EQ(std::memcmp(image->palette + 4 * i, back->palette + 4 * i, 3), 0);
        EXPECT_EQ(back->palette[4 * i + 3], 255);
      }
      ImageDestroy(back);
      ImageDestroy(image);
    }
  }
}

BmpFile OneBit() {
  BmpFile f;
  f.width = 10;
  f.height = 1;
  f.bits = 1;
  f.palette = {0x000000, 0xFFFFFF};
  f.coloursUsed = 2;
  // Ten pixels need two bytes, and the row is padded to four.
  f.pixels = {0xA5, 0x80, 0, 0};  // 1010 0101 10
  return f;
}

TEST_F(Bmp, ReadsWhatOurWriterNeverMakes) {
  {
    Image* image = ReadBytes(Read, OneBit().Build());
    ASSERT_NE(image, nullptr);
    // One-bit files come back as 4-bit images with one index in each byte, which is why ten bytes
    // are compared below.
    EXPECT_EQ(image->depth, 4);
    const uint8_t bits[10] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 0};
    EXPECT_EQ(std::memcmp(image->pixels, bits, 10), 0);
    EXPECT_EQ(image->palette[4], 255);
    EXPECT_EQ(image->palette[8 + 3], 0) << "entries past the file's stay zero";
    ImageDestroy(image);
  }
  // The expected colours are 5-bit values shifted up by three: a full channel of 31 becomes 248
  // (0xF8), not 255. 0x7C1F has red and blue full and green empty in 5-5-5; 0xF81F is the same
  // colour in 5-6-5.
  struct Row {
    const char* what;
    uint32_t bits, compression;
    std::vector<uint32_t> masks;
    uint16_t pixel;
    uint8_t rgb[3];
  } rows[] = {
      {"15 bits", 15, 0, {}, 0x7C1F, {0xF8, 0x00, 0xF8}},
      {"16 bits without masks are 5-5-5", 16, 0, {}, 0x7C1F, {0xF8, 0x00, 0xF8}},
      {"16 bits with 5-6-5 masks", 16, 3, {0xF800, 0x07E0, 0x001F}, 0xF81F, {0xF8, 0x00, 0xF8}},
      {"16 bits with 5-5-5 masks", 16, 3, {0x7C00, 0x03E0, 0x001F}, 0x03E0, {0x00, 0xF8, 0x00}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BmpFile f;
    f.width = 1;
    f.height = 1;
    f.bits = row.bits;
    f.compression = row.compression;
    f.masks = row.masks;
    f.pixels = {static_cast<uint8_t>(row.pixel), static_cast<uint8_t>(row.pixel >> 8), 0, 0};
    Image* image = ReadBytes(Read, f.Build());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 32);
    EXPECT_EQ((Bytes(image->pixels, image->pixels + 4)), (Bytes{row.rgb[0], row.rgb[1], row.rgb[2], 255}));
    ImageDestroy(image);
  }
  {
    // 15-bit rows hold two bytes a pixel: 17 pixels take 36 bytes, not 32.
    BmpFile f;
    f.width = 17;
    f.height = 2;
    f.bits = 15;
    f.pixels = Bytes(36, 0) + Bytes(34, 0);
    // Completes the second row's padding: 34 bytes of pixels and 2 of pad.
    f.pixels.resize(72, 0);
    // Rows are stored bottom first, so the top row starts at byte 36, and its pixel 16 lies 16 x 2
    // = 32 bytes further on.
    f.pixels[36 + 32] = 0x1F;  // the top row's last pixel: blue
    Image* image = ReadBytes(Read, f.Build());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ((Bytes(PixelAt(image, 16, 0), PixelAt(image, 16, 0) + 4)), (Bytes{0, 0, 0xF8, 255}));
    ImageDestroy(image);
  }
  {
    BmpFile f;
    f.infoSize = 12;
    f.width = 3;
    f.height = 2;
    f.bits = 8;
    f.palette.assign(256, 0);
    f.palette[7] = 0x102030;
    // Three 8-bit pixels pad to four bytes: 7 0 7 is the bottom row and 0 7 0 the top one.
    f.pixels = {7, 0, 7, 0, 0, 7, 0, 0};
    Image* image = ReadBytes(Read, f.Build());
    ASSERT_NE(image, nullptr);
    // Entry 7 sits at byte 7 x 4 = 28 in the image, though at 7 x 3 = 21 in the file's palette.
    EXPECT_EQ((Bytes(image->palette + 28, image->palette + 32)), (Bytes{0x10, 0x20, 0x30, 255})) << "3-byte entries";
    EXPECT_EQ(*PixelAt(image, 0, 1), 7) << "bottom-up";
    EXPECT_EQ(*PixelAt(image, 1, 0), 7);
    EXPECT_EQ(*PixelAt(image, 2, 1), 7);
    ImageDestroy(image);
  }
  {
    BmpFile f;
    f.infoSize = 108;
    f.width = 1;
    f.height = 1;
    f.pixels = {1, 2, 3, 0};
    Image* image = ReadBytes(Read, f.Build());
    ASSERT_NE(image, nullptr) << "24 bits with a 108-byte header";
    EXPECT_EQ((Bytes(image->pixels, image->pixels + 4)), (Bytes{3, 2, 1, 255}));
    ImageDestroy(image);
    // The same four pixel bytes are still a full padded row at 8 bits, so the depth is what gets
    // the file refused, not its length.
    f.bits = 8;
    f.palette.assign(256, 0);
    EXPECT_EQ(ReadBytes(Read, f.Build()), nullptr) << "8 bits with a 108-byte header";
    EXPECT_EQ(TakeError().code, kErrorDepthUnsupported);
  }
  {
    BmpFile f;
    f.width = 2;
    f.height = -2;
    f.bits = 32;
    // With a negative height the first stored row is row 0, so the ones are on top; the image
    // itself reports a positive height.
    f.pixels = {1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2, 0, 2, 2, 2, 0};
    Image* image = ReadBytes(Read, f.Build());
    ASSERT_NE(image, nullptr) << "top-down";
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(*PixelAt(image, 0, 0), 1);
    EXPECT_EQ(*PixelAt(image, 0, 1), 2);
    ImageDestroy(image);
  }
  Bytes notBmp = OneBit().Build();
  notBmp[1] = 'A';
  EXPECT_EQ(ReadBytes(Read, notBmp), nullptr);
  EXPECT_EQ(TakeError().code, kErrorNone) << "not a BMP is no error";
}

// Wraps raw run-length codes in an 8-bit file with a black palette. The data is stored as given,
// so the caller supplies the pad bytes and the end codes.
BmpFile Rle(Bytes data, int32_t width = 6, int32_t height = 3) {
  BmpFile f;
  f.width = width;
  f.height = height;
  f.bits = 8;
  f.compression = 1;
  f.palette.assign(256, 0);
  f.pixels = std::move(data);
  return f;
}

TEST_F(Bmp, RunLengthDataDecodesAndStaysInsideItsRows) {
  // Bottom row: a run of 4 fives, a literal of 3 (with its pad), end of row.
  // Next row: a run of 2 nines, end of bitmap; the top row stays zero.
  Image* image = ReadBytes(Read, Rle({4, 5, 0, 3, 1, 2, 3, 0, 0, 0, 2, 9, 0, 1}).Build());
  ASSERT_NE(image, nullptr);
  // The fives fill columns 0 to 3, leaving room for two of the literal's three values. The third
  // and the pad byte must still be consumed, or the next codes would be read out of step.
  const uint8_t bottom[6] = {5, 5, 5, 5, 1, 2};
  EXPECT_EQ(std::memcmp(PixelAt(image, 0, 2), bottom, 6), 0) << "the literal is cut at the row's end";
  const uint8_t middle[6] = {9, 9, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(PixelAt(image, 0, 1), middle, 6), 0);
  const uint8_t top[6] = {};
  EXPECT_EQ(std::memcmp(PixelAt(image, 0, 0), top, 6), 0);
  ImageDestroy(image);

  struct Row {
    const char* what;
    BmpFile file;
    // Overlong runs and literals are cut and the image still reads; a position jump, missing data
    // and a negative height give no image at all.
    bool reads;
  } rows[] = {
      {"a run past the row", Rle({255, 7, 0, 0, 0, 1}), true},
      {"a literal past the row", Rle(Bytes{0, 255} + Bytes(256, 3) + Bytes{0, 1}), true},
      {"a position jump", Rle({0, 2, 1, 1, 0, 1}), false},
      {"data that stops", Rle({4, 5}), false},
      {"top-down run-length", [] {
         BmpFile f = Rle({0, 1});
         f.height = -3;
         return f;
       }(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Image* read = ReadBytes(Read, row.file.Build());
    EXPECT_EQ(read != nullptr, row.reads);
    if (read != nullptr) {
      // Column 5 of the bottom row is the last place an overlong run or literal may write. Byte 1
      // of the data is 7 for the run, whose value it is, and 255 for the literal, whose values are
      // 3.
      EXPECT_EQ(*PixelAt(read, 5, 2), row.file.pixels[1] == 7 ? 7 : 3);
      ImageDestroy(read);
    }
    // Drops whatever error a refused file left, so it does not carry over to the next row.
    TakeError();
  }
}

TEST_F(Bmp, HostileHeadersAreRefused) {
  // Starts from a valid file, two rows of 6 bytes padded to 8, and lets `change` spoil it before
  // it is built.
  auto with = [](auto change) {
    BmpFile f;
    f.width = 2;
    f.height = 2;
    f.bits = 24;
    f.pixels = Bytes(16, 1);
    change(f);
    return f.Build();
  };
  Bytes hugeInfo = with([](BmpFile&) {});
  // Bytes 14 to 17 hold the info header's size. They are patched after Build, since setting
  // infoSize would change the layout too; here the rest stays that of a 40-byte header.
  PutU32(hugeInfo.data() + 14, 0xFFFFFFFF);
  Bytes shortInfo = with([](BmpFile&) {});
  PutU32(shortInfo.data() + 14, 20);
  // The code is part of each expectation. Offset 10, for example, points back inside the 14-byte
  // file header and counts as a bad chunk, not as an early end of the stream.
  struct Row {
    const char* what;
    Bytes file;
    uint32_t code;
  } rows[] = {
      {"info size 0xFFFFFFFF", hugeInfo, kErrorEndOfStream},
      {"info size 20", shortInfo, kErrorDepthUnsupported},
      {"pixel offset 10", with([](BmpFile& f) { f.pixelOffset = 10; }), kErrorBadChunk},
      {"2 bits", with([](BmpFile& f) { f.bits = 2; }), kErrorDepthUnsupported},
      {"0 bits", with([](BmpFile& f) { f.bits = 0; }), kErrorDepthUnsupported},
      {"64 bits", with([](BmpFile& f) { f.bits = 64; }), kErrorDepthUnsupported},
      {"width 0", with([](BmpFile& f) { f.width = 0; }), kErrorBadArgument},
      {"width -5", with([](BmpFile& f) { f.width = -5; }), kErrorBadArgument},
      {"width 100000", with([](BmpFile& f) { f.width = 100000; }), kErrorOutOfMemory},
      {"compression 2", with([](BmpFile& f) {
         f.bits = 4;
         f.compression = 2;
         f.palette.assign(16, 0);
       }), kErrorDepthUnsupported},
      {"16-bit masks of no known layout", with([](BmpFile& f) {
         f.bits = 16;
         f.compression = 3;
         f.masks = {0xF, 0xF0, 0xF00};
       }), kErrorDepthUnsupported},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(ReadBytes(Read, row.file), nullptr);
    EXPECT_EQ(TakeError().code, row.code);
  }
}

TEST_F(Bmp, EveryPrefixAndByteFlipFailsCleanlyOrReads) {
  BmpFile twelve;
  twelve.infoSize = 12;
  twelve.width = 3;
  twelve.height = 2;
  twelve.bits = 4;
  twelve.palette.assign(16, 0x123456);
  // Three 4-bit pixels take two bytes, padded to four, for each of the two rows.
  twelve.pixels = {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0};
  Image* eight = Make(5, 4, 8, 3);
  const Bytes written = Capture([eight](Stream* s) { return BMPImageStreamWrite(eight, s) != nullptr; });
  ImageDestroy(eight);
  // Four different shapes of file: our writer's 8-bit output, 1-bit pixels, a 12-byte header with
  // 3-byte palette entries, and run-length data.
  const Bytes files[] = {written, OneBit().Build(), twelve.Build(),
                         Rle({4, 5, 0, 3, 1, 2, 3, 0, 0, 0, 2, 9, 0, 1}).Build()};
  for (const Bytes& file : files) {
    SCOPED_TRACE(file.size());
    Sweep(Read, file);
  }
}

TEST_F(Bmp, WriteFailuresAreReported) {
  Image* image = Make(4, 4, 32, 1);
  StreamCustomDescriptor failing;
  // Accepts no bytes at all, so the first write already falls short.
  failing.write = [](void*, const void*, size_t) { return 0; };
  Stream* s = StreamOpen(kStreamCustom, kStreamWrite, &failing);
  EXPECT_EQ(BMPImageStreamWrite(image, s), nullptr);
  StreamClose(s, nullptr);
  EXPECT_EQ(BMPImageWrite(image, "no/such/folder/x.bmp"), nullptr);
  Image* sixteen = Make(2, 2, 16, 1);
  EXPECT_EQ(BMPImageWrite(sixteen, "sixteen.bmp"), nullptr) << "only 4, 8 and 32 bits are written";
  // The error codes are not checked here; the test fixes only that each failed write returns null.
  TakeError();
  ImageDestroy(image);
  ImageDestroy(sixteen);
}

}  // namespace

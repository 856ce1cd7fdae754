// Images: strides and the size cap, copies and depth conversions, gamma
// tables, resampling, masks, the file-format registry, the search path,
// and the image chunk with hostile variants.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/bmp_image.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "image_kit.h"

using imagekit::Bytes;
using imagekit::PixelAt;
using testkit::CountingMemory;
using testkit::TakeError;

using testkit::kStamp;
using testkit::Words;

namespace {

// Exercises the engine's image code on small pictures with seeded or hand-picked bytes, then
// checks pixels, flags and error codes against worked values or pinned hex. Tests that touch files
// write them under the fixture's temporary root and read them back through the search path. The
// chunk tests go through memory streams instead: Capture produces good bytes, hand-built bodies
// supply bad ones, and Sweep damages a good chunk byte by byte. Expected failures are followed by
// TakeError, which yields the code to compare.
class Images : public imagekit::ImageTest {};

// A row takes width times whole bytes per pixel, rounded up to a multiple of 4. Five 4-bit pixels
// take 5 bytes, so the stride is 8 and not the 4 that packed nibbles would give.
TEST_F(Images, StrideRoundsRowsToFourBytesAndHugeImagesAreRefused) {
  struct Row {
    int32_t width, depth, stride;
  } rows[] = {{3, 8, 4}, {3, 32, 12}, {5, 4, 8}, {1, 4, 4}, {4, 32, 16}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width * 100 + row.depth);
    Image* image = ImageCreate(row.width, 2, row.depth);
    ASSERT_NE(ImageAllocatePixels(image), nullptr);
    EXPECT_EQ(image->stride, row.stride);
    EXPECT_EQ(image->palette != nullptr, row.depth <= 8);
    if (row.depth <= 8) {
      EXPECT_EQ(image->palette, image->pixels + 2 * row.stride) << "palette behind the rows";
    }
    EXPECT_EQ(image->flags & kImageOwnsPixels, kImageOwnsPixels);
    ImageDestroy(image);
  }
  // Sides whose product overflows 32 bits, and (2^31 - 1 squared at four
  // bytes a pixel) 64 bits too: refused before anything is multiplied.
  struct Huge {
    // The last two pairs sit just above 2^28 bytes: 16384 x 16385 is 268451840, which is 16384
    // over, and 8192 rows of 32772 bytes are 268468224, which is 32768 over.
    int32_t width, height, depth;
  } huges[] = {{65536, 65536, 32}, {0x7FFFFFFF, 0x7FFFFFFF, 32}, {0x7FFFFFFF, 1, 8}, {1, 0x7FFFFFFF, 4},
               {16384, 16385, 8}, {8193, 8192, 32}};  // the last: 16384 x 8192 x 4 = 256 MiB, plus one row
  for (const Huge& h : huges) {
    SCOPED_TRACE(std::to_string(h.width) + "x" + std::to_string(h.height));
    Image* huge = ImageCreate(h.width, h.height, h.depth);
    // Creation succeeds for these sizes because it does not reserve pixels; the cap is applied by
    // ImageAllocatePixels.
    ASSERT_NE(huge, nullptr);
    const uint64_t before = CountingMemory::Allocations();
    EXPECT_EQ(ImageAllocatePixels(huge), nullptr);
    EXPECT_EQ(CountingMemory::Allocations(), before) << "nothing allocated";
    EXPECT_EQ(TakeError().code, kErrorOutOfMemory);
    ImageDestroy(huge);
  }
  // A side of zero or less is refused earlier, by ImageCreate itself.
  for (int32_t bad : {0, -1}) {
    EXPECT_EQ(ImageCreate(bad, 4, 8), nullptr);
    EXPECT_EQ(ImageCreate(4, bad, 8), nullptr);
  }
  TakeError();
}

using ImageModule = testkit::EngineTest;

// Runs on the bare engine fixture because Images already calls BringUp in its SetUp, which would
// be too early: the device's gamma has to be in place before the engine starts. The second half
// shuts the engine down and starts it again so that the tables are built anew.
TEST_F(ImageModule, StartBuildsTheGammaTablesFromTheDevice) {
  testkit::FakeDevice::Block()->gamma = 2.2f;
  BringUp();
  EXPECT_EQ(ImageGetGamma(), 2.2f);
  testkit::ShutDownEngine();
  testkit::FakeDevice::Block()->gamma = 0.0f;  // a device that gives none leaves gamma 1
  BringUp();
  EXPECT_EQ(ImageGetGamma(), 1.0f);
}

// Only widening conversions work (4 to 8, 4 to 32, 8 to 32), along with copies between equal
// depths. Any other pair in the table returns 0 with kErrorDepthUnsupported.
TEST_F(Images, ConvertPixelsKnowsThreePairs) {
  struct Row {
    int32_t from, to;
    bool ok;
  } rows[] = {{4, 8, true},  {4, 32, true},  {8, 32, true},   {4, 4, true},   {8, 8, true},
              {32, 32, true}, {32, 8, false}, {8, 4, false}, {16, 32, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.from * 100 + row.to);
    Image* source = Make(3, 2, row.from, 7);
    Image* destination = Make(3, 2, row.to, 9);
    // The byte 0x1E must act as index 14, as its high nibble is dropped. Make only produces values
    // up to 15 at this depth, so the stray bit is planted by hand.
    if (row.from == 4) source->pixels[0] = 0x1E;  // only the low nibble counts
    EXPECT_EQ(ImageConvertPixels(destination, source), row.ok ? 1 : 0);
    if (!row.ok) {
      EXPECT_EQ(TakeError().code, kErrorDepthUnsupported);
    }
    // Equal depths are checked for the return value only; the copy of pixels is compared further
    // down with a and c.
    if (row.ok && row.from != row.to) {
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
          const uint8_t index = static_cast<uint8_t>(*PixelAt(source, x, y) & (row.from == 4 ? 0x0F : 0xFF));
          if (row.to == 8)
            EXPECT_EQ(*PixelAt(destination, x, y), index);
          else
            EXPECT_EQ(std::memcmp(PixelAt(destination, x, y), source->palette + 4 * index, 4), 0);
        }
    }
    ImageDestroy(source);
    ImageDestroy(destination);
  }
  Image* a = Make(3, 2, 32, 1);
  Image* b = Make(4, 2, 32, 2);
  // Widths 3 and 4 differ, and a copy does not resample to make them fit.
  EXPECT_EQ(ImageCopyPixels(b, a), 0);
  EXPECT_EQ(TakeError().code, kErrorImageSizesDiffer);
  Image* c = Make(3, 2, 32, 3);
  a->flags |= kImageGammaCorrected;
  ImageConvertDepth(c, a);
  EXPECT_TRUE(imagekit::SamePixels(a, c));
  EXPECT_NE(c->flags & kImageGammaCorrected, 0u) << "the gamma flag is carried";
  for (Image* i : {a, b, c}) ImageDestroy(i);
}

// Correction maps v to 255 * (v / 255)^(1 / gamma). At gamma 2 an input of 16 gives 255 * sqrt(16
// / 255) = 63.9, stored as 64, and 128 gives 180.7, stored as 181.
TEST_F(Images, GammaTablesFollowThePowerLawAndSparesAlpha) {
  Image* image = ImageCreate(5, 1, 32);
  ASSERT_NE(ImageAllocatePixels(image), nullptr);
  const uint8_t in[5] = {1, 16, 64, 128, 255};
  // All four channels start with the same value, so a table wrongly applied to alpha would show up
  // in the fourth byte.
  for (int x = 0; x < 5; ++x) std::memset(image->pixels + 4 * x, in[x], 4);

  ASSERT_EQ(ImageSetGamma(1.0f), 1);
  ASSERT_NE(ImageGammaCorrect(image), nullptr);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(image->pixels[4 * x], in[x]) << "gamma 1 is identity";

  // The colours still hold the values of in, because the pass at gamma 1 changed none of them; out
  // can therefore be worked out from in directly.
  ASSERT_EQ(ImageSetGamma(2.0f), 1);
  ASSERT_NE(ImageGammaCorrect(image), nullptr);
  const uint8_t out[5] = {16, 64, 128, 181, 255};
  for (int x = 0; x < 5; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(image->pixels[4 * x], out[x]);
    EXPECT_EQ(image->pixels[4 * x + 2], out[x]);
    EXPECT_EQ(image->pixels[4 * x + 3], in[x]) << "alpha untouched";
  }
  EXPECT_NE(image->flags & kImageGammaCorrected, 0u);

  const uint8_t back[16] = {16, 64, 128, 9, 200, 200, 200, 200, 0, 0, 0, 0, 255, 255, 255, 7};
  uint8_t inverse[16];
  // The count is in pixels, so 4 covers all 16 bytes. The inverse at gamma 2 is v * v / 255: 200
  // gives 156.9, stored as 157, and 64 gives 16.1, stored as 16. The alphas 9, 200 and 7 pass
  // through.
  ImageInverseGammaPixels(inverse, back, 4);
  const uint8_t expected[16] = {1, 16, 64, 9, 157, 157, 157, 200, 0, 0, 0, 0, 255, 255, 255, 7};
  EXPECT_EQ(std::memcmp(inverse, expected, 16), 0);

  // NaN is listed because it compares false with everything, so a plain test for gamma <= 0 would
  // let it in.
  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(ImageSetGamma(bad), 0);
    EXPECT_EQ(ImageGetGamma(), 2.0f) << "tables unchanged";
  }
  // This image has no pixels either, yet the error is about depth, so the depth check has to come
  // before the pixel check. The 8-bit image below passes the depth check and fails on its missing
  // pixels.
  Image* grey = ImageCreate(2, 2, 16);
  EXPECT_EQ(ImageGammaCorrect(grey), nullptr);
  EXPECT_EQ(TakeError().code, kErrorImageDepth);
  Image* unallocated = ImageCreate(2, 2, 8);
  EXPECT_EQ(ImageGammaCorrect(unallocated), nullptr);
  EXPECT_EQ(TakeError().code, kErrorNullArgument);
  for (Image* i : {image, grey, unallocated}) ImageDestroy(i);
}

// A picture of a single colour. The allocation is not checked here, so sizes must be ones that
// ImageAllocatePixels accepts.
Image* Solid(int32_t width, int32_t height, const uint8_t rgba[4]) {
  Image* image = ImageCreate(width, height, 32);
  ImageAllocatePixels(image);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) std::memcpy(image->pixels + y * image->stride + 4 * x, rgba, 4);
  return image;
}

// Averaging a single colour must return exactly that colour at any ratio. Weights that do not sum
// to one, or a rounding slip, would shift a byte.
TEST_F(Images, ResampleAveragesBoxesAndRefusesImpossibleSizes) {
  const uint8_t colour[4] = {10, 200, 77, 255};
  struct Size {
    int32_t sw, sh, dw, dh;
  } sizes[] = {{4, 4, 8, 8}, {8, 8, 2, 2}, {3, 3, 2, 2}, {5, 5, 3, 3}, {7, 1, 2, 5}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.sw) + " to " + std::to_string(s.dw));
    Image* source = Solid(s.sw, s.sh, colour);
    Image* destination = Solid(s.dw, s.dh, colour);
    // Solid has already filled the destination with the expected colour, so it is cleared first;
    // otherwise a resample that wrote nothing would pass.
    std::memset(destination->pixels, 0, static_cast<size_t>(destination->stride * s.dh));
    ASSERT_EQ(ImageResample(destination, source), destination);
    for (int32_t y = 0; y < s.dh; ++y)
      for (int32_t x = 0; x < s.dw; ++x) EXPECT_EQ(std::memcmp(PixelAt(destination, x, y), colour, 4), 0);
    ImageDestroy(source);
    ImageDestroy(destination);
  }

  const uint8_t black[4] = {0, 0, 0, 255}, white[4] = {255, 255, 255, 255};
  Image* checker = Solid(4, 4, black);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      if ((x + y) % 2 != 0) std::memcpy(checker->pixels + y * checker->stride + 4 * x, white, 4);
  Image* small = Solid(2, 2, black);
  ASSERT_NE(ImageResample(small, checker), nullptr);
  // Each 2 x 2 block holds two black and two white pixels, averaging 127.5, so either rounding is
  // accepted.
  for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(small->pixels[4 * i], 128, 1);

  Image* stripe = Solid(3, 1, black);
  stripe->pixels[4] = 255;  // (0, 255, 0) in channel 0
  Image* two = Solid(2, 1, black);
  ASSERT_NE(ImageResample(two, stripe), nullptr);
  // Each result covers 1.5 source pixels: one whole black one and half of the middle one, (0 + 255
  // * 0.5) / 1.5 = 85.
  EXPECT_NEAR(two->pixels[0], 85, 1);
  EXPECT_NEAR(two->pixels[4], 85, 1);

  Image* wide = ImageCreate(1, 1, 32);
  // ImageCreate refuses a width of 0, so it is forced in afterwards. The pixels are borrowed from
  // two so that the width is what is wrong, and the pointer is cleared again before the images are
  // destroyed, leaving two the sole holder of its memory.
  wide->width = 0;  // a destination of no width cannot be made, nor resampled into
  wide->pixels = two->pixels;
  EXPECT_EQ(ImageResample(wide, stripe), nullptr);
  wide->pixels = nullptr;
  TakeError();
  for (Image* i : {checker, small, stripe, two, wide}) ImageDestroy(i);

  Image* eight = Make(4, 4, 8, 5);
  // The result is a separate image at the requested size, so the 8-bit source stays with the
  // caller and both are destroyed.
  Image* converted = ImageConvertTo32Bit(eight, 2, 2);
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(converted->depth, 32);
  EXPECT_EQ(converted->width, 2);
  ImageDestroy(converted);
  ImageDestroy(eight);
}

// Mipmaps and converted pictures are built from these bytes, so they must
// not move by one: uneven spans down, spans of less than a pixel up, one
// pixel from all, from a 5 x 3 picture whose every byte differs.
TEST_F(Images, ResampleGivesTheSameBytesEveryTime) {
  // Each string has eight digits a pixel, rows in order from y = 0, so 3 x 2 needs 48 digits.
  const struct {
    int32_t width, height;
    const char* hex;
  } cases[] = {
      {3, 2, "36557493799884a38aa96180b7924a69726f5b7a607f9ebd"},
      {2, 2, "4b6a789786a56e8daa854e6d5c7b89a8"},
      {4, 1, "6c7a54738975729162817e9d809f7998"},
      {8, 5,
       "001f3e5d15345372355473925f7e9dbc7594b3d29fbeddfcbfde6382d4f31231203f5e7d36557493557493b2809f799884a37e9d"
       "6a89a8c78aa961809fbe325161809fbe7695b4d396b5d4f3c0df3251a2c11433001f3e5d203f5e7d35547392a2c13554b7924a69"
       "d74b6a897975506f5b7a547341607f9e607f9ebd7695b4d3c2e1001fd7901534f716355455405f7e3756759461809fbe81a0bfde"
       "96b5d4f3"},
      {1, 1, "76846f8e"},
  };
  Image* source = ImageCreate(5, 3, 32);
  ASSERT_NE(ImageAllocatePixels(source), nullptr);
  // Channel 0 of the 15 pixels sums to 1765, and 1765 / 15 = 117.7 rounds to 118, the 76 that
  // opens the 1 x 1 case. The 8 x 5 case opens with 001f3e5d, which is pixel (0, 0) itself,
  // because its first result pixel lies wholly inside that source pixel.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x)
      for (int c = 0; c < 4; ++c) source->pixels[y * source->stride + 4 * x + c] = uint8_t((x * 53 + y * 97 + c * 31) % 256);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    Image* destination = ImageCreate(c.width, c.height, 32);
    ASSERT_NE(ImageAllocatePixels(destination), nullptr);
    ASSERT_EQ(ImageResample(destination, source), destination);
    std::string hex;
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t i = 0; i < 4 * c.width; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", destination->pixels[y * destination->stride + i]);
        hex += two;
      }
    EXPECT_EQ(hex, c.hex);
    ImageDestroy(destination);
  }
  ImageDestroy(source);
}

// Mipmap levels are reductions by whole factors (each level from the full
// picture), which take a quicker path: they too are pinned to the byte,
// halving, quartering, uneven factors on the two axes, one axis kept and
// the whole picture to one pixel, from a 12 x 8 picture.
TEST_F(Images, ResampleByWholeFactorsGivesTheSameBytesEveryTime) {
  // The factors across and down are 2 and 2, 4 and 4, 3 and 2, 1 and 2, then 12 and 8. A new case
  // belongs here only if its sides divide 12 and 8 exactly.
  const struct {
    int32_t width, height;
    const char* hex;
  } cases[] = {
      {6, 4,
       "4d6c8baa7e9d7c9b6f8e6d8c607f5e7d91b08f6e8261805f567554736382a180708f6e8d7d9c7b9a8aa98867577695749f7e5d7c"
       "886786a571906f8e9a79987783628160ac8baa496887a6456d8c6b8a7291704f779675947c9b7a9981607f5e"},
      {3, 2, "61807f8e6f8e6d8c7d8c8b6a7f7e7d7c7d8c7b7a8b7a8968"},
      {4, 4,
       "69887c9b68877b9a67867a6e9085796d6483776b628175948baa73925e7d9c66897d7291877b6f8e84789761ac76955f59789761"
       "81a0695e7d9c66857a6f8e82"},
      {12, 4,
       "304f6e8d6988a7c6a1c0607f5a7998b793b2506f4b6a89a883a242613c5b7a997594b351adcc6b8a6584a3439e3d5c7b7392304f"
       "395877967f9ebd5d466584a38dac4a69537291b099b85877607f9ebda7c664836d8cab4a345372917a99b857b454739289a84766"
       "5d7c9bbab251708f87a644635b7a99b8af4f6e8d84a3c26158779636ad4c6b8a82a1c05ed67594337695b454597897363b5a7998"
       "9ebd5c7b81a03e5d6382a140466584a3a8c766858aa949686d8cabcad06e8d2d3251708f"},
      {1, 1, "78857e7b"},
  };
  Image* source = ImageCreate(12, 8, 32);
  ASSERT_NE(ImageAllocatePixels(source), nullptr);
  // The x * y * 7 term makes the step between columns differ from row to row. In the 6 x 4 case
  // the first byte averages 0, 53, 97 and 157, which is 76.75, pinned as 4d (77). In the 12 x 4
  // case it averages 0 and 97, which is 48.5, pinned as 30 (48), so that half goes down.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x)
      for (int c = 0; c < 4; ++c)
        source->pixels[y * source->stride + 4 * x + c] = uint8_t((x * 53 + y * 97 + c * 31 + x * y * 7) % 256);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    Image* destination = ImageCreate(c.width, c.height, 32);
    ASSERT_NE(ImageAllocatePixels(destination), nullptr);
    ASSERT_EQ(ImageResample(destination, source), destination);
    std::string hex;
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t i = 0; i < 4 * c.width; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", destination->pixels[y * destination->stride + i]);
        hex += two;
      }
    EXPECT_EQ(hex, c.hex);
    ImageDestroy(destination);
  }
  ImageDestroy(source);
}

TEST_F(Images, MasksTakeTheBrightestChannelAsAlpha) {
  Image* image = Make(3, 2, 8, 11);
  Image* mask = Make(3, 2, 8, 12);
  // Set by hand to check that the flag survives the change of depth.
  image->flags |= kImageGammaCorrected;
  ASSERT_NE(ImageMakeMask(mask), nullptr);
  // The mask is 8-bit, so its alpha is written into the 256 palette entries and the index bytes
  // can stay as they are.
  for (int i = 0; i < 256; ++i) {
    const uint8_t* e = mask->palette + 4 * i;
    ASSERT_EQ(e[3], std::max({e[0], e[1], e[2]}));
  }
  // ImageApplyMask replaces the pixels of image, so a twin from the same seed keeps the old
  // indices and palette for comparison.
  Image* original = Make(3, 2, 8, 11);
  ASSERT_EQ(ImageApplyMask(image, mask), image);
  EXPECT_EQ(image->depth, 32) << "expanded in place";
  EXPECT_NE(image->flags & kImageGammaCorrected, 0u);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      const uint8_t* p = PixelAt(image, x, y);
      // Three bytes are compared, not four: colour comes from the original palette, while alpha
      // comes from the mask's palette entry.
      EXPECT_EQ(std::memcmp(p, original->palette + 4 * *PixelAt(original, x, y), 3), 0);
      EXPECT_EQ(p[3], mask->palette[4 * *PixelAt(mask, x, y) + 3]);
    }
  Image* other = Make(4, 2, 32, 1);
  EXPECT_EQ(ImageApplyMask(image, other), nullptr);
  EXPECT_EQ(TakeError().code, kErrorImageSizesDiffer);
  for (Image* i : {image, mask, original, other}) ImageDestroy(i);
}

TEST_F(Images, FormatsRegisterByExtensionNewestFirst) {
  auto reader = [](const char*) -> Image* { return nullptr; };
  auto writer = [](Image* image, const char*) -> Image* { return image; };
  ASSERT_EQ(ImageRegisterFileFormat("tga", nullptr, writer), 1);
  // A different spelling of a known extension fills in the missing reader on the existing record.
  // A null reader or writer leaves the earlier one in place.
  ASSERT_EQ(ImageRegisterFileFormat("TGA", reader, nullptr), 1);
  ImageFileFormat* head = ImageGetModuleArea()->formats;
  EXPECT_STREQ(head->lowerExtension, ".tga");
  EXPECT_STREQ(head->upperExtension, ".TGA");
  EXPECT_NE(head->reader, nullptr);
  EXPECT_NE(head->writer, nullptr) << "a second registration keeps the first's writer";
  // SetUp registered png last, so finding it right behind the head shows that the two tga calls
  // added a single record.
  EXPECT_STREQ(head->next->lowerExtension, ".png") << "one record for both spellings";
  ASSERT_EQ(ImageRegisterFileFormat("abcdefghijklmnopqrstuvwxy", reader, writer), 1);
  // The 25 letters are cut to 18; with the dot that makes 19 characters, or 20 bytes with the
  // terminator.
  EXPECT_STREQ(ImageGetModuleArea()->formats->lowerExtension, ".abcdefghijklmnopqr");
}

std::vector<std::string> g_candidates;
// Returning 1 lets the search go on, which the rows with two candidates depend on. The list is
// global because the callback is a plain function, so it must be cleared before each search.
int32_t Record(const char* candidate, void*) {
  g_candidates.push_back(candidate);
  return 1;
}

TEST_F(Images, ThePathIsSearchedInOrderAndExtensionsMatchExactly) {
  // Entries are split at semicolons and put in front of the name unchanged, so each must carry its
  // own trailing slash. An empty path tries the bare name, and a name with a leading backslash
  // skips the path.
  struct Row {
    const char* path;
    const char* name;
    std::vector<std::string> tried;
  } rows[] = {
      {"", "tex.bmp", {"tex.bmp"}},
      {"a/;b/", "tex.bmp", {"a/tex.bmp", "b/tex.bmp"}},
      {"a/;b/", "\\abs\\tex.bmp", {"\\abs\\tex.bmp"}},
      {"textures\\", "x.png", {"textures\\x.png"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " " + row.name);
    ASSERT_NE(ImageSetPath(row.path), nullptr);
    g_candidates.clear();
    ImagePathSearch(row.name, 5, Record, nullptr);
    EXPECT_EQ(g_candidates, row.tried);
  }
  const std::string longPath(600, 'p');
  ASSERT_NE(ImageSetPath(longPath.c_str()), nullptr);
  EXPECT_EQ(std::string(ImageGetPath()), longPath) << "the buffer grows";

  mkdir((root_ + "a").c_str(), 0755);
  mkdir((root_ + "b").c_str(), 0755);
  Image* red = Make(2, 2, 32, 1);
  Image* blue = Make(2, 2, 32, 2);
  ASSERT_NE(ImageWriteFile(red, "b/tex.bmp"), nullptr);
  ASSERT_NE(ImageWriteFile(blue, "b/only.png"), nullptr);
  // Written through BMPImageWrite directly, which does not go by extension. The file is thus a
  // real bitmap, and the failed read below can only come from its name.
  ASSERT_NE(BMPImageWrite(red, "a/odd.Bmp"), nullptr);
  ImageSetPath("a/;b/");
  Image* found = ImageRead("tex.bmp", nullptr);
  ASSERT_NE(found, nullptr) << "found in the second entry";
  EXPECT_EQ(found->width, 2);
  ImageDestroy(found);
  EXPECT_EQ(ImageRead("odd.Bmp", nullptr), nullptr) << ".Bmp is neither .bmp nor .BMP";
  // Looks along the path for a file with this base name and a registered extension; only.png and
  // tex.bmp both lie in the second entry, b/.
  EXPECT_STREQ(ImageFindFileExtension("only"), ".png");
  EXPECT_STREQ(ImageFindFileExtension("tex"), ".bmp");
  EXPECT_EQ(ImageFindFileExtension("nothing"), nullptr);
  EXPECT_EQ(ImageWriteFile(red, "x.gif"), nullptr) << "no format";
  ImageDestroy(red);
  ImageDestroy(blue);
}

TEST_F(Images, ReadWithAMaskAppliesItOrFailsWithoutLeaking) {
  Image* picture = Make(3, 3, 32, 4);
  Image* mask = Make(3, 3, 32, 5);
  ASSERT_NE(ImageWriteFile(picture, "pic.png"), nullptr);
  ASSERT_NE(ImageWriteFile(mask, "mask.bmp"), nullptr);
  Image* masked = ImageRead("pic.png", "mask.bmp");
  ASSERT_NE(masked, nullptr);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      const uint8_t* m = PixelAt(mask, x, y);
      // The mask file is 32-bit here, so alpha comes from its pixels rather than from a palette.
      EXPECT_EQ(PixelAt(masked, x, y)[3], std::max({m[0], m[1], m[2]}));
    }
  ImageDestroy(masked);
  Image* plain = ImageRead("pic.png", "");
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(imagekit::SamePixels(plain, picture)) << "an empty mask name leaves the image";
  ImageDestroy(plain);
  // A mask that cannot be read fails the whole call instead of returning the picture unmasked. The
  // same goes for the 2 x 3 mask below, whose size does not match the 3 x 3 picture.
  EXPECT_EQ(ImageRead("pic.png", "missing.bmp"), nullptr);
  Image* smaller = Make(2, 3, 32, 6);
  ASSERT_NE(ImageWriteFile(smaller, "small.bmp"), nullptr);
  EXPECT_EQ(ImageRead("pic.png", "small.bmp"), nullptr);
  TakeError();
  for (Image* i : {picture, mask, smaller}) ImageDestroy(i);
}

TEST_F(Images, TheImageChunkRoundTripsAtItsStatedSize) {
  struct Row {
    int32_t width, height, depth;
  } rows[] = {{1, 1, 4}, {3, 2, 8}, {5, 3, 32}, {7, 1, 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width * 100 + row.depth);
    Image* image = Make(row.width, row.height, row.depth, 3);
    const Bytes bytes = Capture([image](Stream* s) { return ImageStreamWrite(image, s) != nullptr; });
    ASSERT_EQ(bytes.size(), ImageStreamGetSize(image) + kChunkHeaderSize);
    EXPECT_EQ(GetU32(bytes.data()), kChunkImage);
    // The length field leaves out the chunk header. The 28 is seven 32-bit words, followed by the
    // rows with their padding and then the palette: 7 x 1 at depth 4 gives 28 + 8 + 64 = 100, and
    // 5 x 3 at depth 32 gives 28 + 60 = 88.
    EXPECT_EQ(GetU32(bytes.data() + 4), 28u + row.height * image->stride + (row.depth <= 8 ? 4u << row.depth : 0u));
    // ImageStreamRead expects the stream to stand at the body, so StreamFindChunk has to get past
    // the header first.
    Image* back = ReadBytes([](Stream* s) { return StreamFindChunk(s, kChunkImage, nullptr, nullptr) ? ImageStreamRead(s) : nullptr; },
                            bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(imagekit::SamePixels(image, back));
    if (row.depth <= 8) {
      // SamePixels ignores palettes, so they are compared separately.
      EXPECT_EQ(std::memcmp(image->palette, back->palette, 4u << row.depth), 0);
    }
    ImageDestroy(back);
    ImageDestroy(image);
  }
  Image* three = Make(3, 2, 8, 1);
  EXPECT_EQ(ImageStreamGetSize(three), 1060u) << "the body: 28 + 2 x 4 + 1024";
  ImageDestroy(three);
}

// A chunk body: struct {w, h, depth, stride}, then `rest` bytes.
Bytes ChunkBody(uint32_t w, uint32_t h, uint32_t depth, uint32_t stride, size_t rest, uint8_t fill = 1) {
  // The second word, 16, is the byte size of the four image words that follow the stamp.
  return Words({1, 16, kStamp, w, h, depth, stride}) + Bytes(rest, fill);
}

// Reads without looking for a chunk, because the hand-built bodies carry no chunk header.
Image* ReadBody(Stream* s) { return ImageStreamRead(s); }

TEST_F(Images, HostileImageChunksAreRefused) {
  // Stride 16 stored for a 3-wide 8-bit image: each row's first 4 bytes kept.
  Bytes wide = Words({1, 16, kStamp, 3, 2, 8, 16});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 16; ++x) wide.push_back(static_cast<uint8_t>(y * 16 + x));
  wide.resize(wide.size() + 1024, 9);
  Image* image = ReadBytes(ReadBody, wide);
  ASSERT_NE(image, nullptr);
  // The reader repacks rows to its own stride of 4. Byte 2 of row 1 was stored as 1 * 16 + 2 = 18,
  // so a reader that stepped by 4 through the stored bytes would find a different value there.
  EXPECT_EQ(image->stride, 4);
  EXPECT_EQ(*PixelAt(image, 2, 1), 18);
  EXPECT_EQ(image->palette[0], 9);
  ImageDestroy(image);

  // Each body breaks one rule. A 3-wide 32-bit row needs 12 bytes, not 8; four rows of 16 need 64
  // bytes, not 60. 0x10000000 rows of 64 bytes are 2^34, which wraps to 0 in 32 bits and would
  // look as if it fitted. The 4-bit body has its full length, so only the value 200, above 15, is
  // wrong.
  struct Row {
    const char* what;
    Bytes body;
  } rows[] = {
      {"stride below the row", ChunkBody(3, 2, 32, 8, 16)},
      {"depth 16", ChunkBody(2, 2, 16, 4, 8)},
      {"depth 0", ChunkBody(2, 2, 0, 4, 8)},
      {"depth -1", ChunkBody(2, 2, 0xFFFFFFFF, 4, 8)},
      {"width 0", ChunkBody(0, 2, 32, 0, 8)},
      {"height far beyond the bytes", ChunkBody(16, 0x10000000, 32, 64, 40)},
      {"more rows than bytes", ChunkBody(64, 1000, 32, 256, 40)},
      {"rows cut short", ChunkBody(4, 4, 32, 16, 60)},
      {"a 4-bit byte of 200", ChunkBody(1, 1, 4, 4, 4 + 64, 200)},
      {"struct shorter than 16", Words({1, 8, kStamp, 1, 1})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const uint64_t before = CountingMemory::Allocations();
    EXPECT_EQ(ReadBytes(ReadBody, row.body), nullptr);
    EXPECT_NE(TakeError().code, kErrorNone);
    // This counts calls, not bytes, and includes any made while opening the memory stream, so the
    // limit is a small number rather than zero.
    EXPECT_LT(CountingMemory::Allocations() - before, 8u) << "no large allocation attempted";
  }
  Image* four = Make(5, 3, 4, 8);
  const Bytes good = Capture([four](Stream* s) { return ImageStreamWrite(four, s) != nullptr; });
  ImageDestroy(four);
  // The body is 28 + 3 * 8 + 64 = 116 bytes, far below 4096, so every prefix is tried and every
  // byte is flipped three ways. Flips in pixel bytes can still give a valid image, which Sweep
  // accepts.
  Sweep([](Stream* s) { return StreamFindChunk(s, kChunkImage, nullptr, nullptr) ? ImageStreamRead(s) : nullptr; },
        good);
}

}  // namespace

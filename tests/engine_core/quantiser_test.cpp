// The colour quantiser: few colours kept exactly in tree order, a
// hand-checkable split, properties of the boxes on a seeded image with
// thousands of colours, packing, and the weight-0, unknown-colour, bad
// index and oversized-n fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "engine/core/image.h"
#include "engine/core/quantiser.h"
#include "image_kit.h"

using imagekit::PixelAt;

namespace {

// Feeds small 32-bit images to a colour quantiser, asks it for a palette and maps images onto that
// palette, checking the entries, the boxes behind them and the packed indices. Each test gets a
// fresh fixture with its own quantiser, image list and zeroed 256-entry palette. The order of
// calls matters: create, add images, make the palette, then map, since the indices refer to the
// palette just made. TearDown destroys the quantiser and the images before the base teardown runs.
class Quantising : public imagekit::ImageTest {
 protected:
  void SetUp() override {
    imagekit::ImageTest::SetUp();
    ASSERT_EQ(QuantiserCreate(&q_), 1);
  }
  void TearDown() override {
    QuantiserDestroy(&q_);
    for (Image* image : images_) ImageDestroy(image);
    imagekit::ImageTest::TearDown();
  }
  // Lays the colours out row by row in an image that images_ keeps until TearDown, so a test must
  // not destroy it. Width 0 means one single row, which needs at least one colour, or the height
  // would divide by zero.
  Image* Colours(const std::vector<std::array<uint8_t, 4>>& colours, int32_t width = 0) {
    if (width == 0) width = static_cast<int32_t>(colours.size());
    const int32_t height = static_cast<int32_t>((colours.size() + width - 1) / width);
    Image* image = ImageCreate(width, height, 32);
    ImageAllocatePixels(image);
    for (size_t i = 0; i < colours.size(); ++i)
      std::memcpy(image->pixels + (i / width) * image->stride + 4 * (i % width), colours[i].data(), 4);
    images_.push_back(image);
    return image;
  }
  Quantiser q_;
  std::vector<Image*> images_;
  uint8_t palette_[256 * 4] = {};
};

// Interleaves the top six bits of the four channels into a 24-bit key, four bits for each tree
// level, so {128, 0, 0, 0} gives 1 << 23. Colours that differ just in their low two bits get equal
// keys.
uint32_t TreeKey(const uint8_t* c) {
  // Most significant bits first, channel 0 leading: the depth-first order.
  uint32_t key = 0;
  for (int bit = 7; bit >= 2; --bit)
    for (int k = 0; k < 4; ++k) key = key << 1 | ((c[k] >> bit) & 1);
  return key;
}

TEST_F(Quantising, FewColoursAreKeptExactlyInTreeOrder) {
  std::vector<std::array<uint8_t, 4>> colours;
  // Channel 0 falls by 24 a step, which is 6 once the low two bits are gone, so the ten keys all
  // differ.
  for (int i = 0; i < 10; ++i)
    colours.push_back({uint8_t(250 - 24 * i), uint8_t(12 * i), uint8_t(i % 3 * 100), uint8_t(255 - 4 * i)});
  Image* image = Colours(colours);
  ASSERT_EQ(QuantiserAddImage(&q_, image, 1.0f), 1);
  ASSERT_EQ(QuantiserMakePalette(palette_, 16, &q_), 10);
  std::vector<std::array<uint8_t, 4>> sorted = colours;
  // This is not the order of channel 0 alone: colours 6, 7 and 9 come first, then colour 8, whose
  // channel 2 of 200 sets a top bit those three lack.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return TreeKey(a.data()) < TreeKey(b.data()); });
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(palette_[4 * i + k], sorted[i][k], 1) << "channel " << k;
  }
  for (int i = 40; i < 64; ++i) EXPECT_EQ(palette_[i], 0) << "entries 10 to 15 stay zero";
  uint8_t indices[10];
  ASSERT_EQ(ImageMapToPalette(indices, 10, 8, 0, &q_, image), 1);
  for (int i = 0; i < 10; ++i) {
    const uint8_t* entry = palette_ + 4 * indices[i];
    EXPECT_NEAR(entry[0], colours[i][0], 1);
    EXPECT_NEAR(entry[1], colours[i][1], 1);
  }
}

TEST_F(Quantising, NothingAddedMakesAnEmptyPalette) {
  // Starts from non-zero bytes, so the zeros checked below must have been written by the call.
  std::memset(palette_, 0xAA, sizeof palette_);
  EXPECT_EQ(QuantiserMakePalette(palette_, 16, &q_), 0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(palette_[i], 0);
}

TEST_F(Quantising, TwoClustersSplitOnChannelZeroIntoTheirMeans) {
  std::vector<std::array<uint8_t, 4>> colours;
  // The values 20 to 48 average 34, and 120 to 148 below average 134. The other channels are
  // constant, so channel 0 is the one axis with any spread.
  for (int i = 0; i < 8; ++i) colours.push_back({uint8_t(20 + 4 * i), 60, 60, 255});
  for (int i = 0; i < 8; ++i) colours.push_back({uint8_t(120 + 4 * i), 60, 60, 255});
  Image* image = Colours(colours, 4);
  QuantiserAddImage(&q_, image, 1.0f);
  ASSERT_EQ(QuantiserMakePalette(palette_, 2, &q_), 2);
  EXPECT_EQ(q_.boxCount, 2);
  EXPECT_EQ(q_.boxes[1].lo[0], q_.boxes[0].hi[0]) << "cut on axis 0";
  for (int k = 1; k < 4; ++k) EXPECT_EQ(q_.boxes[1].lo[k], 0);
  std::set<int> firsts = {palette_[0], palette_[4]};
  EXPECT_EQ(firsts, (std::set<int>{34, 134}));
  EXPECT_EQ(palette_[1], 60);
  EXPECT_EQ(palette_[3], 255);
}

TEST_F(Quantising, BoxesPartitionTheColoursAndErrorFallsAsNGrows) {
  std::mt19937 random(7);
  std::vector<std::array<uint8_t, 4>> colours;
  for (int i = 0; i < 64 * 64; ++i) {
    const uint8_t base = static_cast<uint8_t>(random() % 256);
    // Channel 1 is channel 0 plus up to 63, wrapped at 256: 250 + 20 gives 14. A braced list is
    // evaluated left to right, which keeps the seeded image the same on each run.
    colours.push_back({base, uint8_t((base + random() % 64) & 0xFF), uint8_t(random() % 256), 255});
  }
  Image* image = Colours(colours, 64);
  double previous = 1e30;
  for (int32_t n : {16, 256}) {
    SCOPED_TRACE(n);
    Quantiser q;
    ASSERT_EQ(QuantiserCreate(&q), 1);
    QuantiserAddImage(&q, image, 1.0f);
    ASSERT_GT(QuantiserLeafCount(&q), 2000u);
    uint8_t palette[1024];
    ASSERT_EQ(QuantiserMakePalette(palette, n, &q), n);
    ASSERT_EQ(q.boxCount, n);
    // The boxes cover the whole space without overlapping: their volumes
    // add up to it, and no two intersect.
    int64_t volume = 0;
    for (int i = 0; i < n; ++i) {
      int64_t v = 1;
      for (int k = 0; k < 4; ++k) v *= q.boxes[i].hi[k] - q.boxes[i].lo[k];
      volume += v;
      for (int j = 0; j < i; ++j) {
        // Bounds are half-open, so two boxes are disjoint once one ends at or before the other's
        // start on a single axis.
        bool apart = false;
        for (int k = 0; k < 4; ++k)
          apart |= q.boxes[i].hi[k] <= q.boxes[j].lo[k] || q.boxes[j].hi[k] <= q.boxes[i].lo[k];
        ASSERT_TRUE(apart) << i << " and " << j;
      }
    }
    // Six bits in each of four channels make 64^4 = 2^24 cells.
    EXPECT_EQ(volume, int64_t(1) << 24);
    std::vector<uint8_t> indices(64 * 64);
    ASSERT_EQ(ImageMapToPalette(indices.data(), 64, 8, 0, &q, image), 1);
    double error = 0;
    for (int i = 0; i < 64 * 64; ++i) {
      const QuantiserBox& box = q.boxes[indices[i]];
      for (int k = 0; k < 4; ++k) {
        // Box bounds count in steps of four colour values: channel 3 is 255 here, so top is 63 and
        // the box needs a hi of 64.
        const int top = colours[i][k] >> 2;
        ASSERT_TRUE(top >= box.lo[k] && top < box.hi[k]) << "pixel " << i << " lies in its box";
        const double d = double(colours[i][k]) - palette[4 * indices[i] + k];
        error += d * d;
      }
    }
    EXPECT_LT(error, previous);
    previous = error;
    QuantiserDestroy(&q);
  }
}

TEST_F(Quantising, PackingPutsTheFirstPixelInTheLowNibble) {
  std::vector<std::array<uint8_t, 4>> colours;
  // Channel 0 alone rises, so tree order equals pixel order and pixel i gets index i: the rows are
  // 0 1 2 and 3 4 5.
  for (int i = 0; i < 6; ++i) colours.push_back({uint8_t(40 * i), 0, 0, 255});
  Image* image = Colours(colours, 3);  // 3 x 2: odd width
  QuantiserAddImage(&q_, image, 1.0f);
  ASSERT_EQ(QuantiserMakePalette(palette_, 16, &q_), 6);
  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(ImageMapToPalette(out, 2, 4, 1, &q_, image), 1);
  EXPECT_EQ(out[0], 0x10);
  EXPECT_EQ(out[1], 0x02) << "the row's last byte has an empty high nibble";
  EXPECT_EQ(out[2], 0x43) << "a row starts on a new byte";
  EXPECT_EQ(out[3], 0x05);
}

TEST_F(Quantising, FaultFixturesStayDefined) {
  // Weight 0 everywhere: no NaN, entries of colour 0.
  Image* image = Colours({{10, 20, 30, 40}, {200, 100, 50, 255}, {7, 7, 7, 7}});
  QuantiserAddImage(&q_, image, 0.0f);
  ASSERT_EQ(QuantiserMakePalette(palette_, 2, &q_), 2);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(palette_[i], 0);
  EXPECT_EQ(q_.boxCount, 1) << "nothing to split";

  // An unknown colour maps to the nearest entry; a 4-bit pixel of 200
  // reads entry 200 & 15; n = 300 is cut to 256.
  Quantiser q;
  ASSERT_EQ(QuantiserCreate(&q), 1);
  Image* known = Colours({{0, 0, 0, 255}, {250, 250, 250, 255}});
  QuantiserAddImage(&q, known, 1.0f);
  uint8_t big[300 * 4];
  ASSERT_EQ(QuantiserMakePalette(big, 300, &q), 2);
  // The first colour lies 10 * 10 + 15 * 15 = 325 in squared distance from entry 1, the second 81
  // + 9 = 90 from entry 0.
  Image* unknown = Colours({{240, 235, 250, 255}, {9, 0, 3, 255}});
  uint8_t out[2];
  ASSERT_EQ(ImageMapToPalette(out, 2, 8, 0, &q, unknown), 1);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 0);
  uint8_t again[300 * 4];
  ASSERT_EQ(QuantiserMakePalette(again, 2, &q), 2);
  EXPECT_EQ(std::memcmp(again, big, 8), 0) << "a second palette does not prepare the tree twice";

  Image* four = ImageCreate(2, 1, 4);
  ImageAllocatePixels(four);
  images_.push_back(four);
  four->pixels[0] = 200;
  four->pixels[1] = 1;
  std::memcpy(four->palette + 4 * 8, "\xFA\xFA\xFA\xFF", 4);
  std::memcpy(four->palette + 4 * 1, "\x00\x00\x00\xFF", 4);
  ASSERT_EQ(ImageMapToPalette(out, 2, 8, 0, &q, four), 1);
  EXPECT_EQ(out[0], 1) << "200 reads entry 8";
  Image* noPalette = ImageCreate(2, 1, 8);
  images_.push_back(noPalette);
  EXPECT_EQ(QuantiserAddImage(&q, noPalette, 1.0f), 0);
  QuantiserDestroy(&q);
}

}  // namespace

// The desktop platform variant's millisecond clock (exact counter x 1000 /
// frequency at any counter and any frequency) and the display-mode list's
// sort, duplicates and texts.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/display_mode_list.h"
#include "shell/platform_engine_win32.h"

namespace {

TEST(PlatformVariantClock, MillisecondsAreExactForAnyCounter) {
  struct Row {
    uint64_t counter;
    uint64_t frequency;
    uint64_t milliseconds;
  };
  // Worked out by hand. The old way, counter / (frequency / 1000), gives
  // 100015 for the third row and divides by zero for the frequency 500.
  const Row rows[] = {
      {3579545, 3579545, 1000},
      {3579, 3579545, 0},
      {357954500, 3579545, 100000},
      {1500000000, 1000000000, 1500},
      {999999, 1000000000, 0},
      {1000000, 1000000000, 1},
      {9223372036854775808ull, 1000000000, 9223372036854ull},  // 2^63
      {18446744073709551615ull, 1000000000, 18446744073709ull},
      {18446744073709551615ull, 3579545, 5153376776576227ull},
      {1000, 500, 2000},
      {12345, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.counter);
    SCOPED_TRACE(row.frequency);
    EXPECT_EQ(CPlatformEngine_Win32::CounterToMilliseconds(row.counter, row.frequency), row.milliseconds);
  }
}

TEST(DisplayModes, SortedByWidthHeightDepthAndRateWithTheLastDuplicateKept) {
  DisplayModeRecord modes[] = {
      {1024, 768, 32, 0, 60}, {640, 480, 16, 1, 60}, {1024, 768, 16, 2, 60}, {800, 600, 32, 3, 60},
      {1024, 768, 32, 4, 60}, {640, 480, 16, 5, 60}, {1024, 768, 32, 6, 75}, {640, 480, 16, 7, 60},
  };
  const int32_t count = DisplayModeList::SortModes(modes, 8);
  const DisplayModeRecord expected[] = {
      {640, 480, 16, 7, 60}, {800, 600, 32, 3, 60}, {1024, 768, 16, 2, 60},
      {1024, 768, 32, 4, 60}, {1024, 768, 32, 6, 75},
  };
  ASSERT_EQ(count, 5);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(memcmp(&modes[i], &expected[i], sizeof(DisplayModeRecord)), 0)
        << modes[i].width << "x" << modes[i].height << "x" << modes[i].depth << " #" << modes[i].modeIndex;
  }
  EXPECT_EQ(DisplayModeList::SortModes(modes, 0), 0);
  EXPECT_EQ(DisplayModeList::SortModes(nullptr, 3), 3);
}

TEST(DisplayModes, TextsOfModesThatAreNotThereAreErrorAndAlwaysBounded) {
  DisplayModeList list;
  char text[32];
  EXPECT_STREQ(list.DescribeMode(0, 0, true, text, sizeof text), "error");
  EXPECT_STREQ(list.DescribeMode(-1, 0, false, text, sizeof text), "error");
  EXPECT_STREQ(list.DescribeMode(9, 3, false, text, 4), "err");
  EXPECT_EQ(list.GetSubSystemName(0), nullptr);
  EXPECT_EQ(list.GetMode(0, 0), nullptr);
}

}  // namespace

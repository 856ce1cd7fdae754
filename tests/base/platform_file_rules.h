// The file-handle rules every CPlatform keeps, as a typed test suite: a
// library instantiates it with its platform type, which must be default
// constructible with the current directory as the root of its files:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, PlatformFileRules, MyPlatform);
// Handles 1 to 32, 0 for failure, first free slot reused, bad handles
// answering 0, whole items, zero sizes, seek origins, size keeping the
// position, and FilePrintf writing long texts whole; files are reached
// through Windows-style names in a temporary directory entered as the
// current folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"

template <typename P>
class PlatformFileRules : public ::testing::Test {
 protected:
  TempDirectory dir;
  // Before the platform, which may root its files in the current folder:
  // a platform opens the game's names inside the game's data folder.
  CurrentFolder in{dir.Path()};
  P platform;
};
TYPED_TEST_SUITE_P(PlatformFileRules);

TYPED_TEST_P(PlatformFileRules, ThirtyThreeOpensAndFirstFreeSlotReuse) {
  ASSERT_TRUE(this->dir.Write("data/recipies.xml", "0123456789"));
  std::vector<int> handles;
  for (int i = 0; i < 32; ++i) handles.push_back(this->platform.OpenFile("DATA\\Recipies.XML", "rb"));
  for (int i = 0; i < 32; ++i) ASSERT_EQ(handles[i], i + 1);
  EXPECT_EQ(this->platform.OpenFile("data\\recipies.xml", "rb"), 0);
  // The size of a named file needs no slot.
  EXPECT_EQ(this->platform.GetFileSizeByName("data/RECIPIES.xml"), 10);

  this->platform.CloseFile(3);
  this->platform.CloseFile(5);
  EXPECT_EQ(this->platform.OpenFile("data\\recipies.xml", "rb"), 3);
  EXPECT_EQ(this->platform.OpenFile("data\\recipies.xml", "rb"), 5);
  for (int handle = 1; handle <= 32; ++handle) this->platform.CloseFile(handle);
  // Every slot is free again.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(this->platform.OpenFile("data\\recipies.xml", "rb"), i + 1);
  for (int handle = 1; handle <= 32; ++handle) this->platform.CloseFile(handle);
}

TYPED_TEST_P(PlatformFileRules, BadHandlesAnswerZero) {
  ASSERT_TRUE(this->dir.Write("a.bin", "abc"));
  const int open = this->platform.OpenFile("A.BIN", "rb");
  ASSERT_EQ(open, 1);
  const int closed = this->platform.OpenFile("a.bin", "rb");
  this->platform.CloseFile(closed);
  char buffer[4] = {};
  for (int handle : {0, -1, 33, 1000, closed}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(this->platform.ReadFile(buffer, 1, 3, handle), 0u);
    EXPECT_EQ(this->platform.WriteFile("x", 1, 1, handle), 0u);
    EXPECT_EQ(this->platform.SeekFile(0, 0, handle), 0);
    EXPECT_EQ(this->platform.TellFile(handle), 0);
    EXPECT_EQ(this->platform.GetFileSize(handle), 0);
    EXPECT_EQ(this->platform.FilePrintf(handle, "%s", "text"), 0u);
    this->platform.CloseFile(handle);
  }
  // Only the closed slot is free, and the open file still reads.
  EXPECT_EQ(this->platform.OpenFile("a.bin", "rb"), closed);
  EXPECT_EQ(this->platform.ReadFile(buffer, 1, 3, open), 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  this->platform.CloseFile(open);
  this->platform.CloseFile(closed);
}

TYPED_TEST_P(PlatformFileRules, MissingFilesAndDirectoriesFailToOpen) {
  EXPECT_EQ(this->platform.OpenFile("nothing.bin", "rb"), 0);
  EXPECT_EQ(this->platform.OpenFile("no\\such\\dir.bin", "wb"), 0);
  EXPECT_EQ(this->platform.GetFileSizeByName("nothing.bin"), 0);
  EXPECT_EQ(this->platform.OpenFile(nullptr, "rb"), 0);
  // No failed open kept a slot.
  ASSERT_TRUE(this->dir.Write("there.bin", "x"));
  const int handle = this->platform.OpenFile("there.bin", "rb");
  EXPECT_EQ(handle, 1);
  this->platform.CloseFile(handle);
}

TYPED_TEST_P(PlatformFileRules, WholeItemsAndZeroSizes) {
  ASSERT_TRUE(this->dir.Write("items.bin", "0123456789"));
  const int handle = this->platform.OpenFile("items.bin", "rb");
  char buffer[16] = {};
  EXPECT_EQ(this->platform.ReadFile(buffer, 0, 4, handle), 0u);
  EXPECT_EQ(this->platform.ReadFile(buffer, 4, 0, handle), 0u);
  EXPECT_EQ(this->platform.TellFile(handle), 0);
  EXPECT_EQ(this->platform.ReadFile(buffer, 4, 4, handle), 2u);  // 10 bytes: two whole items
  this->platform.CloseFile(handle);

  const int out = this->platform.OpenFile("out.bin", "wb");
  EXPECT_EQ(this->platform.WriteFile("abcd", 0, 1, out), 0u);
  EXPECT_EQ(this->platform.WriteFile("abcd", 2, 2, out), 2u);
  this->platform.CloseFile(out);
  EXPECT_EQ(this->dir.Read("out.bin"), "abcd");
}

TYPED_TEST_P(PlatformFileRules, SeekTellAndSizeKeepsPosition) {
  ASSERT_TRUE(this->dir.Write("s.bin", std::string(100, 'x')));
  const int handle = this->platform.OpenFile("s.bin", "rb");
  EXPECT_EQ(this->platform.SeekFile(30, 0, handle), 0);
  EXPECT_EQ(this->platform.GetFileSize(handle), 100);
  EXPECT_EQ(this->platform.TellFile(handle), 30);
  EXPECT_EQ(this->platform.SeekFile(5, 1, handle), 0);
  EXPECT_EQ(this->platform.TellFile(handle), 35);
  EXPECT_EQ(this->platform.SeekFile(-10, 2, handle), 0);
  EXPECT_EQ(this->platform.TellFile(handle), 90);
  // An unknown origin is a failure and does not move.
  EXPECT_EQ(this->platform.SeekFile(0, 3, handle), -1);
  EXPECT_EQ(this->platform.SeekFile(0, -1, handle), -1);
  EXPECT_EQ(this->platform.TellFile(handle), 90);
  EXPECT_EQ(this->platform.SeekFile(-200, 1, handle), -1);
  EXPECT_EQ(this->platform.TellFile(handle), 90);
  this->platform.CloseFile(handle);
}

TYPED_TEST_P(PlatformFileRules, FilePrintfWritesTheWholeText) {
  const std::string longText(2000, 'q');
  const int handle = this->platform.OpenFile("print.txt", "wb");
  EXPECT_EQ(this->platform.FilePrintf(handle, "<%s>", longText.c_str()), 1u);
  EXPECT_EQ(this->platform.FilePrintf(handle, "%s", ""), 0u);
  EXPECT_EQ(this->platform.FilePrintf(handle, "%d|%.2f", 42, 1.5), 1u);
  this->platform.CloseFile(handle);
  EXPECT_EQ(this->dir.Read("print.txt"), "<" + longText + ">42|1.50");
}

// A data file past the limit of its kind (by its name's extension, any
// case) does not open for reading, nor has a size by name; one at the
// limit does. (Sparse files: nothing of them is written or read.)
TYPED_TEST_P(PlatformFileRules, DataFilesPastTheirKindsLimitDoNotOpen) {
  constexpr int64_t kMiB = int64_t(1) << 20;
  const struct {
    const char* file;  // as made
    const char* name;  // as opened
    int64_t limit;
  } rows[] = {
      {"data/big.xml", "DATA\\Big.XML", 16 * kMiB},
      {"common.tdb", "Common.TDB", 256 * kMiB},
      {"world/town.scn", "world\\town.scn", 256 * kMiB},
      {"picture.png", "picture.png", 64 * kMiB},
      {"code.mee", "code.mee", 64 * kMiB},
      {"other.bin", "other.bin", 1024 * kMiB},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string path = this->dir.Path() + "/" + row.file;
    ASSERT_TRUE(this->dir.Write(row.file, ""));
    ASSERT_EQ(truncate(path.c_str(), row.limit), 0);
    const int at = this->platform.OpenFile(row.name, "rb");
    EXPECT_NE(at, 0);
    EXPECT_EQ(this->platform.GetFileSize(at), row.limit);
    this->platform.CloseFile(at);
    EXPECT_EQ(this->platform.GetFileSizeByName(row.name), row.limit);
    ASSERT_EQ(truncate(path.c_str(), row.limit + 1), 0);
    EXPECT_EQ(this->platform.OpenFile(row.name, "rb"), 0);
    EXPECT_EQ(this->platform.GetFileSizeByName(row.name), 0);
    unlink(path.c_str());
  }
}

REGISTER_TYPED_TEST_SUITE_P(PlatformFileRules, ThirtyThreeOpensAndFirstFreeSlotReuse, BadHandlesAnswerZero,
                            MissingFilesAndDirectoriesFailToOpen, WholeItemsAndZeroSizes, SeekTellAndSizeKeepsPosition,
                            FilePrintfWritesTheWholeText, DataFilesPastTheirKindsLimitDoNotOpen);

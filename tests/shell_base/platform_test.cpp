// CPlatform's base bodies (mode scan, formatted write, debug text, texture
// scale, g_platform) and the file-handle rules, through CTestPlatform on a
// temporary directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/base/platform.h"
#include "shell/base/test_support/temp_directory.h"
#include "shell/base/test_support/test_platform.h"

namespace {

// Records which access the base OpenFile asked for.
class AccessRecorder : public CTestPlatform {
 public:
  // Returns 7 for either access, so a 0 from OpenFile in the mode table can only mean that the
  // base gave up before asking for access. One letter is added per call, so a second attempt would
  // show as two letters.
  int OpenFileForAccess(const char*, bool forReading) override {
    calls.push_back(forReading ? 'r' : 'w');
    return 7;
  }
  std::string calls;
};

// The sizes are powers of two, so the scales worked out from them are exact in floating point.
class FixedTexture : public CPlatformTexture {
 public:
  const char* GetName() override { return "fixed"; }
  void Release() override {}
  int32_t GetWidth() override { return 256; }
  int32_t GetHeight() override { return 64; }
};

}  // namespace

// Destroying the newer platform leaves the global null; it does not go back to the older one,
// although that is still alive. Destroying the older one afterwards must cope with a global that
// is already null.
TEST(Platform, ConstructorSetsGlobalAndDestructorClearsIt) {
  EXPECT_EQ(g_platform, nullptr);
  {
    CTestPlatform first;
    EXPECT_EQ(g_platform, &first);
    {
      CTestPlatform second;
      EXPECT_EQ(g_platform, &second);
    }
    EXPECT_EQ(g_platform, nullptr);  // the newest one went; nothing dangles
  }
  EXPECT_EQ(g_platform, nullptr);
}

// The leftmost r or w, in either case, decides the access: "br" skips the b and reads, "rw" reads,
// "wr" writes. A mode with neither letter gives 0 without asking for access.
TEST(Platform, BaseModeScan) {
  struct Row {
    const char* mode;
    int handle;
    const char* calls;
  } rows[] = {
      {"", 0, ""},    {"a", 0, ""},   {"ab+", 0, ""},  {"r", 7, "r"},  {"br", 7, "r"},
      {"rw", 7, "r"}, {"wr", 7, "w"}, {"wb", 7, "w"},  {"W+", 7, "w"}, {"R", 7, "r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    // A new recorder for each row, so that calls holds nothing from the row before.
    AccessRecorder platform;
    EXPECT_EQ(platform.OpenFile("x", row.mode), row.handle);
    EXPECT_EQ(platform.calls, row.calls);
  }
  AccessRecorder platform;
  EXPECT_EQ(platform.OpenFile("x", nullptr), 0);
}

TEST(Platform, BaseFixedAnswers) {
  CTestPlatform platform;
  CPlatform& base = platform;
  EXPECT_EQ(base.GetReservedValue(), 0u);
  EXPECT_TRUE(base.SetEngineOpenParameter(1234));
  EXPECT_EQ(base.Reserved32(5), 0);
  EXPECT_EQ(base.GetTimeMs(), 0u);
  EXPECT_EQ(base.GetTimerCount(), 0u);
  // One rather than zero, so a count divided by the frequency stays defined: 0 / 1 = 0.
  EXPECT_EQ(base.GetTimerFrequency(), 1u);
}

TEST(PlatformTexture, UVScaleIsTextureSizeOverWishedSize) {
  FixedTexture texture;
  EXPECT_EQ(texture.GetUserValue(), 0u);
  EXPECT_FLOAT_EQ(texture.GetUScale(), 1.0f);
  EXPECT_FLOAT_EQ(texture.GetVScale(), 1.0f);
  // U is 256 / 512 = 0.5 and V is 64 / 16 = 4.
  texture.SetUVScale(512, 16);
  EXPECT_FLOAT_EQ(texture.GetUScale(), 0.5f);
  EXPECT_FLOAT_EQ(texture.GetVScale(), 4.0f);
  // The two axes are handled separately: U is kept at 0.5 while V becomes 64 / 32 = 2.
  texture.SetUVScale(0, 32);  // a zero size leaves its scale alone
  EXPECT_FLOAT_EQ(texture.GetUScale(), 0.5f);
  EXPECT_FLOAT_EQ(texture.GetVScale(), 2.0f);
  EXPECT_TRUE(texture.ReservedTexture8(0));
  EXPECT_FALSE(texture.ReservedTexture10(0, 0));
}

class PlatformFiles : public ::testing::Test {
 protected:
  // Declared before the platform, so it is destroyed after it: members go in reverse order, and
  // files left open are dealt with while the directory still exists.
  TempDirectory dir;
  CTestPlatform platform;
};

TEST_F(PlatformFiles, ThirtyThreeOpensAndFirstFreeSlotReuse) {
  ASSERT_TRUE(dir.Write("data/recipies.xml", "0123456789"));
  std::vector<int> handles;
  // Opening one file repeatedly takes a new slot each time. Handles start at 1, which keeps 0 free
  // to mean failure.
  for (int i = 0; i < 32; ++i) handles.push_back(platform.OpenFile("DATA\\Recipies.XML", "rb"));
  for (int i = 0; i < 32; ++i) ASSERT_EQ(handles[i], i + 1);
  EXPECT_EQ(platform.OpenFile("data\\recipies.xml", "rb"), 0);
  // The size of a named file needs no slot.
  EXPECT_EQ(platform.GetFileSizeByName("data/RECIPIES.xml"), 10);

  platform.CloseFile(3);
  platform.CloseFile(5);
  // The lowest free slot is handed out first, so 3 comes back before 5.
  EXPECT_EQ(platform.OpenFile("data\\recipies.xml", "rb"), 3);
  EXPECT_EQ(platform.OpenFile("data\\recipies.xml", "rb"), 5);
  for (int handle = 1; handle <= 32; ++handle) platform.CloseFile(handle);
  EXPECT_EQ(platform.OpenFileCount(), 0);
}

TEST_F(PlatformFiles, BadHandlesAnswerZero) {
  ASSERT_TRUE(dir.Write("a.bin", "abc"));
  const int open = platform.OpenFile("A.BIN", "rb");
  ASSERT_EQ(open, 1);
  // Takes the next free slot and gives it up at once, leaving a handle that is in range but no
  // longer open.
  const int closed = platform.OpenFile("a.bin", "rb");
  platform.CloseFile(closed);
  char buffer[4] = {};
  for (int handle : {0, -1, 33, 1000, closed}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(platform.ReadFile(buffer, 1, 3, handle), 0u);
    EXPECT_EQ(platform.WriteFile("x", 1, 1, handle), 0u);
    // A bad handle answers 0 here, the same as a successful seek, so the result alone does not
    // reveal it. The -1 is for a refused seek on an open handle.
    EXPECT_EQ(platform.SeekFile(0, 0, handle), 0);
    EXPECT_EQ(platform.TellFile(handle), 0);
    EXPECT_EQ(platform.GetFileSize(handle), 0);
    EXPECT_EQ(platform.FilePrintf(handle, "%s", "text"), 0u);
    // Closing a handle that is not open must change nothing: the count after the loop is still 1.
    platform.CloseFile(handle);
  }
  EXPECT_EQ(platform.OpenFileCount(), 1);
  EXPECT_EQ(platform.ReadFile(buffer, 1, 3, open), 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST_F(PlatformFiles, MissingFilesAndDirectoriesFailToOpen) {
  EXPECT_EQ(platform.OpenFile("nothing.bin", "rb"), 0);
  // Opening for writing does not create the missing folders.
  EXPECT_EQ(platform.OpenFile("no\\such\\dir.bin", "wb"), 0);
  // A missing file and an empty one both give size 0.
  EXPECT_EQ(platform.GetFileSizeByName("nothing.bin"), 0);
  EXPECT_EQ(platform.OpenFile(nullptr, "rb"), 0);
  EXPECT_EQ(platform.OpenFileCount(), 0);
}

TEST_F(PlatformFiles, WholeItemsAndZeroSizes) {
  ASSERT_TRUE(dir.Write("items.bin", "0123456789"));
  const int handle = platform.OpenFile("items.bin", "rb");
  char buffer[16] = {};
  // With either the item size or the count at zero, nothing is read and the position stays at 0.
  EXPECT_EQ(platform.ReadFile(buffer, 0, 4, handle), 0u);
  EXPECT_EQ(platform.ReadFile(buffer, 4, 0, handle), 0u);
  EXPECT_EQ(platform.TellFile(handle), 0);
  EXPECT_EQ(platform.ReadFile(buffer, 4, 4, handle), 2u);  // 10 bytes: two whole items
  platform.CloseFile(handle);

  const int out = platform.OpenFile("out.bin", "wb");
  EXPECT_EQ(platform.WriteFile("abcd", 0, 1, out), 0u);
  EXPECT_EQ(platform.WriteFile("abcd", 2, 2, out), 2u);
  // Closed before the file is read back, so the check does not depend on when writes reach the
  // disk.
  platform.CloseFile(out);
  EXPECT_EQ(dir.Read("out.bin"), "abcd");
}

TEST_F(PlatformFiles, SeekTellAndSizeKeepsPosition) {
  ASSERT_TRUE(dir.Write("s.bin", std::string(100, 'x')));
  const int handle = platform.OpenFile("s.bin", "rb");
  // Origin 0 counts from the start, 1 from the current position and 2 from the end: 30, then 30 +
  // 5 = 35, then 100 - 10 = 90.
  EXPECT_EQ(platform.SeekFile(30, 0, handle), 0);
  EXPECT_EQ(platform.GetFileSize(handle), 100);
  EXPECT_EQ(platform.TellFile(handle), 30);
  EXPECT_EQ(platform.SeekFile(5, 1, handle), 0);
  EXPECT_EQ(platform.TellFile(handle), 35);
  EXPECT_EQ(platform.SeekFile(-10, 2, handle), 0);
  EXPECT_EQ(platform.TellFile(handle), 90);
  // An unknown origin is a failure and does not move.
  EXPECT_EQ(platform.SeekFile(0, 3, handle), -1);
  EXPECT_EQ(platform.SeekFile(0, -1, handle), -1);
  EXPECT_EQ(platform.TellFile(handle), 90);
  // 90 - 200 lies before the start of the file, so the seek is refused and the position stays at
  // 90.
  EXPECT_EQ(platform.SeekFile(-200, 1, handle), -1);
  EXPECT_EQ(platform.TellFile(handle), 90);
  platform.CloseFile(handle);
}

TEST_F(PlatformFiles, FilePrintfWritesTheWholeText) {
  const std::string longText(2000, 'q');
  const int handle = platform.OpenFile("print.txt", "wb");
  // The result is 1 for a text written, whatever its length (here 2002 characters), and 0 for an
  // empty one; it is not a character count as with printf.
  EXPECT_EQ(platform.FilePrintf(handle, "<%s>", longText.c_str()), 1u);
  EXPECT_EQ(platform.FilePrintf(handle, "%s", ""), 0u);
  EXPECT_EQ(platform.FilePrintf(handle, "%d|%.2f", 42, 1.5), 1u);
  platform.CloseFile(handle);
  EXPECT_EQ(dir.Read("print.txt"), "<" + longText + ">42|1.50");
}

TEST(Platform, DebugPrintfFormatsWholeTextToThePlatform) {
  PlatformDebugPrintf(nullptr, "nobody %d\n", 1);  // no platform: nothing
  CTestPlatform platform;
  PlatformDebugPrintf(&platform, "Could not find function %s\n", "Main");
  EXPECT_EQ(platform.DebugText(), "Could not find function Main\n");
  // Emptied so that the next comparison sees the long text alone.
  platform.ClearDebugText();
  const std::string longText(3000, 'd');
  PlatformDebugPrintf(&platform, "%s", longText.c_str());
  EXPECT_EQ(platform.DebugText(), longText);
}

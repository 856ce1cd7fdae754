// CPlatform's base bodies (mode scan, formatted write, debug text, texture
// scale, g_platform), and the file-handle rules run on CTestPlatform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/platform.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "tests/base/platform_file_rules.h"

namespace {

// Records which access the base OpenFile asked for.
class AccessRecorder : public CTestPlatform {
 public:
  int OpenFileForAccess(const char*, bool forReading) override {
    calls.push_back(forReading ? 'r' : 'w');
    // Any nonzero handle would do: the base answers 0 when it refuses a mode, so a 7 shows that
    // its answer came from here.
    return 7;
  }
  std::string calls;
};

// Width and height differ, so a scale computed from the wrong side would show.
class FixedTexture : public CPlatformTexture {
 public:
  const char* GetName() override { return "fixed"; }
  void Release() override {}
  int32_t GetWidth() override { return 256; }
  int32_t GetHeight() override { return 64; }
};

}  // namespace

TEST(Platform, ConstructorSetsGlobalAndDestructorClearsIt) {
  EXPECT_EQ(g_platform, nullptr);
  {
    CTestPlatform first;
    EXPECT_EQ(g_platform, &first);
    {
      CTestPlatform second;
      // The newest constructor takes the global over even while an older platform is alive.
      EXPECT_EQ(g_platform, &second);
    }
    EXPECT_EQ(g_platform, nullptr);  // the newest one went; nothing dangles
  }
  // The first platform's destructor runs with the global already null and leaves it null.
  EXPECT_EQ(g_platform, nullptr);
}

TEST(Platform, BaseModeScan) {
  // The first r or w in the mode, in either case, decides the access, and other characters are
  // skipped: "br" and "rw" read, "wr" and "W+" write. With neither letter, as in "ab+", the answer
  // is 0 and OpenFileForAccess is not called.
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
    // The recorder appends to its calls, so each row needs a new one.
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
  EXPECT_EQ(base.GetTimerFrequency(), 1u);
}

TEST(PlatformTexture, UVScaleIsTextureSizeOverWishedSize) {
  FixedTexture texture;
  EXPECT_EQ(texture.GetUserValue(), 0u);
  EXPECT_FLOAT_EQ(texture.GetUScale(), 1.0f);
  EXPECT_FLOAT_EQ(texture.GetVScale(), 1.0f);
  // 256 / 512 gives 0.5 for U, and 64 / 16 gives 4 for V.
  texture.SetUVScale(512, 16);
  EXPECT_FLOAT_EQ(texture.GetUScale(), 0.5f);
  EXPECT_FLOAT_EQ(texture.GetVScale(), 4.0f);
  // U keeps the 0.5 of the call before, while V still changes, to 64 / 32 = 2.
  texture.SetUVScale(0, 32);  // a zero size leaves its scale alone
  EXPECT_FLOAT_EQ(texture.GetUScale(), 0.5f);
  EXPECT_FLOAT_EQ(texture.GetVScale(), 2.0f);
  EXPECT_TRUE(texture.ReservedTexture8(0));
  EXPECT_FALSE(texture.ReservedTexture10(0, 0));
}

TEST(Platform, DebugPrintfFormatsWholeTextToThePlatform) {
  PlatformDebugPrintf(nullptr, "nobody %d\n", 1);  // no platform: nothing
  CTestPlatform platform;
  PlatformDebugPrintf(&platform, "Could not find function %s\n", "Main");
  EXPECT_EQ(platform.DebugText(), "Could not find function Main\n");
  // The next check compares the whole collected text, so the first message must be gone.
  platform.ClearDebugText();
  const std::string longText(3000, 'd');
  PlatformDebugPrintf(&platform, "%s", longText.c_str());
  EXPECT_EQ(platform.DebugText(), longText);
}

// GoogleTest builds a new fixture for each rule, so each starts with no open handles and can
// expect the first one to be 1.
INSTANTIATE_TYPED_TEST_SUITE_P(TestPlatform, PlatformFileRules, CTestPlatform);

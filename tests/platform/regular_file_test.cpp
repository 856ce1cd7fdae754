// Reading a named input whole and taking a named output: anything but a
// regular file within the limit is refused at once with its reason, and
// nothing waits on a pipe or reads an endless device to its end.
#include "platform/files/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"

namespace {

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
    std::ofstream(Path("small.bin"), std::ios::binary) << std::string("ab\0cd", 5);
    std::ofstream(Path("empty.bin"), std::ios::binary);
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("small.bin", Path("link").c_str()), 0);
    ASSERT_EQ(symlink("pipe", Path("pipe-link").c_str()), 0);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  TempDirectory temp_;
  std::string dir_;
};

TEST_F(RegularFileTest, InputsAreReadWholeOnlyWhenRegularAndWithinTheLimit) {
  struct Row {
    std::string path;
    uint64_t limit;
    bool read;
    std::string contents;  // or the reason
  };
  const Row rows[] = {
      {Path("small.bin"), 5, true, std::string("ab\0cd", 5)},
      {Path("link"), 100, true, std::string("ab\0cd", 5)},
      {Path("empty.bin"), 0, true, ""},
      {Path("small.bin"), 4, false, "is larger than 4 bytes"},
      {Path("missing.bin"), 100, false, "is missing"},
      {dir_, 100, false, "is a folder"},
      {Path("pipe"), 100, false, "is not a regular file"},
      {Path("pipe-link"), 100, false, "is not a regular file"},
      {"/dev/zero", 100, false, "is not a regular file"},
      {Path("small.bin/below"), 100, false, "cannot be read"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    std::vector<uint8_t> bytes{1, 2};
    std::string text = "x", reason;
    EXPECT_EQ(platform::ReadRegularFile(row.path, row.limit, &bytes, &reason), row.read);
    EXPECT_EQ(platform::ReadRegularFile(row.path, row.limit, &text, &reason), row.read);
    if (row.read) {
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), row.contents);
      EXPECT_EQ(text, row.contents);
    } else {
      EXPECT_EQ(reason, row.contents);
      EXPECT_TRUE(bytes.empty());
      EXPECT_TRUE(text.empty());
    }
  }
}

TEST_F(RegularFileTest, OutputsAreRegularFilesOrNewOnes) {
  struct Row {
    std::string path;
    bool taken;
    const char* reason;
  };
  const Row rows[] = {
      {Path("small.bin"), true, ""},     {Path("link"), true, ""},
      {Path("new.bin"), true, ""},       {dir_, false, "is a folder"},
      {Path("pipe"), false, "is not a regular file"}, {Path("pipe-link"), false, "is not a regular file"},
      {"/dev/null", false, "is not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    std::string reason;
    EXPECT_EQ(platform::WritableTarget(row.path, &reason), row.taken);
    EXPECT_EQ(reason, row.reason);
  }
}

}  // namespace

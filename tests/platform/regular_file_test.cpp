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

// Builds a fresh tree of an ordinary file, an empty one, a FIFO and two symbolic links, then puts
// tables of paths to platform::ReadRegularFile and platform::WritableTarget. Each row pairs a path
// with the expected answer and FileProblem. Path() joins names to dir_, which SetUp fills before
// the test body runs. No process holds the other end of the FIFO, so a plain blocking open of it
// would hang the test instead of failing it.
class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
    // The explicit length keeps the zero byte and what follows it; built from the literal alone,
    // the string would end at "ab".
    std::ofstream(Path("small.bin"), std::ios::binary) << std::string("ab\0cd", 5);
    std::ofstream(Path("empty.bin"), std::ios::binary);
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    // Link targets are relative to the folder that holds the link, so these work whatever the
    // current directory is.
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
    std::string contents;  // when read
    platform::FileProblem problem;
  };
  // The limit is inclusive: five bytes pass at 5 and fail at 4, and an empty file passes at 0. A
  // name below a regular file is reported as unreadable, not as missing.
  const Row rows[] = {
      {Path("small.bin"), 5, true, std::string("ab\0cd", 5), platform::FileProblem::kNone},
      {Path("link"), 100, true, std::string("ab\0cd", 5), platform::FileProblem::kNone},
      {Path("empty.bin"), 0, true, "", platform::FileProblem::kNone},
      {Path("small.bin"), 4, false, "", platform::FileProblem::kTooLarge},
      {Path("missing.bin"), 100, false, "", platform::FileProblem::kMissing},
      {dir_, 100, false, "", platform::FileProblem::kFolder},
      {Path("pipe"), 100, false, "", platform::FileProblem::kNotRegularFile},
      {Path("pipe-link"), 100, false, "", platform::FileProblem::kNotRegularFile},
      {"/dev/zero", 100, false, "", platform::FileProblem::kNotRegularFile},
      {Path("small.bin/below"), 100, false, "", platform::FileProblem::kUnreadable},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // Both outputs start with contents, so a success must replace them and a refusal must empty
    // them.
    std::vector<uint8_t> bytes{1, 2};
    std::string text = "x";
    platform::FileProblem problem = platform::FileProblem::kUnreadable, again = platform::FileProblem::kUnreadable;
    EXPECT_EQ(platform::ReadRegularFile(row.path, row.limit, &bytes, &problem), row.read);
    EXPECT_EQ(platform::ReadRegularFile(row.path, row.limit, &text, &again), row.read);
    EXPECT_EQ(problem, row.problem);
    EXPECT_EQ(again, row.problem);
    if (row.read) {
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), row.contents);
      EXPECT_EQ(text, row.contents);
    } else {
      EXPECT_TRUE(bytes.empty());
      EXPECT_TRUE(text.empty());
    }
  }
}

TEST_F(RegularFileTest, OutputsAreRegularFilesOrNewOnes) {
  struct Row {
    std::string path;
    bool taken;
    platform::FileProblem problem;
  };
  using platform::FileProblem;
  // A name that does not exist yet is a valid target, and links are judged by what they lead to.
  const Row rows[] = {
      {Path("small.bin"), true, FileProblem::kNone},
      {Path("link"), true, FileProblem::kNone},
      {Path("new.bin"), true, FileProblem::kNone},
      {dir_, false, FileProblem::kFolder},
      {Path("pipe"), false, FileProblem::kNotRegularFile},
      {Path("pipe-link"), false, FileProblem::kNotRegularFile},
      {"/dev/null", false, FileProblem::kNotRegularFile},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // No row expects this starting value, so a call that leaves the problem unset fails.
    FileProblem problem = FileProblem::kUnreadable;
    EXPECT_EQ(platform::WritableTarget(row.path, &problem), row.taken);
    EXPECT_EQ(problem, row.problem);
  }
}

}  // namespace

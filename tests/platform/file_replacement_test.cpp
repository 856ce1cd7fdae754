// Replacing files whole or not at all: a failed write leaves the old file
// (or the device the name stands for) as it was and no temporary file.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "platform/files/file_replacement.h"

namespace {

class FileReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Every name in the folder, hidden ones too.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    DIR* dir = opendir(dir_.c_str());
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
  }
  TempDirectory temp_;
  std::string dir_;
};

TEST_F(FileReplacementTest, OldFileStaysUntilTheNewOneIsCommitted) {
  const std::string target = Path("shot.png");
  std::ofstream(target) << "old";
  chmod(target.c_str(), 0640);
  struct Row {
    const char* name;
    bool failed;
    const char* content;
  };
  const Row rows[] = {{"committed", false, "new"}, {"failed write", true, "old"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(target) << "old";
    {
      platform::FileReplacement replacement(target);
      ASSERT_TRUE(replacement.ok());
      EXPECT_NE(replacement.path(), target);
      // The temporary file keeps the target's extension (writers choose
      // a format by it).
      EXPECT_EQ(replacement.path().substr(replacement.path().size() - 4), ".png");
      std::fputs("new", replacement.file());
      EXPECT_EQ(Read(target), "old");
      EXPECT_EQ(replacement.Commit(row.failed), !row.failed);
    }
    EXPECT_EQ(Read(target), row.content);
    EXPECT_EQ(Names(), std::vector<std::string>{"shot.png"});
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
  }
}

TEST_F(FileReplacementTest, NeverCommittedLeavesNothingBehind) {
  {
    platform::FileReplacement replacement(Path("ledger.txt"));
    std::fputs("half", replacement.file());
  }
  EXPECT_TRUE(Names().empty());
  EXPECT_TRUE(platform::ReplaceFileContents(Path("ledger.txt"), "whole", 5));
  EXPECT_EQ(Read(Path("ledger.txt")), "whole");
}

// A writer killed before it could commit or abandon leaves its temporary
// file; the next replacement of the same target removes it, and leaves
// those of other targets, of writers still running and of other kinds.
TEST_F(FileReplacementTest, AKilledWritersTemporaryFileGoesWithTheNextReplacement) {
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    platform::FileReplacement replacement(Path("ledger.txt"));
    std::fputs("half", replacement.file());
    std::fflush(replacement.file());
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(Names().size(), 1u) << "the killed writer's file is left";
  const std::string mine = "." + std::to_string(getpid()) + ".abcdef-ledger.txt";
  const std::vector<std::string> kept = {".1.abcdef-ledger.txt", mine, "." + std::to_string(writer) + ".abcdef-other.txt",
                                         ".abcdef-ledger.txt", "x" + std::to_string(writer) + ".abcdef-ledger.txt"};
  for (const std::string& name : kept) std::ofstream(Path(name)) << "kept";
  EXPECT_TRUE(platform::ReplaceFileContents(Path("ledger.txt"), "whole", 5));
  EXPECT_EQ(Read(Path("ledger.txt")), "whole");
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = kept;
  expected.push_back("ledger.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST_F(FileReplacementTest, ALinkKeepsPointingAtTheReplacedFile) {
  std::ofstream(Path("real.bin")) << "old";
  ASSERT_EQ(symlink("real.bin", Path("link.bin").c_str()), 0);
  EXPECT_TRUE(platform::ReplaceFileContents(Path("link.bin"), "new", 3));
  struct stat info;
  ASSERT_EQ(lstat(Path("link.bin").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(Read(Path("real.bin")), "new");
}

// A device is written in place and never removed or replaced, whether the
// write succeeds (/dev/null) or fails (/dev/full).
TEST_F(FileReplacementTest, DevicesAreWrittenInPlaceAndKept) {
  struct Row {
    const char* device;
    bool written;
  };
  const Row rows[] = {{"/dev/null", true}, {"/dev/full", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.device);
    struct stat before;
    if (stat(row.device, &before) != 0) continue;
    std::vector<char> bytes(1 << 16, 'x');
    EXPECT_EQ(platform::ReplaceFileContents(row.device, bytes.data(), bytes.size()), row.written);
    struct stat after;
    ASSERT_EQ(stat(row.device, &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
  }
}

TEST_F(FileReplacementTest, NoPlaceForTheTemporaryFileFails) {
  // (a pipe nobody reads would hold the writer for ever)
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  const std::string names[] = {Path("missing/out.bin"), dir_, "", Path("pipe")};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    platform::FileReplacement replacement(name);
    EXPECT_FALSE(replacement.ok());
    EXPECT_EQ(replacement.file(), nullptr);
    EXPECT_FALSE(replacement.Commit());
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"pipe"});
}

}  // namespace

// Replacing files whole or not at all: a failed write leaves the old file
// (or the device the name stands for) as it was and no temporary file.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
#include "tests/platform/record_locks.h"

// What the replacement asks of the kernel, seen by standing in for the C
// library's calls in this program: each is still carried out.
namespace seen {
std::string target;                 // the file whose contents are watched
std::vector<std::string> flushed;   // at each fsync, what `target` held then
int umaskCalls = 0;
}  // namespace seen

extern "C" int fsync(int fd) {
  struct stat info;
  std::string what = "?";
  if (fstat(fd, &info) == 0 && !seen::target.empty()) {
    std::ifstream in(seen::target, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    what = (S_ISDIR(info.st_mode) ? "folder, target " : "file, target ") + text.str();
  }
  seen::flushed.push_back(what);
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" mode_t umask(mode_t mask) {
  ++seen::umaskCalls;
  return static_cast<mode_t>(syscall(SYS_umask, mask));
}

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
      std::fputs("new", replacement.file());
      // The new contents are in a hidden file beside the target.
      const std::vector<std::string> names = Names();
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(names[0] == "shot.png" ? names[1][0] : names[0][0], '.');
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

// A writer that ends before it could commit or abandon leaves its
// temporary file; the next replacement of the same target removes it, and
// leaves those of other targets, of writers still at work and of other
// kinds. Whether a writer is at work is not told by the process number its
// file names: another machine or container sharing the folder has numbers
// of its own (here the process that named the file is gone, and the one it
// handed the file to still writes it).
TEST_F(FileReplacementTest, ALeftoverGoesWithTheNextReplacementAndALiveWritersFileStays) {
  struct Row {
    const char* name;
    bool handedOn;  // the writing goes on in a process the file does not name
  };
  const Row rows[] = {{"killed writer", false}, {"writer in another process", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::string& name : Names()) unlink(Path(name).c_str());
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    // However the row ends, the handed-on writer hears it and ends too.
    struct Closer {
      int* fds[2];
      ~Closer() {
        for (int* pair : fds) close(pair[0]), close(pair[1]);
      }
    } closer{{go, ready}};
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(go[1]);
      close(ready[0]);
      platform::FileReplacement replacement(Path("ledger.txt"));
      std::fputs("theirs", replacement.file());
      std::fflush(replacement.file());
      if (!row.handedOn) raise(SIGKILL);
      if (fork() != 0) _exit(0);
      char byte = 0;
      if (write(ready[1], "r", 1) != 1 || read(go[0], &byte, 1) != 1) _exit(2);
      _exit(replacement.Commit() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_EQ(Names().size(), 1u) << "the first writer's file is there";
    char byte = 0;
    if (row.handedOn) {
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
    }
    const std::vector<std::string> kept = {"." + std::to_string(writer) + ".abcdef-other.txt", ".abcdef-ledger.txt",
                                           "x" + std::to_string(writer) + ".abcdef-ledger.txt"};
    for (const std::string& name : kept) std::ofstream(Path(name)) << "kept";
    platform::FileReplacement second(Path("ledger.txt"));
    EXPECT_EQ(second.HeldElsewhere(), row.handedOn);
    std::fputs("ours", second.file());
    EXPECT_TRUE(second.Commit());
    EXPECT_EQ(Read(Path("ledger.txt")), "ours");
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = kept;
    expected.push_back("ledger.txt");
    std::sort(expected.begin(), expected.end());
    if (row.handedOn) {
      ASSERT_EQ(names.size(), expected.size() + 1) << "the live writer's file stays";
      // The first writer commits last, and its whole file replaces ours.
      ASSERT_EQ(write(go[1], "g", 1), 1);
      for (int i = 0; i < 5000 && Names().size() != expected.size(); ++i) usleep(1000);
      EXPECT_EQ(Read(Path("ledger.txt")), "theirs") << "the live writer lost its output";
      names = Names();
      std::sort(names.begin(), names.end());
    }
    EXPECT_EQ(names, expected);
  }
}

// A replacement flushes the new contents to the disk before the rename, and
// the folder after it; it finds the new file's mode without changing the
// process's file mode mask, which other threads use meanwhile.
TEST_F(FileReplacementTest, ContentsReachTheDiskBeforeTheNameAndTheMaskStaysAsItIs) {
  const std::string target = Path("ledger.txt");
  std::ofstream(target) << "old";
  seen::target = target;
  seen::flushed.clear();
  EXPECT_TRUE(platform::ReplaceFileContents(target, "new", 3));
  seen::target.clear();
  EXPECT_EQ(seen::flushed, (std::vector<std::string>{"file, target old", "folder, target new"}));

  const mode_t before = static_cast<mode_t>(syscall(SYS_umask, 027));
  seen::umaskCalls = 0;
  EXPECT_TRUE(platform::ReplaceFileContents(Path("new.txt"), "new", 3));
  EXPECT_EQ(seen::umaskCalls, 0);
  syscall(SYS_umask, before);
  struct stat info;
  ASSERT_EQ(stat(Path("new.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// Where locks are record locks (NFS), a writer's temporary file is still
// locked when it is renamed over the target, whether the writer is alone
// or another replacement of the same target in this process looked for
// leftovers meanwhile (which must count the first writer's file as live);
// and a leftover nobody holds still goes.
TEST_F(FileReplacementTest, TheTemporaryFileStaysLockedUntilItsRenameWhereLocksAreRecordLocks) {
  struct Row {
    const char* name;
    bool second;    // another replacement of the target begins and commits first
    bool leftover;  // a killed writer's file is there before
  };
  const Row rows[] = {
      {"alone", false, false}, {"beside another of this process", true, false}, {"after a leftover", false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordLocks recordLocks;
    const std::string target = Path("ledger.txt");
    if (row.leftover) std::ofstream(Path(".1.abcdef-ledger.txt")) << "killed";
    platform::FileReplacement first(target);
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(first.HeldElsewhere());
    std::fputs("first", first.file());
    if (row.second) {
      platform::FileReplacement second(target);
      EXPECT_TRUE(second.HeldElsewhere());
      std::fputs("second", second.file());
      EXPECT_TRUE(second.Commit());
    }
    EXPECT_TRUE(first.Commit());
    EXPECT_EQ(Read(target), "first");
    EXPECT_EQ(seen::lockedAtRename, std::vector<bool>(row.second ? 2 : 1, true));
    EXPECT_EQ(Names(), std::vector<std::string>{"ledger.txt"});
  }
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

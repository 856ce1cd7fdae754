// The tests' scratch folders: a TempDirectory keeps to its own folder and
// leaves the process's current directory alone; CurrentFolder enters a
// folder and comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"

namespace fs = std::filesystem;

TEST(TempDirectory, LeavesTheCurrentDirectoryAndWritesUnderItsPath) {
  const fs::path before = fs::current_path();
  std::string path;
  {
    TempDirectory dir;
    path = dir.Path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::current_path(), before);
    ASSERT_TRUE(dir.Write("sub/x.bin", "bytes"));
    EXPECT_EQ(dir.PathOf("sub/x.bin"), path + "/sub/x.bin");
    EXPECT_TRUE(fs::is_regular_file(dir.PathOf("sub/x.bin")));
    EXPECT_FALSE(fs::exists(before / "sub"));
    EXPECT_EQ(dir.Read("sub/x.bin"), "bytes");
  }
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_FALSE(fs::exists(path));
}

TEST(CurrentFolder, EntersTheFolderAndReturns) {
  const fs::path before = fs::current_path();
  const fs::path folder = before.parent_path();
  ASSERT_NE(folder, before);
  {
    CurrentFolder in(folder.string());
    EXPECT_EQ(fs::current_path(), folder);
  }
  EXPECT_EQ(fs::current_path(), before);
}

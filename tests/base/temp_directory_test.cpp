// The tests' scratch folders: CurrentFolder enters a folder and comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/test_support/current_folder.h"

namespace fs = std::filesystem;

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

// CurrentFolder over the C++ file-system library.
#include "base/test_support/current_folder.h"

#include <filesystem>

// Remembers the current directory before switching and goes back on destruction; file-system
// errors are not reported, so a failed switch passes silently.
CurrentFolder::CurrentFolder(const std::string& folder) {
  std::error_code error;
  previous_ = std::filesystem::current_path(error).string();
  std::filesystem::current_path(folder, error);
}

CurrentFolder::~CurrentFolder() {
  std::error_code error;
  if (!previous_.empty()) std::filesystem::current_path(previous_, error);
}

// TempDirectory over the C++ file-system library.
#include "base/test_support/temp_directory.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// Creates a uniquely named directory under the system's temporary one and deletes the whole tree
// when the object dies. mkdtemp fills in the X characters of pattern in place, so path_ is taken
// from it afterwards. If creation fails path_ stays empty, and the destructor removes nothing.
TempDirectory::TempDirectory() {
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "pillwick-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDirectory::~TempDirectory() {
  std::error_code error;
  if (!path_.empty()) std::filesystem::remove_all(path_, error);
}

std::string TempDirectory::PathOf(const std::string& relativePath) const { return path_ + "/" + relativePath; }

bool TempDirectory::Write(const std::string& relativePath, const std::string& bytes) const {
  const std::filesystem::path full = PathOf(relativePath);
  std::error_code error;
  // The error is not examined: if the parent is still missing, the stream fails to open and the
  // result is false.
  std::filesystem::create_directories(full.parent_path(), error);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string TempDirectory::Read(const std::string& relativePath) const {
  std::ifstream in(PathOf(relativePath), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

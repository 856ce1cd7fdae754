// TempDirectory: a fresh directory, removed with everything in it
// afterwards. It changes nothing process-wide (never the current
// directory): a test names its files by PathOf, or by Write and Read with
// real (POSIX, case-exact) paths relative to the directory, which create
// directories on the way. A test whose code reads the current directory by
// design enters it visibly with CurrentFolder (current_folder.h).
#pragma once

#include <string>

class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& Path() const { return path_; }
  // The full path of relativePath inside the directory.
  std::string PathOf(const std::string& relativePath) const;
  bool Write(const std::string& relativePath, const std::string& bytes) const;
  // The file's bytes; empty when it cannot be read.
  std::string Read(const std::string& relativePath) const;

 private:
  std::string path_;
};

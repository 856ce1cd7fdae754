// TempDirectory: a fresh directory that becomes the current directory for
// the life of the object (so relative game paths such as "data\x.xml" land
// in it), removed with everything in it afterwards. Write and Read move
// whole files by their real (POSIX, case-exact) relative paths, creating
// directories on the way.
#pragma once

#include <string>

class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& Path() const { return path_; }
  bool Write(const std::string& relativePath, const std::string& bytes) const;
  // The file's bytes; empty when it cannot be read.
  std::string Read(const std::string& relativePath) const;

 private:
  std::string path_;
  std::string previous_;
};

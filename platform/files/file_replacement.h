// Replacing a file whole or not at all.
//
// Everything is written to a new temporary file beside the target, and
// Commit renames it over the target only once it is complete; a write that
// fails (or is never committed) removes only the temporary file, so the
// old target stays exactly as it was. The temporary file names the process
// writing it, and one left by a process that was killed is removed by the
// next replacement of the same target. A device (such as /dev/null) cannot
// be replaced: it is written in place and never removed. A pipe or socket
// is not written, since opening it could wait for ever. A target that is a symbolic link
// replaces the file the link names and keeps the link.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

class FileReplacement {
 public:
  explicit FileReplacement(const std::string& target);
  ~FileReplacement();  // abandons what was not committed
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False when no temporary file could be made beside the target (a
  // missing or read-only folder, a target that is a folder, a pipe or a
  // socket).
  bool ok() const { return !path_.empty(); }
  // The file to write: the temporary one, or the target itself when it is
  // written in place. Writers that open files by name write to this name
  // (relative when the target was named relatively).
  const std::string& path() const { return path_; }
  // path() opened for binary writing; owned here and closed by Commit.
  // Null when !ok() or it cannot be opened.
  FILE* file();

  // Closes file() (if it was opened) and renames the temporary file over
  // the target. False, with the target untouched, when a write, the close
  // or the rename failed; `failed` marks a write the caller saw fail.
  bool Commit(bool failed = false);
  // Removes the temporary file; the target stays as it was.
  void Abandon();

 private:
  std::string target_;
  std::string path_;          // as the caller named the target's folder
  std::string absolutePath_;  // the same, for the rename and the removal
  FILE* file_ = nullptr;
  bool inPlace_ = false;
  bool done_ = false;
};

// Writes `size` bytes as the whole new content of `target` through a
// FileReplacement. False (the old file untouched) on any failure.
bool ReplaceFileContents(const std::string& target, const void* data, size_t size);

}  // namespace platform

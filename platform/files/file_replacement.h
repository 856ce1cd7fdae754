// Replacing a file whole or not at all.
//
// Everything is written to a new temporary file beside the target, and
// Commit renames it over the target only once it is complete; a write that
// fails (or is never committed) removes only the temporary file, so the
// old target stays exactly as it was; the new contents reach the disk
// before the rename, so a power cut leaves one or the other. The writer
// locks its temporary file until it commits or abandons it, and one that no
// writer holds any more (its process was killed) is removed by the next
// replacement of the same target. A device (such as /dev/null) cannot
// be replaced: it is written in place and never removed. A pipe or socket
// is not written, since opening it could wait for ever. A target that is a symbolic link
// replaces the file the link names and keeps the link.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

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
  // The file to write, opened for binary writing: the temporary file
  // through its locked descriptor (or the target itself when it is written
  // in place); owned here and closed by Commit. Everything is written
  // through it: the temporary file is never opened by its name, since
  // closing any other descriptor of it would drop the lock where locks are
  // record locks. Null when !ok() or it cannot be opened.
  FILE* file();

  // Closes file() (if it was opened) and renames the temporary file over
  // the target. False, with the target untouched, when a write, the close
  // or the rename failed; `failed` marks a write the caller saw fail.
  bool Commit(bool failed = false);
  // Removes the temporary file; the target stays as it was.
  void Abandon();
  // True when another writer, in this process or any other sharing the
  // folder, was replacing the same target when this one began: whichever
  // commits last replaces what the other wrote.
  bool HeldElsewhere() const { return heldElsewhere_; }

 private:
  std::string target_;
  std::string path_;          // the file written, as the caller named the target's folder
  std::string absolutePath_;  // the same, for the rename and the removal
  std::string folder_;        // the target's folder, flushed after the rename
  FILE* file_ = nullptr;
  int lock_ = -1;             // the temporary file, locked until the end
  std::pair<dev_t, ino_t> own_;  // its device and inode
  bool inPlace_ = false;
  bool heldElsewhere_ = false;
  bool done_ = false;

  void Unlock();
};

// The file a replacement of `target` writes: symbolic links followed as
// far as they lead (a dangling link names the file it would point at).
std::string ReplacedFile(const std::string& target);

// Writes `size` bytes as the whole new content of `target` through a
// FileReplacement. False (the old file untouched) on any failure.
bool ReplaceFileContents(const std::string& target, const void* data, size_t size);

}  // namespace platform

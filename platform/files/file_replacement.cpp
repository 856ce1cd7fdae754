// Replacing a file through a temporary file beside it and one rename.
#include "platform/files/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace platform {

std::string ReplacedFile(const std::string& target) {
  std::string name = target;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t length = readlink(name.c_str(), link.data(), PATH_MAX);
    if (length <= 0) return name;
    std::string next(link.data(), static_cast<size_t>(length));
    if (next[0] != '/') {
      const size_t slash = name.rfind('/');
      if (slash != std::string::npos) next = name.substr(0, slash + 1) + next;
    }
    name = next;
  }
  return name;
}

namespace {

// The program may change its folder between making the file and
// committing it, so the rename and the removal use absolute names.
std::string Absolute(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  std::vector<char> cwd(PATH_MAX + 1);
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return name;
  return std::string(cwd.data()) + "/" + name;
}

// The temporary file's name: ".PID.XXXXXX-name" in the target's folder,
// hidden, on the same file system (so the rename is one step), ending in the
// target's own name, and naming the process that writes it (for whoever looks at the
// folder: a process number says nothing of whether its writer still runs,
// since another machine or container sharing the folder has numbers of its
// own).
std::string TemporaryPattern(const std::string& folder, const std::string& name) {
  return folder + "." + std::to_string(getpid()) + ".XXXXXX-" + name;
}

// True when `entry` is named as a temporary file of `name`.
bool IsTemporaryOf(const std::string& entry, const std::string& name) {
  const std::string tail = "-" + name;
  if (entry.size() < 1 + 1 + 1 + 6 + tail.size() || entry[0] != '.' ||
      entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const size_t dot = entry.size() - tail.size() - 7;
  if (entry[dot] != '.' || dot > 1 + 10) return false;
  for (size_t i = 1; i < dot; ++i) {
    if (entry[i] < '0' || entry[i] > '9') return false;
  }
  return true;
}

// Whether `fd` and `path` are one file.
bool SameFile(int fd, const std::string& path) {
  struct stat opened, named;
  return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// A writer holds an exclusive lock on its temporary file from the moment
// it makes it until it commits or abandons it; the lock goes with the
// writer however it ends (SIGKILL, a power cut, a machine that leaves the
// network), and holds across machines and containers sharing the folder.
// On NFS the lock is a record lock of the whole file, which belongs to the
// process and goes when the process closes any descriptor of the file: so
// the writer writes through the locked descriptor itself and closes it
// only after the rename, and no other descriptor of a live temporary file
// is opened in this process (a record lock does not keep out its own
// process either).
bool Lock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

// The temporary files this process is writing, by device and inode, and
// the lock that keeps its cleaners off them.
using FileId = std::pair<dev_t, ino_t>;
std::mutex g_ownLock;
std::set<FileId>& OwnFiles() {
  static std::set<FileId> files;
  return files;
}

// A run killed before it committed or abandoned leaves its temporary file
// behind. The next replacement of the same target removes those that no
// writer holds, and only its own kind: regular files of this user, named as
// above. Returns whether a temporary file of another writer still at work
// is there (`own` is the caller's, skipped).
bool RemoveLeftovers(const std::string& folder, const std::string& name, const std::string& own) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  bool held = false;
  while (const dirent* entry = readdir(dir)) {
    if (!IsTemporaryOf(entry->d_name, name) || own == entry->d_name) continue;
    const std::string path = folder + entry->d_name;
    // Another writer of this process: held, and never opened here.
    std::lock_guard<std::mutex> hold(g_ownLock);
    struct stat named;
    if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != geteuid()) continue;
    if (OwnFiles().count({named.st_dev, named.st_ino}) != 0) {
      held = true;
      continue;
    }
    // Opened for writing where it can be: an exclusive record lock (NFS)
    // is refused on a descriptor only open for reading.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = open(path.c_str(), O_RDWR | flags);
    if (fd < 0) fd = open(path.c_str(), O_RDONLY | flags);
    if (fd < 0) continue;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid()) {
      // Removed only while locked here, and only when the name still is
      // the file that was locked.
      if (!Lock(fd)) {
        held = true;
      } else if (SameFile(fd, path)) {
        unlink(path.c_str());
      }
    }
    close(fd);
  }
  closedir(dir);
  return held;
}

// The mode a new file gets: 0666 less the process's file mode mask, read
// without changing it (umask() would change it for every thread a moment).
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "Umask:") != 0) continue;
    const unsigned long mask = std::strtoul(line.c_str() + 6, nullptr, 8);
    return static_cast<mode_t>(0666 & ~mask);
  }
  return 0644;
}

// Writes a folder's entries to the disk. Some file systems cannot flush a
// folder at all; the rename is done whether or not this succeeds.
void FlushFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

FileReplacement::FileReplacement(const std::string& target) {
  if (target.empty()) return;
  target_ = ReplacedFile(target);
  struct stat info;
  const bool exists = stat(target_.c_str(), &info) == 0;
  // A folder cannot be replaced; a pipe or a socket would hold the writer
  // until someone reads it, so neither is written at all.
  if (exists && (S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) return;
  if (exists && !S_ISREG(info.st_mode)) {
    inPlace_ = true;
    path_ = target_;
    return;
  }
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (name.empty()) return;
  // The new file is locked before anyone may take it for a leftover: one
  // removed between its making and its locking is made again.
  // It is this process's own before any cleaner here could look at it.
  int fd = -1;
  std::vector<char> buffer;
  {
    std::lock_guard<std::mutex> hold(g_ownLock);
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
      const std::string pattern = TemporaryPattern(folder, name);
      buffer.assign(pattern.begin(), pattern.end());
      buffer.push_back('\0');
      fd = mkostemps(buffer.data(), static_cast<int>(name.size() + 1), O_CLOEXEC);
      if (fd < 0) return;
      struct stat made;
      if (!Lock(fd) || !SameFile(fd, buffer.data()) || fstat(fd, &made) != 0) {
        close(fd);
        fd = -1;
      } else {
        own_ = {made.st_dev, made.st_ino};
        OwnFiles().insert(own_);
      }
    }
  }
  if (fd < 0) return;
  fchmod(fd, exists ? (info.st_mode & 07777) : NewFileMode());
  lock_ = fd;
  path_ = buffer.data();
  heldElsewhere_ = RemoveLeftovers(folder, name, path_.substr(folder.size()));
  absolutePath_ = Absolute(path_);
  target_ = Absolute(target_);
  const size_t targetSlash = target_.rfind('/');
  folder_ = targetSlash == std::string::npos ? "." : target_.substr(0, targetSlash == 0 ? 1 : targetSlash);
}

FileReplacement::~FileReplacement() {
  if (!done_) Abandon();
}

FILE* FileReplacement::file() {
  if (file_ == nullptr && !done_ && ok()) {
    // The temporary file is written through its locked descriptor, which
    // the stream then owns.
    file_ = inPlace_ ? std::fopen(path_.c_str(), "wb") : fdopen(lock_, "wb");
  }
  return file_;
}

bool FileReplacement::Commit(bool failed) {
  if (done_ || !ok()) return false;
  if (file_ != nullptr) {
    if (std::fflush(file_) != 0 || std::ferror(file_) != 0) failed = true;
    if (inPlace_) {
      if (std::fclose(file_) != 0) failed = true;
      file_ = nullptr;
    }
  }
  if (failed) {
    Abandon();
    return false;
  }
  done_ = true;
  if (inPlace_) return true;
  // Whole or not at all across a power cut too: the contents reach the
  // disk before the name does, and the folder holding the new name after.
  const bool renamed = fsync(lock_) == 0 && std::rename(absolutePath_.c_str(), target_.c_str()) == 0;
  if (!renamed) unlink(absolutePath_.c_str());
  Unlock();
  if (renamed) FlushFolder(folder_);
  return renamed;
}

void FileReplacement::Unlock() {
  // The stream, when there is one, closes the locked descriptor.
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  } else if (lock_ >= 0) {
    close(lock_);
  }
  if (lock_ >= 0) {
    std::lock_guard<std::mutex> hold(g_ownLock);
    OwnFiles().erase(own_);
  }
  lock_ = -1;
}

void FileReplacement::Abandon() {
  if (done_) return;
  done_ = true;
  if (ok() && !inPlace_) unlink(absolutePath_.c_str());
  Unlock();
}

bool ReplaceFileContents(const std::string& target, const void* data, size_t size) {
  FileReplacement replacement(target);
  FILE* file = replacement.file();
  if (file == nullptr) return false;
  const bool failed = size != 0 && std::fwrite(data, 1, size, file) != size;
  return replacement.Commit(failed);
}

}  // namespace platform

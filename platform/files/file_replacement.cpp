// Replacing a file through a temporary file beside it and one rename.
#include "platform/files/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {
namespace {

// The file a name finally stands for: symbolic links followed as far as
// they lead (a dangling link names the file it would point at).
std::string Resolved(const std::string& target) {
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
// target's own name (writers that choose a format by the extension still
// see it), and naming the process that writes it.
std::string TemporaryPattern(const std::string& folder, const std::string& name) {
  return folder + "." + std::to_string(getpid()) + ".XXXXXX-" + name;
}

// The process a temporary file of `name` was made by, or 0 when the entry
// is no such file.
pid_t TemporaryOwner(const std::string& entry, const std::string& name) {
  const std::string tail = "-" + name;
  if (entry.size() < 1 + 1 + 1 + 6 + tail.size() || entry[0] != '.' ||
      entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
    return 0;
  const size_t dot = entry.size() - tail.size() - 7;
  if (entry[dot] != '.') return 0;
  pid_t pid = 0;
  for (size_t i = 1; i < dot; ++i) {
    if (entry[i] < '0' || entry[i] > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (entry[i] - '0');
  }
  return pid;
}

// A run killed before it committed or abandoned (SIGKILL, a power cut)
// leaves its temporary file behind. The next replacement of the same
// target removes those of processes that are gone, and only its own kind:
// regular files of this user, named as above.
void RemoveLeftovers(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const pid_t owner = TemporaryOwner(entry->d_name, name);
    if (owner <= 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
    const std::string path = folder + entry->d_name;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid()) unlink(path.c_str());
  }
  closedir(dir);
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

FileReplacement::FileReplacement(const std::string& target) {
  if (target.empty()) return;
  target_ = Resolved(target);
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
  RemoveLeftovers(folder, name);
  std::string pattern = TemporaryPattern(folder, name);
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkstemps(buffer.data(), static_cast<int>(name.size() + 1));
  if (fd < 0) return;
  fchmod(fd, exists ? (info.st_mode & 07777) : NewFileMode());
  close(fd);
  path_ = buffer.data();
  absolutePath_ = Absolute(path_);
  target_ = Absolute(target_);
}

FileReplacement::~FileReplacement() {
  if (!done_) Abandon();
}

FILE* FileReplacement::file() {
  if (file_ == nullptr && !done_ && ok()) file_ = std::fopen(path_.c_str(), "wb");
  return file_;
}

bool FileReplacement::Commit(bool failed) {
  if (done_ || !ok()) return false;
  if (file_ != nullptr) {
    if (std::ferror(file_) != 0) failed = true;
    if (std::fclose(file_) != 0) failed = true;
    file_ = nullptr;
  }
  if (failed) {
    Abandon();
    return false;
  }
  done_ = true;
  if (inPlace_) return true;
  if (std::rename(absolutePath_.c_str(), target_.c_str()) != 0) {
    unlink(absolutePath_.c_str());
    return false;
  }
  return true;
}

void FileReplacement::Abandon() {
  if (done_) return;
  done_ = true;
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (ok() && !inPlace_) unlink(absolutePath_.c_str());
}

bool ReplaceFileContents(const std::string& target, const void* data, size_t size) {
  FileReplacement replacement(target);
  FILE* file = replacement.file();
  if (file == nullptr) return false;
  const bool failed = size != 0 && std::fwrite(data, 1, size, file) != size;
  return replacement.Commit(failed);
}

}  // namespace platform

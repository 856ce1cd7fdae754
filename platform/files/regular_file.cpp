// Bounded reads of regular files, opened so that a pipe cannot hold them.
#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win32/path_resolver.h"

namespace platform {
namespace {

FileProblem TypeProblem(mode_t mode) { return S_ISDIR(mode) ? FileProblem::kFolder : FileProblem::kNotRegularFile; }

// The file opened for reading when it is a regular file within the limit,
// else -1 with the problem. Non-blocking, so that a pipe with no writer
// answers at once; the file is examined as opened, so what is checked is
// what is read.
int OpenRegular(const std::string& path, uint64_t limit, struct stat* info, FileProblem* problem) {
  *problem = FileProblem::kNone;
  const int fd = open(InputPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *problem = errno == ENOENT ? FileProblem::kMissing : FileProblem::kUnreadable;
    return -1;
  }
  if (fstat(fd, info) != 0) {
    close(fd);
    *problem = FileProblem::kUnreadable;
    return -1;
  }
  if (!S_ISREG(info->st_mode)) {
    close(fd);
    *problem = TypeProblem(info->st_mode);
    return -1;
  }
  if (static_cast<uint64_t>(info->st_size) > limit) {
    close(fd);
    *problem = FileProblem::kTooLarge;
    return -1;
  }
  return fd;
}

template <typename Buffer>
bool ReadInto(const std::string& path, uint64_t limit, Buffer* out, FileProblem* problem) {
  out->clear();
  struct stat info;
  const int fd = OpenRegular(path, limit, &info, problem);
  if (fd < 0) return false;
  // The file may grow while it is read: never more than the limit.
  out->reserve(static_cast<size_t>(info.st_size));
  char piece[65536];
  for (;;) {
    const ssize_t got = read(fd, piece, sizeof piece);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      close(fd);
      out->clear();
      *problem = FileProblem::kUnreadable;
      return false;
    }
    if (out->size() + static_cast<uint64_t>(got) > limit) {
      close(fd);
      out->clear();
      *problem = FileProblem::kTooLarge;
      return false;
    }
    out->insert(out->end(), piece, piece + got);
  }
  close(fd);
  return true;
}

}  // namespace

// The name is read as the game reads its paths (either separator, any
// case), so a tool finds what the game would; a name the resolver does not
// find is tried as it stands, for its reason.
std::string InputPath(const std::string& path) {
  const ResolvedPath resolved = ResolvePath(path.c_str());
  return resolved.status == PathStatus::kFound ? resolved.path : path;
}

bool ReadRegularFile(const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes, FileProblem* problem) {
  return ReadInto(path, limit, bytes, problem);
}

bool ReadRegularFile(const std::string& path, uint64_t limit, std::string* text, FileProblem* problem) {
  return ReadInto(path, limit, text, problem);
}

bool CheckRegularInput(const std::string& path, uint64_t limit, FileProblem* problem) {
  struct stat info;
  const int fd = OpenRegular(path, limit, &info, problem);
  if (fd < 0) return false;
  close(fd);
  return true;
}

namespace {

// Why `folder` was not entered, from the error entering it gave.
FolderProblem FolderProblemOf(const std::string& folder, int error) {
  struct stat info;
  if (error == EACCES) return FolderProblem::kNoPermission;
  if (error != ENOENT && error != ENOTDIR) return FolderProblem::kUnenterable;
  if (stat(folder.c_str(), &info) == 0) return S_ISREG(info.st_mode) ? FolderProblem::kFile : FolderProblem::kNotFolder;
  if (lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return FolderProblem::kDanglingLink;
  return FolderProblem::kMissing;  // it, or a folder on the way to it
}

}  // namespace

bool EnterFolder(const std::string& path, FolderProblem* problem) {
  *problem = FolderProblem::kNone;
  const std::string folder = InputPath(path);
  if (chdir(folder.c_str()) == 0) return true;
  *problem = FolderProblemOf(folder, errno);
  return false;
}

bool CheckFolder(const std::string& path, FolderProblem* problem) {
  *problem = FolderProblem::kNone;
  const std::string folder = InputPath(path);
  // What entering asks: a folder, that this process may search.
  struct stat info;
  int error = 0;
  if (stat(folder.c_str(), &info) != 0) {
    error = errno;
  } else if (!S_ISDIR(info.st_mode)) {
    error = ENOTDIR;
  } else if (access(folder.c_str(), X_OK) != 0) {
    error = errno;
  }
  if (error == 0) return true;
  *problem = FolderProblemOf(folder, error);
  return false;
}

bool PlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool WritableTarget(const std::string& path, FileProblem* problem) {
  *problem = FileProblem::kNone;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return true;  // a new file (or one whose folder shows when written)
  if (S_ISREG(info.st_mode)) return true;
  *problem = TypeProblem(info.st_mode);
  return false;
}

}  // namespace platform

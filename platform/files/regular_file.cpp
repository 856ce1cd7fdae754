// Bounded reads of regular files, opened so that a pipe cannot hold them.
#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win32/path_resolver.h"

namespace platform {
namespace {

std::string TypeReason(mode_t mode) { return S_ISDIR(mode) ? "is a folder" : "is not a regular file"; }

std::string TooLarge(uint64_t limit) { return "is larger than " + std::to_string(limit) + " bytes"; }

// The file opened for reading when it is a regular file within the limit,
// else -1 with the reason. Non-blocking, so that a pipe with no writer
// answers at once; the file is examined as opened, so what is checked is
// what is read.
int OpenRegular(const std::string& path, uint64_t limit, struct stat* info, std::string* reason) {
  const int fd = open(InputPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *reason = errno == ENOENT ? "is missing" : "cannot be read";
    return -1;
  }
  if (fstat(fd, info) != 0) {
    close(fd);
    *reason = "cannot be read";
    return -1;
  }
  if (!S_ISREG(info->st_mode)) {
    close(fd);
    *reason = TypeReason(info->st_mode);
    return -1;
  }
  if (static_cast<uint64_t>(info->st_size) > limit) {
    close(fd);
    *reason = TooLarge(limit);
    return -1;
  }
  return fd;
}

template <typename Buffer>
bool ReadInto(const std::string& path, uint64_t limit, Buffer* out, std::string* reason) {
  out->clear();
  struct stat info;
  const int fd = OpenRegular(path, limit, &info, reason);
  if (fd < 0) return false;
  const std::string tooLarge = TooLarge(limit);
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
      *reason = "cannot be read";
      return false;
    }
    if (out->size() + static_cast<uint64_t>(got) > limit) {
      close(fd);
      out->clear();
      *reason = tooLarge;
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

bool ReadRegularFile(const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes, std::string* reason) {
  return ReadInto(path, limit, bytes, reason);
}

bool ReadRegularFile(const std::string& path, uint64_t limit, std::string* text, std::string* reason) {
  return ReadInto(path, limit, text, reason);
}

bool CheckRegularInput(const std::string& path, uint64_t limit, std::string* reason) {
  struct stat info;
  const int fd = OpenRegular(path, limit, &info, reason);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool PlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool WritableTarget(const std::string& path, std::string* reason) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return true;  // a new file (or one whose folder shows when written)
  if (S_ISREG(info.st_mode)) return true;
  *reason = TypeReason(info.st_mode);
  return false;
}

}  // namespace platform

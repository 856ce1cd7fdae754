// Case-insensitive path resolution with a cache of directory listings.
//
// The common case is an exact match, answered with one stat() of the whole
// path. Only when that fails are components walked; each directory listing
// is cached (lower-cased name -> real name) together with the directory's
// modification time, so repeated lookups of mixed-case names cost a stat of
// the directory and a hash lookup.
#include "platform/win32/path_resolver.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/win32/win32_types.h"

namespace platform {
namespace {

struct Listing {
  struct timespec mtime {};
  bool filled = false;
  std::unordered_map<std::string, std::string> names;  // folded -> real
};

std::mutex g_cacheLock;
// Keyed by the directory's device and inode, so the same listing serves
// every spelling of a directory and a change of current directory never
// reuses another directory's names.
struct DirectoryKey {
  dev_t device;
  ino_t inode;
  bool operator==(const DirectoryKey& o) const { return device == o.device && inode == o.inode; }
};
struct DirectoryKeyHash {
  size_t operator()(const DirectoryKey& k) const { return std::hash<uint64_t>()(uint64_t(k.inode) * 31 + k.device); }
};
std::unordered_map<DirectoryKey, Listing, DirectoryKeyHash>& Cache() {
  static auto* cache = new std::unordered_map<DirectoryKey, Listing, DirectoryKeyHash>();
  return *cache;
}

std::string Fold(const std::string& name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Splits into components, turning '\' into '/', collapsing repeated
// separators and "." components. Returns false when the path is empty.
bool Split(const char* path, bool* absolute, std::vector<std::string>* parts) {
  *absolute = path[0] == '/' || path[0] == '\\';
  std::string current;
  for (const char* p = path;; ++p) {
    const char c = *p;
    if (c == '/' || c == '\\' || c == '\0') {
      if (current == "..") {
        if (!parts->empty() && parts->back() != "..")
          parts->pop_back();
        else if (!*absolute)
          parts->push_back(current);
      } else if (!current.empty() && current != ".") {
        parts->push_back(current);
      }
      current.clear();
      if (c == '\0') break;
    } else {
      current.push_back(c);
    }
  }
  return *absolute || !parts->empty();
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

bool IsDirectory(const std::string& dir) {
  struct stat st {};
  return stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The real name of `name` inside `dir`, matched without regard to case;
// empty when there is none.
std::string FindInDirectory(const std::string& dir, const std::string& name) {
  const std::string listPath = dir.empty() ? "." : dir;
  struct stat st {};
  if (stat(listPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  std::lock_guard<std::mutex> lock(g_cacheLock);
  Listing& listing = Cache()[DirectoryKey{st.st_dev, st.st_ino}];
  if (!listing.filled || listing.mtime.tv_sec != st.st_mtim.tv_sec ||
      listing.mtime.tv_nsec != st.st_mtim.tv_nsec) {
    listing.filled = true;
    listing.names.clear();
    listing.mtime = st.st_mtim;
    if (DIR* d = opendir(listPath.c_str())) {
      while (struct dirent* e = readdir(d)) {
        std::string real(e->d_name);
        if (real == "." || real == "..") continue;
        // The first of several case variants wins, as a stable choice.
        listing.names.emplace(Fold(real), real);
      }
      closedir(d);
    }
  }
  auto it = listing.names.find(Fold(name));
  return it == listing.names.end() ? std::string() : it->second;
}

}  // namespace

ResolvedPath ResolvePath(const char* path) {
  ResolvedPath result;
  if (path == nullptr || path[0] == '\0') return result;
  bool absolute = false;
  std::vector<std::string> parts;
  if (!Split(path, &absolute, &parts)) return result;

  std::string normal = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) normal = Join(normal, parts[i]);
  if (normal.size() >= PATH_MAX) return result;

  struct stat st {};
  if (!normal.empty() && stat(normal.c_str(), &st) == 0) {
    result.status = PathStatus::kFound;
    result.path = normal;
    return result;
  }

  std::string real = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string candidate = Join(real, parts[i]);
    if (parts[i] == ".." || stat(candidate.c_str(), &st) == 0) {
      real = candidate;
      continue;
    }
    const std::string found = FindInDirectory(real, parts[i]);
    if (!found.empty()) {
      real = Join(real, found);
      continue;
    }
    if (!last || !IsDirectory(real)) {
      result.status = PathStatus::kMissingDir;
      result.path = candidate;
      return result;
    }
    result.status = PathStatus::kMissingLeaf;
    result.path = candidate;
    return result;
  }
  result.status = PathStatus::kFound;
  result.path = real.empty() ? "." : real;
  return result;
}

uint32_t PathStatusError(PathStatus status) {
  switch (status) {
    case PathStatus::kFound: return ERROR_SUCCESS;
    case PathStatus::kMissingLeaf: return ERROR_FILE_NOT_FOUND;
    case PathStatus::kMissingDir: return ERROR_PATH_NOT_FOUND;
    case PathStatus::kInvalid: return ERROR_PATH_NOT_FOUND;
  }
  return ERROR_PATH_NOT_FOUND;
}

void ResolverForgetDirectory(const std::string& realDirectory) {
  struct stat st {};
  if (stat(realDirectory.empty() ? "." : realDirectory.c_str(), &st) != 0) return;
  std::lock_guard<std::mutex> lock(g_cacheLock);
  Cache().erase(DirectoryKey{st.st_dev, st.st_ino});
}

}  // namespace platform

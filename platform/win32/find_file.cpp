// Directory searches (FindFirstFileA, FindNextFileA, FindClose) over POSIX
// directory reading. The directory goes through the one path resolver; the
// search reads every entry that matches when it starts, so later changes
// to the directory never disturb a search under way, and gives them back
// in a fixed order: "." and ".." first, then by name without regard to
// case.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/kernel_objects.h"
#include "platform/win32/path_resolver.h"
#include "platform/win32/win32.h"

namespace {

// Answers each search from a snapshot. FindFirstFileA splits the request into directory and
// pattern, describes the entries that match, sorts them and registers the result as a handle.
// FindNextFileA then only steps an index through that list, without touching the disk again. The
// search owns its entries until FindClose unregisters and deletes it, so a successful
// FindFirstFileA needs a matching FindClose.
struct FindObject : platform::KernelObject {
  FindObject() : KernelObject(Kind::kFind) {}
  std::vector<WIN32_FIND_DATAA> entries;
  // Index of the entry FindNextFileA hands out next; it equals the size once the search is used
  // up.
  size_t next = 0;
};

// '*' takes any run of characters, '?' exactly one; letters compare
// without regard to case.
bool Wildcard(const char* pattern, const char* name) {
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' ||
               (*pattern != '\0' && std::tolower(static_cast<unsigned char>(*pattern)) ==
                                        std::tolower(static_cast<unsigned char>(*name)))) {
      ++pattern;
      ++name;
    } else if (starPattern != nullptr) {
      // Mismatch after a star: let the star take one more character and retry from just behind it.
      // With "*.c" on "a.b.c", the first dot matches but 'b' does not, so the star grows until it
      // holds "a.b".
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // The name is used up, so whatever is left of the pattern needs a character that is not there:
  // "a?" fails on "a".
  return *pattern == '\0';
}

// As Windows matches: a trailing ".*" also takes a name without any dot.
bool Matches(const std::string& pattern, const char* name) {
  if (Wildcard(pattern.c_str(), name)) return true;
  const size_t n = pattern.size();
  // "*.*" fails on "README" above for want of a dot; cut to "*" it matches.
  if (n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 && std::strchr(name, '.') == nullptr)
    return Wildcard(pattern.substr(0, n - 2).c_str(), name);
  return false;
}

// Counts in units of 100 ns: 1970-01-01 plus 1 s and 500 ns is 116444736000000000 + 10000005. The
// sum is split into the low and the high 32 bits.
FILETIME FileTime(const struct timespec& t) {
  // Seconds from 1601-01-01 to 1970-01-01.
  constexpr uint64_t kEpochDifference = 11644473600ull;
  const uint64_t ticks = (uint64_t(t.tv_sec) + kEpochDifference) * 10000000ull + uint64_t(t.tv_nsec) / 100;
  return FILETIME{DWORD(ticks), DWORD(ticks >> 32)};
}

bool Describe(const std::string& realPath, const char* name, WIN32_FIND_DATAA* out) {
  struct stat st {};
  // The length check leaves room for the terminator, which the strcpy below relies on. An entry
  // that fails here, such as a dangling link, is left out of the search.
  if (stat(realPath.c_str(), &st) != 0 || std::strlen(name) >= sizeof(out->cFileName)) return false;
  std::memset(out, 0, sizeof(*out));
  out->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (access(realPath.c_str(), W_OK) != 0) out->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  out->ftCreationTime = FileTime(st.st_ctim);
  out->ftLastAccessTime = FileTime(st.st_atim);
  out->ftLastWriteTime = FileTime(st.st_mtim);
  // Directories report size 0. A file of 5368709120 bytes gives high 1 and low 1073741824.
  const uint64_t size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  out->nFileSizeHigh = DWORD(size >> 32);
  out->nFileSizeLow = DWORD(size);
  std::strcpy(out->cFileName, name);
  return true;
}

bool DotsFirstThenByName(const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
  auto rank = [](const char* n) { return std::strcmp(n, ".") == 0 ? 0 : std::strcmp(n, "..") == 0 ? 1 : 2; };
  const int ra = rank(a.cFileName), rb = rank(b.cFileName);
  if (ra != rb) return ra < rb;
  const int folded = strcasecmp(a.cFileName, b.cFileName);
  // Names that differ only in case fall back to a byte comparison, so "README" comes before
  // "readme" whatever order readdir gave them in.
  return folded != 0 ? folded < 0 : std::strcmp(a.cFileName, b.cFileName) < 0;
}

FindObject* LookUpSearch(HANDLE search) {
  return static_cast<FindObject*>(platform::LookUpHandle(search, platform::KernelObject::Kind::kFind));
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR path, WIN32_FIND_DATAA* found) {
  if (path == nullptr || found == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string request = path;
  const size_t cut = request.find_last_of("\\/");
  const std::string pattern = cut == std::string::npos ? request : request.substr(cut + 1);
  std::string directory = cut == std::string::npos ? "." : request.substr(0, cut);
  // A separator in first place leaves an empty directory part, which means the root.
  if (cut == 0) directory = "/";
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const platform::ResolvedPath resolved = platform::ResolvePath(directory.c_str());
  struct stat st {};
  if (resolved.status != platform::PathStatus::kFound || stat(resolved.path.c_str(), &st) != 0 ||
      !S_ISDIR(st.st_mode)) {
    // A missing last component of the directory is a missing path here, so kMissingLeaf does not
    // go through PathStatusError, which would report a missing file.
    SetLastError(resolved.status == platform::PathStatus::kInvalid ? platform::PathStatusError(resolved.status)
                                                                  : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = opendir(resolved.path.c_str());
  if (dir == nullptr) {
    SetLastError(platform::ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto* search = new FindObject();
  WIN32_FIND_DATAA entry;
  while (const dirent* d = readdir(dir)) {
    if (!Matches(pattern, d->d_name)) continue;
    if (Describe(resolved.path + "/" + d->d_name, d->d_name, &entry)) search->entries.push_back(entry);
  }
  closedir(dir);
  // Not registered yet, so the search can be deleted directly.
  if (search->entries.empty()) {
    delete search;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::sort(search->entries.begin(), search->entries.end(), DotsFirstThenByName);
  *found = search->entries[0];
  search->next = 1;
  return platform::RegisterHandle(search);
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* found) {
  FindObject* search = LookUpSearch(handle);
  if (search == nullptr) return FALSE;
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (search->next >= search->entries.size()) {
    // The search stays registered at its end: further calls fail the same way, and the handle
    // still needs FindClose.
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *found = search->entries[search->next++];
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  // ReleaseHandle does not check the kind, so without this test a file or event handle passed here
  // would be deleted.
  if (LookUpSearch(handle) == nullptr) return FALSE;
  delete platform::ReleaseHandle(handle);
  return TRUE;
}

// The one path resolver of the system. Paths arrive in Windows form
// ("sound\\footsteps.wav", "models/textures\\", "BELL.WAV"): '\' and '/'
// both separate, repeated separators collapse, and each component is
// matched against the directory without regard to case, as Windows would.
// Relative paths start at the current directory.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class PathStatus {
  kFound,        // the path names an existing file or directory
  kMissingLeaf,  // every directory exists; the last component does not
  kMissingDir,   // a directory on the way does not exist
  kInvalid,      // empty or too long
};

struct ResolvedPath {
  PathStatus status = PathStatus::kInvalid;
  // The real path: for kFound the existing entry; for kMissingLeaf the
  // directory as found on disk plus the last component as given, which is
  // where a new file of that name is created.
  std::string path;
};

// Resolves a path; the Windows error for a failure is
// PathStatusError(status).
ResolvedPath ResolvePath(const char* path);
uint32_t PathStatusError(PathStatus status);

// Drops what the resolver knows of a directory, after something inside it
// was created or removed through the platform. The resolver also notices
// changes made by others through the directory's modification time.
void ResolverForgetDirectory(const std::string& realDirectory);

}  // namespace platform

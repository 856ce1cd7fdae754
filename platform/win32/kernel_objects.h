// Kernel objects behind HANDLE values: files, events and directory
// searches. Every handle the
// layer gives out is registered, so a stale or foreign handle is refused
// with ERROR_INVALID_HANDLE instead of being followed.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/win32/win32_types.h"

namespace platform {

struct KernelObject {
  enum class Kind { kFile, kEvent, kFind, kToken };
  explicit KernelObject(Kind k) : kind(k) {}
  virtual ~KernelObject() = default;
  Kind kind;
};

struct FileObject : KernelObject {
  FileObject() : KernelObject(Kind::kFile) {}
  int fd = -1;
  bool overlapped = false;
  bool canRead = false;
  bool canWrite = false;
  std::string path;
};

struct EventObject : KernelObject {
  EventObject() : KernelObject(Kind::kEvent) {}
  std::mutex lock;
  std::condition_variable changed;
  bool manualReset = false;
  bool signalled = false;
};

// A process's access token: the privileges enabled on it.
struct TokenObject : KernelObject {
  TokenObject() : KernelObject(Kind::kToken) {}
  bool shutdownEnabled = false;
};

HANDLE RegisterHandle(KernelObject* object);
// The object behind a handle, of the wanted kind, or null (and
// ERROR_INVALID_HANDLE set).
KernelObject* LookUpHandle(HANDLE handle, KernelObject::Kind kind);
// Unregisters and returns the object, or null when the handle is unknown.
KernelObject* ReleaseHandle(HANDLE handle);

// Maps an errno value to the nearest Windows error code.
DWORD ErrorFromErrno(int error);

}  // namespace platform

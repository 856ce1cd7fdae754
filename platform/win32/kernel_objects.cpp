// The handle table and the last-error slot.
#include "platform/win32/kernel_objects.h"

#include <cerrno>
#include <unordered_set>

#include "platform/win32/win32.h"

namespace platform {
namespace {

// Keeps the set of live kernel objects; a handle is simply the object's address. RegisterHandle
// adds it, LookUpHandle accepts it only while it is in the set and of the wanted kind, and
// ReleaseHandle takes it out and leaves the deleting to the caller. One mutex guards the set,
// while the last error is kept per thread.
std::mutex g_handleLock;
std::unordered_set<KernelObject*>& Handles() {
  // Never freed, so handles can still be used while static objects are being destroyed at exit.
  static auto* handles = new std::unordered_set<KernelObject*>();
  return *handles;
}

thread_local DWORD t_lastError = ERROR_SUCCESS;

}  // namespace

HANDLE RegisterHandle(KernelObject* object) {
  std::lock_guard<std::mutex> lock(g_handleLock);
  Handles().insert(object);
  return object;
}

KernelObject* LookUpHandle(HANDLE handle, KernelObject::Kind kind) {
  auto* object = static_cast<KernelObject*>(handle);
  {
    std::lock_guard<std::mutex> lock(g_handleLock);
    // The order matters: kind is read only once the address is known to be registered, so an
    // unknown pointer is not followed.
    if (handle != nullptr && Handles().count(object) != 0 && object->kind == kind) return object;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

KernelObject* ReleaseHandle(HANDLE handle) {
  auto* object = static_cast<KernelObject*>(handle);
  std::lock_guard<std::mutex> lock(g_handleLock);
  if (handle == nullptr || Handles().erase(object) == 0) return nullptr;
  return object;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    default: return ERROR_ACCESS_DENIED;
  }
}

}  // namespace platform

DWORD GetLastError() { return platform::t_lastError; }
void SetLastError(DWORD error) { platform::t_lastError = error; }

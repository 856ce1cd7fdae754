// The process's access token and its one privilege, "SeShutdownPrivilege",
// as kernel objects: enabling it is recorded on the token and does nothing
// else.
#include <cstring>

#include "platform/win32/kernel_objects.h"
#include "platform/win32/win32.h"

namespace {

// A caller opens a token, looks up the privilege's LUID and hands it back in a TOKEN_PRIVILEGES to
// switch one flag on the token object. Each successful OpenProcessToken makes a new object, so a
// change made through one token does not show on another. TokenShutdownEnabled reads the flag
// back.
constexpr DWORD kShutdownPrivilege = 19;
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

}  // namespace

HANDLE GetCurrentProcess() { return kCurrentProcess; }

BOOL OpenProcessToken(HANDLE process, DWORD /*access*/, HANDLE* token) {
  if (token == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *token = nullptr;
  if (process != kCurrentProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *token = platform::RegisterHandle(new platform::TokenObject);
  return TRUE;
}

BOOL LookupPrivilegeValueA(LPCSTR /*system*/, LPCSTR name, LUID* luid) {
  if (name == nullptr || luid == nullptr || std::strcmp(name, "SeShutdownPrivilege") != 0) {
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
  }
  luid->LowPart = kShutdownPrivilege;
  luid->HighPart = 0;
  return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* newState, DWORD /*length*/,
                           TOKEN_PRIVILEGES* /*previous*/, DWORD* returnLength) {
  // Asking for the token kind is what makes the downcast to TokenObject valid.
  auto* object = static_cast<platform::TokenObject*>(platform::LookUpHandle(token, platform::KernelObject::Kind::kToken));
  if (object == nullptr) return FALSE;
  if (returnLength != nullptr) *returnLength = 0;
  if (disableAll) {
    object->shutdownEnabled = false;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  if (newState == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  // Privileges is declared with one element, so the limit of 1 stops a larger count from reading
  // past it; a count of 0 changes nothing and still succeeds.
  for (DWORD i = 0; i < newState->PrivilegeCount && i < 1; ++i) {
    const LUID_AND_ATTRIBUTES& p = newState->Privileges[i];
    if (p.Luid.LowPart != kShutdownPrivilege || p.Luid.HighPart != 0) {
      error = ERROR_NOT_ALL_ASSIGNED;
      continue;
    }
    // Attributes without the enabled bit, such as 0, switch the flag off.
    object->shutdownEnabled = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
  }
  // Written on success too, since the TRUE result alone does not tell a full change from a skipped
  // one.
  SetLastError(error);
  return TRUE;
}

namespace platform {

bool TokenShutdownEnabled(HANDLE token) {
  auto* object = static_cast<TokenObject*>(LookUpHandle(token, KernelObject::Kind::kToken));
  return object != nullptr && object->shutdownEnabled;
}

}  // namespace platform

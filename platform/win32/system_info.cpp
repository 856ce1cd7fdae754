// System facts over the machine's own: the kernel's release as the
// version, processors and page size, physical memory, and the one kernel
// module with its one looked-up entry.
#include <strings.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/win32/win32.h"

namespace {

// Any non-null value names the module; nothing reads through it.
HMODULE const kKernelModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x10000));

}  // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  // The caller must fill in the size beforehand; an exact match is required before anything is
  // written to the record.
  if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  struct utsname name {};
  unsigned major = 0, minor = 0;
  // A release of "6.1.0-13" gives 6 and 1, the rest being ignored; if uname fails, both stay 0.
  if (uname(&name) == 0) std::sscanf(name.release, "%u.%u", &major, &minor);
  info->dwMajorVersion = major;
  info->dwMinorVersion = minor;
  info->dwBuildNumber = 0;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "%s", name.sysname);
  return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info) {
  if (info == nullptr) return;
  std::memset(info, 0, sizeof *info);
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  const long page = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 when it cannot tell, so the count falls back to one processor and the page
  // size to 4096.
  info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->dwAllocationGranularity = 65536;
  // One bit per processor: 4 processors give (1 << 4) - 1 = 0xF. A count that reaches the mask's
  // width takes all ones instead, because shifting by the full width is undefined.
  info->dwActiveProcessorMask =
      info->dwNumberOfProcessors >= 8 * sizeof(ULONG_PTR) ? ~ULONG_PTR{0} : (ULONG_PTR{1} << info->dwNumberOfProcessors) - 1;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
  if (status == nullptr) return;
  std::memset(status, 0, sizeof *status);
  status->dwLength = sizeof *status;
  struct sysinfo facts {};
  // On failure the caller sees zeros in everything but dwLength.
  if (sysinfo(&facts) != 0) return;
  // sysinfo counts in blocks of mem_unit bytes; widening to 64 bits before multiplying keeps large
  // totals from overflowing.
  const uint64_t unit = facts.mem_unit != 0 ? facts.mem_unit : 1;
  const uint64_t total = static_cast<uint64_t>(facts.totalram) * unit;
  const uint64_t free = static_cast<uint64_t>(facts.freeram) * unit;
  status->dwTotalPhys = static_cast<size_t>(total);
  status->dwAvailPhys = static_cast<size_t>(free);
  status->dwTotalPageFile = static_cast<size_t>(static_cast<uint64_t>(facts.totalswap) * unit);
  status->dwAvailPageFile = static_cast<size_t>(static_cast<uint64_t>(facts.freeswap) * unit);
  // The percentage in use, rounded down: 8 GB in total with 2 GB free gives 75.
  status->dwMemoryLoad = total != 0 ? static_cast<DWORD>((total - free) * 100 / total) : 0;
}

HMODULE GetModuleHandleA(LPCSTR name) {
  if (name != nullptr && strcasecmp(name, "KERNEL32.DLL") == 0) return kKernelModule;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // Unlike the module's name, the entry's name must match in case.
  if (module == kKernelModule && name != nullptr && std::strcmp(name, "GetDiskFreeSpaceExA") == 0) {
    return reinterpret_cast<FARPROC>(&GetDiskFreeSpaceExA);
  }
  SetLastError(127);  // the procedure is not there
  return nullptr;
}

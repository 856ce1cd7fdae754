// The Win32 kernel calls the system makes, over POSIX: files (synchronous,
// and "overlapped" reads and writes that complete at once), events, file
// attributes and free space, the current directory, critical sections,
// clocks, debugger output and the message box. Errors come back through
// GetLastError with Windows' codes.
#pragma once

#include <mutex>
#include <new>

#include "platform/win32/win32_types.h"

// Files.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL FlushFileBuffers(HANDLE file);
BOOL DeleteFileA(LPCSTR path);
DWORD GetFileAttributesA(LPCSTR path);
BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters);
UINT GetDriveTypeA(LPCSTR root);
UINT SetErrorMode(UINT mode);
BOOL CloseHandle(HANDLE object);

// Directory searches. The last component of the path is a pattern ('*'
// any run, '?' one character, without regard to case; a pattern ending in
// ".*" also takes names without a dot, so "*.*" takes every entry); the
// directory before it goes through the one resolver. The entries, "." and
// ".." among them as Windows gives them, are read when the search starts
// and come back in name order. FindFirstFileA answers INVALID_HANDLE_VALUE
// with ERROR_PATH_NOT_FOUND for a missing directory and ERROR_FILE_NOT_FOUND
// when nothing matches; FindNextFileA answers FALSE with
// ERROR_NO_MORE_FILES at the end.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* found);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* found);
BOOL FindClose(HANDLE search);

namespace platform {
// Test control: an overlapped read or write that succeeds moves its bytes
// at once but reports ERROR_IO_PENDING, and completes at the first
// GetOverlappedResult that waits, as a slow disk would.
void SetOverlappedDeferred(bool deferred);
}  // namespace platform

// The current directory. There are no drive letters here: the current
// drive number is 0, which sends the shell down its "not on a drive" path.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
int GetCurrentDriveNumber();

// Events (for overlapped I/O).
HANDLE CreateEventA(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

// Errors.
DWORD GetLastError();
void SetLastError(DWORD error);

// Critical sections: a recursive mutex held in the caller's record, so
// that creating one never allocates.
struct CRITICAL_SECTION {
  alignas(std::recursive_mutex) unsigned char storage[sizeof(std::recursive_mutex)];
  bool initialised;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

// Clocks. The performance counter counts nanoseconds.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
DWORD timeGetTime();
void Sleep(DWORD milliseconds);

// System facts. The version is the kernel's release (major.minor, build
// 0) on the NT platform id, with the system's name as the service-pack
// text; the processor and memory figures are the machine's. The kernel
// module "KERNEL32.DLL" (any case) is the only one there is, and
// "GetDiskFreeSpaceExA" the only entry looked up in it.
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  uint64_t QuadPart;
};
struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  ULONG_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  size_t dwTotalPhys;
  size_t dwAvailPhys;
  size_t dwTotalPageFile;
  size_t dwAvailPageFile;
  size_t dwTotalVirtual;
  size_t dwAvailVirtual;
};
typedef HINSTANCE HMODULE;
typedef void (*FARPROC)();
typedef BOOL (*GetDiskFreeSpaceExAFunction)(LPCSTR, ULARGE_INTEGER*, ULARGE_INTEGER*, ULARGE_INTEGER*);
enum : DWORD { VER_PLATFORM_WIN32_NT = 2 };
// FALSE unless dwOSVersionInfoSize is the record's size.
BOOL GetVersionExA(OSVERSIONINFOA* info);
void GetSystemInfo(SYSTEM_INFO* info);
void GlobalMemoryStatus(MEMORYSTATUS* status);
HMODULE GetModuleHandleA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL GetDiskFreeSpaceExA(LPCSTR directory, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree);

// The process's access token. There is one privilege to speak of,
// "SeShutdownPrivilege" (19); enabling it changes nothing here, since
// nothing on this layer can shut the machine down. GetCurrentProcess is
// the pseudo handle -1, the only process OpenProcessToken opens; the token
// goes with CloseHandle.
struct LUID {
  DWORD LowPart;
  LONG HighPart;
};
struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
};
struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];
};
enum : DWORD {
  TOKEN_QUERY = 0x0008,
  TOKEN_ADJUST_PRIVILEGES = 0x0020,
  SE_PRIVILEGE_ENABLED = 0x00000002,
  ERROR_NOT_ALL_ASSIGNED = 1300,
  ERROR_NO_SUCH_PRIVILEGE = 1313,
};
HANDLE GetCurrentProcess();
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
BOOL LookupPrivilegeValueA(LPCSTR system, LPCSTR name, LUID* luid);
// TRUE for a token; the last error is then ERROR_SUCCESS, or
// ERROR_NOT_ALL_ASSIGNED when a privilege was not known, as Windows has it.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* newState, DWORD length,
                           TOKEN_PRIVILEGES* previous, DWORD* returnLength);

// Diagnostics: both go to standard error.
void OutputDebugStringA(LPCSTR text);
int MessageBoxA(HWND window, LPCSTR text, LPCSTR caption, UINT type);

namespace platform {

// A virtual clock for tests and reproducible headless runs: while enabled,
// the performance counter and timeGetTime read it, and Sleep advances it
// instead of sleeping.
void ClockSetVirtual(bool enabled);
bool ClockIsVirtual();
void ClockAdvance(uint64_t nanoseconds);
// The virtual clock's reading (while enabled), for runs that must repeat.
void ClockSetVirtualReading(uint64_t nanoseconds);
// Seconds of the calendar: the C library's time, or the virtual clock's
// seconds while it is enabled.
int64_t CalendarSeconds();
// Whether the shutdown privilege is enabled on a token (false for a handle
// that is not one).
bool TokenShutdownEnabled(HANDLE token);

}  // namespace platform

// Small shell routines that no start-up step calls: the configuration
// reader of "config.xml", the application's option parser, strings with a
// length before them in a C file, the shutdown privilege, a keyboard hook
// that passes everything on, the main window's title, closing the log and
// leaving, a running total of allocated bytes, and the system's facts. Each is bounded: an option that
// wants a word at the end of the line takes none, and a stored length
// larger than the reader's buffer is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/win32/win32_types.h"

// "config.xml": <config> with <screenresolution width height depth windowed
// vsync exclusivekeyboard> (the last three true only when equal to 1; an
// attribute left out changes nothing), <frontendlogicalsize width height>
// (the 2D renderer's target size; both must be there, from 1 to 65536, or
// the size stays) and <assetpath> (its text becomes the
// script host's resource root). False when the file does not load or has
// no <config>.
bool ReadConfig(const char* name = "config.xml");

struct AppOptions {
  std::string scriptsDirectory = "DATA\\SCRIPTS";
  uint32_t flags = 0;  // bit 0: -buildtd
};
enum : uint32_t { kOptionBuildTextureDictionaries = 1 };
// "-scripts DIR", "-buildtd", "-log WORD", "-framelock WORD"; other words
// are skipped.
void ParseAppOptions(const char* const* words, int count, AppOptions* options);

// A 4-byte little-endian length, then the bytes.
bool WriteLengthPrefixed(FILE* file, const char* text);
// Into buffer with a terminating 0; false (nothing read past the length)
// when the file ends early or the text does not fit in size - 1 bytes.
bool ReadLengthPrefixed(FILE* file, char* buffer, size_t size);

// Enables "SeShutdownPrivilege" on the process's token; true when it was
// granted.
bool EnableShutdownPrivilege();

// A low-level keyboard hook that hands every event to the next hook.
LRESULT KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam);

// The main window's title; false without a main window.
bool SetMainWindowTitle(const char* title);

// Closes the log (when there is one) and ends the process with -1.
[[noreturn]] void CloseLogAndExit(FILE* log);

// An allocation hook: every allocation (type 1) adds its size to a
// running total; other calls leave it. Always lets the call go on (1).
enum : int { kHookAllocate = 1, kHookReallocate = 2, kHookFree = 3 };
int AllocationHook(int type, size_t size);
uint64_t GetAllocatedTotal();

// What the machine is: operating-system version, processors, memory, free
// disk space in the current folder (through "GetDiskFreeSpaceExA" looked
// up in "KERNEL32.DLL"; diskKnown false when it cannot be had) and the
// Direct3D 8 adapters (none when Direct3D cannot start).
struct SystemFacts {
  uint32_t osMajor = 0;
  uint32_t osMinor = 0;
  uint32_t osBuild = 0;
  char osText[128] = {};
  uint32_t processors = 0;
  uint32_t pageSize = 0;
  uint32_t memoryLoad = 0;  // percent in use
  uint64_t totalMemory = 0;
  uint64_t availableMemory = 0;
  bool diskKnown = false;
  uint64_t freeDisk = 0;
  uint64_t totalDisk = 0;
  uint32_t adapters = 0;
  char adapterDescription[128] = {};  // the first adapter's
};
void CollectSystemFacts(SystemFacts* facts);

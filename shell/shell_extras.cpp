// The configuration reader, the option parser, length-prefixed strings and
// the other spare shell routines.
#include "shell/shell_extras.h"

#include <cstdlib>
#include <cstring>

#include "frontend/menu_script_handler.h"
#include "frontend/renderer_2d.h"
#include "platform/d3d8/d3d8.h"
#include "platform/win32/user32.h"
#include "platform/win32/win32.h"
#include "app_state/this_app_data.h"
#include "base/xml_document.h"
#include "shell/main_window.h"

namespace {

// 1 when the attribute is 1, 0 when it is anything else; unchanged when
// it is not there.
void ReadSwitch(const TiXmlElement* element, const char* name, uint8_t* out) {
  const char* value = element->Attribute(name);
  if (value != nullptr) *out = std::strcmp(value, "1") == 0 ? 1 : 0;
}

// Writes only after a successful parse, so a missing or non-numeric attribute leaves the caller's
// value standing.
void ReadInt(const TiXmlElement* element, const char* name, int32_t* out) {
  int value = 0;
  if (element->QueryIntAttribute(name, &value) == TIXML_SUCCESS) *out = value;
}

}  // namespace

// Values go straight into the globals as each section is read, and a section left out is skipped
// without failing the call. Both false returns come before the first write, so a failed load
// changes no setting.
bool ReadConfig(const char* name) {
  CXmlDocument document(name);
  if (!document.LoadFile()) return false;
  const TiXmlElement* config = document.FirstChildElement("config");
  if (config == nullptr) return false;
  if (const TiXmlElement* resolution = config->FirstChildElement("screenresolution")) {
    ReadInt(resolution, "width", &g_appRecord.width);
    ReadInt(resolution, "height", &g_appRecord.height);
    ReadInt(resolution, "depth", &g_appRecord.depth);
    ReadSwitch(resolution, "windowed", &g_windowed);
    ReadSwitch(resolution, "vsync", &g_appRecord.vsync);
    ReadSwitch(resolution, "exclusivekeyboard", &g_exclusiveKeyboard);
  }
  if (const TiXmlElement* logical = config->FirstChildElement("frontendlogicalsize")) {
    // Both sizes or neither: a size that is missing, zero or negative
    // would leave the screen mapping dividing by nothing.
    double width = 0.0, height = 0.0;
    // A NaN fails these comparisons as well, so it cannot reach the renderer.
    if (logical->QueryDoubleAttribute("width", &width) == TIXML_SUCCESS &&
        logical->QueryDoubleAttribute("height", &height) == TIXML_SUCCESS && width >= 1.0 && height >= 1.0 &&
        width <= 65536.0 && height <= 65536.0) {
      g_renderer2D.SetTargetSize(float(width), float(height));
    }
  }
  if (const TiXmlElement* asset = config->FirstChildElement("assetpath")) {
    // GetText is null for an empty element. Without a script handler the path is dropped and the
    // call still answers true, so the handler must exist first for the path to count.
    if (asset->GetText() != nullptr && g_menuScriptHandler != nullptr) {
      g_menuScriptHandler->SetRootDirectory(asset->GetText());
    }
  }
  return true;
}

// Adds to what options already holds: flags are or-ed in, the defaults stay unless overridden, and
// the last "-scripts" wins.
void ParseAppOptions(const char* const* words, int count, AppOptions* options) {
  for (int i = 0; i < count; ++i) {
    const char* word = words[i];
    if (word == nullptr) continue;
    const bool hasNext = i + 1 < count && words[i + 1] != nullptr;
    if (std::strcmp(word, "-scripts") == 0) {
      // The next word is taken whatever it looks like: "-scripts -buildtd" makes "-buildtd" the
      // folder and leaves the flag unset.
      if (hasNext) options->scriptsDirectory = words[++i];
    } else if (std::strcmp(word, "-buildtd") == 0) {
      options->flags |= kOptionBuildTextureDictionaries;
    } else if (std::strcmp(word, "-log") == 0 || std::strcmp(word, "-framelock") == 0) {
      // The value is stepped over so that it is not itself read as an option.
      if (hasNext) ++i;
    }
  }
}

bool WriteLengthPrefixed(FILE* file, const char* text) {
  if (file == nullptr || text == nullptr) return false;
  const size_t length = std::strlen(text);
  if (length > UINT32_MAX) return false;
  // Lowest byte first by shifting, whatever the host's byte order: a length of 300 is stored as
  // 44, 1, 0, 0.
  const uint8_t prefix[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  // The text is written only after a whole prefix. An empty text writes four zero bytes and
  // succeeds; a failure can leave part of the record in the file.
  return fwrite(prefix, 1, 4, file) == 4 && fwrite(text, 1, length, file) == length;
}

bool ReadLengthPrefixed(FILE* file, char* buffer, size_t size) {
  // Size 0 is refused here because size - 1 below would wrap round to a huge limit.
  if (file == nullptr || buffer == nullptr || size == 0) return false;
  buffer[0] = '\0';
  uint8_t prefix[4];
  if (fread(prefix, 1, 4, file) != 4) return false;
  // The top byte is widened to unsigned before its shift; as a promoted int, 128 or more would
  // shift into the sign bit.
  const uint32_t length = prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) | (static_cast<uint32_t>(prefix[3]) << 24);
  // One byte is kept for the terminator, so a 16-byte buffer takes at most 15. On refusal the file
  // stands just past the prefix, and the next read would take text bytes for a length.
  if (length > size - 1) return false;
  if (fread(buffer, 1, length, file) != length) {
    // Clears the partial text, so a failed read leaves an empty string.
    buffer[0] = '\0';
    return false;
  }
  buffer[length] = '\0';
  return true;
}

bool EnableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  bool granted = LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid) &&
                 AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  // A privilege the token does not hold still answers TRUE.
  granted = granted && GetLastError() == ERROR_SUCCESS;
  // Closed only after GetLastError has been read, since a later call may replace that value.
  CloseHandle(token);
  return granted;
}

LRESULT KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam) {
  // The next hook's answer is returned unchanged, so a hook further down the chain can still
  // swallow the key.
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool SetMainWindowTitle(const char* title) {
  return g_mainWindow != nullptr && SetWindowTextA(g_mainWindow, title) != FALSE;
}

void CloseLogAndExit(FILE* log) {
  // Closed before exit, which still runs atexit handlers and static destructors; none of them may
  // use this log.
  if (log != nullptr) std::fclose(log);
  std::exit(-1);
}

namespace {
uint64_t s_allocatedTotal = 0;
}

int AllocationHook(int type, size_t size) {
  // Only grows: allocating 100 bytes, reallocating to 150 and freeing leaves the total at 100.
  if (type == kHookAllocate) s_allocatedTotal += size;
  return 1;
}

uint64_t GetAllocatedTotal() { return s_allocatedTotal; }

// The facts are reset first and each query stands alone, so one that fails leaves its fields at
// zero or empty while the rest are still filled.
void CollectSystemFacts(SystemFacts* facts) {
  if (facts == nullptr) return;
  *facts = SystemFacts{};
  OSVERSIONINFOA version{};
  // Must be set before the call, which uses the size to tell which form of the structure it was
  // given.
  version.dwOSVersionInfoSize = sizeof version;
  if (GetVersionExA(&version)) {
    facts->osMajor = version.dwMajorVersion;
    facts->osMinor = version.dwMinorVersion;
    facts->osBuild = version.dwBuildNumber;
    std::snprintf(facts->osText, sizeof facts->osText, "%s", version.szCSDVersion);
  }
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  facts->processors = system.dwNumberOfProcessors;
  facts->pageSize = system.dwPageSize;
  MEMORYSTATUS memory{};
  GlobalMemoryStatus(&memory);
  facts->memoryLoad = memory.dwMemoryLoad;
  facts->totalMemory = memory.dwTotalPhys;
  facts->availableMemory = memory.dwAvailPhys;
  // Looked up, not linked: older kernels lack the call.
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  auto freeSpace = kernel != nullptr
                       ? reinterpret_cast<GetDiskFreeSpaceExAFunction>(GetProcAddress(kernel, "GetDiskFreeSpaceExA"))
                       : nullptr;
  ULARGE_INTEGER available{}, total{}, totalFree{};
  // A null folder means the current one's disk. The free figure kept is what the calling user may
  // use, which quotas can make smaller than totalFree.
  if (freeSpace != nullptr && freeSpace(nullptr, &available, &total, &totalFree)) {
    facts->diskKnown = true;
    facts->freeDisk = available.QuadPart;
    facts->totalDisk = total.QuadPart;
  }
  if (IDirect3D8* direct3d = Direct3DCreate8(D3D_SDK_VERSION)) {
    facts->adapters = direct3d->GetAdapterCount();
    D3DADAPTER_IDENTIFIER8 identifier;
    // Adapter 0 is asked for only when the count shows there is one.
    if (facts->adapters > 0 && direct3d->GetAdapterIdentifier(0, 0, &identifier) == D3D_OK) {
      identifier.Description[sizeof facts->adapterDescription - 1] = '\0';  // longer names are cut
      std::memcpy(facts->adapterDescription, identifier.Description, sizeof facts->adapterDescription);
    }
    // Balances the create on every path, including when the identifier could not be read.
    direct3d->Release();
  }
}

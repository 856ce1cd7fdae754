// Platform calls of the script machine (stand-in until CPlatform lands:
// files do not open, the clock reads 0, diagnostics go to standard error).
#include "script_vm/platform_io.h"

#include <cstdio>

#include "script_vm/byte_reader.h"

int PlatformOpenForReading(const char* /*fileName*/) { return 0; }
void PlatformCloseFile(int /*handle*/) {}
uint32_t PlatformTimeMs() { return 0; }
void PlatformDebugLine(const char* text) { std::fputs(text, stderr); }

bool ReadRestOfFile(int /*handle*/, std::vector<uint8_t>* /*out*/) { return false; }

bool ReadWholeFile(const char* fileName, std::vector<uint8_t>* out) {
  const int handle = PlatformOpenForReading(fileName);
  if (handle == 0) return false;
  const bool ok = ReadRestOfFile(handle, out);
  PlatformCloseFile(handle);
  return ok;
}

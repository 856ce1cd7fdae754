// Platform calls of the script machine, through g_platform.
#include "script_vm/platform_io.h"

#include <cstdio>

#include "script_vm/byte_reader.h"
#include "base/platform.h"

// Wraps the platform's file, clock and output calls so that callers need not test for a missing
// platform; handle 0 means no open file. ReadWholeFile opens, reads and closes, while
// ReadRestOfFile leaves the handle open for its caller.
int PlatformOpenForReading(const char* fileName) {
  return g_platform != nullptr && fileName != nullptr ? g_platform->OpenFileForAccess(fileName, true) : 0;
}

void PlatformCloseFile(int handle) {
  if (g_platform != nullptr && handle != 0) g_platform->CloseFile(handle);
}

uint32_t PlatformTimeMs() { return g_platform != nullptr ? g_platform->GetTimeMs() : 0; }

void PlatformDebugLine(const char* text) {
  if (g_platform != nullptr) g_platform->DebugOutput(text);
  else std::fputs(text, stderr);
}

bool ReadRestOfFile(int handle, std::vector<uint8_t>* out) {
  out->clear();
  if (g_platform == nullptr || handle == 0) return false;
  const int32_t size = g_platform->GetFileSize(handle);
  const int32_t position = g_platform->TellFile(handle);
  if (size < 0 || position < 0 || position > size) return false;
  // Reading starts at the current position: a file of 100 bytes at position 20 gives 80.
  out->resize(static_cast<size_t>(size - position));
  if (out->empty()) return true;
  // A short read (the file changed under us) is a failed read.
  return g_platform->ReadFile(out->data(), 1, out->size(), handle) == out->size();
}

bool ReadWholeFile(const char* fileName, std::vector<uint8_t>* out) {
  const int handle = PlatformOpenForReading(fileName);
  if (handle == 0) return false;
  // The answer is kept until the handle is closed, so a failed read does not leak it.
  const bool ok = ReadRestOfFile(handle, out);
  PlatformCloseFile(handle);
  return ok;
}

// CPlatformEngine's files over the engine's file-system layer, and its
// debug output.
#include "shell/platform_engine.h"

#include <cstdint>
#include <cstdio>

#include "engine/core/file_system.h"
#include "platform/win32/win32.h"

// Maps the platform's integer file handles to the engine's file pointers. OpenFile stores a
// pointer in a free slot, and the other calls find it again through FileOf. A handle holds until
// CloseFile empties its slot, after which OpenFile may give the same number to another file. Sizes
// are measured by seeking to the end.
FileSystemFile* CPlatformEngine::FileOf(int handle) const {
  if (handle < 1 || handle > kFileSlots) return nullptr;
  return files_[handle - 1];
}

int CPlatformEngine::OpenFile(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return 0;
  for (int slot = 0; slot < kFileSlots; ++slot) {
    // A free slot is found before the file is opened, so with all slots taken nothing is opened,
    // and a "wb" call does not empty a file it could not hand out.
    if (files_[slot] != nullptr) continue;
    FileSystemFile* file = FileOpen(name, mode);
    if (file == nullptr) return 0;
    files_[slot] = file;
    return slot + 1;
  }
  return 0;
}

int CPlatformEngine::OpenFileForAccess(const char* name, bool forReading) {
  return OpenFile(name, forReading ? "rb" : "wb");
}

size_t CPlatformEngine::ReadFile(void* buffer, size_t itemSize, size_t count, int handle) {
  FileSystemFile* file = FileOf(handle);
  if (file == nullptr || itemSize == 0 || count == 0) return 0;
  return FileRead(buffer, itemSize, count, file);
}

size_t CPlatformEngine::WriteFile(const void* buffer, size_t itemSize, size_t count, int handle) {
  FileSystemFile* file = FileOf(handle);
  if (file == nullptr || itemSize == 0 || count == 0) return 0;
  return FileWrite(buffer, itemSize, count, file);
}

int32_t CPlatformEngine::SeekFile(int32_t offset, int32_t origin, int handle) {
  FileSystemFile* file = FileOf(handle);
  if (file == nullptr) return 0;
  // Origins 0, 1 and 2 are the start, the current position and the end, as in fseek. Others answer
  // -1 without moving the file.
  if (origin < 0 || origin > 2) return -1;
  return FileSeek(file, offset, origin);
}

int32_t CPlatformEngine::TellFile(int handle) {
  FileSystemFile* file = FileOf(handle);
  return file == nullptr ? 0 : static_cast<int32_t>(file->position);
}

namespace {

// A length as the platform's 32-bit answer: -1 for one past 31 bits, which
// would otherwise read as its low bits (a file of 4 GiB + n as n bytes).
int32_t SizeAnswer(uint64_t length) { return length > INT32_MAX ? -1 : static_cast<int32_t>(length); }

}  // namespace

int32_t CPlatformEngine::GetFileSize(int handle) {
  FileSystemFile* file = FileOf(handle);
  if (file == nullptr) return 0;
  // Measuring moves the file to its end, so the position is kept and restored for the caller's
  // next read or write.
  const uint64_t position = file->position;
  if (FileSeek(file, 0, 2) != 0) return 0;
  const uint64_t length = file->position;
  FileSeek(file, static_cast<int64_t>(position), 0);
  return SizeAnswer(length);
}

int32_t CPlatformEngine::GetFileSizeByName(const char* name) {
  if (name == nullptr) return 0;
  FileSystemFile* file = FileOpen(name, "rb");
  if (file == nullptr) return 0;
  // A failed seek counts as length 0, and the file is still closed below.
  const uint64_t length = FileSeek(file, 0, 2) == 0 ? file->position : 0;
  FileClose(file);
  return SizeAnswer(length);
}

void CPlatformEngine::CloseFile(int handle) {
  FileSystemFile* file = FileOf(handle);
  if (file == nullptr) return;
  FileClose(file);
  // Emptying the slot frees it for OpenFile and makes a second CloseFile on this handle do
  // nothing, as long as the slot has not been reused.
  files_[handle - 1] = nullptr;
}

void CPlatformEngine::DebugOutput(const char* text) {
  if (text == nullptr) return;
  // The debugger's stream is standard error here: once is enough.
  OutputDebugStringA(text);
}

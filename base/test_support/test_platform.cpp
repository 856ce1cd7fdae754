// CTestPlatform's files over the Win32 file calls, and its recording of
// debug text.
#include "base/test_support/test_platform.h"

#include "platform/files/data_limits.h"
#include "platform/win32/win32.h"

namespace {

// The whole length of an open file, all 64 bits of it (0 when it cannot be
// had).
uint64_t LengthOf(HANDLE file) {
  DWORD high = 0;
  const DWORD low = ::GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && ::GetLastError() != ERROR_SUCCESS) return 0;
  return (static_cast<uint64_t>(high) << 32) | low;
}

// A length as the platform's 32-bit answer: -1 for one past 31 bits, which
// would otherwise read as its low bits.
int32_t SizeAnswer(uint64_t length) { return length > INT32_MAX ? -1 : static_cast<int32_t>(length); }

// A file opened for reading, or null: one past the limit of its kind is
// refused as the running system's file layer refuses it.
HANDLE OpenForReading(const char* name) {
  HANDLE file =
      ::CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  if (platform::DataFileTooLarge(name, LengthOf(file))) {
    ::CloseHandle(file);
    return nullptr;
  }
  return file;
}

// Win32 moves at most 32 bits of bytes per call.
constexpr size_t kMaxChunk = 0x40000000;

// Moves count items of itemSize bytes through one Win32 call per chunk
// (move(offset, ask, &moved) answers false on failure), stopping at a
// failed or short call; answers the whole items moved.
template <typename Move>
size_t MoveItems(size_t itemSize, size_t count, Move move) {
  if (itemSize == 0 || count == 0 || count > SIZE_MAX / itemSize) return 0;
  const size_t total = itemSize * count;
  size_t done = 0;
  while (done < total) {
    const DWORD ask = static_cast<DWORD>(total - done < kMaxChunk ? total - done : kMaxChunk);
    DWORD moved = 0;
    if (!move(done, ask, &moved)) break;
    done += moved;
    if (moved < ask) break;
  }
  return done / itemSize;
}

}  // namespace

CTestPlatform::~CTestPlatform() {
  for (int slot = 0; slot < kFileSlots; ++slot) {
    if (files_[slot] != nullptr) ::CloseHandle(files_[slot]);
  }
}

HANDLE CTestPlatform::FileOf(int handle) const {
  if (handle < 1 || handle > kFileSlots) return nullptr;
  return files_[handle - 1];
}

int CTestPlatform::OpenFileForAccess(const char* name, bool forReading) {
  if (name == nullptr) return 0;
  for (int slot = 0; slot < kFileSlots; ++slot) {
    if (files_[slot] != nullptr) continue;
    HANDLE file = forReading ? OpenForReading(name)
                             : ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return 0;
    files_[slot] = file;
    return slot + 1;
  }
  return 0;
}

size_t CTestPlatform::ReadFile(void* buffer, size_t itemSize, size_t count, int handle) {
  HANDLE file = FileOf(handle);
  if (file == nullptr || buffer == nullptr) return 0;
  return MoveItems(itemSize, count, [&](size_t offset, DWORD ask, DWORD* got) {
    return ::ReadFile(file, static_cast<char*>(buffer) + offset, ask, got, nullptr) != 0;
  });
}

size_t CTestPlatform::WriteFile(const void* buffer, size_t itemSize, size_t count, int handle) {
  HANDLE file = FileOf(handle);
  if (file == nullptr || buffer == nullptr) return 0;
  return MoveItems(itemSize, count, [&](size_t offset, DWORD ask, DWORD* put) {
    return ::WriteFile(file, static_cast<const char*>(buffer) + offset, ask, put, nullptr) != 0;
  });
}

int32_t CTestPlatform::SeekFile(int32_t offset, int32_t origin, int handle) {
  HANDLE file = FileOf(handle);
  if (file == nullptr) return 0;
  if (origin < 0 || origin > 2) return -1;
  const DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
  return ::SetFilePointer(file, offset, nullptr, method) == INVALID_SET_FILE_POINTER ? -1 : 0;
}

int32_t CTestPlatform::TellFile(int handle) {
  HANDLE file = FileOf(handle);
  if (file == nullptr) return 0;
  const DWORD position = ::SetFilePointer(file, 0, nullptr, FILE_CURRENT);
  return position == INVALID_SET_FILE_POINTER ? 0 : static_cast<int32_t>(position);
}

int32_t CTestPlatform::GetFileSize(int handle) {
  HANDLE file = FileOf(handle);
  if (file == nullptr) return 0;
  return SizeAnswer(LengthOf(file));
}

int32_t CTestPlatform::GetFileSizeByName(const char* name) {
  if (name == nullptr) return 0;
  HANDLE file = OpenForReading(name);
  if (file == nullptr) return 0;
  const int32_t size = SizeAnswer(LengthOf(file));
  ::CloseHandle(file);
  return size;
}

void CTestPlatform::CloseFile(int handle) {
  HANDLE file = FileOf(handle);
  if (file == nullptr) return;
  ::CloseHandle(file);
  files_[handle - 1] = nullptr;
}

int CTestPlatform::OpenFileCount() const {
  int open = 0;
  for (HANDLE file : files_) open += file != nullptr ? 1 : 0;
  return open;
}

void CTestPlatform::DebugOutput(const char* text) {
  if (text != nullptr) debugText_ += text;
}

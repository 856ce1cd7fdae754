// The file-system layer: registration, choosing a file system by a path's
// prefix, file slots under one critical section, and the stdio-like calls.
#include "engine/core/file_system.h"

#include <cstring>

#include "engine/core/memory.h"
#include "engine/core/string_functions.h"
#include "platform/win32/win32.h"

namespace {

// Routes stdio-like calls to registered file systems through the function pointers each one
// supplies. Open picks a file system by the path's prefix, claims a free slot under the lock and
// lets the file system open it; later calls go straight from the slot to its owner. The lock
// covers claiming and releasing slots, not the list of file systems or the transfers, so
// registration must not run alongside other calls. FileSystemsOpen belongs before registration,
// because it empties the list.
FileSystem* g_fileSystems = nullptr;
int32_t g_count = 0;
int32_t g_maximum = 0;
FileSystem* g_default = nullptr;
uint32_t g_lastError = 0;
CRITICAL_SECTION g_slotLock;
bool g_open = false;

// The file system whose root equals the text up to and including one of
// the path's ':' (the leftmost that matches), else the default.
FileSystem* Choose(const char* path) {
  for (const char* colon = std::strchr(path, ':'); colon != nullptr; colon = std::strchr(colon + 1, ':')) {
    // The length includes the ':', so "C:\data" is compared as "C:" and only roots of exactly two
    // characters are candidates.
    const size_t length = static_cast<size_t>(colon - path) + 1;
    for (FileSystem* fs = g_fileSystems; fs != nullptr; fs = fs->next) {
      if (fs->root != nullptr && std::strlen(fs->root) == length) {
        bool same = true;
        for (size_t i = 0; i < length && same; ++i) {
          char a = path[i], b = fs->root[i];
          // Only ASCII letters are folded, so the match does not depend on the locale.
          if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
          if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
          same = a == b;
        }
        if (same) return fs;
      }
    }
  }
  return g_default;
}

bool HasOpenFiles(FileSystem* fs) {
  for (int32_t i = 0; i < fs->slotCount; ++i) {
    // A slot in any state but free counts, including one that is still opening.
    FileSystemFile* slot = fs->getSlot(fs, i);
    if (slot != nullptr && slot->state != kFileSlotFree) return true;
  }
  return false;
}

// The layer opens itself when a file system is used before
// FileSystemsOpen; that makes only the lock, since emptying the list would
// drop (and leak) the file systems already registered.
void OpenLock() {
  if (g_open) return;
  InitializeCriticalSection(&g_slotLock);
  g_open = true;
}

void Lock() {
  OpenLock();
  EnterCriticalSection(&g_slotLock);
}
void Unlock() { LeaveCriticalSection(&g_slotLock); }

bool Usable(const FileSystemFile* file) {
  // `opened` is set only after the file system's open has succeeded, so a slot that is merely
  // claimed is refused.
  return file != nullptr && file->owner != nullptr && file->state != kFileSlotFree && file->opened != 0;
}

}  // namespace

int32_t FileSystemsOpen(int32_t maximum) {
  OpenLock();
  g_fileSystems = nullptr;
  g_count = 0;
  g_maximum = maximum;
  g_default = nullptr;
  g_lastError = 0;
  return 1;
}

int32_t FileSystemsRegister(FileSystem* fs) {
  if (fs == nullptr) return 0;
  // A maximum below 1 turns the limit off.
  if (g_maximum >= 1 && g_count >= g_maximum) return 0;
  for (FileSystem* other = g_fileSystems; other != nullptr; other = other->next)
    if (other == fs || std::strcmp(other->name, fs->name) == 0) return 0;
  if (fs->mounted != nullptr) fs->mounted(fs->name);
  fs->next = g_fileSystems;
  g_fileSystems = fs;
  ++g_count;
  return 1;
}

int32_t FileSystemsUnregister(FileSystem* fs) {
  if (fs == nullptr) return 0;
  // `link` points at the pointer that leads to the file system, be it the list head or a `next`
  // field, so removal needs no special case for the first entry.
  FileSystem** link = &g_fileSystems;
  while (*link != nullptr && *link != fs) link = &(*link)->next;
  if (*link == nullptr) return 0;
  // Checked before anything changes, so a refusal leaves the file system registered and working.
  if (HasOpenFiles(fs)) {
    OutputDebugStringA("file system still has open files; not unregistered\n");
    return 0;
  }
  // The default must not keep pointing at memory that is freed below.
  if (g_default == fs) g_default = nullptr;
  if (fs->unmounted != nullptr) fs->unmounted(fs->name);
  *link = fs->next;
  --g_count;
  // The root and the file system itself go back through EngineFree, so an implementation must
  // allocate both with the engine's memory functions. The slots are released while `fs` still
  // exists, because releaseSlots reads them through it.
  EngineFree(fs->root);
  if (fs->releaseSlots != nullptr) fs->releaseSlots(fs);
  EngineFree(fs);
  return 1;
}

FileSystem* FileSystemsFind(const char* name) {
  if (name == nullptr) return nullptr;
  for (FileSystem* fs = g_fileSystems; fs != nullptr; fs = fs->next)
    if (std::strcmp(fs->name, name) == 0) return fs;
  return nullptr;
}

void FileSystemsSetDefault(FileSystem* fs) { g_default = fs; }
FileSystem* FileSystemsGetDefault() { return g_default; }
uint32_t FileSystemsGetLastError() { return g_lastError; }

uint32_t FileModeFromString(const char* mode) {
  if (mode == nullptr) return 0;
  const bool r = std::strchr(mode, 'r') != nullptr;
  const bool w = std::strchr(mode, 'w') != nullptr;
  const bool a = std::strchr(mode, 'a') != nullptr;
  const bool b = std::strchr(mode, 'b') != nullptr;
  const bool plus = std::strchr(mode, '+') != nullptr;
  uint32_t bits = 0;
  // The letters are tested in the order r, w, a, and a later match replaces the bits of an earlier
  // one. "rb" gives 1, "wb" gives 2 | 4 = 6, and "ab" gives 2 | 8 | 4 = 14.
  if (r) bits = plus ? kFileModeRead | kFileModeWrite | kFileModeAppend : kFileModeRead;
  if (w) bits = plus ? kFileModeRead | kFileModeWrite | kFileModeCreate : kFileModeWrite | kFileModeCreate;
  if (a) {
    bits = plus ? kFileModeRead | kFileModeWrite | kFileModeAppend : kFileModeWrite | kFileModeAppend;
    if (b) bits |= kFileModeCreate;
  }
  return bits;
}

int32_t PathIsAbsolute(const char* path) {
  if (path == nullptr) return 0;
  if (path[0] == '\\') return 1;
  // The second character is read only after a letter, so an empty path is never read past its end.
  const bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
  return letter && path[1] == ':' ? 1 : 0;
}

namespace {

FileSystemFile* Open(const char* path, uint32_t bits, FileCompletion completion, void* data) {
  if (g_fileSystems == nullptr) return nullptr;
  FileSystem* fs = Choose(path);
  if (fs == nullptr) return nullptr;

  FileSystemFile* slot = nullptr;
  Lock();
  for (int32_t i = 0; i < fs->slotCount && slot == nullptr; ++i) {
    FileSystemFile* candidate = fs->getSlot(fs, i);
    if (candidate != nullptr && candidate->state == kFileSlotFree) {
      // Marking the slot as opening inside the lock reserves it, so the possibly slow open below
      // can run unlocked without another thread taking the same slot.
      candidate->state = kFileSlotOpening;
      slot = candidate;
    }
  }
  if (slot == nullptr) g_lastError = kFileErrorNoSlot;
  Unlock();
  if (slot == nullptr) return nullptr;

  // Recorded on every open, so that a slot never reports to the callback
  // of the file it held before.
  slot->completion = completion;
  slot->completionData = data;
  // A file system's asynchronous flag overrides the mode, even for a plain FileOpen.
  if (fs->asynchronous != 0) bits |= kFileModeAsync;
  // Only 1 means success; any other result gives the slot back and the caller gets null.
  if (fs->open(fs, slot, path, bits) == 1) {
    slot->opened = 1;
    return slot;
  }
  Lock();
  fs->releaseSlot(slot);
  Unlock();
  return nullptr;
}

}  // namespace

FileSystemFile* FileOpen(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  return Open(path, FileModeFromString(mode), nullptr, nullptr);
}

FileSystemFile* FileOpenOverlapped(const char* path, const char* mode, FileCompletion completion, void* data) {
  if (path == nullptr || mode == nullptr) return nullptr;
  return Open(path, FileModeFromString(mode) | kFileModeAsync, completion, data);
}

int32_t FileWait(FileSystemFile* file, int32_t block) {
  if (!Usable(file)) return kFileSlotFree;
  // A file system without a wait function just reports the slot's current state.
  return file->owner->wait != nullptr ? file->owner->wait(file, block) : file->state;
}

int32_t FileWaitForOne(FileSystemFile* file) {
  if (!Usable(file)) return kFileSlotFree;
  return file->owner->waitForOne != nullptr ? file->owner->waitForOne(file) : file->state;
}

int32_t FileClose(FileSystemFile* file) {
  if (!Usable(file)) return -1;
  FileSystem* fs = file->owner;
  // The file is closed before its slot is released; the other way round, another open could claim
  // the slot while its old handle was still in use. After this call the caller's pointer may stand
  // for a different file.
  fs->close(file);
  Lock();
  fs->releaseSlot(file);
  Unlock();
  return 0;
}

size_t FileRead(void* buffer, size_t size, size_t count, FileSystemFile* file) {
  // The division tests whether size * count would overflow without computing it, and size is known
  // not to be 0 by then.
  if (!Usable(file) || buffer == nullptr || size == 0 || count > SIZE_MAX / size) return 0;
  // Only whole elements count: 10 bytes read with a size of 4 return 2, although the position has
  // moved by 10.
  return file->owner->read(file, buffer, size * count) / size;
}

size_t FileWrite(const void* buffer, size_t size, size_t count, FileSystemFile* file) {
  if (!Usable(file) || buffer == nullptr || size == 0 || count > SIZE_MAX / size) return 0;
  return file->owner->write(file, buffer, size * count) / size;
}

int32_t FileSeek(FileSystemFile* file, int64_t offset, int32_t whence) {
  if (!Usable(file)) return -1;
  int32_t origin;
  // The stdio origins 0, 1 and 2 become the layer's 1, 2 and 3; anything else is refused before
  // the file is touched.
  switch (whence) {
    case 0: origin = kFileSeekStart; break;
    case 1: origin = kFileSeekCurrent; break;
    case 2: origin = kFileSeekEnd; break;
    default: return -1;
  }
  if (file->asynchronous == 0) return file->owner->seek(file, offset, origin) < 0 ? -1 : 0;
  // An asynchronous file must not be moved under a transfer it has pending.
  if (file->state == kFileSlotBusy) return -1;
  // The operation and the busy state are set before the call, so the file system finds them in
  // place when the seek starts. On success they stay set until a wait ends the seek.
  file->pendingOperation = kFileOpSeek;
  file->state = kFileSlotBusy;
  if (file->owner->seek(file, offset, origin) < 0) {
    file->pendingOperation = kFileOpNone;
    file->state = kFileSlotError;
    return -1;
  }
  return 0;
}

char* FileGets(char* buffer, int32_t n, FileSystemFile* file) {
  if (!Usable(file) || buffer == nullptr || n < 2) return nullptr;
  // One byte is kept back for the terminator, which is why n must be at least 2.
  const size_t got = FileRead(buffer, 1, static_cast<size_t>(n - 1), file);
  if (got == 0) return nullptr;
  size_t in = 0, out = 0;
  bool newline = false;
  while (in < got && !newline) {
    // A "\r\n" pair shrinks to a single '\n', so `out` can fall behind `in` but never pass it, and
    // the line is rewritten in place.
    if (buffer[in] == '\r' && in + 1 < got && buffer[in + 1] == '\n') {
      buffer[out++] = '\n';
      in += 2;
      newline = true;
    } else {
      newline = buffer[in] == '\n';
      buffer[out++] = buffer[in++];
    }
  }
  buffer[out] = 0;
  // Whatever was read beyond the line is handed back by seeking. For "ab\r\ncd" with n = 16, 6
  // bytes arrive, 4 are consumed, the buffer holds "ab\n" and the position moves back by 2.
  if (in < got) FileSeek(file, -static_cast<int64_t>(got - in), 1);
  return buffer;
}

int32_t FileEof(FileSystemFile* file) {
  // An unusable file reports its end, so a loop that reads until the end stops.
  if (!Usable(file)) return 1;
  return file->owner->endOfFile(file);
}

int32_t FileExists(const char* path) {
  if (path == nullptr || g_fileSystems == nullptr) return 0;
  FileSystem* fs = Choose(path);
  return fs != nullptr && fs->exists != nullptr ? fs->exists(fs, path) : 0;
}

// Shared by file systems: the layer's record of their last failure.
void FileSystemsSetLastError(uint32_t error) { g_lastError = error; }

// Shared by file systems: refuses a new one whose name or root is taken, or
// when the maximum is reached.
bool FileSystemsCanAdd(const char* name, const char* root) {
  if (g_maximum >= 1 && g_count >= g_maximum) return false;
  for (FileSystem* fs = g_fileSystems; fs != nullptr; fs = fs->next) {
    if (std::strcmp(fs->name, name) == 0) return false;
    // Choose ignores case, so roots differing only in case would compete for the same paths. A
    // file system without a root cannot clash here.
    if (fs->root != nullptr && EngineStringCompareNoCase(fs->root, root) == 0) return false;
  }
  return true;
}

// Win32 file calls over POSIX descriptors. Every path goes through the one
// resolver. Overlapped reads and writes happen at the OVERLAPPED record's
// position and complete before the call returns: the record receives the
// status and byte count, its event is signalled, and GetOverlappedResult
// answers at once (unless a test defers the completion to the wait).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/win32/kernel_objects.h"
#include "platform/win32/path_resolver.h"
#include "platform/win32/win32.h"

using platform::ErrorFromErrno;
using platform::FileObject;
using platform::KernelObject;

namespace {

// Opens, reads, writes, positions, measures and deletes files for code written against the Win32
// API. CreateFileA turns a path into a FileObject holding a descriptor and its access rights, and
// registers it as a handle. The calls that take a file handle find that object again here, and
// return failure at once when the handle is not a file's. CloseHandle ends the path by closing the
// descriptor and deleting the object. Results travel through the last error and, for overlapped
// transfers, through the caller's OVERLAPPED record, which GetOverlappedResult reads later.
FileObject* LookUpFile(HANDLE file) {
  return static_cast<FileObject*>(platform::LookUpHandle(file, KernelObject::Kind::kFile));
}

// "/data/a.txt" gives "/data", "/a.txt" gives "/" and not an empty name, and "a.txt" with no slash
// gives an empty string.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Completes an overlapped operation: status, count, event.
void Complete(LPOVERLAPPED overlapped, DWORD status, DWORD bytes) {
  // The status and count are stored before the event is set, so a thread woken by the event finds
  // the final values.
  overlapped->Internal = status;
  overlapped->InternalHigh = bytes;
  if (overlapped->hEvent != nullptr) SetEvent(overlapped->hEvent);
}

// Test control (SetOverlappedDeferred).
bool g_deferOverlapped = false;

// A successful overlapped transfer, deferred: the bytes have moved, but the
// caller hears "pending" until it waits for the result.
BOOL Defer(LPOVERLAPPED overlapped, DWORD bytes) {
  // ERROR_IO_PENDING in Internal is the mark GetOverlappedResult looks for, and the count waits in
  // InternalHigh until then. The event is left unsignalled, because Complete sets it when the
  // result is collected.
  overlapped->Internal = ERROR_IO_PENDING;
  overlapped->InternalHigh = bytes;
  SetLastError(ERROR_IO_PENDING);
  return FALSE;
}

// The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
// OffsetHigh 1 with Offset 0x10 gives 0x100000010.
int64_t OverlappedOffset(const OVERLAPPED* overlapped) {
  return static_cast<int64_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD /*share*/, SECURITY_ATTRIBUTES* /*security*/,
                   DWORD disposition, DWORD flags, HANDLE /*templateFile*/) {
  // The range test works because the five dispositions are consecutive numbers from CREATE_NEW to
  // TRUNCATE_EXISTING.
  if (path == nullptr || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const platform::ResolvedPath resolved = platform::ResolvePath(path);
  const bool exists = resolved.status == platform::PathStatus::kFound;
  if (resolved.status == platform::PathStatus::kMissingDir || resolved.status == platform::PathStatus::kInvalid) {
    SetLastError(platform::PathStatusError(resolved.status));
    return INVALID_HANDLE_VALUE;
  }
  // Existence is judged from the resolver's answer before anything is opened, so a refused
  // disposition neither creates nor truncates a file. Past these two tests, a file that does not
  // exist can only be one to create.
  if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (exists && disposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }

  const bool canRead = (access & GENERIC_READ) != 0;
  const bool canWrite = (access & GENERIC_WRITE) != 0;
  int oflags = O_CLOEXEC;
  oflags |= canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (!exists) oflags |= O_CREAT;
  // Truncation without write access is refused before the open, because POSIX leaves O_TRUNC with
  // O_RDONLY undefined and the contents could be lost.
  if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
    if (!canWrite) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    oflags |= O_TRUNC;
  }

  // Opened without waiting, then judged as opened: a pipe in the data tree
  // with no writer would otherwise hold the game for good, and a device is
  // no file to read. What is read is a regular file; what is written may
  // also be a device (/dev/null), never a pipe or a socket.
  const int fd = open(resolved.path.c_str(), oflags | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    // ENXIO is what a non-blocking, write-only open of a pipe with no reader gives. It is reported
    // as the same denial that a pipe which did open gets below.
    SetLastError(errno == ENXIO ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  const bool examined = fstat(fd, &st) == 0;
  // A folder opens successfully for reading on POSIX, so the open alone does not rule it out. A
  // device passes only when read access was not asked for.
  if (!examined || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ||
      (canRead && !S_ISREG(st.st_mode))) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Non-blocking mode was wanted for the open alone. Left on, later transfers could fail with
  // EAGAIN instead of waiting.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The folder has gained a name, so the resolver is told; DeleteFileA does the same when a name
  // goes away.
  if (!exists) platform::ResolverForgetDirectory(DirectoryOf(resolved.path));

  // From registration on, the handle owns this object and its descriptor, and CloseHandle releases
  // both.
  auto* object = new FileObject();
  object->fd = fd;
  object->overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
  object->canRead = canRead;
  object->canWrite = canWrite;
  object->path = resolved.path;
  // Windows reports ERROR_ALREADY_EXISTS on success when CREATE_ALWAYS or
  // OPEN_ALWAYS found the file already there.
  SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                      : ERROR_SUCCESS);
  return platform::RegisterHandle(object);
}

// Loops until the count is met or the file ends, so a short read by the system is not passed on as
// a short result. With a record the data comes from the record's offset; without one it comes from
// the descriptor's own position.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped) {
  if (read != nullptr) *read = 0;
  FileObject* f = LookUpFile(file);
  if (f == nullptr) return FALSE;
  if (!f->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (buffer == nullptr && count != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A file opened as overlapped must be given a record, which supplies the position. The reverse
  // is allowed: a synchronous file may be given a record too.
  if (f->overlapped && overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  while (done < count) {
    const ssize_t n = overlapped != nullptr
                          ? pread(f->fd, static_cast<char*>(buffer) + done, count - done, OverlappedOffset(overlapped) + done)
                          : ::read(f->fd, static_cast<char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const DWORD error = ErrorFromErrno(errno);
      // A failure completes the record as well, so whoever waits on its event is released and sees
      // the error with the bytes moved before it.
      if (overlapped != nullptr) Complete(overlapped, error, done);
      SetLastError(error);
      return FALSE;
    }
    // End of file ends the loop without an error. Asking for 100 bytes with 60 left gives done =
    // 60 on the first pass and zero on the second, and the call succeeds with 60.
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (overlapped != nullptr) {
    // A file opened for synchronous use moves its pointer past the data.
    if (!f->overlapped) lseek(f->fd, OverlappedOffset(overlapped) + done, SEEK_SET);
    // Only a read with a record that found nothing at all reports end of file as an error. A
    // partial read succeeds, and so does a request for zero bytes. Without a record, end of file
    // is TRUE with a count of 0.
    if (done == 0 && count != 0) {
      Complete(overlapped, ERROR_HANDLE_EOF, 0);
      SetLastError(ERROR_HANDLE_EOF);
      return FALSE;
    }
    // Deferral comes after the error and end-of-file exits, so only successful reads are held
    // back. *read then stays 0, and the count is had from GetOverlappedResult.
    if (g_deferOverlapped) return Defer(overlapped, done);
    Complete(overlapped, ERROR_SUCCESS, done);
  }
  if (read != nullptr) *read = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Follows the same steps as ReadFile, with pwrite at the record's offset or write at the
// descriptor's position, and has no end-of-file case.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written != nullptr) *written = 0;
  FileObject* f = LookUpFile(file);
  if (f == nullptr) return FALSE;
  if (!f->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if ((buffer == nullptr && count != 0) || (f->overlapped && overlapped == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  while (done < count) {
    const ssize_t n = overlapped != nullptr
                          ? pwrite(f->fd, static_cast<const char*>(buffer) + done, count - done,
                                   OverlappedOffset(overlapped) + done)
                          : ::write(f->fd, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const DWORD error = ErrorFromErrno(errno);
      if (overlapped != nullptr) Complete(overlapped, error, done);
      // Unlike ReadFile, a failed write tells the caller how many bytes went out before the error.
      if (written != nullptr) *written = done;
      SetLastError(error);
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (overlapped != nullptr) {
    // As in ReadFile, a synchronous file given a record has its pointer left just past the data,
    // so a following call without a record continues there.
    if (!f->overlapped) lseek(f->fd, OverlappedOffset(overlapped) + done, SEEK_SET);
    if (g_deferOverlapped) return Defer(overlapped, done);
    Complete(overlapped, ERROR_SUCCESS, done);
  }
  if (written != nullptr) *written = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// The handle is only checked for being a file; the answer comes entirely from the record.
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
  if (LookUpFile(file) == nullptr) return FALSE;
  if (overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only Defer leaves this status. Without wait the record stays pending and can be asked again.
  // With wait it is completed here, and nothing blocks because the bytes have already moved.
  if (overlapped->Internal == ERROR_IO_PENDING) {
    if (!wait) {
      if (transferred != nullptr) *transferred = 0;
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    Complete(overlapped, ERROR_SUCCESS, static_cast<DWORD>(overlapped->InternalHigh));
  }
  // The count is given even when the operation failed, and the stored status becomes the last
  // error. A read past the end therefore yields 0 bytes, ERROR_HANDLE_EOF and FALSE.
  if (transferred != nullptr) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  const DWORD status = static_cast<DWORD>(overlapped->Internal);
  SetLastError(status);
  return status == ERROR_SUCCESS ? TRUE : FALSE;
}

// Works out the absolute target first and moves the descriptor only once that is known not to be
// negative, so a refused seek leaves the position alone. In a 100-byte file, FILE_END with -10
// goes to 90, while -200 would be -100 and is refused.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  FileObject* f = LookUpFile(file);
  if (f == nullptr) return INVALID_SET_FILE_POINTER;
  int whence;
  switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_SET_FILE_POINTER;
  }
  // Without a high word the distance is a signed 32-bit value; with one, the
  // two words form a signed 64-bit distance.
  int64_t offset = distance;
  // Casting the low word to unsigned keeps its top bit from spreading into the high half. High -1
  // with low -10 makes 0xFFFFFFFFFFFFFFF6, which is -10; high 0 with low 0x80000000 is 2 GiB
  // forward.
  if (distanceHigh != nullptr)
    offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                  static_cast<uint32_t>(distance));
  const off_t current = lseek(f->fd, 0, SEEK_CUR);
  off_t base = 0;
  if (whence == SEEK_CUR) base = current;
  if (whence == SEEK_END) {
    struct stat st {};
    if (fstat(f->fd, &st) != 0) {
      SetLastError(ErrorFromErrno(errno));
      return INVALID_SET_FILE_POINTER;
    }
    base = st.st_size;
  }
  if (base + offset < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  const off_t result = lseek(f->fd, base + offset, SEEK_SET);
  if (result < 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(result) >> 32);
  // A valid position can have a low word equal to INVALID_SET_FILE_POINTER, so the last error is
  // cleared for callers to tell success from failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(result);
}

// The size is split into two words. A file of 5 GiB is 0x140000000 bytes, giving 1 in *sizeHigh
// and 0x40000000 as the result. The cleared last error separates a low word of 0xFFFFFFFF from a
// failure.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  FileObject* f = LookUpFile(file);
  if (f == nullptr) return INVALID_FILE_SIZE;
  struct stat st {};
  if (fstat(f->fd, &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(st.st_size);
}

BOOL FlushFileBuffers(HANDLE file) {
  FileObject* f = LookUpFile(file);
  if (f == nullptr) return FALSE;
  if (fsync(f->fd) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

// On POSIX, unlinking removes the name at once, while handles already open on the file keep
// reading and writing its data until they are closed.
BOOL DeleteFileA(LPCSTR path) {
  const platform::ResolvedPath resolved = platform::ResolvePath(path);
  if (resolved.status != platform::PathStatus::kFound) {
    SetLastError(platform::PathStatusError(resolved.status));
    return FALSE;
  }
  if (unlink(resolved.path.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  platform::ResolverForgetDirectory(DirectoryOf(resolved.path));
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR path) {
  const platform::ResolvedPath resolved = platform::ResolvePath(path);
  if (resolved.status != platform::PathStatus::kFound) {
    SetLastError(platform::PathStatusError(resolved.status));
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st {};
  if (stat(resolved.path.c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  // Read-only means that this process may not write the path, as access reports it, rather than a
  // flag stored with the file.
  if (access(resolved.path.c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters) {
  const platform::ResolvedPath resolved = platform::ResolvePath(root == nullptr ? "." : root);
  if (resolved.status != platform::PathStatus::kFound) {
    SetLastError(platform::PathStatusError(resolved.status));
    return FALSE;
  }
  struct statvfs vfs {};
  if (statvfs(resolved.path.c_str(), &vfs) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  // Reported as 512-byte sectors grouped into clusters of the file
  // system's block size; counts saturate at 32 bits as Windows' do.
  const uint64_t block = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  const DWORD sector = 512;
  auto clamp = [](uint64_t v) { return static_cast<DWORD>(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v); };
  // A block of 4096 bytes is reported as 8 sectors of 512. Blocks smaller than a sector count as
  // one sector, so the figure is never zero.
  if (sectorsPerCluster != nullptr) *sectorsPerCluster = clamp(block >= sector ? block / sector : 1);
  if (bytesPerSector != nullptr) *bytesPerSector = sector;
  // f_bavail leaves out blocks reserved for privileged users, so this is the space an ordinary
  // process can fill.
  if (freeClusters != nullptr) *freeClusters = clamp(vfs.f_bavail);
  if (totalClusters != nullptr) *totalClusters = clamp(vfs.f_blocks);
  return TRUE;
}

// Gives byte counts in 64 bits, so large disks need no saturation as they do in GetDiskFreeSpaceA.
// Each output may be null.
BOOL GetDiskFreeSpaceExA(LPCSTR directory, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) {
  // No folder means the current one's disk.
  std::string path = ".";
  if (directory != nullptr) {
    const platform::ResolvedPath resolved = platform::ResolvePath(directory);
    if (resolved.status != platform::PathStatus::kFound) {
      SetLastError(platform::PathStatusError(resolved.status));
      return FALSE;
    }
    path = resolved.path;
  }
  struct statvfs vfs {};
  if (statvfs(path.c_str(), &vfs) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  // statvfs counts its blocks in units of f_frsize; f_bsize stands in when the file system reports
  // that as zero.
  const uint64_t block = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  if (freeToCaller != nullptr) freeToCaller->QuadPart = static_cast<uint64_t>(vfs.f_bavail) * block;
  if (total != nullptr) total->QuadPart = static_cast<uint64_t>(vfs.f_blocks) * block;
  // f_bfree includes the reserved blocks, so this total can be larger than the amount free to the
  // caller.
  if (totalFree != nullptr) totalFree->QuadPart = static_cast<uint64_t>(vfs.f_bfree) * block;
  return TRUE;
}

// Gives the same answer for whatever root is named, without looking at it.
UINT GetDriveTypeA(LPCSTR /*root*/) { return DRIVE_NO_ROOT_DIR; }

// The mode is kept only to be handed back as the previous one by the next call; the first call
// returns 0. No file call here consults it.
UINT SetErrorMode(UINT mode) {
  static UINT current = 0;
  const UINT previous = current;
  current = mode;
  return previous;
}

// Affects transfers made after it. A record already pending still completes after the switch is
// turned off, since GetOverlappedResult looks at the record and not at this flag.
void platform::SetOverlappedDeferred(bool deferred) { g_deferOverlapped = deferred; }

BOOL CloseHandle(HANDLE object) {
  KernelObject* released = platform::ReleaseHandle(object);
  if (released == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The kind is tested before the cast because handles of other kinds come through here too, and
  // only a FileObject has a descriptor to close.
  if (released->kind == KernelObject::Kind::kFile) close(static_cast<FileObject*>(released)->fd);
  delete released;
  return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    SetLastError(ErrorFromErrno(errno));
    return 0;
  }
  const DWORD length = static_cast<DWORD>(strlen(cwd));
  // Too small: the size needed, terminator included, as Windows answers.
  if (buffer == nullptr || size <= length) return length + 1;
  memcpy(buffer, cwd, length + 1);
  return length;
}

// The change holds for the whole process, so it also moves the "." that the disk space calls fall
// back on. A path that resolves to a file is refused by chdir itself.
BOOL SetCurrentDirectoryA(LPCSTR path) {
  const platform::ResolvedPath resolved = platform::ResolvePath(path);
  if (resolved.status != platform::PathStatus::kFound) {
    SetLastError(platform::PathStatusError(resolved.status));
    return FALSE;
  }
  if (chdir(resolved.path.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

int GetCurrentDriveNumber() { return 0; }

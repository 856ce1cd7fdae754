// Locks as NFS has them, standing in for flock and rename.
#include "tests/platform/record_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace seen {
bool recordLocks = false;
std::vector<bool> lockedAtRename;
std::vector<int> probes;
}  // namespace seen

extern "C" int flock(int fd, int operation) {
  if (!seen::recordLocks) return static_cast<int>(syscall(SYS_flock, fd, operation));
  struct flock lock {};
  lock.l_type = (operation & LOCK_UN) != 0 ? F_UNLCK : (operation & LOCK_EX) != 0 ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, (operation & LOCK_NB) != 0 ? F_SETLK : F_SETLKW, &lock);
}

// Whether the renamed file is locked, asked as another process would ask
// (an open file description's lock meets the record locks of its own
// process too). The asking descriptor stays open: closing it would drop
// the lock.
extern "C" int rename(const char* from, const char* to) {
  if (seen::recordLocks) {
    const int probe = open(from, O_RDONLY | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    seen::lockedAtRename.push_back(probe >= 0 && fcntl(probe, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK);
    if (probe >= 0) seen::probes.push_back(probe);
  }
  return static_cast<int>(syscall(SYS_rename, from, to));
}

RecordLocks::RecordLocks() {
  seen::recordLocks = true;
  seen::lockedAtRename.clear();
}

RecordLocks::~RecordLocks() {
  seen::recordLocks = false;
  for (int probe : seen::probes) close(probe);
  seen::probes.clear();
}

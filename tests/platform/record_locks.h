// Locks as NFS has them, for a test program: flock becomes a record lock
// of the whole file (it belongs to the process, which loses it when it
// closes any descriptor of the file, and it does not keep out another
// descriptor of the same process), and each rename notes whether the file
// it renames is locked then. The C library's flock and rename are stood in
// for in the program that links this; both still do their work.
#pragma once

#include <vector>

namespace seen {
extern bool recordLocks;                  // flock taken as NFS takes it
extern std::vector<bool> lockedAtRename;  // for each rename then, whether its file was locked
extern std::vector<int> probes;           // the descriptors that asked
}  // namespace seen

// Record locks from its making to its end, with no renames noted yet.
struct RecordLocks {
  RecordLocks();
  ~RecordLocks();
  RecordLocks(const RecordLocks&) = delete;
  RecordLocks& operator=(const RecordLocks&) = delete;
};

// The largest file of each kind of data the game reads, by the name's
// extension: far above the largest real one, far below what would hold the
// game for minutes or exhaust the machine. A file past its kind's limit is
// refused before a byte of it is read.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The limit for a file named `path` (any case, any separators); kinds
// without a row of their own get the last row's.
uint64_t DataFileLimit(const std::string& path);

// The limit of the kind whose files end in `extension` (".tdb", any case),
// for a file read as that kind whatever it is named: a tool applies it to
// an input it reads as a game's data file, so that what the tool takes the
// game takes too.
uint64_t DataKindLimit(const std::string& extension);

// "N MiB" (or "N bytes" for a limit of no whole MiB), as the game and the
// tools say a limit.
std::string DataLimitText(uint64_t limit);

// True when `size` bytes are more than a file named `path` may hold.
bool DataFileTooLarge(const std::string& path, uint64_t size);

}  // namespace platform

// Files named by a user (a switch's value, a tool's operand) may be
// anything: a folder, a pipe nobody writes to, an endless device. These
// answer before anything can block or grow without end: an input is read
// only when it is a regular file of bounded size, and an output is taken
// only when it is a regular file or a new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Why a named file cannot be used; the layers above word it.
enum class FileProblem {
  kNone,
  kMissing,        // no such file
  kUnreadable,     // there, but it does not open or read
  kFolder,         // a folder
  kNotRegularFile, // a pipe, a device, a socket
  kTooLarge,       // larger than the limit it was read with
};

// The most a tool reads of one named input that is of no kind of the
// game's data (a source, a font, a list): far above any data file, far
// below what would exhaust the machine. An input the tool reads as one of
// the game's data files has its kind's limit (data_limits.h).
constexpr uint64_t kToolInputLimit = uint64_t(1) << 30;

// `path` is found as the game finds its files ('\' or '/' between the
// parts, any case), so a tool reads whatever the game would read by that
// name. The game's own libraries resolve a name given to them the same way;
// a library that opens names as they stand is given InputPath(path).
//
// Reads the whole of `path` when it is a regular file of at most `limit`
// bytes. Otherwise false, with *problem saying why (kNone after a read).
// Opening never waits on a pipe.
bool ReadRegularFile(const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes, FileProblem* problem);
bool ReadRegularFile(const std::string& path, uint64_t limit, std::string* text, FileProblem* problem);

// The file `path` names as the game finds it: the resolved name of an
// existing file, else `path` as it stands.
std::string InputPath(const std::string& path);

// The same answer as ReadRegularFile without reading, for inputs that a
// library opens by name itself.
bool CheckRegularInput(const std::string& path, uint64_t limit, FileProblem* problem);

// True when `name` can only make a file directly inside the folder it is
// joined to: not empty, not "." or "..", no separator ('/', '\\', ':') and
// no control character. Names taken from a file's contents are checked
// before they become outputs, so a file cannot write outside its folder.
bool PlainFileName(const std::string& name);

// Why a named folder cannot be entered; the layers above word it.
enum class FolderProblem {
  kNone,
  kMissing,       // no such folder
  kFile,          // a regular file
  kDanglingLink,  // a symbolic link to nothing
  kNotFolder,     // a device, a pipe, a socket
  kNoPermission,  // a folder that may not be entered
  kUnenterable,   // there, but entering fails otherwise (a loop of links)
};

// Makes the folder `path` names (found as the game finds it) the working
// folder. Otherwise false, with *problem saying why, and the working
// folder as it was.
bool EnterFolder(const std::string& path, FolderProblem* problem);

// The same answer without entering: for a folder a tool names its files
// under, the working folder staying as it is.
bool CheckFolder(const std::string& path, FolderProblem* problem);

// True when `path` may be written as an output: it does not exist yet, or
// it is (or a symbolic link leads to) a regular file. Otherwise false with
// *problem kFolder or kNotRegularFile.
bool WritableTarget(const std::string& path, FileProblem* problem);

}  // namespace platform

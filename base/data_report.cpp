#include "base/data_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/files/data_limits.h"
#include "platform/win32/path_resolver.h"

namespace {

std::mutex g_reportedLock;

// What each file's line said, after "is " where a tool follows the name
// with it ("is cut short (empty)"), by the file's key.
std::map<std::string, std::string>& Reported() {
  static std::map<std::string, std::string> reported;
  return reported;
}

}  // namespace

const char* DataProblemText(DataProblem problem) {
  switch (problem) {
    case DataProblem::kNone: return "";
    case DataProblem::kMissing: return "missing";
    case DataProblem::kUnreadable: return "cannot be read";
    case DataProblem::kNotFormat: return "damaged, not the expected format";
    case DataProblem::kCutShort: return "cut short";
    case DataProblem::kTooLarge: return "larger than any file of its kind";
  }
  return "damaged";
}

namespace {

// What follows a file's name in a report's line: the problem's text (or
// the limit a file is larger than) and the detail.
std::string Said(DataProblem problem, const char* detail, uint64_t limit) {
  std::string said = problem == DataProblem::kTooLarge && limit != 0 ? "larger than " + platform::DataLimitText(limit)
                                                                     : std::string(DataProblemText(problem));
  if (detail != nullptr && *detail != '\0') said += std::string(" (") + detail + ")";
  return said;
}

// The same as a tool follows the file's name with it: "is cut short",
// "cannot be read".
std::string AsReason(DataProblem problem, const std::string& said) {
  return (problem == DataProblem::kUnreadable ? "" : "is ") + said;
}

}  // namespace

std::string DataProblemReason(DataProblem problem, const char* detail, uint64_t limit) {
  if (problem == DataProblem::kNone) return "";
  return AsReason(problem, Said(problem, detail, limit));
}

namespace {

// What the file system says of a path, whatever its loader made of it.
struct FileState {
  DataProblem problem;  // kMissing, kUnreadable, kCutShort (empty), or kNotFormat: a file with bytes
  std::string onDisk;   // the path as the tree names the file on disk; empty when there is none
  uint64_t limit = 0;   // the most a file of its kind may hold
};

FileState StateOf(const char* path) {
  const platform::ResolvedPath resolved = platform::ResolvePath(path);
  if (resolved.status != platform::PathStatus::kFound) return {DataProblem::kMissing, ""};
  FileState state{DataProblem::kNotFormat, resolved.path};
  state.limit = platform::DataFileLimit(resolved.path);
  struct stat st {};
  if (stat(resolved.path.c_str(), &st) != 0) {
    // A link to nothing names no file; a loop of links is there, unreadable.
    state.problem = errno == ENOENT ? DataProblem::kMissing : DataProblem::kUnreadable;
  } else if (!S_ISREG(st.st_mode)) {
    state.problem = DataProblem::kUnreadable;  // a folder, a device, a pipe
  } else if (const int fd = open(resolved.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd < 0) {
    state.problem = DataProblem::kUnreadable;
  } else {
    close(fd);
    if (st.st_size == 0) state.problem = DataProblem::kCutShort;
    if (static_cast<uint64_t>(st.st_size) > state.limit) state.problem = DataProblem::kTooLarge;
  }
  return state;
}

// A file's name in the record of what was said: its tree path, any case.
std::string KeyOf(const std::string& tree) {
  std::string key;
  for (char c : tree) key.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
  return key;
}

}  // namespace

std::string DataTreePath(const char* path) {
  std::string tree;
  if (path == nullptr) return tree;
  for (const char* p = path; *p != '\0'; ++p) {
    const char c = *p == '\\' ? '/' : *p;
    // Repeated separators collapse, as the resolver reads them.
    if (c == '/' && !tree.empty() && tree.back() == '/') continue;
    tree.push_back(c);
  }
  while (tree.size() >= 2 && tree[0] == '.' && tree[1] == '/') tree.erase(0, 2);
  return tree;
}

bool ReportDataProblem(const char* path, DataProblem problem, const char* detail, const char* consequence) {
  if (problem == DataProblem::kNone) return false;
  // The file system settles whether the file is there and can be read;
  // only of a file with bytes in it does the loader's judgement stand.
  // (A file that is not there keeps the loader's word, unless that says it
  // is there: some data comes from elsewhere than a file of that name.)
  const FileState state = path != nullptr ? StateOf(path) : FileState{problem, ""};
  const bool settled = state.problem == DataProblem::kUnreadable || state.problem == DataProblem::kCutShort ||
                       state.problem == DataProblem::kTooLarge ||
                       (state.problem == DataProblem::kMissing && problem == DataProblem::kUnreadable);
  if (settled && state.problem != problem) {
    problem = state.problem;
    detail = nullptr;
  }
  if (state.problem == DataProblem::kCutShort) detail = "empty";
  const std::string tree = DataTreePath(state.onDisk.empty() ? path : state.onDisk.c_str());
  const std::string said = Said(problem, detail, state.limit);
  {
    std::lock_guard<std::mutex> hold(g_reportedLock);
    if (!Reported().emplace(KeyOf(tree), AsReason(problem, said)).second) return false;
  }
  std::string line = "pillwick: " + tree + ": " + said;
  if (consequence != nullptr && *consequence != '\0') line += std::string("; ") + consequence;
  line += '\n';
  std::fputs(line.c_str(), stderr);
  return true;
}

std::string ReportedDataProblem(const char* path) {
  if (path == nullptr) return "";
  const platform::ResolvedPath resolved = platform::ResolvePath(path);
  const bool found = resolved.status == platform::PathStatus::kFound;
  const std::string key = KeyOf(DataTreePath(found ? resolved.path.c_str() : path));
  std::lock_guard<std::mutex> hold(g_reportedLock);
  const auto said = Reported().find(key);
  return said != Reported().end() ? said->second : "";
}

DataProblem OpenProblem(const char* path) {
  if (path == nullptr) return DataProblem::kMissing;
  const DataProblem problem = StateOf(path).problem;
  return problem == DataProblem::kNotFormat ? DataProblem::kUnreadable : problem;
}

void ForgetReportedDataProblems() {
  std::lock_guard<std::mutex> hold(g_reportedLock);
  Reported().clear();
}

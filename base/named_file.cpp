// The platform's answers on named files, in the data reports' words.
#include "base/named_file.h"

#include "base/data_report.h"

// The limit only shapes the kTooLarge wording; for the other problems it is ignored, so a caller
// may pass its usual limit without checking first.
std::string InputProblemReason(platform::FileProblem problem, uint64_t limit) {
  switch (problem) {
    case platform::FileProblem::kNone: return "";
    case platform::FileProblem::kMissing: return DataProblemReason(DataProblem::kMissing);
    case platform::FileProblem::kUnreadable: return DataProblemReason(DataProblem::kUnreadable);
    // A folder and a special file share the kUnreadable wording and differ only in the detail
    // passed along with it.
    case platform::FileProblem::kFolder: return DataProblemReason(DataProblem::kUnreadable, "a folder");
    case platform::FileProblem::kNotRegularFile:
      return DataProblemReason(DataProblem::kUnreadable, "not a regular file");
    case platform::FileProblem::kTooLarge:
      return DataProblemReason(DataProblem::kTooLarge, nullptr, limit);
  }
  // The switch has no default, so this is reached only by a value outside the listed cases, which
  // still gets a non-empty reason.
  return DataProblemReason(DataProblem::kUnreadable);
}

// The default takes in kMissing, kUnreadable and kTooLarge as well as kNone, so an empty answer
// does not by itself mean the output can be written.
std::string OutputProblemReason(platform::FileProblem problem) {
  switch (problem) {
    case platform::FileProblem::kFolder: return "is a folder";
    case platform::FileProblem::kNotRegularFile: return "is not a regular file";
    default: return "";
  }
}

namespace {

// One body for both ReadNamedFile overloads, with Buffer deduced as a byte vector or a string. The
// reason is written only on failure, so after a success it still holds whatever the caller had in
// it.
template <typename Buffer>
bool Read(const std::string& path, uint64_t limit, Buffer* out, std::string* reason) {
  platform::FileProblem problem = platform::FileProblem::kNone;
  if (platform::ReadRegularFile(path, limit, out, &problem)) return true;
  *reason = InputProblemReason(problem, limit);
  return false;
}

}  // namespace

bool ReadNamedFile(const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes, std::string* reason) {
  return Read(path, limit, bytes, reason);
}

bool ReadNamedFile(const std::string& path, uint64_t limit, std::string* text, std::string* reason) {
  return Read(path, limit, text, reason);
}

// Takes no buffer, so the answer holds only for the moment of the check: a later ReadNamedFile
// asks the platform again and can still fail.
bool CheckNamedFile(const std::string& path, uint64_t limit, std::string* reason) {
  platform::FileProblem problem = platform::FileProblem::kNone;
  if (platform::CheckRegularInput(path, limit, &problem)) return true;
  *reason = InputProblemReason(problem, limit);
  return false;
}

std::string FolderProblemReason(platform::FolderProblem problem) {
  switch (problem) {
    case platform::FolderProblem::kNone:
      return "";
    case platform::FolderProblem::kMissing:
      return DataProblemReason(DataProblem::kMissing);
    case platform::FolderProblem::kFile:
      return "is not a folder (a file)";
    case platform::FolderProblem::kDanglingLink:
      return "is not a folder (a link to nothing)";
    case platform::FolderProblem::kNotFolder:
      return "is not a folder";
    case platform::FolderProblem::kNoPermission:
      return "cannot be entered (no permission)";
    // Leaves the switch for the plain wording below, which also serves any value outside the
    // enumeration.
    case platform::FolderProblem::kUnenterable:
      break;
  }
  return "cannot be entered";
}

namespace {

// The platform's answer on a folder, with the reason worded.
bool AnswerWorded(bool (*answer)(const std::string&, platform::FolderProblem*), const std::string& path,
                  std::string* reason) {
  platform::FolderProblem problem = platform::FolderProblem::kNone;
  // Success returns before the reason is touched, as in Read.
  if (answer(path, &problem)) return true;
  *reason = FolderProblemReason(problem);
  return false;
}

}  // namespace

bool EnterNamedFolder(const std::string& path, std::string* reason) {
  return AnswerWorded(platform::EnterFolder, path, reason);
}

bool CheckNamedFolder(const std::string& path, std::string* reason) {
  return AnswerWorded(platform::CheckFolder, path, reason);
}

std::string RefusedDataFile(const std::string& root, const char* file) {
  std::string reason = ReportedDataProblem(file);
  // An empty report means none was recorded for this file, so the general wording stands in and
  // the message never ends after the path.
  if (reason.empty()) reason = DataProblemReason(DataProblem::kUnreadable);
  std::string named = root;
  // Adds a slash only where one is needed: "mods" becomes "mods/" and "mods/" stays. An empty root
  // stays empty, since a slash there would turn a path relative to the working folder into an
  // absolute one.
  if (!named.empty() && named.back() != '/') named += '/';
  return named + DataTreePath(file) + " " + reason;
}

bool WritableOutput(const std::string& path, std::string* reason) {
  platform::FileProblem problem = platform::FileProblem::kNone;
  if (platform::WritableTarget(path, &problem)) return true;
  *reason = OutputProblemReason(problem);
  return false;
}

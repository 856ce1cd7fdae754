// The platform's answers on named files, in the data reports' words.
#include "base/named_file.h"

#include "base/data_report.h"
#include "platform/files/data_limits.h"

std::string InputProblemReason(platform::FileProblem problem, uint64_t limit) {
  switch (problem) {
    case platform::FileProblem::kNone: return "";
    case platform::FileProblem::kMissing: return DataProblemReason(DataProblem::kMissing);
    case platform::FileProblem::kUnreadable: return DataProblemReason(DataProblem::kUnreadable);
    case platform::FileProblem::kFolder: return DataProblemReason(DataProblem::kUnreadable, "a folder");
    case platform::FileProblem::kNotRegularFile:
      return DataProblemReason(DataProblem::kUnreadable, "not a regular file");
    case platform::FileProblem::kTooLarge: return "is larger than " + platform::DataLimitText(limit);
  }
  return DataProblemReason(DataProblem::kUnreadable);
}

std::string OutputProblemReason(platform::FileProblem problem) {
  switch (problem) {
    case platform::FileProblem::kFolder: return "is a folder";
    case platform::FileProblem::kNotRegularFile: return "is not a regular file";
    default: return "";
  }
}

namespace {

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

bool CheckNamedFile(const std::string& path, uint64_t limit, std::string* reason) {
  platform::FileProblem problem = platform::FileProblem::kNone;
  if (platform::CheckRegularInput(path, limit, &problem)) return true;
  *reason = InputProblemReason(problem, limit);
  return false;
}

bool WritableOutput(const std::string& path, std::string* reason) {
  platform::FileProblem problem = platform::FileProblem::kNone;
  if (platform::WritableTarget(path, &problem)) return true;
  *reason = OutputProblemReason(problem);
  return false;
}

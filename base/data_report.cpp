#include "base/data_report.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/win32/path_resolver.h"

namespace {

std::mutex g_reportedLock;

std::set<std::string>& Reported() {
  static std::set<std::string> reported;
  return reported;
}

const char* ProblemText(DataProblem problem) {
  switch (problem) {
    case DataProblem::kMissing: return "missing";
    case DataProblem::kUnreadable: return "cannot be read";
    case DataProblem::kNotFormat: return "damaged, not the expected format";
    case DataProblem::kCutShort: return "cut short";
  }
  return "damaged";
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
  const std::string tree = DataTreePath(path);
  std::string key;
  for (char c : tree) key.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
  {
    std::lock_guard<std::mutex> hold(g_reportedLock);
    if (!Reported().insert(key).second) return false;
  }
  std::string line = "pillwick: " + tree + ": " + ProblemText(problem);
  if (detail != nullptr && *detail != '\0') line += std::string(" (") + detail + ")";
  if (consequence != nullptr && *consequence != '\0') line += std::string("; ") + consequence;
  line += '\n';
  std::fputs(line.c_str(), stderr);
  return true;
}

DataProblem OpenProblem(const char* path) {
  if (path == nullptr) return DataProblem::kMissing;
  return platform::ResolvePath(path).status == platform::PathStatus::kFound ? DataProblem::kUnreadable
                                                                             : DataProblem::kMissing;
}

void ForgetReportedDataProblems() {
  std::lock_guard<std::mutex> hold(g_reportedLock);
  Reported().clear();
}

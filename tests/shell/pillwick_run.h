// Running the built pillwick in a test: the program started in a
// temporary folder without a display, its exit status and both outputs,
// and the files it writes read back (ledger lines and their fields).
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `seconds` above 0 kills a run that takes longer (its status is then -1),
// for the runs that must not wait on anything.
inline Outcome RunPillwick(const TempDirectory& dir, const std::string& switches, int seconds = 0) {
  const std::string limit = seconds > 0 ? "timeout -s KILL " + std::to_string(seconds) + " " : "";
  const std::string command = "cd '" + dir.Path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " + limit +
                              "'" PILLWICK_PROGRAM "' " + switches + " >'" + dir.Path() + "/out.txt' 2>'" +
                              dir.Path() + "/err.txt'";
  Outcome outcome;
  const int status = std::system(command.c_str());
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = Slurp(dir.Path() + "/out.txt");
  outcome.err = Slurp(dir.Path() + "/err.txt");
  return outcome;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::vector<std::string> FileLines(const std::string& path) {
  std::istringstream in(Slurp(path));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A field of a ledger line ("" when absent).
inline std::string LedgerField(const std::string& line, const std::string& key) {
  const std::string tag = key + "=";
  const size_t at = line.compare(0, tag.size(), tag) == 0 ? 0 : line.find(" " + tag);
  if (at == std::string::npos) return "";
  const size_t from = at + (at == 0 ? 0 : 1) + tag.size();
  return line.substr(from, line.find(' ', from) - from);
}

// The i-th number of a comma-joined ledger list.
inline long long ListItem(const std::string& list, size_t i) {
  std::istringstream in(list);
  std::string item;
  for (size_t k = 0; std::getline(in, item, ','); ++k)
    if (k == i) return std::stoll(item);
  return -1;
}

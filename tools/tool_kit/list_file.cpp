/*
 * Reads a whole text file into memory, then strips comments line by line and passes what is left
 * to the caller's row function, which can stop the walk.
 */
#include "tools/tool_kit/list_file.h"

#include "base/named_file.h"

namespace toolkit {

bool ReadListFile(const std::string& path, const std::function<bool(int number, std::istringstream& words)>& row,
                  std::string* error) {
  std::string text, reason;
  if (!ReadNamedFile(path, platform::kToolInputLimit, &text, &reason)) {
    *error = path + " " + reason;
    return false;
  }
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    // Skipped lines still advance number, so row sees the file's own line numbers.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream words(line);
    if (!row(number, words)) return false;
  }
  return true;
}

}  // namespace toolkit

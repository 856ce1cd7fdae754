// The line-by-line description files several tools read (a surface code's
// look, a sprite sheet's colours): a regular file of bounded size, '#'
// starting a comment, blank lines skipped, the words of every other line
// handed on with its number.
#pragma once

#include <functional>
#include <sstream>
#include <string>

namespace toolkit {

// Calls row(number, words) for each line that holds a word, in order,
// until it answers false (having set *error). False with *error naming the
// file and the reason when the file cannot be read.
bool ReadListFile(const std::string& path, const std::function<bool(int number, std::istringstream& words)>& row,
                  std::string* error);

}  // namespace toolkit

// CurrentFolder: enters a folder as the process's current directory for the
// life of the object and returns to the previous one afterwards. Only for
// tests whose code under test reads the current directory by design (the
// game opens "data\x.xml" inside its data folder; the script machine opens
// "code.mee" beside it); everything else passes full paths.
#pragma once

#include <string>

class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::string previous_;
};

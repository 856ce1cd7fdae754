// Files named by a user (a tool's operand, a switch's value), read as the
// platform reads them (regular files only, within a limit, never waiting
// on a pipe) and refused in the words of the game's data reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/regular_file.h"

// What follows an input's name when it cannot be used: "is missing",
// "cannot be read", "cannot be read (a folder)", "cannot be read (not a
// regular file)" or "is larger than LIMIT" (as the data reports give a
// limit: "4 MiB"); empty for kNone.
std::string InputProblemReason(platform::FileProblem problem, uint64_t limit);

// What follows an output's name when it cannot be written: "is a folder"
// or "is not a regular file"; empty otherwise.
std::string OutputProblemReason(platform::FileProblem problem);

// platform::ReadRegularFile and platform::CheckRegularInput, with the
// reason worded.
bool ReadNamedFile(const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes, std::string* reason);
bool ReadNamedFile(const std::string& path, uint64_t limit, std::string* text, std::string* reason);
bool CheckNamedFile(const std::string& path, uint64_t limit, std::string* reason);

// What follows a folder's name when it cannot be entered: "is missing",
// "is not a folder" (with " (a file)" or " (a link to nothing)" when it
// is one), or "cannot be entered" (with " (no permission)" when that is
// why); empty for kNone.
std::string FolderProblemReason(platform::FolderProblem problem);

// platform::EnterFolder, with the reason worded.
bool EnterNamedFolder(const std::string& path, std::string* reason);
// platform::CheckFolder, with the reason worded.
bool CheckNamedFolder(const std::string& path, std::string* reason);

// A data file inside the folder `root` (as the user named it; "" for the
// working folder) that the game's loader refused: its path under the root
// and the reason this run's data report gave for it ("ROOT/data/x.xml is
// cut short (no element)"), or "cannot be read" when none was given.
std::string RefusedDataFile(const std::string& root, const char* file);

// platform::WritableTarget, with the reason worded.
bool WritableOutput(const std::string& path, std::string* reason);

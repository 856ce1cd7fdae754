// Why a program file or a strings file did not load, in the terms of the
// data reports: the game names its own files so, and the tools that load
// such files give the same reasons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/data_report.h"

// A program's load result as a kind of damage, with a detail for the line
// (kNone, no detail, for kLoadOk).
DataProblem ProgramLoadProblem(int result, const char** detail);

// What is wrong with a strings file that did not load, from its bytes.
DataProblem StringsProblem(const uint8_t* bytes, size_t size, const char** detail);

// The same as the words a tool puts after the file's name:
// "is cut short (its sections do not hold together)".
// An empty file is cut short, as the data reports say of any empty file.
std::string ProgramLoadReason(int result, size_t size);
std::string StringsReason(const uint8_t* bytes, size_t size);

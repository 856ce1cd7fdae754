// The one voice of the game's data files. A loader that finds one of its
// files missing, unreadable, of the wrong format or cut short says so here:
// one line on standard error, naming the file by its path in the data tree
// ("data/lessons.xml", whatever separators the caller used) and what was
// wrong, with what the game does about it when the caller says. A file is
// named once a run, however often it is asked for; standard output is
// never used, so a run's own output (its ledger, its figures) stays clean.
#pragma once

#include <cstdint>
#include <string>

enum class DataProblem {
  kNone,        // nothing wrong: the file read
  kMissing,     // no such file
  kUnreadable,  // there, but it cannot be opened or read
  kNotFormat,   // read, but not what it should hold
  kCutShort,    // it ends before its contents do (an empty file too)
  kTooLarge,    // past the limit of its kind, refused unread
};

// "pillwick: PATH: PROBLEM[ (DETAIL)][; CONSEQUENCE]"; a file too large
// says "larger than N" with its kind's limit (platform/files/data_limits.h).
// Answers true when the line was written, false when the file had been
// named before or nothing was wrong (kNone).
bool ReportDataProblem(const char* path, DataProblem problem, const char* detail = nullptr,
                       const char* consequence = nullptr);

// The words the lines use for a problem ("missing", "cut short", ...);
// empty for kNone.
const char* DataProblemText(DataProblem problem);

// What follows a file's name where a tool names a damaged file as the game
// does: "is missing", "cannot be read", "is damaged, not the expected
// format", "is cut short" or "is larger than LIMIT" (when the limit is
// given), then " (DETAIL)" when a detail is given; empty for kNone.
std::string DataProblemReason(DataProblem problem, const char* detail = nullptr, uint64_t limit = 0);

// What this run's line said was wrong with the file, as a tool follows
// the file's name with it ("is cut short (empty)", "is larger than 16
// MiB", "cannot be read"); empty when no line named the file.
std::string ReportedDataProblem(const char* path);

// Why a file did not open: missing when the path resolver finds no such
// file, unreadable when it does.
DataProblem OpenProblem(const char* path);

// A path as the data tree names it: '/' between the parts, no leading "./".
std::string DataTreePath(const char* path);

// For tests: forget which files were named.
void ForgetReportedDataProblems();

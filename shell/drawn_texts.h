// The texts a run draws (pillwick --drawn-texts FILE): each distinct text
// the 2D renderer draws is written once, the first time, as
//
//   FRAME<TAB>TEXT
//
// FRAME counting from 1. A text block is one text however many lines it
// is laid out in; inside TEXT a line break is written "\n", a tab "\t" and
// a backslash "\\", so that every text is one line of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>

class DrawnTexts {
 public:
  ~DrawnTexts();
  // Opens (truncates) the file; false when it cannot be written.
  bool Open(const std::string& path);
  // The frame that runs now.
  void SetFrame(uint64_t frame) { frame_ = frame; }
  // One drawn text of length bytes.
  void Add(const char* text, size_t length);
  // The renderer's observer; context is the DrawnTexts.
  static void Observe(void* context, const char* text, size_t length);
  // False when a write failed.
  bool Close();

 private:
  FILE* file_ = nullptr;
  bool failed_ = false;
  uint64_t frame_ = 0;
  std::unordered_set<std::string> seen_;
};

// TEXT as the file writes it.
std::string EscapeDrawnText(const char* text, size_t length);

// The texts a run draws (pillwick --drawn-texts FILE): each distinct text
// the 2D renderer draws is written once, the first time, as
//
//   FRAME<TAB>TEXT
//
// FRAME counting from 1, TEXT in UTF-8 (the game's own texts are in the
// Windows Western code page). A text block is one text however many lines it
// is laid out in; inside TEXT a line break is written "\n", a tab "\t" and
// a backslash "\\", so that every text is one line of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/files/file_replacement.h"

class DrawnTexts {
 public:
  ~DrawnTexts();
  // Starts a new file; false when it cannot be written. The old file at
  // `path` stays as it was until Close replaces it with the whole new one.
  bool Open(const std::string& path);
  // The frame that runs now.
  void SetFrame(uint64_t frame) { frame_ = frame; }
  // One drawn text of length bytes.
  void Add(const char* text, size_t length);
  // The renderer's observer; context is the DrawnTexts.
  static void Observe(void* context, const char* text, size_t length);
  // Replaces the file with what was written; false (the old file kept)
  // when a write failed.
  bool Close();
  // Drops what was written: the old file stays as it was.
  void Abandon();
  // True when another writer was replacing the same file when this one
  // opened it.
  bool HeldElsewhere() const { return replacement_ != nullptr && replacement_->HeldElsewhere(); }

 private:
  std::unique_ptr<platform::FileReplacement> replacement_;
  FILE* file_ = nullptr;
  bool failed_ = false;
  uint64_t frame_ = 0;
  std::unordered_set<std::string> seen_;
};

// TEXT as the file writes it.
std::string EscapeDrawnText(const char* text, size_t length);

/*
 * Writes each distinct text once to a replacement file, which takes the old file's place only on
 * Close. Open comes first, then SetFrame and Add, or Observe as the callback that leads to Add.
 * Write errors gather in failed_, which Close hands to the commit.
 */
#include "shell/drawn_texts.h"

#include "base/strings.h"

// Doubling the backslash keeps a literal backslash followed by n apart from an escaped line break.
std::string EscapeDrawnText(const char* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// Only Close commits: a run that stops early leaves the old file alone.
DrawnTexts::~DrawnTexts() { Abandon(); }

bool DrawnTexts::Open(const std::string& path) {
  // A file still open from an earlier run is committed here, not dropped.
  Close();
  replacement_ = std::make_unique<platform::FileReplacement>(path);
  file_ = replacement_->file();
  if (file_ == nullptr) replacement_.reset();
  failed_ = false;
  seen_.clear();
  return file_ != nullptr;
}

void DrawnTexts::Add(const char* text, size_t length) {
  if (file_ == nullptr || text == nullptr || length == 0) return;
  // The raw bytes are the key, so a repeat is turned away before any escaping or conversion.
  if (!seen_.emplace(text, length).second) return;
  const std::string escaped = EscapeDrawnText(text, length);
  const std::string line = std::to_string(frame_) + "\t" + Windows1252ToUtf8(escaped.data(), escaped.size()) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) failed_ = true;
}

void DrawnTexts::Observe(void* context, const char* text, size_t length) {
  static_cast<DrawnTexts*>(context)->Add(text, length);
}

bool DrawnTexts::Close() {
  // With nothing open, this repeats the last outcome.
  if (replacement_ == nullptr) return !failed_;
  if (std::fflush(file_) != 0) failed_ = true;
  if (!replacement_->Commit(failed_)) failed_ = true;
  replacement_.reset();
  file_ = nullptr;
  return !failed_;
}

void DrawnTexts::Abandon() {
  if (replacement_ != nullptr) replacement_->Abandon();
  replacement_.reset();
  file_ = nullptr;
}

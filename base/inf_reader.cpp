// The INF reader's file loading and tokenizer.
#include "base/inf_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"
#include "base/platform.h"
#include "base/strings.h"

namespace {


// Loads a whole text into a private buffer and hands it out token by token. Opening a file or a
// memory block first drops the previous buffer, then sets the position to 0, and every later read
// moves that one position forward. Values and commands are both built on the tokenizer, so the
// caller must ask for them in the order the text holds them. Characters outside this set, apart
// from quotes, only separate tokens; '=' is inside it, so "speed=10" is a single token.
bool IsTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '!' || c == '=' || c == '<' || c == '>';
}

}  // namespace

CInfReader::~CInfReader() { FreeBuffer(); }

bool CInfReader::Open(const char* path) {
  FreeBuffer();
  if (path == nullptr) return false;
  const size_t length = std::strlen(path);
  // The name is copied with its terminator, so its length must stay below kNameSize.
  if (length >= kNameSize || g_platform == nullptr) {
    std::fprintf(stderr, "Failed to open file %s. Error = %d\n", path, 0);
    return false;
  }
  std::memcpy(name_, path, length + 1);
  handle_ = g_platform->OpenFile(path, "rb");
  if (handle_ == 0) {
    std::fprintf(stderr, "Failed to open file %s. Error = %d\n", path, handle_);
    return false;
  }
  const int32_t size = g_platform->GetFileSize(handle_);
  std::fprintf(stderr, "%s file length = %d\n", path, size);
  // One byte more than the file, so an empty file still has a buffer.
  char* buffer = size < 0 ? nullptr
                          : static_cast<char*>(SafeMalloc(size_t(size) + 1));
  if (buffer == nullptr) {
    std::fprintf(stderr, "Failed to allocate file buffer %d bytes\n", size);
    g_platform->CloseFile(handle_);
    handle_ = 0;
    return false;
  }
  const size_t read = g_platform->ReadFile(buffer, 1, size_t(size), handle_);
  g_platform->CloseFile(handle_);
  handle_ = 0;
  // A partial read is refused whole, and buffer_ stays null because it is set only after this
  // check.
  if (read != size_t(size)) {
    std::fprintf(stderr, "Failed to open file %s. Error = %d\n", path, 0);
    SafeFree(buffer);
    return false;
  }
  buffer_ = buffer;
  size_ = size_t(size);
  position_ = 0;
  return true;
}

bool CInfReader::OpenFromMemory(const char* bytes, size_t size) {
  FreeBuffer();
  char* buffer = static_cast<char*>(SafeMalloc(size + 1));
  if (buffer == nullptr) return false;
  if (size != 0) std::memcpy(buffer, bytes, size);
  buffer_ = buffer;
  size_ = size;
  position_ = 0;
  return true;
}

bool CInfReader::Close() { return FreeBuffer(); }

// Answers whether there was a buffer to free, which is also what Close reports.
bool CInfReader::FreeBuffer() {
  if (buffer_ == nullptr) return false;
  SafeFree(buffer_);
  buffer_ = nullptr;
  size_ = 0;
  position_ = 0;
  return true;
}

bool CInfReader::NextToken(char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  out[0] = '\0';
  // Separators and comments.
  while (position_ < size_) {
    const char c = buffer_[position_];
    // At the last byte this is 0, so a final lone '/' is passed over as a separator.
    const char next = position_ + 1 < size_ ? buffer_[position_ + 1] : '\0';
    if (c == '/' && next == '/') {
      while (position_ < size_ && buffer_[position_] != '\n') ++position_;
    } else if (c == '/' && next == '*') {
      position_ += 2;
      while (position_ < size_ && !(buffer_[position_] == '*' && position_ + 1 < size_ && buffer_[position_ + 1] == '/'))
        ++position_;
      position_ = position_ < size_ ? position_ + 2 : size_;
    } else if (c == '"' || IsTokenChar(c)) {
      break;
    } else {
      ++position_;
    }
  }
  if (position_ >= size_) return false;
  size_t n = 0;
  // Quoted text keeps its case and may hold spaces or be empty, and an empty one still counts as a
  // token. In both forms, characters that do not fit in `out` are dropped but still consumed.
  if (buffer_[position_] == '"') {
    ++position_;
    for (; position_ < size_ && buffer_[position_] != '"'; ++position_)
      if (n + 1 < size) out[n++] = buffer_[position_];
    if (position_ < size_) ++position_;  // the closing quote
  } else {
    for (; position_ < size_ && IsTokenChar(buffer_[position_]); ++position_) {
      char c = buffer_[position_];
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      if (n + 1 < size) out[n++] = c;
    }
  }
  out[n] = '\0';
  return true;
}

float CInfReader::ReadValue() {
  char token[kTokenSize];
  if (!NextToken(token, sizeof token)) return 0.0f;
  // Unquoted words arrive in upper case, so "yes" in the text matches here. Text that is no number
  // gives 0, the same as NO or the end of the text.
  if (std::strcmp(token, "YES") == 0) return 1.0f;
  if (std::strcmp(token, "NO") == 0) return 0.0f;
  return std::strtof(token, nullptr);
}

bool CInfReader::SkipLine() {
  while (position_ < size_ && buffer_[position_] != '\n') ++position_;
  if (position_ >= size_) return false;
  ++position_;
  return true;
}

// Returns -2 at the end of the text and -1 for an unknown word, which is why -1 can also end the
// table.
int32_t CInfReader::MatchCommand(const Command* table) {
  char token[kTokenSize];
  if (!NextToken(token, sizeof token)) return -2;
  for (const Command* entry = table; entry != nullptr && entry->id != -1; ++entry)
    if (entry->keyword != nullptr && StrCompareI(token, entry->keyword) == 0) return entry->id;
  std::fprintf(stderr, "*** INF COMMAND %s UNKNOWN ***\n", token);
  // Drops the unknown command's arguments, which would otherwise be read as commands.
  SkipLine();
  return -1;
}

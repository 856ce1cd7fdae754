// CInfReader: the keyword-driven "INF" text files. The whole file is read
// through g_platform into one buffer and handed out token by token:
// separators skipped, "//" comments to the end of the line, "/* */"
// comments, quoted tokens kept verbatim, otherwise runs of letters (made
// upper case), digits and - _ . ! = < >. Keywords are looked up in the
// caller's table of {id, keyword} pairs ended by id -1.
//
// Every copy is bounded: a path longer than the name field fails the open,
// and a token longer than the caller's buffer is cut to fit (the rest of
// it is still consumed).
#pragma once

#include <cstddef>
#include <cstdint>

class CInfReader {
 public:
  static constexpr size_t kNameSize = 80;

  struct Command {
    int32_t id;  // -1 ends the table
    const char* keyword;
  };

  CInfReader() = default;
  ~CInfReader();
  CInfReader(const CInfReader&) = delete;
  CInfReader& operator=(const CInfReader&) = delete;

  // Prints the file's length, or why it failed, to standard error.
  bool Open(const char* path);
  // Both free the buffer; false when there was none.
  bool Close();
  bool FreeBuffer();

  // The next token into out (NUL-terminated, at most size - 1 characters);
  // false at the end of the buffer.
  bool NextToken(char* out, size_t size);
  // The next token as a number: "YES" 1, "NO" 0, otherwise its value.
  float ReadValue();
  // Past the next line feed; false at the end of the buffer.
  bool SkipLine();
  // The id of the next token's keyword; -2 at the end of the buffer, -1
  // (after skipping the rest of the line) for an unknown keyword.
  int32_t MatchCommand(const Command* table);

  // The reader over bytes already in memory (copied), as Open leaves it.
  bool OpenFromMemory(const char* bytes, size_t size);
  const char* GetName() const { return name_; }
  size_t GetPosition() const { return position_; }

 private:
  static constexpr size_t kTokenSize = 256;

  char name_[kNameSize] = {};
  int handle_ = 0;
  char* buffer_ = nullptr;
  size_t position_ = 0;
  size_t size_ = 0;
};

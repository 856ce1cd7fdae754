// The line and token scanners over texts held in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/menu_text_scan.h"

namespace {

// Reads the whole text with one scanner and a buffer of the given size;
// stops at the end of the text (and after 20 reads, whatever happens).
std::vector<std::string> ReadAll(const std::string& text, size_t bufferSize, bool tokens) {
  std::vector<std::string> out;
  std::vector<char> buffer(bufferSize);
  const char* p = text.c_str();
  // The scanners return the place to resume from, so each result feeds the next call. The end is
  // tested before a read, not after it: an empty text gives an empty list, while anything left
  // over, even a lone line feed, costs one more read and one more entry.
  for (int i = 0; i < 20 && *p != 0; ++i) {
    p = tokens ? MenuReadToken(p, buffer.data(), buffer.size()) : MenuReadLine(p, buffer.data(), buffer.size());
    out.push_back(buffer.data());
  }
  return out;
}

TEST(MenuTextScan, LinesEndAtALineFeedAndLongLinesGoOnAfterTheCut) {
  // 1100 characters against a buffer of 2048 make the scanner's own limit do the cutting: 1022
  // come first and the other 78 on the next read. In the four-byte row the buffer cuts instead, at
  // three characters plus the terminator.
  const std::string long1100(1100, 'x');
  const struct {
    const char* what;
    std::string text;
    size_t buffer;
    std::vector<std::string> lines;
  } rows[] = {
      {"two lines", "ab\ncd", 64, {"ab", "cd"}},
      {"an empty line", "ab\n\ncd\n", 64, {"ab", "", "cd"}},
      {"a carriage return stays", "ab\r\ncd", 64, {"ab\r", "cd"}},
      {"at most 1022 characters", long1100, 2048, {std::string(1022, 'x'), std::string(78, 'x')}},
      {"never past the buffer", "abcdef\ng", 4, {"abc", "def", "g"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(ReadAll(r.text, r.buffer, false), r.lines);
  }
  // The old contents show that a null text still empties the buffer.
  char buffer[8] = "old";
  EXPECT_EQ(MenuReadLine(nullptr, buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "");
  const char* empty = "";
  // Compares addresses, not characters: at the end of the text the scanner must not step past the
  // terminator.
  EXPECT_EQ(MenuReadLine(empty, buffer, sizeof buffer), empty);
}

TEST(MenuTextScan, TokensSkipBlanksCommasAndCommentsAndKeepQuotedText) {
  // The first row ends in an empty token because the line feed after "c" is still unread. In the
  // last row "cdef" is dropped, whereas a cut line goes on in the next read.
  const struct {
    const char* what;
    std::string text;
    size_t buffer;
    std::vector<std::string> tokens;
  } rows[] = {
      {"blanks and commas", "  a, b\t,,c\n", 64, {"a", "b", "c", ""}},
      {"quotes keep blanks and commas", "\"x, y\" z", 64, {"x, y", "z"}},
      {"an empty quoted token", "\"\" z", 64, {"", "z"}},
      {"a comment line", "// note, here\n  d", 64, {"d"}},
      {"a comment right after a token", "a//c\nb", 64, {"a", "b"}},
      {"a slash alone is text", "a/b", 64, {"a/b"}},
      {"an unclosed quote runs to the end", "\"open, text", 64, {"open, text"}},
      {"the rest of a long token is passed over", "abcdef gh", 3, {"ab", "gh"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(ReadAll(r.text, r.buffer, true), r.tokens);
  }
  char buffer[8] = "old";
  EXPECT_EQ(MenuReadToken(nullptr, buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "");
}

}  // namespace

// The drawn-texts file: each distinct text once, at the frame it was first
// drawn, one line each however many lines the text has.
#include "shell/drawn_texts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/test_support/temp_directory.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DrawnTexts, EachTextOnceAtItsFirstFrameOnOneLine) {
  TempDirectory dir;
  DrawnTexts texts;
  ASSERT_TRUE(texts.Open(dir.Path() + "/texts.txt"));
  texts.SetFrame(1);
  texts.Add("Monday", 6);
  texts.Add("Monday", 6);
  texts.SetFrame(2);
  texts.Add("Monday", 6);
  texts.Add("Mond", 4);  // a text typed so far is a text of its own
  texts.Add("two\nlines\twith a \\", 18);
  texts.Add("", 0);
  texts.SetFrame(7);
  const char block[] = "Montag und mehr";
  texts.Add(block, 6);  // the first six bytes only
  texts.Add("Montag", 6);
  texts.Add("Espa\xf1ol \x80", 9);  // the game's code page, written in UTF-8
  ASSERT_TRUE(texts.Close());
  EXPECT_EQ(Read(dir.Path() + "/texts.txt"),
            "1\tMonday\n2\tMond\n2\ttwo\\nlines\\twith a \\\\\n7\tMontag\n7\tEspa\xc3\xb1ol \xe2\x82\xac\n");
}

TEST(DrawnTexts, AFileThatCannotBeMadeIsRefusedAndNothingIsWritten) {
  DrawnTexts texts;
  EXPECT_FALSE(texts.Open("/nonexistent/folder/texts.txt"));
  texts.Add("Monday", 6);
  EXPECT_TRUE(texts.Close());
}

}  // namespace

// Strings files: lookups by number and by key, the 20-key cache, the
// language suffix, and files whose counts disagree with their bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

#include "base/data_report.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "script_vm/menu_interpreter.h"
#include "script_vm/string_table.h"

namespace {

std::vector<std::pair<std::string, std::string>> Entries(int n) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < n; ++i) entries.emplace_back("KEY" + std::to_string(i), "text " + std::to_string(i));
  return entries;
}

TEST(MenuStringTable, WritesTheByteLayoutAndFindsByNumberAndKey) {
  const std::vector<uint8_t> bytes = WriteStringsFile({{"A", "x"}, {"B", "yz"}});
  const std::vector<uint8_t> expected = {2, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 'A', 0, 'B', 0, 'x', 0, 'y', 'z', 0};
  EXPECT_EQ(expected, bytes);

  CMenuStringTable table;
  ASSERT_TRUE(table.LoadFromMemory(bytes.data(), bytes.size()));
  EXPECT_STREQ("yz", table.GetText(1));
  EXPECT_EQ(nullptr, table.GetText(2));
  EXPECT_STREQ("x", table.Find("a"));
  EXPECT_EQ(nullptr, table.Find("C"));

  const std::vector<uint8_t> empty = WriteStringsFile({});
  ASSERT_TRUE(table.LoadFromMemory(empty.data(), empty.size()));
  EXPECT_EQ(nullptr, table.GetText(0));
  EXPECT_EQ(nullptr, table.Find("A"));

  const std::vector<uint8_t> twins = WriteStringsFile({{"title", "first"}, {"TITLE", "second"}});
  ASSERT_TRUE(table.LoadFromMemory(twins.data(), twins.size()));
  EXPECT_STREQ("first", table.Find("Title"));
}

TEST(MenuStringTable, CacheKeepsTheTwentyLatestSearchHits) {
  const std::vector<uint8_t> bytes = WriteStringsFile(Entries(25));
  CMenuStringTable table;
  ASSERT_TRUE(table.LoadFromMemory(bytes.data(), bytes.size()));
  for (int i = 0; i < 20; ++i) EXPECT_STREQ(("text " + std::to_string(i)).c_str(), table.Find(("key" + std::to_string(i)).c_str()));
  EXPECT_EQ(20u, table.GetSearchCount());
  // Each row: one lookup, its text, and the searches made so far.
  struct Row {
    const char* key;
    const char* text;
    uint32_t searches;
  } rows[] = {
      {"KEY5", "text 5", 20},     // cached
      {"Key19", "text 19", 20},   // cached, whatever the case
      {"KEY20", "text 20", 21},   // searched; takes the oldest slot (KEY0)
      {"KEY20", "text 20", 21},   // now cached
      {"KEY0", "text 0", 22},     // searched again; takes KEY1's slot
      {"KEY1", "text 1", 23},     // searched again; takes KEY2's slot
      {"KEY3", "text 3", 23},     // still cached
      {"KEY99", nullptr, 24},     // a missing key is searched every time
      {"KEY99", nullptr, 25},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const char* text = table.Find(row.key);
    if (row.text == nullptr) EXPECT_EQ(nullptr, text);
    else EXPECT_STREQ(row.text, text);
    EXPECT_EQ(row.searches, table.GetSearchCount());
  }
  // A new load starts with an empty cache.
  ASSERT_TRUE(table.LoadFromMemory(bytes.data(), bytes.size()));
  EXPECT_EQ(0u, table.GetSearchCount());
  EXPECT_STREQ("text 3", table.Find("KEY3"));
  EXPECT_EQ(1u, table.GetSearchCount());
}

TEST(MenuStringTable, MalformedFilesAreRefusedWhole) {
  const std::vector<uint8_t> good = WriteStringsFile(Entries(3));
  CMenuStringTable table;
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(table.LoadFromMemory(good.data(), cut));
    EXPECT_EQ(0u, table.GetCount());
  }
  struct Row {
    const char* label;
    size_t offset;
    uint32_t value;
  } rows[] = {{"count beyond the keys", 0, 40}, {"key block beyond the file", 4, 4000}, {"text block beyond", 8, 99}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data() + row.offset, &row.value, 4);
    EXPECT_FALSE(table.LoadFromMemory(bad.data(), bad.size()));
  }
  std::vector<uint8_t> padded = good;
  padded.resize(good.size() + 5, 0);
  EXPECT_FALSE(table.LoadFromMemory(padded.data(), padded.size()));
  std::vector<uint8_t> unterminated = good;
  ASSERT_FALSE(unterminated.empty());
  unterminated[unterminated.size() - 1] = 'x';
  EXPECT_FALSE(table.LoadFromMemory(unterminated.data(), unterminated.size()));
}

TEST(MenuStringTable, LanguageSuffixComesFromTheFileName) {
  CMenuInterpreter vm;
  const std::vector<uint8_t> bytes = WriteStringsFile(Entries(2));
  struct Row {
    const char* file;
    const char* suffix;
  } rows[] = {{"gstrings.mee", "gstrings"}, {"abcdefghijkl", "abcdefgh"}, {"fr.x", "fr"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    ASSERT_TRUE(vm.SetLanguageFromMemory(row.file, bytes.data(), bytes.size()));
    EXPECT_STREQ(row.suffix, vm.GetLanguageSuffix());
  }
  // a file that does not load keeps the suffix
  EXPECT_FALSE(vm.SetLanguageFromMemory("dstrings.mee", bytes.data(), 5));
  EXPECT_STREQ("fr", vm.GetLanguageSuffix());
}

// Damaged strings files of another language, beside a good English one: each
// is named with what is wrong, and the English texts stay (never an empty
// table, which would leave every button blank). The same damage to the
// English file itself is named and leaves no table.
TEST(MenuStringTable, DamagedStringsFilesAreNamedAndTheEnglishTextsStay) {
  CTestPlatform platform;
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // a language's table, and the English one, are read beside the program
  const std::vector<uint8_t> english = WriteStringsFile({{"NEW", "New game"}, {"QUIT", "Quit"}});
  const std::vector<uint8_t> german = WriteStringsFile({{"NEW", "Neues Spiel"}, {"QUIT", "Beenden"}});
  const std::string germanBytes(german.begin(), german.end());
  struct Row {
    const char* what;
    std::string bytes;  // empty: no file at all
    const char* line;   // what standard error says
  };
  const Row rows[] = {
      {"zeroed, the same length", std::string(german.size(), '\0'),
       ": damaged, not the expected format (no strings)"},
      {"zero counts, nothing more", std::string(12, '\0'), ": damaged, not the expected format (no strings)"},
      {"padded after its texts", germanBytes + std::string(64, '\0'),
       ": damaged, not the expected format (its counts do not fit the file)"},
      {"cut in its texts", germanBytes.substr(0, german.size() - 3), ": cut short (shorter than its counts say)"},
      {"cut in its counts", germanBytes.substr(0, 7), ": cut short (shorter than its counts)"},
      // Bytes that are no strings file: their counts say more than the file
      // holds, as a cut copy's do, but cannot be a table's.
      {"counts that do not fit together", std::string("\x40\x00\x00\x00\x08\x00\x00\x00\x50\x00\x00\x00", 12) + "ab",
       ": damaged, not the expected format (its counts do not fit together)"},
      {"keys that are not text", std::string("\x01\x00\x00\x00\x40\x00\x00\x00\x40\x00\x00\x00\x07\x99\x03", 15),
       ": damaged, not the expected format (its keys are not text)"},
      {"missing", "", ": missing"},
  };
  for (const bool damagedIsEnglish : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (damagedIsEnglish ? " (English)" : " (German)"));
      ForgetReportedDataProblems();
      std::remove((dir.Path() + "/gstrings.mee").c_str());
      std::remove((dir.Path() + "/estrings.mee").c_str());
      const char* damaged = damagedIsEnglish ? "estrings.mee" : "gstrings.mee";
      if (!damagedIsEnglish) {
        ASSERT_TRUE(dir.Write("estrings.mee", std::string(english.begin(), english.end())));
      }
      if (!row.bytes.empty()) {
        ASSERT_TRUE(dir.Write(damaged, row.bytes));
      }
      CMenuInterpreter vm;
      testing::internal::CaptureStderr();
      const bool loaded = vm.SetLanguage(damaged);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_FALSE(loaded);
      EXPECT_NE(err.find(std::string("pillwick: ") + damaged + row.line), std::string::npos) << err;
      if (damagedIsEnglish) {
        EXPECT_EQ(0u, vm.GetStringTable().GetCount());
        EXPECT_NE(err.find("the English texts stay blank"), std::string::npos) << err;
      } else {
        EXPECT_STREQ("New game", vm.GetStringTable().Find("NEW"));
        EXPECT_STREQ("estrings", vm.GetLanguageSuffix());
        EXPECT_NE(err.find("the game goes on with the English texts"), std::string::npos) << err;
      }
    }
  }
  ForgetReportedDataProblems();
}

}  // namespace

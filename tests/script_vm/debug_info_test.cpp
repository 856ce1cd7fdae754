// The source position table after a program's sections: reading it with
// its counts checked, answering positions, and the loader that fills it
// only when handed one (and loads the program whatever the table holds).
#include <cstring>

#include "script_vm/debug_info_table.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "vm_kit.h"

namespace {

// Writes source position tables byte by byte and checks how DebugInfoTable takes them in and
// answers from them. Trailer and Lines make the bytes; the first table test hands them straight to
// Load, while the loader tests turn them into hex with Hex, put them in an assembled program's
// .trailer line and pass the table to the VM's loader. Rows that expect a refusal start from a
// table already filled with a valid older set, so entries left over from it would answer the
// queries. The last test takes the same route through a file on disk.
struct FileRow {
  std::string name;  // the 32-byte field as stored (cut or padded by the writer below)
  // An entry covers the instructions from first to first + count - 1: {"b.txt", 10, 5} answers for
  // 10 to 14 and no longer for 15.
  uint32_t first;
  uint32_t count;
};

// A table's bytes, written by hand: count, 40-byte entries, lines.
std::vector<uint8_t> Trailer(uint32_t fileCount, const std::vector<FileRow>& files, const std::vector<uint32_t>& lines) {
  std::vector<uint8_t> out;
  auto u32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The count is written as given, not taken from files.size(), so a row can claim 1000 files and
  // supply one.
  u32(fileCount);
  for (const FileRow& file : files) {
    // Zeros pad a short name and end it; a name of 32 characters or more fills the field and
    // leaves no terminator, which the longName row relies on.
    uint8_t name[32] = {};
    std::memcpy(name, file.name.data(), file.name.size() < 32 ? file.name.size() : 32);
    out.insert(out.end(), name, name + 32);
    u32(file.first);
    u32(file.count);
  }
  for (uint32_t line : lines) u32(line);
  return out;
}

std::vector<uint32_t> Lines(uint32_t count) {
  std::vector<uint32_t> lines;
  for (uint32_t i = 0; i < count; ++i) lines.push_back(100 + i);
  return lines;
}

struct Query {
  uint32_t index;
  const char* file;  // null: no position
  uint32_t line;
};

TEST(DebugInfoTableTest, ReadsCheckedTablesAndAnswersPositions) {
  const std::string longName(40, 'n');
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t instructions;
    bool loads;
    size_t files;
    std::vector<Query> queries;
  } rows[] = {
      {"two files", Trailer(2, {{"a.txt", 0, 10}, {"b.txt", 10, 5}}, Lines(15)), 15, true, 2,
       {{0, "a.txt", 100}, {9, "a.txt", 109}, {12, "b.txt", 112}, {14, "b.txt", 114}, {15, nullptr, 0}}},
      {"no files: the line table is not read", Trailer(0, {}, {}), 15, false, 0, {{0, nullptr, 0}}},
      {"a name of 32 bytes without an end is cut at 31",
       Trailer(1, {{longName, 0, 2}}, Lines(2)), 2, true, 1, {{1, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", 101}}},
      {"more files than bytes", Trailer(1000, {{"a.txt", 0, 2}}, Lines(2)), 2, false, 0, {{0, nullptr, 0}}},
      {"a file count of 2^32 - 1", Trailer(0xFFFFFFFFu, {}, {}), 2, false, 0, {{0, nullptr, 0}}},
      {"an entry cut short", std::vector<uint8_t>{1, 0, 0, 0, 'a', 0}, 2, false, 0, {{0, nullptr, 0}}},
      {"fewer lines than instructions", Trailer(1, {{"a.txt", 0, 10}}, Lines(5)), 10, false, 0, {{0, nullptr, 0}}},
      {"bytes after the lines are left alone", [] {
         std::vector<uint8_t> b = Trailer(1, {{"a.txt", 0, 3}}, Lines(3));
         // One byte past the lines of a 3-instruction program: the bytes must hold enough lines,
         // not match the size exactly.
         b.push_back(7);
         return b;
       }(),
       3, true, 1, {{2, "a.txt", 102}}},
      // sound: an entry answers only for instructions the line table holds
      {"an entry beyond the code", Trailer(1, {{"a.txt", 0, 100}}, Lines(3)), 3, true, 1,
       {{2, "a.txt", 102}, {3, nullptr, 0}, {50, nullptr, 0}}},
      // sound: an entry answers only from its first instruction on, so
      // entries out of order still name the right file
      {"entries out of order", Trailer(2, {{"b.txt", 10, 5}, {"a.txt", 0, 10}}, Lines(15)), 15, true, 2,
       {{3, "a.txt", 103}, {12, "b.txt", 112}}},
      {"first plus count past 2^32", Trailer(1, {{"a.txt", 0xFFFFFFF0u, 0x20}}, Lines(4)), 4, true, 1,
       {{2, nullptr, 0}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    DebugInfoTable table;
    // a table filled before shows nothing of it afterwards
    const std::vector<uint8_t> before = Trailer(1, {{"old.txt", 0, 20}}, Lines(20));
    ASSERT_TRUE(table.Load(before.data(), before.size(), 20));
    EXPECT_EQ(row.loads, table.Load(row.bytes.data(), row.bytes.size(), row.instructions));
    EXPECT_EQ(row.files, table.GetFileCount());
    for (const Query& query : row.queries) {
      SCOPED_TRACE(query.index);
      char name[DebugFileEntry::kNameSize];
      // The filler matches no expected name, so a call that reports success without writing the
      // name cannot pass on leftover bytes.
      std::memset(name, '?', sizeof name);
      uint32_t line = 0;
      const bool found = table.FindSourcePosition(query.index, name, &line);
      EXPECT_EQ(query.file != nullptr, found);
      // A wrong found value has already failed above; name and line are compared where there is an
      // answer to read.
      if (query.file != nullptr && found) {
        EXPECT_STREQ(query.file, name);
        EXPECT_EQ(query.line, line);
      }
    }
  }
}

TEST(DebugInfoTableTest, TheWrittenTableNamesTheFileWithoutFoldersCutTo31) {
  const struct {
    const char* path;
    const char* name;
  } rows[] = {
      {"menus/main.txt", "main.txt"},
      {"/a/b/c.src", "c.src"},
      {"plain", "plain"},
      {"dir/a_source_file_with_a_long_name_indeed.txt", "a_source_file_with_a_long_name_"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const std::vector<uint8_t> bytes = DebugInfoTable::WriteSingleFile(row.path, {4, 5, 9});
    // The file count, one 40-byte entry and three 4-byte lines make 56 bytes, with nothing after
    // them.
    EXPECT_EQ(4u + 40u + 12u, bytes.size());
    DebugInfoTable table;
    ASSERT_TRUE(table.Load(bytes.data(), bytes.size(), 3));
    char name[DebugFileEntry::kNameSize];
    uint32_t line = 0;
    // Index 2 is the last of the three instructions, so an entry whose count came out short would
    // fail here.
    ASSERT_TRUE(table.FindSourcePosition(2, name, &line));
    EXPECT_STREQ(row.name, name);
    EXPECT_EQ(9u, line);
  }
}

// ---- the loader ----

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    out += digits;
  }
  return out;
}

class DebugLoadTest : public VmTest {};

TEST_F(DebugLoadTest, TheLoaderFillsAHandedTableAndLoadsWhateverItHolds) {
  // Two instructions, so a table must bring two lines; the 7 in r0 is the sign that the entry ran.
  const std::string code = ".header entry=s debug=%FLAG%\ns:\n    MOV_R_I r0, 7\n    STOP\n";
  const struct {
    const char* what;
    const char* flag;
    std::vector<uint8_t> trailer;
    bool position;  // instruction 1 at good.txt:12
  } rows[] = {
      {"flag and table", "1", Trailer(1, {{"good.txt", 0, 2}}, {11, 12}), true},
      {"no flag: the table is not read", "0", Trailer(1, {{"good.txt", 0, 2}}, {11, 12}), false},
      {"a bad table", "1", Trailer(5, {{"good.txt", 0, 2}}, {11, 12}), false},
      {"lines cut short", "1", Trailer(1, {{"good.txt", 0, 2}}, {11}), false},
      {"no table at all", "1", {}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::string text = code;
    // Six is the length of %FLAG%, so the whole placeholder goes.
    text.replace(text.find("%FLAG%"), 6, row.flag);
    if (!row.trailer.empty()) text += ".trailer " + Hex(row.trailer) + "\n";
    const std::vector<uint8_t> bytes = Assemble(text);
    DebugInfoTable table;
    // Covers instructions 0 to 8: if the loader left it in place, index 1 would answer with
    // stale.txt.
    const std::vector<uint8_t> stale = Trailer(1, {{"stale.txt", 0, 9}}, Lines(9));
    ASSERT_TRUE(table.Load(stale.data(), stale.size(), 9));
    // Cleared so that the 7 checked below comes from this load and not from the row before.
    vm.SetRegister(0, 0.0f);
    // The rows with a bad or short table expect kLoadOk as well: a refused table costs the
    // positions, not the program.
    ASSERT_EQ(kLoadOk, vm.LoadFromMemory(bytes.data(), bytes.size(), &table));
    EXPECT_EQ(7.0f, R(0));  // the entry ran
    char name[DebugFileEntry::kNameSize];
    uint32_t line = 0;
    EXPECT_EQ(row.position, table.FindSourcePosition(1, name, &line));
    if (row.position) {
      EXPECT_STREQ("good.txt", name);
      EXPECT_EQ(12u, line);
    } else {
      EXPECT_EQ(0u, table.GetFileCount());
    }
  }
  // a file that does not load leaves a handed table empty too
  DebugInfoTable table;
  const std::vector<uint8_t> stale = Trailer(1, {{"stale.txt", 0, 9}}, Lines(9));
  ASSERT_TRUE(table.Load(stale.data(), stale.size(), 9));
  const uint8_t junk[8] = {'n', 'o', 'p', 'e'};
  EXPECT_NE(kLoadOk, vm.LoadFromMemory(junk, sizeof junk, &table));
  EXPECT_EQ(0u, table.GetFileCount());
}

TEST_F(DebugLoadTest, AFileLoadedThroughThePlatformFillsTheTable) {
  CTestPlatform platform;
  TempDirectory dir;
  const std::vector<uint8_t> bytes =
      Assemble(".header entry=-1 debug=1\nMOV_R_I r0, 1\nSTOP\n.trailer " +
               Hex(Trailer(1, {{"menu.txt", 0, 2}}, {4, 9})) + "\n");
  ASSERT_TRUE(dir.Write("data/code.mee", std::string(bytes.begin(), bytes.end())));
  DebugInfoTable table;
  // Written with a slash and opened with a backslash, so the load depends on both separators
  // leading to the same file.
  ASSERT_EQ(kLoadOk, vm.LoadFile(dir.PathOf("data\\code.mee").c_str(), &table));
  char name[DebugFileEntry::kNameSize];
  uint32_t line = 0;
  ASSERT_TRUE(table.FindSourcePosition(1, name, &line));
  EXPECT_STREQ("menu.txt", name);
  EXPECT_EQ(9u, line);
  // the same file loaded without a table loads the same
  ASSERT_EQ(kLoadOk, vm.LoadFile(dir.PathOf("data\\code.mee").c_str()));
  // MOV_R_I and STOP; the trailer's bytes do not count as instructions.
  EXPECT_EQ(2u, vm.GetInstructionCount());
}

}  // namespace

// The game over damaged copies of the built data tree, as a teacher who
// copied a tree badly would run it: for every file the table of
// docs/missing_data.md says start-up reads, one tree without the file and
// one with the file cut to its first few bytes. Each run must end as the
// table says (1 where it says the game stops, 0 where it goes on) and name
// the file on standard error, unless the table says the damage goes
// unnoticed. One test a file, so that CTest runs the files side by side;
// the two trees of a file run at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bytes a cut-short file keeps: fewer than any of the tree's headers.
constexpr size_t kCutBytes = 7;

struct Row {
  std::string file;     // path in the data tree, '/' between the parts
  bool atStartUp = false;
  std::string missing;  // the table's cells
  std::string cut;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.file; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The rows of the table: "| `FILE` | READ | MISSING | CUT SHORT |".
std::vector<Row> ReadTable() {
  std::vector<Row> rows;
  std::ifstream in(MISSING_DATA_TABLE);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream split(line.substr(1));
    std::string cell;
    while (std::getline(split, cell, '|')) cells.push_back(Trim(cell));
    if (cells.size() < 4) continue;
    Row row;
    row.file = cells[0].substr(1, cells[0].find('`', 1) - 1);
    row.atStartUp = cells[1] == "start-up";
    row.missing = cells[2];
    row.cut = cells[3];
    rows.push_back(row);
  }
  return rows;
}

std::vector<Row> StartUpRows() {
  std::vector<Row> rows;
  for (const Row& row : ReadTable())
    if (row.atStartUp) rows.push_back(row);
  return rows;
}

// A copy of the tree whose files are hard links (copies where links cannot
// be made), with `file` removed, or replaced by its first bytes. The file
// itself is always new, so the built tree is never touched.
bool MakeTree(const fs::path& tree, const std::string& file, bool cut, std::string* error) {
  std::error_code ec;
  fs::remove_all(tree, ec);
  const fs::path source(GAMEDATA_DIR);
  for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path to = tree / fs::relative(it->path(), source);
    if (it->is_directory()) {
      fs::create_directories(to, ec);
    } else {
      fs::create_hard_link(it->path(), to, ec);
      if (ec) {
        ec.clear();
        fs::copy_file(it->path(), to, ec);
      }
    }
    if (ec) break;
  }
  if (ec) {
    *error = "cannot copy the tree: " + ec.message();
    return false;
  }
  const fs::path target = tree / file;
  if (!fs::remove(target, ec)) {
    *error = "the tree has no " + file;
    return false;
  }
  if (!cut) return true;
  std::ifstream whole(source / file, std::ios::binary);
  std::string head(kCutBytes, '\0');
  whole.read(&head[0], static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(whole.gcount()));
  std::ofstream out(target, std::ios::binary);
  out << head;
  return static_cast<bool>(out);
}

struct GameRun {
  std::string err;
  int status = -1;
};

// The game on each tree, all at once, each for a few frames.
std::vector<GameRun> RunGames(const std::vector<fs::path>& trees) {
  std::vector<FILE*> pipes;
  for (const fs::path& tree : trees) {
    const std::string command = "timeout 120 '" PILLWICK_PROGRAM "' --headless --frames 5 --root '" + tree.string() +
                                "' >/dev/null 2>'" + tree.string() + ".err'";
    pipes.push_back(popen(command.c_str(), "r"));
  }
  std::vector<GameRun> runs(trees.size());
  for (size_t i = 0; i < trees.size(); ++i) {
    if (pipes[i] == nullptr) continue;
    const int status = pclose(pipes[i]);
    runs[i].status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(trees[i].string() + ".err");
    runs[i].err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return runs;
}

std::string TestName(const testing::TestParamInfo<Row>& info) {
  std::string name;
  for (char c : info.param.file) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name;
}

class DamagedTree : public testing::TestWithParam<Row> {};

TEST_P(DamagedTree, EndsAsTheTableSaysAndNamesTheFile) {
  const Row& row = GetParam();
  const fs::path base = fs::path(DAMAGED_TREES_DIR) / TestName(testing::TestParamInfo<Row>(row, 0));
  const struct {
    const char* what;
    bool cut;
    const std::string* cell;
  } cases[] = {{"missing", false, &row.missing}, {"cut short", true, &row.cut}};
  std::vector<fs::path> trees;
  for (const auto& c : cases) {
    trees.push_back(base.string() + (c.cut ? ".cut" : ".missing"));
    std::string error;
    ASSERT_TRUE(MakeTree(trees.back(), row.file, c.cut, &error)) << error;
  }
  const std::vector<GameRun> runs = RunGames(trees);
  for (size_t i = 0; i < trees.size(); ++i) {
    SCOPED_TRACE(row.file + " " + cases[i].what + ": " + *cases[i].cell);
    const std::string& cell = *cases[i].cell;
    const bool stops = cell.rfind("stops", 0) == 0;
    ASSERT_TRUE(stops || cell.rfind("goes on", 0) == 0) << "a cell starts with \"stops\" or \"goes on\"";
    EXPECT_EQ(runs[i].status, stops ? 1 : 0) << runs[i].err;
    const bool named = Lower(runs[i].err).find("pillwick: " + Lower(row.file) + ":") != std::string::npos;
    if (cell.find("unnoticed") == std::string::npos) {
      EXPECT_TRUE(named) << runs[i].err;
    }
    if (stops) {
      EXPECT_NE(runs[i].err.find("Pillwick failed to initialise."), std::string::npos) << runs[i].err;
    }
    // The game's own diagnostics name a file once.
    const std::string needle = "pillwick: " + Lower(row.file) + ":";
    const std::string lower = Lower(runs[i].err);
    size_t count = 0;
    for (size_t at = lower.find(needle); at != std::string::npos; at = lower.find(needle, at + 1)) ++count;
    EXPECT_LE(count, 1u) << runs[i].err;
  }
  if (!HasFailure()) {
    std::error_code ec;
    for (const fs::path& tree : trees) {
      fs::remove_all(tree, ec);
      fs::remove(tree.string() + ".err", ec);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(StartUpFiles, DamagedTree, testing::ValuesIn(StartUpRows()), TestName);

// The table keeps up with the tree: every file the build puts there has a
// row, and every row names a file that is there.
TEST(MissingDataTable, HasOneRowForEachFileOfTheBuiltTree) {
  const std::vector<Row> rows = ReadTable();
  ASSERT_FALSE(rows.empty()) << MISSING_DATA_TABLE;
  std::set<std::string> listed;
  for (const Row& row : rows) {
    EXPECT_TRUE(listed.insert(row.file).second) << row.file << " has two rows";
    EXPECT_TRUE(fs::is_regular_file(fs::path(GAMEDATA_DIR) / row.file)) << row.file << " is not in the built tree";
  }
  const fs::path source(GAMEDATA_DIR);
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (!entry.is_regular_file()) continue;
    const std::string file = fs::relative(entry.path(), source).generic_string();
    EXPECT_EQ(listed.count(file), 1u) << file << " has no row in " << MISSING_DATA_TABLE;
  }
}

}  // namespace

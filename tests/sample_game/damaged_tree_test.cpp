// The game over damaged copies of the built data tree, as a teacher who
// copied a tree badly would run it: for every file the table of
// docs/missing_data.md says start-up reads, a tree without the file and a
// tree with the file cut to its first few bytes. Each run must end as the
// table says (1 where it says the game stops, 0 where it goes on) and name
// the file on standard error, unless the table says the damage goes
// unnoticed. Files of one kind (the same cells in the table: the cars, the
// townspeople's sheets, the movies, ...) alternate: in one tree every
// other file of the kind is missing and the rest are cut short, in the
// other tree the other way round, so each file is still seen missing and
// cut short, beside gaps in its kind. A file that stops the game has its
// two trees to itself, since nothing after it is read; the files the game
// goes on without are dealt among a few pairs of trees, so that each is
// seen damaged beside the damage of others. One test a pair of trees, so
// that CTest runs them side by side; the two trees of a test run at once.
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

bool Stops(const std::string& cell) { return cell.rfind("stops", 0) == 0; }

// The files start-up reads, those of one kind together: files of one
// folder whose game goes on either way and whose cells are the same (each
// car, townsperson's sheet, movie or font is read on its own). The files
// of data/ and the top are kinds of their own: they are read in sets (the
// shop's rails, polygons and demands fail its load together, so with the
// first gone the others are never opened).
using Kind = std::vector<Row>;

std::string FolderOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? "" : file.substr(0, slash);
}

std::vector<Kind> StartUpKinds() {
  std::vector<Kind> kinds;
  for (const Row& row : ReadTable()) {
    if (!row.atStartUp) continue;
    const std::string folder = FolderOf(row.file);
    const bool alone = Stops(row.missing) || Stops(row.cut) || folder.empty() || folder == "data";
    auto same = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& kind) {
      return !alone && FolderOf(kind[0].file) == folder && kind[0].missing == row.missing && kind[0].cut == row.cut;
    });
    if (same != kinds.end()) {
      same->push_back(row);
    } else {
      kinds.push_back(Kind{row});
    }
  }
  return kinds;
}

// What one test damages: files, each with its place in its kind (the even
// places are missing in tree 0 and cut short in tree 1, the odd ones the
// other way round).
struct Batch {
  std::vector<Row> rows;
  std::vector<size_t> places;
};

void PrintTo(const Batch& batch, std::ostream* out) {
  for (const Row& row : batch.rows) *out << row.file << ' ';
}

// Pairs of trees for the files the game goes on without.
constexpr size_t kGoesOnBatches = 4;

// A batch for each file that stops the game; the other kinds dealt round
// the goes-on batches in the table's order, so that the files of one set
// (neighbours in the table) are damaged in different trees.
std::vector<Batch> StartUpBatches() {
  std::vector<Batch> stopping, goesOn(kGoesOnBatches);
  size_t next = 0;
  for (const Kind& kind : StartUpKinds()) {
    Batch* batch = nullptr;
    if (Stops(kind[0].missing) || Stops(kind[0].cut)) {
      stopping.emplace_back();
      batch = &stopping.back();
    } else {
      batch = &goesOn[next++ % kGoesOnBatches];
    }
    for (size_t i = 0; i < kind.size(); ++i) {
      batch->rows.push_back(kind[i]);
      batch->places.push_back(i);
    }
  }
  for (Batch& batch : goesOn)
    if (!batch.rows.empty()) stopping.push_back(std::move(batch));
  return stopping;
}

// One file of a damaged tree: removed, or replaced by its first bytes.
struct Damage {
  std::string file;
  bool cut = false;
};

// A copy of the tree whose files are hard links (copies where links cannot
// be made), with the damaged files new, so the built tree is never touched.
bool MakeTree(const fs::path& tree, const std::vector<Damage>& damages, std::string* error) {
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
  for (const Damage& damage : damages) {
    const fs::path target = tree / damage.file;
    if (!fs::remove(target, ec)) {
      *error = "the tree has no " + damage.file;
      return false;
    }
    if (!damage.cut) continue;
    std::ifstream whole(source / damage.file, std::ios::binary);
    std::string head(kCutBytes, '\0');
    whole.read(&head[0], static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(whole.gcount()));
    std::ofstream out(target, std::ios::binary);
    out << head;
    if (!out) {
      *error = "cannot write " + target.string();
      return false;
    }
  }
  return true;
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

std::string NameOf(const std::string& file) {
  std::string name;
  for (char c : file) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name;
}

std::string TestName(const testing::TestParamInfo<Batch>& info) {
  const Batch& batch = info.param;
  std::string name = NameOf(batch.rows[0].file);
  if (batch.rows.size() > 1) name += "_and_" + std::to_string(batch.rows.size() - 1) + "_more";
  return name;
}

class DamagedTree : public testing::TestWithParam<Batch> {};

TEST_P(DamagedTree, EndsAsTheTableSaysAndNamesTheFile) {
  const Batch& batch = GetParam();
  const fs::path base = fs::path(DAMAGED_TREES_DIR) / NameOf(batch.rows[0].file);
  const auto cutIn = [&](size_t i, size_t tree) { return (batch.places[i] % 2 == 0) == (tree == 1); };
  std::vector<fs::path> trees;
  for (size_t tree = 0; tree < 2; ++tree) {
    std::vector<Damage> damages;
    for (size_t i = 0; i < batch.rows.size(); ++i) damages.push_back({batch.rows[i].file, cutIn(i, tree)});
    trees.push_back(base.string() + (batch.rows.size() == 1 ? (tree == 0 ? ".missing" : ".cut") : "." + std::to_string(tree)));
    std::string error;
    ASSERT_TRUE(MakeTree(trees.back(), damages, &error)) << error;
  }
  const std::vector<GameRun> runs = RunGames(trees);
  for (size_t t = 0; t < trees.size(); ++t) {
    bool stops = false;
    for (size_t i = 0; i < batch.rows.size(); ++i) {
      const Row& row = batch.rows[i];
      const bool cut = cutIn(i, t);
      const std::string& cell = cut ? row.cut : row.missing;
      SCOPED_TRACE(row.file + (cut ? " cut short: " : " missing: ") + cell);
      ASSERT_TRUE(Stops(cell) || cell.rfind("goes on", 0) == 0) << "a cell starts with \"stops\" or \"goes on\"";
      stops = stops || Stops(cell);
      const std::string lower = Lower(runs[t].err);
      const std::string needle = "pillwick: " + Lower(row.file) + ":";
      if (cell.find("unnoticed") == std::string::npos) {
        EXPECT_NE(lower.find(needle), std::string::npos) << runs[t].err;
      }
      // The game's own diagnostics name a file once.
      size_t count = 0;
      for (size_t at = lower.find(needle); at != std::string::npos; at = lower.find(needle, at + 1)) ++count;
      EXPECT_LE(count, 1u) << runs[t].err;
    }
    SCOPED_TRACE(trees[t].string());
    EXPECT_EQ(runs[t].status, stops ? 1 : 0) << runs[t].err;
    if (stops) {
      EXPECT_NE(runs[t].err.find("Pillwick failed to initialise."), std::string::npos) << runs[t].err;
    }
  }
  if (!HasFailure()) {
    std::error_code ec;
    for (const fs::path& tree : trees) {
      fs::remove_all(tree, ec);
      fs::remove(tree.string() + ".err", ec);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(StartUpFiles, DamagedTree, testing::ValuesIn(StartUpBatches()), TestName);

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

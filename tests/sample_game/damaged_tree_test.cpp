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
// seen damaged beside the damage of others. Each batch also gets a pair of
// trees where its files cannot be read (a folder in the file's place, or a
// link that loops), and a pair where each is a pipe nobody writes to (the
// others of its kind missing), which the line must say in those words, and
// ends as when the file is missing: at once, since the pipe never ends;
// and a pair where each is a sparse file of 5 GB (the others missing), which
// is refused unread, at once, "larger than" its kind's limit, and ends as
// when missing, without growing the run's memory: its peak stays within a
// few tens of MB of a whole tree's run beside it (a file read, even in
// part, before it is refused shows as hundreds of MB, or the whole file).
// The files the game reads later (the other
// languages' strings and lessons, the campaign movies) are damaged the same
// ways and also zeroed or cut at half, in trees a short play reaches them
// in: every language chosen in turn, then the four campaigns started, each
// movie played past its half before its page is closed. One
// test a batch, so that CTest runs them side by side; the trees of a test
// run at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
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

// What a file of a damaged tree becomes.
enum class Harm {
  kMissing,  // removed
  kCut,      // its first kCutBytes
  kFolder,   // an empty folder of its name
  kLoop,     // a link to itself
  kZeroed,   // as many zero bytes as it had
  kHalved,   // its first half
  kPipe,     // a pipe with no writer
  kHuge,     // kHugeBytes, sparse (a copy gone wrong, a file system fault)
  kNoise,    // as many random bytes as it had
};

// Far past every kind's limit, and past 32 bits.
constexpr uint64_t kHugeBytes = uint64_t(5) << 30;

// How much more a run's peak memory may grow over a whole tree's than its
// spread between runs: a file of kHugeBytes refused unread adds nothing,
// one read (or held) even in part before it is refused adds far more.
constexpr double kRssSpreadMb = 40.0;

struct Damage {
  std::string file;
  Harm harm = Harm::kMissing;
};

// The pairs of harms a batch's trees deal: in the first tree of a pair the
// even places of a kind get the first harm, the odd ones the second, and
// the other way round in the second tree.
using HarmPair = std::pair<Harm, Harm>;
const HarmPair kStartUpHarms[] = {
    {Harm::kMissing, Harm::kCut}, {Harm::kFolder, Harm::kLoop}, {Harm::kPipe, Harm::kMissing},
    {Harm::kHuge, Harm::kMissing}};
const HarmPair kLaterHarms[] = {{Harm::kMissing, Harm::kCut},
                                {Harm::kFolder, Harm::kLoop},
                                {Harm::kZeroed, Harm::kHalved},
                                {Harm::kPipe, Harm::kMissing},
                                {Harm::kHuge, Harm::kMissing}};

const char* HarmName(Harm harm) {
  switch (harm) {
    case Harm::kMissing: return "missing";
    case Harm::kCut: return "cut short";
    case Harm::kFolder: return "a folder";
    case Harm::kLoop: return "a loop of links";
    case Harm::kZeroed: return "zeroed";
    case Harm::kHalved: return "cut at half";
    case Harm::kPipe: return "a pipe";
    case Harm::kHuge: return "5 GB";
    case Harm::kNoise: return "random bytes";
  }
  return "";
}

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
    if (damage.harm == Harm::kMissing) continue;
    if (damage.harm == Harm::kPipe) {
      if (mkfifo(target.c_str(), 0600) != 0) {
        *error = "cannot make the pipe " + target.string();
        return false;
      }
      continue;
    }
    if (damage.harm == Harm::kHuge) {
      std::ofstream(target, std::ios::binary).close();
      if (truncate(target.c_str(), static_cast<off_t>(kHugeBytes)) != 0) {
        *error = "cannot make the sparse file " + target.string();
        return false;
      }
      continue;
    }
    if (damage.harm == Harm::kFolder || damage.harm == Harm::kLoop) {
      if (damage.harm == Harm::kFolder) {
        fs::create_directory(target, ec);
      } else {
        fs::create_symlink(target.filename(), target, ec);
      }
      if (ec) {
        *error = "cannot make " + target.string() + ": " + ec.message();
        return false;
      }
      continue;
    }
    std::ifstream whole(source / damage.file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    if (damage.harm == Harm::kCut) bytes.resize(std::min(bytes.size(), kCutBytes));
    if (damage.harm == Harm::kHalved) bytes.resize(bytes.size() / 2);
    if (damage.harm == Harm::kZeroed) bytes.assign(bytes.size(), '\0');
    if (damage.harm == Harm::kNoise) {
      uint32_t seed = 12345;
      for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    }
    std::ofstream out(target, std::ios::binary);
    out << bytes;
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
  double peakRssMb = -1.0;  // from the --stats line; -1 when there was none
};

// What reaches the files read after start-up: every language in turn (each
// one's strings, and the lessons of German and French), then a new game and
// the four campaigns, each movie's page closed again.
const char kLaterPlay[] =
    "3 click TITLE@LANGUAGE1\n6 click TITLE@LANGUAGE2\n9 click TITLE@LANGUAGE3\n12 click TITLE@LANGUAGE4\n"
    "15 click TITLE@LANGUAGE5\n18 click TITLE@LANGUAGE0\n21 click TITLE@NEWGAME\n25 click FINANCE@OPTION0\n"
    "28 clickif MOVIE@CLOSE\n31 click MAINMENUBAR@ADVERTS\n35 click ADVERTS@START0\n45 click MOVIE@CLOSE\n"
    "49 click ADVERTS@START1\n59 click MOVIE@CLOSE\n63 click ADVERTS@START2\n73 click MOVIE@CLOSE\n"
    "77 click ADVERTS@START3\n87 click MOVIE@CLOSE\n";
constexpr int kLaterFrames = 90;

// The game on each tree, all at once: a few frames, or the play above.
// No run has a time limit of its own: a run that hangs holds the test to
// its CTest time limit.
std::vector<GameRun> RunGames(const std::vector<fs::path>& trees, bool later) {
  std::vector<FILE*> pipes;
  for (const fs::path& tree : trees) {
    std::string run = "--frames 5";
    if (later) {
      const std::string play = tree.string() + ".play";
      std::ofstream(play) << kLaterPlay;
      run = "--fixed-step 200 --frames " + std::to_string(kLaterFrames) + " --play '" + play + "'";
    }
    const std::string command = "'" PILLWICK_PROGRAM "' --headless --stats " + run + " --root '" + tree.string() +
                                "' >'" + tree.string() + ".out' 2>'" + tree.string() + ".err'";
    pipes.push_back(popen(command.c_str(), "r"));
  }
  std::vector<GameRun> runs(trees.size());
  for (size_t i = 0; i < trees.size(); ++i) {
    if (pipes[i] == nullptr) continue;
    const int status = pclose(pipes[i]);
    runs[i].status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(trees[i].string() + ".err");
    runs[i].err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::ifstream outIn(trees[i].string() + ".out");
    const std::string out((std::istreambuf_iterator<char>(outIn)), std::istreambuf_iterator<char>());
    const char kPeak[] = " peak_rss_mb=";
    const size_t peak = out.find(kPeak);
    if (peak != std::string::npos) runs[i].peakRssMb = std::strtod(out.c_str() + peak + std::strlen(kPeak), nullptr);
  }
  return runs;
}

// The lines of a run's diagnostics that name a file by its base name, any
// case, as a whole word ("box.mdl" in 'town: "box.mdl" did not load').
size_t LinesNaming(const std::string& err, const std::string& file) {
  const std::string name = Lower(file.substr(file.rfind('/') + 1));
  const auto partOfName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  size_t count = 0;
  std::istringstream lines(Lower(err));
  for (std::string line; std::getline(lines, line);) {
    for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
      const size_t end = at + name.size();
      if ((at == 0 || !partOfName(line[at - 1])) && (end == line.size() || !partOfName(line[end]))) {
        ++count;
        break;
      }
    }
  }
  return count;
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

class DamagedTree : public testing::TestWithParam<Batch> {
 protected:
  void Check(const HarmPair* harms, size_t pairs, bool later);
};

// Whether the table's cell for a harm says the game stops, and whether it
// says the damage goes unnoticed: a file that cannot be read, or is too
// large to be read, is as good as missing, one zeroed or cut at half as
// one cut short.
const std::string& CellOf(const Row& row, Harm harm) {
  return harm == Harm::kMissing || harm == Harm::kFolder || harm == Harm::kLoop || harm == Harm::kPipe ||
                 harm == Harm::kHuge
             ? row.missing
             : row.cut;
}

void DamagedTree::Check(const HarmPair* harms, size_t pairs, bool later) {
  const Batch& batch = GetParam();
  const fs::path base = fs::path(DAMAGED_TREES_DIR) / (NameOf(batch.rows[0].file) + (later ? ".later" : ""));
  // The harm of file i in tree t: pair t / 2, the first harm for even
  // places in even trees and odd places in odd trees.
  const auto harmOf = [&](size_t i, size_t t) {
    const HarmPair& pair = harms[t / 2];
    return (batch.places[i] % 2 == 0) == (t % 2 == 0) ? pair.first : pair.second;
  };
  std::vector<fs::path> trees;
  for (size_t t = 0; t < 2 * pairs; ++t) {
    std::vector<Damage> damages;
    for (size_t i = 0; i < batch.rows.size(); ++i) damages.push_back({batch.rows[i].file, harmOf(i, t)});
    trees.push_back(base.string() + "." + std::to_string(t));
    std::string error;
    ASSERT_TRUE(MakeTree(trees.back(), damages, &error)) << error;
  }
  // A whole tree, run beside them: the memory a run may take.
  trees.push_back(base.string() + ".whole");
  std::string error;
  ASSERT_TRUE(MakeTree(trees.back(), {}, &error)) << error;
  std::vector<GameRun> runs = RunGames(trees, later);
  const GameRun whole = runs.back();
  runs.pop_back();
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_GT(whole.peakRssMb, 0.0) << "the whole tree's run gives its peak memory";
  const std::vector<Row> table = ReadTable();
  for (size_t t = 0; t < runs.size(); ++t) {
    bool stops = false;
    bool huge = false;
    for (size_t i = 0; i < batch.rows.size(); ++i) {
      const Row& row = batch.rows[i];
      const Harm harm = harmOf(i, t);
      const std::string& cell = CellOf(row, harm);
      SCOPED_TRACE(row.file + " " + HarmName(harm) + ": " + cell);
      ASSERT_TRUE(Stops(cell) || cell.rfind("goes on", 0) == 0) << "a cell starts with \"stops\" or \"goes on\"";
      stops = stops || Stops(cell);
      huge = huge || harm == Harm::kHuge;
      const std::string lower = Lower(runs[t].err);
      const std::string needle = "pillwick: " + Lower(row.file) + ":";
      const size_t at = lower.find(needle);
      if (cell.find("unnoticed") == std::string::npos) {
        EXPECT_NE(at, std::string::npos) << runs[t].err;
      }
      // The one reason of each cause the file system tells.
      const char* reason = harm == Harm::kMissing ? " missing"
                           : harm == Harm::kFolder || harm == Harm::kLoop || harm == Harm::kPipe ? " cannot be read"
                           : harm == Harm::kHuge                                                  ? " larger than "
                                                                                                 : nullptr;
      if (reason != nullptr && at != std::string::npos) {
        EXPECT_EQ(lower.compare(at + needle.size(), std::strlen(reason), reason), 0) << runs[t].err;
      }
      // The game's diagnostics name a file once: the data report's line,
      // and no other subsystem's after it.
      EXPECT_LE(LinesNaming(runs[t].err, row.file), 1u) << runs[t].err;
    }
    SCOPED_TRACE(trees[t].string());
    // No file that is whole is named (a movie played again, a language
    // that fell back to English).
    std::istringstream lines(runs[t].err);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("pillwick: ", 0) != 0) continue;
      const std::string named = Lower(line.substr(10, line.find(": ", 10) - 10));
      if (std::none_of(table.begin(), table.end(), [&](const Row& row) { return Lower(row.file) == named; })) continue;
      const bool damaged = std::any_of(batch.rows.begin(), batch.rows.end(),
                                       [&](const Row& row) { return Lower(row.file) == named; });
      EXPECT_TRUE(damaged) << "a whole file is named: " << line;
    }
    EXPECT_EQ(runs[t].status, stops ? 1 : 0) << runs[t].err;
    // Files far past their limit are refused without growing memory.
    if (huge) {
      EXPECT_GT(runs[t].peakRssMb, 0.0) << "the run gives its peak memory";
      EXPECT_LE(runs[t].peakRssMb, whole.peakRssMb + kRssSpreadMb) << runs[t].err;
    }
    if (stops) {
      EXPECT_NE(runs[t].err.find("Pillwick failed to initialise."), std::string::npos) << runs[t].err;
    }
  }
  if (!HasFailure()) {
    std::error_code ec;
    for (const fs::path& tree : trees) {
      fs::remove_all(tree, ec);
      fs::remove(tree.string() + ".err", ec);
      fs::remove(tree.string() + ".out", ec);
      fs::remove(tree.string() + ".play", ec);
    }
  }
}

TEST_P(DamagedTree, EndsAsTheTableSaysAndNamesTheFile) {
  Check(kStartUpHarms, std::size(kStartUpHarms), false);
}

INSTANTIATE_TEST_SUITE_P(StartUpFiles, DamagedTree, testing::ValuesIn(StartUpBatches()), TestName);

// The files read after start-up: one batch of every later file the play
// reaches, each kind's files placed as for start-up. The fountain's sound
// is read when the town is first shown, which the play does not reach.
std::vector<Batch> LaterBatches() {
  std::vector<Kind> kinds;
  for (const Row& row : ReadTable()) {
    if (row.atStartUp || FolderOf(row.file) == "sound") continue;
    const std::string folder = FolderOf(row.file);
    auto same = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& kind) {
      return !folder.empty() && folder != "data" && FolderOf(kind[0].file) == folder;
    });
    if (same != kinds.end()) {
      same->push_back(row);
    } else {
      kinds.push_back(Kind{row});
    }
  }
  Batch batch;
  for (const Kind& kind : kinds) {
    for (size_t i = 0; i < kind.size(); ++i) {
      batch.rows.push_back(kind[i]);
      batch.places.push_back(i);
    }
  }
  return batch.rows.empty() ? std::vector<Batch>{} : std::vector<Batch>{batch};
}

class DamagedTreeLater : public DamagedTree {};

TEST_P(DamagedTreeLater, EndsAsTheTableSaysAndNamesTheFile) {
  Check(kLaterHarms, std::size(kLaterHarms), true);
}

INSTANTIATE_TEST_SUITE_P(LaterFiles, DamagedTreeLater, testing::ValuesIn(LaterBatches()), TestName);

// The reason a damaged file is named with follows what its reader found:
// a copy cut at half is cut short, one of random bytes is not the expected
// format, whatever kind of file it is. The program stops the game, so it
// has trees of its own.
TEST(DamagedTreeReasons, CutAtHalfIsCutShortAndRandomBytesAreNotTheFormat) {
  const std::vector<std::vector<std::string>> sets = {
      {"data/lessons.xml", "data/Credits.xml", "frontend/pointer.png", "textures/b1.png", "sound/click.wav",
       "sound/title.mp3", "common.tdb", "estrings.mee", "movies/cough.flc", "world/zadodor_3dbits.scn",
       "world/sim2_town.SCN", "models/box.MDL"},
      {"code.mee"},
  };
  const struct {
    Harm harm;
    const char* reason;
  } harms[] = {{Harm::kHalved, "cut short"}, {Harm::kNoise, "damaged, not the expected format"}};
  std::vector<fs::path> trees;
  std::vector<std::pair<const std::vector<std::string>*, size_t>> made;  // files, harm
  for (const auto& files : sets) {
    for (size_t h = 0; h < std::size(harms); ++h) {
      std::vector<Damage> damages;
      for (const std::string& file : files) damages.push_back({file, harms[h].harm});
      trees.push_back(fs::path(DAMAGED_TREES_DIR) / ("reasons_" + NameOf(files[0]) + "." + std::to_string(h)));
      std::string error;
      ASSERT_TRUE(MakeTree(trees.back(), damages, &error)) << error;
      made.emplace_back(&files, h);
    }
  }
  const std::vector<GameRun> runs = RunGames(trees, false);
  for (size_t t = 0; t < trees.size(); ++t) {
    for (const std::string& file : *made[t].first) {
      const std::string expected = "pillwick: " + file + ": " + harms[made[t].second].reason;
      SCOPED_TRACE(file + " " + HarmName(harms[made[t].second].harm));
      EXPECT_NE(runs[t].err.find(expected), std::string::npos) << runs[t].err;
    }
  }
  if (!HasFailure()) {
    std::error_code ec;
    for (const fs::path& tree : trees) {
      fs::remove_all(tree, ec);
      fs::remove(tree.string() + ".err", ec);
      fs::remove(tree.string() + ".out", ec);
    }
  }
}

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

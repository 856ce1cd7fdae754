// Every tool over inputs that are not regular files (a folder, an endless
// device, a pipe nobody writes to) and outputs it cannot write: each says
// which file and why, exits 1, and neither hangs, grows without end, aborts
// nor leaks; bad usage exits 2.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "tests/engine_core/program_run.h"

namespace {

const std::string kPng = GAMEDATA_DIR "/frontend/billboard03.png";

// A tool with its words; IN or OUT stands for the file under test.
struct Command {
  const char* tool;
  std::string words;
};

class HostilePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Write("folder/keep", ""));
    ASSERT_EQ(mkfifo((dir_.Path() + "/pipe").c_str(), 0600), 0);
    ASSERT_TRUE(dir_.Write("strings.txt", "\"A\" \"b\"\n"));
  }
  // The tool run in the scratch folder, killed when it takes longer than a
  // minute (status -1).
  testkit::ToolRun Run(const Command& command, const std::string& file) const {
    std::string words = command.words;
    for (const char* mark : {"IN", "OUT"}) {
      for (size_t at = words.find(mark); at != std::string::npos; at = words.find(mark, at + file.size()))
        words.replace(at, 2 + (mark[0] == 'O'), file);
    }
    const std::string program = std::string(TOOLS_DIR) + "/" + command.tool + "/" + command.tool;
    return testkit::RunProgram("cd '" + dir_.Path() + "' && timeout -s KILL 60 '" + program + "'",
                               words + " </dev/null", dir_.Path() + "/err.txt");
  }
  // Each command with each file in place of its IN or OUT: exit 1, and
  // the file named.
  void ExpectEachRefused(const std::vector<Command>& commands, const std::vector<const char*>& files) const {
    for (const Command& command : commands) {
      for (const char* file : files) {
        SCOPED_TRACE(std::string(command.tool) + " " + command.words + " with " + file);
        const testkit::ToolRun run = Run(command, file);
        const std::string said = run.out + run.err;
        EXPECT_EQ(run.status, 1) << said.substr(0, 2000);
        EXPECT_NE(said.find(file), std::string::npos) << said.substr(0, 2000);
      }
    }
  }
  TempDirectory dir_;
};

TEST_F(HostilePaths, InputsThatAreNotRegularFilesAreRefusedByName) {
  const std::vector<Command> commands = {
      {"chunkdump", "IN"},
      {"flictool", "info IN"},
      {"fonttool", "IN --size 14 --name N --texture T --png o.png --lines o.meex"},
      {"gamerun", "IN"},
      {"imgconv", "IN o.png"},
      {"imgconv", "--info IN"},
      {"imgpaint", "IN -o o.png"},
      {"meex", "asm IN -o o.mee"},
      {"meex", "disasm IN"},
      {"meex", "strings IN -o o.mee"},
      {"meex", "strings --dump IN"},
      {"meex", "run IN"},
      {"meex", "where IN 0"},
      {"menutest", "IN"},
      {"scenetool", "build IN -o o.bin"},
      {"scenetool", "info IN"},
      {"scenetool", "render IN -o o.png --camera 0"},
      {"sndtool", "info IN"},
      {"sndtool", "mix IN"},
      {"tdbtool", "list IN"},
      {"tdbtool", "extract IN outdir"},
      {"tdbtool", "write o.tdb IN"},
      {"texview", "show --screenshot o.png IN"},
      {"texview", "native IN o.tdb"},
      {"townsim", "ground IN --textures IN -o ground"},
      {"townsim", "check --root . --map IN"},
      {"townsim", "path --map IN"},
      {"townsim", "people --root . --map IN"},
      {"townview", "sheets --colours IN outdir"},
      {"townview", "surfaces --looks IN outdir"},
  };
  ExpectEachRefused(commands, {"folder", "/dev/zero", "pipe"});
}

TEST_F(HostilePaths, OutputsThatCannotBeWrittenAreNamed) {
  const std::vector<Command> commands = {
      {"imgconv", kPng + " OUT"},
      {"meex", "strings strings.txt -o OUT"},
      {"tdbtool", "write OUT " + kPng},
      {"townsim", "lattice --blocks 0,10 -o OUT"},
      {"sndtool", "tone --hz 440 --ms 10 --rate 22050 --channels 1 --bits 16 OUT"},
      {"fonttool", std::string(DEJAVU_SANS) + " --size 14 --name N --texture T --png OUT --lines o.meex"},
      {"fonttool", std::string(DEJAVU_SANS) + " --size 14 --name N --texture T --png o.png --lines OUT"},
  };
  // (/dev/full takes the file and fails its writes: what libpng stops
  // half-way must leave nothing behind)
  ExpectEachRefused(commands, {"pipe", "no/such/folder/out", "/dev/full"});
}

TEST_F(HostilePaths, BadUsageExitsTwo) {
  const Command commands[] = {
      {"chunkdump", ""},
      {"chunkdump", "a b"},
      {"sndtool", "info"},
      {"sndtool", "info a.wav --bogus"},
      {"sndtool", "info a.wav --volume x"},
      {"sndtool", "bogus a.wav"},
      {"townsim", "lattice"},
      {"flictool", ""},
      {"imgconv", ""},
      {"meex", ""},
      {"tdbtool", ""},
  };
  for (const Command& command : commands) {
    SCOPED_TRACE(std::string(command.tool) + " " + command.words);
    EXPECT_EQ(Run(command, "").status, 2);
  }
}

// The town is not drawn without the data the game cannot start without.
TEST_F(HostilePaths, TownviewShotStopsWhereTheGameWould) {
  struct Row {
    const char* what;
    const char* file;
    bool cut;  // cut to half its length; else missing
    const char* named;
  };
  const Row rows[] = {
      {"waypoints missing", "data/waypoints.xml", false, "data/waypoints.xml"},
      {"fountain list cut", "data/fountainList.xml", true, "data/fountainList.xml"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDirectory tree;
    const std::string copy = "cp -r '" GAMEDATA_DIR "/.' '" + tree.Path() + "'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    const std::string file = tree.Path() + "/" + row.file;
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    ASSERT_EQ(row.cut ? truncate(file.c_str(), info.st_size / 2) : unlink(file.c_str()), 0);
    const testkit::ToolRun run =
        Run(Command{"townview", "shot --root '" + tree.Path() + "' --out " + dir_.Path() + "/town.png --frames 2"}, "");
    const std::string said = run.out + run.err;
    EXPECT_EQ(run.status, 1) << said.substr(0, 2000);
    EXPECT_NE(said.find(row.named), std::string::npos) << said.substr(0, 2000);
    EXPECT_NE(stat((dir_.Path() + "/town.png").c_str(), &info), 0) << "no town drawn";
  }
}

}  // namespace

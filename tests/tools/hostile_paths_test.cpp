// Every tool over inputs that are not regular files (a folder, an endless
// device, a pipe nobody writes to) and outputs it cannot write: each says
// which file and why, exits 1, and neither hangs, grows without end, aborts
// nor leaks; bad usage exits 2.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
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
  // The tool run in the scratch folder (a hang is CTest's to end), after
  // the prefix's words when given.
  testkit::ToolRun Run(const Command& command, const std::string& file, const std::string& prefix = "") const {
    std::string words = command.words;
    for (const char* mark : {"IN", "OUT"}) {
      for (size_t at = words.find(mark); at != std::string::npos; at = words.find(mark, at + file.size()))
        words.replace(at, 2 + (mark[0] == 'O'), file);
    }
    const std::string program = std::string(TOOLS_DIR) + "/" + command.tool + "/" + command.tool;
    return testkit::RunProgram("cd '" + dir_.Path() + "' && " + prefix + "'" + program + "'", words + " </dev/null",
                               dir_.Path() + "/err.txt");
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

// Every tool's commands that read an input, each tool a test of its own
// so that a tool that hangs or fails is named by the test.
const std::vector<Command> kInputCommands = {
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

class HostileInputs : public HostilePaths, public ::testing::WithParamInterface<std::string> {};

TEST_P(HostileInputs, ThatAreNotRegularFilesAreRefusedByName) {
  std::vector<Command> commands;
  for (const Command& command : kInputCommands)
    if (command.tool == GetParam()) commands.push_back(command);
  ASSERT_FALSE(commands.empty());
  ExpectEachRefused(commands, {"folder", "/dev/zero", "pipe"});
}

std::vector<std::string> InputTools() {
  std::vector<std::string> tools;
  for (const Command& command : kInputCommands)
    if (tools.empty() || tools.back() != command.tool) tools.push_back(command.tool);
  return tools;
}

INSTANTIATE_TEST_SUITE_P(EachTool, HostileInputs, ::testing::ValuesIn(InputTools()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Every tool's commands that take the data folder with --root; ROOT
// stands for the folder under test.
const std::vector<Command> kRootCommands = {
    {"gamerun", GAMEDATA_DIR "/code.mee --root ROOT"},
    {"menutest", GAMEDATA_DIR "/code.mee --root ROOT"},
    {"menutest", GAMEDATA_DIR "/code.mee --root ROOT --screenshot shot.png"},
    {"shopview", "shot --root ROOT --out shot.png"},
    {"townsim", "check --root ROOT --map map.txt"},
    {"townsim", "people --root ROOT"},
    {"townview", "shot --root ROOT --out town.png --frames 1"},
};

class HostileRoots : public HostilePaths, public ::testing::WithParamInterface<std::string> {
 protected:
  std::vector<Command> Commands() const {
    std::vector<Command> commands;
    for (const Command& command : kRootCommands)
      if (command.tool == GetParam()) commands.push_back(command);
    return commands;
  }
  // The command with `root` for its ROOT.
  testkit::ToolRun RunWithRoot(Command command, const std::string& root, const std::string& prefix = "") const {
    command.words.replace(command.words.find("ROOT"), 4, root);
    struct stat info;
    if (command.tool == std::string("townsim") && stat((dir_.Path() + "/map.txt").c_str(), &info) != 0) {
      EXPECT_EQ(Run({"townsim", "lattice --blocks 0,10 -o map.txt"}, "").status, 0);
    }
    return Run(command, "", prefix);
  }
};

// A root that is no folder to enter is named with the reason: missing,
// not a folder (a file, a link to nothing), or one that may not be
// entered. The tool stops there with exit 1.
TEST_P(HostileRoots, ThatCannotBeEnteredAreNamedWithTheirReason) {
  ASSERT_TRUE(dir_.Write("plain_file", "not a folder"));
  ASSERT_EQ(symlink("nowhere", (dir_.Path() + "/dangling").c_str()), 0);
  ASSERT_EQ(mkdir((dir_.Path() + "/locked").c_str(), 0), 0);
  // Root enters any folder: as root the tool runs without the powers
  // that pass over a folder's permissions.
  const bool root = geteuid() == 0;
  const bool dropPowers = root && std::system("command -v setpriv >/dev/null 2>&1") == 0;
  struct Row {
    const char* root;
    const char* reason;
    bool locked;
  };
  const Row rows[] = {
      {"no_such_folder", "is missing", false},
      {"no_such_folder/below", "is missing", false},
      {"plain_file", "is not a folder (a file)", false},
      {"dangling", "is not a folder (a link to nothing)", false},
      {"locked", "cannot be entered (no permission)", true},
  };
  for (const Command& command : Commands()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(command.tool) + " " + command.words + " with " + row.root);
      if (row.locked && root && !dropPowers) {
        std::fprintf(stderr, "skipped: %s with a locked root (running as root, without setpriv)\n", command.tool);
        continue;
      }
      const std::string prefix = row.locked && root ? "setpriv --bounding-set -dac_override,-dac_read_search " : "";
      const testkit::ToolRun run = RunWithRoot(command, row.root, prefix);
      const std::string said = run.out + run.err;
      EXPECT_EQ(run.status, 1) << said.substr(0, 2000);
      EXPECT_NE(said.find("the root " + std::string(row.root) + " " + row.reason), std::string::npos)
          << said.substr(0, 2000);
    }
  }
  chmod((dir_.Path() + "/locked").c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(EachTool, HostileRoots,
                         ::testing::Values("gamerun", "menutest", "shopview", "townsim", "townview"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The town's start-up files inside a root, each harmed in turn, are named
// under the root with the data report's reason.
TEST_F(HostilePaths, TownStartUpFilesAreNamedWithTheirReason) {
  struct Harm {
    const char* name;
    const char* reason;
  };
  const Harm harms[] = {
      {"missing", "is missing"},
      {"folder", "cannot be read"},
      {"empty", "is cut short (empty)"},
      {"half", "is cut short"},
      {"zeros", "is damaged, not the expected format"},
      {"huge", "is larger than 16 MiB"},
  };
  const Command commands[] = {
      {"townsim", "check --root tree --map map.txt"},
      {"townsim", "people --root tree"},
  };
  ASSERT_EQ(Run({"townsim", "lattice --blocks 0,10 -o map.txt"}, "").status, 0);
  for (const char* file : {"data/waypoints.xml", "data/fountainList.xml"}) {
    for (const Harm& harm : harms) {
      for (const Command& command : commands) {
        SCOPED_TRACE(std::string(command.tool) + " " + command.words + ": " + file + " " + harm.name);
        ASSERT_EQ(std::system(("rm -rf '" + dir_.Path() + "/tree' && mkdir -p '" + dir_.Path() + "/tree/data' && cp '" +
                               GAMEDATA_DIR "/data/waypoints.xml' '" GAMEDATA_DIR "/data/fountainList.xml' '" +
                               dir_.Path() + "/tree/data/'")
                                  .c_str()),
                  0);
        const std::string path = dir_.Path() + "/tree/" + file;
        const std::string original = dir_.Read(std::string("tree/") + file);
        const std::string name = harm.name;
        if (name == "missing" || name == "folder") {
          ASSERT_EQ(unlink(path.c_str()), 0);
        }
        if (name == "folder") {
          ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        }
        if (name == "empty") {
          ASSERT_EQ(truncate(path.c_str(), 0), 0);
        }
        if (name == "half") {
          ASSERT_EQ(truncate(path.c_str(), off_t(original.size() / 2)), 0);
        }
        if (name == "zeros") {
          ASSERT_TRUE(dir_.Write(std::string("tree/") + file, std::string(original.size(), '\0')));
        }
        if (name == "huge") {
          ASSERT_EQ(truncate(path.c_str(), (off_t(16) << 20) + 1), 0);
        }
        const testkit::ToolRun run = Run(command, "");
        const std::string said = run.out + run.err;
        EXPECT_EQ(run.status, 1) << said.substr(0, 2000);
        EXPECT_NE(said.find("tree/" + std::string(file) + " " + harm.reason), std::string::npos)
            << said.substr(0, 2000);
      }
    }
  }
}

TEST_F(HostilePaths, OutputsThatCannotBeWrittenAreNamed) {
  const std::vector<Command> commands = {
      {"imgconv", kPng + " OUT"},
      {"flictool", "make OUT --size 8x8 --frames 2"},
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

// A write that fails half-way (the file size limit reached) leaves the
// file that was there before as it was.
TEST_F(HostilePaths, AWriteThatFailsKeepsTheOldFile) {
  const std::vector<Command> commands = {
      {"flictool", "make OUT --size 64x64 --frames 40"},
      {"flictool", "make OUT --images " + kPng},
      {"imgconv", kPng + " OUT"},
      {"tdbtool", "write OUT " + kPng},
      {"sndtool", "tone --hz 440 --ms 1000 --rate 22050 --channels 1 --bits 16 OUT"},
  };
  for (const Command& command : commands) {
    SCOPED_TRACE(std::string(command.tool) + " " + command.words);
    const std::string name = std::string("old.") + (command.words.find("tone") != std::string::npos ? "wav"
                                                    : command.tool == std::string("tdbtool")  ? "tdb"
                                                    : command.tool == std::string("imgconv")  ? "png"
                                                                                              : "flc");
    ASSERT_TRUE(dir_.Write(name, "the old file"));
    std::string words = command.words;
    words.replace(words.find("OUT"), 3, name);
    const std::string program = std::string(TOOLS_DIR) + "/" + command.tool + "/" + command.tool;
    // The limit is in blocks of 1024 bytes; past it a write fails (the
    // signal it would raise is ignored).
    const testkit::ToolRun run = testkit::RunProgram(
        "cd '" + dir_.Path() + "' && trap '' XFSZ && ulimit -f 2 && '" + program + "'",
        words + " </dev/null", dir_.Path() + "/err.txt");
    EXPECT_EQ(run.status, 1) << run.out + run.err;
    EXPECT_EQ(dir_.Read(name), "the old file");
  }
}

// A data file named as the game names it (either separator, any case) is
// found as the game finds it, by every tool that reads one.
TEST_F(HostilePaths, DataFilesAreFoundAsTheGameFindsThem) {
  struct Row {
    Command command;
    const char* file;  // of the built tree, copied into sub/; null: made here
  };
  // A dictionary of one small picture (the built tree's is large, and
  // slow to convert under the sanitizers).
  ASSERT_EQ(mkdir((dir_.Path() + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(Run({"tdbtool", "write sub/small.tdb " + kPng}, "").status, 0);
  const Row rows[] = {
      {{"sndtool", "info 'SUB\\CLICK.WAV'"}, "sound/click.wav"},
      {{"sndtool", "mix 'SUB\\CLICK.WAV'"}, "sound/click.wav"},
      {{"sndtool", "info 'SUB\\TITLE.MP3'"}, "sound/title.mp3"},
      {{"flictool", "info 'SUB\\COUGH.FLC'"}, "movies/cough.flc"},
      {{"chunkdump", "'SUB\\BOX.MDL'"}, "models/box.MDL"},
      {{"scenetool", "info 'SUB\\BOX.MDL'"}, "models/box.MDL"},
      {{"tdbtool", "list 'SUB\\SMALL.TDB'"}, nullptr},
      {{"texview", "native 'SUB\\SMALL.TDB' o.tdb"}, nullptr},
      {{"imgconv", "--info 'Sub\\Pointer.PNG'"}, "frontend/pointer.png"},
      {{"meex", "disasm 'SUB\\CODE.MEE'"}, "code.mee"},
      {{"meex", "strings --dump 'SUB\\EStrings.MEE'"}, "estrings.mee"},
      {{"menutest", "'SUB\\CODE.MEE' --strings 'Sub/EStrings.mee'"}, "code.mee"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command.tool) + " " + row.command.words);
    if (row.file != nullptr) {
      const std::string file = row.file;
      const std::string name = file.substr(file.rfind('/') + 1);
      std::string lower;
      for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      const std::string copy = "cp '" GAMEDATA_DIR "/" + file + "' '" + dir_.Path() + "/sub/" + lower + "'";
      ASSERT_EQ(std::system(copy.c_str()), 0);
    }
    if (std::string(row.command.tool) == "menutest") {
      ASSERT_EQ(std::system(("cp '" GAMEDATA_DIR "/estrings.mee' '" + dir_.Path() + "/sub/'").c_str()), 0);
    }
    const testkit::ToolRun run = Run(row.command, "");
    EXPECT_EQ(run.status, 0) << (run.out + run.err).substr(0, 2000);
  }
}

// A named input that cannot be used is named with the reason the game's
// data reports give: missing, a folder, larger than the limit of its kind,
// cut short (empty, or broken off half-way), or not the expected format
// (zeros in its place).
TEST_F(HostilePaths, BadInputsAreNamedWithTheirReason) {
  struct Row {
    Command command;
    const char* file;  // of the built tree, which IN's copies are made of
    off_t limitMiB;    // of its kind
  };
  const Row rows[] = {
      {{"tdbtool", "list IN"}, "common.tdb", 256},
      {{"tdbtool", "extract IN outdir"}, "common.tdb", 256},
      {{"texview", "native IN o.tdb"}, "common.tdb", 256},
      {{"imgconv", "--info IN"}, "frontend/pointer.png", 64},
      {{"imgconv", "IN o.png"}, "frontend/pointer.png", 64},
      {{"meex", "disasm IN"}, "code.mee", 64},
      {{"meex", "run IN"}, "code.mee", 64},
      {{"meex", "where IN 0"}, "code.mee", 64},
      {{"meex", "strings --dump IN"}, "estrings.mee", 64},
      {{"meex", "run " GAMEDATA_DIR "/code.mee --strings IN"}, "estrings.mee", 64},
      {{"menutest", "IN"}, "code.mee", 64},
      {{"menutest", GAMEDATA_DIR "/code.mee --strings IN"}, "estrings.mee", 64},
      {{"flictool", "info IN"}, "movies/cough.flc", 256},
  };
  struct Harm {
    const char* name;
    const char* reason;  // "LIMIT": the kind's limit
  };
  const Harm harms[] = {
      {"missing", "is missing"},        {"folder", "cannot be read (a folder)"},
      {"huge", "is larger than LIMIT"}, {"empty", "is cut short"},
      {"half", "is cut short"},         {"zeros", "is damaged, not the expected format"},
  };
  for (const Row& row : rows) {
    // The copies keep the file's extension, by which some tools choose
    // the reader.
    const std::string file = row.file;
    const std::string extension = file.substr(file.rfind('.'));
    const std::string original = dir_.Path() + "/original";
    ASSERT_EQ(std::system(("cp '" GAMEDATA_DIR "/" + file + "' '" + original + "'").c_str()), 0);
    struct stat info;
    ASSERT_EQ(stat(original.c_str(), &info), 0);
    ASSERT_TRUE(dir_.Write("empty" + extension, ""));
    ASSERT_TRUE(dir_.Write("zeros" + extension, std::string(static_cast<size_t>(info.st_size), '\0')));
    ASSERT_TRUE(dir_.Write("half" + extension, dir_.Read("original").substr(0, static_cast<size_t>(info.st_size) / 2)));
    ASSERT_TRUE(dir_.Write("huge" + extension, ""));
    ASSERT_EQ(truncate((dir_.Path() + "/huge" + extension).c_str(), (row.limitMiB << 20) + 1), 0);
    ASSERT_EQ(mkdir((dir_.Path() + "/folder" + extension).c_str(), 0700) == 0 || errno == EEXIST, true);
    for (const Harm& harm : harms) {
      const std::string name = harm.name + extension;
      SCOPED_TRACE(std::string(row.command.tool) + " " + row.command.words + " with " + name);
      std::string reason = harm.reason;
      if (reason.find("LIMIT") != std::string::npos)
        reason.replace(reason.find("LIMIT"), 5, std::to_string(row.limitMiB) + " MiB");
      const testkit::ToolRun run = Run(row.command, name);
      const std::string said = run.out + run.err;
      EXPECT_EQ(run.status, 1) << said.substr(0, 2000);
      EXPECT_NE(said.find(name + " " + reason), std::string::npos) << said.substr(0, 2000);
    }
  }
}

// A tool reading an input as one of the game's kinds of data file (by
// what it reads, or by the name's extension where that chooses the reader)
// refuses one past that kind's limit, as the game would, at once and
// unread: named, with the limit. A file of no kind has the tools' limit.
TEST_F(HostilePaths, InputsPastTheirKindsLimitAreRefusedUnread) {
  struct Row {
    Command command;
    const char* file;
    off_t limitMiB;
  };
  const Row rows[] = {
      {{"chunkdump", "IN"}, "big.mdl", 64},
      {{"flictool", "info IN"}, "big.flc", 256},
      {{"flictool", "make o.flc --images IN"}, "big.png", 64},
      {{"gamerun", "IN"}, "big.mee", 64},
      {{"imgconv", "--info IN"}, "big.bmp", 64},
      {{"meex", "disasm IN"}, "big.mee", 64},
      {{"meex", "disasm IN"}, "big.bin", 64},
      {{"menutest", "IN"}, "big.mee", 64},
      {{"scenetool", "info IN"}, "big.scn", 256},
      {{"scenetool", "render IN -o o.png --camera 0"}, "big.mdl", 64},
      {{"sndtool", "info IN"}, "big.wav", 256},
      {{"sndtool", "info IN"}, "big.mp3", 256},
      {{"tdbtool", "list IN"}, "big.tdb", 256},
      {{"tdbtool", "list IN"}, "big.bin", 256},
      {{"tdbtool", "write o.tdb IN"}, "big.png", 64},
      {{"texview", "native IN o.tdb"}, "big.tdb", 256},
      {{"texview", "native IN o.tdb"}, "big.bin", 256},
      {{"texview", "show --screenshot o.png IN"}, "big.png", 64},
      {{"townsim", "scene IN"}, "big.scn", 256},
      {{"townsim", "scene IN"}, "big.bin", 256},
      {{"chunkdump", "IN"}, "big.bin", 1024},
      {{"scenetool", "build IN -o o.bin"}, "big.txt", 1024},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command.tool) + " " + row.command.words + " with " + row.file);
    ASSERT_TRUE(dir_.Write(row.file, ""));
    ASSERT_EQ(truncate((dir_.Path() + "/" + row.file).c_str(), (row.limitMiB << 20) + 1), 0);
    const testkit::ToolRun run = Run(row.command, row.file);
    const std::string said = run.out + run.err;
    EXPECT_EQ(run.status, 1) << said.substr(0, 2000);
    EXPECT_NE(said.find(std::string(row.file) + " is larger than " + std::to_string(row.limitMiB) + " MiB"),
              std::string::npos)
        << said.substr(0, 2000);
    EXPECT_EQ(said.find(":0:"), std::string::npos) << "no line of a file not read: " << said.substr(0, 2000);
    unlink((dir_.Path() + "/" + row.file).c_str());
  }
}

// Inputs that a tool's own files name (a font, a picture, a texture, a
// source) are read as every input is, and refused with the data report's
// reason: none hangs on a pipe or reads an endless device or a huge file.
TEST_F(HostilePaths, NamedInputsAreRefusedWithTheirReason) {
  ASSERT_TRUE(dir_.Write("text.txt", "size 4 4\ntext 0 0 10 #ffffff left regular \"a\"\n"));
  ASSERT_TRUE(dir_.Write("box.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
  ASSERT_TRUE(dir_.Write("scene.txt", "scene\ntexture T IN\nmaterial m texture T\nworld\nmesh box.obj material m\nend\n"));
  ASSERT_TRUE(dir_.Write("zeros.ttf", std::string(4096, '\0')));
  // Pictures harmed as a copy can be: zeros in their place, cut at half,
  // empty.
  ASSERT_EQ(std::system(("cp '" + kPng + "' '" + dir_.Path() + "/whole.png'").c_str()), 0);
  const std::string whole = dir_.Read("whole.png");
  ASSERT_TRUE(dir_.Write("zeros.png", std::string(whole.size(), '\0')));
  ASSERT_TRUE(dir_.Write("half.png", whole.substr(0, whole.size() / 2)));
  ASSERT_TRUE(dir_.Write("empty.png", ""));
  ASSERT_EQ(symlink("nowhere", (dir_.Path() + "/dangling").c_str()), 0);
  ASSERT_TRUE(dir_.Write("huge", ""));
  ASSERT_EQ(truncate((dir_.Path() + "/huge").c_str(), (off_t(1) << 30) + 1), 0);
  struct Row {
    Command command;
    const char* file;
    std::string said;  // after the file's name
  };
  const std::string notRegular = " cannot be read (not a regular file)";
  const std::string folder = " cannot be read (a folder)";
  const std::string tooLarge = " is larger than 1024 MiB";
  const Row rows[] = {
      {{"imgpaint", "text.txt -o o.png --font IN"}, "pipe", notRegular},
      {{"imgpaint", "text.txt -o o.png --font IN"}, "/dev/zero", notRegular},
      {{"imgpaint", "text.txt -o o.png --font IN"}, "folder", folder},
      {{"imgpaint", "text.txt -o o.png --font IN"}, "dangling", " is missing"},
      {{"imgpaint", "text.txt -o o.png --font IN"}, "huge", tooLarge},
      {{"imgpaint", "text.txt -o o.png --font IN"}, "zeros.ttf", " is damaged, not the expected format"},
      {{"meex", "asm IN -o o.mee"}, "huge", " is larger than 4 MiB"},
      {{"meex", "asm IN -o o.mee"}, "folder", folder},
      {{"meex", "asm IN -o o.mee"}, "dangling", " is missing"},
      {{"flictool", "make o.flc --images IN"}, "pipe", notRegular},
      {{"flictool", "make o.flc --images IN"}, "folder", folder},
      {{"flictool", "make o.flc --images IN"}, "zeros.ttf", " is damaged, not the expected format"},
      {{"scenetool", "build scene.txt -o o.bin"}, "pipe", notRegular},
      {{"scenetool", "build scene.txt -o o.bin"}, "/dev/zero", notRegular},
      {{"scenetool", "build scene.txt -o o.bin"}, "folder", folder},
      {{"scenetool", "build scene.txt -o o.bin"}, "zeros.png", " is damaged, not the expected format"},
      {{"scenetool", "build scene.txt -o o.bin"}, "half.png", " is cut short"},
      {{"scenetool", "build scene.txt -o o.bin"}, "empty.png", " is cut short"},
      {{"fonttool", "IN --size 14 --name N --texture T --png o.png --lines o.meex"},
       "zeros.ttf",
       " is damaged, not the expected format"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command.tool) + " " + row.command.words + " with " + row.file);
    Command command = row.command;
    if (command.tool == std::string("scenetool")) {
      std::string scene = dir_.Read("scene.txt");
      const size_t at = scene.find("IN");
      if (at != std::string::npos) scene.replace(at, 2, row.file);
      ASSERT_TRUE(dir_.Write("scene.txt", scene));
    }
    const testkit::ToolRun run = Run(command, row.file);
    const std::string said = run.out + run.err;
    EXPECT_EQ(run.status, 1) << said.substr(0, 2000);
    EXPECT_NE(said.find(row.file + row.said), std::string::npos) << said.substr(0, 2000);
    if (command.tool == std::string("scenetool")) {
      ASSERT_TRUE(dir_.Write("scene.txt", "scene\ntexture T IN\nmaterial m texture T\nworld\nmesh box.obj material m\nend\n"));
    }
  }
}

// The game's names for files (either separator, any case) reach what a
// file names in turn: a model's meshes beside its description, a source's
// includes beside it.
TEST_F(HostilePaths, FilesNamedByGameNamesFindWhatTheyName) {
  ASSERT_EQ(mkdir((dir_.Path() + "/sub").c_str(), 0700), 0);
  ASSERT_TRUE(dir_.Write("sub/box.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
  ASSERT_TRUE(dir_.Write("sub/model.txt", "model\nmaterial m\nclump box\natomic root box.obj material m\nend\n"));
  ASSERT_TRUE(dir_.Write("sub/good.meex", ".include \"part.meex\"\nSTOP\n"));
  ASSERT_TRUE(dir_.Write("sub/part.meex", "; nothing but a comment\n"));
  const Command commands[] = {
      {"scenetool", "build 'SUB\\MODEL.TXT' -o o.bin"},
      {"scenetool", "build 'Sub/Model.txt' -o o.bin"},
      {"meex", "asm 'Sub/Good.MEEX' -o o.mee"},
      {"meex", "asm 'SUB\\GOOD.MEEX' -o o.mee"},
  };
  for (const Command& command : commands) {
    SCOPED_TRACE(std::string(command.tool) + " " + command.words);
    const testkit::ToolRun run = Run(command, "");
    EXPECT_EQ(run.status, 0) << (run.out + run.err).substr(0, 2000);
  }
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

// A surface's name becomes the name of its picture in OUTDIR: one that is
// not a plain file name would write elsewhere, and is refused with its line.
TEST_F(HostilePaths, SurfaceNamesThatLeaveTheFolderAreRefused) {
  ASSERT_EQ(mkdir((dir_.Path() + "/out").c_str(), 0700), 0);
  const char* const names[] = {"../escaped", "sub/inner", "..", ".", "a\\b", "c:d"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(dir_.Write("looks.txt", std::string("fine speckle 8 1,2,3 4,5,6\n") + name + " speckle 8 1,2,3 4,5,6\n"));
    const testkit::ToolRun run = Run(Command{"townview", "surfaces --looks looks.txt out"}, "");
    const std::string said = run.out + run.err;
    EXPECT_EQ(run.status, 1) << said;
    EXPECT_NE(said.find("looks.txt:2: the name \"" + std::string(name) + "\" is not a plain file name"), std::string::npos)
        << said;
    struct stat info;
    EXPECT_NE(stat((dir_.Path() + "/escaped.png").c_str(), &info), 0) << "nothing written outside OUTDIR";
    EXPECT_NE(stat((dir_.Path() + "/out/fine.png").c_str(), &info), 0) << "nothing written at all";
  }
}

// A data tree that holds none of what a tool draws gives no picture: exit
// 1, naming what is missing; the same tool over the built tree draws.
TEST_F(HostilePaths, ATreeWithNoGameDataDrawsNothing) {
  ASSERT_EQ(mkdir((dir_.Path() + "/empty").c_str(), 0700), 0);
  struct Row {
    Command command;
    int status;
    const char* said;
  };
  const Row rows[] = {
      {{"shopview", "shot --root empty --out shot.png"}, 1,
       "error: empty holds no shop: neither its scene (world\\zadodor_3dbits.scn) nor its data"},
      {{"menutest", GAMEDATA_DIR "/code.mee --root empty --screenshot shot.png"}, 1,
       "menutest: the root empty holds none of the program's"},
      {{"shopview", "shot --root " GAMEDATA_DIR " --out shot.png"}, 0, "scene=1 shop=1"},
      // A root named from the top of the disk, and one named from here.
      {{"menutest", GAMEDATA_DIR "/code.mee --root " GAMEDATA_DIR "/frontend --screenshot shot.png"}, 0, "page = "},
      {{"menutest", GAMEDATA_DIR "/code.mee --root tree/frontend --screenshot shot.png"}, 0, "page = "},
      // Pictures there but damaged are named so, not as missing.
      {{"menutest", GAMEDATA_DIR "/code.mee --root zeroed --screenshot shot.png"}, 1, "damaged, not the expected format"},
  };
  ASSERT_EQ(symlink(GAMEDATA_DIR, (dir_.Path() + "/tree").c_str()), 0);
  // Every file of the front end's folder, as many zero bytes as it had.
  ASSERT_EQ(std::system(("mkdir '" + dir_.Path() + "/zeroed' && cd '" GAMEDATA_DIR "/frontend' && for f in *; do "
                         "head -c $(stat -c %s \"$f\") /dev/zero > '" + dir_.Path() + "/zeroed/'\"$f\"; done")
                            .c_str()),
            0);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command.tool) + " " + row.command.words);
    unlink((dir_.Path() + "/shot.png").c_str());
    const testkit::ToolRun run = Run(row.command, "");
    const std::string said = run.out + run.err;
    EXPECT_EQ(run.status, row.status) << said.substr(0, 3000);
    EXPECT_NE(said.find(row.said), std::string::npos) << said.substr(0, 3000);
    if (std::string(row.command.words).find("zeroed") != std::string::npos) {
      EXPECT_EQ(said.find(".png: missing"), std::string::npos) << said.substr(0, 3000);
      EXPECT_EQ(said.find("the rest are missing"), std::string::npos) << said.substr(0, 3000);
    }
    struct stat info;
    EXPECT_EQ(stat((dir_.Path() + "/shot.png").c_str(), &info) == 0, row.status == 0) << "a picture only of a tree";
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
      {"waypoints missing", "data/waypoints.xml", false, "/data/waypoints.xml is missing"},
      {"fountain list cut", "data/fountainList.xml", true, "/data/fountainList.xml is cut short"},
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

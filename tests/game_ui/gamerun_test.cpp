// gamerun through its command line: the start-up it repeats, the entry
// point, the clock, what it prints, and its exit statuses.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/test_support/frontend_test_kit.h"
#include "base/test_support/temp_directory.h"
#include "tests/engine_core/program_run.h"

namespace {

// Runs the gamerun tool as a separate process on a small assembled program and compares its
// printed lines and exit status with fixed values. The fixture assembles the program below into a
// temporary game folder before a test body starts, Gamerun builds the shell command and splits the
// output, and the tests look up whole lines in the result. The start label is the plain start-up;
// the go label runs only when GO is asked for, and leaves marks in the text, price, money,
// language and quit lines.
const char* const kProgram = R"(
.header entry=start
.string 1 "ZADODORFUNCTIONS"
.string 2 "A \"quoted\" line"
.var "MONEY" float 2
.var "TXT" text 2
.entry "GO" go
start:
  MOV_R_I r0, 44
  INT_TEXT 1, 10, "ZADODORFUNCTIONS"
  MOV_V_R MONEY[1], r1
  STOP
go:
  APP_V_S TXT[1], "A \"quoted\" line"
  MOV_R_I r0, 15
  MOV_R_I r1, 2
  MOV_R_I r2, 777
  INT_TEXT 1, 10, "ZADODORFUNCTIONS"
  MOV_R_I r0, 9
  MOV_R_I r1, 0
  INT_TEXT 1, 10, "ZADODORFUNCTIONS"
  MOV_R_I r0, 5
  INT_TEXT 1, 10, "ZADODORFUNCTIONS"
  MOV_R_I r0, 48
  MOV_R_I r1, 7
  INT_TEXT 1, 10, "ZADODORFUNCTIONS"
  MOV_R_I r0, 21
  INT_TEXT 1, 10, "ZADODORFUNCTIONS"
  STOP
)";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ToolRun {
  // Starts at -1, which matches none of the statuses the tests expect (0, 1 and 2).
  int status = -1;
  std::vector<std::string> lines;
  // Compares whole lines, so "f1 = 9" is not satisfied by "f1 = 90" or by the same words inside a
  // longer line.
  bool Has(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }
};

ToolRun Gamerun(const std::string& arguments) {
  ToolRun run;
  std::string out;
  // The arguments go to the shell unquoted, which splits them at spaces. Standard error is dropped
  // so that messages there cannot mix with the lines being compared.
  run.status = testkit::RunCommand(std::string(GAMERUN_TOOL) + " " + arguments + " 2>/dev/null", &out);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

class GamerunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(AssembleProgramText(kProgram, &bytes, &error)) << error;
    // The assembled program is binary; building the string from a range keeps zero bytes that a C
    // string would stop at.
    ASSERT_TRUE(dir.Write("game/p.mee", std::string(bytes.begin(), bytes.end())));
    ASSERT_TRUE(dir.Write("game/data/recipies.xml", ReadFile(std::string(PILLWICK_ASSETS) + "/data/recipies.xml")));
    ASSERT_TRUE(dir.Write("game/data/advertisingData.xml",
                          ReadFile(std::string(PILLWICK_ASSETS) + "/data/advertisingData.xml")));
    // Two lessons, which StartUpOnly expects back as lessons=2.
    ASSERT_TRUE(dir.Write("game/data/lessons.xml", "<L><Lesson name=\"a\"/><Lesson name=\"b\"/></L>"));
    base = dir.Path() + "/game";
  }
  TempDirectory dir;
  std::string base;
};

}  // namespace

TEST_F(GamerunTest, StartUpOnly) {
  const ToolRun run = Gamerun(base + "/p.mee --root " + base);
  // Stops here on a failed run, which would otherwise report a long list of missing lines.
  ASSERT_EQ(run.status, 0);
  // The entry instruction ran: function 44 put the money (10000) in R1.
  const std::vector<std::string> expected = {
      "f0 = 44", "f1 = 10000", "Z = 1", "N = 0", "MONEY[1] = 10000", "money=10000", "option=0", "income=0",
      "outgoings=0", "marketing=0", "profit=0", "stock=12,12,12,12,12,12,12,12", "sold=0,0,0,0,0,0,0,0",
      "lost=0,0,0,0,0,0,0,0", "made=0,0,0,0,0,0,0,0", "carried=-1", "campaigns=-1,-1,-1,-1", "language=0",
      "lessons=2", "pointer=-1,-1,-1", "pointer_visible=0", "quit_message=0", "quit_request=0"};
  for (const std::string& line : expected) EXPECT_TRUE(run.Has(line)) << line;
}

TEST_F(GamerunTest, EntryPointWithTheClock) {
  const ToolRun run = Gamerun(base + "/p.mee --root " + base + " --entry GO --clock 2:09:30");
  ASSERT_EQ(run.status, 0);
  // The poster (10.00) started at (2 x 24 + 9) x 60 + 30 = 3450.
  const std::vector<std::string> expected = {
      "f1 = 9", "f2 = 30", "TXT[1] = \"A \\\"quoted\\\" line\"", "money=9000", "outgoings=1000",
      "marketing=1000", "profit=-1000", "campaigns=3450,-1,-1,-1", "language=7", "quit_message=1",
      "quit_request=0"};
  for (const std::string& line : expected) EXPECT_TRUE(run.Has(line)) << line;
  bool price = false;
  // The commas on both sides make 777 a whole entry in the middle of the list, so 1777 or 7770
  // would not pass.
  for (const std::string& line : run.lines) price = price || (line.rfind("price=", 0) == 0 && line.find(",777,") != std::string::npos);
  EXPECT_TRUE(price);
  // Without the clock there is no town: no campaign, R1 and R2 read 0.
  const ToolRun noTown = Gamerun(base + "/p.mee --root " + base + " --entry GO");
  ASSERT_EQ(noTown.status, 0);
  EXPECT_TRUE(noTown.Has("campaigns=-1,-1,-1,-1"));
  // The same entry point ran, but with no campaign started the 1000 was not taken: 10000 here
  // against 9000 above.
  EXPECT_TRUE(noTown.Has("money=10000"));
  EXPECT_FALSE(noTown.Has("f1 = 9"));
}

TEST_F(GamerunTest, ExitStatuses) {
  // Status 2 stands for a command line that cannot be understood, such as hour 25, a missing value
  // or a second program. Status 1 stands for a well-formed command whose files or entry point
  // cannot be used.
  const struct {
    std::string arguments;
    int status;
  } rows[] = {
      {"", 2},
      {base + "/p.mee --clock 1:25:00 --root " + base, 2},
      {base + "/p.mee --clock x --root " + base, 2},
      {base + "/p.mee --root", 2},
      {base + "/p.mee --bogus", 2},
      {base + "/p.mee " + base + "/p.mee", 2},
      {base + "/p.mee --root " + dir.Path(), 1},         // no recipes there
      {base + "/missing.mee --root " + base, 1},          // no program
      {base + "/data/lessons.xml --root " + base, 1},     // not a program
      {base + "/p.mee --root " + base + " --entry NONE", 1},  // no such entry point
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    EXPECT_EQ(Gamerun(row.arguments).status, row.status);
  }
}

// menutest through its command line: a program with a button and a label
// is clicked headless, and the tool's report is compared line by line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/test_support/frontend_test_kit.h"
#include "base/test_support/temp_directory.h"
#include "tests/engine_core/program_run.h"

namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

ToolRun RunTool(const std::string& arguments) {
  ToolRun run;
  run.status = testkit::RunCommand(std::string(MENUTEST_TOOL) + " " + arguments + " 2>/dev/null", &run.out);
  return run;
}

const char* const kProgram = R"(
.header entry=start
.string 1 "P"
.string 2 "x"
.objevent "ONCLICK" 0
.var "CLICKS" int 1
.var "NAME" text 2
.object "P@OK" x=10 y=10 width=100 height=40 events=3/draw:7/click
.object "P@LABEL" x=10 y=60 width=100 height=20 flags=1 text=0 events=3/label
.page "P" child=P@OK child=P@LABEL
start:
  MOV_P_I P@OK.43, 1
  INT_PAGE 1, 0, P
  MOV_R_I r3, 2.5
  SETS_V_P NAME[1], P@LABEL.31
  STOP
draw:
  INT_OBJ 2, 1, P@OK
  RET
label:
  INT_OBJ 2, 2, P@LABEL
  RET
click:
  INC_V CLICKS
  APP_V_S NAME, "x"
  RET
)";

class MenuTestTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(AssembleProgramText(kProgram, &bytes, &error)) << error;
    ASSERT_TRUE(dir.Write("code.mee", std::string(bytes.begin(), bytes.end())));
    ASSERT_TRUE(dir.Write("estrings.mee", std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x06\x00\x00\x00K\x00Hello\x00", 20)));
    path = dir.Path() + "/code.mee";
  }
  TempDirectory dir;
  std::string path;
};

TEST_F(MenuTestTool, ClicksAndReports) {
  const ToolRun run = RunTool(path + " --strings " + dir.Path() + "/estrings.mee --hit 50,30 --hit 50,70 --click 50,30 "
                                     "--show P@LABEL.31 --show P@OK.1 --down --down --up --move 500,500 --down");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "hit 50,30 = P@OK\n"
            "hit 50,70 = -\n"
            "P@LABEL.31 = \"Hello\"\n"
            "P@OK.1 = 10\n"
            "f3 = 2.5\n"
            "Z = 0\n"
            "N = 0\n"
            "CLICKS[0] = 2\n"
            "NAME[0] = \"xx\"\n"
            "NAME[1] = \"Hello\"\n"
            "page = P\n"
            "quads = 1\n"
            "texts = 1\n");
}

TEST_F(MenuTestTool, CommandLineErrors) {
  const struct {
    const char* arguments;
    int status;
  } rows[] = {
      {"", 2},
      {"--frames", 2},
      {"PROGRAM --frames x", 2},
      {"PROGRAM --move 1", 2},
      {"PROGRAM --show P@OK", 2},
      {"PROGRAM --bogus", 2},
      {"PROGRAM --show NOSUCH.1", 2},
      {"PROGRAM --frames 3", 0},
      {"/no/such/file.mee", 1},
      {"PROGRAM --strings /no/such/strings.mee", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    std::string arguments = row.arguments;
    const size_t at = arguments.find("PROGRAM");
    if (at != std::string::npos) arguments.replace(at, 7, path);
    EXPECT_EQ(RunTool(arguments).status, row.status);
  }
  ASSERT_TRUE(dir.Write("bad.mee", "MEEX but not really"));
  EXPECT_EQ(RunTool(dir.Path() + "/bad.mee").status, 1);
  EXPECT_EQ(RunTool("--help").status, 0);
}

// The PNG's size from its header (big-endian width and height after the
// signature and the IHDR chunk's length and type).
bool PngSize(const std::string& bytes, uint32_t* width, uint32_t* height) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  auto word = [&bytes](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 | static_cast<uint8_t>(bytes[at + 3]);
  };
  *width = word(16);
  *height = word(20);
  return true;
}

TEST_F(MenuTestTool, Screenshots) {
  // The same run and report, drawn on the engine and written out.
  const ToolRun run = RunTool(path + " --root " + dir.Path() + " --click 50,30 --screenshot " + dir.Path() + "/shot.png");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("CLICKS[0] = 1\n"), std::string::npos);
  EXPECT_NE(run.out.find("quads = 1\n"), std::string::npos);
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(PngSize(dir.Read("shot.png"), &width, &height));
  EXPECT_EQ(width, 1024u);
  EXPECT_EQ(height, 768u);
  // No action: one frame is drawn for the picture.
  EXPECT_EQ(RunTool(path + " --screenshot " + dir.Path() + "/still.png").status, 0);
  EXPECT_TRUE(PngSize(dir.Read("still.png"), &width, &height));

  // A file that cannot be written: status 1 and one line on standard error.
  const std::string command =
      std::string(MENUTEST_TOOL) + " " + path + " --screenshot " + dir.Path() + "/no/such/dir/x.png 2>&1 >/dev/null";
  std::string err;
  EXPECT_EQ(testkit::RunCommand(command, &err), 1);
  // Before it the run names the data it went without (this folder has no
  // common.tdb).
  const std::string line = "menutest: unable to write " + dir.Path() + "/no/such/dir/x.png\n";
  ASSERT_GE(err.size(), line.size()) << err;
  EXPECT_EQ(err.substr(err.size() - line.size()), line);
}

}  // namespace

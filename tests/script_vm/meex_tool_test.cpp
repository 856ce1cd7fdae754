// The meex tool through its command line: assemble, run (the output format
// and the exit status), disassemble and strings files, in a scratch folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "base/test_support/temp_directory.h"
#include "tests/engine_core/program_run.h"

namespace {

// Runs the meex binary as a child process and judges it by what a user would see: the exit status,
// standard output, the error text and the files it leaves. Each test writes its sources into the
// scratch folder, calls Meex on them and compares the captured text or the bytes read back. The
// file "stderr" in that folder is shared by the calls in a test and holds only the latest one's
// errors, so it has to be read before the next call.
class MeexToolTest : public ::testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body. With an empty folder name,
  // Path("p.txt") would give "/p.txt", in the root of the file system.
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
  }
  
  // The result goes into command lines without quotes, so names must hold no spaces or shell
  // characters.
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  // The temporary stream is closed at the end of the statement, so the whole text is on disk
  // before meex reads it. An existing file is replaced, but a missing folder is not created.
  void Write(const char* name, const std::string& text) const { std::ofstream(Path(name), std::ios::binary) << text; }
  // A file that cannot be opened reads as the empty string, so two missing files would compare
  // equal. Assert the exit status of the call that makes a file before comparing it.
  std::string ReadBack(const char* name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Runs meex with the arguments; standard output into *out, standard error
  // into the file "stderr". Answers the exit status.
  int Meex(const std::string& arguments, std::string* out = nullptr) const {
    const std::string command = std::string(MEEX_TOOL) + " " + arguments + " 2>" + Path("stderr");
    std::string text;
    const int status = testkit::RunCommand(command, &text);
    if (out != nullptr) *out = text;
    return status;
  }

  TempDirectory temp_;
  std::string dir_;
};

// Instructions are numbered from 0 across both entry points: "start" holds 0 to 7 and "other" 8 to
// 11. The JMP is therefore instruction 7 of the expected fault line, and an instruction added
// above it changes that number.
const char kProgram[] = R"(
.header entry=start
.var "T" text 1
.var "F" float 1
.string 0 "LIB"
.entry "OTHER" other
start:
    MOV_R_I r1, 29
    MOV_R_I r2, 3
    MOV_R_I r5, -0      ; zero: not printed
    INT_TEXT 1, 10, "LIB"
    INT_I 0, 7, 2.5
    CMP_R_R r2, r1
    MOV_R_I r63, 0.125
    JMP @99             ; a fault line, after the flags
other:
    SETS_V_T T, t#0
    MOV_V_NUMTEXT F, T
    MOV_R_V r4, F
    STOP
)";

TEST_F(MeexToolTest, AssemblesAndRunsWithTheDocumentedOutput) {
  Write("p.txt", kProgram);
  ASSERT_EQ(0, Meex("asm " + Path("p.txt") + " -o " + Path("p.mee")));
  std::string out;
  EXPECT_EQ(0, Meex("run " + Path("p.mee"), &out));
  // A script fault still exits with 0 and is reported on standard output, last. N = 1 comes from
  // comparing r2 = 3 with r1 = 29, and the registers that hold zero are left out.
  EXPECT_EQ(
      "interrupt text \"LIB\" group 1 function 10\n"
      "interrupt number 2.5 group 0 function 7\n"
      "f1 = 29\nf2 = 3\nf63 = 0.125\n"
      "Z = 0\nN = 1\n"
      "script fault at instruction 7: jump target 99 outside the code\n",
      out);

  // a named entry point instead of the entry instruction, with a strings file
  Write("s.txt", "\"PRICE\" \"12.5 pounds\"\n\"K\" \"tab\\there\"\n");
  ASSERT_EQ(0, Meex("strings " + Path("s.txt") + " -o " + Path("estrings.mee")));
  EXPECT_EQ(0, Meex("run " + Path("p.mee") + " --strings " + Path("estrings.mee") + " --entry OTHER", &out));
  // t#0 is the first text of the strings file, "12.5 pounds", and its leading number ends up in
  // r4. No f1 or f2 line appears, because "start" did not run.
  EXPECT_EQ("f4 = 12.5\nZ = 0\nN = 0\n", out);
  EXPECT_EQ(1, Meex("run " + Path("p.mee") + " --entry NOPE", &out));
  // the strings are in place before the entry instruction runs
  Write("q.txt", ".header entry=s\n.var \"T\" text 1\n.var \"F\" float 1\ns:\nSETS_V_T T, t#0\n"
                 "MOV_V_NUMTEXT F, T\nMOV_R_V r2, F\nSTOP\n");
  ASSERT_EQ(0, Meex("asm " + Path("q.txt") + " -o " + Path("q.mee")));
  EXPECT_EQ(0, Meex("run " + Path("q.mee") + " --strings " + Path("estrings.mee"), &out));
  EXPECT_EQ("f2 = 12.5\nZ = 0\nN = 0\n", out);

  // the strings file prints back to its source
  EXPECT_EQ(0, Meex("strings --dump " + Path("estrings.mee"), &out));
  // The comparison is byte for byte, so s.txt has to be written just as the dump prints it, with
  // the tab as a backslash and a t.
  EXPECT_EQ(ReadBack("s.txt"), out);
}

TEST_F(MeexToolTest, DisassemblyAssemblesToTheSameFile) {
  Write("p.txt", kProgram);
  ASSERT_EQ(0, Meex("asm " + Path("p.txt") + " -o " + Path("p.mee")));
  std::string text;
  ASSERT_EQ(0, Meex("disasm " + Path("p.mee"), &text));
  Write("q.txt", text);
  ASSERT_EQ(0, Meex("asm " + Path("q.txt") + " -o " + Path("q.mee")));
  // Compares the assembled bytes, not the two source texts, which may differ in layout and
  // comments.
  EXPECT_EQ(ReadBack("p.mee"), ReadBack("q.mee"));
}

TEST_F(MeexToolTest, FilesThatDoNotLoadExitWithOneAndTheError) {
  const struct {
    const char* label;
    // A std::string with an explicit length, because the second row contains zero bytes that a C
    // string would end at.
    std::string bytes;
    // Looked for anywhere in the error output, so a row may give just part of the message.
    const char* error;
  } rows[] = {
      {"not a program", "hello", "bad.mee is damaged, not the expected format (not a menu executable, or cut short"},
      {"another version", std::string("MEEX\x02\x01", 6) + std::string(70, '\0'),
       "bad.mee is damaged, not the expected format (made for another run-time version)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Write("bad.mee", row.bytes);
    std::string out;
    EXPECT_EQ(1, Meex("run " + Path("bad.mee"), &out));
    EXPECT_EQ("", out);
    // Has to come before the disasm call, which overwrites the "stderr" file.
    EXPECT_NE(std::string::npos, ReadBack("stderr").find(row.error)) << ReadBack("stderr");
    EXPECT_EQ(1, Meex("disasm " + Path("bad.mee")));
  }
  EXPECT_EQ(1, Meex("run " + Path("missing.mee")));
  Write("broken.txt", "MOV_R_X r1, 1\n");
  EXPECT_EQ(1, Meex("asm " + Path("broken.txt") + " -o " + Path("x.mee")));
  EXPECT_NE(0, Meex("frobnicate"));
  std::string help;
  EXPECT_EQ(0, Meex("--help", &help));
  EXPECT_NE(std::string::npos, help.find("meex run FILE.mee"));
}

// A second declaration of a texture number, a variable or a function would
// leave the program reaching only one of them: asm refuses it, naming the
// file and line of both (the first here in an included file).
TEST_F(MeexToolTest, ANumberOrNameDeclaredTwiceIsRefusedNamingBothLines) {
  const struct {
    const char* first;
    const char* second;
    // The message gives the number in decimal, so 0x2 and 2 count as the same texture. Numbers and
    // names clash only within one kind: a variable and a function may both be "X", and two
    // textures may share a picture.
    const char* said;  // empty: both are kept
  } rows[] = {
      {".texture 2 \"PAGE2\"", ".texture 2 \"NEWPICTURE\"", "texture 2 is declared twice"},
      {".texture 2 \"PAGE2\"", ".texture 0x2 \"NEWPICTURE\"", "texture 2 is declared twice"},
      {".var \"X\" int 1", ".var \"X\" float 1", "variable \"X\" is declared twice"},
      {".function \"F\" start", ".function \"F\" start", "function \"F\" is declared twice"},
      {".texture 2 \"PAGE2\"", ".texture 3 \"PAGE2\"", ""},
      {".var \"X\" int 1", ".function \"X\" start", ""},
      {".var \"X\" int 1", ".var \"Y\" int 1", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.first) + " / " + row.second);
    Write("names.inc", std::string("; the names\n") + row.first + "\n");
    Write("p.txt", std::string(".include \"names.inc\"\n.header entry=start\n") + row.second + "\nstart:\nSTOP\n");
    const int status = Meex("asm " + Path("p.txt") + " -o " + Path("p.mee"));
    const std::string said = ReadBack("stderr");
    if (*row.said == '\0') {
      EXPECT_EQ(0, status) << said;
      continue;
    }
    EXPECT_EQ(1, status);
    EXPECT_NE(std::string::npos, said.find(row.said)) << said;
    EXPECT_NE(std::string::npos, said.find("p.txt:3")) << said;
    EXPECT_NE(std::string::npos, said.find("names.inc:2")) << said;
  }
}

TEST_F(MeexToolTest, DebugAssemblyAnswersSourcePositions) {
  // Lines count from 1 and include comments, blank lines and directives.
  const char source[] =
      ".header entry=s\n"           // 1
      "s:\n"                        // 2
      "    MOV_R_I r0, 1\n"         // 3: instruction 0
      "\n"                          // 4
      "    ; a comment\n"           // 5
      "    ADD_R_I r0, 2\n"         // 6: instruction 1
      ".string 0 \"X\"\n"           // 7
      "    .raw 0100000000000000000000000000000000000000\n";  // 8: instruction 2
  // Write does not create folders, so this one must exist first.
  ASSERT_EQ(0, std::system(("mkdir -p " + Path("sub/dir")).c_str()));
  // The expected position shows what is kept of this path: the folder is dropped and the file name
  // is cut to its first 31 characters.
  Write("sub/dir/a_source_file_with_a_long_name_indeed.txt", source);
  Write("short.txt", source);
  ASSERT_EQ(0, Meex("asm --debug " + Path("sub/dir/a_source_file_with_a_long_name_indeed.txt") + " -o " +
                    Path("long.mee")));
  ASSERT_EQ(0, Meex("asm --debug " + Path("short.txt") + " -o " + Path("short.mee")));
  ASSERT_EQ(0, Meex("asm " + Path("short.txt") + " -o " + Path("plain.mee")));
  // a flag with a table that does not hold together
  Write("bad.txt", std::string(source) + ".header entry=s debug=1\n.trailer 05000000\n");
  // Assembled without --debug, so the flag and the trailer come from the source alone. asm accepts
  // them; it is "where" that answers "no position".
  ASSERT_EQ(0, Meex("asm " + Path("bad.txt") + " -o " + Path("bad.mee")));

  const struct {
    const char* file;
    const char* index;
    // 0 for a position found, 1 for no position or a file that is missing, 2 for an index that is
    // not a whole number from 0 to 4294967295. Index 3 is the first past the program's three
    // instructions.
    int status;
    const char* out;
  } rows[] = {
      {"short.mee", "0", 0, "short.txt:3\n"},
      {"short.mee", "1", 0, "short.txt:6\n"},
      {"short.mee", "2", 0, "short.txt:8\n"},
      {"short.mee", "3", 1, "no position\n"},
      {"short.mee", "4294967295", 1, "no position\n"},
      {"long.mee", "1", 0, "a_source_file_with_a_long_name_:6\n"},
      {"plain.mee", "0", 1, "no position\n"},
      {"bad.mee", "0", 1, "no position\n"},
      {"short.mee", "-1", 2, ""},
      {"short.mee", "1x", 2, ""},
      {"short.mee", "4294967296", 2, ""},
      {"missing.mee", "0", 1, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " " + row.index);
    std::string out;
    EXPECT_EQ(row.status, Meex(std::string("where ") + Path(row.file) + " " + row.index, &out));
    EXPECT_EQ(row.out, out);
  }
  // the table changes nothing of what the program does
  std::string plainRun, debugRun, badRun;
  EXPECT_EQ(0, Meex("run " + Path("plain.mee"), &plainRun));
  EXPECT_EQ(0, Meex("run " + Path("short.mee"), &debugRun));
  EXPECT_EQ(0, Meex("run " + Path("bad.mee"), &badRun));
  // f0 = 3 is the 1 loaded by instruction 0 plus the 2 added by instruction 1.
  EXPECT_EQ("f0 = 3\nZ = 1\nN = 0\n", plainRun);
  EXPECT_EQ(plainRun, debugRun);
  EXPECT_EQ(plainRun, badRun);
  std::string text;
  ASSERT_EQ(0, Meex("disasm " + Path("short.mee"), &text));
  // The source of short.mee never mentions debug=1; the flag comes from the --debug option, and
  // disasm shows it in the text.
  EXPECT_NE(std::string::npos, text.find("debug=1"));
}

}  // namespace

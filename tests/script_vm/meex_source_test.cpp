// The meex assembler's source forms (.include, .const, .macro, undeclared
// pool texts) through its command line: each source against a flattened
// twin written by hand, byte for byte; the error lines; the depfile; the
// warning for lower-case stored names. Runs in a scratch folder, with
// paths relative to it so that messages read as a user would see them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "tests/engine_core/program_run.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Drives the built tool as a child process on small sources and judges it by exit status, standard
// error and the files it leaves behind. A test writes its inputs with Write, runs a command with
// Meex, then checks the results with ReadBack or Exists; the helpers are const and pass state to
// each other only through files under dir_. SetUp has to fill dir_ before any helper is used.
// googletest builds a new fixture for each test, so files carry over only between the rows of one
// table, and tables that could be misled by leftovers empty the folder before each row.
class MeexSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
  }
  
  // The name is relative to the scratch folder. Its folder part goes through the shell unquoted,
  // so folder names must be plain words; the file part goes straight to the stream and may hold a
  // space, as "src/page one.meex" does.
  void Write(const std::string& name, const std::string& text) const {
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) std::system(("mkdir -p " + dir_ + "/" + name.substr(0, slash)).c_str());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a later command can read the file. An existing file is truncated, which lets rows reuse
    // main.meex.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  void Write(const Files& files) const {
    for (const auto& f : files) Write(f.first, f.second);
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file. Two missing
  // outputs would therefore compare equal, so check the exit status of the runs before comparing
  // what they wrote.
  std::string ReadBack(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const {
    struct stat st;
    return stat((dir_ + "/" + name).c_str(), &st) == 0;
  }
  // Runs meex in the scratch folder; standard output into *out, standard
  // error into *err. Answers the exit status.
  int Meex(const std::string& arguments, std::string* out = nullptr, std::string* err = nullptr) const {
    // The cd makes the arguments, and so the paths in messages, relative to the scratch folder. It
    // also means MEEX_TOOL must still resolve from there, so a path relative to the build folder
    // would not work. Standard error goes to a file to keep it apart from the text that RunCommand
    // hands back.
    const std::string command =
        "cd " + dir_ + " && " + std::string(MEEX_TOOL) + " " + arguments + " 2>" + dir_ + "/stderr.txt";
    std::string text;
    const int status = testkit::RunCommand(command, &text);
    if (out != nullptr) *out = text;
    // Each run truncates stderr.txt, so the text has to be fetched before the next call.
    if (err != nullptr) *err = ReadBack("stderr.txt");
    return status;
  }

  TempDirectory temp_;
  std::string dir_;
};

TEST_F(MeexSourceTest, SourcesAssembleLikeTheirFlattenedTwins) {
  // Numbers behind the second row: N is 4, so W is (4 + 2) * -3 / 2 = -9 and HALF is 1 / 4 = 0.25,
  // a fraction rather than an integer division; ID is 0x10 - 1 = 15. In the first row b.meex is
  // named from pages/a.meex and found beside it in pages, while gen.meex is in neither source
  // folder and needs the -I option.
  const struct {
    const char* label;
    Files files;           // main.meex first, then what it includes
    const char* options;   // before the source name
    // Must spell out what the tool is expected to work out. In the last row ids 0 and 2 are
    // declared, so "TABBAR", used first by the object, takes 1; "B" skips the taken 2 and gets 3;
    // "TWO" reuses its declared 2; "C" gets 4, and the second "B" is 3 again.
    const char* twin;
  } rows[] = {
      {"includes beside the file, from its folder, and under -I",
       {{"main.meex", ".include \"pages/a.meex\"\n.header entry=s\ns:\n    MOV_R_I r1, 2\n    STOP\n"},
        {"pages/a.meex", ".var \"A\" float 1\n.include \"b.meex\"\n.include \"gen.meex\"\n"},
        {"pages/b.meex", ".var \"B\" int 3\n"},
        {"out/gen.meex", ".font \"F\" \"FONTTEX\"\n  .fontdata 7172 00004041\n"}},
       "-I out",
       ".var \"A\" float 1\n.var \"B\" int 3\n.font \"F\" \"FONTTEX\"\n  .fontdata 7172 00004041\n"
       ".header entry=s\ns:\n    MOV_R_I r1, 2\n    STOP\n"},
      {"constants in operands, directives and fields",
       {{"main.meex",
         ".const N 4\n.const W (N + 2) * -3 / 2\n.const HALF 1 / N\n.const ID 0x10 - 1\n"
         ".header custom=N entry=s\n.string ID \"TEXT\"\n.var \"V\" float N number=ID\n"
         ".object \"O\" x=W width=HALF custom=N number=ID\n.texture ID \"TEX\" value=N\n"
         "s:\n    MOV_R_I r1, W\n    MOV_R_I r2, HALF\n    MOV_R_V r3, V[N]\n    BIND_T g0, t#N\n    BIND_S g1, s#ID\n"
         "    STOP\n"}},
       "",
       ".header custom=4 entry=s\n.string 15 \"TEXT\"\n.var \"V\" float 4 number=15\n"
       ".object \"O\" x=-9 width=0.25 custom=4 number=15\n.texture 15 \"TEX\" value=4\n"
       "s:\n    MOV_R_I r1, -9\n    MOV_R_I r2, 0.25\n    MOV_R_V r3, V[4]\n    BIND_T g0, t#4\n    BIND_S g1, s#15\n"
       "    STOP\n"},
      {"macros: parameters, fresh labels, nesting, commas in quotes and brackets",
       {{"main.meex",
         ".var \"V\" float 4\n.string 0 \"A, B\"\n"
         ".macro WAIT reg\nL\\@:\n    SUB_R_I \\reg, 1\n    JGT L\\@\n.endm\n"
         ".macro LOAD reg, elem, text\n    MOV_R_V \\reg, \\elem\n    WAIT \\reg\n    INT_TEXT 1, 10, \\text\n.endm\n"
         ".header entry=s\ns:\n    LOAD r1, V[2], \"A, B\"\n    LOAD r2, V{0:3}, \"A, B\"\n    STOP\n"}},
       "",
       ".var \"V\" float 4\n.string 0 \"A, B\"\n.header entry=s\ns:\n"
       "    MOV_R_V r1, V[2]\nw0:\n    SUB_R_I r1, 1\n    JGT w0\n    INT_TEXT 1, 10, \"A, B\"\n"
       "    MOV_R_V r2, V{0:3}\nw1:\n    SUB_R_I r2, 1\n    JGT w1\n    INT_TEXT 1, 10, \"A, B\"\n    STOP\n"},
      {"undeclared pool texts take the lowest free ids in order of first use",
       {{"main.meex",
         ".string 0 \"ZERO\"\n.string 2 \"TWO\"\n.object \"O\" class=\"TABBAR\"\n.header entry=s\ns:\n"
         "    INT_TEXT 1, 10, \"B\"\n    INT_TEXT 1, 10, \"TWO\"\n    INT_TEXT 1, 10, \"C\"\n"
         "    INT_TEXT 1, 10, \"B\"\n    STOP\n"}},
       "",
       ".string 0 \"ZERO\"\n.string 2 \"TWO\"\n.string 1 \"TABBAR\"\n.string 3 \"B\"\n.string 4 \"C\"\n"
       ".object \"O\" class=s#1\n.header entry=s\ns:\n"
       "    INT_TEXT 1, 10, s#3\n    INT_TEXT 1, 10, s#2\n    INT_TEXT 1, 10, s#4\n    INT_TEXT 1, 10, s#3\n"
       "    STOP\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Rows share one folder, so an include or a main.mee left by an earlier row could otherwise
    // make this one pass.
    std::system(("rm -rf " + dir_ + "/*").c_str());
    Write(row.files);
    Write("twin.meex", row.twin);
    std::string err;
    ASSERT_EQ(0, Meex(std::string("asm ") + row.options + " main.meex -o main.mee", nullptr, &err)) << err;
    // Checked before the twin's run overwrites err: a correct source must assemble without
    // warnings too.
    EXPECT_EQ("", err);
    ASSERT_EQ(0, Meex("asm twin.meex -o twin.mee", nullptr, &err)) << err;
    // The twin calls its labels w0 and w1 where the macro makes them from L\@, so equal bytes also
    // show that label names leave no trace in a file assembled without --debug.
    EXPECT_EQ(ReadBack("twin.mee"), ReadBack("main.mee"));
    // and the file still prints to a text that gives it back
    std::string text;
    ASSERT_EQ(0, Meex("disasm main.mee", &text));
    Write("again.meex", text);
    ASSERT_EQ(0, Meex("asm again.meex -o again.mee"));
    EXPECT_EQ(ReadBack("main.mee"), ReadBack("again.mee"));
  }
}

TEST_F(MeexSourceTest, ErrorsNameTheLineAndWriteNothing) {
  // Some rows pin down where an error is reported. A macro without .endm is blamed on its .macro
  // line, not on the end of the file. Repeating a constant is refused even with the same value. In
  // the row with two files, OUTER's body at m.meex:5 passes r1, 4 and 3 to SET, which takes two,
  // and the trail then gives the outer call at main.meex:3.
  const struct {
    const char* label;
    Files files;
    const char* error;
  } rows[] = {
      {"undefined label", {{"main.meex", ".header entry=s\ns:\n    JMP nowhere\n"}},
       "main.meex:3: undefined label 'nowhere'\n"},
      {"undefined entry label", {{"main.meex", "\n.header entry=nowhere\n"}},
       "main.meex:2: unknown entry label 'nowhere'\n"},
      {"undefined constant in an expression", {{"main.meex", ".const A 1\n.const B A + C\n"}},
       "main.meex:2: undefined constant 'C'\n"},
      {"undefined constant as an operand", {{"main.meex", ".const A 1\n    MOV_R_I r0, B\n"}},
       "main.meex:2: undefined constant 'B'\n"},
      {"division by zero", {{"main.meex", ".const A 2\n.const B 1 / (A - 2)\n"}},
       "main.meex:2: division by zero in constant expression\n"},
      {"redefined constant", {{"main.meex", ".const A 2\n.const A 2\n"}}, "main.meex:2: constant 'A' redefined\n"},
      {"not whole where an integer is needed", {{"main.meex", ".const A 2.5\n.object \"O\" custom=A\n"}},
       "main.meex:2: 'custom' needs a whole number, found '2.5'\n"},
      {"not whole as a directive count", {{"main.meex", ".const A 2.5\n.var \"V\" float A\n"}},
       "main.meex:2: '2.5' is not a whole number\n"},
      {"too many macro arguments, inside a macro",
       {{"main.meex", ".include \"m.meex\"\n\n    OUTER 4\n"},
        {"m.meex", ".macro SET reg, value\n    MOV_R_I \\reg, \\value\n.endm\n"
                   ".macro OUTER v\n    SET r1, \\v, 3\n.endm\n"}},
       "m.meex:5: macro 'SET' takes 2 arguments, given 3\n  in macro OUTER called at main.meex:3\n"},
      {"too few macro arguments", {{"main.meex", ".macro SET reg, value\n.endm\n    SET r1\n"}},
       "main.meex:3: macro 'SET' takes 2 arguments, given 1\n"},
      {"an error in a macro body names both places",
       {{"main.meex", ".macro BAD\n    MOV_R_X r1, 1\n.endm\n\n    BAD\n"}},
       "main.meex:2: unknown instruction 'MOV_R_X'\n  in macro BAD called at main.meex:5\n"},
      {"macro named as an opcode", {{"main.meex", ".macro STOP\n.endm\n"}},
       "main.meex:1: macro 'STOP' names an opcode\n"},
      {"macro named as a directive", {{"main.meex", ".macro object\n.endm\n"}},
       "main.meex:1: macro 'object' names a directive\n"},
      {"macro without .endm", {{"main.meex", "\n.macro M\n    STOP\n"}}, "main.meex:2: macro without .endm\n"},
      {"include cycle through another file",
       {{"main.meex", ".include \"a.meex\"\n"}, {"a.meex", "\n.include \"main.meex\"\n"}},
       "a.meex:2: include cycle: 'main.meex' is already being read\n"},
      {"file including itself", {{"main.meex", ".include \"main.meex\"\n"}},
       "main.meex:1: include cycle: 'main.meex' is already being read\n"},
      {"unreadable include", {{"main.meex", "\n\n.include \"missing.meex\"\n"}},
       "main.meex:3: cannot read included file 'missing.meex': it is missing\n"},
      {"unterminated text", {{"main.meex", ".string 0 \"open\n"}}, "main.meex:1: unterminated text\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::system(("rm -rf " + dir_ + "/*").c_str());
    Write(row.files);
    std::string err;
    // A depfile is asked for in each row so that the checks below can show a failed run leaves
    // neither output.
    EXPECT_EQ(1, Meex("asm --deps main.d main.meex -o main.mee", nullptr, &err));
    // The whole of standard error is compared, so a second message following from the first would
    // fail the row.
    EXPECT_EQ(row.error, err);
    EXPECT_FALSE(Exists("main.mee"));
    EXPECT_FALSE(Exists("main.d"));
  }
}

// Each limit is tried at its last allowed depth and one past it. The main file is not counted as a
// level: 16 includes deep means main.meex plus i1 to i16.
TEST_F(MeexSourceTest, NestingLimits) {
  const struct {
    const char* label;
    int levels;       // files included below main, or macro calls nested
    bool macros;
    int status;
  } rows[] = {
      {"16 includes deep", 16, false, 0},
      {"17 includes deep", 17, false, 1},
      {"64 macro calls deep", 64, true, 0},
      {"65 macro calls deep", 65, true, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::system(("rm -rf " + dir_ + "/*").c_str());
    std::string main;
    if (row.macros) {
      // M1 calls M2 ... calls Mn, which holds one instruction
      for (int i = row.levels; i >= 1; --i) {
        main += ".macro M" + std::to_string(i) + "\n";
        // With 64 levels, M64 holds the STOP and M1 to M63 each call the next, so the call in the
        // main text is depth 1 and M64 is depth 64.
        main += i == row.levels ? "    STOP\n" : "    M" + std::to_string(i + 1) + "\n";
        main += ".endm\n";
      }
      main += "    M1\n";
    } else {
      main = ".include \"i1.meex\"\n";
      for (int i = 1; i <= row.levels; ++i)
        Write("i" + std::to_string(i) + ".meex",
              i == row.levels ? "    STOP\n" : ".include \"i" + std::to_string(i + 1) + ".meex\"\n");
    }
    Write("main.meex", main);
    std::string err;
    EXPECT_EQ(row.status, Meex("asm main.meex -o main.mee", nullptr, &err)) << err;
    if (row.status == 0) {
      std::string text;
      ASSERT_EQ(0, Meex("disasm main.mee", &text));
      // STOP stands only in the innermost macro or file, so finding it in the listing proves the
      // whole chain was followed.
      EXPECT_NE(std::string::npos, text.find("    STOP\n")) << text;
    } else {
      EXPECT_NE(std::string::npos, err.find(row.macros ? "macros nest more than 64 deep" : "includes nest more than 16 deep"))
          << err;
      EXPECT_FALSE(Exists("main.mee"));
    }
  }
}

TEST_F(MeexSourceTest, SourcesThatWouldGrowWithoutEndAreRefused) {
  // M1 calls M2 twice, ... M20 holds one instruction: 2^19 expansions.
  std::string doubling;
  // Only 20 calls deep, well under the nesting limit of 64, so it takes the limit on the total
  // number of expansions to stop this source.
  for (int i = 20; i >= 1; --i) {
    const std::string next = "M" + std::to_string(i + 1);
    doubling += ".macro M" + std::to_string(i) + "\n" + (i == 20 ? "    STOP\n" : "    " + next + "\n    " + next + "\n") +
                ".endm\n";
  }
  doubling += "    M1\n";
  // Each level doubles its argument: a line of 2^30 characters.
  std::string widening;
  // The argument starts as "ab" and \x\x joins two copies without a comma, so it stays a single
  // argument: W2 gets 4 characters, W3 gets 8, and W16 would get 65536, which with the rest of its
  // line passes the limit. Neither the depth nor the count of expansions comes near its own limit
  // here.
  for (int i = 30; i >= 1; --i) {
    widening += ".macro W" + std::to_string(i) + " x\n" +
                (i == 30 ? "    INT_TEXT 1, 10, \"\\x\"\n" : "    W" + std::to_string(i + 1) + " \\x\\x\n") + ".endm\n";
  }
  widening += "    W1 ab\n";
  const struct {
    const char* label;
    std::string source;
    const char* error;
  } rows[] = {
      {"expansions doubling at each level", doubling, "more than 100000 macro expansions"},
      {"a line doubling at each level", widening, "grows beyond 65536 characters"},
      {"an include of a device", ".include \"/dev/zero\"\n", "main.meex:1: cannot read included file '/dev/zero'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // No cleanup is needed between these rows: main.meex is overwritten and each row expects no
    // main.mee to be left.
    Write("main.meex", row.source);
    std::string err;
    EXPECT_EQ(1, Meex("asm main.meex -o main.mee", nullptr, &err));
    // Only a fragment is looked for, and the failure text is cut to 400 characters because these
    // sources can produce very long messages.
    EXPECT_NE(std::string::npos, err.find(row.error)) << err.substr(0, 400);
    EXPECT_FALSE(Exists("main.mee"));
  }
}

TEST_F(MeexSourceTest, DepfileListsEveryFileRead) {
  // The placeholder exists only to create the out folder. The page included twice leads to nothing
  // but a comment, since a .const in it would be refused as redefined on the second reading.
  Write(Files{{"src/main.meex", ".include \"page one.meex\"\n.include \"gen.meex\"\n.include \"page one.meex\"\n"},
              {"src/page one.meex", ".include \"sub/two.meex\"\n"},
              {"src/sub/two.meex", "; read twice, listed once\n"},
              {"gen/gen.meex", ".const Y 2\n"},
              {"out/placeholder", ""}});
  ASSERT_EQ(0, Meex("asm --deps out/code.d -I gen src/main.meex -o out/code.mee"));
  // Files appear in the order they are first read, going down into an include before moving on, so
  // sub/two.meex comes ahead of gen.meex. The space in "page one.meex" is escaped with a
  // backslash, as make needs it to keep the name whole.
  EXPECT_EQ("out/code.mee: src/main.meex src/page\\ one.meex src/sub/two.meex gen/gen.meex\n",
            ReadBack("out/code.d"));
  // a depfile that cannot be written fails the run, and no program is left
  EXPECT_EQ(1, Meex("asm --deps no/such/folder/code.d src/main.meex -o out/other.mee"));
  EXPECT_FALSE(Exists("out/other.mee"));
}

TEST_F(MeexSourceTest, LowerCaseStoredNamesWarnButAssemble) {
  // Lower case that must stay silent is mixed in: the labels, the font's and texture's file names
  // and the pool text. The warned lines are 1, 3 and 7, for the variable, the page and the entry
  // name.
  Write("main.meex",
        ".var \"Count\" float 1\n.object \"LAB@INPUTING1\"\n.page \"lab\" child=LAB@INPUTING1\n"
        ".font \"COMICSANS14\" \"frontend\\\\comic14\"\n.texture 0 \"frontend\\\\lower\"\n"
        ".header entry=s\n.entry \"start\" s\ns:\n    INT_TEXT 1, 10, \"lower text\"\n    STOP\n");
  std::string err;
  EXPECT_EQ(0, Meex("asm main.meex -o main.mee", nullptr, &err));
  EXPECT_TRUE(Exists("main.mee"));
  // texture names and pool texts are not names the code looks up
  EXPECT_EQ(
      "main.meex:1: warning: stored name \"Count\" has lower-case letters; lookups upper-case the name asked for\n"
      "main.meex:3: warning: stored name \"lab\" has lower-case letters; lookups upper-case the name asked for\n"
      "main.meex:7: warning: stored name \"start\" has lower-case letters; lookups upper-case the name asked for\n",
      err);
}

TEST_F(MeexSourceTest, DebugLinesOfIncludedCodeNameTheIncludeLine) {
  Write(Files{{"main.meex", ".header entry=s\ns:\n    MOV_R_I r0, 1\n.include \"more.meex\"\n    STOP\n"},
              {"more.meex", "\n\n    ADD_R_I r0, 1\n"}});
  ASSERT_EQ(0, Meex("asm --debug main.meex -o main.mee"));
  const struct {
    const char* index;
    const char* out;
  } rows[] = {{"0", "main.meex:3\n"}, {"1", "main.meex:4\n"}, {"2", "main.meex:5\n"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    std::string out;
    EXPECT_EQ(0, Meex(std::string("where main.mee ") + row.index, &out));
    EXPECT_EQ(row.out, out);
  }
}

}  // namespace

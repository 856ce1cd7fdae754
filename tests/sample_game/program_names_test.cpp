// The names the program's source and the C++ share: the names file the
// build writes from the C++ lists (every row read, a row it cannot read
// stopping the build), and the program's source, which reaches object
// properties and widget methods only by those names, never by number.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/engine_core/program_run.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ScriptIdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/script_ids_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  // Runs the generator on one list holding `rows`; its exit status, what
  // it wrote in *out and what it said in *said.
  int Generate(const std::string& rows, std::string* out, std::string* said) const {
    std::ofstream(dir_ + "/some_list.h", std::ios::binary) << rows;
    std::string printed;
    const int status = testkit::RunCommand(std::string(CMAKE_PROGRAM) + " -DLISTS=" + dir_ + "/some_list.h -DOUT=" +
                                               dir_ + "/ids.meex -P " + ASSETS_DIR +
                                               "/frontend/script_ids.cmake 2>&1",
                                           &printed);
    *out = ReadFile(dir_ + "/ids.meex");
    *said = printed;
    return status;
  }
  std::string dir_;
};

TEST_F(ScriptIdsTest, EveryKindOfRowBecomesItsName) {
  const struct {
    const char* row;
    const char* written;
  } rows[] = {
      {"HOST_INTERRUPT(LEAVE , INT_NOARG, 1, 3)   // r0 the value\n", ".macro HOST_LEAVE\n  INT_NOARG 1, 3\n.endm\n"},
      {"HOST_INTERRUPT(GOTO_PAGE, INT_PAGE , 1, 0)\n", ".macro HOST_GOTO_PAGE ARG\n  INT_PAGE 1, 0, \\ARG\n.endm\n"},
      {"TEXT_FUNCTION(FIT_WIDTH , 4)  // cut\n", ".const TEXT_FIT_WIDTH 4\n"},
      {"WIDGET_METHOD(TABBAR , ADD_TAB , 6)   // title in slot 0\n", ".const TABBAR_ADD_TAB 6\n"},
      {"// a comment\n\n// clang-format on\n", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    std::string out, said;
    ASSERT_EQ(0, Generate(row.row, &out, &said)) << said;
    EXPECT_EQ(out.substr(out.find("; some_list.h\n") + 14), row.written);
  }
}

// A row the generator cannot read would leave the C++ with a number the
// program has no name for: the build stops and names the row and its line.
TEST_F(ScriptIdsTest, ARowItCannotReadStopsItNamingTheRow) {
  const char* const rows[] = {
      "WIDGET_METHOD(TABBAR, add_tab, 6)",          // lower case
      "TEXT_FUNCTION(LEFT, 0x1)",                   // not a decimal number
      "HOST_INTERRUPT(LEAVE, INT_NOARG, 1)",        // a column missing
      "WIDGET_METHOD(TABBAR, ADD_TAB, 6) extra",    // more after the row
      "#define TEXT_FUNCTION(name, number)",        // not a row at all
  };
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    std::string out, said;
    const std::string list = std::string("// the list\nTEXT_FUNCTION(RIGHT, 2)\n\n") + row + "\n";
    EXPECT_NE(0, Generate(list, &out, &said));
    EXPECT_NE(std::string::npos, said.find("some_list.h:4:")) << said;
    EXPECT_NE(std::string::npos, said.find(row)) << said;
  }
}

// The program's source files.
void CollectSources(const std::string& dir, std::vector<std::string>* paths) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) CollectSources(path, paths);
    else if (name.size() > 5 && name.compare(name.size() - 5, 5, ".meex") == 0) paths->push_back(path);
  }
  closedir(d);
}

// The lines of a file, each cut at its comment when `cutComments`.
std::vector<std::string> CodeLines(const std::string& path, bool cutComments = true) {
  std::vector<std::string> lines;
  std::string text = ReadFile(path), line;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line = text.substr(start, end - start);
    lines.push_back(cutComments ? line.substr(0, line.find(';')) : line);
    start = end + 1;
  }
  return lines;
}

TEST(SampleProgram, ReachesPropertiesAndMethodsOnlyByName) {
  std::vector<std::string> paths;
  CollectSources(std::string(ASSETS_DIR) + "/frontend", &paths);
  ASSERT_FALSE(paths.empty());
  // The widgets' method names the build wrote from the C++ lists.
  std::set<std::string> methods;
  bool inMethods = false;
  for (const std::string& line : CodeLines(std::string(FONT_LINES_DIR) + "/script_ids.meex", false)) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(; (\S+)\s*)"))) inMethods = m[1].str().find("method_list") != std::string::npos;
    else if (inMethods && std::regex_search(line, m, std::regex(R"(^\.const (\S+) )"))) methods.insert(m[1]);
  }
  ASSERT_TRUE(methods.count("TABBAR_ADD_TAB") == 1 && methods.count("MIXINGMACHINE_COLLECT") == 1);
  // An object operand followed by a property number: NAME.41, or6.13, \NAME.39.
  const std::regex numbered(R"((^|[\s,])[A-Za-z\\][A-Za-z0-9_@\\#]*\.[0-9]+\b)");
  for (const std::string& path : paths) {
    const std::vector<std::string> lines = CodeLines(path);
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(path + ":" + std::to_string(i + 1));
      EXPECT_FALSE(std::regex_search(lines[i], numbered)) << lines[i];
      if (lines[i].find("HOST_CALL_METHOD") == std::string::npos) continue;
      // The method is what the nearest load of r0 before the call puts there.
      std::smatch load;
      size_t j = i;
      while (j > 0 && !std::regex_search(lines[j - 1], load, std::regex(R"(MOV_R_I\s+r0\s*,\s*(\S+))"))) --j;
      ASSERT_GT(j, 0u) << "no method loaded before " << lines[i];
      EXPECT_EQ(1u, methods.count(load[1])) << "not a widget method's name: " << lines[j - 1];
    }
  }
}

}  // namespace

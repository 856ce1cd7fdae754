// The sample game's data as the build makes it into the game tree: the six
// strings files (same keys in the same order, every key the game's code
// asks for, Windows-1252 texts, a campaign-end format the adverts panel
// accepts), the fonts in the program, the same bytes from the same
// sources, no generated file among the committed sources, and the names
// the program's source shares with the C++.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game_ui/advert_format.h"
#include "script_vm/meex_image.h"
#include "base/test_support/temp_directory.h"
#include "script_vm/meex_text.h"
#include "tests/engine_core/program_run.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

const char* const kLanguages[] = {"e", "g", "i", "s", "f", "d"};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool LoadStrings(const std::string& language, Entries* entries) {
  const std::string bytes = ReadFile(std::string(GAMEDATA_DIR) + "/" + language + "strings.mee");
  return !bytes.empty() &&
         ParseStringsFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entries);
}

const std::string* Find(const Entries& entries, const std::string& key) {
  for (const auto& e : entries)
    if (e.first == key) return &e.second;
  return nullptr;
}

// Every value of one attribute in a data file.
std::vector<std::string> Attributes(const std::string& file, const std::string& element, const std::string& attribute) {
  const std::string text = ReadFile(std::string(ASSETS_DIR) + "/data/" + file);
  const std::regex pattern("<" + element + "\\b[^>]*\\b" + attribute + "=\"([^\"]*)\"");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

TEST(SampleStrings, EveryLanguageHasTheSameKeysInTheSameOrder) {
  Entries english;
  ASSERT_TRUE(LoadStrings("e", &english));
  ASSERT_FALSE(english.empty());
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    Entries entries;
    ASSERT_TRUE(LoadStrings(language, &entries));
    ASSERT_EQ(english.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(english[i].first, entries[i].first) << "entry " << i;
      EXPECT_FALSE(entries[i].second.empty()) << entries[i].first;
    }
  }
}

TEST(SampleStrings, EveryKeyTheGameAsksForIsInEveryLanguage) {
  // The panels' keys, then the names of the ingredients and products and
  // the demand profiles' text keys, as the data files give them.
  std::vector<std::string> keys = {
      "NOCAMPAIGNSRUNNING", "POSTERCAMPAIGN", "PAPERCAMPAIGN", "RADIOCAMPAIGN", "TVCAMPAIGN", "advertFinishesFormat",
      "monday", "tuesday", "wednesday", "thursday", "friday",
      "TODAYSRENT", "TODAYSLOAN", "TODAYSMARKETING", "TODAYSINCOME", "TODAYSOUTGOINGS", "TODAYSPROFIT", "TOTALPROFIT"};
  const std::vector<std::string> ingredients = Attributes("recipies.xml", "ingredient", "name");
  const std::vector<std::string> products = Attributes("recipies.xml", "output", "name");
  const std::vector<std::string> profiles = Attributes("CustomerDemands.xml", "Profile", "text");
  EXPECT_EQ(8u, ingredients.size());
  EXPECT_EQ(8u, products.size());
  EXPECT_EQ(8u, profiles.size());  // the store opening and the seven events
  keys.insert(keys.end(), ingredients.begin(), ingredients.end());
  keys.insert(keys.end(), products.begin(), products.end());
  keys.insert(keys.end(), profiles.begin(), profiles.end());
  for (const char* language : kLanguages) {
    Entries entries;
    ASSERT_TRUE(LoadStrings(language, &entries)) << language;
    for (const std::string& key : keys) {
      SCOPED_TRACE(std::string(language) + " " + key);
      EXPECT_NE(nullptr, Find(entries, key));
    }
  }
}

TEST(SampleStrings, TextsAreWindows1252AndTheCampaignEndFormatIsAccepted) {
  const struct {
    const char* language;
    const char* key;
    const char* text;     // bytes as the game's fonts read them
    const char* advert;   // the campaign-end line for "DAY", 9:05
  } rows[] = {
      {"e", "ING_HERBS", "Herbs", "Ends DAY at 9:05"},
      {"g", "ING_HERBS", "Kr\xe4uter", "Endet DAY um 9:05"},
      {"i", "wednesday", "mercoled\xec", "Termina DAY alle 9:05"},
      {"s", "NOCAMPAIGNSRUNNING", "No hay campa\xf1" "as en curso", "Termina el DAY a las 9:05"},
      {"f", "PROFILE_SUMMER", "Un \xe9t\xe9 chaud", "Se termine DAY \xe0 9:05"},
      {"d", "PROD_SUNCREAM", "Zonnecr\xe8me", "Eindigt DAY om 9:05"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.language);
    Entries entries;
    ASSERT_TRUE(LoadStrings(row.language, &entries));
    const std::string* text = Find(entries, row.key);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(row.text, *text);
    const std::string* format = Find(entries, "advertFinishesFormat");
    ASSERT_NE(nullptr, format);
    EXPECT_EQ(row.advert, FormatAdvertEnd(format->c_str(), "DAY", 9, 5));
    // no UTF-8 sequences anywhere: a lead byte followed by a continuation
    for (const auto& e : entries)
      for (size_t i = 0; i + 1 < e.second.size(); ++i) {
        const auto lead = static_cast<unsigned char>(e.second[i]);
        const auto next = static_cast<unsigned char>(e.second[i + 1]);
        EXPECT_FALSE(lead >= 0xC2 && lead <= 0xF4 && next >= 0x80 && next <= 0xBF) << e.first;
      }
  }
}

TEST(SampleProgram, HoldsTheFontsWithTheirImages) {
  const std::string bytes = ReadFile(std::string(GAMEDATA_DIR) + "/code.mee");
  MeexImage image;
  ASSERT_EQ(kLoadOk, image.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  const char* const fonts[] = {"COMICSANS14", "COMICSANS16B", "ARIAL11B", "TITLE32B"};
  for (const char* name : fonts) {
    SCOPED_TRACE(name);
    const MeexImage::Font* found = nullptr;
    for (const auto& font : image.fonts)
      if (font.name == name) found = &font;
    ASSERT_NE(nullptr, found);
    struct stat st;
    EXPECT_EQ(0, stat((std::string(GAMEDATA_DIR) + "/frontend/" + found->textureName + ".png").c_str(), &st));
    // the space has a width and the line a height
    float space, line;
    std::memcpy(&line, found->record.data() + 7172, 4);
    std::memcpy(&space, found->record.data() + 7180, 4);
    EXPECT_GT(space, 0.0f);
    EXPECT_GT(line, 0.0f);
  }
}

TEST(SampleData, SoundsLoadAsTheGameLoadsThem) {
  // The effects the game's code names (folders written '/' here), and the
  // title track, each loaded by sndtool the way the game loads it.
  const struct {
    const char* file;
    const char* info;
  } rows[] = {
      {"sound/footsteps.wav", "kind=wav format=1 channels=1 rate=22050 bits=16 frames=6615 ms=300\n"},
      {"sound/click.wav", "kind=wav format=1 channels=1 rate=22050 bits=16 frames=1323 ms=60\n"},
      {"sound/fountain.wav", "kind=wav format=1 channels=1 rate=22050 bits=16 frames=33075 ms=1500\n"},
      {"sound/title.mp3", "kind=mp3 channels=2 rate=22050"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string command = std::string(SNDTOOL_PROGRAM) + " info " + GAMEDATA_DIR + "/" + row.file;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string out;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    EXPECT_EQ(0, pclose(pipe));
    EXPECT_EQ(0u, out.find(row.info)) << out;
  }
}

TEST(SampleData, TheSameSourcesGiveTheSameBytes) {
  TempDirectory folder;
  const std::string dir = folder.Path();
  const std::string meex = MEEX_PROGRAM;
  const std::string assets = ASSETS_DIR;
  const struct {
    std::string command;
    std::string built;
  } rows[] = {
      {meex + " asm -I " + FONT_LINES_DIR + " " + assets + "/frontend/main.meex -o " + dir + "/out",
       std::string(GAMEDATA_DIR) + "/code.mee"},
      {meex + " strings " + assets + "/frontend/strings/gstrings.txt -o " + dir + "/out",
       std::string(GAMEDATA_DIR) + "/gstrings.mee"},
      {meex + " strings " + assets + "/frontend/strings/dstrings.txt -o " + dir + "/out",
       std::string(GAMEDATA_DIR) + "/dstrings.mee"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.built);
    ASSERT_EQ(0, std::system(row.command.c_str()));
    EXPECT_EQ(ReadFile(row.built), ReadFile(dir + "/out"));
  }
}

// The files under `dir` whose extension (without case) is one of `extensions`.
void CollectFiles(const std::string& dir, const std::vector<std::string>& extensions, std::vector<std::string>* found) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      CollectFiles(path, extensions, found);
      continue;
    }
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& wanted : extensions)
      if (ext == wanted) found->push_back(path);
  }
  closedir(d);
}

// Generated files are made by the build, never committed beside their
// sources; pictures too, each painted from its text description.
TEST(SampleData, NoGeneratedFileAmongTheSources) {
  std::vector<std::string> found;
  CollectFiles(ASSETS_DIR, {"mee", "tdb", "scn", "flc", "wav", "mp3", "png"}, &found);
  EXPECT_TRUE(found.empty()) << found.front();
}

// The names the program's source and the C++ share: the names file the
// build writes from the C++ lists (every row read, a row it cannot read
// stopping the build), and the program's source, which reaches object
// properties and widget methods only by those names, never by number.

// Runs the names file's generator on one list holding `rows`, in a scratch
// folder; its exit status, what it wrote in *out and what it said in *said.
int GenerateScriptIds(const std::string& rows, std::string* out, std::string* said) {
  TempDirectory dir;
  dir.Write("some_list.h", rows);
  const int status = testkit::RunCommand(std::string(CMAKE_PROGRAM) + " -DLISTS=" + dir.Path() +
                                             "/some_list.h -DOUT=" + dir.Path() + "/ids.meex -P " + ASSETS_DIR +
                                             "/frontend/script_ids.cmake 2>&1",
                                         said);
  *out = dir.Read("ids.meex");
  return status;
}

TEST(ScriptIds, EveryKindOfRowBecomesItsName) {
  const struct {
    const char* row;
    const char* written;
  } rows[] = {
      {"HOST_INTERRUPT(LEAVE , INT_NOARG, 1, 3)   // r0 the value\n", ".macro HOST_LEAVE\n  INT_NOARG 1, 3\n.endm\n"},
      {"HOST_INTERRUPT(GOTO_PAGE, INT_PAGE , 1, 0)\n", ".macro HOST_GOTO_PAGE ARG\n  INT_PAGE 1, 0, \\ARG\n.endm\n"},
      {"TEXT_FUNCTION(FIT_WIDTH , 4)  // cut\n", ".const TEXT_FIT_WIDTH 4\n"},
      {"WIDGET_METHOD(TABBAR , ADD_TAB , 6)   // title in slot 0\n", ".const TABBAR_ADD_TAB 6\n"},
      {"// a comment\n\n// clang-format on\n", ""},
      // Brackets or semicolons in a comment change nothing that is read.
      {"// slots [1 to 9\nTEXT_FUNCTION(LEFT, 1)  // r1 [unused\nTEXT_FUNCTION(RIGHT, 2)  // a; b\n",
       ".const TEXT_LEFT 1\n.const TEXT_RIGHT 2\n"},
      {"// ]] [[\nWIDGET_METHOD(TABBAR, SELECT, 2)\n", ".const TABBAR_SELECT 2\n"},
      // The properties' names come to the assembler from their list itself.
      {"OBJECT_PROPERTY(X1 , 1 , \"X1\")\nOBJECT_PROPERTY(NUMBER, 0, nullptr)  // read only\n", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    std::string out, said;
    ASSERT_EQ(0, GenerateScriptIds(row.row, &out, &said)) << said;
    EXPECT_EQ(out.substr(out.find("; some_list.h\n") + 14), row.written);
  }
}

// A row the generator cannot read would leave the C++ with a number the
// program has no name for: the build stops and names the row and its line.
TEST(ScriptIds, ARowItCannotReadStopsItNamingTheRow) {
  const char* const rows[] = {
      "WIDGET_METHOD(TABBAR, add_tab, 6)",        // lower case
      "TEXT_FUNCTION(LEFT, 0x1)",                 // not a decimal number
      "HOST_INTERRUPT(LEAVE, INT_NOARG, 1)",      // a column missing
      "WIDGET_METHOD(TABBAR, ADD_TAB, 6) extra",  // more after the row
      "#define TEXT_FUNCTION(name, number)",      // not a row at all
      "OBJECT_PROPERTY(X1, 1, X1)",               // the program's name not quoted
  };
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    std::string out, said;
    const std::string list = std::string("// the list\nTEXT_FUNCTION(RIGHT, 2)\n\n") + row + "\n";
    EXPECT_NE(0, GenerateScriptIds(list, &out, &said));
    EXPECT_NE(std::string::npos, said.find("some_list.h:4:")) << said;
    EXPECT_NE(std::string::npos, said.find(row)) << said;
  }
}

// A number given twice would make the C++ run the first row's code for the
// second row's name: the build stops naming both rows. The same number in
// another class, library or interrupt group is no repeat.
TEST(ScriptIds, ANumberGivenTwiceStopsItNamingBothRows) {
  const struct {
    const char* first;
    const char* second;  // empty: allowed beside the first
  } rows[] = {
      {"WIDGET_METHOD(MIXINGMACHINE, COLLECT, 7)", "WIDGET_METHOD(MIXINGMACHINE, RESET_ALL, 7)"},
      {"WIDGET_METHOD(MIXINGMACHINE, COLLECT, 7)", "WIDGET_METHOD(MIXINGMACHINE, RESET_ALL, 07)"},
      {"TEXT_FUNCTION(LEFT, 3)", "TEXT_FUNCTION(RIGHT, 3)"},
      {"HOST_INTERRUPT(SIN, INT_I, 0, 15)", "HOST_INTERRUPT(SINE, INT_I, 0, 15)"},
      {"OBJECT_PROPERTY(X1, 1, \"X1\")", "OBJECT_PROPERTY(Y1, 1, nullptr)"},
      // Beside TELETYPE's method 2, FRONTEND's function 2, INT_I 0, 15 and property 15:
      {"WIDGET_METHOD(TABBAR, SELECT, 2)", ""},
      {"TEXT_FUNCTION(LEFT, 2)", ""},
      {"HOST_INTERRUPT(GOTO_PAGE, INT_PAGE, 0, 15)", ""},
      {"OBJECT_PROPERTY(X1, 2, \"X1\")", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.first) + " / " + row.second);
    std::string out, said;
    if (*row.second == '\0') {
      const std::string list = std::string(row.first) +
                               "\nWIDGET_METHOD(TELETYPE, RESTART, 2)\nFRONTEND_FUNCTION(OPEN, 2)\n"
                               "HOST_INTERRUPT(COS, INT_I, 0, 15)\nOBJECT_PROPERTY(Z, 15, \"Z\")\n";
      EXPECT_EQ(0, GenerateScriptIds(list, &out, &said)) << said;
      continue;
    }
    const std::string list = std::string("// the list\n") + row.first + "\n\n" + row.second + "\n";
    EXPECT_NE(0, GenerateScriptIds(list, &out, &said));
    // CMake wraps its message's long lines.
    said = std::regex_replace(said, std::regex(R"(\s+)"), " ");
    EXPECT_NE(std::string::npos, said.find("some_list.h:4:")) << said;
    EXPECT_NE(std::string::npos, said.find("some_list.h:2:")) << said;
    EXPECT_NE(std::string::npos, said.find(row.first)) << said;
    EXPECT_NE(std::string::npos, said.find(row.second)) << said;
  }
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
  CollectFiles(std::string(ASSETS_DIR) + "/frontend", {"meex"}, &paths);
  ASSERT_FALSE(paths.empty());
  // The widgets' method names the build wrote from the C++ lists.
  std::set<std::string> methods;
  bool inMethods = false;
  for (const std::string& line : CodeLines(std::string(FONT_LINES_DIR) + "/script_ids.meex", false)) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(; (\S+)\s*)")))
      inMethods = m[1].str().find("method_list") != std::string::npos;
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

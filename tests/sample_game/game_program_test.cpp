// The front-end program as the build makes it ("code.mee"): it loads on the
// real host with every class the application registers, every name the
// game's native code asks for is found the way the game asks for it (the
// query upper-cased, the stored name as it stands), every file it names is
// in the game tree, and its disassembly assembles back to the same bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <dirent.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "frontend/menu_editable_text_box.h"
#include "frontend/menu_flic_player.h"
#include "frontend/menu_scrolling_library_item.h"
#include "frontend/menu_sub_page.h"
#include "frontend/menu_tab_bar.h"
#include "frontend/menu_teletype.h"
#include "frontend/multimedia_functions.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "game_ui/game_start_up.h"
#include "script_vm/meex_image.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A path of the program's ("sound\\click.wav", "frontend/x.png") found in
// the game tree, each part matched without regard to case, as the game's
// file layer finds it; separators may repeat.
bool InGameTree(const std::string& path) {
  std::string at = GAMEDATA_DIR;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    DIR* dir = opendir(at.c_str());
    if (dir == nullptr) return false;
    std::string found;
    while (dirent* e = readdir(dir))
      if (strcasecmp(e->d_name, part.c_str()) == 0) found = e->d_name;
    closedir(dir);
    if (found.empty()) return false;
    at += "/" + found;
  }
  return true;
}

// The textures of the common dictionary, as the engine reads it.
std::vector<std::string> CommonTextures() {
  std::vector<std::string> names;
  const std::string command = std::string(TDBTOOL_PROGRAM) + " list " + GAMEDATA_DIR + "/common.tdb";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const std::string text = line;
    if (text.rfind("name=", 0) == 0) names.push_back(text.substr(5, text.find(' ') - 5));
  }
  pclose(pipe);
  return names;
}

class GameProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = ReadBytes(std::string(GAMEDATA_DIR) + "/code.mee");
    ASSERT_FALSE(bytes_.empty());
    ASSERT_EQ(kLoadOk, image_.Parse(bytes_.data(), bytes_.size()));
  }
  std::vector<uint8_t> bytes_;
  MeexImage image_;
};

TEST_F(GameProgram, LoadsWithTheApplicationsClassesAndAnswersTheGamesNames) {
  FrontEndHarness h;
  h.host().RegisterLibrary("TELETYPE", CreateTeletype, nullptr);
  h.host().RegisterLibrary("SUBPAGE", CreateSubPage, nullptr);
  RegisterGameLibraries(&h.host());
  h.host().RegisterLibrary("TABBAR", CreateTabBar, nullptr);
  h.host().RegisterLibrary("FLICPLAYER", CreateFlicPlayer, FlicPlayerFunctions);
  h.host().RegisterLibrary("SCROLLINGLIBRARYITEM", CreateScrollingLibraryItem, nullptr);
  h.host().RegisterLibrary("EDITABLETEXTBOX", CreateEditableTextBox, nullptr);
  h.host().RegisterLibrary("MULTIMEDIA", nullptr, MultimediaFunctions);
  ASSERT_EQ(0, h.LoadBytes(bytes_));
  CMenuInterpreter& vm = h.vm();

  // Pages and the objects the game finds on them, asked for as the game's
  // code spells them.
  CMenuItem* menuBar = vm.FindPage("MAINMENUBAR");
  ASSERT_NE(nullptr, menuBar);
  CMenuItem* lab = vm.FindPage("LAB");
  ASSERT_NE(nullptr, lab);
  const struct {
    CMenuItem* page;
    const char* object;
  } objects[] = {
      {menuBar, "LABVIEWCLICKAREA"}, {menuBar, "TOWNVIEWCLICKAREA"}, {lab, "MIXINGMACHINE"},
      {lab, "inputIngPanel"},        {lab, "inputing1"},         {lab, "inputing2"},
      {lab, "inputing3"},            {lab, "inputing4"},         {lab, "inputing5"},
      {lab, "inputing6"},            {lab, "inputing7"},         {lab, "inputing8"},
      {lab, "machinePanel"},         {lab, "input1"},            {lab, "input2"},
      {lab, "input3"},               {lab, "mixingArrows"},      {lab, "machineGraphic"},
      {lab, "button"},               {lab, "stockPanel"},        {lab, "shelfpanel0"},
      {lab, "shelfpanel1"},          {lab, "shelfpanel2"},       {lab, "shelfpanel3"},
      {lab, "shelfpanel4"},          {lab, "shelfpanel5"},       {lab, "shelfpanel6"},
      {lab, "shelfpanel7"},          {lab, "leftrightarrow"},    {lab, "FINISHEDPRODUCTCLICKAREA"},
  };
  for (const auto& row : objects) {
    SCOPED_TRACE(row.object);
    EXPECT_NE(nullptr, vm.FindObject(row.object, row.page));
  }
  // The mixing machine is a widget of its class, found through its page.
  CMenuObject* machine = AsMenuObject(vm.FindObject("MIXINGMACHINE", lab));
  ASSERT_NE(nullptr, machine);

  for (const char* font : {"comicsans14", "comicsans16b", "arial11b"}) {
    SCOPED_TRACE(font);
    EXPECT_NE(nullptr, vm.FindFont(font));
  }
  for (int i = 1; i <= 8; ++i) {
    const std::string function = "ingredient" + std::to_string(i);
    SCOPED_TRACE(function);
    EXPECT_GE(vm.FindFunction(function.c_str()), 0);
  }
  // The mouse's events, numbered as objects number them (7 to 22).
  for (const char* event : {"ONCLICK", "ONMOUSEENTER", "ONMOUSEEXIT"}) {
    SCOPED_TRACE(event);
    EXPECT_NE(23, vm.GetObjectEventId(event));
  }
  // "movieName" is a text the movie player reads; "AVAILABLEFUNCTIONS"
  // holds the lesson's eight function bits.
  CMenuVariable* movieName = vm.FindVariable("movieName");
  ASSERT_NE(nullptr, movieName);
  CMenuVariable* available = vm.FindVariable("AVAILABLEFUNCTIONS");
  ASSERT_NE(nullptr, available);
  EXPECT_GE(available->GetCount(), 8u);
}

TEST_F(GameProgram, HoldsTheEntriesTheGameRuns) {
  // The index upper-cases the query only: the stored names must be upper
  // case to be found.
  for (const char* entry : {"LESSONHANDLER", "LESSONCOMPLETED", "PLAYMOVIE", "INTERVIEWPERSON", "WORLDOBJECTCLICKHANDLER"}) {
    SCOPED_TRACE(entry);
    bool found = false;
    for (const auto& e : image_.entryPoints) found = found || e.name == Upper(entry);
    EXPECT_TRUE(found);
  }
}

TEST_F(GameProgram, EveryFileItNamesIsInTheGameTree) {
  // Textures: an image under frontend/ or a texture of the common
  // dictionary. Fonts: their images under frontend/. Texts that are
  // paths: the file itself.
  const std::vector<std::string> common = CommonTextures();
  ASSERT_FALSE(common.empty());
  for (const auto& texture : image_.textures) {
    SCOPED_TRACE(texture.name);
    bool found = InGameTree("frontend/" + texture.name + ".png") || InGameTree("frontend/" + texture.name + ".bmp");
    for (const std::string& name : common) found = found || strcasecmp(name.c_str(), texture.name.c_str()) == 0;
    EXPECT_TRUE(found);
  }
  for (const auto& font : image_.fonts) {
    SCOPED_TRACE(font.name);
    EXPECT_TRUE(InGameTree("frontend/" + font.textureName + ".png"));
  }
  int paths = 0;
  for (const auto& text : image_.pool) {
    const std::string& t = text.name;
    const size_t dot = t.rfind('.');
    if (dot == std::string::npos || t.find(' ') != std::string::npos) continue;
    const std::string ext = Upper(t.substr(dot + 1));
    if (ext != "WAV" && ext != "MP3" && ext != "FLC" && ext != "PNG" && ext != "BMP" && ext != "XML" &&
        ext != "TDB" && ext != "MEE")
      continue;
    SCOPED_TRACE(t);
    ++paths;
    EXPECT_TRUE(InGameTree(t));
  }
  EXPECT_GT(paths, 0);
}

TEST_F(GameProgram, DisassemblesToTextThatAssemblesToTheSameBytes) {
  TempDirectory folder;
  const std::string dir = folder.Path();
  const std::string meex = MEEX_PROGRAM;
  ASSERT_EQ(0, std::system((meex + " disasm " + GAMEDATA_DIR + "/code.mee > " + dir + "/code.meex").c_str()));
  ASSERT_EQ(0, std::system((meex + " asm " + dir + "/code.meex -o " + dir + "/again.mee").c_str()));
  EXPECT_EQ(bytes_, ReadBytes(dir + "/again.mee"));
}

}  // namespace

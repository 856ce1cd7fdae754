// The game's start-up pieces on the real host: the libraries registered in
// their order, and the adapters behind g_gameServices reaching the program
// (movies, texts, "AVAILABLEFUNCTIONS", "MAINMENUBAR" clicks).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/test_support/frontend_test_kit.h"
#include "game/game_services.h"
#include "game_ui/game_start_up.h"
#include "game_ui/lesson_manager.h"
#include "script_vm/string_table.h"

namespace {

// The program leaves traces the tests can read. The movie entry copies MOVIENAME to PLAYED, which
// shows that the name was set before the entry ran, and each click adds one to CLICKS.
const char* const kProgram = R"(
.objevent "ONCLICK" 0
.var "MOVIENAME" text 1
.var "PLAYED" text 1
.var "CLICKS" float 1
.var "AVAILABLEFUNCTIONS" float 8
.object "MAINMENUBAR@LABVIEWCLICKAREA" events=7/click
.page "MAINMENUBAR" child=MAINMENUBAR@LABVIEWCLICKAREA
.entry "PLAYMOVIE" play
STOP
play:
  MOV_V_V PLAYED, MOVIENAME
  STOP
click:
  MOV_R_I r10, 1
  ADD_V_R CLICKS, r10
  STOP
)";

class GameStartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(h.Load(kProgram), 0) << h.lastError;
    // The services start empty and the lesson manager is set before the install, which is expected
    // to publish it as g_gameServices.lessons.
    g_gameServices = GameServices{};
    g_lessonManager = &lessons;
    InstallGameServices();
  }
  // Runs while the harness and the lesson manager still exist. Both globals are cleared, since
  // they would otherwise point into a destroyed fixture when the next test starts.
  void TearDown() override {
    RemoveGameServices();
    g_lessonManager = nullptr;
    g_gameServices = GameServices{};
  }
  FrontEndHarness h;
  LessonManager lessons;
};

}  // namespace

TEST_F(GameStartUpTest, LibrariesAreRegisteredInTheirOrder) {
  // The host may already have classes of its own, so only those added after this count are
  // compared.
  const size_t before = h.vm().GetCustomClassCount();
  RegisterGameLibraries(&h.host());
  std::vector<std::string> names;
  for (size_t i = before; i < h.vm().GetCustomClassCount(); ++i) names.push_back(h.vm().GetCustomClass(i)->name);
  EXPECT_EQ(names, (std::vector<std::string>{"BUSINESSUBPAGE", "ZADODORFUNCTIONS", "LESSONACCESS", "MIXINGMACHINE",
                                             "GAMEINFORMATION", "DIRECTIONCONTROL", "ZADODORINTERIORVIEW",
                                             "ZADODORRENDERFUNCTIONS"}));
  RegisterGameLibraries(nullptr);  // no host: nothing
}

TEST_F(GameStartUpTest, ServicesReachTheProgram) {
  ASSERT_EQ(g_gameServices.lessons, &lessons);
  ASSERT_NE(g_gameServices.scripts, nullptr);
  g_gameServices.scripts->PlayMovie("poster.flc");
  // The variable is declared in capitals and found here in mixed case.
  EXPECT_EQ(h.Text("movieName"), "poster.flc");
  EXPECT_EQ(h.Text("PLAYED"), "poster.flc");

  const std::vector<uint8_t> strings = WriteStringsFile({{"HELLO", "Hello"}});
  ASSERT_TRUE(h.vm().SetLanguageFromMemory("estrings.mee", strings.data(), strings.size()));
  // The key is stored in capitals and asked for in small letters. A key that is absent gives null,
  // not an empty text.
  EXPECT_STREQ(g_gameServices.scripts->LookUpText("hello"), "Hello");
  EXPECT_EQ(g_gameServices.scripts->LookUpText("ABSENT"), nullptr);

  IShopFrontEnd* frontEnd = g_gameServices.frontEnd;
  ASSERT_NE(frontEnd, nullptr);
  // The value comes first and the index second: element 2 becomes 1, as the first row below
  // expects.
  h.vm().FindVariable("AVAILABLEFUNCTIONS")->SetFloat(1, 2);
  const struct {
    int32_t element;
    float value;
  } rows[] = {{2, 1}, {0, 0}, {8, 0}, {-1, 0}};
  // The variable has eight elements, so 8 is one past the end and -1 lies before the start. Both
  // read as 0, the same as an element that was not set.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.element);
    EXPECT_EQ(frontEnd->GetAvailableFunction(row.element), row.value);
  }
  frontEnd->FireMainMenuClick("LABVIEWCLICKAREA");
  // A click on an object the program does not have is dropped, so CLICKS stays at 1 from the call
  // before.
  frontEnd->FireMainMenuClick("TOWNVIEWCLICKAREA");  // not in this program
  EXPECT_EQ(h.Value("CLICKS"), 1.0f);

  ASSERT_NE(g_gameServices.sounds, nullptr);
  EXPECT_FALSE(g_gameServices.sounds->IsPlaying("sound\\\\footsteps.wav"));
  EXPECT_FALSE(g_gameServices.sounds->SoundEffectIsPlaying("sound\\\\footsteps.wav"));

  // Removing the services must null the pointers, so that later callers find nothing instead of an
  // adapter that has gone.
  RemoveGameServices();
  EXPECT_EQ(g_gameServices.lessons, nullptr);
  EXPECT_EQ(g_gameServices.scripts, nullptr);
}

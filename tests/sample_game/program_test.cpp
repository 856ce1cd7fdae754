// The sample game's program as the application runs it over the built game
// tree, headless, with the town made: the names it stores, the handles
// play files click (each what the front end's hit test answers at its
// centre, on the page where it is shown), the languages (the sixth only
// through "TEXTFUNCTIONS" 12), a new game's money and stock for each
// finance option, the price buttons and the clock buttons; and the built
// game run with the pointer played back (colours, hover, a click).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "frontend/menu_container.h"
#include "frontend/menu_object.h"
#include "frontend/menu_script_handler.h"
#include "frontend/multimedia_functions.h"
#include "game/human_player.h"
#include "game/stock_list.h"
#include "script_vm/meex_image.h"
#include "script_vm/menu_interpreter.h"
#include "app_state/this_app_data.h"
#include "shell/app_town.h"
#include "base/test_support/test_platform.h"
#include "media/mp3_player.h"
#include "media/sound.h"
#include "media/sound_handler.h"
#include "platform/win32/user32.h"
#include "shell/this_app.h"
#include "town/sim/fountain_list.h"
#include "town/sim/town.h"
#include "town/town_view.h"
#include "tests/engine_core/png_read.h"
#include "tests/sample_game/game_app_fixture.h"
#include "tests/shell/pillwick_run.h"

namespace {

std::string ReadFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

bool HasLowerCase(const std::string& name) {
  for (char c : name)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}

// Every name the program stores is upper case: the game finds them by
// upper-casing what it asks for, never what is stored.
TEST(SampleProgram, StoresEveryNameInUpperCase) {
  const std::string bytes = ReadFile(std::string(GAMEDATA_DIR) + "/code.mee");
  MeexImage image;
  ASSERT_EQ(kLoadOk, image.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  std::vector<std::string> names;
  for (const auto& v : image.variables) names.push_back(v.name);
  for (const auto& o : image.objects) names.push_back(o.name);
  for (const auto& p : image.pages) names.push_back(p.name);
  for (const auto& d : image.dialogs) names.push_back(d.name);
  for (const auto& f : image.fonts) names.push_back(f.name);
  for (const auto& e : image.entryPoints) names.push_back(e.name);
  for (const auto& f : image.functions) names.push_back(f.name);
  for (const auto& e : image.objectEvents) names.push_back(e.name);
  EXPECT_GT(names.size(), 200u);
  for (const std::string& name : names) EXPECT_FALSE(HasLowerCase(name)) << name;
}

// The application opened on the built tree, with its town and the sound
// device, as the entry point makes them.
class SampleGame : public GameAppTest {
 protected:
  SampleGame() { withSound = true; }

  void NewGame(int option) {
    Click("TITLE@NEWGAME");
    Click("FINANCE@OPTION" + std::to_string(option));
    CloseTheDaysMovie();
  }
};

TEST_F(SampleGame, EveryPlayHandleIsWhatAClickAtItsCentreReaches) {
  EXPECT_EQ(PageShown(), "TITLE");
  for (const char* name : {"TITLE@NEWGAME", "TITLE@LANGUAGE0", "TITLE@LANGUAGE1", "TITLE@LANGUAGE2", "TITLE@LANGUAGE3",
                           "TITLE@LANGUAGE4", "TITLE@LANGUAGE5", "TITLE@CREDITS", "TITLE@QUIT"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Reachable(name));
  }
  Click("TITLE@NEWGAME");
  EXPECT_EQ(PageShown(), "FINANCE");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Reachable("FINANCE@OPTION" + std::to_string(i)));
  Click("FINANCE@OPTION0");
  CloseTheDaysMovie();
  EXPECT_EQ(PageShown(), "SHOP");
  // The menu bar frames every game screen; each button leads to its screen.
  const struct {
    const char* button;
    const char* page;
  } screens[] = {
      {"MAINMENUBAR@LAB", "LAB"},         {"MAINMENUBAR@TOWN", "TOWN"},
      {"MAINMENUBAR@PRICES", "PRICES"},   {"MAINMENUBAR@ADVERTS", "ADVERTS"},
      {"MAINMENUBAR@ACCOUNTS", "ACCOUNTS"}, {"MAINMENUBAR@LESSONS", "LESSONS"},
      {"MAINMENUBAR@LABVIEWCLICKAREA", "LAB"}, {"MAINMENUBAR@TOWNVIEWCLICKAREA", "TOWN"},
      {"MAINMENUBAR@SHOP", "SHOP"},
  };
  for (const auto& row : screens) {
    SCOPED_TRACE(row.button);
    for (const char* name : {"MAINMENUBAR@LABVIEWCLICKAREA", "MAINMENUBAR@TOWNVIEWCLICKAREA", "MAINMENUBAR@SHOP",
                             "MAINMENUBAR@LAB", "MAINMENUBAR@TOWN", "MAINMENUBAR@PRICES", "MAINMENUBAR@ADVERTS",
                             "MAINMENUBAR@ACCOUNTS", "MAINMENUBAR@LESSONS", "MAINMENUBAR@CREDITS", "MAINMENUBAR@PAUSE",
                             "MAINMENUBAR@FASTER", "MAINMENUBAR@QUIT"})
      EXPECT_TRUE(Reachable(name)) << name;
    Click(row.button);
    EXPECT_EQ(PageShown(), row.page);
  }
  // The credits come back to the game screen they were opened from.
  Click("MAINMENUBAR@PRICES");
  Click("MAINMENUBAR@CREDITS");
  EXPECT_EQ(PageShown(), "CREDITS");
  Click("CREDITS@BACK");
  EXPECT_EQ(PageShown(), "PRICES");
  for (int p = 0; p < 8; ++p) {
    EXPECT_TRUE(Reachable("PRICES@UP" + std::to_string(p)));
    EXPECT_TRUE(Reachable("PRICES@DOWN" + std::to_string(p)));
  }
  // The lab: the ingredients can be chosen; a chosen one fills the first
  // input, which can then be emptied, and the machine can be started.
  Click("MAINMENUBAR@LAB");
  for (int i = 1; i <= 8; ++i) EXPECT_TRUE(Reachable("LAB@INPUTING" + std::to_string(i)));
  Click("LAB@INPUTING1");
  EXPECT_TRUE(Reachable("LAB@INPUT1"));
  EXPECT_TRUE(Reachable("LAB@BUTTON"));
  Click("LAB@INPUT1");
  EXPECT_EQ(nullptr, g_menuScriptHandler->HitTest(365.0f, 165.0f, nullptr)) << "the emptied input takes no click";
  // The lab's objects, by the names the machine looks them up by.
  for (const char* name : {"LAB@MIXINGMACHINE", "LAB@INPUTINGPANEL", "LAB@MACHINEPANEL", "LAB@INPUT2", "LAB@INPUT3",
                           "LAB@MIXINGARROWS", "LAB@MACHINEGRAPHIC", "LAB@STOCKPANEL", "LAB@SHELFPANEL0",
                           "LAB@SHELFPANEL7", "LAB@LEFTRIGHTARROW", "LAB@FINISHEDPRODUCTCLICKAREA"})
    EXPECT_NE(nullptr, Object(name)) << name;
  for (int i = 1; i <= 8; ++i) EXPECT_GE(vm_->FindFunction(("INGREDIENT" + std::to_string(i)).c_str()), 0) << i;
}

// The sounds the program loads at its start: the two effects (the machine's
// MP3 stays out of the effect list, so the machine is silent) and the
// title track, opened and looping while the title shows.
TEST_F(SampleGame, LoadsItsSoundsAndPlaysTheTitleTrack) {
  EXPECT_NE(nullptr, MultimediaFindEffect("sound\\\\footsteps.wav"));
  EXPECT_NE(nullptr, MultimediaFindEffect("sound\\\\click.wav"));
  EXPECT_EQ(nullptr, MultimediaFindEffect("sound\\\\InfernalMachine.mp3"));
  MP3Player* track = MultimediaFindTrack("sound\\\\title.mp3");
  ASSERT_NE(nullptr, track);
  EXPECT_TRUE(track->HasGraph());
  EXPECT_TRUE(track->IsLooping());
  uint32_t rate = 0, frames = 0;
  uint16_t channels = 0;
  ASSERT_TRUE(track->GetStreamFormat(&rate, &channels, &frames));
  EXPECT_EQ(22050u, rate);
  EXPECT_EQ(2u, channels);
}

// The fountains' water loops through the sound handler from the start,
// silent until the town sets its level: full with the view's centre on a
// fountain, silent far from both, and back again.
TEST_F(SampleGame, TheFountainIsHeardWhereTheViewLooksAtAFountain) {
  const char* const fountain = Town::kFountainSound;
  ASSERT_NE(g_soundHandler, nullptr);
  const SoundHandler::Sfx* sfx = g_soundHandler->GetSfx(g_soundHandler->FindSfx(fountain));
  ASSERT_NE(sfx, nullptr);
  ASSERT_NE(sfx->sound, nullptr);
  EXPECT_TRUE(g_soundHandler->IsPlaying(fountain));
  EXPECT_EQ(sfx->looping[0], 1);
  auto volume = [&] {
    LONG v = 1;
    EXPECT_EQ(sfx->sound->GetBuffer(0)->GetVolume(&v), DS_OK);
    return v;
  };
  NewGame(0);
  Click("MAINMENUBAR@TOWN");
  FountainList fountains;
  ASSERT_TRUE(fountains.Load());
  ASSERT_GE(fountains.Count(), 1);
  // The view moved (its target and the camera following it alike) so that
  // the centre of the view falls on the point wanted.
  Town* town = AppTown();
  float gx = 0.0f, gz = 0.0f;
  ASSERT_TRUE(g_townView->GetViewGroundPoint(&gx, &gz));
  auto lookAt = [&](float x, float z) {
    TownViewState& view = town->ViewState();
    for (float* p : {view.targetPosition, view.cameraPosition}) {
      p[0] += x - gx;
      p[2] += z - gz;
    }
    Frames(3);
    ASSERT_TRUE(g_townView->GetViewGroundPoint(&gx, &gz));
    EXPECT_NEAR(gx, x, 1.0f);
    EXPECT_NEAR(gz, z, 1.0f);
  };
  struct Row {
    const char* what;
    float dx, dz;  // from the first fountain
    float level;   // the town's level, 1 - d^2 / 2888 (none below 0)
  };
  const Row rows[] = {
      {"on the fountain", 0, 0, 1.0f},
      {"far away", 300, 300, 0.0f},
      {"38 units off: d^2 = 1444, half the level", 38, 0, 0.5f},
      {"on the fountain again", 0, 0, 1.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    lookAt(fountains.X(0) + row.dx, fountains.Z(0) + row.dz);
    EXPECT_NEAR(town->GetFountainLevel(), row.level, 0.05f);
    const LONG want = CSound::LinearToLevel(town->GetFountainLevel());
    EXPECT_EQ(volume(), want) << "the buffer plays at the level the town set";
    if (row.level == 0.0f) {
      EXPECT_EQ(volume(), DSBVOLUME_MIN);
    }
    if (row.level == 1.0f) {
      EXPECT_GT(volume(), -100);
    }
  }
  EXPECT_TRUE(g_soundHandler->IsPlaying(fountain));
}

// Worked out from the finance terms: savings 100.00, a small loan 200.00, a
// large one 300.00, the family's shop 100.00; six of each product. Before
// each new game the last one is left with other money and other stock, so
// the first day's reset (function 20) must come before the option and the
// stock.
TEST_F(SampleGame, ANewGameStartsWithTheOptionsMoneyAndSixOfEachProduct) {
  const struct {
    int option;
    int32_t money;
  } rows[] = {{2, 30000}, {1, 20000}, {3, 10000}, {0, 10000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.option);
    NewGame(row.option);
    EXPECT_EQ(PageShown(), "SHOP");
    EXPECT_EQ(row.option, static_cast<int>(g_humanPlayer->GetFinanceOption()));
    EXPECT_EQ(row.money, g_humanPlayer->GetMoney());
    for (int p = 0; p < 8; ++p) EXPECT_EQ(6u, g_stockList->GetCount(p)) << p;
    EXPECT_FALSE(AppTown()->IsPaused());
    EXPECT_FLOAT_EQ(17.5f, AppTown()->GetClockRate());
    // leave it in another state: money spent, stock moved, clock fast
    g_humanPlayer->AddMoney(-1234);
    g_stockList->Clear();
    Click("MAINMENUBAR@FASTER");
    g_menuScriptHandler->GotoPage(AsMenuPage(vm_->FindPage("TITLE")));
    Frames(2);
  }
}

TEST_F(SampleGame, EachLanguageButtonLoadsItsTexts) {
  const struct {
    const char* button;
    const char* newGame;  // the new game button's text
    int32_t flag;         // the game's language flag
  } rows[] = {
      {"TITLE@LANGUAGE1", "Neues Spiel", 1},  {"TITLE@LANGUAGE2", "Nuova partita", 2},
      {"TITLE@LANGUAGE3", "Nueva partida", 3}, {"TITLE@LANGUAGE4", "Nouvelle partie", 4},
      {"TITLE@LANGUAGE5", "Nieuw spel", 5},   {"TITLE@LANGUAGE0", "New game", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.button);
    Click(row.button);
    ASSERT_NE(nullptr, Object("TITLE@NEWGAME")->GetText());
    EXPECT_STREQ(row.newGame, Object("TITLE@NEWGAME")->GetText());
    EXPECT_EQ(row.flag, g_languageFlag);
  }
}

// A lesson opens parts of the game through "AVAILABLEFUNCTIONS" (element n
// is bit n of its functionStates: 0 the door, 1 the prices, 2 the lab, 4
// the adverts, 5 the accounts, 6 the fast clock). A button whose part is
// closed is greyed and its click leaves the screen (or the clock) as it
// is; open, it leads on.
TEST_F(SampleGame, AButtonOfAPartTheLessonHasNotOpenedTakesNoClick) {
  NewGame(0);
  CMenuVariable* available = vm_->FindVariable("AVAILABLEFUNCTIONS");
  ASSERT_NE(nullptr, available);
  const struct {
    const char* button;
    uint32_t element;
    const char* page;
  } rows[] = {
      {"MAINMENUBAR@TOWN", 0, "TOWN"},     {"MAINMENUBAR@TOWNVIEWCLICKAREA", 0, "TOWN"},
      {"MAINMENUBAR@PRICES", 1, "PRICES"}, {"MAINMENUBAR@LAB", 2, "LAB"},
      {"MAINMENUBAR@LABVIEWCLICKAREA", 2, "LAB"}, {"MAINMENUBAR@ADVERTS", 4, "ADVERTS"},
      {"MAINMENUBAR@ACCOUNTS", 5, "ACCOUNTS"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.button);
    for (uint32_t i = 0; i < 8; ++i) available->SetFloat(i == row.element ? 0.0f : 1.0f, i);
    Frames(1);
    EXPECT_EQ(0.0f, Object(row.button)->GetProperty(42)) << "greyed";
    Click(row.button);
    EXPECT_EQ(PageShown(), "SHOP");
    available->SetFloat(1.0f, row.element);
    Frames(1);
    Click(row.button);
    EXPECT_EQ(PageShown(), row.page);
    Click("MAINMENUBAR@SHOP");
  }
  for (uint32_t i = 0; i < 8; ++i) available->SetFloat(i == 6 ? 0.0f : 1.0f, i);
  Frames(1);
  Click("MAINMENUBAR@FASTER");
  EXPECT_FLOAT_EQ(17.5f, AppTown()->GetClockRate());
  available->SetFloat(1.0f, 6);
  Frames(1);
  Click("MAINMENUBAR@FASTER");
  EXPECT_FLOAT_EQ(70.0f, AppTown()->GetClockRate());
}

// Ten hundredths a click either way, never below nothing.
TEST_F(SampleGame, ThePriceButtonsMoveAPriceByTenHundredths) {
  NewGame(0);
  Click("MAINMENUBAR@PRICES");
  const struct {
    int product;
    uint32_t before;
    const char* button;
    uint32_t after;
  } rows[] = {
      {0, 100, "PRICES@UP0", 110}, {3, 100, "PRICES@DOWN3", 90}, {7, 255, "PRICES@UP7", 265},
      {5, 5, "PRICES@DOWN5", 0},   {6, 0, "PRICES@DOWN6", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.button);
    g_humanPlayer->SetPrice(row.product, row.before);
    Click(row.button);
    EXPECT_EQ(row.after, g_humanPlayer->GetPrice(row.product));
  }
  // Each row also reads out what the mixing machine made of its product.
  for (int made = 0; made < 3; ++made) g_humanPlayer->CountMade(2);
  g_humanPlayer->CountMade(7);
  Frames(1);
  const float counts[8] = {0, 0, 3, 0, 0, 0, 0, 1};
  for (int p = 0; p < 8; ++p) {
    CMenuObject* made = AsMenuObject(vm_->FindObject(("PRICES@MADE" + std::to_string(p)).c_str()));
    ASSERT_NE(nullptr, made);
    ASSERT_NE(nullptr, made->GetText());
    EXPECT_EQ(counts[p], std::strtof(made->GetText(), nullptr)) << p;
  }
}

// "FASTER" switches the clock between 17.5 and 70 game minutes a second,
// going by the rate the town's clock runs at, "PAUSE" stops and restarts
// it.
TEST_F(SampleGame, TheClockButtonsSwitchTheRateAndThePause) {
  NewGame(0);
  const struct {
    const char* button;
    float set;  // the rate set first by other means, 0 for none
    float rate;
    bool paused;
  } rows[] = {
      {"MAINMENUBAR@FASTER", 0.0f, 70.0f, false}, {"MAINMENUBAR@PAUSE", 0.0f, 70.0f, true},
      {"MAINMENUBAR@FASTER", 0.0f, 17.5f, true},  {"MAINMENUBAR@PAUSE", 0.0f, 17.5f, false},
      {"MAINMENUBAR@FASTER", 70.0f, 17.5f, false}, {"MAINMENUBAR@FASTER", 17.5f, 70.0f, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.button);
    if (row.set != 0.0f) AppTown()->SetClockRate(row.set);
    Click(row.button);
    EXPECT_FLOAT_EQ(row.rate, AppTown()->GetClockRate());
    EXPECT_EQ(row.paused, AppTown()->IsPaused());
  }
}

// Quitting from a game screen asks the application to close, as closing
// its window would; nothing quits at once.
TEST_F(SampleGame, QuittingAGameAsksTheApplicationToClose) {
  NewGame(0);
  ASSERT_NE(nullptr, g_app);
  EXPECT_FALSE(g_app->IsQuitRequested());
  Click("MAINMENUBAR@QUIT");
  EXPECT_TRUE(g_app->IsQuitRequested());
  MSG msg;
  bool quit = false;
  while (PeekMessageA(&msg, nullptr, 0, 0, 1)) quit = quit || msg.message == WM_QUIT;
  EXPECT_FALSE(quit);
}

}  // namespace

namespace {

// The game run as a player runs it, the pointer and the button played
// back: the title's colours, a button lit under the pointer, the chosen
// language, and a click going on to the finance page. The colours are the
// program's own (frame 22 70 74, panel 236 243 238, button 38 128 108,
// under the pointer 58 168 138, chosen 222 156 36).
TEST(SampleGameRun, ButtonsLightUnderThePointerAndAClickGoesOn) {
  TempDirectory dir;
  ASSERT_TRUE(dir.Write("play.txt",
                        "2 move 512 314\n"
                        "4 shot hover.png\n"
                        "5 move 700 100\n"
                        "7 shot title.png\n"
                        "8 click TITLE@NEWGAME\n"
                        "12 shot finance.png\n"));
  const Outcome o = RunPillwick(dir, std::string("--headless --root '") + GAMEDATA_DIR +
                                         "' --frames 14 --fixed-step 20 --play play.txt");
  ASSERT_EQ(o.status, 0) << o.err;
  const struct {
    const char* shot;
    const char* what;
    int x, y;
    std::vector<int> rgb;
  } rows[] = {
      {"title.png", "the frame", 10, 10, {22, 70, 74}},
      {"title.png", "the panel", 300, 700, {236, 243, 238}},
      {"title.png", "new game's face", 400, 300, {38, 128, 108}},
      {"hover.png", "new game under the pointer", 400, 300, {58, 168, 138}},
      {"title.png", "English, chosen", 260, 405, {222, 156, 36}},
      {"title.png", "German, not chosen", 436, 405, {38, 128, 108}},
      {"finance.png", "the first option", 210, 125, {38, 128, 108}},
      {"finance.png", "the panel beside it", 180, 125, {236, 243, 238}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.shot) + ": " + row.what);
    EXPECT_EQ(testkit::PngPixel(dir.Path() + "/" + row.shot, row.x, row.y), row.rgb);
  }
}

// The town page's rotate button (68 x 50 at (843, 591)) and direction pad
// (89 x 68 at (921, 582)) drawn over the view's corner, and working it:
// the same run played four times, the last frame's shot compared. The
// pointer ends on the plaza in every run, so a shot differs from the
// first only where the view itself has moved or turned.
TEST(SampleGameRun, TheTownsRotateButtonAndDirectionPadMoveTheView) {
  const std::string start =
      "2 click TITLE@NEWGAME\n"
      "4 click FINANCE@OPTION0\n"
      "7 click MOVIE@CLOSE\n"
      "9 click MAINMENUBAR@TOWN\n"
      "11 move 450 200\n";
  const struct {
    const char* name;
    const char* lines;
    bool moved;
  } rows[] = {
      {"still", "", false},
      {"a click on the plaza", "20 down 0\n22 up 0\n", false},
      {"the pointer passing over the controls", "12 move 877 616\n16 move 970 592\n24 move 450 200\n", false},
      {"the rotate button clicked", "12 move 877 616\n20 down 0\n22 up 0\n24 move 450 200\n", true},
      {"the pad's up arrow held", "12 move 970 592\n20 down 0\n40 up 0\n42 move 450 200\n", true},
  };
  std::string first, turned;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDirectory dir;
    ASSERT_TRUE(dir.Write("play.txt", start + row.lines + "60 shot town.png\n"));
    const Outcome o = RunPillwick(dir, std::string("--headless --root '") + GAMEDATA_DIR +
                                           "' --frames 61 --fixed-step 16.667 --play play.txt");
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string shot = Slurp(dir.Path() + "/town.png");
    ASSERT_FALSE(shot.empty());
    if (first.empty()) {
      first = shot;
      // the pictures: the pad's up arrow, its face, the button's face
      EXPECT_EQ(testkit::PngPixel(dir.Path() + "/town.png", 970, 594), (std::vector<int>{236, 243, 238}));
      EXPECT_EQ(testkit::PngPixel(dir.Path() + "/town.png", 940, 592), (std::vector<int>{38, 128, 108}));
      EXPECT_EQ(testkit::PngPixel(dir.Path() + "/town.png", 849, 616), (std::vector<int>{38, 128, 108}));
    }
    EXPECT_EQ(row.moved, shot != first);
    if (!row.moved) continue;
    if (turned.empty()) {
      turned = shot;
    } else {
      EXPECT_NE(shot, turned) << "turning and moving give different views";
    }
  }
}

}  // namespace

namespace {

// The numbers of a comma-joined ledger list.
std::vector<long long> Numbers(const std::string& list) {
  std::vector<long long> out;
  size_t from = 0;
  while (from <= list.size()) {
    const size_t comma = list.find(',', from);
    out.push_back(std::atoll(list.substr(from, comma - from).c_str()));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

// A batch of cough syrup mixed in the lab: water, syrup base and menthol
// (10 + 20 + 35 = 65 hundredths, paid at the start), 3 s in the machine,
// 1 s coming out, then taken by a click on the product before the machine
// would hand it over by itself 2 s later. At 50 ms a frame (the new game's
// movie closed first) the mix starts at frame 19, so the product waits
// from about frame 99 to 139; the click at 114 takes it. The second batch
// is chosen and started from the keys (1, 2 and 4, then Return, whose
// frame starts the machine).
TEST(SampleGameRun, ABatchIsPaidForMixedAndTakenFromTheMachine) {
  TempDirectory dir;
  ASSERT_TRUE(dir.Write("play.txt",
                        "2 click TITLE@NEWGAME\n"
                        "4 click FINANCE@OPTION0\n"
                        "7 click MOVIE@CLOSE\n"
                        "10 click MAINMENUBAR@LAB\n"
                        "12 click LAB@INPUTING1\n"
                        "14 click LAB@INPUTING2\n"
                        "16 click LAB@INPUTING4\n"
                        "18 click LAB@BUTTON\n"
                        "114 click LAB@FINISHEDPRODUCTCLICKAREA\n"
                        "124 text 124\n"
                        "128 key Return\n"));
  const Outcome o = RunPillwick(dir, std::string("--headless --root '") + GAMEDATA_DIR +
                                         "' --frames 134 --fixed-step 50 --play play.txt --ledger l.txt");
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = FileLines(dir.Path() + "/l.txt");
  long long paidAt = -1, madeAt = -1, secondAt = -1;
  for (const std::string& line : lines) {
    const long long frame = std::atoll(LedgerField(line, "frame").c_str());
    const long long outgoings = std::atoll(LedgerField(line, "outgoings").c_str());
    if (outgoings == 65 && paidAt < 0) paidAt = frame;
    if (outgoings == 130 && secondAt < 0) secondAt = frame;
    const std::vector<long long> made = Numbers(LedgerField(line, "made"));
    if (made.size() == 8 && made[0] == 1 && madeAt < 0) madeAt = frame;
    ASSERT_EQ(8u, made.size()) << line;
    EXPECT_LE(made[0], 1) << line;
    for (int p = 1; p < 8; ++p) EXPECT_EQ(0, made[p]) << line;
  }
  EXPECT_TRUE(paidAt >= 19 && paidAt <= 20) << paidAt;
  EXPECT_TRUE(madeAt >= 115 && madeAt <= 116) << madeAt;
  EXPECT_TRUE(secondAt >= 128 && secondAt <= 129) << secondAt;
}

}  // namespace

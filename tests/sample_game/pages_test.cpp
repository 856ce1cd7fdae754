// The sample program's lessons, adverts, movie, interview and credits
// screens as the application runs them over the built game tree,
// headless, with the town made: a lesson's goal reached (or closing time
// first) shows its text from the lesson file, a campaign's start pays for
// it and shows its movie, an interview shows the person and counts for the
// lesson, and the credits roll in the player's language.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "frontend/time_sliced_functions.h"
#include "platform/win32/win32.h"
#include "frontend/library_doc.h"
#include "frontend/menu_container.h"
#include "frontend/menu_object.h"
#include "frontend/menu_script_handler.h"
#include "frontend/menu_scrolling_library_item.h"
#include "game/human_player.h"
#include "game_ui/lesson_manager.h"
#include "script_vm/menu_interpreter.h"
#include "script_vm/menu_variable.h"
#include "app_state/this_app_data.h"
#include "shell/app_town.h"
#include "base/test_support/test_platform.h"
#include "shell/this_app.h"
#include "town/sim/game_person.h"
#include "tests/sample_game/game_app_fixture.h"
#include "town/sim/town.h"

namespace {

// The application opened on the built tree with its town.
class SamplePages : public GameAppTest {
 protected:
  // The dialog open over the page shown, "" for none.
  std::string DialogShown() {
    CMenuPage* page = g_menuScriptHandler->GetActivePage();
    CMenuDialog* dialog = page != nullptr ? page->GetOpenDialog() : nullptr;
    return dialog != nullptr && dialog->GetName() != nullptr ? dialog->GetName() : "";
  }
  std::string Text(const std::string& name) {
    CMenuObject* object = Object(name);
    const char* text = object != nullptr ? object->GetText() : nullptr;
    return text != nullptr ? text : "";
  }
  void NewGame() {
    Click("TITLE@NEWGAME");
    Click("FINANCE@OPTION0");
    CloseTheDaysMovie();
  }
  void BeginLesson(int lesson) {
    Click("MAINMENUBAR@LESSONS");
    Click("LESSONS@LESSON" + std::to_string(lesson));
    Click("LESSONS@BEGIN");
    CloseTheDaysMovie();
  }
  std::vector<float> Available() {
    CMenuVariable* v = vm_->FindVariable("AVAILABLEFUNCTIONS");
    std::vector<float> out;
    for (uint32_t i = 0; v != nullptr && i < 8; ++i) out.push_back(v->GetValue(i));
    return out;
  }
};

constexpr int kNoMoney = 0;

// Each lesson's goal from the events the game raises (7 a batch collected,
// 8 a sale, 11 closing time) and the program's own (1 an interview, 2 a
// campaign started); the texts are the English lesson file's.
TEST_F(SamplePages, ALessonsGoalShowsItsSuccessTextAndClosingTimeItsFailureText) {
  const char* const opening = "Well done! You served your first customers. Every sale adds its price to today's income.";
  const char* const openingFailed =
      "The shop has closed before you sold three products. Watch the counter: a customer who waits too long walks out.";
  const char* const stock = "Well done! Your shelves are stocked again. Mix the products that sell best before they run out.";
  const char* const research = "Well done! Interviews show which products the town wants. Mix more of those.";
  const char* const adverts =
      "Well done! More customers came in. An advert pays only while your prices are worth paying.";
  const char* const finance = "Well done! Today's income was larger than today's outgoings: your shop made a profit.";
  const char* const financeFailed =
      "Today's outgoings were larger than today's income. Spend less on ingredients and adverts, or sell more.";
  const struct {
    int lesson;
    std::vector<float> functions;  // door, prices, lab, interviews, adverts, accounts, fast clock, spare
    bool adverts, accounts;        // whether their menu buttons take clicks
    std::vector<int> events;
    int32_t earned;     // hundredths earned before the events
    const char* shown;  // the result's text, null for no result
    bool passed;
  } rows[] = {
      {0, {1, 0, 0, 0, 0, 0, 0, 0}, false, false, {8, 0, 8, 9, 8}, kNoMoney, opening, true},
      {0, {1, 0, 0, 0, 0, 0, 0, 0}, false, false, {8, 8, 7, 1, 2}, kNoMoney, nullptr, false},
      {0, {1, 0, 0, 0, 0, 0, 0, 0}, false, false, {8, 8, 11}, kNoMoney, openingFailed, false},
      {1, {1, 0, 1, 0, 0, 0, 0, 0}, false, false, {8, 8, 8, 7, 7}, kNoMoney, stock, true},
      {2, {1, 1, 1, 0, 0, 0, 0, 0}, false, false, {8, 8, 8, 8}, kNoMoney, nullptr, false},
      {3, {1, 1, 1, 1, 0, 0, 0, 0}, false, false, {8, 7, 1}, kNoMoney, research, true},
      // sales before the campaign do not count
      {4, {1, 1, 1, 1, 1, 0, 0, 0}, true, false, {8, 8, 8, 8, 8, 8, 8, 8, 2, 8, 8, 8, 8, 8, 8, 8}, kNoMoney, nullptr,
       false},
      {4, {1, 1, 1, 1, 1, 0, 0, 0}, true, false, {2, 8, 8, 8, 8, 8, 8, 8, 8}, kNoMoney, adverts, true},
      {5, {1, 1, 1, 1, 1, 1, 0, 0}, true, true, {8, 8, 11}, 1, finance, true},
      {5, {1, 1, 1, 1, 1, 1, 0, 0}, true, true, {8, 8, 11}, kNoMoney, financeFailed, false},
      // free play: no goal, nothing opens by itself
      {6, {1, 1, 1, 1, 1, 1, 1, 1}, true, true, {8, 8, 8, 7, 7, 1, 2, 11}, kNoMoney, nullptr, false},
  };
  NewGame();
  for (const auto& row : rows) {
    SCOPED_TRACE("lesson " + std::to_string(row.lesson) + " after " + std::to_string(row.events.size()) + " events");
    BeginLesson(row.lesson);
    EXPECT_EQ("SHOP", PageShown());
    EXPECT_EQ(row.functions, Available());
    EXPECT_EQ(row.adverts ? 1.0f : 0.0f, Object("MAINMENUBAR@ADVERTS")->GetProperty(42));
    EXPECT_EQ(row.accounts ? 1.0f : 0.0f, Object("MAINMENUBAR@ACCOUNTS")->GetProperty(42));
    g_humanPlayer->AddMoney(row.earned);
    // The events come from the game's step, whatever object is current:
    // here the menu bar's page, hosted by the screen shown.
    g_menuScriptHandler->SetCurrentObject(vm_->FindPage("MAINMENUBAR"));
    for (int code : row.events) g_lessonManager->RaiseEvent(code);
    Frames(2);
    if (row.shown == nullptr) {
      EXPECT_EQ("", DialogShown());
      continue;
    }
    ASSERT_EQ("LESSONRESULT", DialogShown());
    // centred on the view, over a shade of the whole screen
    EXPECT_EQ(204.0f + (820.0f - 500.0f) / 2.0f, Object("LESSONRESULT@FRAME")->GetRenderX());
    EXPECT_EQ(59.0f + (605.0f - 245.0f) / 2.0f, Object("LESSONRESULT@FRAME")->GetRenderY());
    EXPECT_EQ(0.0f, Object("LESSONRESULT@SHADE")->GetRenderX());
    EXPECT_EQ(0.0f, Object("LESSONRESULT@SHADE")->GetRenderY());
    EXPECT_EQ(row.shown, Text("LESSONRESULT@TEXT"));
    EXPECT_EQ(row.passed, Object("LESSONRESULT@PASSED")->IsVisible());
    EXPECT_EQ(!row.passed, Object("LESSONRESULT@FAILED")->IsVisible());
    // The lesson is over: further events open nothing.
    Click("LESSONRESULT@PLAYON");
    EXPECT_EQ("", DialogShown());
    for (int code : {8, 8, 8, 7, 7, 1, 11}) g_lessonManager->RaiseEvent(code);
    Frames(2);
    EXPECT_EQ("", DialogShown());
  }
  // A new game in free play from the result.
  BeginLesson(3);
  g_lessonManager->RaiseEvent(1);
  Frames(2);
  Click("LESSONRESULT@NEWGAME");
  EXPECT_EQ("FINANCE", PageShown());
}

// The game's own clock running a whole first day (the town raising the hour,
// closing time and the new day): the opening lesson ends at closing time
// with its failure text, as nothing was sold; free play opens nothing.
TEST_F(SamplePages, ADaysEndFailsAnUnfinishedLessonAndFreePlayOpensNothing) {
  const struct {
    int lesson;
    const char* dialog;  // the first dialog to open, "" for none
  } rows[] = {{0, "LESSONRESULT"}, {6, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lesson);
    NewGame();
    BeginLesson(row.lesson);
    ASSERT_EQ(0, AppTown()->GetDayNumber());
    // A tenth of a second a frame: 10 hours at 17.5 game minutes a second
    // take about 343 frames.
    std::string opened;
    int32_t hour = 0, minute = 0;
    for (int frame = 0; frame < 450 && opened.empty(); ++frame) {
      app_->Frame(0.1f);
      opened = DialogShown();
      AppTown()->GetClock(&hour, &minute);
    }
    EXPECT_EQ(row.dialog, opened);
    if (opened.empty()) {
      EXPECT_EQ(1, AppTown()->GetDayNumber()) << "the day ran out";
      continue;
    }
    EXPECT_EQ(18, hour);
    EXPECT_EQ("The shop has closed before you sold three products. Watch the counter: a customer who waits too long "
              "walks out.",
              Text("LESSONRESULT@TEXT"));
    Click("LESSONRESULT@PLAYON");
    g_menuScriptHandler->GotoPage(AsMenuPage(vm_->FindPage("TITLE")));
    Frames(2);
  }
}

// Types 0 to 3 cost 10.00, 25.00, 50.00 and 120.00 (the advertising
// table); each start plays the campaign's movie on the movie page, whose
// close returns to the adverts; the started one's button is greyed.
TEST_F(SamplePages, StartingACampaignPaysForItAndShowsItsMovie) {
  const struct {
    int type;
    const char* movie;
    uint32_t marketing;  // the day's, after this start
  } rows[] = {{1, "paperad", 2500}, {0, "posterad", 3500}, {3, "tellyad", 15500}, {2, "radioad", 20500}};
  NewGame();
  g_humanPlayer->AddMoney(100000);
  Click("MAINMENUBAR@ADVERTS");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.movie);
    const std::string type = std::to_string(row.type);
    EXPECT_FALSE(Object("ADVERTS@RUNNING" + type)->IsVisible());
    Click("ADVERTS@START" + type);
    EXPECT_EQ("MOVIE", PageShown());
    CMenuVariable* movie = vm_->FindVariable("MOVIENAME");
    ASSERT_NE(nullptr, movie);
    EXPECT_STREQ(row.movie, movie->GetText(0));
    EXPECT_EQ(row.marketing, g_humanPlayer->GetMarketing());
    EXPECT_TRUE(g_humanPlayer->GetCampaigns()->IsRunning(row.type));
    Click("MOVIE@CLOSE");
    EXPECT_EQ("ADVERTS", PageShown());
    EXPECT_TRUE(Object("ADVERTS@RUNNING" + type)->IsVisible());
    EXPECT_EQ(0.0f, Object("ADVERTS@START" + type)->GetProperty(42));
  }
}

// A click on a townsperson: the dialog with the person's name, age and
// address; in a lesson without interviews nothing opens; closing it after
// reading passes the research lesson.
TEST_F(SamplePages, AnInterviewShowsThePersonAndCountsForTheLesson) {
  NewGame();
  GamePerson* person = AppTown()->GetPerson(0);
  ASSERT_NE(nullptr, person);
  const struct {
    int lesson;
    const char* dialog;         // after the click
    const char* afterClosing;   // after its close
  } rows[] = {{0, "", ""}, {3, "INTERVIEW", "LESSONRESULT"}, {6, "INTERVIEW", ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lesson);
    BeginLesson(row.lesson);
    Click("MAINMENUBAR@TOWN");
    AppTown()->OnPersonClicked(person);
    vm_->RunByName("INTERVIEWPERSON");
    Frames(2);
    EXPECT_EQ(row.dialog, DialogShown());
    if (DialogShown().empty()) continue;
    EXPECT_EQ(person->GetName(), Text("INTERVIEW@NAME"));
    EXPECT_EQ(std::to_string(person->GetAge()), Text("INTERVIEW@AGE"));
    EXPECT_EQ(person->GetAddress(), Text("INTERVIEW@ADDRESS"));
    EXPECT_FALSE(Text("INTERVIEW@JOB").empty());
    // the bars share the person's whole demand
    float bars = 0.0f;
    for (int p = 0; p < 8; ++p) bars += Object("INTERVIEW@BAR" + std::to_string(p))->GetWidth();
    EXPECT_GT(bars, 0.0f);
    EXPECT_EQ(person, AppTown()->GetSelectedPerson());
    // the dialog's frame is centred on the view (820 x 605 from (204, 59))
    EXPECT_EQ(204.0f + (820.0f - 640.0f) / 2.0f, Object("INTERVIEW@FRAME")->GetRenderX());
    EXPECT_EQ(59.0f + (605.0f - 471.0f) / 2.0f, Object("INTERVIEW@FRAME")->GetRenderY());
    Click("INTERVIEW@CLOSE");
    // the research panel counts the people asked
    CMenuObject* asked = Object("TOWN@ASKED");
    ASSERT_NE(nullptr, asked);
    EXPECT_EQ(float(AppTown()->GetInterviewCount()), std::strtof(Text("TOWN@ASKED").c_str(), nullptr));
    EXPECT_GT(AppTown()->GetInterviewCount(), 0);
    EXPECT_EQ(nullptr, AppTown()->GetSelectedPerson()) << "the view no longer follows the person";
    EXPECT_TRUE(Object("TOWN@VIEW")->HasFocus()) << "the town takes the pointer again";
    EXPECT_EQ(row.afterClosing, DialogShown());
    if (!DialogShown().empty()) Click("LESSONRESULT@PLAYON");
  }
}

// The morning's movie and an interview stop the clock for as long as they
// are open, so nothing of the day is lost behind them; it runs again when
// they close, unless the player had paused it.
TEST_F(SamplePages, TheClockStandsBehindTheDaysMovieAndAnOpenInterview) {
  auto minutes = [&] {
    int32_t hour = 0, minute = 0;
    AppTown()->GetClock(&hour, &minute);
    return hour * 60 + minute;
  };
  // Game minutes gone by in `frames` tenths of a second (17.5 a second
  // while the clock runs).
  auto goneBy = [&](int frames) {
    const int before = minutes();
    for (int i = 0; i < frames; ++i) app_->Frame(0.1f);
    return minutes() - before;
  };
  Click("TITLE@NEWGAME");
  Click("FINANCE@OPTION0");
  ASSERT_EQ("MOVIE", PageShown()) << "the day's movie";
  EXPECT_EQ(0, goneBy(40)) << "behind the movie";
  Click("MOVIE@CLOSE");
  EXPECT_GT(goneBy(10), 10) << "after the movie";

  GamePerson* person = AppTown()->GetPerson(0);
  ASSERT_NE(nullptr, person);
  BeginLesson(6);
  Click("MAINMENUBAR@TOWN");
  const struct {
    const char* what;
    bool pausedBefore;
    bool runsAfter;
  } rows[] = {{"the clock running", false, true}, {"the clock paused by the player", true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.pausedBefore) Click("MAINMENUBAR@PAUSE");
    AppTown()->OnPersonClicked(person);
    vm_->RunByName("INTERVIEWPERSON");
    Frames(2);
    ASSERT_EQ("INTERVIEW", DialogShown());
    EXPECT_EQ(0, goneBy(40)) << "behind the interview";
    Click("INTERVIEW@CLOSE");
    EXPECT_EQ("", DialogShown());
    EXPECT_EQ(row.runsAfter, goneBy(10) > 10);
    if (row.pausedBefore) Click("MAINMENUBAR@PAUSE");
    EXPECT_GT(goneBy(10), 10) << "once the player plays on";
  }
}

// A click on a scene object in the town view: a billboard (kind 2) leads
// to the adverts when the lesson has opened them; anything else, nothing.
TEST_F(SamplePages, AClickOnABillboardLeadsToTheAdverts) {
  const struct {
    int lesson;
    float kind;
    const char* page;
  } rows[] = {{6, 2.0f, "ADVERTS"}, {6, 0.0f, "TOWN"}, {6, 1.0f, "TOWN"}, {3, 2.0f, "TOWN"}, {4, 2.0f, "ADVERTS"}};
  NewGame();
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.lesson) + " " + std::to_string(row.kind));
    BeginLesson(row.lesson);
    Click("MAINMENUBAR@TOWN");
    vm_->SetRegister(1, row.kind);
    vm_->RunByName("WORLDOBJECTCLICKHANDLER");
    Frames(2);
    EXPECT_EQ(row.page, PageShown());
  }
}

// The credits document of the language chosen (German and French have
// their own, the others the English one), rolling two pixels a frame.
TEST_F(SamplePages, TheCreditsRollInThePlayersLanguage) {
  const struct {
    const char* language;
    const char* document;
  } rows[] = {{"TITLE@LANGUAGE1", "Credits_ge"}, {"TITLE@LANGUAGE4", "Credits_fr"},
              {"TITLE@LANGUAGE2", "Credits"},    {"TITLE@LANGUAGE0", "Credits"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.language);
    Click(row.language);
    Click("TITLE@CREDITS");
    EXPECT_EQ("CREDITS", PageShown());
    auto* roll = dynamic_cast<CMenuScrollingLibraryItem*>(Object("CREDITS@ROLL"));
    ASSERT_NE(nullptr, roll);
    MenuLibraryDoc* document = LibraryDocList::At(roll->GetDocumentIndex());
    ASSERT_NE(nullptr, document);
    EXPECT_STREQ(row.document, document->GetName());
    EXPECT_GT(roll->GetDocumentHeight(), 600.0f);
    const float scroll = roll->GetScroll();
    Frames(10);
    EXPECT_EQ(scroll + 20.0f, roll->GetScroll());
    Click("CREDITS@BACK");
    EXPECT_EQ("TITLE", PageShown());
  }
}

// The warning under the money blinks while the money is below nothing, ten
// frames shown and ten hidden, and stops when the money is back: a slice
// function that runs beside the frames, the same on every run of the
// virtual clock.
TEST_F(SamplePages, TheOverdrawnWarningBlinksWhileTheMoneyIsBelowNothing) {
  struct VirtualClock {
    VirtualClock() { platform::ClockSetVirtual(true); }
    ~VirtualClock() { platform::ClockSetVirtual(false); }
  } virtualClock;
  NewGame();
  CMenuObject* warning = Object("MAINMENUBAR@OVERDRAWN");
  ASSERT_NE(nullptr, warning);
  auto watch = [&](int frames) {
    std::string seen;
    for (int i = 0; i < frames; ++i) {
      Frames(1);
      seen += warning->IsVisible() ? '#' : '.';
    }
    return seen;
  };
  auto blinking = [&] {
    int32_t index = vm_->FindSliceFunction("OVERDRAWNBLINK");
    for (uint32_t slot = 0; slot < 4; ++slot) {
      bool active = false;
      int32_t function = -1;
      uint32_t elapsed = 0;
      if (TimeSlicedSlotInfo(slot, &active, &function, &elapsed) && active && function == index) return true;
    }
    return false;
  };
  EXPECT_EQ("..........", watch(10));
  EXPECT_FALSE(blinking());
  const int32_t money = g_humanPlayer->GetMoney();
  g_humanPlayer->AddMoney(-money - 1);
  EXPECT_EQ("##########..........##########..........#####", watch(45));
  EXPECT_TRUE(blinking());
  // back above nothing: hidden, and the slice has ended
  g_humanPlayer->AddMoney(money + 1);
  EXPECT_EQ("..........", watch(10));
  EXPECT_FALSE(blinking());
}

// A page fades in as it opens, where it stands: its buttons take clicks
// while it fades.
TEST_F(SamplePages, APageFadesInWhereItStandsAndTakesClicksMeanwhile) {
  NewGame();
  CMenuObject* prices = Object("MAINMENUBAR@PRICES");
  ASSERT_NE(nullptr, prices);
  ASSERT_TRUE(Reachable("MAINMENUBAR@PRICES"));
  g_menuScriptHandler->SetCurrentObject(prices->ResolveByName());
  prices->FireEvent(static_cast<uint32_t>(vm_->GetObjectEventId("ONCLICK")));
  ASSERT_EQ("PRICES", PageShown());
  CMenuObject* up = Object("PRICES@UP1");
  ASSERT_NE(nullptr, up);
  const float x = up->GetRenderX(), y = up->GetRenderY();
  std::vector<float> alphas;
  for (int frame = 0; frame < 4; ++frame) {
    alphas.push_back(up->GetProperty(15));
    EXPECT_TRUE(Reachable("PRICES@UP1"));
    EXPECT_EQ(x, up->GetRenderX());
    EXPECT_EQ(y, up->GetRenderY());
    Frames(1);
  }
  alphas.push_back(up->GetProperty(15));
  EXPECT_LT(alphas.front(), 1.0f);
  for (size_t i = 1; i < alphas.size(); ++i) EXPECT_LE(alphas[i - 1], alphas[i]);
  EXPECT_EQ(1.0f, alphas.back());
  EXPECT_FALSE(up->IsEffectRunning());
}

}  // namespace

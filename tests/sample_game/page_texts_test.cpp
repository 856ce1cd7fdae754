// Every screen a player reaches, in each of the six languages, drawn by
// the application over the built game tree: each text laid out in a box
// (a label, a button's caption) fits the box in its font, each product's
// name fits the panel the game writes it down, and each day's news fits
// its bar, so that no text runs past its room into a neighbour; and the
// texts mended for that, or for one form of address, are the ones drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontend/menu_draw_seam.h"
#include "frontend/menu_font.h"
#include "frontend/menu_object.h"
#include "frontend/menu_script_handler.h"
#include "frontend/menu_tab_bar.h"
#include "frontend/renderer_2d.h"
#include "script_vm/menu_interpreter.h"
#include "script_vm/object_properties.h"
#include "script_vm/string_table.h"
#include "shell/app_town.h"
#include "tests/sample_game/game_app_fixture.h"
#include "town/sim/game_person.h"
#include "town/sim/town.h"

namespace {

// One text laid out in a box, and how much room it takes there.
struct BoxedText {
  std::string text;
  float width = 0.0f, height = 0.0f;  // the box
  float widest = 0.0f;                // the widest line laid out
  float tall = 0.0f;                  // the lines' height, wrapped ones
  bool wraps = false;
};

// Passes everything on to the seam it replaced, and keeps each text laid
// out in a box with the room it takes there, and each text drawn from a
// point with its width.
class TextRecorder : public MenuDrawSeam {
 public:
  TextRecorder() : next_(GetMenuDrawSeam()) { SetMenuDrawSeam(this); }
  ~TextRecorder() override { SetMenuDrawSeam(next_ == this ? nullptr : next_); }

  void BeginPass() override { next_->BeginPass(); }
  void EndPass() override { next_->EndPass(); }
  void DrawQuad(const MenuQuadRequest& quad) override { next_->DrawQuad(quad); }
  void DrawView(const MenuViewRequest& view) override { next_->DrawView(view); }
  void GetTargetSize(int32_t* width, int32_t* height) override { next_->GetTargetSize(width, height); }
  void ForgetTexture(void* texture) override { next_->ForgetTexture(texture); }
  void SetDrawSwitch(bool on) override { next_->SetDrawSwitch(on); }
  void SetClipRect(float left, float top, float right, float bottom) override {
    next_->SetClipRect(left, top, right, bottom);
  }
  void GetClipRect(float* left, float* top, float* right, float* bottom) override {
    next_->GetClipRect(left, top, right, bottom);
  }

  void DrawText(const MenuTextRequest& t) override {
    next_->DrawText(t);
    if (t.font == nullptr || t.text == nullptr || t.text[0] == '\0') return;
    if (t.line) {
      const float width = g_renderer2D.GetScaledTextWidth(t.font, t.text);
      lines[page].push_back({t.text, t.centred ? t.x - width / 2.0f : t.x, t.y, width});
      return;
    }
    std::string text = t.length < 0 ? std::string(t.text) : std::string(t.text, strnlen(t.text, t.length));
    BoxedText boxed;
    boxed.text = text;
    boxed.width = t.width;
    boxed.height = t.height;
    boxed.wraps = (t.style & 7) == 3;
    // Laid out as the renderer lays it out: a wrapping style breaks the
    // lines at spaces to the box's width.
    if (boxed.wraps) t.font->WrapText(&text[0], t.width);
    int breaks = 0;
    for (size_t start = 0;; ++breaks) {
      const size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      boxed.widest = std::max(boxed.widest, g_renderer2D.GetScaledTextWidth(t.font, line.c_str()));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    boxed.tall = static_cast<float>(breaks + 1) * t.font->GetLineHeight();
    drawn[page].emplace(boxed.text, boxed);
  }

  // A text drawn from a point (the game's panels, the widgets' rows).
  struct Line {
    std::string text;
    float left, top, width;
  };

  std::string page = "on the way";  // the screen being looked at
  std::map<std::string, std::vector<Line>> lines;  // by screen
  std::map<std::string, std::map<std::string, BoxedText>> drawn;  // by screen, by text

 private:
  MenuDrawSeam* next_;
};

class PageTexts : public GameAppTest {
 protected:
  void Look(TextRecorder& recorder, const std::string& screen, int frames = 2) {
    recorder.page = screen;
    Frames(frames);
    recorder.page = "on the way";
  }
  // A tab of the accounts' tab bar (200 x 44 each, in a row from its
  // corner), clicked where it is drawn.
  void ChooseAccountsTab(TextRecorder& recorder, int tab, const std::string& screen) {
    CMenuObject* tabs = Object("ACCOUNTS@TABS");
    ASSERT_NE(tabs, nullptr);
    ClickAt("ACCOUNTS@TABS", static_cast<int>(tabs->GetRenderX()) + 200 * tab + 100, static_cast<int>(tabs->GetRenderY()) + 22);
    EXPECT_EQ(static_cast<CMenuTabBar*>(tabs)->GetSelected(), tab) << screen;
    Look(recorder, screen);
  }
  // Every screen a player reaches in the language of the title page's
  // button n, each with its texts.
  void Tour(TextRecorder& recorder, int n) {
    g_menuScriptHandler->GotoPage(AsMenuPage(vm_->FindPage("TITLE")));
    Frames(2);
    Click("TITLE@LANGUAGE" + std::to_string(n));
    Look(recorder, "title");
    Click("TITLE@CREDITS");
    EXPECT_EQ(PageShown(), "CREDITS");
    Look(recorder, "credits");
    Click("CREDITS@BACK");
    Click("TITLE@NEWGAME");
    Look(recorder, "finance");
    Click("FINANCE@OPTION0");
    Look(recorder, "the day's movie");
    CloseTheDaysMovie();
    Look(recorder, "shop");
    const char* const screens[][2] = {{"MAINMENUBAR@LAB", "lab"},         {"MAINMENUBAR@PRICES", "prices"},
                                      {"MAINMENUBAR@ADVERTS", "adverts"}, {"MAINMENUBAR@ACCOUNTS", "accounts"},
                                      {"MAINMENUBAR@LESSONS", "lessons"}};
    for (const auto& screen : screens) {
      Click(screen[0]);
      Look(recorder, screen[1]);
    }
    for (int lesson = 0; lesson < 7; ++lesson) {
      Click("LESSONS@LESSON" + std::to_string(lesson));
      Look(recorder, "lesson " + std::to_string(lesson));
    }
    Click("MAINMENUBAR@ACCOUNTS");
    ChooseAccountsTab(recorder, 1, "accounts, the week");
    ChooseAccountsTab(recorder, 2, "accounts, the campaigns");
    ChooseAccountsTab(recorder, 0, "accounts");
    // The television campaign costs more than the game's savings: the
    // money is overdrawn, and its warning blinks.
    Click("MAINMENUBAR@ADVERTS");
    Click("ADVERTS@START3");
    CloseTheDaysMovie();
    Look(recorder, "adverts with a campaign, overdrawn", 60);
    Click("MAINMENUBAR@ACCOUNTS");
    Look(recorder, "accounts with a campaign");
    ChooseAccountsTab(recorder, 2, "accounts, the campaigns running");
    ChooseAccountsTab(recorder, 0, "accounts with a campaign");
    Click("MAINMENUBAR@LESSONS");
    // The market research lesson: an interview, and its result.
    Click("LESSONS@LESSON3");
    Click("LESSONS@BEGIN");
    CloseTheDaysMovie();
    Click("MAINMENUBAR@TOWN");
    Look(recorder, "town");
    GamePerson* person = AppTown()->GetPerson(0);
    ASSERT_NE(nullptr, person);
    AppTown()->OnPersonClicked(person);
    vm_->RunByName("INTERVIEWPERSON");
    Look(recorder, "interview");
    Click("INTERVIEW@CLOSE");
    Look(recorder, "town and the lesson's result");
    Click("LESSONRESULT@PLAYON");
  }
};

const char* const kLanguages[6] = {"English", "German", "Italian", "Spanish", "French", "Dutch"};

TEST_F(PageTexts, EveryTextFitsItsBoxOnEveryScreenInEveryLanguage) {
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(kLanguages[n]);
    TextRecorder recorder;
    Tour(recorder, n);
    EXPECT_GE(recorder.drawn.size(), 10u);
    for (const auto& screen : recorder.drawn) {
      for (const auto& entry : screen.second) {
        const BoxedText& t = entry.second;
        EXPECT_LE(t.widest, t.width) << screen.first << ": \"" << t.text << "\" is " << t.widest
                                     << " wide in a box of " << t.width;
        if (t.wraps) {
          EXPECT_LE(t.tall, t.height) << screen.first << ": \"" << t.text << "\" takes " << t.tall
                                      << " in a box " << t.height << " high";
        }
      }
    }
    // The game writes the products' names down a panel object, its bars
    // beside them: each name ends inside the object's width, before the
    // bars.
    const struct {
      const char* screen;
      const char* panel;
      const char* bar;
    } panels[] = {{"town", "TOWN@RESEARCHPRODUCTS", "TOWN@RESEARCH0"},
                  {"interview", "INTERVIEW@PRODUCTS", "INTERVIEW@BAR0"}};
    for (const auto& panel : panels) {
      CMenuObject* names = Object(panel.panel);
      CMenuObject* bar = Object(panel.bar);
      ASSERT_NE(names, nullptr);
      ASSERT_NE(bar, nullptr);
      EXPECT_LE(names->GetRenderX() + names->GetWidth(), bar->GetRenderX()) << panel.panel;
      int found = 0;
      for (const TextRecorder::Line& line : recorder.lines[panel.screen]) {
        if (std::fabs(line.left - names->GetRenderX()) > 0.5f || line.top < names->GetRenderY()) continue;
        ++found;
        EXPECT_LE(line.width, names->GetWidth()) << panel.screen << ": \"" << line.text << "\" is " << line.width
                                                 << " wide in a panel of " << names->GetWidth();
      }
      EXPECT_GE(found, 8) << panel.screen << ": the products' names";
    }
    // Each day's news (its demand profile's text) is written in the bar
    // under the game's screens; the first day's alone was drawn above.
    CMenuObject* news = Object("MAINMENUBAR@NEWS");
    ASSERT_NE(news, nullptr);
    CMenuFont* font = AsMenuFont(vm_->GetLocalisedFont(uint32_t(news->GetProperty(PROPERTY_FONTID))));
    ASSERT_NE(font, nullptr);
    CMenuStringTable& strings = vm_->GetStringTable();
    int profiles = 0;
    for (uint32_t i = 0; i < strings.GetCount(); ++i) {
      const char* key = strings.GetKey(i);
      if (key == nullptr || std::strncmp(key, "PROFILE_", 8) != 0) continue;
      ++profiles;
      const float width = g_renderer2D.GetScaledTextWidth(font, strings.GetText(i));
      EXPECT_LE(width, news->GetWidth()) << key << ": \"" << strings.GetText(i) << "\" is " << width
                                         << " wide in the news of " << news->GetWidth();
    }
    EXPECT_EQ(profiles, 8);
  }
}

// The texts mended so that they fit their boxes (the town's research
// panel, widened for them), name the town as its button does, or keep the
// language's one form of address (French speaks to the player as "tu"
// everywhere, as its lessons do): each drawn whole where it stands. A row
// with a panel is a product's name the game writes down that panel.
TEST_F(PageTexts, TheMendedTextsAreDrawnWholeWhereTheyStand) {
  const struct {
    int language;
    const char* screen;
    const char* text;
    const char* panel;
  } rows[] = {
      {1, "town", "Was die Stadt kaufen w\374rde", nullptr},
      {3, "town", "Lo que comprar\355a la ciudad", nullptr},
      {3, "town", "Personas entrevistadas", nullptr},
      {4, "town", "Personnes interrog\351es", nullptr},
      {5, "town", "Tot nu toe ondervraagd", nullptr},
      {2, "town", "Sciroppo per la tosse", "TOWN@RESEARCHPRODUCTS"},
      {2, "town", "Lozione antipidocchi", "TOWN@RESEARCHPRODUCTS"},
      {3, "town", "Cuidado del cabello", "TOWN@RESEARCHPRODUCTS"},
      {4, "town", "Sirop contre la toux", "TOWN@RESEARCHPRODUCTS"},
      {4, "title", "G\350re ta propre pharmacie", nullptr},
      {4, "finance", "Comment payer ta boutique ?", nullptr},
      {4, "finance", "Tes \351conomies", nullptr},
      {4, "lab", "Choisis jusqu'\340 trois ingr\351dients, puis m\351lange.", nullptr},
      {4, "shop", "Clique sur le rayon du produit voulu, puis sur le client.", nullptr},
      {4, "town", "Clique sur un habitant pour lui demander ce qu'il ach\350terait.", nullptr},
      {3, "adverts with a campaign, overdrawn", "\241N\372meros rojos!", nullptr},
  };
  std::set<int> languages;
  for (const auto& row : rows) languages.insert(row.language);
  for (int language : languages) {
    TextRecorder recorder;
    Tour(recorder, language);
    for (const auto& row : rows) {
      if (row.language != language) continue;
      SCOPED_TRACE(std::string(kLanguages[row.language]) + ", " + row.screen + ": " + row.text);
      if (row.panel != nullptr) {
        CMenuObject* panel = Object(row.panel);
        ASSERT_NE(panel, nullptr);
        const auto& lines = recorder.lines[row.screen];
        const auto found = std::find_if(lines.begin(), lines.end(), [&](const TextRecorder::Line& line) {
          return line.text == row.text && std::fabs(line.left - panel->GetRenderX()) <= 0.5f;
        });
        if (found == lines.end()) {
          ADD_FAILURE() << "not drawn";
          continue;
        }
        EXPECT_LE(found->width, panel->GetWidth());
        continue;
      }
      const auto& screen = recorder.drawn[row.screen];
      const auto found = screen.find(row.text);
      if (found == screen.end()) {
        ADD_FAILURE() << "not drawn";
        continue;
      }
      EXPECT_LE(found->second.widest, found->second.width);
    }
  }
}

}  // namespace

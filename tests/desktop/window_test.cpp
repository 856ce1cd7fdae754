// The game on a display, as a teacher starts it: windowed on a virtual X
// server, with no setting beyond DISPLAY. What the window shows is read
// back from the server (never through the game) and compared with the
// headless run's screenshots of the same pages.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "tests/desktop/x_session.h"

// After gtest: Xlib's None would meet its names.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using desktop::Area;
using desktop::Child;
using desktop::DifferingShare;
using desktop::Picture;
using desktop::VirtualDisplay;

// The centres of "New game" on the title page and of the first way to pay
// on the next one, in the 1024 x 768 client area.
constexpr int kNewGameX = 512, kNewGameY = 314;
constexpr int kFirstWayX = 512, kFirstWayY = 170;
// The "Close" of the first day's movie, which follows the way to pay.
constexpr int kMovieCloseX = 512, kMovieCloseY = 642;

const Area kWholeWindow{0, 0, 1024, 768};
// The shop's 3D view, right of the menu and between the hint line and the
// status line.
const Area kShopView{204, 88, 820, 576};
// The day's time under the game screens' menu.
const Area kTimeShown{40, 625, 150, 30};

// The variables that would steer SDL or OpenGL away from what a desktop
// gives by itself.
const std::vector<std::string> kNotOnADesktop = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "SDL_VIDEO_X11_FORCE_EGL",
                                                 "SDL_VIDEO_EGL_DRIVER", "SDL_VIDEO_GL_DRIVER"};

// The settings of a game run on a display. LeakSanitizer is off there:
// the X11, OpenGL and D-Bus libraries that SDL loads at run time keep
// blocks of their own and are unloaded before the check, which then cannot
// tell whose blocks they are. The same game code is leak-checked in every
// headless run of the other tests.
std::vector<std::string> OnADisplay(const std::string& display) {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  return {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy",
          std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0"};
}

// Deadlines are generous (the sanitizer build starts slowly on a busy
// machine); a passing run takes a few seconds.
constexpr double kStart = 120.0;
constexpr double kPage = 20.0;
constexpr double kEnd = 60.0;

struct Page {
  const char* name;
  Area area;
  int tolerance;    // per channel
  double maxShare;  // of the area's pixels beyond the tolerance
};

const Page kTitle{"title", kWholeWindow, 8, 0.01};
const Page kFinance{"finance", kWholeWindow, 8, 0.01};
// The first day's movie, which opens over the shop's screen after the way
// to pay: its frames change, and what it shows must be where the headless
// run drew it.
const Page kMovie{"movie", kShopView, 24, 0.10};

// The headless run's pictures of the three pages, clicked at the same
// points as the window will be, and of the credits (opened from the game
// screen's menu: the same page the title's "Credits" opens).
struct References {
  Picture title, finance, movie;
  Picture screen;  // the shop's screen once the first day's movie is closed
  Picture credits;
};

bool HeadlessReferences(const TempDirectory& dir, References* out, std::string* why) {
  const std::string play = "4 shot ref/title.png\n"
                           "5 move " + std::to_string(kNewGameX) + " " + std::to_string(kNewGameY) + "\n"
                           "6 down 0\n8 up 0\n"
                           "20 shot ref/finance.png\n"
                           "21 move " + std::to_string(kFirstWayX) + " " + std::to_string(kFirstWayY) + "\n"
                           "22 down 0\n24 up 0\n"
                           "40 shot ref/movie.png\n"
                           "41 move " + std::to_string(kMovieCloseX) + " " + std::to_string(kMovieCloseY) + "\n"
                           "42 down 0\n44 up 0\n"
                           "60 shot ref/screen.png\n"
                           "61 move 102 396\n62 down 0\n64 up 0\n"
                           "76 shot ref/credits.png\n";
  if (!dir.Write("ref.play", play)) {
    *why = "cannot write ref.play";
    return false;
  }
  Child run;
  if (!run.Start(
          PILLWICK_PROGRAM,
          {"--headless", "--root", PILLWICK_GAMEDATA, "--fixed-step", "50", "--play", "ref.play", "--frames", "77"},
          dir.Path(), {"SDL_AUDIODRIVER=dummy"}, {"DISPLAY", "WAYLAND_DISPLAY"})) {
    *why = "cannot start pillwick";
    return false;
  }
  const int status = run.Wait(kStart);
  if (status != 0) {
    *why = "the headless run ended with " + std::to_string(status) + ": " + run.Err();
    return false;
  }
  if (!desktop::ReadPngPicture(dir.Path() + "/ref/title.png", &out->title) ||
      !desktop::ReadPngPicture(dir.Path() + "/ref/finance.png", &out->finance) ||
      !desktop::ReadPngPicture(dir.Path() + "/ref/movie.png", &out->movie) ||
      !desktop::ReadPngPicture(dir.Path() + "/ref/screen.png", &out->screen) ||
      !desktop::ReadPngPicture(dir.Path() + "/ref/credits.png", &out->credits)) {
    *why = "the headless run wrote no screenshots";
    return false;
  }
  return true;
}

// Waits until the window shows the page; false when it does not by the
// deadline or the game ended. `last` is the last picture grabbed.
bool WaitForPage(const VirtualDisplay& display, Window window, Child& game, const Picture& reference,
                 const Page& page, double seconds, Picture* last, double* share) {
  *share = 1.0;
  for (const double deadline = desktop::Now() + seconds; desktop::Now() < deadline;) {
    if (display.Grab(window, last)) {
      *share = DifferingShare(*last, reference, page.area, page.tolerance);
      if (*share <= page.maxShare) return true;
    }
    if (!game.Running()) return false;
    timespec pause{0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

// What the window showed, kept for a look after the test.
std::string Kept(const Picture& picture, const char* name) {
  const std::string path = ::testing::TempDir() + "pillwick_window_" + name + ".png";
  desktop::WritePngPicture(path, picture);
  return path;
}

struct ButtonColours;

class Desktop : public ::testing::Test {
 protected:
  void StartDisplay(const std::vector<std::string>& extra = {}) {
    std::string error;
    ASSERT_TRUE(display_.Start(extra, &error)) << error;
    display_.ParkPointer();
  }
  bool StartGame(Child& game, const std::vector<std::string>& arguments) {
    return game.Start(PILLWICK_PROGRAM, arguments, dir_.Path(), OnADisplay(display_.Name()), kNotOnADesktop);
  }
  // The game on the display with `arguments` until its window is shown;
  // false (the failure added) when it is not.
  bool StartGameWindow(Child& game, const std::vector<std::string>& arguments, Window* window) {
    if (!StartGame(game, arguments)) {
      ADD_FAILURE() << "cannot start pillwick";
      return false;
    }
    *window = display_.WaitForWindowOf(game.Pid(), kStart);
    if (*window == 0) {
      ADD_FAILURE() << "no window; the game said:\n" << game.Err();
      return false;
    }
    return true;
  }
  // The display, then the game on it with `arguments` until its window is
  // shown, in front; false (the failure added) when it is not.
  bool OpenWindow(Child& game, const std::vector<std::string>& arguments, Window* window) {
    std::string error;
    if (!display_.Start({}, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    display_.ParkPointer();
    if (!StartGameWindow(game, arguments, window)) return false;
    display_.Focus(*window);
    return true;
  }

  // The display under a window manager (`beforeGame` run then: the mouse
  // rested somewhere), then the game on it until its window shows `title`
  // scaled to the window's size; false (the failure added, the window's
  // picture kept as `kept`) when it does not.
  bool OpenFramedWindow(Child& game, const Picture& title, const char* kept, Window* window,
                        void (*beforeGame)(const VirtualDisplay&) = nullptr);
  // The game with `arguments` on the display as it is (under its window
  // manager) until its window shows `title` scaled, as OpenFramedWindow
  // opens it.
  bool ShowFramedGame(Child& game, const std::vector<std::string>& arguments, const Picture& title, const char* kept,
                      Window* window);

  // The picture again where another window covered the inactive game's
  // (on the title page, or on the shop's screen with its clock running).
  void ExpectAnInactiveWindowUncovered(bool inTheShop);

  // The game's pointer, or else the system's cursor, where the mouse rests
  // over the title page; the game in front, or behind another window.
  void ExpectAPointerWhereTheMouseRests(bool behindAnother);

  // The headless run's pictures and the colours of its buttons, then the
  // game on the display as OpenWindow opens it.
  bool OpenWindowBesideReferences(Child& game, const std::vector<std::string>& arguments, References* reference,
                                  ButtonColours* colours, Window* window);

  TempDirectory dir_;
  VirtualDisplay display_;
};

TEST_F(Desktop, TheWindowShowsThePagesOfTheHeadlessRunAndClosingItEndsTheGame) {
  References reference;
  std::string why;
  ASSERT_TRUE(HeadlessReferences(dir_, &reference, &why)) << why;
  // The clicks must lead somewhere: three different pages.
  ASSERT_GT(DifferingShare(reference.title, reference.finance, kWholeWindow, 8), 0.05);
  ASSERT_GT(DifferingShare(reference.finance, reference.movie, kShopView, 8), 0.05);

  Child game;
  Window window = 0;
  ASSERT_TRUE(OpenWindow(game, {"--root", PILLWICK_GAMEDATA}, &window));

  struct Step {
    const Page& page;
    const Picture& reference;
    int clickX, clickY;  // what leads to the next page; 0, 0 for none
  };
  const Step steps[] = {
      {kTitle, reference.title, kNewGameX, kNewGameY},
      {kFinance, reference.finance, kFirstWayX, kFirstWayY},
      {kMovie, reference.movie, 0, 0},
  };
  const Step* previous = nullptr;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.page.name);
    Picture shown;
    double share = 1.0;
    // The window is shown before the game's first frame, which on a busy
    // machine comes long after.
    const double deadline = previous == nullptr ? kStart : kPage;
    const bool drawn = WaitForPage(display_, window, game, step.reference, step.page, deadline, &shown, &share);
    ASSERT_TRUE(drawn) << share * 100 << "% of the pixels differ from the headless run's; the window showed "
                       << Kept(shown, step.page.name) << "; the game said:\n"
                       << game.Err();
    // A quick tap, as `xdotool click 1` makes one: the button goes down
    // and up again between two of the game's frames.
    if (step.clickX != 0) display_.Click(window, step.clickX, step.clickY, 0.0);
    previous = &step;
  }

  display_.RequestClose(window);
  EXPECT_EQ(game.Wait(kEnd), 0) << game.Err();
}

// Waits until the window shows a picture that holds still (two grabs a
// fifth of a second apart agree) and is not black; false when none does
// by the deadline or the game ended.
bool WaitForStillPicture(const VirtualDisplay& display, Window window, Child& game, double seconds, Picture* still) {
  Picture previous;
  for (const double deadline = desktop::Now() + seconds; desktop::Now() < deadline && game.Running();) {
    timespec pause{0, 200 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    Picture now;
    if (!display.Grab(window, &now)) continue;
    Picture black = now;
    std::fill(black.rgb.begin(), black.rgb.end(), 0);
    if (DifferingShare(now, black, kWholeWindow, 8) > 0.5 && DifferingShare(now, previous, kWholeWindow, 8) == 0.0) {
      *still = now;
      return true;
    }
    previous = now;
  }
  return false;
}

// Where the mouse is shows over the window: the game's own pointer drawn
// where the mouse rests (or else the system's cursor). Two resting places
// on the title page's plain ground, each compared with the window's
// picture before the mouse came. The game hears of the mouse in its next
// frame, which on a busy machine comes late: a picture that held still is
// no sign that it has.
void Desktop::ExpectAPointerWhereTheMouseRests(bool behindAnother) {
  Child game;
  Window window = 0;
  ASSERT_TRUE(OpenWindow(game, {"--root", PILLWICK_GAMEDATA}, &window));
  // The window takes its place before the first frame; a mouse put on it
  // earlier, relative to where it was mapped, would rest elsewhere once it
  // moved (and the pointer rightly with it).
  Picture first;
  ASSERT_TRUE(WaitForStillPicture(display_, window, game, kStart, &first)) << game.Err();
  if (behindAnother) {
    // The other window, away from the game's, takes the focus.
    const Area away{display_.ScreenWidth() - 60, display_.ScreenHeight() - 60, 50, 50};
    const Area placed = display_.Placement(window);
    ASSERT_TRUE(placed.x + placed.width <= away.x || placed.y + placed.height <= away.y)
        << "the game's window lies under the other one";
    ASSERT_NE(display_.Cover(away, 0xFF0000), 0u);
    // Long enough for the game to have heard that it lost the focus, on a
    // busy machine too (a game that has not heard yet rightly draws its
    // pointer).
    timespec pause{0, 500 * 1000 * 1000};
    for (int i = 0; i < 4; ++i) nanosleep(&pause, nullptr);
  }
  // The pointer's picture is at most 32 x 32 below and right of its tip.
  const Area places[2] = {{120, 600, 32, 32}, {840, 600, 32, 32}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "left" : "right");
    display_.MovePointer(window, places[i].x, places[i].y);
    Picture seen;
    double drawn = 0.0;
    int cursor = 0;
    for (const double deadline = desktop::Now() + kPage; desktop::Now() < deadline && game.Running();) {
      if (display_.Grab(window, &seen)) {
        drawn = DifferingShare(seen, first, places[i], 24);
        cursor = display_.CursorOpaquePixels();
        if (drawn > 0.1 || cursor > 0) break;
      }
      timespec pause{0, 100 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    EXPECT_TRUE(drawn > 0.1 || cursor > 0)
        << "no pointer: " << drawn * 100 << "% of the resting place changed, and the system cursor has " << cursor
        << " opaque pixels; the window showed " << Kept(seen, i == 0 ? "pointer_left" : "pointer_right");
  }
  display_.RequestClose(window);
  EXPECT_EQ(game.Wait(kEnd), 0) << game.Err();
}

TEST_F(Desktop, APointerShowsWhereTheMouseRestsOverTheWindow) { ExpectAPointerWhereTheMouseRests(false); }

// Behind another window the game runs no frames and its own pointer stands
// still where it was drawn last: the mouse over the window shows the
// system's cursor.
TEST_F(Desktop, APointerShowsWhereTheMouseRestsOverTheWindowBehindAnother) { ExpectAPointerWhereTheMouseRests(true); }

// A window is drawn no faster than the display shows frames: the title
// page at the display's rate (Xvfb reports none, which counts as 60 Hz),
// not at hundreds of frames a second.
TEST_F(Desktop, TheWindowIsDrawnNoFasterThanTheDisplayShowsIt) {
  StartDisplay();
  Child game;
  ASSERT_TRUE(StartGame(game, {"--root", PILLWICK_GAMEDATA, "--frames", "240", "--stats"}));
  ASSERT_EQ(game.Wait(kStart), 0) << game.Err();
  const std::string out = game.Out();
  const size_t at = out.find(" fps=");
  ASSERT_NE(at, std::string::npos) << out;
  const double fps = std::strtod(out.c_str() + at + 5, nullptr);
  EXPECT_GT(fps, 0.0) << out;
  EXPECT_LE(fps, 60.0 * 1.05) << out;
}

// --screenshot of a windowed run holds what the window showed last, read
// from the server while the game ran.
TEST_F(Desktop, AWindowedScreenshotIsWhatTheWindowShowed) {
  Child game;
  Window window = 0;
  ASSERT_TRUE(OpenWindow(game, {"--root", PILLWICK_GAMEDATA, "--frames", "150", "--screenshot", "shot.png"}, &window));
  Picture last;
  ASSERT_TRUE(WaitForStillPicture(display_, window, game, kStart, &last)) << game.Err();
  while (game.Running()) {
    Picture now;
    if (display_.Grab(window, &now)) last = now;
  }
  ASSERT_EQ(game.Wait(kEnd), 0) << game.Err();
  Picture shot;
  ASSERT_TRUE(desktop::ReadPngPicture(dir_.Path() + "/shot.png", &shot)) << game.Err();
  EXPECT_LE(DifferingShare(shot, last, kWholeWindow, 8), 0.01)
      << "the screenshot " << Kept(shot, "screenshot") << " differs from the window's last picture "
      << Kept(last, "last_shown");
}

TEST_F(Desktop, AHeadlessRunBesideADisplayOpensNoWindow) {
  StartDisplay();
  Child game;
  ASSERT_TRUE(StartGame(game, {"--headless", "--root", PILLWICK_GAMEDATA, "--frames", "20"}));
  bool windowSeen = false;
  const double deadline = desktop::Now() + kStart;
  while (game.Running() && desktop::Now() < deadline) windowSeen = windowSeen || display_.HasWindowOf(game.Pid());
  EXPECT_EQ(game.Wait(kEnd), 0) << game.Err();
  EXPECT_FALSE(windowSeen);
}

// A display without OpenGL (the server's GLX extension turned off): the
// game says why and ends, never a black window.
TEST_F(Desktop, ADisplayWithoutOpenGlEndsStartUpWithItsCause) {
  StartDisplay({"-extension", "GLX"});
  Child game;
  ASSERT_TRUE(StartGame(game, {"--root", PILLWICK_GAMEDATA, "--frames", "20"}));
  EXPECT_EQ(game.Wait(kStart), 1) << game.Err();
  EXPECT_NE(game.Err().find("GLX"), std::string::npos) << game.Err();
}

TEST_F(Desktop, ADisplayThatCannotBeReachedEndsStartUpWithALine) {
  Child game;
  ASSERT_TRUE(game.Start(PILLWICK_PROGRAM, {"--root", PILLWICK_GAMEDATA, "--frames", "20"}, dir_.Path(),
                         OnADisplay(":65000"), kNotOnADesktop));
  EXPECT_EQ(game.Wait(kStart), 1) << game.Err();
  EXPECT_NE(game.Err().find("no window on the display :65000"), std::string::npos) << game.Err();
}

// ---- taps, the pointer at start-up, the window's frame and full screen ----

struct Rgb {
  int r = 0, g = 0, b = 0;
};

Rgb PixelAt(const Picture& picture, int x, int y) {
  if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return Rgb{-1000, -1000, -1000};
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)) * 3;
  return Rgb{picture.rgb[at], picture.rgb[at + 1], picture.rgb[at + 2]};
}

bool Near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8; }

// Where the game's 1024 x 768 picture shows in the window: the same place
// in a window of that size; scaled with its proportions kept and centred
// on a full screen.
struct Shown {
  double scale = 1.0;
  int left = 0, top = 0;
  int X(double x) const { return left + static_cast<int>(x * scale); }
  int Y(double y) const { return top + static_cast<int>(y * scale); }
};

Shown ShownIn(int width, int height) {
  Shown shown;
  shown.scale = std::min(width / 1024.0, height / 768.0);
  shown.left = static_cast<int>((width - 1024 * shown.scale) / 2);
  shown.top = static_cast<int>((height - 768 * shown.scale) / 2);
  return shown;
}

// A button of the game, in the 1024 x 768 picture.
struct Button {
  const char* name;
  int x, y, width, height;
  int CentreX() const { return x + width / 2; }
  int CentreY() const { return y + height / 2; }
};

// The six languages of the title page, and the game screens' menu and
// clock buttons, each drawn in the "chosen" colour while it is the one
// in force.
const Button kLanguages[] = {{"English", 252, 400, 168, 40},  {"Deutsch", 428, 400, 168, 40},
                             {"Italiano", 604, 400, 168, 40}, {"Espanol", 252, 450, 168, 40},
                             {"Francais", 428, 450, 168, 40}, {"Nederlands", 604, 450, 168, 40}};
const Button kMenu[] = {{"Shop", 14, 70, 176, 36},    {"Lab", 14, 114, 176, 36},      {"Town", 14, 158, 176, 36},
                        {"Prices", 14, 202, 176, 36}, {"Adverts", 14, 246, 176, 36}, {"Accounts", 14, 290, 176, 36}};
const Button kPause{"Pause", 604, 10, 130, 40};

// The colours of a chosen and of a plain button, as the headless run drew
// English (chosen at the start) and Deutsch.
struct ButtonColours {
  Rgb chosen, plain;
};

ButtonColours ColoursOf(const Picture& title) {
  return ButtonColours{PixelAt(title, kLanguages[0].x + 4, kLanguages[0].y + 4),
                       PixelAt(title, kLanguages[1].x + 4, kLanguages[1].y + 4)};
}

bool Desktop::OpenWindowBesideReferences(Child& game, const std::vector<std::string>& arguments,
                                         References* reference, ButtonColours* colours, Window* window) {
  std::string why;
  if (!HeadlessReferences(dir_, reference, &why)) {
    ADD_FAILURE() << why;
    return false;
  }
  *colours = ColoursOf(reference->title);
  return OpenWindow(game, arguments, window);
}

bool ShowsChosen(const Picture& picture, const Shown& shown, const Button& button, const ButtonColours& colours) {
  return Near(PixelAt(picture, shown.X(button.x + 4), shown.Y(button.y + 4)), colours.chosen);
}

// The names of the buttons of `set` the picture shows chosen.
std::string ChosenNames(const Picture& picture, const Shown& shown, const std::vector<Button>& set,
                        const ButtonColours& colours) {
  std::string names;
  for (const Button& button : set)
    if (ShowsChosen(picture, shown, button, colours)) names += std::string(names.empty() ? "" : ", ") + button.name;
  return names.empty() ? "none" : names;
}

// Waits until `button` is the one of `set` shown chosen; false when it is
// not by the deadline or the game ended.
bool WaitForChosen(const VirtualDisplay& display, Window window, Child& game, const Shown& shown,
                   const std::vector<Button>& set, const Button& button, const ButtonColours& colours,
                   double seconds, Picture* last) {
  for (const double deadline = desktop::Now() + seconds; desktop::Now() < deadline;) {
    if (display.Grab(window, last) &&
        ChosenNames(*last, shown, set, colours) == std::string(button.name)) {
      return true;
    }
    if (!game.Running()) return false;
    timespec pause{0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

// From the title page on to the shop's screen, tapping "New game", the
// first way to pay and the first day's movie's "Close", each once its
// page shows.
void TapOnToTheShop(const VirtualDisplay& display, Child& game, Window window, const References& reference,
                    const ButtonColours& colours) {
  Picture last;
  double share = 1.0;
  ASSERT_TRUE(display.Tap(window, kNewGameX, kNewGameY));
  ASSERT_TRUE(WaitForPage(display, window, game, reference.finance, kFinance, kPage, &last, &share))
      << "the tap on \"New game\": " << share * 100 << "% differ from the finance page; the window showed "
      << Kept(last, "tap_finance");
  ASSERT_TRUE(display.Tap(window, kFirstWayX, kFirstWayY));
  // The movie plays: what stands below it is compared.
  const Page movie{"movie", Area{0, 580, 1024, 188}, 8, 0.01};
  ASSERT_TRUE(WaitForPage(display, window, game, reference.movie, movie, kPage, &last, &share))
      << "the tap on the first way to pay: " << share * 100 << "% differ from the movie page; the window showed "
      << Kept(last, "tap_movie");
  const std::vector<Button> menu(std::begin(kMenu), std::end(kMenu));
  ASSERT_TRUE(display.Tap(window, kMovieCloseX, kMovieCloseY));
  ASSERT_TRUE(WaitForChosen(display, window, game, Shown{}, menu, kMenu[0], colours, kPage, &last))
      << "the tap on the movie's \"Close\": chosen " << ChosenNames(last, Shown{}, menu, colours)
      << "; the window showed " << Kept(last, "tap_screen");
}

// Taps (the pointer jumps and presses at once, as a touch screen, a
// graphics tablet or a classroom's interactive whiteboard delivers every
// touch) on fifteen buttons over the title page, the finance page, the
// first day's movie and the game's screens: each presses the button under
// it, never the one under the tap before.
TEST_F(Desktop, EachTapPressesTheButtonUnderIt) {
  References reference;
  std::string why;
  ASSERT_TRUE(HeadlessReferences(dir_, &reference, &why)) << why;
  const ButtonColours colours = ColoursOf(reference.title);
  ASSERT_FALSE(Near(colours.chosen, colours.plain));

  Child game;
  Window window = 0;
  ASSERT_TRUE(OpenWindow(game, {"--root", PILLWICK_GAMEDATA}, &window));
  const Shown shown;
  Picture last;
  double share = 1.0;
  ASSERT_TRUE(WaitForPage(display_, window, game, reference.title, kTitle, kStart, &last, &share))
      << share * 100 << "% differ; the window showed " << Kept(last, "tap_title") << "\n" << game.Err();

  const std::vector<Button> languages(std::begin(kLanguages), std::end(kLanguages));
  for (int i : {1, 2, 3, 4, 5, 0}) {
    const Button& button = kLanguages[i];
    SCOPED_TRACE(button.name);
    ASSERT_TRUE(display_.Tap(window, button.CentreX(), button.CentreY())) << "xdotool could not be run";
    EXPECT_TRUE(WaitForChosen(display_, window, game, shown, languages, button, colours, kPage, &last))
        << "chosen: " << ChosenNames(last, shown, languages, colours) << "; the window showed "
        << Kept(last, "tap_language");
  }

  // On to the game: "New game", the first way to pay, the movie's "Close".
  TapOnToTheShop(display_, game, window, reference, colours);
  if (HasFatalFailure()) return;
  const std::vector<Button> menu(std::begin(kMenu), std::end(kMenu));

  // The clock held, so that no day's movie comes over the screens.
  ASSERT_TRUE(display_.Tap(window, kPause.CentreX(), kPause.CentreY()));
  ASSERT_TRUE(WaitForChosen(display_, window, game, shown, {kPause}, kPause, colours, kPage, &last))
      << "the tap on \"Pause\"; the window showed " << Kept(last, "tap_pause");
  for (int i : {1, 3, 5, 2, 4, 0}) {
    const Button& button = kMenu[i];
    SCOPED_TRACE(button.name);
    ASSERT_TRUE(display_.Tap(window, button.CentreX(), button.CentreY()));
    EXPECT_TRUE(WaitForChosen(display_, window, game, shown, menu, button, colours, kPage, &last))
        << "chosen: " << ChosenNames(last, shown, menu, colours) << "; the window showed " << Kept(last, "tap_menu");
  }
  display_.RequestClose(window);
  EXPECT_EQ(game.Wait(kEnd), 0) << game.Err();
}

// Waits until the pharmacist, sent to a shelf, has walked there: the part
// of the shop's view between the shelves and the till changes (the pointer
// comes to the tap, he sets off), then stays as it is while the day's time
// shown under the menu changes three times (minutes of the game's own
// clock, in which a walking pharmacist moves on however slowly the machine
// runs the game). False when he does not by the deadline or the game
// ended.
bool WaitForTheWalkToEnd(const VirtualDisplay& display, Window window, Child& game) {
  const Area shelves{204, 150, 680, 420};
  const Area wholeShelves{0, 0, shelves.width, shelves.height}, wholeTime{0, 0, kTimeShown.width, kTimeShown.height};
  Picture seen, now, time, timeNow;
  if (!display.GrabPart(window, shelves, &seen)) return false;
  bool moved = false;
  int changes = 0;
  for (const double deadline = desktop::Now() + kStart; desktop::Now() < deadline && game.Running();) {
    timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    if (!display.GrabPart(window, shelves, &now)) continue;
    if (DifferingShare(now, seen, wholeShelves, 8) > 0.0) {
      seen = now;
      moved = true;
      changes = 0;
      display.GrabPart(window, kTimeShown, &time);
      continue;
    }
    if (!moved || !display.GrabPart(window, kTimeShown, &timeNow)) continue;
    if (DifferingShare(timeNow, time, wholeTime, 8) > 0.0) {
      time = timeNow;
      if (++changes == 3) return true;
    }
  }
  return false;
}

// Taps in the shop's 3D view, each straight from the tap before: on four
// shelves (the pharmacist fetches a unit from each, in the order tapped),
// on the mixing machine (the lab's screen opens), on the menu's "Shop",
// and on the door (the town's screen opens). Each acts on the area it
// touched, never on the one under the tap before.
TEST_F(Desktop, EachTapInTheShopsViewOpensTheScreenOfWhatItTouched) {
  References reference;
  ButtonColours colours;
  Child game;
  Window window = 0;
  ASSERT_TRUE(OpenWindowBesideReferences(game, {"--root", PILLWICK_GAMEDATA, "--ledger", "ledger.txt"}, &reference,
                                         &colours, &window));
  Picture last;
  double share = 1.0;
  ASSERT_TRUE(WaitForPage(display_, window, game, reference.title, kTitle, kStart, &last, &share))
      << share * 100 << "% differ; the window showed " << Kept(last, "shop_title") << "\n" << game.Err();
  TapOnToTheShop(display_, game, window, reference, colours);
  if (HasFatalFailure()) return;
  // Points of the shelves', the mixing machine's and the door's click
  // areas. A shelf's tap is done once the pharmacist has walked there, a
  // screen's once its menu button is chosen.
  const struct {
    const char* what;
    int x, y;
    const Button* chosen;
  } taps[] = {{"the shelf of product 0", 281, 346, nullptr},
              {"the shelf of product 6", 529, 361, nullptr},
              {"the shelf of product 3", 456, 264, nullptr},
              {"the shelf of product 1", 340, 324, nullptr},
              {"the mixing machine", 543, 216, &kMenu[1]},
              {"the menu's shop", kMenu[0].CentreX(), kMenu[0].CentreY(), &kMenu[0]},
              {"the door", 796, 309, &kMenu[2]}};
  const std::vector<Button> menu(std::begin(kMenu), std::end(kMenu));
  for (const auto& tap : taps) {
    SCOPED_TRACE(tap.what);
    ASSERT_TRUE(display_.Tap(window, tap.x, tap.y));
    if (tap.chosen == nullptr) {
      ASSERT_TRUE(WaitForTheWalkToEnd(display_, window, game)) << "the pharmacist does not stop";
      continue;
    }
    EXPECT_TRUE(WaitForChosen(display_, window, game, Shown{}, menu, *tap.chosen, colours, kPage, &last))
        << "chosen: " << ChosenNames(last, Shown{}, menu, colours) << "; the window showed " << Kept(last, "shop_tap");
  }
  display_.RequestClose(window);
  EXPECT_EQ(game.Wait(kEnd), 0) << game.Err();
  // He fetched from each shelf tapped, in turn, and from none other.
  std::ifstream ledger(dir_.Path() + "/ledger.txt");
  std::vector<int> fetched;
  for (std::string line; std::getline(ledger, line);) {
    const size_t at = line.find(" carried=");
    if (at == std::string::npos) continue;
    const int carried = std::atoi(line.c_str() + at + 9);
    if (carried >= 0 && (fetched.empty() || fetched.back() != carried)) fetched.push_back(carried);
  }
  EXPECT_EQ(fetched, (std::vector<int>{0, 6, 3, 1}));
}

// The mouse rests on "Deutsch" before the game starts and is clicked
// without moving: the game's pointer stood where the mouse is from the
// first frame, and the click chooses that language.
TEST_F(Desktop, AClickWithoutMovingPressesTheButtonTheMouseRestedOnAtStartUp) {
  References reference;
  std::string why;
  ASSERT_TRUE(HeadlessReferences(dir_, &reference, &why)) << why;
  const ButtonColours colours = ColoursOf(reference.title);
  StartDisplay();
  // Without a window manager the window opens in the screen's corner.
  const Button& deutsch = kLanguages[1];
  display_.MovePointer(DefaultRootWindow(display_.X()), deutsch.CentreX(), deutsch.CentreY());
  Child game;
  ASSERT_TRUE(StartGame(game, {"--root", PILLWICK_GAMEDATA}));
  const Window window = display_.WaitForWindowOf(game.Pid(), kStart);
  ASSERT_NE(window, 0u) << game.Err();
  Picture last;
  double share = 1.0;
  // The page with the game's pointer where the mouse rests.
  const Page title{"title", kWholeWindow, 8, 0.05};
  ASSERT_TRUE(WaitForPage(display_, window, game, reference.title, title, kStart, &last, &share))
      << share * 100 << "% differ; the window showed " << Kept(last, "rest_title");
  const desktop::Area placed = display_.Placement(window);
  ASSERT_EQ(placed.x, 0);
  ASSERT_EQ(placed.y, 0);
  display_.ClickInPlace();
  const std::vector<Button> languages(std::begin(kLanguages), std::end(kLanguages));
  EXPECT_TRUE(WaitForChosen(display_, window, game, Shown{}, languages, deutsch, colours, kPage, &last))
      << "chosen: " << ChosenNames(last, Shown{}, languages, colours) << "; the window showed "
      << Kept(last, "rest_click");
  display_.RequestClose(window);
  EXPECT_EQ(game.Wait(kEnd), 0) << game.Err();
}

// Under a window manager the game's window is an ordinary one: framed,
// with a title bar and a close button, 1024 x 768 inside the frame; the
// close button ends the game normally, its ledger and drawn texts written.
TEST_F(Desktop, UnderAWindowManagerTheWindowIsFramedAndItsCloseButtonEndsTheGame) {
  StartDisplay();
  std::string error;
  ASSERT_TRUE(display_.StartWindowManager(&error)) << error;
  Child game;
  ASSERT_TRUE(StartGame(game, {"--root", PILLWICK_GAMEDATA, "--ledger", "ledger.txt", "--drawn-texts", "texts.txt"}));
  const Window window = display_.WaitForWindowOf(game.Pid(), kStart);
  ASSERT_NE(window, 0u) << game.Err();
  char* title = nullptr;
  ASSERT_NE(XFetchName(display_.X(), window, &title), 0);
  EXPECT_STREQ(title, "Pillwick");
  XFree(title);
  const desktop::Area client = display_.Placement(window);
  EXPECT_EQ(client.width, 1024);
  EXPECT_EQ(client.height, 768);
  // The frame and its title bar come once the window manager has framed
  // the window.
  long extents[4] = {};
  Window frame = window;
  for (const double deadline = desktop::Now() + kPage; desktop::Now() < deadline;) {
    frame = display_.FrameOf(window);
    if (display_.FrameExtents(window, extents) && extents[2] > 0 && frame != window) break;
    timespec pause{0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  ASSERT_NE(frame, window) << "the window manager put no frame around the window";
  ASSERT_GT(extents[2], 0) << "the frame has no title bar";
  Picture still;
  ASSERT_TRUE(WaitForStillPicture(display_, window, game, kStart, &still)) << game.Err();
  // The close button sits at the right end of the title bar (openbox's
  // own layout), as square as the bar is high.
  const desktop::Area outer = display_.Placement(frame);
  const int closeX = outer.x + outer.width - static_cast<int>(extents[1]) - static_cast<int>(extents[2]) / 2;
  const int closeY = outer.y + static_cast<int>(extents[2]) / 2;
  display_.Click(DefaultRootWindow(display_.X()), closeX, closeY, 0.0);
  EXPECT_EQ(game.Wait(kEnd), 0) << game.Err();
  std::ifstream ledger(dir_.Path() + "/ledger.txt");
  EXPECT_TRUE(ledger.good()) << "no ledger written";
  std::ifstream texts(dir_.Path() + "/texts.txt");
  std::stringstream drawn;
  drawn << texts.rdbuf();
  EXPECT_NE(drawn.str().find("New game"), std::string::npos) << "the drawn texts:\n" << drawn.str();
}

// --fullscreen covers the screen with the 1024 x 768 picture scaled and
// centred (black above and below on a 1280 x 1024 screen), and a tap on a
// button where it shows scaled presses it.
TEST_F(Desktop, FullScreenFillsTheScreenAndATapOnAScaledButtonPressesIt) {
  References reference;
  ButtonColours colours;
  Child game;
  Window window = 0;
  ASSERT_TRUE(OpenWindowBesideReferences(game, {"--root", PILLWICK_GAMEDATA, "--fullscreen"}, &reference, &colours,
                                         &window));
  const int width = display_.ScreenWidth(), height = display_.ScreenHeight();
  const std::vector<Button> languages(std::begin(kLanguages), std::end(kLanguages));
  const Shown shown = ShownIn(width, height);
  ASSERT_GT(shown.top, 0);
  Picture last;
  ASSERT_TRUE(WaitForChosen(display_, window, game, shown, languages, kLanguages[0], colours, kStart, &last))
      << "the title page does not show scaled; the window showed " << Kept(last, "full_title") << "\n"
      << game.Err();
  const desktop::Area placed = display_.Placement(window);
  EXPECT_EQ(placed.x, 0);
  EXPECT_EQ(placed.y, 0);
  EXPECT_EQ(placed.width, width);
  EXPECT_EQ(placed.height, height);
  Picture black = last;
  std::fill(black.rgb.begin(), black.rgb.end(), 0);
  EXPECT_EQ(DifferingShare(last, black, Area{0, 0, width, shown.top}, 8), 0.0) << Kept(last, "full_bars");
  EXPECT_EQ(DifferingShare(last, black, Area{0, height - shown.top, width, shown.top}, 8), 0.0);
  for (int i : {4, 2}) {
    const Button& button = kLanguages[i];
    SCOPED_TRACE(button.name);
    ASSERT_TRUE(display_.Tap(window, shown.X(button.CentreX()), shown.Y(button.CentreY())));
    EXPECT_TRUE(WaitForChosen(display_, window, game, shown, languages, button, colours, kPage, &last))
        << "chosen: " << ChosenNames(last, shown, languages, colours) << "; the window showed "
        << Kept(last, "full_tap");
  }
  display_.RequestClose(window);
  EXPECT_EQ(game.Wait(kEnd), 0) << game.Err();
}

}  // namespace

namespace {

// ---- warps, small screens, resized windows ----

// The reference as a window of width x height shows it: the picture
// scaled with its proportions kept, centred, black beside it (each pixel
// sampled bilinearly where it falls in the reference).
Picture AsShown(const Picture& reference, int width, int height) {
  const Shown shown = ShownIn(width, height);
  Picture out;
  out.width = width;
  out.height = height;
  out.rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  const int right = shown.X(reference.width), bottom = shown.Y(reference.height);
  for (int y = shown.top; y < bottom && y < height; ++y) {
    for (int x = shown.left; x < right && x < width; ++x) {
      const double fx = std::clamp((x - shown.left + 0.5) / shown.scale - 0.5, 0.0, reference.width - 1.0);
      const double fy = std::clamp((y - shown.top + 0.5) / shown.scale - 0.5, 0.0, reference.height - 1.0);
      const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
      const int x1 = std::min(x0 + 1, reference.width - 1), y1 = std::min(y0 + 1, reference.height - 1);
      const double ax = fx - x0, ay = fy - y0;
      for (int c = 0; c < 3; ++c) {
        const auto at = [&](int px, int py) {
          return reference.rgb[(static_cast<size_t>(py) * static_cast<size_t>(reference.width) + static_cast<size_t>(px)) * 3 + c];
        };
        const double top = at(x0, y0) * (1 - ax) + at(x1, y0) * ax;
        const double low = at(x0, y1) * (1 - ax) + at(x1, y1) * ax;
        out.rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3 + c] =
            static_cast<uint8_t>(std::lround(top * (1 - ay) + low * ay));
      }
    }
  }
  return out;
}

// Waits until the window shows the reference scaled to the window's size
// now (of a page whose other parts move, only `part` of the 1024 x 768
// picture, where it shows scaled); false when it does not by the deadline
// or the game ended.
bool WaitForScaledPage(const VirtualDisplay& display, Window window, Child& game, const Picture& reference,
                       double seconds, Picture* last, double* share, const Area* part = nullptr) {
  *share = 1.0;
  for (const double deadline = desktop::Now() + seconds; desktop::Now() < deadline;) {
    if (display.Grab(window, last)) {
      const Shown shown = ShownIn(last->width, last->height);
      const Area compared =
          part == nullptr ? Area{0, 0, last->width, last->height}
                          : Area{shown.X(part->x), shown.Y(part->y), shown.X(part->x + part->width) - shown.X(part->x),
                                 shown.Y(part->y + part->height) - shown.Y(part->y)};
      *share = DifferingShare(*last, AsShown(reference, last->width, last->height), compared, 40);
      if (*share <= 0.04) return true;
    }
    if (!game.Running()) return false;
    timespec pause{0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

bool Desktop::OpenFramedWindow(Child& game, const Picture& title, const char* kept, Window* window,
                               void (*beforeGame)(const VirtualDisplay&)) {
  std::string error;
  if (!display_.Start({}, &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  display_.ParkPointer();
  if (!display_.StartWindowManager(&error)) {
    ADD_FAILURE() << error;
    return false;
  }
  if (beforeGame != nullptr) beforeGame(display_);
  return ShowFramedGame(game, {"--root", PILLWICK_GAMEDATA}, title, kept, window);
}

bool Desktop::ShowFramedGame(Child& game, const std::vector<std::string>& arguments, const Picture& title,
                             const char* kept, Window* window) {
  if (!StartGameWindow(game, arguments, window)) return false;
  Picture last;
  double share = 1.0;
  if (!WaitForScaledPage(display_, *window, game, title, kStart, &last, &share)) {
    ADD_FAILURE() << share * 100 << "% differ from the title page scaled; the window showed " << Kept(last, kept)
                  << "\n"
                  << game.Err();
    return false;
  }
  return true;
}

// Waits until the window shows the game's pointer in `at` and not in
// `notAt`: there the picture is not the plain one (the headless run's
// scaled to the window, whose pointer stands elsewhere). False when it
// does not by the deadline or the game ended.
bool WaitForPointerDrawn(const VirtualDisplay& display, Window window, Child& game, const Picture& plain, Area at,
                         Area notAt, Picture* last) {
  const auto drawnIn = [&](Area area) { return DifferingShare(*last, plain, area, 40) > 0.1; };
  for (const double deadline = desktop::Now() + kPage; desktop::Now() < deadline && game.Running();) {
    if (display.Grab(window, last) && drawnIn(at) && !drawnIn(notAt)) return true;
    timespec pause{0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

// Waits until the window's client area is width x height.
bool WaitForSize(const VirtualDisplay& display, Window window, int width, int height, double seconds) {
  for (const double deadline = desktop::Now() + seconds; desktop::Now() < deadline;) {
    const Area placed = display.Placement(window);
    if (placed.width == width && placed.height == height) return true;
    timespec pause{0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

// A warp moves the pointer without a device's motion, as remote-desktop
// and accessibility tools and scripted lessons move it: the game's pointer
// and the highlight of the button under it follow it each time, as the
// headless run draws them with the pointer put there.
TEST_F(Desktop, AWarpedPointerMovesTheDrawnPointerAndTheHighlight) {
  const std::string play = "4 move 512 420\n8 shot ref/deutsch.png\n9 move 336 470\n13 shot ref/espanol.png\n";
  ASSERT_TRUE(dir_.Write("warp.play", play));
  Child headless;
  ASSERT_TRUE(headless.Start(PILLWICK_PROGRAM,
                             {"--headless", "--root", PILLWICK_GAMEDATA, "--fixed-step", "50", "--play", "warp.play",
                              "--frames", "14"},
                             dir_.Path(), {"SDL_AUDIODRIVER=dummy"}, {"DISPLAY", "WAYLAND_DISPLAY"}));
  ASSERT_EQ(headless.Wait(kStart), 0) << headless.Err();
  Picture deutsch, espanol;
  ASSERT_TRUE(desktop::ReadPngPicture(dir_.Path() + "/ref/deutsch.png", &deutsch));
  ASSERT_TRUE(desktop::ReadPngPicture(dir_.Path() + "/ref/espanol.png", &espanol));

  Child game;
  Window window = 0;
  ASSERT_TRUE(OpenWindow(game, {"--root", PILLWICK_GAMEDATA}, &window));
  Picture still;
  ASSERT_TRUE(WaitForStillPicture(display_, window, game, kStart, &still)) << game.Err();
  // The button and the pointer's picture below and right of its tip.
  const struct {
    const char* name;
    int x, y;
    const Picture& reference;
    Area area;
  } warps[] = {{"Deutsch", 512, 420, deutsch, Area{428, 400, 168, 60}},
               {"Espanol", 336, 470, espanol, Area{252, 450, 168, 60}},
               {"Deutsch again", 512, 420, deutsch, Area{428, 400, 168, 60}}};
  for (const auto& warp : warps) {
    SCOPED_TRACE(warp.name);
    display_.Warp(window, warp.x, warp.y);
    const Page page{warp.name, warp.area, 8, 0.01};
    Picture last;
    double share = 1.0;
    EXPECT_TRUE(WaitForPage(display_, window, game, warp.reference, page, kPage, &last, &share))
        << share * 100 << "% of the button and the pointer differ; the window showed " << Kept(last, "warp");
  }
  display_.RequestClose(window);
  EXPECT_EQ(game.Wait(kEnd), 0) << game.Err();
}

// A classroom's 800 x 600 screen under a window manager: the window opens
// whole on it, frame and all, with the picture's proportions, and a tap on
// each button of the title page and the finance page presses it: each
// language, "Credits" (and the credits' "Back"), "New game", "Back", the
// name box, "Quit", and, in a game started again for each, the four ways
// to pay.
TEST_F(Desktop, OnAScreenSmallerThanThePictureTheWindowFitsAndEachTapPressesItsButton) {
  References reference;
  std::string why;
  ASSERT_TRUE(HeadlessReferences(dir_, &reference, &why)) << why;
  const ButtonColours colours = ColoursOf(reference.title);
  display_.UseScreen(800, 600);
  Child game;
  Window window = 0;
  ASSERT_TRUE(OpenFramedWindow(game, reference.title, "small_title", &window));
  Picture last;
  double share = 1.0;
  const Area client = display_.Placement(window);
  const Area outer = display_.Placement(display_.FrameOf(window));
  EXPECT_GE(outer.x, 0);
  EXPECT_GE(outer.y, 0);
  EXPECT_LE(outer.x + outer.width, 800);
  EXPECT_LE(outer.y + outer.height, 600);
  EXPECT_GT(outer.height, client.height) << "no frame";
  EXPECT_NEAR(client.width * 3.0, client.height * 4.0, 4.0) << client.width << " x " << client.height;
  const Shown shown = ShownIn(client.width, client.height);

  const std::vector<Button> languages(std::begin(kLanguages), std::end(kLanguages));
  for (int i : {1, 2, 3, 4, 5, 0}) {
    const Button& button = kLanguages[i];
    SCOPED_TRACE(button.name);
    ASSERT_TRUE(display_.Tap(window, shown.X(button.CentreX()), shown.Y(button.CentreY())));
    EXPECT_TRUE(WaitForChosen(display_, window, game, shown, languages, button, colours, kPage, &last))
        << "chosen: " << ChosenNames(last, shown, languages, colours) << "; the window showed "
        << Kept(last, "small_language");
  }
  // "Credits", and the credits' "Back". The credits roll up the sheet: the
  // page is told by what stands below them.
  const Button kCredits{"Credits", 392, 540, 240, 44};
  const Button kCreditsBack{"Back", 412, 680, 200, 44};
  const Area belowTheRoll{0, 652, 1024, 116};
  ASSERT_TRUE(display_.Tap(window, shown.X(kCredits.CentreX()), shown.Y(kCredits.CentreY())));
  ASSERT_TRUE(WaitForScaledPage(display_, window, game, reference.credits, kPage, &last, &share, &belowTheRoll))
      << "the tap on \"Credits\": " << share * 100 << "% differ; the window showed " << Kept(last, "small_credits");
  ASSERT_TRUE(display_.Tap(window, shown.X(kCreditsBack.CentreX()), shown.Y(kCreditsBack.CentreY())));
  ASSERT_TRUE(WaitForScaledPage(display_, window, game, reference.title, kPage, &last, &share))
      << "the tap on the credits' \"Back\": " << share * 100 << "% differ; the window showed "
      << Kept(last, "small_credits_back");
  // "New game", then the finance page's "Back" and "New game" again.
  const Button kBack{"Back", 412, 636, 200, 44};
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(display_.Tap(window, shown.X(kNewGameX), shown.Y(kNewGameY)));
    ASSERT_TRUE(WaitForScaledPage(display_, window, game, reference.finance, kPage, &last, &share))
        << "the tap on \"New game\": " << share * 100 << "% differ; the window showed " << Kept(last, "small_finance");
    if (round == 1) break;
    ASSERT_TRUE(display_.Tap(window, shown.X(kBack.CentreX()), shown.Y(kBack.CentreY())));
    ASSERT_TRUE(WaitForScaledPage(display_, window, game, reference.title, kPage, &last, &share))
        << "the tap on \"Back\": " << share * 100 << "% differ; the window showed " << Kept(last, "small_back");
  }
  // The name box takes what is typed once tapped.
  const Button kName{"name", 412, 588, 300, 34};
  ASSERT_TRUE(display_.Tap(window, shown.X(kName.CentreX()), shown.Y(kName.CentreY())));
  timespec pause{0, 500 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  Picture before;
  ASSERT_TRUE(display_.Grab(window, &before));
  for (KeySym key : {XK_W, XK_W, XK_W}) {
    const KeyCode code = XKeysymToKeycode(display_.X(), key);
    XTestFakeKeyEvent(display_.X(), code, True, CurrentTime);
    XTestFakeKeyEvent(display_.X(), code, False, CurrentTime);
  }
  XSync(display_.X(), False);
  const Area box{shown.X(kName.x), shown.Y(kName.y), shown.X(kName.x + kName.width) - shown.X(kName.x),
                 shown.Y(kName.y + kName.height) - shown.Y(kName.y)};
  bool typed = false;
  for (const double deadline = desktop::Now() + kPage; !typed && desktop::Now() < deadline && game.Running();) {
    nanosleep(&pause, nullptr);
    typed = display_.Grab(window, &last) && DifferingShare(last, before, box, 24) > 0.02;
  }
  EXPECT_TRUE(typed) << "the name box shows nothing typed; the window showed " << Kept(last, "small_name");
  // Back to the title page, and its "Quit" ends the game.
  ASSERT_TRUE(display_.Tap(window, shown.X(kBack.CentreX()), shown.Y(kBack.CentreY())));
  ASSERT_TRUE(WaitForScaledPage(display_, window, game, reference.title, kPage, &last, &share))
      << share * 100 << "% differ; the window showed " << Kept(last, "small_back_again");
  const Button kQuit{"Quit", 392, 596, 240, 44};
  ASSERT_TRUE(display_.Tap(window, shown.X(kQuit.CentreX()), shown.Y(kQuit.CentreY())));
  EXPECT_EQ(game.Wait(kEnd), 0) << game.Err();

  // Each way to pay starts a game of its own: the game again for each,
  // "New game", then the way. The first day's movie opens, and the ledger
  // has the new game's start (after the program's own) and that way's
  // option last.
  const Area belowTheMovie{0, 580, 1024, 188};
  for (int way = 0; way < 4; ++way) {
    SCOPED_TRACE("way " + std::to_string(way));
    const std::string ledger = "way" + std::to_string(way) + ".txt";
    Child again;
    ASSERT_TRUE(ShowFramedGame(again, {"--root", PILLWICK_GAMEDATA, "--ledger", ledger}, reference.title,
                               "small_way_title", &window));
    const Shown placed = ShownIn(display_.Placement(window).width, display_.Placement(window).height);
    ASSERT_TRUE(display_.Tap(window, placed.X(kNewGameX), placed.Y(kNewGameY)));
    ASSERT_TRUE(WaitForScaledPage(display_, window, again, reference.finance, kPage, &last, &share))
        << share * 100 << "% differ; the window showed " << Kept(last, "small_way_finance");
    ASSERT_TRUE(display_.Tap(window, placed.X(kFirstWayX), placed.Y(kFirstWayY + 120 * way)));
    EXPECT_TRUE(WaitForScaledPage(display_, window, again, reference.movie, kPage, &last, &share, &belowTheMovie))
        << share * 100 << "% differ from the movie page; the window showed " << Kept(last, "small_way_movie");
    display_.RequestClose(window);
    ASSERT_EQ(again.Wait(kEnd), 0) << again.Err();
    std::ifstream lines(dir_.Path() + "/" + ledger);
    int starts = 0;
    std::string option = "none";
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" why=start ") != std::string::npos) ++starts;
      const size_t at = line.find(" option=");
      if (at != std::string::npos) option = line.substr(at + 1, line.find(' ', at + 1) - at - 1);
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(option, "option=" + std::to_string(way));
  }
}

// The window resized (by a person's drag or `xdotool windowsize`),
// maximised and put full screen by the window manager: the picture is
// scaled into it each time with its proportions kept, black beside it, and
// a tap lands on the button it shows. Maximised, the window's frame fills
// the screen, the window larger than the picture.
TEST_F(Desktop, AResizedWindowAndTheWindowManagersFullScreenShowThePictureScaled) {
  References reference;
  std::string why;
  ASSERT_TRUE(HeadlessReferences(dir_, &reference, &why)) << why;
  const ButtonColours colours = ColoursOf(reference.title);
  Child game;
  Window window = 0;
  ASSERT_TRUE(OpenFramedWindow(game, reference.title, "resize_title", &window));
  Picture last;
  double share = 1.0;
  const std::vector<Button> languages(std::begin(kLanguages), std::end(kLanguages));
  enum Asked { kResized, kMaximised, kFullScreen };
  const struct {
    const char* name;
    Asked asked;
    int width, height;  // of the window's client area (maximised: its frame's)
    int language;
  } steps[] = {{"800 x 500", kResized, 800, 500, 2},
               {"700 x 700", kResized, 700, 700, 1},
               {"maximised", kMaximised, 1280, 1024, 3},
               {"full screen", kFullScreen, 1280, 1024, 4}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.asked == kFullScreen) {
      display_.RequestFullScreen(window);
    } else if (step.asked == kMaximised) {
      display_.RequestMaximised(window);
    } else {
      display_.Resize(window, step.width, step.height);
    }
    const Window sized = step.asked == kMaximised ? display_.FrameOf(window) : window;
    ASSERT_TRUE(WaitForSize(display_, sized, step.width, step.height, kPage))
        << "the window is " << display_.Placement(sized).width << " x " << display_.Placement(sized).height;
    const Area client = display_.Placement(window);
    if (step.asked == kMaximised) {
      EXPECT_GT(client.width, 1024);
      EXPECT_GT(client.height, 768);
    }
    EXPECT_TRUE(WaitForScaledPage(display_, window, game, reference.title, kPage, &last, &share))
        << share * 100 << "% differ from the title page scaled; the window showed " << Kept(last, "resize_shown");
    const Shown shown = ShownIn(client.width, client.height);
    const Button& button = kLanguages[step.language];
    ASSERT_TRUE(display_.Tap(window, shown.X(button.CentreX()), shown.Y(button.CentreY())));
    EXPECT_TRUE(WaitForChosen(display_, window, game, shown, languages, button, colours, kPage, &last))
        << "chosen: " << ChosenNames(last, shown, languages, colours) << "; the window showed "
        << Kept(last, "resize_tap");
  }
  display_.RequestClose(window);
  EXPECT_EQ(game.Wait(kEnd), 0) << game.Err();
}

// A laptop's 1366 x 768 screen under a window manager, the mouse resting
// where the window will open: the window is made to fit (smaller, moved)
// before its first frame, and from the first picture of the title page
// the game's pointer is drawn where the mouse rests, the system's cursor
// hidden over it, without the mouse having moved.
TEST_F(Desktop, OnALaptopScreenThePointerRestingWhereTheWindowOpensIsDrawnThereFromTheStart) {
  References reference;
  std::string why;
  ASSERT_TRUE(HeadlessReferences(dir_, &reference, &why)) << why;
  display_.UseScreen(1366, 768);
  // Right of the title page's card, on its plain ground, wherever in the
  // screen's left part the window manager puts the window.
  constexpr int restX = 870, restY = 600;
  Child game;
  Window window = 0;
  ASSERT_TRUE(OpenFramedWindow(game, reference.title, "laptop_title", &window, [](const VirtualDisplay& display) {
    display.MovePointer(DefaultRootWindow(display.X()), restX, restY);
  }));
  Picture last;
  const Area client = display_.Placement(window);
  ASSERT_LT(client.width, 1024) << "the window was not made to fit";
  const Area rest{restX - client.x, restY - client.y, 20, 20};
  ASSERT_TRUE(rest.x >= 0 && rest.y >= 0 && rest.x + rest.width <= client.width &&
              rest.y + rest.height <= client.height)
      << "the window opened away from the mouse, at " << client.x << ", " << client.y;
  const Picture plain = AsShown(reference.title, client.width, client.height);
  // The same plain ground left of the card, where no pointer stands.
  const Area left{40, rest.y, 20, 20};
  EXPECT_TRUE(WaitForPointerDrawn(display_, window, game, plain, rest, left, &last))
      << "no pointer where the mouse rests: " << DifferingShare(last, plain, rest, 40) * 100 << "% of its place and "
      << DifferingShare(last, plain, left, 40) * 100 << "% of the ground left of the card differ; the window showed "
      << Kept(last, "laptop_rest");
  EXPECT_EQ(display_.CursorOpaquePixels(), 0) << "the system's cursor shows over the window";
  display_.RequestClose(window);
  EXPECT_EQ(game.Wait(kEnd), 0) << game.Err();
}

}  // namespace

namespace {

// ---- a lost display, an uncovered window, no sound card ----

// The files of the folder whose names begin with a dot: what a run left
// half written.
std::vector<std::string> HiddenFiles(const std::string& folder) {
  std::vector<std::string> hidden;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 1 && name[0] == '.' && name != "..") hidden.push_back(name);
    }
    closedir(dir);
  }
  return hidden;
}

// The window destroyed under the game, or its connection to the display
// broken: the game ends as after a quit, its ledger and drawn texts
// written whole, and says that the display was lost.
TEST_F(Desktop, ALostDisplayEndsTheGameWithItsOutputsWrittenAndSaysSo) {
  const struct {
    const char* name;
    bool killClient;
    const char* said;
  } rows[] = {{"the window destroyed", false, "destroyed the game's window"},
              {"the connection broken", true, "broke its connection"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDirectory dir;
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start({}, &error)) << error;
    display.ParkPointer();
    Child game;
    ASSERT_TRUE(game.Start(PILLWICK_PROGRAM,
                           {"--root", PILLWICK_GAMEDATA, "--ledger", "ledger.txt", "--drawn-texts", "texts.txt"},
                           dir.Path(), OnADisplay(display.Name()), kNotOnADesktop));
    const Window window = display.WaitForWindowOf(game.Pid(), kStart);
    ASSERT_NE(window, 0u) << game.Err();
    Picture still;
    ASSERT_TRUE(WaitForStillPicture(display, window, game, kStart, &still)) << game.Err();
    if (row.killClient) {
      display.KillClientOf(window);
    } else {
      display.DestroyUnderItsProgram(window);
    }
    EXPECT_EQ(game.Wait(kEnd), 1) << game.Err();
    EXPECT_NE(game.Err().find("pillwick: the display " + display.Name() + " " + row.said +
                              ": the game ended as after Quit\n"),
              std::string::npos)
        << game.Err();
    EXPECT_EQ(game.Err().find("X Error"), std::string::npos) << game.Err();
    std::ifstream ledger(dir.Path() + "/ledger.txt");
    EXPECT_TRUE(ledger.good()) << "no ledger written";
    std::ifstream texts(dir.Path() + "/texts.txt");
    std::stringstream drawn;
    drawn << texts.rdbuf();
    EXPECT_NE(drawn.str().find("New game"), std::string::npos) << "the drawn texts:\n" << drawn.str();
    EXPECT_EQ(HiddenFiles(dir.Path()), std::vector<std::string>{});
  }
}

// Another window over the game's takes the focus (the game's clock stops)
// and goes again: the part it covered shows the game's picture again, not
// what the other window left there, while the game is still inactive. On
// the shop's screen the day's time under the menu stands still all the
// while, and goes on once the game's window is in front again.
void Desktop::ExpectAnInactiveWindowUncovered(bool inTheShop) {
  static const timespec kPoll{0, 100 * 1000 * 1000};
  Child game;
  Window window = 0;
  References reference;
  ButtonColours colours;
  Picture before;
  if (inTheShop) {
    ASSERT_TRUE(OpenWindowBesideReferences(game, {"--root", PILLWICK_GAMEDATA}, &reference, &colours, &window));
    double share = 1.0;
    ASSERT_TRUE(WaitForPage(display_, window, game, reference.title, kTitle, kStart, &before, &share))
        << share * 100 << "% differ; the window showed " << Kept(before, "inactive_title") << "\n"
        << game.Err();
    TapOnToTheShop(display_, game, window, reference, colours);
    if (HasFatalFailure()) return;
    // The mouse rests on the window, away from the time and from what is
    // covered: the game draws its pointer there, the system cursor hidden,
    // until it stops.
    display_.MovePointer(window, 100, 425);
    bool hidden = false;
    for (const double deadline = desktop::Now() + kPage; !hidden && desktop::Now() < deadline && game.Running();) {
      nanosleep(&kPoll, nullptr);
      hidden = display_.CursorOpaquePixels() == 0;
    }
    ASSERT_TRUE(hidden) << "the system cursor shows over the game in front";
  } else {
    ASSERT_TRUE(OpenWindow(game, {"--root", PILLWICK_GAMEDATA}, &window));
    ASSERT_TRUE(WaitForStillPicture(display_, window, game, kStart, &before)) << game.Err();
  }
  // Below the shop's sign, which drops in and bounces once the game is in
  // front: the game starts behind (it hears of the focus in a later pass)
  // and on a busy machine may lose the focus again mid-bounce, the sign
  // rightly held where it was then.
  const Area covered{200, 200, 500, 350};
  const Window cover = display_.Cover(covered, 0xFF0000);
  ASSERT_NE(cover, 0u);
  // Long enough for the game to have heard that it lost the focus, on a
  // busy machine too.
  timespec pause{0, 500 * 1000 * 1000};
  for (int i = 0; i < 4; ++i) nanosleep(&pause, nullptr);
  // The time the game stopped at: once it has stopped (its pointer no
  // longer drawn, the system's cursor shows).
  Picture stopped;
  if (inTheShop) {
    bool shown = false;
    for (const double deadline = desktop::Now() + kPage; !shown && desktop::Now() < deadline && game.Running();) {
      nanosleep(&kPoll, nullptr);
      shown = display_.CursorOpaquePixels() > 0;
    }
    ASSERT_TRUE(shown) << "the system cursor does not show over the game behind another window";
    ASSERT_TRUE(display_.Grab(window, &stopped));
  }
  Picture red = before;
  for (size_t i = 0; i < red.rgb.size(); i += 3) {
    red.rgb[i] = 255;
    red.rgb[i + 1] = red.rgb[i + 2] = 0;
  }
  display_.Uncover(cover);
  // The uncovered part shows the game's picture again: the title page as
  // it stood, the shop's view as it was drawn last (nothing of the other
  // window left).
  const auto repainted = [&](const Picture& after) {
    return inTheShop ? DifferingShare(after, red, covered, 8) >= 0.99
                     : DifferingShare(after, before, covered, 8) <= 0.01;
  };
  Picture after;
  bool again = false;
  for (const double deadline = desktop::Now() + kPage; !again && desktop::Now() < deadline && game.Running();) {
    nanosleep(&pause, nullptr);
    again = display_.Grab(window, &after) && repainted(after);
  }
  EXPECT_TRUE(again) << DifferingShare(after, before, covered, 8) * 100
                     << "% of the uncovered part differ; the window showed " << Kept(after, "uncovered");
  if (inTheShop) {
    EXPECT_EQ(DifferingShare(after, stopped, kTimeShown, 8), 0.0)
        << "the time went on behind the other window: it showed " << Kept(stopped, "inactive_stopped") << ", then "
        << Kept(after, "inactive_uncovered");
    // In front again, the time goes on.
    display_.Focus(window);
    bool moved = false;
    for (const double deadline = desktop::Now() + kPage; !moved && desktop::Now() < deadline && game.Running();) {
      nanosleep(&pause, nullptr);
      moved = display_.Grab(window, &after) && DifferingShare(after, stopped, kTimeShown, 8) > 0.0;
    }
    EXPECT_TRUE(moved) << "the time stands still in front; the window showed " << Kept(after, "inactive_front");
  }
  display_.RequestClose(window);
  EXPECT_EQ(game.Wait(kEnd), 0) << game.Err();
}

TEST_F(Desktop, AnInactiveWindowUncoveredShowsItsPictureAgain) { ExpectAnInactiveWindowUncovered(false); }

TEST_F(Desktop, AnInactiveWindowsClockStandsStillUntilItIsInFrontAgain) { ExpectAnInactiveWindowUncovered(true); }

// With no sound card the game says once that it runs silent, and the
// sound library's own complaints stay out of the way.
TEST_F(Desktop, WithoutASoundCardTheGameSaysOnceThatItRunsSilent) {
  std::ifstream cards("/proc/asound/cards");
  std::string first;
  if (cards.good() && std::getline(cards, first) && first.find("no soundcards") == std::string::npos) {
    GTEST_SKIP() << "this machine has a sound card: " << first;
  }
  StartDisplay();
  Child game;
  std::vector<std::string> set = OnADisplay(display_.Name());
  set.erase(std::remove(set.begin(), set.end(), std::string("SDL_AUDIODRIVER=dummy")), set.end());
  std::vector<std::string> unset = kNotOnADesktop;
  unset.push_back("SDL_AUDIODRIVER");
  ASSERT_TRUE(game.Start(PILLWICK_PROGRAM, {"--root", PILLWICK_GAMEDATA, "--frames", "30"}, dir_.Path(), set, unset));
  ASSERT_EQ(game.Wait(kStart), 0) << game.Err();
  const std::string err = game.Err();
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  const std::string silent = "DirectSound: no sound card: the game runs silent\n";
  const size_t at = err.find(silent);
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(silent, at + 1), std::string::npos) << err;
}

}  // namespace

namespace {

// ---- Wayland: the window on an output whose origin is not 0, 0 ----

// A Wayland compositor (weston) nested in the virtual X server, each of
// its two outputs an X window of 800 x 600: the first at 0, 0 of the
// compositor's space, the second beside it at 800, 0. A test moves the
// X pointer into an output's window, and the compositor moves its own
// pointer there.
class NestedWayland {
 public:
  static constexpr int kOutputWidth = 800, kOutputHeight = 600;
  static constexpr const char* kSocket = "pillwick-test";

  bool Start(const VirtualDisplay& display, const TempDirectory& dir, std::string* error) {
    runtime_ = dir.Path() + "/runtime";
    const std::string home = dir.Path() + "/weston";
    // No panel, so that a window as large as an output fills it from its
    // corner; no on-screen keyboard.
    if (mkdir(runtime_.c_str(), 0700) != 0 || mkdir(home.c_str(), 0755) != 0 ||
        !dir.Write("weston/weston.ini",
                   "[core]\nidle-time=0\n\n[shell]\npanel-position=none\nlocking=false\n\n"
                   "[input-method]\npath=/bin/true\n")) {
      *error = "cannot make the compositor's folders";
      return false;
    }
    if (access(WESTON_PROGRAM, X_OK) != 0) {
      *error = std::string("no ") + WESTON_PROGRAM + " (Debian: weston)";
      return false;
    }
    if (!weston_.Start(WESTON_PROGRAM,
                       {"--config=" + home + "/weston.ini", "--backend=x11-backend.so", "--use-pixman",
                        "--output-count=2", "--width=" + std::to_string(kOutputWidth),
                        "--height=" + std::to_string(kOutputHeight), std::string("--socket=") + kSocket},
                       home, {"DISPLAY=" + display.Name(), "XDG_RUNTIME_DIR=" + runtime_},
                       {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"})) {
      *error = "cannot start weston";
      return false;
    }
    first_ = display.WaitForWindowNamed("Weston Compositor - screen0", kStart);
    second_ = display.WaitForWindowNamed("Weston Compositor - screen1", kStart);
    if (first_ == 0 || second_ == 0) {
      *error = "weston showed no two outputs; it said:\n" + weston_.Err();
      return false;
    }
    // Both output windows open at the screen's corner; the second goes
    // beside the first, where it can be pointed at.
    if (!display.MoveWindow(second_, kOutputWidth + 50, 0, kPage)) {
      *error = "the second output's window did not move";
      return false;
    }
    return true;
  }

  // The settings of a game run on the compositor, with no X display to
  // fall back on.
  std::vector<std::string> GameSettings() const {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    return {"SDL_VIDEODRIVER=wayland", std::string("WAYLAND_DISPLAY=") + kSocket, "XDG_RUNTIME_DIR=" + runtime_,
            "SDL_AUDIODRIVER=dummy",
            std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0"};
  }
  Window SecondOutput() const { return second_; }
  std::string Said() { return weston_.Err(); }

 private:
  Child weston_;
  std::string runtime_;
  Window first_ = 0, second_ = 0;
};

// Under Wayland the game's window opens on the second output (where the
// mouse rests), at that output's corner, 800, 0 of the compositor's space:
// SDL places the window there, and hears the pointer only in the window's
// own coordinates. The drawn pointer stands where the mouse rests from the
// start and where it is moved to, and a click presses the button under
// the mouse, through the picture scaled into the 800 x 600 window; never
// pinned to the window's left edge or shifted by the output's origin.
TEST_F(Desktop, UnderWaylandOnASecondOutputThePointerAndClicksLandWhereTheMouseIs) {
  References reference;
  std::string why;
  ASSERT_TRUE(HeadlessReferences(dir_, &reference, &why)) << why;
  const ButtonColours colours = ColoursOf(reference.title);
  display_.UseScreen(2 * NestedWayland::kOutputWidth + 100, NestedWayland::kOutputHeight + 40);
  StartDisplay();
  NestedWayland wayland;
  std::string error;
  ASSERT_TRUE(wayland.Start(display_, dir_, &error)) << error;
  const Window output = wayland.SecondOutput();
  const Shown shown = ShownIn(NestedWayland::kOutputWidth, NestedWayland::kOutputHeight);
  // Two places on the title page's plain ground, right of the card (the
  // window's left edge, where a pinned pointer would stand, is far), each
  // with the pointer's picture below and right of its tip.
  const struct {
    const char* name;
    int x, y;
  } places[2] = {{"where the mouse rested at the start", 840, 600}, {"where it was moved to", 900, 160}};
  const auto areaAt = [&](int i) { return Area{shown.X(places[i].x), shown.Y(places[i].y), 24, 24}; };
  display_.MovePointer(output, shown.X(places[0].x), shown.Y(places[0].y));

  Child game;
  ASSERT_TRUE(game.Start(PILLWICK_PROGRAM, {"--root", PILLWICK_GAMEDATA}, dir_.Path(), wayland.GameSettings(),
                         {"DISPLAY", "SDL_VIDEO_X11_FORCE_EGL", "SDL_VIDEO_EGL_DRIVER", "SDL_VIDEO_GL_DRIVER"}));
  Picture last;
  double share = 1.0;
  ASSERT_TRUE(WaitForScaledPage(display_, output, game, reference.title, kStart, &last, &share))
      << "the second output does not show the title page: " << share * 100 << "% differ; it showed "
      << Kept(last, "wayland_title") << "\nthe game said:\n"
      << game.Err() << "\nweston said:\n"
      << wayland.Said();

  // The pointer drawn first where the mouse rested before the game
  // started, then where it was moved to, and only there.
  const Picture plain = AsShown(reference.title, NestedWayland::kOutputWidth, NestedWayland::kOutputHeight);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(places[i].name);
    if (i == 1) display_.MovePointer(output, shown.X(places[1].x), shown.Y(places[1].y));
    EXPECT_TRUE(WaitForPointerDrawn(display_, output, game, plain, areaAt(i), areaAt(1 - i), &last))
        << "the pointer is not drawn (only) where the mouse is; the output showed "
        << Kept(last, i == 0 ? "wayland_rest" : "wayland_moved");
  }

  // A press where the mouse was moved to, without moving it again.
  const std::vector<Button> languages(std::begin(kLanguages), std::end(kLanguages));
  for (int i : {1, 5}) {
    const Button& button = kLanguages[i];
    SCOPED_TRACE(button.name);
    display_.MovePointer(output, shown.X(button.CentreX()), shown.Y(button.CentreY()));
    timespec pause{0, 300 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    display_.ClickInPlace();
    EXPECT_TRUE(WaitForChosen(display_, output, game, shown, languages, button, colours, kPage, &last))
        << "chosen: " << ChosenNames(last, shown, languages, colours) << "; the output showed "
        << Kept(last, "wayland_click");
  }
  // "Quit" ends the game.
  const Button kQuit{"Quit", 392, 596, 240, 44};
  display_.MovePointer(output, shown.X(kQuit.CentreX()), shown.Y(kQuit.CentreY()));
  timespec pause{0, 300 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  display_.ClickInPlace();
  EXPECT_EQ(game.Wait(kEnd), 0) << game.Err();
}

}  // namespace

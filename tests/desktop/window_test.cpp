// The game on a display, as a teacher starts it: windowed on a virtual X
// server, with no setting beyond DISPLAY. What the window shows is read
// back from the server (never through the game) and compared with the
// headless run's screenshots of the same pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "tests/desktop/x_session.h"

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

const Area kWholeWindow{0, 0, 1024, 768};
// The shop's 3D view, right of the menu and between the hint line and the
// status line.
const Area kShopView{204, 88, 820, 576};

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
// People walk and the clock runs: the room, its shelves and its counter
// must be where the headless run drew them.
const Page kShop{"shop", kShopView, 24, 0.10};

// The headless run's pictures of the three pages, clicked at the same
// points as the window will be.
struct References {
  Picture title, finance, shop;
};

bool HeadlessReferences(const TempDirectory& dir, References* out, std::string* why) {
  const std::string play = "4 shot ref/title.png\n"
                           "5 move " + std::to_string(kNewGameX) + " " + std::to_string(kNewGameY) + "\n"
                           "6 down 0\n8 up 0\n"
                           "20 shot ref/finance.png\n"
                           "21 move " + std::to_string(kFirstWayX) + " " + std::to_string(kFirstWayY) + "\n"
                           "22 down 0\n24 up 0\n"
                           "40 shot ref/shop.png\n";
  if (!dir.Write("ref.play", play)) {
    *why = "cannot write ref.play";
    return false;
  }
  Child run;
  if (!run.Start(PILLWICK_PROGRAM,
                 {"--headless", "--root", PILLWICK_GAMEDATA, "--fixed-step", "50", "--play", "ref.play", "--frames", "41"},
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
      !desktop::ReadPngPicture(dir.Path() + "/ref/shop.png", &out->shop)) {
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
  // The display, then the game on it with `arguments` until its window is
  // shown, in front; false (the failure added) when it is not.
  bool OpenWindow(Child& game, const std::vector<std::string>& arguments, Window* window) {
    std::string error;
    if (!display_.Start({}, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    display_.ParkPointer();
    if (!StartGame(game, arguments)) {
      ADD_FAILURE() << "cannot start pillwick";
      return false;
    }
    *window = display_.WaitForWindowOf(game.Pid(), kStart);
    if (*window == 0) {
      ADD_FAILURE() << "no window; the game said:\n" << game.Err();
      return false;
    }
    display_.Focus(*window);
    return true;
  }

  TempDirectory dir_;
  VirtualDisplay display_;
};

TEST_F(Desktop, TheWindowShowsThePagesOfTheHeadlessRunAndClosingItEndsTheGame) {
  References reference;
  std::string why;
  ASSERT_TRUE(HeadlessReferences(dir_, &reference, &why)) << why;
  // The clicks must lead somewhere: three different pages.
  ASSERT_GT(DifferingShare(reference.title, reference.finance, kWholeWindow, 8), 0.05);
  ASSERT_GT(DifferingShare(reference.finance, reference.shop, kShopView, 8), 0.05);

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
      {kShop, reference.shop, 0, 0},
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
// on the title page's plain ground, each picture compared with the other
// where the pointer rests.
TEST_F(Desktop, APointerShowsWhereTheMouseRestsOverTheWindow) {
  Child game;
  Window window = 0;
  ASSERT_TRUE(OpenWindow(game, {"--root", PILLWICK_GAMEDATA}, &window));
  // The pointer's picture is at most 32 x 32 below and right of its tip.
  const Area places[2] = {{120, 600, 32, 32}, {840, 600, 32, 32}};
  Picture seen[2];
  int cursor[2] = {};
  for (int i = 0; i < 2; ++i) {
    display_.MovePointer(window, places[i].x, places[i].y);
    ASSERT_TRUE(WaitForStillPicture(display_, window, game, i == 0 ? kStart : kPage, &seen[i])) << game.Err();
    cursor[i] = display_.CursorOpaquePixels();
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "left" : "right");
    const double drawn = DifferingShare(seen[i], seen[1 - i], places[i], 24);
    EXPECT_TRUE(drawn > 0.1 || cursor[i] > 0)
        << "no pointer: " << drawn * 100 << "% of the resting place changed, and the system cursor has " << cursor[i]
        << " opaque pixels; the window showed " << Kept(seen[i], i == 0 ? "pointer_left" : "pointer_right");
  }
  display_.RequestClose(window);
  EXPECT_EQ(game.Wait(kEnd), 0) << game.Err();
}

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

}  // namespace

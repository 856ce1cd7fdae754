// The main loop against a recording application on the virtual clock, and
// the window procedure: the frame step's limits (compared as a float), no
// frame after a WM_QUIT met in the drain, the background passes and the
// clock restarted after them and on activation, the quit request closing
// the window, the key queue, and one row per message of the procedure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/user32.h"
#include "platform/win32/win32.h"
#include "shell/app_skeleton.h"
#include "app_state/this_app_data.h"
#include "shell/main_loop.h"
#include "shell/main_window.h"
#include "media/pointer.h"

namespace {

constexpr uint64_t kMs = 1000000;  // the counter counts nanoseconds
// Kept apart from WM_APP + 1, which the stream message test sends, so a probe in g_dispatched can
// only come from a test's own post.
constexpr UINT kProbe = WM_APP + 40;

// Stands in for the game under RunMainLoop. A test's onFrame steers the run from inside a frame:
// it moves the virtual clock, changes the focus or posts the quit. Time added during frame n shows
// up as the step of frame n + 1.
class RecordingApp : public AppSkeleton {
 public:
  RecordingApp() : AppSkeleton(1024, 768) {}
  int32_t Frame(float step) override {
    // Recorded before the callback runs, so the number passed to onFrame counts from 1 and equals
    // steps.size().
    steps.push_back(step);
    if (onFrame) onFrame(static_cast<int>(steps.size()));
    return 1;
  }
  std::vector<float> steps;
  std::function<void(int)> onFrame;
};

class AppData : public CThisAppData {};

// Without a display the window is always in front; with one, the focus
// decides.
class OnADisplay {
 public:
  OnADisplay() {
    const char* display = getenv("DISPLAY");
    // Kept apart from the text because a variable that was unset and one that was empty must be
    // restored differently.
    had_ = display != nullptr;
    // Copied into a string before setenv, which may overwrite or move the storage getenv pointed
    // at.
    if (had_) saved_ = display;
    setenv("DISPLAY", ":pillwick-test", 1);
  }
  ~OnADisplay() {
    if (had_) {
      setenv("DISPLAY", saved_.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  // A copy would restore the environment a second time, possibly in the middle of another scope.
  OnADisplay(const OnADisplay&) = delete;
  OnADisplay& operator=(const OnADisplay&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

std::vector<UINT> g_dispatched;
int g_paints = 0;
// The number of the paint that gives the focus back. The count is raised before the comparison and
// so starts at 1, which means -1 never matches.
int g_paintsBeforeFocus = -1;

// Notes the message first, then hands it to the real procedure, so the tests see both the order of
// delivery and the true effects. The paint count rises only for WM_PAINT, because the && stops
// before the increment for anything else.
LRESULT TestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  g_dispatched.push_back(message);
  if (message == WM_PAINT && ++g_paints == g_paintsBeforeFocus) platform::WindowSetFocus(window, true);
  return MainWindowProc(window, message, wParam, lParam);
}

class MainLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::WindowsReset();
    // Must come before StartFrameClock below, so that the start time and the later readings come
    // from the same clock.
    platform::ClockSetVirtual(true);
    g_dispatched.clear();
    g_paints = 0;
    g_paintsBeforeFocus = -1;
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = TestProc;
    windowClass.lpszClassName = "LoopTest";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    window_ = CreateWindowExA(0, "LoopTest", "loop", WS_POPUP, 0, 0, 1024, 768, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    g_mainWindow = g_shellWindow = window_;
    g_app = &data_;
    g_appActive = 1;
    g_fullScreen = 0;
    // Last in the set-up: the first step a test sees is then just the time it adds before calling
    // RunMainLoop.
    StartFrameClock();
  }
  void TearDown() override {
    // data_ dies with the fixture, so the global must not outlive it. The hooks are cleared below
    // for the same reason, as one of them counts into a test's local variable.
    g_app = nullptr;
    g_mainWindow = g_shellWindow = nullptr;
    SetMainLoopHooks(MainLoopHooks{});
    platform::WindowsReset();
    platform::ClockSetVirtual(false);
  }

  HWND window_ = nullptr;
  RecordingApp app_;
  AppData data_;
};

TEST_F(MainLoop, AStepAboveTheFloatPointThreeRunsAsTwoHundredths) {
  struct Row {
    uint64_t nanoseconds;
    float step;
  };
  // Floats near 0.3 lie about 30 ns apart when read as seconds. 0.3f is really about 0.3000000119,
  // so 300000005 ns rounds to it and is kept, while 300000030 ns is past the midpoint to the next
  // float and becomes 0.02.
  const Row rows[] = {
      {300 * kMs, 0.3f},
      // Still the float 0.3 once rounded: kept.
      {300 * kMs + 5, 0.3f},
      // The next float up: above 0.3f.
      {300 * kMs + 30, 0.02f},
      {300 * kMs + 1000, 0.02f},
      {16667000, 0.016667f},
      {0, 0.0f},
      {60000 * kMs, 0.02f},
  };
  const size_t count = sizeof rows / sizeof rows[0];
  app_.onFrame = [&](int frame) {
    // Row 0 is added before the loop starts and row n during frame n, so frame n + 1 measures row
    // n. The seventh frame has no row left to add and quits, which leaves exactly seven steps.
    if (static_cast<size_t>(frame) < count) {
      platform::ClockAdvance(rows[frame].nanoseconds);
    } else {
      PostQuitMessage(0);
    }
  };
  platform::ClockAdvance(rows[0].nanoseconds);
  EXPECT_EQ(RunMainLoop(&app_), 0);
  ASSERT_EQ(app_.steps.size(), count);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(rows[i].nanoseconds);
    EXPECT_EQ(app_.steps[i], rows[i].step);
  }
}

// The system cursor shows over the window wherever the game draws no
// pointer of its own, and hides while it draws one, also when start-up
// hid it (as a full-screen start does).
TEST_F(MainLoop, TheSystemCursorShowsWheneverTheGameDrawsNoPointer) {
  // One entry a frame, read back at the start of the next: 1, 1, 0, 0, 1, 0 gives h, h, s, s, h,
  // s. A seventh frame is needed to read what the sixth left.
  const uint8_t drawn[] = {1, 1, 0, 0, 1, 0};
  const char* const expected = "hhsshs";
  for (const bool hiddenAtStart : {false, true}) {
    SCOPED_TRACE(hiddenAtStart ? "hidden at start" : "shown at start");
    ASSERT_TRUE(platform::SystemCursorShown());
    if (hiddenAtStart) ShowCursor(FALSE);
    // The frame number is steps.size(), so without this the second pass would begin at frame 8 and
    // quit at once.
    app_.steps.clear();
    std::string seen;
    app_.onFrame = [&](int frame) {
      // What the frame before left.
      if (frame > 1) seen += platform::SystemCursorShown() ? 's' : 'h';
      if (frame <= static_cast<int>(sizeof drawn)) {
        g_pointer.visible = drawn[frame - 1];
      } else {
        PostQuitMessage(0);
      }
    };
    EXPECT_EQ(RunMainLoop(&app_), 0);
    EXPECT_EQ(seen, expected);
  }
  // The pointer is a global that the fixture does not reset, so each test that changes it puts it
  // back.
  g_pointer.visible = 0;
}

// Behind other windows no frame runs and the drawn pointer stands still,
// so the system cursor shows over the window until the game is in front
// again and draws its own.
TEST_F(MainLoop, BehindOtherWindowsTheSystemCursorShowsInsteadOfTheStillDrawnPointer) {
  g_pointer.visible = 1;
  // The first background paint returns the focus, so a single background pass lies between frames
  // 1 and 2.
  g_paintsBeforeFocus = 1;
  bool shownBehind = false;
  app_.onFrame = [&](int frame) {
    if (frame == 1) platform::WindowSetFocus(window_, false);
    // What the background pass left.
    if (frame == 2) {
      shownBehind = platform::SystemCursorShown();
      PostQuitMessage(0);
    }
  };
  {
    // Lives only as long as the run. Without a display set, losing the focus would not put the
    // game behind, and frame 2 would follow with no background pass between.
    const OnADisplay display;
    RunMainLoop(&app_);
  }
  ASSERT_EQ(app_.steps.size(), 2u);
  EXPECT_TRUE(shownBehind);
  EXPECT_FALSE(platform::SystemCursorShown()) << "the game in front again draws its own pointer";
  g_pointer.visible = 0;
}

// Messages are taken in the order they were posted: the first probe is dispatched, the quit ends
// the drain, and the second probe never reaches the procedure. The loop returns the quit's own
// code, 7.
TEST_F(MainLoop, AQuitMetInTheDrainEndsTheLoopWithoutThatFrame) {
  PostMessageA(window_, kProbe, 1, 0);
  PostQuitMessage(7);
  PostMessageA(window_, kProbe, 2, 0);
  EXPECT_EQ(RunMainLoop(&app_), 7);
  EXPECT_TRUE(app_.steps.empty());
  EXPECT_EQ(g_dispatched, std::vector<UINT>{kProbe});
}

TEST_F(MainLoop, BehindOtherWindowsNoFrameRunsAndTheClockRestartsAfterEachPass) {
  // Frame 1 loses the focus; three empty background passes sleep 250 ms
  // each and post a paint, the third paint brings the focus back. The
  // next frame's step is from the last background pass (0), not the 750
  // ms away.
  g_paintsBeforeFocus = 3;
  app_.onFrame = [&](int frame) {
    if (frame == 1) platform::WindowSetFocus(window_, false);
    if (frame == 2) platform::ClockAdvance(10 * kMs);
    if (frame == 3) PostQuitMessage(0);
  };
  platform::ClockAdvance(40 * kMs);
  // Read after the 40 ms of the first step, so the difference holds just the three sleeps and the
  // 10 ms of frame 2: 760 ms.
  const DWORD before = timeGetTime();
  {
    const OnADisplay display;
    RunMainLoop(&app_);
  }
  ASSERT_EQ(app_.steps.size(), 3u);
  EXPECT_EQ(app_.steps[0], 0.04f);
  EXPECT_EQ(app_.steps[1], 0.0f);
  EXPECT_EQ(app_.steps[2], 0.01f);
  EXPECT_EQ(g_paints, 3);
  EXPECT_EQ(timeGetTime() - before, 3u * 250u + 10u);
}

TEST_F(MainLoop, AnActiveActivationRestartsTheClockAndAnInactiveOneDoesNot) {
  struct Row {
    WPARAM state;
    float nextStep;
  };
  // The last state, 2, is activation by a mouse click, which restarts the clock just as WA_ACTIVE
  // does.
  const Row rows[] = {{WA_ACTIVE, 0.0f}, {WA_INACTIVE, 0.2f}, {2, 0.0f}};
  const size_t count = sizeof rows / sizeof rows[0];
  app_.onFrame = [&](int frame) {
    if (static_cast<size_t>(frame) > count) {
      PostQuitMessage(0);
      return;
    }
    // The message is handled in the drain before the next frame. An active one discards these 200
    // ms, an inactive one leaves them in the step, and being under the 0.3 limit they arrive as
    // 0.2 and not as 0.02.
    platform::ClockAdvance(200 * kMs);
    PostMessageA(window_, WM_ACTIVATE, rows[frame - 1].state, 0);
  };
  RunMainLoop(&app_);
  ASSERT_EQ(app_.steps.size(), count + 1);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(rows[i].state);
    EXPECT_EQ(app_.steps[i + 1], rows[i].nextStep);
  }
}

TEST_F(MainLoop, AQuitRequestClosesTheWindowAfterTheFrame) {
  int afterFrames = 0;
  MainLoopHooks hooks;
  // The hook's lambda captures nothing, so it reaches the local count through a static pointer,
  // which needs no capture.
  static int* counter = nullptr;
  counter = &afterFrames;
  hooks.afterFrame = [] { ++*counter; };
  SetMainLoopHooks(hooks);
  app_.onFrame = [&](int) { data_.RequestQuit(); };
  EXPECT_EQ(RunMainLoop(&app_), 0);
  EXPECT_EQ(app_.steps.size(), 1u);
  EXPECT_EQ(afterFrames, 1);
  // The request is only acted on once the frame and its hook are done. The loop then sends
  // WM_CLOSE through the window procedure, and the quit that follows from it ends the run with 0.
  EXPECT_EQ(g_dispatched, std::vector<UINT>{WM_CLOSE});
}

TEST(KeyQueue, ThirtyTwoKeysAreKeptTheRestDroppedAndAZeroAlwaysFollows) {
  AppData data;
  // Queues 0x41 to 0x61. The thirty-third key, 0x61, finds the queue full and is dropped, and no
  // earlier key gives way to it.
  for (int i = 1; i <= 33; ++i) data.QueueKey(static_cast<uint8_t>(0x40 + i));
  const uint8_t* keys = data.GetTypedKeys();
  for (int i = 0; i < 32; ++i) EXPECT_EQ(keys[i], 0x41 + i) << i;
  EXPECT_EQ(keys[32], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys)).size(), 32u);
  data.ClearKeyQueue();
  // Read through the pointer fetched before the clear: GetTypedKeys gives the live queue, not a
  // copy, so later changes show in it.
  EXPECT_EQ(keys[0], 0);
  data.QueueKey('x');
  EXPECT_EQ(keys[0], 'x');
}

class DeviceSlots : public CThisAppData {
 public:
  // Reaches the inherited slots_ directly, so one slot counts as active without any real device
  // being opened.
  void OpenKeyboard() { slots_[0].Configure(2, 0); }
};

TEST(DeviceSlotQueries, CountedByTheirStatusAndRefusedOutsideTheEight) {
  DeviceSlots data;
  EXPECT_EQ(data.CountActiveDevices(), 0);
  data.OpenKeyboard();
  EXPECT_EQ(data.CountActiveDevices(), 1);
  // 7 is the last valid index; 8 and -1 lie just outside on either side and must answer false
  // instead of reading past the slots.
  const struct {
    int index;
    bool active;
  } rows[] = {{0, true}, {1, false}, {7, false}, {8, false}, {-1, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(data.IsDeviceActive(row.index), row.active);
  }
  EXPECT_FALSE(data.AnyDeviceActionDown());  // no key is down
  EXPECT_EQ(data.GetDeviceSlot(8), nullptr);
  EXPECT_EQ(data.GetDeviceSlot(0), data.GetDeviceSlot(0));
}

TEST(CurrencySymbol, ThePoundForTheFirstLanguageTheEuroForAnyOther) {
  const struct {
    int32_t language;
    const char* sign;
  } rows[] = {{0, "\xA3"}, {1, "\x80"}, {4, "\x80"}, {-1, "\x80"}};
  // The signs are single bytes of the Windows-1252 code page, not UTF-8. The row for -1 shows that
  // only 0 selects the pound, not every value below 1.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.language);
    g_languageFlag = row.language;
    EXPECT_STREQ(GetCurrencySymbol(), row.sign);
  }
  g_languageFlag = 0;
}

class WindowProcedure : public MainLoop {};

TEST_F(WindowProcedure, EachMessageRow) {
  struct Row {
    const char* what;
    UINT message;
    WPARAM wParam;
    std::string keys;
    LRESULT result;
    bool closePosted;  // the default processing of SC_CLOSE shows
  };
  // Letters reach the queue through WM_CHAR only, so the key-down of A adds nothing and a typed
  // letter is not queued twice. WM_CHAR keeps the low byte: 0x161 becomes 0x61, an a. The system
  // commands are compared whole, so SC_KEYMENU with a low bit set is not swallowed with 1 but goes
  // on to the default processing.
  const Row rows[] = {
      {"left", WM_KEYDOWN, VK_LEFT, "\x01", 0, false},
      {"right", WM_KEYDOWN, VK_RIGHT, "\x02", 0, false},
      {"up", WM_KEYDOWN, VK_UP, "\x03", 0, false},
      {"down", WM_KEYDOWN, VK_DOWN, "\x04", 0, false},
      {"delete", WM_KEYDOWN, VK_DELETE, "\x05", 0, false},
      {"a letter's key", WM_KEYDOWN, 'A', "", 0, false},
      {"a character's low byte", WM_CHAR, 0x161, "a", 0, false},
      {"backspace", WM_CHAR, 8, "\x08", 0, false},
      {"size", WM_SIZE, 0, "", 0, false},
      {"key menu", WM_SYSCOMMAND, SC_KEYMENU, "", 1, false},
      {"size command", WM_SYSCOMMAND, SC_SIZE, "", 1, false},
      {"move", WM_SYSCOMMAND, SC_MOVE, "", 1, false},
      {"maximise", WM_SYSCOMMAND, SC_MAXIMIZE, "", 1, false},
      {"screen saver", WM_SYSCOMMAND, SC_SCREENSAVE, "", 1, false},
      {"monitor power", WM_SYSCOMMAND, SC_MONITORPOWER, "", 1, false},
      {"key menu with a low bit", WM_SYSCOMMAND, SC_KEYMENU | 1, "", 0, false},
      {"close command", WM_SYSCOMMAND, SC_CLOSE, "", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    data_.ClearKeyQueue();
    EXPECT_EQ(MainWindowProc(window_, row.message, row.wParam, 0), row.result);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data_.GetTypedKeys())), row.keys);
    MSG msg{};
    // Takes the close out of the queue without dispatching it, so the window survives and no later
    // row could find it.
    const bool posted = PeekMessageA(&msg, window_, WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
    EXPECT_EQ(posted, row.closePosted);
  }
}

TEST_F(WindowProcedure, CloseDestroysTheWindowAndQuits) {
  EXPECT_EQ(MainWindowProc(window_, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(platform::MainWindow(), nullptr);
  MSG msg{};
  // Asked for with no window, because WM_QUIT belongs to the thread and the window is already
  // gone.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 0u);
  // The second destruction at shutdown is harmless.
  EXPECT_NO_FATAL_FAILURE(DestroyWindow(window_));
}

TEST_F(WindowProcedure, SizeLimitsAreTheFramedRecordSizeAndTheMinimumOnlyInFullScreen) {
  // 1024 x 768 with the stand-in's frame: 4 on each side, 24 of caption.
  struct Row {
    uint8_t fullScreen;
    LONG minimumX;
    LONG minimumY;
  };
  // The sizes include the frame: 1024 + 4 + 4 = 1032 and 768 + 4 + 4 + 24 = 800. The -7 and the
  // position 3 are marks put in beforehand, and finding them again proves the procedure left those
  // fields alone.
  const Row rows[] = {{0, -7, -7}, {1, 1032, 800}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fullScreen);
    g_fullScreen = row.fullScreen;
    MINMAXINFO info{};
    info.ptMinTrackSize = POINT{-7, -7};
    info.ptMaxPosition = POINT{3, 5};
    EXPECT_EQ(MainWindowProc(window_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.ptMaxSize.x, 1032);
    EXPECT_EQ(info.ptMaxSize.y, 800);
    EXPECT_EQ(info.ptMaxTrackSize.x, 1032);
    EXPECT_EQ(info.ptMaxTrackSize.y, 800);
    EXPECT_EQ(info.ptMinTrackSize.x, row.minimumX);
    EXPECT_EQ(info.ptMinTrackSize.y, row.minimumY);
    EXPECT_EQ(info.ptMaxPosition.x, 3);
  }
}

TEST_F(WindowProcedure, AStreamMessageNamingNoLivePlayerIsIgnored) {
  // The message carries a player's address in lParam. This one is a valid address of something
  // else, so the procedure has to match it against the live players before using it.
  int notAPlayer = 0;
  EXPECT_EQ(MainWindowProc(window_, WM_APP + 1, 0, reinterpret_cast<LPARAM>(&notAPlayer)), 0);
  EXPECT_EQ(MainWindowProc(window_, WM_APP + 1, 0, 0), 0);
  EXPECT_EQ(notAPlayer, 0);
}

TEST_F(WindowProcedure, TheWindowIsAPopUpOfTheRecordsSize) {
  // Removes the fixture's own window and class, so the window checked here is the one the shell's
  // functions make.
  platform::WindowsReset();
  ASSERT_NE(RegisterMainWindowClass(nullptr), 0);
  HWND window = CreateMainWindow(nullptr);
  ASSERT_NE(window, nullptr);
  // WS_POPUP is the top bit and GetWindowLongA returns a signed value, so both sides are compared
  // as DWORD. Masking lets the window carry other style bits too.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_POPUP, static_cast<DWORD>(WS_POPUP));
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, 1024);
  EXPECT_EQ(client.bottom - client.top, 768);
}

}  // namespace

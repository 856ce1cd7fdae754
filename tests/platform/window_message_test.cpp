// Windows and the message queue, headless: SDL's offscreen driver when the
// test run names it, a record only otherwise.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/user32.h"

namespace {

std::vector<MSG> g_seen;

LRESULT CALLBACK_Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back(MSG{window, message, wParam, lParam, 0, POINT{0, 0}});
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests always run headless through SDL's offscreen driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    platform::WindowsReset();
    g_seen.clear();
    WNDCLASSEXA cls{};
    cls.cbSize = sizeof cls;
    cls.style = CS_BYTEALIGNWINDOW;
    cls.lpfnWndProc = CALLBACK_Record;
    cls.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(101));
    cls.lpszClassName = "Quillon";
    ASSERT_NE(RegisterClassExA(&cls), 0);
    EXPECT_EQ(RegisterClassExA(&cls), 0);  // a second class of that name
    RECT r{0, 0, 64, 48};
    ASSERT_TRUE(AdjustWindowRect(&r, WS_POPUP, FALSE));
    window = CreateWindowExA(0, "Quillon", "Pillwick", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override { platform::WindowsReset(); }

  // Drains like the main loop: until empty or WM_QUIT.
  std::vector<UINT> Drain() {
    std::vector<UINT> taken;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      taken.push_back(msg.message);
      if (msg.message == WM_QUIT) break;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return taken;
  }

  HWND window = nullptr;
};

using Window = WindowTest;
using Message = WindowTest;

TEST_F(Window, RectanglesStylesAndPlacement) {
  EXPECT_EQ(platform::MainWindow(), window);
  RECT client;
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right, 64);
  EXPECT_EQ(client.bottom, 48);
  // A framed style adds a frame around the same client area.
  RECT framed{0, 0, 64, 48};
  AdjustWindowRectEx(&framed, WS_OVERLAPPEDWINDOW, FALSE, 0);
  EXPECT_LT(framed.left, 0);
  EXPECT_LT(framed.top, 0);
  EXPECT_GT(framed.right, 64);
  EXPECT_EQ(SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_OVERLAPPEDWINDOW | WS_MAXIMIZE)),
            static_cast<LONG>(WS_POPUP));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_MAXIMIZE, DWORD{WS_MAXIMIZE});
  EXPECT_EQ(GetMenu(window), nullptr);
  // The driver's window check passes 6: move and resize to the outer size.
  EXPECT_EQ(SWP_NOZORDER | SWP_NOACTIVATE, 6u);
  ASSERT_TRUE(SetWindowPos(window, nullptr, 10, 20, framed.right - framed.left, framed.bottom - framed.top, 6));
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right, 64);
  EXPECT_EQ(client.bottom, 48);
  RECT outer;
  ASSERT_TRUE(GetWindowRect(window, &outer));
  EXPECT_EQ(outer.left, 10);
  EXPECT_EQ(outer.top, 20);
  EXPECT_EQ(outer.right - outer.left, framed.right - framed.left);
  // The start-up restyle: frame changed, nothing moved or resized.
  ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED));
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right, 64);
}

// A picture fills as much of an area as its proportions allow, centred.
TEST(FitPicture, ScaledToTheLimitingSideAndCentred) {
  struct Row {
    int pictureWidth, pictureHeight, areaWidth, areaHeight;
    RECT shown;
  } rows[] = {
      {1024, 768, 1024, 768, {0, 0, 1024, 768}},      // the same size
      {1024, 768, 1280, 1024, {0, 32, 1280, 992}},    // 5:4, black above and below
      {1024, 768, 1920, 1080, {240, 0, 1680, 1080}},  // 16:9, black at the sides
      {1024, 768, 800, 600, {0, 0, 800, 600}},        // smaller, same shape
      {1024, 768, 1023, 768, {0, 0, 1023, 767}},      // rounded down, never out of the area
      {0, 768, 640, 480, {0, 0, 640, 480}},           // no picture: the whole area
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.pictureWidth << "x" << row.pictureHeight << " in " << row.areaWidth << "x"
                                    << row.areaHeight);
    const RECT shown = platform::FitPicture(row.pictureWidth, row.pictureHeight, row.areaWidth, row.areaHeight);
    EXPECT_EQ(shown.left, row.shown.left);
    EXPECT_EQ(shown.top, row.shown.top);
    EXPECT_EQ(shown.right, row.shown.right);
    EXPECT_EQ(shown.bottom, row.shown.bottom);
  }
}

// A window shown larger than its client area (a full screen) takes the
// mouse back into client coordinates, in its events and in the points
// asked of it; the picture is 64 x 48 in a 128 x 128 window, so it shows
// twice as large from y 16.
TEST_F(Window, AWindowShownScaledTakesTheMouseBackToItsClientArea) {
  SDL_Window* sdl = static_cast<SDL_Window*>(platform::WindowSdlHandle(window));
  ASSERT_NE(sdl, nullptr);
  SDL_SetWindowSize(sdl, 128, 128);
  struct Row {
    int x, y, clientX, clientY;
  } rows[] = {{0, 16, 0, 0}, {127, 111, 63, 47}, {64, 64, 32, 24}, {0, 0, 0, -8}, {0, 15, 0, -1}, {3, 20, 1, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
    int x = row.x, y = row.y;
    platform::WindowPointToClient(&x, &y);
    EXPECT_EQ(x, row.clientX);
    EXPECT_EQ(y, row.clientY);
  }
  // A motion and a press arrive in client coordinates.
  struct Seen {
    int x = -1, y = -1, buttonX = -1, buttonY = -1;
  } seen;
  auto observer = [](const SDL_Event& e, void* context) {
    Seen* s = static_cast<Seen*>(context);
    if (e.type == SDL_MOUSEMOTION) {
      s->x = e.motion.x;
      s->y = e.motion.y;
    } else if (e.type == SDL_MOUSEBUTTONDOWN) {
      s->buttonX = e.button.x;
      s->buttonY = e.button.y;
    }
  };
  platform::AddSdlEventObserver(observer, &seen);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 64;
  motion.motion.y = 64;
  ASSERT_EQ(SDL_PushEvent(&motion), 1);
  SDL_Event press{};
  press.type = SDL_MOUSEBUTTONDOWN;
  press.button.button = SDL_BUTTON_LEFT;
  press.button.x = 127;
  press.button.y = 111;
  ASSERT_EQ(SDL_PushEvent(&press), 1);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  platform::RemoveSdlEventObserver(observer, &seen);
  EXPECT_EQ(seen.x, 32);
  EXPECT_EQ(seen.y, 24);
  EXPECT_EQ(seen.buttonX, 63);
  EXPECT_EQ(seen.buttonY, 47);
}

TEST_F(Window, MinimisedShowAndDestroy) {
  EXPECT_FALSE(IsIconic(window));
  ShowWindow(window, SW_SHOWNORMAL);
  EXPECT_TRUE(UpdateWindow(window));
  platform::WindowSetMinimised(window, true);
  EXPECT_TRUE(IsIconic(window));
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 0);  // a minimised window has no client area
  ShowWindow(window, SW_RESTORE);
  EXPECT_FALSE(IsIconic(window));
  platform::WindowSetClientSize(window, 32, 24);
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 32);
  EXPECT_EQ(GetForegroundWindow(), window);  // headless: always the main window
  EXPECT_TRUE(ShowWindow(window, SW_HIDE));
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(DestroyWindow(window));  // harmless the second time
  EXPECT_FALSE(GetClientRect(window, &client));
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_FALSE(PostMessageA(window, WM_APP + 1, 0, 0));
}

TEST_F(Message, OrderAndAQuitInMidDrain) {
  ASSERT_TRUE(PostMessageA(window, WM_APP + 1, 1, 10));
  ASSERT_TRUE(PostMessageA(window, WM_KEYDOWN, VK_LEFT, 0));
  PostQuitMessage(0);
  ASSERT_TRUE(PostMessageA(window, WM_APP + 1, 2, 20));
  EXPECT_EQ(Drain(), (std::vector<UINT>{0x8001, WM_KEYDOWN, WM_QUIT}));
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].lParam, 10);
  // The message behind the quit is still queued, never dispatched.
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  ASSERT_TRUE(PeekMessageA(&msg, window, WM_APP, WM_APP + 1, PM_REMOVE));
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Message, TranslateMakesControlCharacters) {
  struct Row {
    WPARAM key;
    bool character;
  } rows[] = {{VK_BACK, true}, {VK_RETURN, true}, {VK_TAB, true}, {VK_ESCAPE, true}, {'A', false}, {VK_LEFT, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    PostMessageA(window, WM_KEYDOWN, row.key, 0);
    PostMessageA(window, WM_APP, 0, 0);
    g_seen.clear();
    Drain();
    // A made character comes straight after its key, before later posts.
    ASSERT_EQ(g_seen.size(), row.character ? 3u : 2u);
    if (row.character) {
      EXPECT_EQ(g_seen[1].message, UINT{WM_CHAR});
      EXPECT_EQ(g_seen[1].wParam, row.key);
    }
  }
}

TEST_F(Message, PostsFromAnotherThreadAndBroadcasts) {
  std::thread poster([this] {
    for (int i = 0; i < 100; ++i) PostMessageA(window, WM_APP + 1, static_cast<WPARAM>(i), 0);
  });
  poster.join();
  ASSERT_TRUE(PostMessageA(HWND_BROADCAST, WM_PAINT, 0, 0));
  Drain();
  ASSERT_EQ(g_seen.size(), 101u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(g_seen[static_cast<size_t>(i)].wParam, static_cast<WPARAM>(i));
  EXPECT_EQ(g_seen[100].message, UINT{WM_PAINT});
}

TEST_F(Message, SdlEventsBecomeMessages) {
  ASSERT_NE(platform::WindowSdlHandle(window), nullptr);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  int observed = 0;
  auto observer = [](const SDL_Event&, void* context) { ++*static_cast<int*>(context); };
  platform::AddSdlEventObserver(observer, &observed);
  const std::vector<UINT> taken = Drain();
  platform::RemoveSdlEventObserver(observer, &observed);
  EXPECT_GE(observed, 1);
  // WM_CLOSE destroys the window and posts the quit.
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen[0].message, UINT{WM_CLOSE});
  EXPECT_EQ(taken.back(), UINT{WM_QUIT});
  EXPECT_EQ(platform::MainWindow(), nullptr);
}

TEST_F(Message, FocusKeysAndTextArriveInOrder) {
  SDL_Window* sdl = static_cast<SDL_Window*>(platform::WindowSdlHandle(window));
  ASSERT_NE(sdl, nullptr);
  SDL_Event events[5] = {};
  events[0].type = events[1].type = SDL_WINDOWEVENT;
  events[0].window.windowID = events[1].window.windowID = SDL_GetWindowID(sdl);
  events[0].window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  events[1].window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  events[2].type = events[3].type = SDL_KEYDOWN;
  events[2].key.keysym.sym = SDLK_LEFT;
  events[3].key.keysym.sym = SDLK_RETURN;
  events[4].type = SDL_TEXTINPUT;
  std::snprintf(events[4].text.text, sizeof events[4].text.text, "%s", "q");
  for (SDL_Event& e : events) ASSERT_EQ(SDL_PushEvent(&e), 1);
  Drain();
  struct Row {
    UINT message;
    WPARAM wParam;
  } expected[] = {{WM_ACTIVATE, WA_INACTIVE}, {WM_ACTIVATE, WA_ACTIVE}, {WM_KEYDOWN, VK_LEFT},
                  {WM_KEYDOWN, VK_RETURN},    {WM_CHAR, 13},          {WM_CHAR, 'q'}};
  ASSERT_EQ(g_seen.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < g_seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_seen[i].hwnd, window);
    EXPECT_EQ(g_seen[i].message, expected[i].message);
    EXPECT_EQ(g_seen[i].wParam, expected[i].wParam);
  }
}

TEST_F(Message, TextIsConvertedToWindows1252) {
  ASSERT_NE(platform::WindowSdlHandle(window), nullptr);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "a\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD");
  ASSERT_EQ(SDL_PushEvent(&text), 1);
  Drain();
  std::vector<WPARAM> chars;
  for (const MSG& m : g_seen) {
    if (m.message == WM_CHAR) chars.push_back(m.wParam);
  }
  // 中 has no Windows-1252 byte and is dropped.
  EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 0xE9, 0x80}));
}

}  // namespace

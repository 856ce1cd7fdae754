// Input devices, the action map and the pointer, headless: the keyboard
// and mouse read fed states, controllers are SDL virtual joysticks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/win32/user32.h"
#include "media/input.h"
#include "media/input_map.h"
#include "media/pointer.h"

namespace {

// Feeds keys, mouse motion, injected SDL events and virtual pad states in at the platform end and
// checks what comes out of the game's input classes. The usual path is feed, then Input::Update as
// one frame, then read the static Keyboard, Mouse or Joystick state; CInputMap and Pointer2D have
// an Update of their own that runs after it. Fed states, faults and the device classes are shared
// by the whole process, so the fixture resets them around each test. Pads have to be attached
// before Joystick::EnumerateAll, which builds the table that later reads index.
class InputTest : public ::testing::Test {
 protected:
  // The joystick subsystem has to be up before AddPad can attach anything. Fed states and faults
  // are global, so leftovers from an earlier test are cleared, and polling is switched on because
  // SetActive is global as well.
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    platform::InputResetFed();
    platform::InputResetFaults();
    Input::SetActive(true);
  }
  // The order matters: the game's devices are released first, then the test's own handles, then
  // the virtual devices go, and the subsystem that owns them quits last.
  void TearDown() override {
    Input::Shutdown();
    for (SDL_Joystick* j : opened_) SDL_JoystickClose(j);
    // Counts down because detaching a device renumbers those after it. Going up with three pads,
    // removing 0 turns 1 into 0, and the loop would step over it.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    platform::InputResetFed();
    platform::InputResetFaults();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  // Attaches a virtual controller and opens it for the test to drive.
  SDL_Joystick* AddPad(const char* name, int axes = 8, int buttons = 20, int hats = 1) {
    SDL_VirtualJoystickDesc desc = {};
    // SDL checks this field to know which layout of the struct it was given; the rest starts
    // zeroed, so no callbacks are set.
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = Uint16(axes);
    desc.nbuttons = Uint16(buttons);
    desc.nhats = Uint16(hats);
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
    // function has to return a pointer.
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_NE(j, nullptr);
    // The fixture owns the handle from here on and closes it in TearDown; a test must not close it
    // itself.
    opened_.push_back(j);
    return j;
  }

  std::vector<SDL_Joystick*> opened_;
};

// Raw SDL axis value that DirectInput's dead zone of 10 % and range
// -1000..1000 turn into the given fraction of full deflection.
Sint16 Deflection(double fraction) {
  // Ten percent of 32767 with the fraction dropped.
  const double dead = 3276.0;
  // Rounds up so that scaling back does not fall just short of the target. For 0.5 the part past
  // the dead zone is 14745.5, taken as 14746, and 14746 * 1000 / 29491 is 500.02; 14745 would give
  // 499.98, which truncates to 499. A fraction of 0 gives 3276, the edge of the dead zone, and 1
  // gives 32767.
  return Sint16(dead + std::ceil(fraction * (32767.0 - dead)));
}

TEST(InputKeyCodes, SdlScanCodesGiveDirectInputCodes) {
  struct Row {
    SDL_Scancode sdl;
    // Extended keys carry the plain scan code plus 0x80: the keypad Enter 0x9C is Return's 28
    // (0x1C) plus 0x80, and the up arrow 200 is 0x48 plus 0x80.
    int code;
  } rows[] = {
      {SDL_SCANCODE_LEFT, 203}, {SDL_SCANCODE_RIGHT, 205}, {SDL_SCANCODE_UP, 200},    {SDL_SCANCODE_DOWN, 208},
      {SDL_SCANCODE_RETURN, 28}, {SDL_SCANCODE_SPACE, 57}, {SDL_SCANCODE_ESCAPE, 1},  {SDL_SCANCODE_TAB, 15},
      {SDL_SCANCODE_BACKSPACE, 14}, {SDL_SCANCODE_F1, 59}, {SDL_SCANCODE_A, 30},      {SDL_SCANCODE_B, 48},
      {SDL_SCANCODE_K, 37},     {SDL_SCANCODE_C, 46},      {SDL_SCANCODE_L, 38},      {SDL_SCANCODE_S, 31},
      {SDL_SCANCODE_F, 33},     {SDL_SCANCODE_E, 18},      {SDL_SCANCODE_D, 32},      {SDL_SCANCODE_KP_ENTER, 0x9C},
      {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_UNKNOWN, 0}, {SDL_SCANCODE_KP_0, 0x52},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(SDL_GetScancodeName(r.sdl));
    EXPECT_EQ(platform::DirectInputKeyCode(r.sdl), r.code);
  }
  // Both ends just outside SDL's range answer 0, the same as a key without a DirectInput code.
  EXPECT_EQ(platform::DirectInputKeyCode(-1), 0);
  EXPECT_EQ(platform::DirectInputKeyCode(SDL_NUM_SCANCODES), 0);
  // No two keys share a code except the two backslash keys.
  int seen[256] = {};
  // The result is used as an index unchecked, so this also relies on codes staying within 0 to
  // 255.
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s) seen[platform::DirectInputKeyCode(s)]++;
  // Starts at 1 because 0 collects all the scancodes that have no code.
  for (int c = 1; c < 256; ++c) EXPECT_LE(seen[c], c == 0x2B ? 2 : 1) << c;
}

TEST_F(InputTest, KeyboardRecoversFromFocusLossInTheSameFrame) {
  ASSERT_TRUE(Keyboard::Init(false, nullptr));
  platform::InputFeedKey(SDL_SCANCODE_RETURN, true);
  Input::Update();  // the first read finds the keyboard unacquired
  EXPECT_TRUE(Keyboard::IsKeyDown(28));
  EXPECT_TRUE(Keyboard::KeyPressed(28));
  // Passing false to Init must lead to shared access that is held while the window is in front.
  EXPECT_EQ(platform::InputLog(platform::InputDevice::kKeyboard).lastCooperativeFlags,
            DWORD(DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));

  // Takes the keyboard away while Return is still held. The next Update has to acquire it and read
  // again within the same frame; a frame with the keys up in between would make the held key look
  // like a new press.
  platform::InputLose(platform::InputDevice::kKeyboard);
  Input::Update();
  EXPECT_TRUE(Keyboard::IsKeyDown(28));
  EXPECT_FALSE(Keyboard::KeyPressed(28));  // held, not newly pressed

  // A keyboard that acquires but never reads is given up after a few tries.
  const int reads = platform::InputLog(platform::InputDevice::kKeyboard).reads;
  // A thousand failures outlast the retries, so the loop has to end by its own limit. The check
  // below allows at most four reads in the frame.
  platform::InputFailReads(platform::InputDevice::kKeyboard, 0, 1000, DIERR_INPUTLOST);
  Input::Update();
  EXPECT_FALSE(Keyboard::IsKeyDown(28));
  EXPECT_LE(platform::InputLog(platform::InputDevice::kKeyboard).reads - reads, 4);

  // An acquire that fails ends the retries with the keys up.
  platform::InputResetFaults();
  platform::InputLose(platform::InputDevice::kKeyboard);
  // Just one acquire fails, so the first Update gives up with the keys cleared and the second one
  // succeeds.
  platform::InputFailAcquire(platform::InputDevice::kKeyboard, 0, 1);
  Input::Update();
  EXPECT_FALSE(Keyboard::IsKeyDown(28));
  Input::Update();
  // Return was held all along, but the failed frame showed it up, so its return counts as a new
  // press.
  EXPECT_TRUE(Keyboard::KeyPressed(28));
}

// Input played back goes in only as arriving events; the keyboard and the
// mouse must see it whether or not SDL's video runs.
TEST_F(InputTest, PlayedBackEventsReachTheDevicesWithAndWithoutVideo) {
  struct Mode {
    const char* name;
    bool video;
  };
  const Mode modes[] = {{"headless", false}, {"with a window system", true}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    // The injected events have to arrive the same way with SDL's video off and on, so the whole
    // sequence runs once in each state.
    if (mode.video) {
      ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    // Keeps the machine's real keyboard and mouse from mixing with the injected events.
    platform::SetLiveInputIgnored(true);
    ASSERT_TRUE(Keyboard::Init(false, nullptr));
    ASSERT_TRUE(Input::Start(false, nullptr));

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_RETURN;
    platform::InjectSdlEvent(key);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    // x and y are the place in the window, xrel and yrel the step. The cursor is checked against
    // the first pair and the motion against the second.
    move.motion.x = 600;
    move.motion.y = 300;
    move.motion.xrel = 88;
    move.motion.yrel = -50;
    platform::InjectSdlEvent(move);
    // The second move leaves y at 300. Steps add up within a frame, 88 + 1 = 89 and -50 + 0 = -50,
    // while the cursor takes the last place, 601.
    move.motion.x = 601;
    move.motion.xrel = 1;
    move.motion.yrel = 0;
    platform::InjectSdlEvent(move);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_RIGHT;
    platform::InjectSdlEvent(button);

    Input::Update();
    int32_t dx = 0, dy = 0, dz = 0;
    EXPECT_TRUE(Keyboard::IsKeyDown(28));
    Mouse::GetMotion(&dx, &dy, &dz);
    EXPECT_EQ(dx, 89);  // both moves of the frame
    EXPECT_EQ(dy, -50);
    // SDL numbers the right button 3; here it is 1, as in DirectInput.
    EXPECT_TRUE(Mouse::IsButtonDown(1));
    int x = 0, y = 0;
    platform::InputCursorPosition(&x, &y);
    EXPECT_EQ(x, 601);
    EXPECT_EQ(y, 300);

    // The next frame: the key and button held, the motion spent.
    Input::Update();
    EXPECT_TRUE(Keyboard::IsKeyDown(28));
    Mouse::GetMotion(&dx, &dy, &dz);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);

    // The event still holds the Return scancode, so changing its type is enough to make the
    // matching release.
    key.type = SDL_KEYUP;
    platform::InjectSdlEvent(key);
    button.type = SDL_MOUSEBUTTONUP;
    platform::InjectSdlEvent(button);
    Input::Update();
    EXPECT_FALSE(Keyboard::IsKeyDown(28));
    EXPECT_FALSE(Mouse::IsButtonDown(1));

    // Everything is put back before the next mode, so a key or button that passes there was
    // delivered there.
    Input::Shutdown();
    platform::SetLiveInputIgnored(false);
    platform::InputResetFed();
    if (mode.video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

// A quick tap (press and release between two frames) must still be seen
// as one frame with the button down, and every change in its order, with
// a person at the mouse as with input played back.
TEST_F(InputTest, EveryButtonChangeBetweenTwoFramesReachesAFrameOfItsOwn) {
  struct Mode {
    const char* name;
    // The events go in through InjectSdlEvent in all three modes; played decides whether live
    // input is ignored meanwhile.
    bool video, played;
  };
  const Mode modes[] = {{"headless", false, true}, {"played on a window system", true, true},
                        {"live on a window system", true, false}};
  // Button changes between two frames (SDL's buttons, true = down), then
  // the left and right buttons as each following frame sees them
  // ("L" down, "l" up; "*" marks a frame where it went down).
  struct Change {
    int button;
    bool down;
  };
  struct Row {
    const char* name;
    // True puts the left button down, and lets that press grow old, before the row's changes
    // arrive.
    bool leftHeldBefore;
    std::vector<Change> changes;
    std::vector<std::string> frames;
  };
  // The rows follow one rule: a change joins the current frame unless the same button has already
  // changed in it, in which case a new frame begins. For a click of each button, left down fills
  // frame 0, left up and right down share frame 1 ("l R*"), and right up waits for frame 2. The
  // last frame of the other rows shows that nothing is left over.
  const Row rows[] = {
      {"a click", false, {{1, true}, {1, false}}, {"L* r", "l r", "l r"}},
      {"a double click", false, {{1, true}, {1, false}, {1, true}, {1, false}}, {"L* r", "l r", "L* r", "l r", "l r"}},
      {"two buttons go down together", false, {{1, true}, {3, true}}, {"L* R*", "L R"}},
      {"a held button let go and pressed again", true, {{1, false}, {1, true}}, {"l r", "L* r", "L r"}},
      {"a click of each button", false, {{1, true}, {1, false}, {3, true}, {3, false}},
       {"L* r", "l R*", "l r"}},
  };
  // Writes the state in the notation of the table: with the left button up and the right one just
  // pressed it returns "l R*".
  auto seen = [] {
    std::string s = Mouse::IsButtonDown(0) ? "L" : "l";
    if (Mouse::ButtonPressed(0)) s += "*";
    s += Mouse::IsButtonDown(1) ? " R" : " r";
    if (Mouse::ButtonPressed(1)) s += "*";
    return s;
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    if (mode.video) {
      ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    platform::SetLiveInputIgnored(mode.played);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      // Started and shut down per row, so no button state or waiting change leaks into the next
      // row.
      ASSERT_TRUE(Input::Start(false, nullptr));
      SDL_Event event{};
      event.button.button = SDL_BUTTON_LEFT;
      // A row without a held button gets a release instead, so both kinds of row pass through the
      // same steps.
      event.type = row.leftHeldBefore ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      platform::InjectSdlEvent(event);
      Input::Update();
      // The first update takes in the press, the second ages it, so the frames compared below show
      // the row's own changes and not this preparation.
      Input::Update();
      for (const Change& change : row.changes) {
        event.type = change.down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = static_cast<Uint8>(change.button);
        // No Update runs inside this loop; that is what puts all the changes between two frames.
        platform::InjectSdlEvent(event);
      }
      for (size_t f = 0; f < row.frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        Input::Update();
        EXPECT_EQ(seen(), row.frames[f]);
      }
      Input::Shutdown();
      platform::InputResetFed();
    }
    platform::SetLiveInputIgnored(false);
    if (mode.video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

TEST_F(InputTest, InactiveWindowIsNotPolled) {
  ASSERT_TRUE(Keyboard::Init(false, nullptr));
  platform::InputFeedKey(SDL_SCANCODE_SPACE, true);
  // Space stays fed as down throughout. The key has to read as up while polling is off and come
  // back with the first update after it is on again.
  Input::SetActive(false);
  Input::Update();
  EXPECT_FALSE(Keyboard::IsKeyDown(57));
  Input::SetActive(true);
  Input::Update();
  EXPECT_TRUE(Keyboard::IsKeyDown(57));
}

TEST_F(InputTest, MouseButtonsInDirectInputOrder) {
  ASSERT_TRUE(Input::Start(false, nullptr));
  platform::InputFeedMouse(3, -4, 1);
  // SDL counts left, middle, right as 1, 2, 3, while DirectInput has left, right, middle as 0, 1,
  // 2, so 3 becomes 1 and 2 stays 2.
  platform::InputFeedMouseButton(3, true);  // SDL's right button
  Input::Update();
  int32_t dx, dy, dz;
  Mouse::GetMotion(&dx, &dy, &dz);
  EXPECT_EQ(dx, 3);
  EXPECT_EQ(dy, -4);
  EXPECT_EQ(dz, 1);
  EXPECT_FALSE(Mouse::IsButtonDown(0));
  EXPECT_TRUE(Mouse::IsButtonDown(1));
  EXPECT_FALSE(Mouse::IsButtonDown(2));
  EXPECT_TRUE(Mouse::ButtonPressed(1));
  // Minus one asks whether some button is down, and the right one is.
  EXPECT_TRUE(Mouse::IsButtonDown(-1));

  platform::InputFeedMouseButton(3, false);
  platform::InputFeedMouseButton(2, true);  // SDL's middle button
  Input::Update();
  EXPECT_TRUE(Mouse::IsButtonDown(2));
  EXPECT_TRUE(Mouse::ButtonPressed(2));
  EXPECT_FALSE(Mouse::ButtonPressed(1));
  // Other numbers outside the buttons answer false instead of reading past the state; -2 does not
  // share the meaning of -1.
  for (int n : {8, -2, 100}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(Mouse::IsButtonDown(n));
    EXPECT_FALSE(Mouse::ButtonPressed(n));
  }

  // A failed read keeps the last state and acquires the mouse again.
  platform::InputLose(platform::InputDevice::kMouse);
  // The release is fed while the mouse is lost. Unlike the keyboard, the mouse does not read again
  // in the same frame, so the button still shows down after one Update and up after the next.
  platform::InputFeedMouseButton(2, false);
  Input::Update();
  EXPECT_TRUE(Mouse::IsButtonDown(2));
  Input::Update();
  EXPECT_FALSE(Mouse::IsButtonDown(2));
}

TEST_F(InputTest, GametrakControllersAreLeftOutAndTheTableHoldsEight) {
  const char* names[] = {"GameTrak", "GAME-TRAK v2", "Game Trak", "Pad"};
  // The filter ignores case and accepts the name joined or with a hyphen, but not with a space, so
  // the third pad stays in.
  for (const char* n : names) AddPad(n);
  ASSERT_TRUE(Joystick::EnumerateAll());
  EXPECT_EQ(Joystick::Count(), 2);  // "Game Trak" and "Pad"
  EXPECT_TRUE(Joystick::IsPresent(1));
  EXPECT_FALSE(Joystick::IsPresent(2));
  EXPECT_FALSE(Joystick::IsPresent(-1));
  // Empties the game's table but leaves the virtual pads attached, so the two accepted ones count
  // again below: 2 + 7 = 9.
  Input::Shutdown();

  for (int i = 0; i < 7; ++i) AddPad("Pad");
  ASSERT_TRUE(Joystick::EnumerateAll());
  EXPECT_EQ(Joystick::Count(), 8);  // nine candidates, eight places
}

TEST_F(InputTest, ControllerAxesButtonsAndPovReadBackAsControls) {
  SDL_Joystick* pad = AddPad("Pad");
  ASSERT_TRUE(Joystick::EnumerateAll());
  ASSERT_TRUE(Joystick::IsPresent(0));

  // Axis n has two controls, 36 + 2n for the negative half and 37 + 2n for the positive one, so
  // axis 5 is read as 46 and 47. Both halves report a positive amount, and the half that is not
  // deflected reads 0. The raw value 3000 lies inside the dead zone of 3276 and gives 0 on both.
  struct AxisRow {
    int axis;
    Sint16 raw;
    int negative, positive;  // controls
    int32_t negValue, posValue;
  } axes[] = {
      {0, 32767, 36, 37, 0, 1000},  {0, -32768, 36, 37, 1000, 0}, {0, 3000, 36, 37, 0, 0},
      {1, Deflection(0.5), 38, 39, 0, 500}, {5, Sint16(-Deflection(0.3)), 46, 47, 300, 0},
      {6, 32767, 48, 49, 0, 1000},  {7, -32768, 50, 51, 1000, 0}, {2, 0, 40, 41, 0, 0},
  };
  for (const AxisRow& r : axes) {
    SCOPED_TRACE(testing::Message() << "axis " << r.axis << " raw " << r.raw);
    // Centres all eight axes so that a row does not see the deflection of the one before.
    for (int a = 0; a < 8; ++a) SDL_JoystickSetVirtualAxis(pad, a, 0);
    SDL_JoystickSetVirtualAxis(pad, r.axis, r.raw);
    Input::Update();
    EXPECT_EQ(Joystick::GetControl(0, r.negative), r.negValue);
    EXPECT_EQ(Joystick::GetControl(0, r.positive), r.posValue);
  }

  // Button n is read as control 16 + n, so 3 becomes 19 and 19 becomes 35, and a pressed button
  // counts as a full 1000.
  SDL_JoystickSetVirtualButton(pad, 3, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(pad, 19, SDL_PRESSED);
  Input::Update();
  EXPECT_EQ(Joystick::GetControl(0, 19), 1000);
  EXPECT_EQ(Joystick::GetControl(0, 35), 1000);
  EXPECT_EQ(Joystick::GetControl(0, 16), 0);
  EXPECT_EQ(Joystick::GetControl(0, 10), 0);   // not assigned
  EXPECT_EQ(Joystick::GetControl(0, 52), 0);   // past the table
  EXPECT_EQ(Joystick::GetControl(1, 19), 0);   // no such controller

  // POV: a direction reports once, then every direction answers -1 until
  // the POV is centred and polled again. Diagonals give no direction.
  struct PovRow {
    Uint8 hat;
    int32_t controls[4];  // left, right, up, down
  } povs[] = {
      {SDL_HAT_RIGHT, {0, 1000, 0, 0}}, {SDL_HAT_LEFT, {1000, 0, 0, 0}}, {SDL_HAT_UP, {0, 0, 1000, 0}},
      {SDL_HAT_DOWN, {0, 0, 0, 1000}},  {SDL_HAT_RIGHTUP, {0, 0, 0, 0}}, {SDL_HAT_LEFTDOWN, {0, 0, 0, 0}},
      {SDL_HAT_CENTERED, {0, 0, 0, 0}},
  };
  for (const PovRow& r : povs) {
    SCOPED_TRACE(int(r.hat));
    SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_CENTERED);
    Input::Update();  // clears any latch
    SDL_JoystickSetVirtualHat(pad, 0, r.hat);
    Input::Update();
    // Follows the latch within one frame. With the hat to the right, control 0 gives 0, control 1
    // gives 1000 and sets the latch, and controls 2 and 3 then give -1. Reading order therefore
    // changes the answers.
    bool reported = false;
    for (int c = 0; c < 4; ++c) {
      const int32_t v = Joystick::GetControl(0, c);
      if (reported) {
        EXPECT_EQ(v, -1) << c;
      } else {
        EXPECT_EQ(v, r.controls[c]) << c;
        reported = v == 1000;
      }
    }
    Input::Update();  // still held: the latch stays
    EXPECT_EQ(Joystick::GetControl(0, 0), reported ? -1 : r.controls[0]);
  }
}

// More hats, axes and buttons than the 80-byte state holds: the extra ones
// are left out, and reading the rest stays inside the state.
TEST_F(InputTest, ControllerWithTooManyObjectsKeepsToTheState) {
  // The state is DirectInput's DIJOYSTATE, with room for eight axes counting the two sliders, four
  // hats and 32 buttons. This pad goes past all three limits.
  SDL_Joystick* pad = AddPad("Cockpit", 12, 40, 8);
  ASSERT_TRUE(Joystick::EnumerateAll());
  ASSERT_TRUE(Joystick::IsPresent(0));
  for (int h = 0; h < 8; ++h) SDL_JoystickSetVirtualHat(pad, h, SDL_HAT_RIGHT);
  for (int a = 0; a < 12; ++a) SDL_JoystickSetVirtualAxis(pad, a, 32767);
  // Button 39 has no place in the state, while button 19 has; pressing both shows that the extra
  // one does not disturb the other.
  SDL_JoystickSetVirtualButton(pad, 39, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(pad, 19, SDL_PRESSED);
  Input::Update();
  EXPECT_EQ(Joystick::GetControl(0, 1), 1000);   // hat 0 to the right
  EXPECT_EQ(Joystick::GetControl(0, 35), 1000);  // button 19
  // The sliders take the places of axes 6 and 7, so their positive halves are controls 49 and 51.
  EXPECT_EQ(Joystick::GetControl(0, 49), 1000);  // slider 0, positive half
  EXPECT_EQ(Joystick::GetControl(0, 51), 1000);  // slider 1, positive half
}

TEST_F(InputTest, FailingControllerDoesNotFreezeTheMouse) {
  AddPad("Pad");
  SDL_Joystick* second = AddPad("Wheel");
  platform::InputSetForceAxes(0, 2);
  ASSERT_TRUE(Joystick::EnumerateAll());
  ASSERT_TRUE(Input::Start(false, nullptr));
  ASSERT_EQ(Joystick::Count(), 2);
  platform::InputFeedMouseButton(1, true);
  // Fails the reads of controller 0 alone, for longer than one frame's retries can last. The mouse
  // and controller 1 must still be read in that same frame.
  platform::InputFailReads(platform::InputDevice::kController, 0, 1000, DIERR_INPUTLOST);
  SDL_JoystickSetVirtualButton(second, 0, SDL_PRESSED);
  Input::Update();
  EXPECT_TRUE(Mouse::IsButtonDown(0));
  EXPECT_EQ(Joystick::GetControl(1, 16), 1000);
  // The re-acquisition pass sets no force on the first pad that acquires.
  const platform::InputEffectRecord& effect = platform::InputLastEffect();
  EXPECT_EQ(effect.joystick, 0);
  EXPECT_EQ(effect.direction[0], 0);
  EXPECT_EQ(effect.direction[1], 0);
  EXPECT_EQ(effect.magnitude, 0);
  // The effect is started again with zero strength, so it counts as running although the motors
  // get no force.
  EXPECT_TRUE(effect.running);
}

TEST_F(InputTest, ForceFeedbackScalesToNominalRange) {
  AddPad("Two motors");
  AddPad("One motor");
  AddPad("No motor");
  platform::InputSetForceAxes(0, 2);
  platform::InputSetForceAxes(1, 1);
  ASSERT_TRUE(Joystick::EnumerateAll());
  struct Row {
    // x and y run from 0 to 100 with 50 as no force, and values outside are clamped. On two motors
    // the direction is (v - 50) * 200 and the magnitude is the length of that vector: 75, 25 gives
    // 5000, -5000 and 7071. A pad with one motor has no direction; the sign goes into the
    // magnitude and y is ignored, so 60, 99 gives 2000.
    int pad, x, y;
    LONG dirX, dirY, magnitude;
  } rows[] = {
      {0, 50, 50, 0, 0, 0},           {0, 0, 0, -10000, -10000, 14142}, {0, 100, 50, 10000, 0, 10000},
      {0, 75, 25, 5000, -5000, 7071}, {0, 200, -50, 10000, -10000, 14142}, {1, 0, 0, 0, 0, -10000},
      {1, 60, 99, 0, 0, 2000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.pad << ": " << r.x << ", " << r.y);
    Joystick::ForceFeedback(r.pad, 1, r.x, r.y);
    const platform::InputEffectRecord& e = platform::InputLastEffect();
    EXPECT_EQ(e.joystick, r.pad);
    EXPECT_EQ(e.direction[0], r.dirX);
    EXPECT_EQ(e.direction[1], r.dirY);
    EXPECT_EQ(e.magnitude, r.magnitude);
  }
  // The record keeps the last effect, which says nothing about a call that did nothing, so the
  // call count is compared instead.
  const int calls = platform::InputLastEffect().calls;
  Joystick::ForceFeedback(2, 1, 0, 0);  // no effect was made for it
  EXPECT_EQ(platform::InputLastEffect().calls, calls);
  Joystick::ForceFeedback(0, 1, 10, 10);
  EXPECT_TRUE(platform::InputLastEffect().running);
  // The second argument is the command: 1 sets and starts the effect, 2 stops it, and the
  // strengths do not matter then.
  Joystick::ForceFeedback(0, 2, 0, 0);
  EXPECT_FALSE(platform::InputLastEffect().running);
}

// --- the action map --------------------------------------------------------

TEST_F(InputTest, InputMapConsumedPressReportsOnceUntilRelease) {
  ASSERT_TRUE(Keyboard::Init(false, nullptr));
  CInputMap map;
  ASSERT_TRUE(map.Configure(CInputMap::kKindKeyboard, 0));
  EXPECT_TRUE(map.GetStatusFlag());
  // Devices first, map second: the map works from the device state of the current frame, and the
  // other order would lag by a frame.
  auto frame = [&] {
    Input::Update();
    map.Update(0.02f);
  };
  platform::InputFeedKey(SDL_SCANCODE_RETURN, true);
  frame();
  // With the second argument true the query uses up the press. Later queries of that kind answer
  // false while the key is held, and queries with false go on seeing it down.
  EXPECT_TRUE(map.IsActionDown(5, true, true));
  for (int i = 0; i < 3; ++i) {
    frame();
    EXPECT_FALSE(map.IsActionDown(5, true, true));
    EXPECT_TRUE(map.IsActionDown(5, false, true));
  }
  // Return and Space both held: releasing either keeps the action down
  // and consumed; only releasing both releases it.
  platform::InputFeedKey(SDL_SCANCODE_SPACE, true);
  frame();
  platform::InputFeedKey(SDL_SCANCODE_RETURN, false);
  frame();
  EXPECT_FALSE(map.IsActionDown(5, true, true));
  EXPECT_TRUE(map.IsActionDown(5, false, true));
  // Return goes down again so that Space can be the one released this time; the action is held
  // throughout, so the press stays used up.
  platform::InputFeedKey(SDL_SCANCODE_RETURN, true);
  frame();
  platform::InputFeedKey(SDL_SCANCODE_SPACE, false);
  frame();
  EXPECT_FALSE(map.IsActionDown(5, true, true));
  platform::InputFeedKey(SDL_SCANCODE_RETURN, false);
  frame();
  EXPECT_FALSE(map.IsActionDown(5, false, true));
  // A is a third key for action 5. The action was fully released just before, so its press is
  // reported afresh.
  platform::InputFeedKey(SDL_SCANCODE_A, true);
  frame();
  EXPECT_TRUE(map.IsActionDown(5, true, true));

  // Axis 2 with both arrows held: the negative action wins.
  platform::InputFeedKey(SDL_SCANCODE_LEFT, true);
  platform::InputFeedKey(SDL_SCANCODE_RIGHT, true);
  frame();
  EXPECT_EQ(map.GetAxis2(), -1.0f);
  platform::InputFeedKey(SDL_SCANCODE_LEFT, false);
  frame();
  EXPECT_EQ(map.GetAxis2(), 1.0f);
  // A and the right arrow are still held here.
  EXPECT_TRUE(map.IsAnyActionDown(false));
}

TEST_F(InputTest, InputMapStickPressesAbove400AndReleasesAtRest) {
  SDL_Joystick* pad = AddPad("Pad");
  ASSERT_TRUE(Joystick::EnumerateAll());
  CInputMap map;
  ASSERT_TRUE(map.Configure(CInputMap::kKindController0, 0));
  auto frame = [&] {
    Input::Update();
    map.Update(0.02f);
  };
  // Pressing and releasing have different thresholds, so a stick near the limit does not flicker.
  // At 0.5 (500) the action goes down, 0.3 keeps it down, and rest releases it. The same 0.3 then
  // is not enough to press, while 0.45 is.
  struct Row {
    double deflection;
    bool down;
    float value;
  } rows[] = {{0.5, true, 0.5f}, {0.3, true, 0.3f}, {0.0, false, 0.0f}, {0.3, false, 0.3f}, {0.45, true, 0.45f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.deflection);
    SDL_JoystickSetVirtualAxis(pad, 0, Deflection(r.deflection));
    frame();
    EXPECT_EQ(map.IsActionDown(22, false, true), r.down);
    EXPECT_FLOAT_EQ(map.GetValue(22, true), r.value);
    // GetValue gives the deflection even when the action is up, but the axis stays 0 until the
    // action is down: the fourth row reads 0.3 and 0.
    EXPECT_FLOAT_EQ(map.GetAxis0(), r.down ? r.value : 0.0f);
  }
  // A frame at rest releases the stick, so the repeat count below starts from a fresh press.
  SDL_JoystickSetVirtualAxis(pad, 0, 0);
  frame();

  // A held stick on a repeat binding presses again every 16 updates.
  SDL_JoystickSetVirtualAxis(pad, 0, Deflection(1.0));
  std::vector<int> presses;
  for (int f = 1; f <= 48; ++f) {
    frame();
    if (map.IsActionDown(1, true, true)) presses.push_back(f);
  }
  // The first press comes at once and the repeats fall on multiples of 16, so the first gap is 15
  // updates and the later ones 16.
  EXPECT_EQ(presses, (std::vector<int>{1, 16, 32, 48}));
}

TEST_F(InputTest, InputMapRefusesBadActionsKindsAndLayouts) {
  CInputMap map;
  EXPECT_FALSE(map.Configure(CInputMap::kKindController0 + 3, 1));  // no controller 3
  EXPECT_FALSE(map.IsEnabled());
  // This kind is accepted and the owner stored, yet the map stays disabled with its status flag
  // clear, so a true result does not mean that the map has a device.
  EXPECT_TRUE(map.Configure(3, 2));
  EXPECT_FALSE(map.GetStatusFlag());
  EXPECT_FALSE(map.IsEnabled());
  EXPECT_EQ(map.GetOwner(), 2u);
  // Actions run from 0 to 31, so -1 and 32 are the nearest values outside.
  for (int a : {-1, 32, 1000}) {
    SCOPED_TRACE(a);
    EXPECT_FALSE(map.IsActionDown(a, true, false));
    EXPECT_EQ(map.GetValue(a, true), 0.0f);
  }
  map.AddBinding(40, CInputMap::kKindKeyboard, false, 28, 0);
  map.AddBinding(5, CInputMap::kKindKeyboard, false, 28, 3);
  // Layouts run from 0 to 3 and entries from 0 to 31, so this call and the next name places
  // outside the table.
  map.SetLayoutEntry(4, 0, 1);
  map.SetLayoutEntry(0, 40, 1);
  map.SetLayoutEntry(0, 5, 99);  // an entry naming no action answers false
  ASSERT_TRUE(Keyboard::Init(false, nullptr));
  map.AddBinding(5, CInputMap::kKindKeyboard, false, 28, 0);
  platform::InputFeedKey(SDL_SCANCODE_RETURN, true);
  Input::Update();
  map.Update(0.02f);
  EXPECT_TRUE(map.IsActionDown(5, false, false));
  // With the third argument true, action 5 is looked up through the layout, where its entry now
  // says 99. With false the action is asked for directly, which answers even though the map is
  // disabled.
  EXPECT_FALSE(map.IsActionDown(5, false, true));
  map.SetLayout(7);
  // A layout number that is too high is clamped to the last one.
  EXPECT_EQ(map.GetLayout(), 3);
}

// --- the pointer -----------------------------------------------------------

TEST_F(InputTest, PointerFollowsTheCursorInsideTheTarget) {
  ASSERT_TRUE(Input::Start(false, nullptr));
  Pointer2D pointer;
  int32_t x, y;
  pointer.GetPosition(&x, &y);
  EXPECT_EQ(x, 50);
  struct Row {
    // The cursor and the expected pointer place. The default target is 1024 by 768, so the last
    // valid pixel is 1023, 767.
    int cx, cy, x, y;
  } rows[] = {{-5, -1, 0, 0}, {1030, 800, 1023, 767}, {512, 350, 512, 350}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.cx << ", " << r.cy);
    platform::InputFeedCursor(r.cx, r.cy);
    pointer.Update(0.02f, true);
    pointer.GetPosition(&x, &y);
    EXPECT_EQ(x, r.x);
    EXPECT_EQ(y, r.y);
  }
  // The arguments are left, top, right and bottom, not a size: x stops at 200, where a width of
  // 200 would have let it reach 300.
  pointer.SetClipRect(100, 100, 200, 150);
  platform::InputFeedCursor(300, 10);
  pointer.Update(0.02f, true);
  pointer.GetPosition(&x, &y);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 100);

  // The position is kept as floats and is cut, not rounded, when read: 10.9 gives 10.
  pointer.x = 10.9f;
  pointer.y = 20.9f;
  pointer.GetPosition(&x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);

  // Rest time: exactly one second shows no tooltip, a little more does.
  pointer.tooltipText = "tip";
  pointer.tooltipTime = 0.0f;
  // Rest time adds up over the updates and has to exceed one second: 1.0 is not enough, 1.02 is.
  pointer.Update(1.0f, true);
  EXPECT_FALSE(pointer.TooltipDue());
  pointer.Update(0.02f, true);
  EXPECT_TRUE(pointer.TooltipDue());
  platform::InputFeedMouse(1, 0, 0);
  // The pointer sees the motion through the mouse state, so Input::Update has to run before the
  // pointer's own Update can end the rest.
  Input::Update();
  pointer.Update(0.02f, true);
  EXPECT_FALSE(pointer.TooltipDue());
}

TEST(Pointer2DTest, ResetAndImageFunctionChoice) {
  Pointer2D pointer;
  pointer.button = 1;
  pointer.Reset();
  EXPECT_EQ(pointer.button, 0);
  for (uint32_t c : pointer.colour) EXPECT_EQ(c, 255u);
  const uint32_t none = Pointer2D::kNoFunction;
  // Over a target the third function is chosen, and with the button held away from one the second
  // is. A choice that is not set falls back to the normal function, and if that is unset too the
  // answer is kNoFunction.
  struct Row {
    uint32_t normal, down, over;
    bool button, overTarget;
    uint32_t chosen;
  } rows[] = {
      {7, 8, 9, false, true, 9},     {7, 8, none, false, true, 7}, {7, 8, 9, true, false, 8},
      {7, none, 9, true, false, 7},  {7, 8, 9, false, false, 7},   {none, none, none, true, true, none},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.button << r.overTarget);
    pointer.imageFunctions[0] = r.normal;
    pointer.imageFunctions[1] = r.down;
    pointer.imageFunctions[2] = r.over;
    pointer.button = r.button;
    EXPECT_EQ(pointer.ChooseImageFunction(r.overTarget), r.chosen);
  }
}

}  // namespace

// A virtual X display for tests, and programs run on it: Xvfb on a free
// display number (it picks the number itself), the built game started on
// it as a child, the game's top-level window found by its process id, its
// pixels read from the server, pointer clicks through XTest and the
// window manager's close request. Every wait has a deadline, and the
// server and the game die with the test, however it ends.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace desktop {

// RGB pixels, top row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// The share of the pixels of `area` (in both pictures) whose red, green or
// blue differ by more than `tolerance`; 1 when the pictures' sizes differ.
double DifferingShare(const Picture& a, const Picture& b, Area area, int tolerance);
bool ReadPngPicture(const std::string& path, Picture* picture);
bool WritePngPicture(const std::string& path, const Picture& picture);

// Seconds of the monotonic clock.
double Now();

// Xvfb on the first free display number, with a test's connection to it.
class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // The screen's size for Start (1280 x 1024 unless set).
  void UseScreen(int width, int height) { screen_ = std::to_string(width) + "x" + std::to_string(height) + "x24"; }
  // `extraArguments` go to Xvfb after the screen's (e.g. "-extension",
  // "GLX"). False with the reason in *error.
  bool Start(const std::vector<std::string>& extraArguments, std::string* error);
  const std::string& Name() const { return name_; }  // ":N"
  Display* X() const { return x_; }

  // A window manager (openbox) on the display, ended with it; false with
  // the reason when none takes the display by the deadline.
  bool StartWindowManager(std::string* error);
  // The top-level window of process `pid` once it is mapped (0 when none
  // is by the deadline); under a window manager, the window inside its
  // frame.
  Window WaitForWindowOf(pid_t pid, double seconds) const;
  // Whether process `pid` has a top-level window now.
  bool HasWindowOf(pid_t pid) const;
  // The top-level window named `name` once there is one (0 when none is by
  // the deadline): an X window another program (a nested compositor's
  // output) made.
  Window WaitForWindowNamed(const std::string& name, double seconds) const;
  // A top-level window put with its corner at (x, y) of the screen, as
  // `xdotool windowmove` puts it; false when it is not there by the
  // deadline.
  bool MoveWindow(Window window, int x, int y, double seconds) const;
  // The window a window's frame is (the window itself when nothing framed
  // it), and the frame's left, right, top and bottom widths the window
  // manager gives (_NET_FRAME_EXTENTS; all 0 when it gives none).
  Window FrameOf(Window window) const;
  bool FrameExtents(Window window, long extents[4]) const;
  // Where a window is on the screen, and its size.
  Area Placement(Window window) const;
  int ScreenWidth() const;
  int ScreenHeight() const;
  bool Grab(Window window, Picture* picture) const;
  // Only `part` of the window (a picture of its size), quicker to read.
  bool GrabPart(Window window, Area part, Picture* picture) const;
  // Moves the pointer to the screen's corner, away from every window.
  void ParkPointer() const;
  // Moves the pointer to (x, y) of the window's client area.
  void MovePointer(Window window, int x, int y) const;
  // The opaque pixels of the system cursor the server shows now (where the
  // pointer is); 0 for a hidden or empty one.
  int CursorOpaquePixels() const;
  // A left click at (x, y) of the window's client area, the button held
  // down for `holdSeconds` (0: released at once, as `xdotool click` does).
  void Click(Window window, int x, int y, double holdSeconds) const;
  // A tap at (x, y) of the window: the pointer jumps there and presses at
  // once, as a touch screen, a graphics tablet or an interactive
  // whiteboard delivers it (`xdotool mousemove --window W X Y click 1`).
  // False when xdotool could not be run.
  bool Tap(Window window, int x, int y) const;
  // A press and release where the pointer is, without moving it.
  void ClickInPlace() const;
  // The window manager's close request (WM_DELETE_WINDOW).
  void RequestClose(Window window) const;
  void Focus(Window window) const;
  // The pointer warped to (x, y) of the window, as remote-desktop tools,
  // accessibility tools and `xdotool mousemove` put it: no motion of a
  // device, only the pointer's new place.
  void Warp(Window window, int x, int y) const;
  // The window's client area made width x height, as `xdotool windowsize`
  // asks it.
  void Resize(Window window, int width, int height) const;
  // The window manager's full screen for the window (_NET_WM_STATE).
  void RequestFullScreen(Window window) const;
  // The window manager's maximise (both ways), as its title bar's button
  // or `wmctrl -b add,maximized_vert,maximized_horz` asks it.
  void RequestMaximised(Window window) const;
  // The window destroyed under its program (`xdotool windowclose`), and
  // its program's connection to the display broken (`xdotool windowkill`).
  void DestroyUnderItsProgram(Window window) const;
  void KillClientOf(Window window) const;
  // A plain window of `rgb` (0xRRGGBB) over the given area of the screen,
  // mapped and given the focus; 0 when none could be made.
  Window Cover(Area area, unsigned long rgb) const;
  void Uncover(Window cover) const;

 private:
  std::string screen_ = "1280x1024x24";
  pid_t pid_ = -1;
  pid_t windowManager_ = -1;
  std::string name_;
  Display* x_ = nullptr;
};

// A program run with its outputs in files, killed when the object goes if
// it is still running.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts `program` with `arguments` in `folder`; the environment is this
  // process's, with `set` ("NAME=VALUE") added and `unset` taken out.
  bool Start(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
             const std::vector<std::string>& set, const std::vector<std::string>& unset);
  pid_t Pid() const { return pid_; }
  bool Running();
  // The exit status, or -1 when it did not end by the deadline (it is then
  // killed) or died of a signal.
  int Wait(double seconds);
  std::string Out() const;
  std::string Err() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string folder_;
};

}  // namespace desktop

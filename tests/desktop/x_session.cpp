/*
 * Runs desktop tests against a private X server: a virtual server is started as a child process,
 * programs are launched as further children, and their windows are found, driven and photographed
 * over one Xlib connection. VirtualDisplay::Start comes first, since it sets the display name and
 * the connection that its other methods use; StartWindowManager is optional and follows it.
 * Refused X requests are swallowed by a process-wide handler, so failures show up as return values
 * or as waits that run out. Waiting is done by polling against a monotonic deadline. Pictures are
 * packed 8-bit RGB whether they come from a window or a PNG file, so DifferingShare can compare
 * one with the other.
 */
#include "tests/desktop/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>

extern char** environ;

namespace desktop {
namespace {

void SleepSeconds(double seconds) {
  // Whole seconds and the rest go in separate fields, as nanoseconds must stay below 1e9: 1.5
  // becomes 1 s and 500000000 ns.
  timespec pause{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
  nanosleep(&pause, nullptr);
}

// A request the server refuses (a grab of a window that just went away)
// is the test's to report, never a reason for Xlib to end the process.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// Shifts a channel mask's value down to 8 bits.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
  // A mask without bits would keep the loop below from ending and leave nothing to divide by.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long value = (pixel & mask) >> shift;
  const unsigned long top = mask >> shift;
  // Scaling by the mask's own maximum makes full intensity 255 at any depth: for mask 0xF800 top
  // is 31, so 31 gives 255 and 16 gives 131.
  return static_cast<uint8_t>(value * 255 / top);
}

// A file that cannot be opened reads as an empty string, so callers cannot tell a missing file
// from an empty one.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A child that dies with this process: a test that crashes or is killed
// by CTest's timeout leaves no server or game behind.
void DieWithParent() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

// Builds the null-terminated array the exec calls expect. The pointers lead into `texts`, which
// must outlive the result and stay unchanged. Callers build it before fork, so the child has
// nothing left to allocate for it.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// The monotonic clock does not jump when the wall clock is set, so deadlines hold. Only
// differences between two readings mean anything.
double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The share of pixels in `area` where some channel differs by more than `tolerance`; a difference
// equal to it still counts as the same. 25 such pixels in a 10 by 10 area give 0.25. Pictures of
// unequal size, or an area that is empty or reaches outside them, count as wholly different, which
// also keeps the indexing below in bounds.
double DifferingShare(const Picture& a, const Picture& b, Area area, int tolerance) {
  if (a.width != b.width || a.height != b.height || area.width <= 0 || area.height <= 0 || area.x < 0 ||
      area.y < 0 || area.x + area.width > a.width || area.y + area.height > a.height) {
    return 1.0;
  }
  size_t differing = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      // Rows are packed with three bytes a pixel: in a picture 100 wide, x 5 and y 2 start at (200
      // + 5) * 3 = 615.
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)) * 3;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(static_cast<int>(a.rgb[at + c]) - static_cast<int>(b.rgb[at + c])) > tolerance) {
          ++differing;
          // One channel is enough; going on could count the same pixel up to three times.
          break;
        }
      }
    }
  }
  return static_cast<double>(differing) / (static_cast<double>(area.width) * static_cast<double>(area.height));
}

// Width and height are set only once the pixels are decoded, while the buffer is resized before
// that, so a picture must not be used after a false result.
bool ReadPngPicture(const std::string& path, Picture* picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format has to be chosen between the two read calls: the size macro below depends on it,
  // and the second call converts to it whatever the file holds.
  image.format = PNG_FORMAT_RGB;
  picture->rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr)) return false;
  picture->width = static_cast<int>(image.width);
  picture->height = static_cast<int>(image.height);
  return true;
}

bool WritePngPicture(const std::string& path, const Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  // The row stride of 0 means rows without padding. libpng reads width * height * 3 bytes here
  // without knowing the vector's size, so `rgb` must hold that many.
  return png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) != 0;
}

// ---------------------------------------------------------------- the server

// Ends a child process, by force after five seconds.
static void EndChild(pid_t pid) {
  kill(pid, SIGTERM);
  const double deadline = Now() + 5.0;
  int status = 0;
  // waitpid gives 0 while the child still runs. The pid (now reaped) or -1 (no such child) ends
  // the loop.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    SleepSeconds(0.02);
  }
}

// The window of `window`'s tree, itself included, that carries process
// `pid`'s _NET_WM_PID (and is viewable, when asked); 0 when none does.
// Under a window manager a program's window is a child of its frame.
static Window FindWindowOfPid(Display* x, Window window, Atom pidAtom, pid_t pid, bool viewable, int depth) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
          Success &&
      data != nullptr) {
    // Xlib delivers 32-bit properties as an array of longs, even where a long has 64 bits, hence
    // the cast. A window without the property, or with one of another type, reports 0 items.
    const bool ours = items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    XFree(data);
    XWindowAttributes attributes{};
    // IsViewable needs the window and its ancestors to be mapped, so a mapped window inside a
    // hidden frame does not count.
    if (ours && (!viewable || (XGetWindowAttributes(x, window, &attributes) != 0 && attributes.map_state == IsViewable))) {
      return window;
    }
  }
  // Bounds the descent: from the root with depth 3, windows down to its great-grandchildren are
  // looked at.
  if (depth == 0) return 0;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // The window may have vanished since its parent listed it; it then simply holds no match.
  if (XQueryTree(x, window, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) found = FindWindowOfPid(x, children[i], pidAtom, pid, viewable, depth - 1);
  if (children != nullptr) XFree(children);
  return found;
}

VirtualDisplay::~VirtualDisplay() {
  // The order matters: the window manager ends while its server still runs, and the connection
  // closes before the server does, because Xlib ends the whole process when it finds its
  // connection broken. The checks for a positive pid matter too, since kill with 0 or -1 signals
  // whole groups of processes.
  if (windowManager_ > 0) EndChild(windowManager_);
  if (x_ != nullptr) XCloseDisplay(x_);
  if (pid_ > 0) EndChild(pid_);
}

bool VirtualDisplay::Start(const std::vector<std::string>& extraArguments, std::string* error) {
  int channel[2];
  if (pipe(channel) != 0) {
    *error = "no pipe for Xvfb's display number";
    return false;
  }
  // The write end of the pipe is passed by number: the child inherits the descriptor across fork
  // and exec, so the number means the same there.
  std::vector<std::string> arguments = {XVFB_PROGRAM, "-displayfd", std::to_string(channel[1]), "-screen", "0",
                                        screen_, "-nolisten", "tcp"};
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  std::vector<char*> argv = Pointers(arguments);
  pid_ = fork();
  if (pid_ == 0) {
    DieWithParent();
    close(channel[0]);
    const int quiet = open("/dev/null", O_WRONLY);
    // The display number travels through the pipe, so silencing both output streams does not lose
    // it.
    dup2(quiet, 1);
    dup2(quiet, 2);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stream flushing that this copy of the test process would
    // otherwise run a second time.
    _exit(127);
  }
  // With the parent's copy of the write end closed, a server that dies early shows as end of file
  // at once, instead of holding the loop below for its full 20 seconds.
  close(channel[1]);
  if (pid_ < 0) {
    close(channel[0]);
    *error = "cannot start Xvfb";
    return false;
  }
  // Xvfb writes the display number it took once it listens.
  std::string number;
  const double deadline = Now() + 20.0;
  for (;;) {
    const double left = deadline - Now();
    pollfd waiting{channel[0], POLLIN, 0};
    // The added millisecond rounds up: with 0.0004 s left, poll waits 1 ms rather than returning
    // immediately.
    if (left <= 0 || poll(&waiting, 1, static_cast<int>(left * 1000) + 1) <= 0) break;
    char c = 0;
    // The number ends with a newline, so "99\n" yields display ":99". End of file stops the loop
    // as well, as when the exec failed.
    if (read(channel[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(channel[0]);
  if (number.empty()) {
    *error = std::string("Xvfb (") + XVFB_PROGRAM +
             ") gave no display number: is it installed (bash scripts/install-deps.sh)?";
    return false;
  }
  name_ = ":" + number;
  XSetErrorHandler(IgnoreXErrors);
  for (const double until = Now() + 5.0; x_ == nullptr && Now() < until; SleepSeconds(0.05)) {
    x_ = XOpenDisplay(name_.c_str());
  }
  // The server is left running here; pid_ is set, so the destructor ends it.
  if (x_ == nullptr) {
    *error = "cannot connect to Xvfb on " + name_;
    return false;
  }
  return true;
}

bool VirtualDisplay::StartWindowManager(std::string* error) {
  const std::string display = "DISPLAY=" + name_;
  windowManager_ = fork();
  if (windowManager_ == 0) {
    DieWithParent();
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    // putenv keeps the pointer instead of copying, so the string must last until the exec; it was
    // made before the fork and lives on in the child's copy of the stack.
    putenv(const_cast<char*>(display.c_str()));
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (windowManager_ < 0) {
    *error = "cannot start openbox";
    return false;
  }
  // A window manager that has taken the display names itself on the root.
  const Atom check = XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
  for (const double deadline = Now() + 20.0; Now() < deadline; SleepSeconds(0.05)) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x_, DefaultRootWindow(x_), check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
      XFree(data);
      if (items == 1) return true;
    }
    int status = 0;
    if (waitpid(windowManager_, &status, WNOHANG) == windowManager_) {
      // The process is already reaped and its pid may be reused, so the destructor must not signal
      // it.
      windowManager_ = -1;
      *error = "openbox ended at once: is it installed (bash scripts/install-deps.sh)?";
      return false;
    }
  }
  *error = "openbox did not take the display within 20 s";
  return false;
}

// Looks once and counts windows that are not mapped, whereas WaitForWindowOf accepts only viewable
// ones.
bool VirtualDisplay::HasWindowOf(pid_t pid) const {
  const Atom pidAtom = XInternAtom(x_, "_NET_WM_PID", False);
  return FindWindowOfPid(x_, DefaultRootWindow(x_), pidAtom, pid, false, 3) != 0;
}

Window VirtualDisplay::WaitForWindowOf(pid_t pid, double seconds) const {
  const Atom pidAtom = XInternAtom(x_, "_NET_WM_PID", False);
  // The deadline is tested before the first look, so a wait of 0 seconds returns 0 without
  // searching.
  for (const double deadline = Now() + seconds; Now() < deadline; SleepSeconds(0.05)) {
    const Window found = FindWindowOfPid(x_, DefaultRootWindow(x_), pidAtom, pid, true, 3);
    if (found != 0) return found;
  }
  return 0;
}

namespace {

// A window's title: its _NET_WM_NAME (UTF-8), else its WM_NAME.
std::string TitleOf(Display* x, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length is counted in 32-bit units, so 256 reads at most 1024 bytes and a longer title is
  // cut there.
  if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_NAME", False), 0, 256, False,
                         XInternAtom(x, "UTF8_STRING", False), &type, &format, &items, &after, &data) == Success &&
      data != nullptr) {
    if (format == 8) title.assign(reinterpret_cast<const char*>(data), items);
    XFree(data);
  }
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(x, window, &name) != 0 && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

}  // namespace

// Compares the exact title of the root's direct children only. Under a window manager those are
// the frames, so a program's window inside one is not reached; WaitForWindowOf does descend.
Window VirtualDisplay::WaitForWindowNamed(const std::string& name, double seconds) const {
  for (const double deadline = Now() + seconds; Now() < deadline; SleepSeconds(0.05)) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // `continue` still runs the loop's sleep, so a failed query does not spin.
    if (XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count) == 0) continue;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      if (TitleOf(x_, children[i]) == name) found = children[i];
    }
    if (children != nullptr) XFree(children);
    if (found != 0) return found;
  }
  return 0;
}

bool VirtualDisplay::MoveWindow(Window window, int x, int y, double seconds) const {
  XMoveWindow(x_, window, x, y);
  XSync(x_, False);
  // XSync shows only that the server has handled the request. A window manager may intercept it
  // and move the window later, or elsewhere, so the actual place is polled.
  for (const double deadline = Now() + seconds; Now() < deadline; SleepSeconds(0.05)) {
    const Area placed = Placement(window);
    if (placed.x == x && placed.y == y) return true;
  }
  return false;
}

Window VirtualDisplay::FrameOf(Window window) const {
  // Climbs until the parent is the root. A window without a frame is its own answer, and a query
  // that fails on the way gives back the window asked about.
  for (Window at = window;;) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x_, at, &root, &parent, &children, &count) == 0) return window;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == 0) return at;
    at = parent;
  }
}

bool VirtualDisplay::FrameExtents(Window window, long extents[4]) const {
  // Zeroed first, so that a false result still leaves defined values. On success the order is
  // left, right, top, bottom.
  for (int i = 0; i < 4; ++i) extents[i] = 0;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x_, window, XInternAtom(x_, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                         &format, &items, &after, &data) != Success ||
      data == nullptr) {
    return false;
  }
  if (items == 4) {
    for (int i = 0; i < 4; ++i) extents[i] = reinterpret_cast<long*>(data)[i];
  }
  XFree(data);
  return items == 4;
}

Area VirtualDisplay::Placement(Window window) const {
  Area area;
  Window child = 0;
  // Translating the window's origin gives root coordinates even inside a frame; the x and y among
  // its attributes would be relative to its parent.
  XTranslateCoordinates(x_, window, DefaultRootWindow(x_), 0, 0, &area.x, &area.y, &child);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x_, window, &attributes) != 0) {
    area.width = attributes.width;
    area.height = attributes.height;
  }
  return area;
}

int VirtualDisplay::ScreenWidth() const { return DefaultScreenOfDisplay(x_)->width; }
int VirtualDisplay::ScreenHeight() const { return DefaultScreenOfDisplay(x_)->height; }

bool VirtualDisplay::Grab(Window window, Picture* picture) const {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x_, window, &attributes) == 0) return false;
  return GrabPart(window, Area{0, 0, attributes.width, attributes.height}, picture);
}

bool VirtualDisplay::GrabPart(Window window, Area part, Picture* picture) const {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x_, window, &attributes) == 0) return false;
  // `part` is in the window's own coordinates. The server refuses a window that is not viewable,
  // or a part that reaches outside the window or the screen; the result is then null and `picture`
  // stays as it was.
  XImage* image = XGetImage(x_, window, part.x, part.y, static_cast<unsigned>(part.width),
                            static_cast<unsigned>(part.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  picture->width = part.width;
  picture->height = part.height;
  picture->rgb.resize(static_cast<size_t>(part.width) * static_cast<size_t>(part.height) * 3);
  const Visual* visual = attributes.visual;
  size_t at = 0;
  for (int y = 0; y < part.height; ++y) {
    for (int x = 0; x < part.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // The visual's masks say where each channel sits: with 0xFF0000, 0xFF00 and 0xFF, pixel
      // 0x336699 is stored as 51, 102, 153.
      picture->rgb[at++] = Channel(pixel, visual->red_mask);
      picture->rgb[at++] = Channel(pixel, visual->green_mask);
      picture->rgb[at++] = Channel(pixel, visual->blue_mask);
    }
  }
  XDestroyImage(image);
  return true;
}

void VirtualDisplay::ParkPointer() const {
  const Screen* screen = DefaultScreenOfDisplay(x_);
  // The last pixel is one less than the size: (1279, 719) on a 1280 by 720 screen. The -1 means
  // the screen the pointer is already on.
  XTestFakeMotionEvent(x_, -1, screen->width - 1, screen->height - 1, CurrentTime);
  XSync(x_, False);
}

void VirtualDisplay::MovePointer(Window window, int x, int y) const {
  int rootX = 0, rootY = 0;
  Window child = 0;
  // XTest moves in root coordinates: for a window at (100, 50), the point (10, 20) becomes (110,
  // 70).
  XTranslateCoordinates(x_, window, DefaultRootWindow(x_), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(x_, -1, rootX, rootY, CurrentTime);
  XSync(x_, False);
}

// Counts the current cursor's pixels that are not fully transparent. 0 means an invisible cursor,
// but also a missing extension or an image that could not be fetched.
int VirtualDisplay::CursorOpaquePixels() const {
  int eventBase = 0, errorBase = 0;
  if (XFixesQueryExtension(x_, &eventBase, &errorBase) == 0) return 0;
  XFixesCursorImage* image = XFixesGetCursorImage(x_);
  if (image == nullptr) return 0;
  int opaque = 0;
  for (size_t i = 0; i < static_cast<size_t>(image->width) * image->height; ++i) {
    // Each pixel is ARGB in the low 32 bits of a long, so the shift leaves the alpha.
    if ((image->pixels[i] >> 24) != 0) ++opaque;
  }
  XFree(image);
  return opaque;
}

void VirtualDisplay::Click(Window window, int x, int y, double holdSeconds) const {
  MovePointer(window, x, y);
  // A hand with a mouse moves, rests, then clicks (taps are Tap's).
  SleepSeconds(1.0);
  XTestFakeButtonEvent(x_, 1, True, CurrentTime);
  if (holdSeconds > 0.0) {
    // Without this flush the press could sit in Xlib's buffer through the sleep and reach the
    // server together with the release.
    XSync(x_, False);
    SleepSeconds(holdSeconds);
  }
  XTestFakeButtonEvent(x_, 1, False, CurrentTime);
  XSync(x_, False);
}

// Moves and clicks in a single xdotool run, without the rest that Click makes in between. Blocks
// until the tool ends and is true only if it exits with 0; a failed fork or exec gives false.
bool VirtualDisplay::Tap(Window window, int x, int y) const {
  std::vector<std::string> arguments = {"xdotool", "mousemove", "--window", std::to_string(window),
                                        std::to_string(x), std::to_string(y), "click", "1"};
  std::vector<char*> argv = Pointers(arguments);
  const std::string display = "DISPLAY=" + name_;
  const pid_t pid = fork();
  if (pid == 0) {
    DieWithParent();
    putenv(const_cast<char*>(display.c_str()));
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sends no motion first, so the click lands wherever the pointer already is.
void VirtualDisplay::ClickInPlace() const {
  XTestFakeButtonEvent(x_, 1, True, CurrentTime);
  XTestFakeButtonEvent(x_, 1, False, CurrentTime);
  XSync(x_, False);
}

namespace {

// A client message about `window` of `type` with up to five longs, sent
// to `to` with the event mask given.
void SendClientMessage(Display* x, Window to, Window window, const char* type, std::initializer_list<long> data,
                       long mask) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, type, False);
  event.xclient.format = 32;
  int i = 0;
  // The message has room for exactly five longs, and this loop does not check, so `data` must not
  // be longer.
  for (long value : data) event.xclient.data.l[i++] = value;
  XSendEvent(x, to, False, mask, &event);
  XSync(x, False);
}

}  // namespace

void VirtualDisplay::RequestClose(Window window) const {
  // With an empty event mask the server delivers the message to the client that created the
  // window. It is a polite request: the program decides whether to close.
  SendClientMessage(x_, window, window, "WM_PROTOCOLS",
                    {static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False)), CurrentTime}, NoEventMask);
}

void VirtualDisplay::Focus(Window window) const {
  // The server refuses focus for a window that is not viewable, so wait for it to be shown first.
  XSetInputFocus(x_, window, RevertToPointerRoot, CurrentTime);
  XSync(x_, False);
}

void VirtualDisplay::Warp(Window window, int x, int y) const {
  // With no source window the warp is unconditional, and the target is already in `window`'s
  // coordinates, so no translation is needed as in MovePointer.
  XWarpPointer(x_, None, window, 0, 0, 0, 0, x, y);
  XSync(x_, False);
}

void VirtualDisplay::Resize(Window window, int width, int height) const {
  XResizeWindow(x_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(x_, False);
}

namespace {

// The window manager asked to add one or two states to the window
// (_NET_WM_STATE), as an ordinary program asks it.
void AddStates(Display* x, Window window, const char* first, const char* second) {
  // The leading 1 means add, the last 1 marks the sender as an ordinary application, and 0 fills
  // the slot of an absent second state. The message goes to the root with the substructure masks
  // because that is where a window manager listens; without one it has no effect.
  SendClientMessage(x, DefaultRootWindow(x), window, "_NET_WM_STATE",
                    {1, static_cast<long>(XInternAtom(x, first, False)),
                     second != nullptr ? static_cast<long>(XInternAtom(x, second, False)) : 0, 1},
                    SubstructureRedirectMask | SubstructureNotifyMask);
}

}  // namespace

void VirtualDisplay::RequestFullScreen(Window window) const {
  AddStates(x_, window, "_NET_WM_STATE_FULLSCREEN", nullptr);
}

void VirtualDisplay::RequestMaximised(Window window) const {
  // Both directions go in one message, so the window manager can maximise in a single step.
  AddStates(x_, window, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
}

void VirtualDisplay::DestroyUnderItsProgram(Window window) const {
  // The request comes from this connection, not the owner's: the program keeps running and stays
  // connected, but its window is gone.
  XDestroyWindow(x_, window);
  XSync(x_, False);
}

void VirtualDisplay::KillClientOf(Window window) const {
  // The server closes the connection of the client that created the window; the process itself
  // gets no signal.
  XKillClient(x_, window);
  XSync(x_, False);
}

Window VirtualDisplay::Cover(Area area, unsigned long rgb) const {
  XSetWindowAttributes attributes{};
  // Used as a raw pixel value, so 0xRRGGBB shows as that colour only where the root's visual has
  // matching masks.
  attributes.background_pixel = rgb;
  // Keeps a window manager from framing or placing the cover, so it sits exactly on `area` and is
  // mapped at once, as the focus request below requires.
  attributes.override_redirect = True;
  const Window cover = XCreateWindow(x_, DefaultRootWindow(x_), area.x, area.y, static_cast<unsigned>(area.width),
                                     static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
  if (cover == 0) return 0;
  XMapRaised(x_, cover);
  XSync(x_, False);
  XSetInputFocus(x_, cover, RevertToPointerRoot, CurrentTime);
  XSync(x_, False);
  return cover;
}

void VirtualDisplay::Uncover(Window cover) const {
  // The focus then reverts to whichever window is under the pointer, as Cover asked with
  // RevertToPointerRoot.
  XDestroyWindow(x_, cover);
  XSync(x_, False);
}

// ---------------------------------------------------------------- a program

Child::~Child() {
  // A status other than -1 means the child was already reaped, and its pid may belong to another
  // process by now.
  if (pid_ > 0 && status_ == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// True means only that the fork worked; a failure in the child shows later as exit code 126
// (folder) or 127 (program). `folder` must be absolute, since the child enters it before opening
// the output files by their full path. `program` is not searched for in PATH.
bool Child::Start(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
                  const std::vector<std::string>& set, const std::vector<std::string>& unset) {
  folder_ = folder;
  std::vector<std::string> argumentTexts = {program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool drop = false;
    for (const std::string& gone : unset) drop = drop || name == gone;
    // An inherited variable that is also in `set` is dropped, so each name set has only its new
    // value: "HOME=/tmp/a" removes the old HOME entry.
    for (const std::string& added : set) drop = drop || name == added.substr(0, added.find('='));
    if (!drop) environment.push_back(text);
  }
  environment.insert(environment.end(), set.begin(), set.end());
  std::vector<char*> argv = Pointers(argumentTexts);
  std::vector<char*> envp = Pointers(environment);
  const std::string out = folder + "/out.txt", err = folder + "/err.txt";
  pid_ = fork();
  if (pid_ == 0) {
    DieWithParent();
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid_ > 0;
}

bool Child::Running() {
  if (pid_ <= 0 || status_ != -1) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  // Folds both endings into one number: exit code 3 stays 3, and death by SIGKILL (9) becomes 137.
  // This also marks the child as reaped, so later calls return false early.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return false;
}

// Gives the exit code when it is below 128, and -1 for a timeout, a death by signal or a higher
// code: a segmentation fault is stored as 139 and returned as -1.
int Child::Wait(double seconds) {
  for (const double deadline = Now() + seconds; Running();) {
    if (Now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      // Any value but -1 records that the child is reaped; -2 also makes a later Wait return -1
      // again.
      status_ = -2;
      return -1;
    }
    SleepSeconds(0.02);
  }
  return status_ >= 0 && status_ < 128 ? status_ : -1;
}

// May be called while the program runs, and then gives what has been written so far.
std::string Child::Out() const { return Slurp(folder_ + "/out.txt"); }
std::string Child::Err() const { return Slurp(folder_ + "/err.txt"); }

}  // namespace desktop

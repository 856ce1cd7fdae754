// The launcher: switches, the data folder, headless running, the virtual
// clock, playback, the frame limit, signals, timings and the screenshot,
// around one call of WinMain.
#include "shell/launcher.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <memory>
#include <vector>

#include "base/named_file.h"
#include "engine/d3d8/d3d8_device.h"
#include "platform/d3d8/context.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "platform/files/file_replacement.h"
#include "platform/files/regular_file.h"
#include "platform/win32/user32.h"
#include "platform/win32/win32.h"
#include "game/game_services.h"
#include "frontend/renderer_2d.h"
#include "shell/drawn_texts.h"
#include "shell/ledger.h"
#include "shell/main_loop.h"
#include "shell/main_window.h"
#include "shell/playback.h"
#include "shell/playback_game.h"
#include "shell/win_main.h"
#include "town/sim/day_clock.h"

namespace {

constexpr uint64_t kMaxFrames = 1000000000ull;

const char* const kUsage =
    "usage: pillwick [SWITCHES] [--] [WORDS...]\n"
    "\n"
    "Runs the game from its data folder. Words that are not switches are\n"
    "handed to the game (which ignores them).\n"
    "\n"
    "  --headless          no window: an off-screen context, no sound card;\n"
    "                      the default when there is no display\n"
    "  --fullscreen        the whole screen instead of a framed window: the\n"
    "                      1024 x 768 picture scaled to the screen with its\n"
    "                      proportions kept, black beside it\n"
    "  --root DIR          the data folder (default: gamedata beside the\n"
    "                      program when present, else the current folder)\n"
    "  --frames N          close the window after the Nth frame (1..1000000000)\n"
    "  --screenshot FILE   write the last presented frame as a PNG\n"
    "  --play FILE         play input back from FILE (one event a line; a\n"
    "                      regular file of at most 64 MiB)\n"
    "  --ledger FILE       write the business, clock and stock to FILE, one\n"
    "                      line of key=value fields each time they change\n"
    "                      (names in UTF-8)\n"
    "  --drawn-texts FILE  write each distinct text drawn, the first time, as\n"
    "                      FRAME<TAB>TEXT (line breaks as \\n), in UTF-8\n"
    "  --fixed-step MS     every frame step exactly MS milliseconds\n"
    "                      (0.004 <= MS <= 300) on a virtual clock; equal\n"
    "                      switches give equal runs; a shorter step would never\n"
    "                      move the day's clock, and the main loop would run a\n"
    "                      longer one as 20 ms\n"
    "  --stats             print start-up and frame timings at exit: frames,\n"
    "                      startup_ms, first_frame_ms, frame_ms_mean, frame_ms_max\n"
    "                      and frame_ms_p99 (the longest and the 99th percentile\n"
    "                      of the frames after the first), peak_rss_mb, fps\n"
    "                      (frames after the first per wall second) and\n"
    "                      frame_cpu_ms (their median main-thread CPU) and\n"
    "                      frame_process_cpu_ms (their median CPU of the whole\n"
    "                      process, the drivers' threads too); the\n"
    "                      time spent writing screenshots and finding where\n"
    "                      playback points counts in no frame\n"
    "  -h, --help          this text\n"
    "\n"
    "Exit status: 0 a normal end, 1 a failed start-up, 2 a usage error, 3 a\n"
    "playback line that could not be carried out (named on standard error).\n";

bool IsWhole(const std::string& text, uint64_t low, uint64_t high, uint64_t* out) {
  if (text.empty() || text.size() > 19) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

// The main loop runs any step above kLongestStep as kStandInStep, so a
// longer fixed step would silently run as 20 ms.
constexpr double kLongestFixedStepMs = 300.0;
static_assert(static_cast<float>(kLongestFixedStepMs / 1000.0) <= kLongestStep, "a fixed step the main loop keeps");

// The day's clock adds rate x step to float minutes. Near its last minute
// (1439, between 1024 and 2048, where floats lie 2^-13 minutes apart) a
// shorter step at the usual rate adds less than half that gap and is lost:
// the clock would never move. (The virtual clock counts whole nanoseconds.)
constexpr double kShortestFixedStepMs = 0.004;
static_assert(DayClock::kLastMinute + DayClock::kDefaultRate * static_cast<float>(kShortestFixedStepMs / 1000.0) >
                  DayClock::kLastMinute,
              "the shortest fixed step moves the day's clock");

bool IsStep(const std::string& text, double* out) {
  if (text.empty()) return false;
  for (char c : text) {
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(value)) return false;
  if (!(value >= kShortestFixedStepMs) || value > kLongestFixedStepMs) return false;
  *out = value;
  return true;
}

// ---- the run's state, reached from the loop's hooks and the signals ----

struct Run {
  LaunchOptions options;
  double started = 0.0;
  double startupEnd = -1.0;
  double firstFrameEnd = -1.0;
  double lastMark = 0.0;
  double firstPass = 0.0;  // wall clock when the loop began
  double frameSum = 0.0;
  uint64_t frames = 0;
  double lastFrameEnd = -1.0;  // wall clock at the end of the latest frame
  double runMs = 0.0;            // wall time of the run's own work between frames
  double runMsBeforeLast = 0.0;  // of which before the latest frame's end
  double cpuMark = 0.0;        // the main thread's CPU time at the latest mark
  double processCpuMark = 0.0;  // the whole process's CPU time at the latest mark
  std::vector<double> frameCpu;   // CPU milliseconds of each frame after the first
  std::vector<double> frameProcessCpu;  // the same, of the whole process
  std::vector<double> frameWall;  // wall milliseconds of each frame after the first
  bool closeSent = false;
  bool screenshotFailed = false;
  bool screenshotTaken = false;
  std::unique_ptr<PlaybackFeeder> playback;
  Ledger* ledger = nullptr;
  DrawnTexts* drawnTexts = nullptr;
  std::string startFolder;
  std::string playFailure;  // "LINE: reason" of a playback line that could not be carried out
};
Run* g_run = nullptr;
std::atomic<int> g_signals{0};

void OnSignal(int signal) {
  if (g_signals.fetch_add(1) > 0) _exit(128 + signal);
}

void CloseOnce() {
  if (g_run->closeSent || g_mainWindow == nullptr) return;
  PostMessageA(g_mainWindow, WM_CLOSE, 0, 0);
  g_run->closeSent = true;
}

double CpuMs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// CPU time of the calling (main) thread in milliseconds.
double ThreadCpuMs() { return CpuMs(CLOCK_THREAD_CPUTIME_ID); }

// CPU time of all the process's threads in milliseconds: a software
// OpenGL driver and the sound mixer work on threads of their own.
double ProcessCpuMs() { return CpuMs(CLOCK_PROCESS_CPUTIME_ID); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::string Absolute(const std::string& path, const std::string& base) {
  if (path.empty() || path[0] == '/') return path;
  return base + "/" + path;
}

// Makes the folders of a file's path that do not exist yet, as `mkdir -p`
// would; a folder that cannot be made shows when the file is written.
void MakeFoldersOf(const std::string& file) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
    mkdir(file.substr(0, slash).c_str(), 0777);
  }
}

// True when the device is lost (or lost and not reset yet): its back
// buffer holds a stale frame, or none.
bool DeviceLost() {
  return D3D8Device != nullptr && D3D8Device->TestCooperativeLevel() != D3D_OK;
}

// The device's back buffer as a PNG, in a folder made when missing.
bool WriteShot(const std::string& file) {
  if (D3D8Device == nullptr) return false;
  MakeFoldersOf(file);
  return platform::d3d8::WriteScreenshotPng(D3D8Device, file);
}

// A playback line that cannot be carried out ends the run.
void Feed(uint64_t frame) {
  Run& run = *g_run;
  if (run.playback == nullptr || run.closeSent || !run.playFailure.empty()) return;
  // The game's time before the frame: the virtual clock's steps, or the
  // wall clock since the first pass.
  const double seconds = run.options.fixedStepMs > 0.0
                             ? static_cast<double>(frame - 1) * run.options.fixedStepMs / 1000.0
                             : (MonotonicMs() - run.firstPass) / 1000.0;
  std::string error;
  if (!run.playback->FeedFrame(frame, seconds, &error)) {
    run.playFailure = error;
    CloseOnce();
  }
}

// The playback's screenshots of the frame just presented.
void TakeShots(uint64_t frame) {
  Run& run = *g_run;
  if (run.playback == nullptr || !run.playFailure.empty()) return;
  for (const PlaybackEvent* shot : run.playback->ShotsAfter(frame)) {
    const std::string file = Absolute(shot->text, run.startFolder);
    // A lost device shows nothing new: the shot is left out, and said so.
    if (DeviceLost()) {
      fprintf(stderr, "pillwick: %s:%llu: the device is lost: no screenshot written to %s\n", run.options.play.c_str(),
              static_cast<unsigned long long>(shot->line), file.c_str());
      continue;
    }
    if (!WriteShot(file)) {
      run.playFailure = std::to_string(shot->line) + ": cannot write the screenshot " + Echoed(file);
      CloseOnce();
      return;
    }
  }
}

// The last presented frame, read back before the device goes.
void WriteLastShot() {
  Run& run = *g_run;
  run.screenshotTaken = true;
  if (DeviceLost()) {
    fprintf(stderr, "pillwick: the device is lost at the end: no screenshot written to %s\n",
            run.options.screenshot.c_str());
    run.screenshotFailed = true;
    return;
  }
  if (!WriteShot(run.options.screenshot)) {
    run.screenshotFailed = true;
  }
}

// Whether the frame just presented is the run's last: a close of the
// window or the end of the loop is waiting. The close destroys the window,
// and a device that draws into it has nothing to read back after that.
bool LastFrameShown() {
  MSG waiting{};
  return PeekMessageA(&waiting, g_mainWindow, WM_CLOSE, WM_CLOSE, PM_NOREMOVE) ||
         PeekMessageA(&waiting, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE);
}

void BeforeFirstPass() {
  const double now = MonotonicMs();
  g_run->cpuMark = ThreadCpuMs();
  g_run->processCpuMark = ProcessCpuMs();
  g_run->startupEnd = now - g_run->started;
  g_run->lastMark = now;
  g_run->firstPass = now;
  if (g_run->ledger != nullptr) {
    g_run->ledger->Begin();
    g_run->ledger->SetFrame(1);
  }
  if (g_run->drawnTexts != nullptr) g_run->drawnTexts->SetFrame(1);
  if (g_run->options.fixedStepMs > 0.0) {
    platform::ClockAdvance(FixedStepNanoseconds(g_run->options));
  }
  Feed(1);
  if (g_signals.load() > 0) CloseOnce();
}

void AfterFrame() {
  Run& run = *g_run;
  const double now = MonotonicMs();
  const double pass = now - run.lastMark;
  run.lastMark = now;
  ++run.frames;
  const double cpu = ThreadCpuMs();
  const double processCpu = ProcessCpuMs();
  if (run.frames > 1) {
    run.frameCpu.push_back(cpu - run.cpuMark);
    run.frameProcessCpu.push_back(processCpu - run.processCpuMark);
    run.frameWall.push_back(pass);
  }
  run.cpuMark = cpu;
  run.processCpuMark = processCpu;
  run.lastFrameEnd = now;
  run.runMsBeforeLast = run.runMs;
  if (run.frames == 1) run.firstFrameEnd = now - run.started;
  run.frameSum += pass;
  if (run.options.fixedStepMs > 0.0) {
    platform::ClockAdvance(FixedStepNanoseconds(run.options));
  }
  if (run.ledger != nullptr) {
    run.ledger->AfterFrame(run.frames);
    run.ledger->SetFrame(run.frames + 1);
  }
  if (run.drawnTexts != nullptr) run.drawnTexts->SetFrame(run.frames + 1);
  if (run.options.frames != 0 && run.frames >= run.options.frames) CloseOnce();
  if (g_signals.load() > 0) CloseOnce();
  // Writing the screenshots and finding where the playback points (a
  // townsperson is found by picking all over the view) are the run's work,
  // not the game's: they count in no frame's time.
  const double runStart = MonotonicMs();
  const double runCpu = ThreadCpuMs();
  const double runProcessCpu = ProcessCpuMs();
  TakeShots(run.frames);
  Feed(run.frames + 1);
  if (!run.options.screenshot.empty() && !run.screenshotTaken && LastFrameShown()) WriteLastShot();
  const double runWall = MonotonicMs() - runStart;
  run.lastMark += runWall;
  run.cpuMark += ThreadCpuMs() - runCpu;
  run.processCpuMark += ProcessCpuMs() - runProcessCpu;
  run.runMs += runWall;
}

// The line for a display lost under the game; empty while it is there.
std::string LostDisplayLine() {
  const platform::DisplayLoss loss = platform::DisplayLost();
  if (loss == platform::DisplayLoss::kNone) return "";
  return "pillwick: the display " + platform::LostDisplayName() +
         (loss == platform::DisplayLoss::kWindowDestroyed ? " destroyed the game's window"
                                                          : " broke its connection") +
         ": the game ended as after Quit\n";
}

// The display's connection broke: nothing more can be shown or asked, and
// the process ends once this returns. The run's outputs are written whole
// first.
void EndOnBrokenDisplay() {
  if (g_run != nullptr) {
    if (g_run->ledger != nullptr && !g_run->ledger->Close()) {
      fprintf(stderr, "pillwick: cannot write the ledger %s\n", g_run->options.ledger.c_str());
    }
    if (g_run->drawnTexts != nullptr && !g_run->drawnTexts->Close()) {
      fprintf(stderr, "pillwick: cannot write the drawn texts %s\n", g_run->options.drawnTexts.c_str());
    }
  }
  fputs(LostDisplayLine().c_str(), stderr);
}

// The last frame, when the loop ended without the frames' own look at it.
void AfterLoop() {
  Run& run = *g_run;
  if (run.options.screenshot.empty() || run.frames == 0 || run.screenshotTaken) return;
  if (platform::d3d8::DrawsIntoWindow() && platform::WindowSdlHandle(g_mainWindow) == nullptr) {
    fprintf(stderr, "pillwick: the window closed before its last frame was read: no screenshot written to %s\n",
            run.options.screenshot.c_str());
    run.screenshotFailed = true;
    return;
  }
  WriteLastShot();
}

double PeakRssMb() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return -1.0;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Why a folder named with --root cannot be the data folder, after its name.
std::string FolderProblem(const std::string& folder) {
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? "it is missing" : "it cannot be read";
  }
  if (!S_ISDIR(info.st_mode)) return S_ISREG(info.st_mode) ? "it is a file, not a folder" : "it is not a folder";
  return "it cannot be entered";
}

// Two outputs that name one file: what one wrote the other would replace.
// Named files are compared as they are replaced, links followed (a link to
// a file not made yet names the file it will be).
bool SameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path one = fs::weakly_canonical(fs::absolute(platform::ReplacedFile(a), error), error);
  if (error) return false;
  const fs::path other = fs::weakly_canonical(fs::absolute(platform::ReplacedFile(b), error), error);
  return !error && one == other;
}

std::string FolderOf(const char* programPath) {
  char resolved[4096];
  const ssize_t length = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  std::string path = length > 0 ? std::string(resolved, static_cast<size_t>(length)) : std::string(programPath);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// ---- the steps of a run, in their order ----

// Playback is read whole before anything opens: a bad file is a usage
// error (2).
int ReadPlayback(const LaunchOptions& options, Run* run) {
  if (options.play.empty()) return 0;
  std::string contents, reason;
  if (!ReadPlaybackFile(options.play, &contents, &reason)) {
    fprintf(stderr, "pillwick: the playback file %s %s\n", options.play.c_str(), reason.c_str());
    return 2;
  }
  std::vector<PlaybackEvent> events;
  std::string error;
  if (!ParsePlayback(contents, &events, &error)) {
    fprintf(stderr, "pillwick: %s:%s\n", options.play.c_str(), error.c_str());
    return 2;
  }
  run->playback = std::make_unique<PlaybackFeeder>(std::move(events), GamePlaybackTargets());
  platform::SetLiveInputIgnored(true);
  return 0;
}

// A file the run writes: one of the switches' (line 0) or a playback
// line's screenshot.
struct Output {
  const char* what;
  std::string path;
  uint64_t line = 0;
};

std::vector<Output> OutputsOf(const LaunchOptions& options, const Run& run) {
  std::vector<Output> outputs;
  for (const Output& output : {Output{"ledger", options.ledger}, Output{"drawn texts", options.drawnTexts},
                               Output{"screenshot", options.screenshot}}) {
    if (!output.path.empty()) outputs.push_back(output);
  }
  if (run.playback != nullptr) {
    for (const PlaybackEvent& event : run.playback->Events()) {
      if (event.kind == PlaybackEvent::kShot) outputs.push_back(Output{"screenshot", event.text, event.line});
    }
  }
  return outputs;
}

// "PLAY:LINE: " before what is said of a playback line's output.
std::string Where(const LaunchOptions& options, const Output& output) {
  return output.line == 0 ? std::string() : options.play + ":" + std::to_string(output.line) + ": ";
}

// Every file the run will write is a regular file or a new one (a pipe
// would hold the run when it is opened, a device is no screenshot), and
// a file of its own: one written over another loses it. The shots of the
// playback may come back to one file; any other two outputs may not.
int CheckOutputs(const LaunchOptions& options, const std::vector<Output>& outputs) {
  for (const Output& output : outputs) {
    std::string reason;
    if (!WritableOutput(output.path, &reason)) {
      fprintf(stderr, "pillwick: %sthe %s %s %s\n", Where(options, output).c_str(), output.what,
              Echoed(output.path).c_str(), reason.c_str());
      return 2;
    }
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      if ((outputs[i].line != 0 && outputs[j].line != 0) || !SameFile(outputs[i].path, outputs[j].path)) continue;
      fprintf(stderr, "pillwick: %sthe %s and the %s are the same file, %s\n", Where(options, outputs[j]).c_str(),
              outputs[i].what, outputs[j].what, Echoed(outputs[j].path).c_str());
      return 2;
    }
  }
  return 0;
}

// Another run writing one of the outputs would lose what this one
// writes, or this its: a usage error (2).
int HeldByAnotherRun(const LaunchOptions& options, const Output& output) {
  fprintf(stderr, "pillwick: %sanother run is writing the %s %s\n", Where(options, output).c_str(), output.what,
          Echoed(output.path).c_str());
  return 2;
}

// A text output (the ledger or the drawn texts) made for the run: 0, or 2
// when it cannot be made or another run is writing it.
template <typename Writer>
int OpenTextOutput(const LaunchOptions& options, const Output& output, Writer* writer) {
  if (!writer->Open(output.path)) {
    fprintf(stderr, "pillwick: cannot write the %s %s\n", output.what, output.path.c_str());
    return 2;
  }
  return writer->HeldElsewhere() ? HeldByAnotherRun(options, output) : 0;
}

// The ledger and the drawn texts are made where the program started; the
// screenshots are claimed there for the run (each file once), so that a
// second run naming one of them refuses at once.
int TakeOutputs(const LaunchOptions& options, const std::vector<Output>& outputs, Run* run, Ledger* ledger,
                DrawnTexts* drawnTexts, std::vector<std::unique_ptr<platform::FileReplacement>>* claims) {
  if (!options.ledger.empty()) {
    if (const int status = OpenTextOutput(options, Output{"ledger", options.ledger}, ledger); status != 0)
      return status;
    run->ledger = ledger;
  }
  if (!options.drawnTexts.empty()) {
    if (const int status = OpenTextOutput(options, Output{"drawn texts", options.drawnTexts}, drawnTexts);
        status != 0)
      return status;
    run->drawnTexts = drawnTexts;
    g_renderer2D.SetTextObserver(DrawnTexts::Observe, drawnTexts);
  }
  std::vector<const Output*> claimed;
  for (const Output& output : outputs) {
    if (std::string("screenshot") != output.what) continue;
    if (std::any_of(claimed.begin(), claimed.end(), [&](const Output* other) { return SameFile(other->path, output.path); }))
      continue;
    claims->push_back(std::make_unique<platform::FileReplacement>(output.path));
    claimed.push_back(&output);
    if (claims->back()->HeldElsewhere()) return HeldByAnotherRun(options, output);
  }
  return 0;
}

// The data folder: --root, else gamedata beside the program when there is
// one, else where the program started. One that cannot be entered ends the
// run (1).
int EnterDataFolder(const LaunchOptions& options, const char* programPath) {
  std::string root = options.root;
  if (root.empty()) {
    const std::string beside = FolderOf(programPath) + "/gamedata";
    if (access(beside.c_str(), F_OK) == 0) root = beside;
  }
  if (!root.empty() && chdir(root.c_str()) != 0) {
    fprintf(stderr, "pillwick: cannot use %s as the data folder: %s\n", root.c_str(), FolderProblem(root).c_str());
    return 1;
  }
  return 0;
}

// The window or none, the clock, and the signals that end the run.
void SetUpRunMode(const LaunchOptions& options) {
  // On a desktop the window is an ordinary one, with the window manager's
  // frame, title and close button; --fullscreen takes the whole screen.
  // Without a window nothing changes: the device keeps its full-screen
  // mode of 1024 x 768, which is what every headless picture shows.
  g_windowed = !options.headless && !options.fullScreen ? 1 : 0;
  if (options.headless) {
    platform::SetHeadless(true);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Nothing shows that a run without a window is alive.
    if (options.frames == 0) {
      fputs("pillwick: running headless until SIGINT (Ctrl+C), SIGTERM or the game's own quit\n", stderr);
    }
  }
  if (options.fixedStepMs > 0.0) {
    // The virtual clock's frames go as fast as they can, in a window too.
    platform::d3d8::SetPresentsUnpaced(true);
    platform::ClockSetVirtual(true);
    // Both generators are seeded from the clock: from the step, here.
    platform::ClockSetVirtualReading(static_cast<uint64_t>(std::llround(options.fixedStepMs * 1e6)));
  }

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// WinMain with the run's hooks in the main loop; answers its status.
int RunGame(Run* run, Ledger* ledger) {
  g_run = run;
  platform::SetBrokenConnectionHandler(EndOnBrokenDisplay);
  MainLoopHooks hooks;
  hooks.beforeFirstPass = BeforeFirstPass;
  hooks.afterFrame = AfterFrame;
  hooks.afterLoop = AfterLoop;
  SetMainLoopHooks(hooks);

  if (run->ledger != nullptr) g_gameServices.watch = run->ledger;
  std::string commandLine = run->options.commandLine;
  const int status = WinMain(nullptr, nullptr, commandLine.data(), SW_SHOWNORMAL);

  SetMainLoopHooks(MainLoopHooks{});
  platform::SetBrokenConnectionHandler(nullptr);
  g_run = nullptr;
  if (g_gameServices.watch == ledger) g_gameServices.watch = nullptr;
  return status;
}

void PrintStats(const Run& run) {
  const double mean = run.frames != 0 ? run.frameSum / static_cast<double>(run.frames) : -1.0;
  // The rate, the longest frames and the CPU time leave the first frame
  // out (it loads textures and warms caches); -1 when there is no later
  // frame. The percentile is the nearest rank.
  double fps = -1.0, cpu = -1.0, processCpu = -1.0, max = -1.0, p99 = -1.0;
  if (run.frames > 1) {
    std::vector<double> wall = run.frameWall;
    std::sort(wall.begin(), wall.end());
    max = wall.back();
    const size_t rank = (wall.size() * 99 + 99) / 100;
    p99 = wall[rank - 1];
    const double wallMs = run.lastFrameEnd - (run.started + run.firstFrameEnd) - run.runMsBeforeLast;
    if (wallMs > 0.0) fps = static_cast<double>(run.frames - 1) * 1000.0 / wallMs;
    cpu = Median(run.frameCpu);
    processCpu = Median(run.frameProcessCpu);
  }
  printf("stats: frames=%llu startup_ms=%.1f first_frame_ms=%.1f frame_ms_mean=%.3f frame_ms_max=%.3f "
         "frame_ms_p99=%.3f peak_rss_mb=%.1f fps=%.1f frame_cpu_ms=%.3f frame_process_cpu_ms=%.3f\n",
         static_cast<unsigned long long>(run.frames), run.startupEnd, run.firstFrameEnd, mean, max, p99, PeakRssMb(),
         fps, cpu, processCpu);
  fflush(stdout);
}

// The exit status after the game, with what went wrong said.
int EndStatus(const LaunchOptions& options, const Run& run, int status, bool ledgerWritten, bool drawnTextsWritten) {
  if (!run.playFailure.empty()) {
    fprintf(stderr, "pillwick: %s:%s\n", options.play.c_str(), run.playFailure.c_str());
    return 3;
  }
  if (status != 0) return 1;
  // Lines for frames after the run's end (a frame limit, the game's own
  // quit, a signal) were never carried out: said, so that a play is not
  // taken for done when it was not.
  if (run.playback != nullptr) {
    const size_t left = run.playback->LinesLeft();
    if (left != 0) {
      fprintf(stderr, "pillwick: %s: %zu play line%s not reached: the run ended after frame %llu\n",
              options.play.c_str(), left, left == 1 ? " was" : "s were", static_cast<unsigned long long>(run.frames));
    }
  }
  if (!ledgerWritten) {
    fprintf(stderr, "pillwick: cannot write the ledger %s\n", options.ledger.c_str());
    return 1;
  }
  if (!drawnTextsWritten) {
    fprintf(stderr, "pillwick: cannot write the drawn texts %s\n", options.drawnTexts.c_str());
    return 1;
  }
  // A display lost under the game ended it as a quit does, outputs written.
  if (const std::string lost = LostDisplayLine(); !lost.empty()) {
    fputs(lost.c_str(), stderr);
    return 1;
  }
  if (run.screenshotFailed) {
    fprintf(stderr, "pillwick: cannot write the screenshot %s\n", run.options.screenshot.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

double MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

const char* LaunchUsage() { return kUsage; }

int ParseLaunchOptions(const std::vector<std::string>& arguments, bool displayPresent, LaunchOptions* options,
                       std::string* error) {
  *options = LaunchOptions{};
  options->headless = !displayPresent;
  std::vector<std::string> words;
  bool switchesEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (!switchesEnded && word == "-h") {
      options->help = true;
      continue;
    }
    if (switchesEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
      words.push_back(word);
      continue;
    }
    if (word == "--") {
      switchesEnded = true;
      continue;
    }
    std::string name = word;
    std::string value;
    bool hasValue = false;
    const size_t equals = word.find('=');
    if (equals != std::string::npos) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
      hasValue = true;
    }
    const bool takesValue = name == "--root" || name == "--frames" || name == "--screenshot" || name == "--play" ||
                            name == "--ledger" || name == "--fixed-step" ||
                            name == "--drawn-texts";
    const bool flag = name == "--headless" || name == "--fullscreen" || name == "--stats" || name == "--help";
    if (!takesValue && !flag) {
      *error = "unknown switch " + Echoed(name);
      return 2;
    }
    if (flag && hasValue) {
      *error = name + " takes no value";
      return 2;
    }
    if (takesValue && !hasValue) {
      if (i + 1 >= arguments.size()) {
        *error = name + " needs a value";
        return 2;
      }
      value = arguments[++i];
    }
    if (name == "--headless") {
      options->headless = true;
    } else if (name == "--fullscreen") {
      options->fullScreen = true;
    } else if (name == "--stats") {
      options->stats = true;
    } else if (name == "--help") {
      options->help = true;
    } else if (name == "--drawn-texts") {
      if (value.empty()) {
        *error = name + " needs a value";
        return 2;
      }
      options->drawnTexts = value;
    } else if (name == "--root" || name == "--screenshot" || name == "--play" || name == "--ledger") {
      if (value.empty()) {
        *error = name + " needs a value";
        return 2;
      }
      (name == "--root"     ? options->root
       : name == "--play"   ? options->play
       : name == "--ledger" ? options->ledger
                            : options->screenshot) = value;
    } else if (name == "--frames") {
      if (!IsWhole(value, 1, kMaxFrames, &options->frames)) {
        *error = "--frames needs a whole number from 1 to 1000000000, not \"" + Echoed(value) + "\"";
        return 2;
      }
    } else if (name == "--fixed-step") {
      if (!IsStep(value, &options->fixedStepMs)) {
        *error =
            "--fixed-step needs milliseconds from 0.004 (a shorter step never moves the day's clock) to 300 (the main "
            "loop runs a longer step as 20 ms), not \"" +
            Echoed(value) + "\"";
        return 2;
      }
    }
  }
  for (size_t i = 0; i < words.size(); ++i) {
    if (i != 0) options->commandLine += ' ';
    options->commandLine += words[i];
  }
  return 0;
}

uint64_t FixedStepNanoseconds(const LaunchOptions& options) {
  return static_cast<uint64_t>(std::llround(options.fixedStepMs * 1e6));
}

int RunLauncher(const LaunchOptions& options, const char* programPath, double started) {
  if (options.help) {
    fputs(kUsage, stdout);
    return 0;
  }
  char here[4096];
  const std::string startFolder = getcwd(here, sizeof here) != nullptr ? here : ".";

  Run run;
  run.options = options;
  run.started = started;
  run.options.screenshot = Absolute(options.screenshot, startFolder);
  run.startFolder = startFolder;

  if (const int status = ReadPlayback(options, &run); status != 0) return status;
  const std::vector<Output> outputs = OutputsOf(options, run);
  if (const int status = CheckOutputs(options, outputs); status != 0) return status;

  // The outputs are taken before anything opens, and held for the run.
  Ledger ledger;
  DrawnTexts drawnTexts;
  std::vector<std::unique_ptr<platform::FileReplacement>> claims;
  if (const int status = TakeOutputs(options, outputs, &run, &ledger, &drawnTexts, &claims); status != 0) return status;
  if (const int status = EnterDataFolder(options, programPath); status != 0) return status;

  const uint8_t windowedBefore = g_windowed;
  SetUpRunMode(options);
  const int status = RunGame(&run, &ledger);
  g_windowed = windowedBefore;
  if (run.drawnTexts != nullptr) g_renderer2D.SetTextObserver(nullptr, nullptr);
  // A start-up that failed has nothing to say: the files of an earlier run
  // stay as they were.
  if (status != 0) {
    ledger.Abandon();
    drawnTexts.Abandon();
  }
  const bool ledgerWritten = ledger.Close();
  const bool drawnTextsWritten = drawnTexts.Close();
  claims.clear();
  if (options.stats) PrintStats(run);
  return EndStatus(options, run, status, ledgerWritten, drawnTextsWritten);
}

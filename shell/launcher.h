// The Linux launcher around WinMain: the words starting "--" (with their
// values, up to a lone "--") are its switches, the other words join with
// single spaces into WinMain's command line. It picks the data folder,
// headless or windowed running, the virtual clock, input playback and the
// frame limit, runs WinMain, and reports timings and a screenshot.
//
// Exit status: 0 a normal end; 1 a failed start-up, a data folder that
// cannot be entered, or a screenshot, ledger or drawn-texts file that cannot
// be written; 2 a usage error found before anything opens (a playback file
// that cannot be read or is malformed, a ledger or drawn-texts file that
// cannot be made, a file to read or write that is a folder, a pipe or a
// device); 3 a playback line that cannot be carried out when its frame
// comes. The ledger and the drawn texts replace an earlier run's files
// only when the game started; play lines the run never reached are
// counted on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LaunchOptions {
  bool help = false;
  bool headless = false;  // asked for, or no display to be had
  bool fullScreen = false;  // the whole screen rather than a window
  std::string root;       // empty: gamedata beside the program, else here
  uint64_t frames = 0;    // 0: no limit
  std::string screenshot;
  std::string play;
  std::string ledger;
  std::string drawnTexts;  // empty: none written
  double fixedStepMs = 0.0;  // 0: the real clock
  bool stats = false;
  std::string commandLine;
};

// 0 with the options filled; 2 with the message (one line, without the
// program's name) in *error.
int ParseLaunchOptions(const std::vector<std::string>& arguments, bool displayPresent, LaunchOptions* options,
                       std::string* error);
const char* LaunchUsage();

// The virtual clock's advance for each frame of --fixed-step: whole
// nanoseconds.
uint64_t FixedStepNanoseconds(const LaunchOptions& options);

// The whole run; answers the exit status. `started` is main's entry time
// in milliseconds of the monotonic clock, `programPath` argv[0].
int RunLauncher(const LaunchOptions& options, const char* programPath, double started);

// Milliseconds of the monotonic clock (real time even on the virtual one).
double MonotonicMs();

// pillwick: the game's executable. Reads the launcher's switches and runs
// the game through WinMain (see shell/launcher.h).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/launcher.h"

int main(int argc, char** argv) {
  const double started = MonotonicMs();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const bool display = getenv("DISPLAY") != nullptr || getenv("WAYLAND_DISPLAY") != nullptr;
  LaunchOptions options;
  std::string error;
  if (ParseLaunchOptions(arguments, display, &options, &error) != 0) {
    fprintf(stderr, "pillwick: %s\n%s", error.c_str(), LaunchUsage());
    return 2;
  }
  return RunLauncher(options, argc > 0 ? argv[0] : "pillwick", started);
}

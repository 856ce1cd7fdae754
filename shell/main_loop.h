// The main loop and its frame clock. One pass: a launched shell request
// sends the game to the background; in front, every pending message is
// taken and dispatched, then (unless WM_QUIT came) one frame runs with the
// time since the previous one; behind, one message is handled or the loop
// sleeps 250 ms, and the clock restarts so that no step spans the absence.
// The loop ends at the first WM_QUIT taken from the queue.
#pragma once

#include <cstdint>

// A step above 0.3 s (the float 0.3) runs as 0.02 s; none is too small.
constexpr float kLongestStep = 0.3f;
constexpr float kStandInStep = 0.02f;

// Reads the counter's frequency (once) and takes a first reading.
void StartFrameClock();
// A fresh reading becomes the previous one.
void RestartFrameClock();
// The step since the previous reading, which it replaces, as the frame
// gets it.
float TakeFrameStep();

// Launcher hooks: called before the first pass, after each frame, and
// when the loop has ended (before anything is torn down). The launcher may
// end the run only by posting WM_CLOSE to the main window.
struct MainLoopHooks {
  void (*beforeFirstPass)() = nullptr;
  void (*afterFrame)() = nullptr;
  void (*afterLoop)() = nullptr;
};
void SetMainLoopHooks(const MainLoopHooks& hooks);

class AppSkeleton;

// Runs passes, each with a frame of `app`, until WM_QUIT; answers the quit
// message's exit code.
int RunMainLoop(AppSkeleton* app);

// CPlatformEngine_Win32: the engine-backed platform refined for a desktop
// with a real clock: the platform id 1 and name "PC", milliseconds, ticks
// and the tick frequency from the performance counter, and debug text to
// the debugger only. No start-up step makes one (the system runs on a
// plain CPlatformEngine, whose clock answers 0); it stands for a build that
// wants time slices measured in real time.
#pragma once

#include <cstdint>

#include "shell/platform_engine.h"

class CPlatformEngine_Win32 : public CPlatformEngine {
 public:
  CPlatformEngine_Win32();

  int32_t GetPlatformId() override { return 1; }
  const char* GetPlatformName() override { return "PC"; }
  // counter x 1000 / frequency, exact for any 64-bit counter (and 0 for a
  // frequency of 0), cut to 32 bits as the interface answers.
  uint32_t GetTimeMs() override;
  // The counter's low word.
  uint32_t GetTimerCount() override;
  uint32_t GetTimerFrequency() override { return static_cast<uint32_t>(frequency_); }
  void DebugOutput(const char* text) override;

  static uint64_t CounterToMilliseconds(uint64_t counter, uint64_t frequency);

 private:
  uint64_t frequency_ = 0;  // read once, at construction
};

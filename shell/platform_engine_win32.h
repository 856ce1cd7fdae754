// CPlatformEngine_Win32: the engine-backed platform refined for a desktop
// with a real clock: the platform id 1 and name "PC", milliseconds, ticks
// and the tick frequency from the performance counter, debug text to the
// debugger only, a logical screen of 640 x 512, its own dictionary files
// (".TDI", else ".TDB", and no empty dictionary when neither reads), its
// own screen rasters, and vertical sync only in full screen. No start-up
// step makes one (the system runs on a plain CPlatformEngine, whose clock
// answers 0); it stands for a build that wants time slices measured in
// real time.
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

  // ".TDI", else ".TDB"; -1 when neither reads (no empty dictionary).
  int32_t LoadTextureDictionary(const char* name, int32_t wished) override;
  // Written as ".TDI".
  bool SaveTextureDictionary(const char* name, TextureDictionary* dictionary) override;
  // Vertical sync only when the chosen mode is not windowed.
  void ShowRaster(Camera* camera, bool verticalSync) override;
  // After the engine opens: a screen-sized camera raster and its depth
  // raster, and two raster shells (camera and depth) of its own.
  bool ReservedEngine() override;
  // Also destroys its own two shells.
  void CloseRasters() override;
  void SetWindowed(bool windowed) { windowed_ = windowed; }

  static uint64_t CounterToMilliseconds(uint64_t counter, uint64_t frequency);

 private:
  uint64_t frequency_ = 0;  // read once, at construction
  bool windowed_ = false;
  Raster* shells_[2] = {};
};

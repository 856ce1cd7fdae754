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
  bool IsWindowed() const { return windowed_; }

  // The variant's own engine start: a cleared device record that keeps
  // the window, and the engine opened with the file systems, the engine
  // memory functions, that record and the variant's video-mode choice.
  bool StartEngine(void* window);
  const DeviceOpenRecord& GetDeviceRecord() const { return record_; }
  // 60 for an exclusive mode taken from the display-mode list, else 0.
  int32_t GetRefreshRate() const { return refreshRate_; }

  // The start-up picture: two textures of the current dictionary drawn
  // side by side (512 x 512 at 0, 0 and 128 x 512 at 512, 0, opaque white)
  // into camera slot 0, and the frame presented. False when either
  // texture is missing or slot 0 cannot be drawn into; the textures stay
  // held until ReleaseStartupPicture.
  bool ShowStartupPicture(const char* left, const char* right);
  void ReleaseStartupPicture();
  CPlatformTexture* GetStartupTexture(int i) const { return (i == 0 || i == 1) ? picture_[i] : nullptr; }

  // The video-mode choice of StartEngine: the list's selected mode when
  // it has one, else a standard exclusive mode (PickStandardMode), else the
  // device's current mode. A windowed result is 640 x 512 when it came
  // from the list and 640 x 480 otherwise.
  static bool SelectVideoModeFromList(DeviceOpenRecord* record);
  struct ModeSummary {
    int32_t width;
    int32_t height;
    int32_t depth;
    bool exclusive;
  };
  // Among the exclusive 640 x 480, 800 x 600 and 1024 x 768 modes at 16
  // and 32 bits: the one of the wished height and depth, else the first of
  // 1024 x 768 x 32, 1024 x 768 x 16, 800 x 600 x 32, 800 x 600 x 16,
  // 640 x 480 x 32, 640 x 480 x 16 that is there; its index, or -1.
  static int32_t PickStandardMode(const ModeSummary* modes, int32_t count, int32_t height, int32_t depth);

  static uint64_t CounterToMilliseconds(uint64_t counter, uint64_t frequency);

 private:
  uint64_t frequency_ = 0;  // read once, at construction
  bool windowed_ = false;
  Raster* shells_[2] = {};
  DeviceOpenRecord record_;
  int32_t refreshRate_ = 0;
  CPlatformTexture* picture_[2] = {};
};

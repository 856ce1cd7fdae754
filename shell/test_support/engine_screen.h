// EngineScreen: the whole 2D road headless, for tools, pixel tests and
// benchmarks: a hidden window, the engine-backed platform opened on the
// Direct3D 8 driver with a windowed record, the shell's file systems and
// no plug-ins (or the world's, when asked), the 2D renderer's target, and one camera of the screen's
// size to draw frames into and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/platform_engine.h"

struct Camera;
struct Frame;
struct Raster;

class EngineScreen {
 public:
  EngineScreen() = default;
  ~EngineScreen();
  EngineScreen(const EngineScreen&) = delete;
  EngineScreen& operator=(const EngineScreen&) = delete;

  // False (with a line in Error()) when the engine does not open. With
  // worldPlugins the world's modules and plug-ins are attached, so scenes
  // read and draw.
  bool Open(int32_t width = 1024, int32_t height = 768, bool worldPlugins = false);
  void Close();
  const std::string& Error() const { return error_; }
  CPlatformEngine* Platform() { return platform_; }
  Camera* GetCamera() { return camera_; }

  // A frame's start: the camera's update begins, cleared to the colour,
  // the platform's 2D pass begins and texture filtering is point sampling
  // (render state 9 = 2, as the application sets it).
  bool BeginFrame(uint8_t red, uint8_t green, uint8_t blue);
  // The renderer's flush, the 2D pass's end, the camera's update's end and
  // (unless not asked) the raster shown.
  bool EndFrame(bool show = true);
  // The last frame's pixels, RGBA, top row first.
  bool ReadPixels(std::vector<uint8_t>* rgba);
  bool WritePng(const std::string& path);

 private:
  std::string error_;
  void* window_ = nullptr;
  CPlatformEngine* platform_ = nullptr;
  Frame* frame_ = nullptr;
  Camera* camera_ = nullptr;
  Raster* colour_ = nullptr;
  Raster* depth_ = nullptr;
  int32_t width_ = 0, height_ = 0;
};

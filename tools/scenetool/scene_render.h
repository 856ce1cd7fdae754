// `scenetool render`: a scene or model file drawn in one frame by the
// Direct3D 8 driver on the headless device and written as a PNG.
#pragma once

#include <string>

namespace scene {

struct RenderOptions {
  std::string file;
  std::string out;
  int width = 320;
  int height = 240;
  int camera = -1;  // the Nth camera clump; -1: the eye camera
  float eye[3] = {0, 0, 0};
  float look[3] = {0, 0, 1};
  float fov = 60.0f;
  bool nearSet = false, farSet = false;
  float nearPlane = 0.1f, farPlane = 1000.0f;
  unsigned char clear[3] = {0, 0, 0};
  bool townLights = false;
};

// Parses the arguments after "render"; false (with a message) on a usage
// error.
bool ParseRenderArguments(int argc, char** argv, RenderOptions* options, std::string* message);

// Draws and writes the frame; prints the "rendered" line. The exit code:
// 0, or 1 after an "error:" line on standard error.
int Render(const RenderOptions& options);

}  // namespace scene

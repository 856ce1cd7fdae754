// The front end's 2D renderer as the code beneath it sees it: the camera
// manager's blur draws its screen quads through here, as the town does not
// link the front end. The renderer fills the table when the program
// starts; an empty entry draws nothing.
#pragma once

#include <cstdint>

class CPlatformTexture;

// One textured quad of the 2D target: its rectangle, its texture
// coordinates and one colour for all four corners.
struct ScreenQuad {
  CPlatformTexture* texture = nullptr;
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  float leftU = 0.0f, topV = 0.0f, rightU = 1.0f, bottomV = 1.0f;
  uint8_t red = 255, green = 255, blue = 255, alpha = 255;
};

struct ScreenQuadSeam {
  // Sets the renderer's clip switch (clear: quads are drawn whole, past
  // the clip rectangle too) and answers the setting it replaced.
  uint8_t (*setClipSwitch)(uint8_t on) = nullptr;
  // The quad through the renderer's clipped draw.
  void (*drawQuadClipped)(const ScreenQuad& quad) = nullptr;
};

extern ScreenQuadSeam g_screenQuadSeam;

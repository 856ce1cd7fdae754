// Pointer2D: the one on-screen mouse pointer (g_pointer). It follows the
// cursor, keeps the left button and the rest time of the tooltip, and is
// where every screen reads the pointer position. Drawing (a script
// function per state, and the tooltip box) belongs to the front end,
// which reads the fields below.
#pragma once

#include <cstdint>

class Pointer2D {
 public:
  static constexpr uint32_t kNoFunction = 0xFFFFFFFFu;
  enum ImageFunction { kNormal = 0, kButtonDown = 1, kOverTarget = 2 };

  // The 2D target size the position is kept inside: the 2D renderer's,
  // 1024 x 768 until the front end installs its query.
  typedef void (*TargetSizeQuery)(int32_t* width, int32_t* height);
  static void SetTargetSizeQuery(TargetSizeQuery query);

  // Where Reset sets the engine's image search path: the engine-backed
  // platform installs it when it opens (this library stays beneath the
  // engine); until then nothing is set.
  typedef void (*ImagePathSeam)(const char* path);
  static void SetImagePathSeam(ImagePathSeam seam);

  Pointer2D();
  // The engine's image path to "textures\", colour to opaque white and
  // button up.
  void Reset();
  void SetPosition(int32_t x, int32_t y);
  void GetPosition(int32_t* x, int32_t* y) const;
  void Update(float step, bool followCursor);
  // Takes the cursor's position at once, as Update does when it follows
  // the cursor; nothing while the last Update held the pointer still, or
  // while the cursor is nowhere yet (headless, before a played move).
  // The application calls it in a frame where a press arrives, before the
  // front end tests the press: the town's step, which moves the pointer,
  // comes after the front end's, and a tap moves and presses at once.
  void CatchUp();
  void MoveBy(int32_t dx, int32_t dy);
  void SetColour(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
  void SetClipRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // The image function Draw runs: over a target when set, else the
  // button-down one when the button is down and it is set, else normal
  // (kNoFunction when none applies).
  uint32_t ChooseImageFunction(bool overTarget) const;
  // The tooltip shows once the pointer has rested for more than a second.
  bool TooltipDue() const { return tooltipText != nullptr && tooltipTime > 1.0f; }
  // Draws the pointer (its image function with a temporary object in
  // object register 7) and the tooltip, while visible. The front end
  // defines it (frontend/pointer_draw.cpp): it needs the script host.
  void Draw(bool overTarget);

  int32_t motionX = 0, motionY = 0, motionWheel = 0;
  float x = 50.0f, y = 50.0f;
  uint8_t button = 0;
  uint32_t colour[4] = {};
  uint32_t imageFunctions[3] = {kNoFunction, kNoFunction, kNoFunction};
  uint8_t visible = 0;
  uint8_t clip = 0;
  int32_t clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;
  const char* tooltipText = nullptr;
  float tooltipTime = 0.0f;
  // Whether the last Update followed the cursor.
  bool following = true;

 private:
  // The cursor's position, kept inside the target and the clip rectangle.
  void TakeCursorPosition();
};

extern Pointer2D g_pointer;

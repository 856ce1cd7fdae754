// The pointer's state: following the cursor inside the 2D target and the
// optional clip rectangle, and the rest time behind the tooltip.
#include "media/pointer.h"

#include "media/input.h"

// Tracks one pointer from the Mouse class's readings. Update takes motion, button and position,
// then advances or clears the rest time; CatchUp refreshes the position alone. The target size and
// image path come from hooks shared by the whole file.
Pointer2D g_pointer;

namespace {

void DefaultTargetSize(int32_t* width, int32_t* height) {
  *width = 1024;
  *height = 768;
}

Pointer2D::TargetSizeQuery g_targetSize = DefaultTargetSize;
Pointer2D::ImagePathSeam g_imagePath = nullptr;

float Clamp(float v, float low, float high) { return v < low ? low : (v > high ? high : v); }

}  // namespace

// A null query restores the 1024 x 768 default, so g_targetSize can be called without a check.
void Pointer2D::SetTargetSizeQuery(TargetSizeQuery query) { g_targetSize = query ? query : DefaultTargetSize; }

Pointer2D::Pointer2D() = default;

void Pointer2D::SetImagePathSeam(ImagePathSeam seam) { g_imagePath = seam; }

void Pointer2D::Reset() {
  if (g_imagePath != nullptr) g_imagePath("textures\\");
  for (uint32_t& c : colour) c = 255;
  button = 0;
}

void Pointer2D::SetPosition(int32_t px, int32_t py) {
  x = float(px);
  y = float(py);
}

void Pointer2D::GetPosition(int32_t* px, int32_t* py) const {
  *px = int32_t(x);
  *py = int32_t(y);
}

void Pointer2D::Update(float step, bool followCursor) {
  Mouse::GetMotion(&motionX, &motionY, &motionWheel);
  button = Mouse::IsButtonDown(0) ? 1 : 0;
  following = followCursor;
  if (followCursor) TakeCursorPosition();
  // Wheel movement counts as motion too. Four still steps of 0.3 reach 1.2, past the 1.0 that
  // TooltipDue needs.
  if (followCursor && motionX == 0 && motionY == 0 && motionWheel == 0) {
    tooltipTime += step;
  } else {
    tooltipTime = 0.0f;
  }
}

void Pointer2D::CatchUp() {
  if (following && Mouse::CursorPlaced()) TakeCursorPosition();
}

void Pointer2D::TakeCursorPosition() {
  int32_t cx = 0, cy = 0;
  Mouse::GetCursorClientPos(&cx, &cy);
  int32_t width = 0, height = 0;
  g_targetSize(&width, &height);
  // A width of 1024 allows 0..1023. The clip is applied second, so it wins where the two disagree.
  x = Clamp(float(cx), 0.0f, float(width - 1));
  y = Clamp(float(cy), 0.0f, float(height - 1));
  if (clip) {
    x = Clamp(x, float(clipX), float(clipX + clipWidth));
    y = Clamp(y, float(clipY), float(clipY + clipHeight));
  }
}

// Applies no limits; the next Update that follows the cursor replaces the result.
void Pointer2D::MoveBy(int32_t dx, int32_t dy) {
  x += float(dx);
  y += float(dy);
}

void Pointer2D::SetColour(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  colour[0] = r;
  colour[1] = g;
  colour[2] = b;
  colour[3] = a;
}

void Pointer2D::SetClipRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  clipX = x1;
  // Edges 100 and 300 are stored as start 100 and width 200, and the clamp allows both ends.
  clipY = y1;
  clipWidth = x2 - x1;
  clipHeight = y2 - y1;
  clip = 1;
}

uint32_t Pointer2D::ChooseImageFunction(bool overTarget) const {
  if (overTarget && imageFunctions[kOverTarget] != kNoFunction) return imageFunctions[kOverTarget];
  if (button && imageFunctions[kButtonDown] != kNoFunction) return imageFunctions[kButtonDown];
  return imageFunctions[kNormal];
}

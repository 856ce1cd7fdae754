// Stroke-font text: a tiny vector font drawn as 2D lines. Each character is
// a list of up to 16 line strokes on a 128 x 128 grid (y up); a StrokeText
// holds a glyph size, a colour and a growing array of line vertices, and
// StrokeTextAddString lays a string out and draws it at once through the
// device's immediate-mode 2D line list, optionally over a black shadow.
#pragma once

#include <cstdint>

#include "engine/core/immediate3d.h"
#include "engine/core/vector.h"

struct Camera;

enum : int32_t {
  kStrokeGlyphMaxStrokes = 16,
  kStrokeGridSize = 128,
};

// A glyph's strokes {x0, y0, x1, y1}, ended by the first all-zero stroke.
struct StrokeGlyph {
  uint8_t strokes[kStrokeGlyphMaxStrokes][4];
};

struct StrokeText {
  float glyphWidth = 0.0f;
  float glyphHeight = 0.0f;
  uint8_t colour[4] = {};  // red, green, blue, alpha
  uint8_t shadow = 0;
  float recipNearClip = 0.0f;
  Immediate2DVertex* vertices = nullptr;  // two per segment
  uint32_t capacity = 0;                  // in segments
};

// Fills the glyph table: "!" to "@" and "A" to "Z", whose lists "a" to "z"
// share; every other code has no strokes. Result 1.
int32_t StrokeFontInit();
void StrokeFontClose();
// Stores a glyph's list for a code and counts its strokes.
void StrokeFontSetGlyph(uint8_t code, const StrokeGlyph* glyph);
// The code's list (null when it has none) and its stroke count.
const StrokeGlyph* StrokeFontGetGlyph(uint8_t code, int32_t* strokeCount);

// Where text is drawn: (x, y) in place, the 2D layer's scale applied and,
// with addOffset, its offset added. The front end installs its own; null
// restores the identity.
typedef void (*StrokeTextScreenMapping)(float* x, float* y, int32_t addOffset);
void StrokeTextSetScreenMapping(StrokeTextScreenMapping mapping);

// Colour: four bytes, red, green, blue, alpha. Reserves 200 segments. Null
// with 0x80000003 when the camera's near clip distance is not above 0 (or
// not a number), with 0x80000013 when out of memory.
StrokeText* StrokeTextCreate(const Camera* camera, const uint8_t* colour, const Vector2* glyphSize, uint8_t shadow);
// Grows the array to `segments`; out of memory leaves the text unchanged.
StrokeText* StrokeTextReserve(StrokeText* text, uint32_t segments);
// Lays the string out from `position` and draws it; an empty string (or one
// of characters without strokes) draws nothing. Null when the array could
// not grow: nothing is drawn then.
StrokeText* StrokeTextAddString(StrokeText* text, const Vector2* position, const char* string, float scale);
int32_t StrokeTextDestroy(StrokeText* text);

// Vertex2D: one corner of a screen-space quad as the 2D renderer hands it to
// the platform: position (z is the depth), colour bytes in the order blue,
// green, red, alpha, then the texture coordinates.
#pragma once

#include <cstdint>

struct Vertex2D {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  uint8_t b = 0;
  uint8_t g = 0;
  uint8_t r = 0;
  uint8_t a = 0;
  float u = 0.0f;
  float v = 0.0f;
};
static_assert(sizeof(Vertex2D) == 24, "Vertex2D is six 32-bit words");
// The colour bytes are read and written as one little-endian ARGB word.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the colour word is little-endian");

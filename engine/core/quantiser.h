// The colour quantiser: colours of one or more images are added with
// weights to a 16-way tree keyed on the top 6 bits of each channel; a
// palette of at most n colours is chosen by splitting boxes of colour space
// so that the weighted variance stays small; images are then mapped to
// palette indices. One quantiser makes one palette (making it prepares the
// tree in place).
#pragma once

#include <cstddef>
#include <cstdint>

struct Image;

struct QuantiserNode {
  float w, s[4], e;  // weight, weighted channel sums, sixth moment
  uint8_t index;     // palette index of a leaf
  uint32_t children[16];  // node numbers; 0 where absent (node 0 is the root)
};

struct QuantiserBox {
  int32_t lo[4], hi[4];  // [lo, hi) on the top 6 bits of each channel
};

struct QuantiserMoments {
  float w, s[4], e;
};

struct Quantiser {
  QuantiserBox boxes[256];
  float errors[256];
  QuantiserMoments moments[256];
  int32_t boxCount;
  QuantiserNode* nodes;  // node 0 is the root
  size_t nodeCount;
  size_t nodeCapacity;
  bool prepared;
  // The palette last made, for colours that were never added.
  uint8_t palette[256 * 4];
  int32_t paletteCount;
};

int32_t QuantiserCreate(Quantiser* quantiser);
void QuantiserDestroy(Quantiser* quantiser);
// 32-bit pixels, or 4- and 8-bit pixels through the palette.
int32_t QuantiserAddImage(Quantiser* quantiser, const Image* image, float weight);
// n entries of 4 bytes; the number of leaves when at most n, else n.
int32_t QuantiserMakePalette(uint8_t* palette, int32_t n, Quantiser* quantiser);
// One index a pixel; depth 4 with packing 1 puts two pixels in a byte, the
// first in the low four bits.
int32_t ImageMapToPalette(uint8_t* out, int32_t stride, int32_t depth, int32_t packing, Quantiser* quantiser,
                          const Image* image);
// Leaves and nodes of the tree (for statistics).
size_t QuantiserLeafCount(const Quantiser* quantiser);
size_t QuantiserNodeCount(const Quantiser* quantiser);

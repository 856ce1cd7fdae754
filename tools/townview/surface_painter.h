// The sample town's surface textures painted from a description, one line
// a texture:
//
//   NAME PATTERN SIZE R,G,B R,G,B [R,G,B]
//
// SIZE is the square's side in pixels (a power of two, 8 to 512), the
// colours the pattern's own (first the ground colour). Patterns:
//   speckle   the first colour mottled towards the second (grass, leaves)
//   lane      mottled as speckle, with dashes of the third colour along
//             its left edge (half of a road's centre line)
//   slabs     2 x 2 paving slabs of the first colour, joints of the second
//   cobbles   8 x 8 stones of the first colour, joints of the second
//   stripes   four bands of the second colour on the first, across u
//   tiles     roof tiles of the first colour in rows, edges of the second
//   wall      a house's walls: plaster of the first colour; the left half
//             has two windows of the second colour, the right half a
//             window and a door of the third (the front)
//   shopfront a shop's front: the first colour round a wide window of the
//             second and a door of the third
//   water     ripples of the first colour and the second
//   poster    a billboard's poster: the first colour with a disc of the
//             second and a band of the third
// '#' starts a comment. The same description always paints the same
// pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Image;

struct SurfaceLook {
  std::string name;
  std::string pattern;
  int size = 0;
  uint8_t colours[3][3] = {};
  int colourCount = 0;
  int line = 0;
};

// False, with "PATH:LINE: text" in *error, for a line that breaks the
// format, an unknown pattern, a colour missing for the pattern, or a name
// used twice.
bool ReadSurfaceLooks(const std::string& path, std::vector<SurfaceLook>* looks, std::string* error);
// The same over a description's text; PATH names it in the messages.
bool ParseSurfaceLooks(const std::string& text, const std::string& path, std::vector<SurfaceLook>* looks,
                       std::string* error);
// A 32-bit image of the look; null without memory.
Image* PaintSurface(const SurfaceLook& look);

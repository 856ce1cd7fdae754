// Surface textures of the sample town: every pattern tiles (its noise
// wraps at the square's edge), so that ground cells and walls laid side
// by side show no seams.
#include "tools/townview/surface_painter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "base/named_file.h"
#include "engine/core/image.h"
#include "platform/files/regular_file.h"

namespace {

// Reads descriptions of surface textures and paints each one pixel by pixel into a 32-bit image.
// ParseSurfaceLooks checks every line against kPatterns and the format, so PaintSurface can take
// the pattern, size and colours as given. A Painter then works out a colour for each pixel from
// its position, the look's colours and hashed noise seeded by the look's name; it keeps no random
// state, so pixels do not depend on the order of painting. Colours are mixed as floats on the 0 to
// 255 scale and are clamped and rounded when stored.
struct Rgb {
  float r = 0, g = 0, b = 0;
};

// Colours each pattern needs.
const std::map<std::string, int> kPatterns = {{"speckle", 2}, {"slabs", 2}, {"cobbles", 2},
                                              {"stripes", 2}, {"tiles", 2}, {"wall", 3},
                                              {"shopfront", 3}, {"water", 2}, {"poster", 3}, {"lane", 3}};

bool ParseColour(const std::string& text, uint8_t out[3]) {
  int r = -1, g = -1, b = -1;
  char tail = 0;
  // The %c must find nothing: a fourth conversion means text after the third number, and the
  // colour is refused.
  if (std::sscanf(text.c_str(), "%d,%d,%d%c", &r, &g, &b, &tail) != 3) return false;
  if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return false;
  out[0] = uint8_t(r);
  out[1] = uint8_t(g);
  out[2] = uint8_t(b);
  return true;
}

// A fixed hash of a lattice point and a seed, in [0, 1).
float Hash(int x, int y, uint32_t seed) {
  // Unsigned arithmetic wraps on overflow, which the mixing depends on; signed ints would make it
  // undefined.
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  // Keeps 24 bits, which a float holds exactly, so the result cannot round up to 1.
  return float(h & 0xFFFFFF) / float(0x1000000);
}

// Smooth noise over cells of `cell` pixels, wrapping every `size` pixels.
float Noise(int x, int y, int size, int cell, uint32_t seed) {
  // The cell must not be larger than the size, or cells is 0 and the remainders below divide by
  // zero. Wrapping is exact when the cell divides the size.
  const int cells = size / cell;
  const float fx = float(x) / float(cell), fy = float(y) / float(cell);
  const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  const float tx = fx - float(x0), ty = fy - float(y0);
  // Lattice points past the edge take the values from the other side. With size 64 and cell 16, x
  // = 63 lies between points 3 and 4, and 4 becomes 0, the point where the next square starts.
  auto at = [&](int cx, int cy) { return Hash(((cx % cells) + cells) % cells, ((cy % cells) + cells) % cells, seed); };
  // Eases the blend so that its slope is zero at lattice points; a plain linear blend would show
  // creases along the cells.
  const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
  const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
  return top + (bottom - top) * sy;
}

Rgb Mix(const Rgb& a, const Rgb& b, float t) {
  // t is clamped, so a mix stays between its two colours.
  t = std::fmin(1.0f, std::fmax(0.0f, t));
  return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Shade(const Rgb& c, float k) { return Rgb{c.r * k, c.g * k, c.b * k}; }

// Shade can push a channel past 255, as 220 * 1.25 = 275 does; clamping stores 255 where a bare
// cast would go wrong.
uint8_t Byte(float v) { return uint8_t(std::lround(std::fmin(255.0f, std::fmax(0.0f, v)))); }

class Painter {
 public:
  Painter(Image* image, const SurfaceLook& look) : image_(image), size_(look.size), seed_(0) {
    for (int i = 0; i < 3; ++i)
      colour_[i] = Rgb{float(look.colours[i][0]), float(look.colours[i][1]), float(look.colours[i][2])};
    // The seed comes from the name, so two looks with equal colours get different grain, and
    // renaming a look changes its noise. The uint8_t cast gives the same seed whether char is
    // signed or not.
    for (char c : look.name) seed_ = seed_ * 31u + uint8_t(c);
  }
  void Put(int x, int y, const Rgb& c) {
    // There is no bounds check: x and y must lie inside the image, as they do in Paint's loops.
    uint8_t* p = image_->pixels + int64_t(y) * image_->stride + int64_t(x) * 4;
    p[0] = Byte(c.r);
    p[1] = Byte(c.g);
    p[2] = Byte(c.b);
    p[3] = 255;
  }
  // The first colour with a little of the second in patches and grain.
  Rgb Ground(int x, int y, float amount) {
    // A quarter of the side per cell gives four by four soft patches. An amount of 0 returns the
    // plain first colour.
    const float patches = Noise(x, y, size_, size_ / 4 > 0 ? size_ / 4 : 1, seed_);
    const float grain = Hash(x, y, seed_ + 1);
    return Mix(colour_[0], colour_[1], amount * (0.65f * patches + 0.35f * grain));
  }
  void Paint(const std::string& pattern);

 private:
  // Fractions of the square.
  bool In(float u, float v, float u0, float v0, float u1, float v1) { return u >= u0 && u < u1 && v >= v0 && v < v1; }
  // Returns `wall` unchanged outside the frame, so calls can be chained, each adding one window to
  // the colour so far.
  Rgb Window(float u, float v, float u0, float v0, float u1, float v1, const Rgb& wall) {
    const float frame = 0.025f;
    if (!In(u, v, u0 - frame, v0 - frame, u1 + frame, v1 + frame)) return wall;
    if (!In(u, v, u0, v0, u1, v1)) return Rgb{235, 235, 228};
    const float mid = (u0 + u1) / 2.0f;
    // A bar down the middle splits the window into two panes.
    if (std::fabs(u - mid) < 0.008f) return Rgb{235, 235, 228};
    // Glass: lighter towards the top.
    return Mix(Shade(colour_[1], 1.25f), colour_[1], (v - v0) / (v1 - v0));
  }

  Image* image_;
  int size_;
  uint32_t seed_;
  Rgb colour_[3];
};

void Painter::Paint(const std::string& pattern) {
  const int n = size_;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Pixel centres as fractions, so the layouts below look alike at every size.
      const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
      Rgb c;
      if (pattern == "speckle") {
        c = Ground(x, y, 1.0f);
      } else if (pattern == "lane") {
        // Half of a dashed centre line on the left edge: the lane beside
        // draws the other half.
        const bool dash = x < (n / 32 > 1 ? n / 32 : 1) && v >= 0.2f && v < 0.7f;
        c = dash ? colour_[2] : Ground(x, y, 1.0f);
      } else if (pattern == "slabs") {
        const int half = n / 2;
        // One-pixel joints at 0 and at half. The joint at 0 also separates this square from the
        // one before it.
        const bool joint = x % half == 0 || y % half == 0;
        // One hash per slab, not per pixel, gives each slab its own tone between 0.96 and 1.04.
        c = joint ? colour_[1] : Shade(Ground(x, y, 0.25f), 0.96f + 0.08f * Hash(x / half, y / half, seed_ + 2));
      } else if (pattern == "cobbles") {
        const int cell = n / 8 > 2 ? n / 8 : 2;
        const int row = y / cell;
        // Odd rows move by half a stone. At n = 512 a stone is 64 pixels and the shift 32.
        const int shifted = x + (row % 2) * cell / 2;
        const int cx = shifted % cell, cy = y % cell;
        const float dx = (cx + 0.5f) / cell - 0.5f, dy = (cy + 0.5f) / cell - 0.5f;
        // Each stone is a disc of radius about 0.45 of its cell; the rest is joint.
        const bool joint = dx * dx + dy * dy > 0.2f;
        // The % 8 joins the halves of a stone cut by the edge: at n = 512, shifted 512 to 543
        // gives stone 8, which takes the tone of stone 0.
        const float tone = 0.85f + 0.3f * Hash(shifted / cell % 8, row, seed_ + 3);
        // Lightens towards the upper left and darkens towards the lower right, which makes the
        // stones look round.
        c = joint ? colour_[1] : Shade(colour_[0], tone - 0.15f * (dx + dy));
      } else if (pattern == "stripes") {
        // Cuts the width into eighths and takes the odd ones, giving four bands.
        const bool band = int(u * 8.0f) % 2 == 1;
        c = band ? Ground(x, y, 0.0f) : colour_[0];
        if (band) c = Mix(colour_[1], colour_[0], 0.1f * Hash(x, y, seed_));
        else c = Mix(colour_[0], Shade(colour_[0], 0.9f), Hash(x, y, seed_));
      } else if (pattern == "tiles") {
        const int rowHeight = n / 8 > 1 ? n / 8 : 1;
        const int row = y / rowHeight;
        const int tileWidth = rowHeight * 3 / 2 > 1 ? rowHeight * 3 / 2 : 2;
        const int shifted = x + (row % 2) * tileWidth / 2;
        const bool edge = y % rowHeight >= rowHeight - 2 || shifted % tileWidth == 0;
        const float tone = 0.9f + 0.2f * Hash(shifted / tileWidth, row, seed_ + 4);
        // Each row of tiles brightens downwards from 0.85 of its tone, then meets the edge colour
        // at its foot.
        c = edge ? colour_[1] : Shade(colour_[0], tone * (0.85f + 0.15f * float(y % rowHeight) / rowHeight));
      } else if (pattern == "wall") {
        const Rgb plaster = Ground(x, y, 0.0f);
        const Rgb grain = Mix(plaster, Shade(plaster, 0.92f), Hash(x, y, seed_));
        // Left half: two windows; right half: a window and the door.
        c = grain;
        if (u < 0.5f) {
          // The second call gets the first one's result, so both windows survive.
          c = Window(u, v, 0.07f, 0.22f, 0.2f, 0.5f, c);
          c = Window(u, v, 0.3f, 0.22f, 0.43f, 0.5f, c);
        } else {
          c = Window(u, v, 0.57f, 0.22f, 0.7f, 0.5f, c);
          // The larger rectangle is the door's frame; the inner one replaces it with the third
          // colour except for a thin rim.
          if (In(u, v, 0.78f, 0.45f, 0.92f, 1.0f)) c = In(u, v, 0.8f, 0.47f, 0.9f, 1.0f) ? colour_[2] : Rgb{240, 240, 235};
        }
        if (v > 0.94f) c = Shade(grain, 0.7f);  // the plinth
      } else if (pattern == "shopfront") {
        c = Mix(colour_[0], Shade(colour_[0], 0.9f), Hash(x, y, seed_));
        if (v < 0.22f) c = Mix(Rgb{250, 250, 245}, colour_[0], 0.15f);  // the sign board
        // Must follow the sign board, which would otherwise cover this darker panel inside it.
        if (In(u, v, 0.08f, 0.04f, 0.92f, 0.18f)) c = Shade(colour_[0], 0.8f);
        c = Window(u, v, 0.06f, 0.32f, 0.6f, 0.92f, c);
        if (In(u, v, 0.68f, 0.32f, 0.92f, 1.0f)) c = In(u, v, 0.7f, 0.34f, 0.9f, 1.0f) ? colour_[2] : Rgb{240, 240, 235};
      } else if (pattern == "water") {
        const float k = 2.0f * float(M_PI);
        // u and v have whole-number factors, so both waves complete full periods across the square
        // and meet themselves at its edges. The sum stays between 0 and 1.
        const float w = 0.5f + 0.25f * std::sin(k * (2 * u + v)) + 0.25f * std::sin(k * (3 * v - u) + 1.3f);
        c = Mix(colour_[0], colour_[1], w * 0.8f + 0.2f * Hash(x, y, seed_));
      } else if (pattern == "poster") {
        c = Mix(colour_[0], Shade(colour_[0], 0.9f), v);
        const float dx = u - 0.32f, dy = v - 0.45f;
        // A disc of radius about 0.245. Its lowest point, near v = 0.695, stays above the band
        // that starts at 0.8.
        if (dx * dx + dy * dy < 0.06f) c = colour_[1];
        if (In(u, v, 0.58f, 0.25f, 0.94f, 0.35f) || In(u, v, 0.58f, 0.45f, 0.88f, 0.52f) ||
            In(u, v, 0.58f, 0.6f, 0.92f, 0.67f))
          c = Rgb{250, 250, 250};
        if (v > 0.8f) c = colour_[2];
        // The border comes last so that it also runs over the ends of the band.
        if (u < 0.03f || u > 0.97f || v < 0.04f || v > 0.96f) c = Rgb{245, 245, 240};
      }
      Put(x, y, c);
    }
}

}  // namespace

bool ReadSurfaceLooks(const std::string& path, std::vector<SurfaceLook>* looks, std::string* error) {
  std::string text, reason;
  if (!ReadNamedFile(path, platform::kToolInputLimit, &text, &reason)) {
    *error = path + " " + reason;
    return false;
  }
  // The path goes along only to name the file in messages.
  return ParseSurfaceLooks(text, path, looks, error);
}

// Appends to *looks as lines pass. On failure the looks before the bad line are still in it, so a
// caller should go by the return value.
bool ParseSurfaceLooks(const std::string& text, const std::string& path, std::vector<SurfaceLook>* looks,
                       std::string* error) {
  std::istringstream in(text);
  std::set<std::string> names;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    SurfaceLook look;
    // A line that is blank, or holds just a comment, is skipped but still counted, so messages
    // give the file's own line numbers.
    if (!(words >> look.name)) continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    std::string size;
    if (!(words >> look.pattern >> size)) {
      *error = where + "expected NAME PATTERN SIZE R,G,B R,G,B [R,G,B]";
      return false;
    }
    auto pattern = kPatterns.find(look.pattern);
    if (pattern == kPatterns.end()) {
      *error = where + "unknown pattern \"" + look.pattern + "\"";
      return false;
    }
    char* end = nullptr;
    const long side = std::strtol(size.c_str(), &end, 10);
    // A power of two has a single bit set: 64 & 63 is 0, while 96 & 95 is 64 and is refused.
    if (*end != '\0' || side < 8 || side > 512 || (side & (side - 1)) != 0) {
      *error = where + "the size must be a power of two from 8 to 512";
      return false;
    }
    look.size = int(side);
    std::string colour;
    while (words >> colour) {
      // The count is tested first, so a fourth colour is refused before it could index past the
      // array.
      if (look.colourCount == 3 || !ParseColour(colour, look.colours[look.colourCount])) {
        *error = where + "expected at most three colours R,G,B";
        return false;
      }
      ++look.colourCount;
    }
    // More colours than the pattern needs, up to three, are accepted.
    if (look.colourCount < pattern->second) {
      *error = where + "the pattern \"" + look.pattern + "\" needs " + std::to_string(pattern->second) + " colours";
      return false;
    }
    // The name becomes OUTDIR/NAME.png: nothing may lead outside OUTDIR.
    if (!platform::PlainFileName(look.name)) {
      *error = where + "the name \"" + look.name + "\" is not a plain file name";
      return false;
    }
    // insert reports false for a name already in the set. Without this a second texture would
    // overwrite the first one's file.
    if (look.name.size() > 31 || !names.insert(look.name).second) {
      *error = where + "the name \"" + look.name + "\" is longer than 31 characters or used twice";
      return false;
    }
    look.line = number;
    looks->push_back(look);
  }
  return true;
}

// The caller owns the result and must destroy it. The look should come from ParseSurfaceLooks: a
// pattern that Paint does not know would come out black.
Image* PaintSurface(const SurfaceLook& look) {
  Image* image = ImageCreate(look.size, look.size, 32);
  if (image == nullptr) return nullptr;
  if (ImageAllocatePixels(image) == nullptr) {
    // The image exists even though its pixels could not be had, so it is released before giving
    // up.
    ImageDestroy(image);
    return nullptr;
  }
  Painter painter(image, look);
  painter.Paint(look.pattern);
  return image;
}

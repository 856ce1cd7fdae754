// Pictures painted from a text description: the game's icon sheets, its
// poster and the frames of its movies are written as readable lines of
// shapes (rectangles, ellipses, rings, arcs, polygons, lines, gradients,
// text, and other descriptions placed and scaled), and painted here into
// an RGBA canvas with 4 x 4 samples a pixel. A description is animated by
// numbers written "A~B" (A on the first frame, B on the last) and by lines
// shown only on some frames ("@F" or "@F-G"). The file format is described
// in tools/imgpaint/README.md.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace imgpaint {

// Sides above this are refused, so a description cannot ask for more
// memory than a texture of the game could use.
constexpr int32_t kMaxSide = 4096;

// Straight (not premultiplied) RGBA, row after row, top row first.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;
};

struct PaintOptions {
  std::string regularFont;  // TrueType files for text; empty: text is refused
  std::string boldFont;
  int32_t frame = 0;   // 0-based
  int32_t frames = 1;  // at least 1
  int32_t maxSide = kMaxSide;  // the largest side a description may ask for
  // Reads a used file whole; false when it cannot. Defaults to the disk.
  std::function<bool(const std::string& path, std::string* text)> readFile;
};

// Paints the description `text`, read from `path` (which names it in
// errors and anchors the files it uses). False with "FILE:LINE: message"
// in *error on the first fault; the picture is then unspecified.
bool PaintDescription(const std::string& path, const std::string& text, const PaintOptions& options,
                      Picture* picture, std::string* error);

// The same from a file on disk (or through options.readFile).
bool PaintFile(const std::string& path, const PaintOptions& options, Picture* picture, std::string* error);

}  // namespace imgpaint

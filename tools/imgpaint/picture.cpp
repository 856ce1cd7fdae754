// The description reader and the painter of imgpaint: lines are read and
// painted one by one onto a premultiplied float canvas, every shape with
// 4 x 4 samples a pixel, so that edges are smooth and the same lines give
// the same bytes.
#include "tools/imgpaint/picture.h"
#include "base/data_report.h"
#include "base/named_file.h"
#include "platform/files/regular_file.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

namespace imgpaint {
namespace {

// The stack that Use checks also holds the top file, so the 17th entry is the last one allowed:
// the top file and 16 below it.
constexpr int kMaxDepth = 16;     // files used below the top one, nested
// The largest magnitude a description may write, and the outer clip box. Fill relies on that box
// when it turns edges into int32_t, and Text relies on it to keep its pen small in 26.6 units.
constexpr double kMaxCoordinate = 1.0e5;
constexpr int kSamples = 4;       // a side; 16 samples a pixel

// Blend does the multiplying by alpha, so a colour must not be premultiplied before it gets there.
struct Colour {
  double r = 0, g = 0, b = 0, a = 0;  // 0 to 1, straight
};

struct Canvas {
  int32_t width = 0, height = 0;
  // Four floats a pixel, row after row from the top; the top file's size line allocates them as
  // zeros, which is fully transparent.
  std::vector<float> px;  // premultiplied r, g, b, a

  // Paints c over what is there, its alpha scaled by coverage. Opaque red at coverage 0.5 on an
  // empty pixel leaves (0.5, 0, 0, 0.5). There is no bounds check, so the caller must keep x and y
  // on the canvas.
  void Blend(int32_t x, int32_t y, const Colour& c, double coverage) {
    const double a = c.a * coverage;
    if (a <= 0.0) return;
    float* p = &px[(static_cast<size_t>(y) * width + x) * 4];
    const double keep = 1.0 - a;
    p[0] = static_cast<float>(c.r * a + p[0] * keep);
    p[1] = static_cast<float>(c.g * a + p[1] * keep);
    p[2] = static_cast<float>(c.b * a + p[2] * keep);
    p[3] = static_cast<float>(a + p[3] * keep);
  }
};

// Where a file's coordinates land on the canvas, and the box (canvas
// units) it may paint in: a used file paints only inside its own size.
struct Place {
  // A file's unit u lands at offset + s * u on the canvas; the defaults map the top file's units
  // straight to pixels.
  double ox = 0, oy = 0, s = 1;
  // These edges are canvas units, not the file's own. Paint narrows them at the size line and Use
  // copies them inward, so a nested file cannot reach outside the files around it.
  double clipX0 = -kMaxCoordinate, clipY0 = -kMaxCoordinate, clipX1 = kMaxCoordinate, clipY1 = kMaxCoordinate;
  // Half-open: the left and top edges belong to the box, the right and bottom do not, so two boxes
  // that share an edge share no sample.
  bool Clips(double x, double y) const { return x < clipX0 || x >= clipX1 || y < clipY0 || y >= clipY1; }
  double X(double x) const { return ox + s * x; }
  double Y(double y) const { return oy + s * y; }
};

// Opened fonts, keyed by file name and shared by the top description and the files it uses, so a
// font is read and opened once per picture.
struct Fonts {
  FT_Library library = nullptr;
  std::map<std::string, FT_Face> faces;
  // FreeType reads a memory face from this buffer without copying it. A map does not move its
  // elements when another font is added, so the pointers FreeType holds stay good.
  std::map<std::string, std::vector<uint8_t>> bytes;  // each face's file, kept while it is open
  // Faces must go before the library that made them. The destructor's body runs before the members
  // are destroyed, so the font bytes still exist while the faces close.
  ~Fonts() {
    for (auto& f : faces) FT_Done_Face(f.second);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

// The state of one PaintDescription call. Nested painters share it by pointer, so they draw on one
// canvas, use one font cache and see one stack. The options belong to the caller and must outlive
// it.
struct Context {
  const PaintOptions* options;
  Canvas canvas;
  Fonts fonts;
  std::vector<std::string> stack;  // files being painted, outermost first
};

// Keeps the trailing slash so that a relative name can be appended directly: "a/b.txt" gives "a/",
// and "b.txt" gives an empty folder.
std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A file named by a description, or by the caller's reader: false with
// what follows its name when it does not read.
bool ReadFile(const PaintOptions& options, const std::string& path, std::string* text, std::string* reason) {
  // Without a reader from the caller, the file system is used with the tools' input limit. A
  // caller's reader gives no reason of its own, so its failure is reported as unreadable.
  if (!options.readFile) return ReadNamedFile(path, platform::kToolInputLimit, text, reason);
  if (options.readFile(path, text)) return true;
  *reason = InputProblemReason(platform::FileProblem::kUnreadable, 0);
  return false;
}

// ---- one line ---------------------------------------------------------------

struct Line {
  std::vector<std::string> words;
  // Runs parallel to words; entries must be added and erased in both together. It lets the
  // commands tell the text "12" from the number 12.
  std::vector<bool> quoted;
};

// Cuts a line at blanks, with quoted texts kept whole. A quote also ends a bare word, so ab"cd"
// gives two words. A quoted word may be empty; a bare one has at least one character, which Paint
// relies on when it looks at the first.
bool SplitLine(const std::string& text, Line* line, std::string* why) {
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '"') {
      std::string word;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        char d = text[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\' && i < text.size() && (text[i] == '"' || text[i] == '\\')) d = text[i++];
        word += d;
      }
      if (!closed) {
        *why = "a quoted text is not closed";
        return false;
      }
      line->words.push_back(word);
      line->quoted.push_back(true);
      continue;
    }
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '"') ++i;
    line->words.push_back(text.substr(start, i - start));
    line->quoted.push_back(false);
  }
  return true;
}

// Takes the text only if strtod consumes the whole of it and the value is within the coordinate
// limit. The character test also refuses exponents, so 1e3 is not a number here. On failure *out
// is left alone.
bool ParsePlain(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v) || std::fabs(v) > kMaxCoordinate) return false;
  // strtod also takes hexadecimal, infinities and NaN; only decimals here.
  for (char c : text)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.')) return false;
  *out = v;
  return true;
}

// A number, or "A~B" moving from A on the first frame to B on the last.
bool ParseNumber(const std::string& text, const PaintOptions& o, double* out) {
  // Without a tilde this is a plain number. A second tilde would end up in B's part, where
  // ParsePlain refuses it.
  const size_t tilde = text.find('~');
  if (tilde == std::string::npos) return ParsePlain(text, out);
  double a, b;
  if (!ParsePlain(text.substr(0, tilde), &a) || !ParsePlain(text.substr(tilde + 1), &b)) return false;
  // The frame counts from 0: with 5 frames, frame 2 gives t = 2 / 4, so 10~20 is 15. A single
  // frame has no span to divide by and stays at A.
  const double t = o.frames > 1 ? static_cast<double>(o.frame) / (o.frames - 1) : 0.0;
  *out = a + (b - a) * t;
  return true;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads two hex digits per channel; alpha keeps its preset 255 when only six digits are given. The
// length test makes the pairs come out even, so text[k + 2] is always inside the text. #FF800040
// gives 255, 128, 0 and 64, each divided by 255.
bool ParseColourLiteral(const std::string& text, Colour* out) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return false;
  int v[4] = {0, 0, 0, 255};
  for (size_t k = 0; k + 1 < text.size(); k += 2) {
    const int hi = Hex(text[k + 1]), lo = Hex(text[k + 2]);
    if (hi < 0 || lo < 0) return false;
    v[k / 2] = hi * 16 + lo;
  }
  *out = Colour{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3] / 255.0};
  return true;
}

// ---- shapes -----------------------------------------------------------------

// Paints every pixel of the box [x0, x1) x [y0, y1) (canvas units, clipped
// to the canvas) with the share of its samples that `inside` accepts.
template <typename Inside, typename ColourAt>
void Fill(Canvas* canvas, const Place& place, double x0, double y0, double x1, double y1, Inside inside,
          ColourAt colourAt) {
  // Cutting the box to the clip edges first bounds the values, so the conversions to int32_t below
  // cannot overflow. A box with nothing left returns here.
  x0 = std::max(x0, place.clipX0);
  y0 = std::max(y0, place.clipY0);
  x1 = std::min(x1, place.clipX1);
  y1 = std::min(y1, place.clipY1);
  if (x1 <= x0 || y1 <= y0) return;
  // Rounding outward keeps the pixels that are only partly covered. A box from x = 1.5 to 3 visits
  // pixels 1 and 2; in pixel 1 the sample columns at 1.625 and 1.875 are inside, giving coverage 8
  // / 16.
  const int32_t left = std::max(0, static_cast<int32_t>(std::floor(x0)));
  const int32_t top = std::max(0, static_cast<int32_t>(std::floor(y0)));
  const int32_t right = std::min(canvas->width, static_cast<int32_t>(std::ceil(x1)));
  const int32_t bottom = std::min(canvas->height, static_cast<int32_t>(std::ceil(y1)));
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
        {
          const double px = x + (sx + 0.5) / kSamples, py = y + (sy + 0.5) / kSamples;
          // The clip is tested again per sample because a scaled file's edge can fall inside a
          // pixel that the outward rounding let in.
          if (!place.Clips(px, py) && inside(px, py)) ++hits;
        }
      // The colour is taken once, at the pixel's centre; the samples decide coverage alone.
      // Blending once with the share of hits avoids stacking 16 partial layers.
      if (hits > 0) canvas->Blend(x, y, colourAt(x + 0.5, y + 0.5), hits / double(kSamples * kSamples));
    }
}

bool InEllipse(double x, double y, double cx, double cy, double rx, double ry) {
  // A radius of zero or less holds no point, which also keeps the division sound. Rings depend on
  // this: when the thickness reaches the radius there is no hole, and the ellipse is solid.
  if (rx <= 0 || ry <= 0) return false;
  const double dx = (x - cx) / rx, dy = (y - cy) / ry;
  return dx * dx + dy * dy <= 1.0;
}

// Even-odd rule; an edge counts when exactly one end lies above the point.
bool InPolygon(double x, double y, const std::vector<double>& xs, const std::vector<double>& ys) {
  // Counts the edges that cross to the right of the point; an odd count means inside. Starting j
  // at the last point closes the outline. In a square from 0 to 4, point (1, 1) has only the edge
  // at x = 4 to its right, so it is inside.
  bool in = false;
  for (size_t i = 0, j = xs.size() - 1; i < xs.size(); j = i++) {
    // The two ends lie on different sides, so their y values differ and the division below cannot
    // be by zero. Horizontal edges drop out here.
    if ((ys[i] > y) != (ys[j] > y)) {
      const double cross = xs[j] + (y - ys[j]) * (xs[i] - xs[j]) / (ys[i] - ys[j]);
      if (x < cross) in = !in;
    }
  }
  return in;
}

// Angles in degrees from +x, growing clockwise on screen (y runs down).
bool InAngle(double x, double y, double cx, double cy, double a0, double a1) {
  // Brings the point's angle and the start into 0 to 360, then measures clockwise from the start.
  // For an arc from -90 to 0 the start is 270: a point at 0 degrees is 90 past it and accepted,
  // one at 90 degrees is 180 past it and refused.
  double a = std::atan2(y - cy, x - cx) * 180.0 / M_PI;
  if (a < 0) a += 360.0;
  double from = std::fmod(a0, 360.0);
  if (from < 0) from += 360.0;
  double d = a - from;
  if (d < 0) d += 360.0;
  return d <= a1 - a0;
}

// ---- the painter ------------------------------------------------------------

class FilePainter {
 public:
  // One painter handles one file. It keeps its own copy of the place, which the size line then
  // narrows, and borrows the context.
  FilePainter(Context* context, std::string path, const Place& place)
      : c_(context), path_(std::move(path)), place_(place) {}

  bool Paint(const std::string& text, bool top, std::string* error);

 private:
  // Stores the message with the file and line and returns false, so a check can end with return
  // Fail(...). Paint hands the stored message out.
  bool Fail(const std::string& message) {
    error_ = path_ + ":" + std::to_string(lineNumber_) + ": " + message;
    return false;
  }
  // Counts the values after the command word. It has to pass before Number, Length or ColourOf is
  // called, since they index words unchecked.
  bool Count(const Line& l, size_t low, size_t high) {
    const size_t n = l.words.size() - 1;
    if (n < low || n > high) {
      const std::string want = low == high ? std::to_string(low) : std::to_string(low) + " to " + std::to_string(high);
      return Fail(l.words[0] + " takes " + want + " values, not " + std::to_string(n));
    }
    return true;
  }
  bool Number(const Line& l, size_t i, double* out) {
    if (l.quoted[i] || !ParseNumber(l.words[i], *c_->options, out))
      return Fail("\"" + l.words[i] + "\" is not a number (or A~B)");
    return true;
  }
  // Zero is accepted. For A~B the test sees the value on the current frame, not both ends.
  bool Length(const Line& l, size_t i, double* out) {
    if (!Number(l, i, out)) return false;
    if (*out < 0) return Fail("\"" + l.words[i] + "\" is below 0");
    return true;
  }
  // Tries a literal, then the names this file has defined so far. The colour command refuses names
  // starting with #, so the two cannot clash.
  bool ColourOf(const Line& l, size_t i, Colour* out) {
    const std::string& w = l.words[i];
    if (!l.quoted[i] && ParseColourLiteral(w, out)) return true;
    const auto found = colours_.find(w);
    if (l.quoted[i] || found == colours_.end()) return Fail("no colour \"" + w + "\" (#RRGGBB, #RRGGBBAA or a name)");
    *out = found->second;
    return true;
  }
  bool Command(const Line& l);
  bool Text(const Line& l);
  bool Use(const Line& l);

  Context* c_;
  std::string path_;
  Place place_;
  int lineNumber_ = 0;
  double width_ = 0, height_ = 0;  // this file's own size
  // Names belong to one file: a used file neither sees its user's colours nor adds to them.
  std::map<std::string, Colour> colours_;
  std::string error_;
};

// Runs the lines in order and stops at the first fault. The size line must come first, because it
// sets the clip box and, for the top file, allocates the canvas that the other commands paint on.
bool FilePainter::Paint(const std::string& text, bool top, std::string* error) {
  size_t at = 0;
  bool sized = false;
  bool ok = true;
  while (ok && at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string raw = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber_;
    const size_t first = raw.find_first_not_of(" \t\r");
    // A # starts a comment only at the beginning of a line; further on it is the start of a
    // colour.
    if (first == std::string::npos || raw[first] == '#') continue;
    Line line;
    std::string why;
    if (!SplitLine(raw, &line, &why)) {
      ok = Fail(why);
      break;
    }
    // "@F" or "@F-G": only on those frames (from 1).
    if (!line.quoted[0] && line.words[0][0] == '@') {
      const std::string range = line.words[0].substr(1);
      const size_t dash = range.find('-');
      char* e1 = nullptr;
      char* e2 = nullptr;
      // The number must stop exactly at the dash, or at the end when there is no dash. "@2-5"
      // gives from 2 and to 5; "@3" gives 3 for both; "@-3" fails because strtol reads a negative
      // number.
      const long from = std::strtol(range.c_str(), &e1, 10);
      long to = from;
      bool good = e1 != range.c_str() && from >= 1;
      if (dash != std::string::npos) {
        to = std::strtol(range.c_str() + dash + 1, &e2, 10);
        good = good && e1 == range.c_str() + dash && e2 == range.c_str() + range.size() && e2 != range.c_str() + dash + 1;
      } else {
        good = good && e1 == range.c_str() + range.size();
      }
      if (!good || to < from) {
        ok = Fail("\"" + line.words[0] + "\" is not a frame range (@F or @F-G, from 1)");
        break;
      }
      // With the range removed, the command is word 0 again, as Count and the commands expect.
      line.words.erase(line.words.begin());
      line.quoted.erase(line.quoted.begin());
      if (line.words.empty()) {
        ok = Fail("a frame range with no command");
        break;
      }
      const long frame = c_->options->frame + 1;
      if (frame < from || frame > to) {
        // Skipping a size line on this frame would leave the file without a size, so it is a fault
        // rather than a skip.
        if (line.words[0] == "size") {
          ok = Fail("size cannot depend on the frame");
          break;
        }
        // The skipped command is not checked further: a mistake in its values shows up on the
        // frames that run it.
        continue;
      }
    }
    if (line.quoted[0]) {
      ok = Fail("a line starts with a command, not a quoted text");
      break;
    }
    if (!sized) {
      if (line.words[0] != "size") {
        ok = Fail("the first command must be size W H");
        break;
      }
      if (line.words.size() != 3) {
        ok = Fail("size takes 2 values");
        break;
      }
      // Sizes are read with strtol, not Number, so fractions and A~B are refused.
      char* e = nullptr;
      const long w = std::strtol(line.words[1].c_str(), &e, 10);
      const bool wGood = !line.quoted[1] && *e == '\0' && e != line.words[1].c_str();
      const long h = std::strtol(line.words[2].c_str(), &e, 10);
      const bool hGood = !line.quoted[2] && *e == '\0' && e != line.words[2].c_str();
      const long most = std::min(kMaxSide, c_->options->maxSide);
      if (!wGood || !hGood || w < 1 || h < 1 || w > most || h > most) {
        ok = Fail("size must be two whole numbers from 1 to " + std::to_string(most));
        break;
      }
      width_ = static_cast<double>(w);
      height_ = static_cast<double>(h);
      sized = true;
      // Meets the file's own box, in canvas units, with the box it inherited. A file of width 20
      // placed at 10 with scale 2 is cut to x from 10 to 50, or less if its user's box is smaller.
      place_.clipX0 = std::max(place_.clipX0, place_.X(0));
      place_.clipY0 = std::max(place_.clipY0, place_.Y(0));
      place_.clipX1 = std::min(place_.clipX1, place_.X(width_));
      place_.clipY1 = std::min(place_.clipY1, place_.Y(height_));
      // A used file paints onto the canvas already there; allocating again would wipe what its
      // users have painted.
      if (top) {
        c_->canvas.width = static_cast<int32_t>(w);
        c_->canvas.height = static_cast<int32_t>(h);
        c_->canvas.px.assign(static_cast<size_t>(w) * h * 4, 0.0f);
      }
      continue;
    }
    if (line.words[0] == "size") {
      ok = Fail("size is given twice");
      break;
    }
    ok = Command(line);
  }
  if (ok && !sized) {
    lineNumber_ = std::max(1, lineNumber_ - 1);
    ok = Fail("no size line");
  }
  if (!ok) *error = error_;
  return ok;
}

// Checks all the values of a command before painting its shape, so a faulty line leaves no part of
// that shape. Coordinates become canvas units here, and Fill does the clipping.
bool FilePainter::Command(const Line& l) {
  const std::string& name = l.words[0];
  Canvas* canvas = &c_->canvas;
  const Place& p = place_;
  if (name == "colour") {
    if (!Count(l, 2, 2)) return false;
    Colour colour;
    if (l.quoted[1] || l.words[1].empty() || l.words[1][0] == '#') return Fail("a colour's name may not start with #");
    if (!ParseColourLiteral(l.words[2], &colour)) return Fail("\"" + l.words[2] + "\" is not #RRGGBB or #RRGGBBAA");
    // Defining a name again replaces it for the lines below; shapes already painted keep the old
    // colour.
    colours_[l.words[1]] = colour;
    return true;
  }
  if (name == "fill") {
    Colour colour;
    if (!Count(l, 1, 1) || !ColourOf(l, 1, &colour)) return false;
    // This covers the file's own size, so in a used file it fills that file's box and not the
    // whole canvas.
    const double x0 = p.X(0), y0 = p.Y(0), x1 = p.X(width_), y1 = p.Y(height_);
    Fill(canvas, p, x0, y0, x1, y1, [&](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; },
         [&](double, double) { return colour; });
    return true;
  }
  if (name == "rect" || name == "frame" || name == "roundrect" || name == "gradient") {
    const bool frame = name == "frame", round = name == "roundrect", gradient = name == "gradient";
    const size_t values = gradient ? 7 : (frame || round) ? 6 : 5;
    if (!Count(l, values, values)) return false;
    double x, y, w, h, t = 0;
    Colour colour, second;
    if (!Number(l, 1, &x) || !Number(l, 2, &y) || !Length(l, 3, &w) || !Length(l, 4, &h)) return false;
    if ((frame || round) && !Length(l, 5, &t)) return false;
    // The colour is the last value, except that a gradient ends with two colours and a direction:
    // its first colour is at 7 - 2 = 5.
    if (!ColourOf(l, values - (gradient ? 2 : 0), &colour)) return false;
    bool down = true;
    if (gradient) {
      if (!ColourOf(l, 6, &second)) return false;
      if (l.words[7] != "down" && l.words[7] != "across") return Fail("a gradient runs down or across");
      down = l.words[7] == "down";
    }
    const double x0 = p.X(x), y0 = p.Y(y), x1 = p.X(x + w), y1 = p.Y(y + h), ts = t * p.s;
    auto inRect = [=](double px, double py) { return px >= x0 && px < x1 && py >= y0 && py < y1; };
    auto plain = [&](double, double) { return colour; };
    if (frame) {
      Fill(canvas, p, x0, y0, x1, y1,
           [=](double px, double py) {
             // Inside the rectangle but not in the inner one. With width 10 and thickness 2 the
             // hole runs from 2 to 8; once the thickness reaches half a side there is no hole and
             // the frame is solid.
             return inRect(px, py) && !(px >= x0 + ts && px < x1 - ts && py >= y0 + ts && py < y1 - ts);
           },
           plain);
    } else if (round) {
      // Limiting the radius to half the shorter side keeps the low bound of the clamps below from
      // passing the high one.
      const double r = std::min(ts, std::min(x1 - x0, y1 - y0) / 2);
      Fill(canvas, p, x0, y0, x1, y1,
           [=](double px, double py) {
             if (!inRect(px, py)) return false;
             // Finds the nearest point of the rectangle shrunk by r and accepts samples within r
             // of it. In a box from 0 to 20 with r = 4, (1, 1) clamps to (4, 4) and its squared
             // distance 18 exceeds 16, so the corner is cut.
             const double cx = std::clamp(px, x0 + r, x1 - r), cy = std::clamp(py, y0 + r, y1 - r);
             return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
           },
           plain);
    } else if (gradient) {
      Fill(canvas, p, x0, y0, x1, y1, inRect, [&](double px, double py) {
        const double span = down ? y1 - y0 : x1 - x0;
        double t01 = span > 0 ? ((down ? py - y0 : px - x0) / span) : 0.0;
        // A pixel's centre can lie just outside a box with fractional edges, which would push the
        // mix beyond the two colours.
        t01 = std::clamp(t01, 0.0, 1.0);
        return Colour{colour.r + (second.r - colour.r) * t01, colour.g + (second.g - colour.g) * t01,
                      colour.b + (second.b - colour.b) * t01, colour.a + (second.a - colour.a) * t01};
      });
    } else {
      Fill(canvas, p, x0, y0, x1, y1, inRect, plain);
    }
    return true;
  }
  if (name == "ellipse" || name == "ring" || name == "arc") {
    // An ellipse takes centre, radii and colour; a ring adds a thickness before the colour; an arc
    // adds the thickness and two angles. The count of values then tells the three apart.
    const size_t values = name == "ellipse" ? 5 : name == "ring" ? 6 : 8;
    if (!Count(l, values, values)) return false;
    double cx, cy, rx, ry, t = 0, a0 = 0, a1 = 360;
    Colour colour;
    if (!Number(l, 1, &cx) || !Number(l, 2, &cy) || !Length(l, 3, &rx) || !Length(l, 4, &ry)) return false;
    if (values >= 6 && !Length(l, 5, &t)) return false;
    if (values == 8) {
      if (!Number(l, 6, &a0) || !Number(l, 7, &a1)) return false;
      // InAngle measures at most one turn from the start, so a longer span has no meaning there.
      if (a1 < a0 || a1 - a0 > 360) return Fail("an arc runs from A0 to A1 with A0 <= A1 <= A0 + 360");
    }
    if (!ColourOf(l, values, &colour)) return false;
    const double X = p.X(cx), Y = p.Y(cy), RX = rx * p.s, RY = ry * p.s, T = t * p.s;
    const bool hollow = values >= 6, angled = values == 8;
    Fill(canvas, p, X - RX, Y - RY, X + RX, Y + RY,
         [=](double px, double py) {
           if (!InEllipse(px, py, X, Y, RX, RY)) return false;
           if (hollow && InEllipse(px, py, X, Y, RX - T, RY - T)) return false;
           return !angled || InAngle(px, py, X, Y, a0, a1);
         },
         [&](double, double) { return colour; });
    return true;
  }
  if (name == "polygon" || name == "line") {
    const bool line = name == "line";
    if (line && !Count(l, 6, 6)) return false;
    // The words are the command, the colour and the pairs, so three points make 2 + 6 = 8.
    if (!line && (l.words.size() < 8 || (l.words.size() - 2) % 2 != 0))
      return Fail("polygon takes a colour and at least 3 points (X Y pairs)");
    Colour colour;
    std::vector<double> xs, ys;
    if (line) {
      double x1, y1, x2, y2, t;
      if (!Number(l, 1, &x1) || !Number(l, 2, &y1) || !Number(l, 3, &x2) || !Number(l, 4, &y2) ||
          !Length(l, 5, &t) || !ColourOf(l, 6, &colour))
        return false;
      const double len = std::hypot(x2 - x1, y2 - y1);
      // Returning here also keeps the division by len below from being by zero.
      if (len == 0 || t == 0) return true;
      // Half the thickness at right angles to the line. From (0, 0) to (10, 0) with thickness 2
      // the offset is (0, 1), giving corners (0, 1), (10, 1), (10, -1) and (0, -1): the ends are
      // square and stop at the given points. The corners go round the outline so that its sides do
      // not cross.
      const double nx = -(y2 - y1) / len * t / 2, ny = (x2 - x1) / len * t / 2;
      const double px[4] = {x1 + nx, x2 + nx, x2 - nx, x1 - nx}, py[4] = {y1 + ny, y2 + ny, y2 - ny, y1 - ny};
      for (int k = 0; k < 4; ++k) {
        xs.push_back(p.X(px[k]));
        ys.push_back(p.Y(py[k]));
      }
    } else {
      if (!ColourOf(l, 1, &colour)) return false;
      for (size_t i = 2; i + 1 < l.words.size(); i += 2) {
        double x, y;
        if (!Number(l, i, &x) || !Number(l, i + 1, &y)) return false;
        xs.push_back(p.X(x));
        ys.push_back(p.Y(y));
      }
    }
    const auto [minX, maxX] = std::minmax_element(xs.begin(), xs.end());
    const auto [minY, maxY] = std::minmax_element(ys.begin(), ys.end());
    Fill(canvas, p, *minX, *minY, *maxX, *maxY, [&](double x, double y) { return InPolygon(x, y, xs, ys); },
         [&](double, double) { return colour; });
    return true;
  }
  if (name == "text") return Text(l);
  if (name == "use") return Use(l);
  return Fail("no command \"" + name + "\"");
}

// text X Y SIZE COLOUR left|centre|right regular|bold "TEXT": Y is the top
// of the line, SIZE its height in pixels.
bool FilePainter::Text(const Line& l) {
  // Measures the text first, because alignment needs its full width, then renders it glyph by
  // glyph at the pen.
  if (!Count(l, 7, 7)) return false;
  double x, y, size;
  Colour colour;
  if (!Number(l, 1, &x) || !Number(l, 2, &y) || !Length(l, 3, &size) || !ColourOf(l, 4, &colour)) return false;
  const std::string& align = l.words[5];
  if (align != "left" && align != "centre" && align != "right") return Fail("text is aligned left, centre or right");
  const std::string& weight = l.words[6];
  if (weight != "regular" && weight != "bold") return Fail("text is regular or bold");
  if (!l.quoted[7]) return Fail("the text goes between quotes");
  const std::string& file = weight == "bold" ? c_->options->boldFont : c_->options->regularFont;
  if (file.empty()) return Fail("no " + weight + " font was given for text");
  Fonts& fonts = c_->fonts;
  // FreeType starts with the first text painted; a description without text needs no fonts.
  if (fonts.library == nullptr && FT_Init_FreeType(&fonts.library) != 0) return Fail("FreeType did not start");
  FT_Face face = nullptr;
  const auto found = fonts.faces.find(file);
  if (found != fonts.faces.end()) {
    face = found->second;
  } else {
    // Read as every input is (a regular file within the limit), and handed
    // to FreeType from memory: a pipe or a device would hold it for ever.
    std::vector<uint8_t>& bytes = fonts.bytes[file];
    std::string reason;
    if (!ReadNamedFile(file, platform::kToolInputLimit, &bytes, &reason)) return Fail("the font " + file + " " + reason);
    if (FT_New_Memory_Face(fonts.library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0)
      return Fail("the font " + file + " " + DataProblemReason(DataProblem::kNotFormat, "not a font FreeType reads"));
    fonts.faces[file] = face;
  }
  const double scaled = size * place_.s;
  // From 0.5 upward lround gives at least 1 pixel. Written as a negated range, the test would
  // refuse a NaN too.
  if (!(scaled >= 0.5 && scaled <= kMaxSide)) return Fail("text size out of range");
  const long pixels = std::lround(scaled);
  // The cached face keeps the size of the last text that used it, so the size is set for each
  // text. A width of 0 means the same as the height.
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) return Fail("the font has no such size");
  // Characters are single bytes, read as Latin-1.
  const std::string& text = l.words[7];
  long advance = 0;  // 26.6
  for (unsigned char ch : text) {
    // A glyph that does not load is left out of the width here and skipped again when rendering,
    // so the two passes agree.
    if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT) != 0) continue;
    advance += face->glyph->advance.x;
  }
  double penX = place_.X(x);
  // Advances are in 64ths of a pixel: dividing by 128 gives half the width. An advance of 1280 is
  // 20 pixels, so centred text moves left by 10 and right-aligned text by 20.
  if (align == "centre") penX -= advance / 128.0;
  if (align == "right") penX -= advance / 64.0;
  // Y names the top of the line while glyphs hang from the baseline, which lies one ascender
  // lower.
  const double baseline = place_.Y(y) + face->size->metrics.ascender / 64.0;
  // Text placed far outside the picture shows nothing (and its pen would
  // not fit the glyph arithmetic).
  if (std::fabs(penX) > kMaxCoordinate || std::fabs(baseline) > kMaxCoordinate) return true;
  long pen = std::lround(penX * 64);
  for (unsigned char ch : text) {
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    // Adding 32 before the shift rounds to the nearest pixel: a pen at 100 (1.56 pixels) gives 2.
    // The pen itself keeps its fraction, so rounding errors do not add up along the text.
    const int32_t left = static_cast<int32_t>((pen + 32) >> 6) + g->bitmap_left;
    const int32_t top = static_cast<int32_t>(std::lround(baseline)) - g->bitmap_top;
    for (unsigned r = 0; r < g->bitmap.rows; ++r)
      for (unsigned k = 0; k < g->bitmap.width; ++k) {
        const int32_t px = left + static_cast<int32_t>(k), py = top + static_cast<int32_t>(r);
        // Blend does not check its coordinates, so glyph pixels off the canvas must be dropped
        // here.
        if (px < 0 || py < 0 || px >= c_->canvas.width || py >= c_->canvas.height) continue;
        // Text is clipped by whole pixels at their centres, unlike shapes, which are clipped per
        // sample.
        if (place_.Clips(px + 0.5, py + 0.5)) continue;
        // Rows are pitch bytes apart, which may be more than the width. The byte is the glyph's
        // coverage of the pixel, from 0 to 255.
        const uint8_t v = g->bitmap.buffer[static_cast<ptrdiff_t>(r) * g->bitmap.pitch + k];
        if (v != 0) c_->canvas.Blend(px, py, colour, v / 255.0);
      }
    pen += g->advance.x;
  }
  return true;
}

// use "FILE" X Y [SCALE]: paints another description with its top-left
// corner at (X, Y) of this one, its units SCALE of ours.
bool FilePainter::Use(const Line& l) {
  if (!Count(l, 3, 4)) return false;
  if (!l.quoted[1]) return Fail("the used file's name goes between quotes");
  double x, y, scale = 1;
  if (!Number(l, 2, &x) || !Number(l, 3, &y)) return false;
  if (l.words.size() == 5 && !Length(l, 4, &scale)) return false;
  if (scale == 0) return Fail("a scale of 0 paints nothing");
  const std::string& name = l.words[1];
  // A relative name starts from the folder of the file that uses it, not from the working
  // directory.
  const std::string path = !name.empty() && name[0] == '/' ? name : Folder(path_) + name;
  if (c_->stack.size() > kMaxDepth) return Fail("files used more than " + std::to_string(kMaxDepth) + " deep");
  // Compares with the files still open, so using one file twice side by side is fine. Names are
  // compared as text; a loop that spells a file differently is ended by the depth limit above.
  for (const std::string& open : c_->stack)
    if (open == path) return Fail(name + " would use itself");
  std::string text, reason;
  if (!ReadFile(*c_->options, path, &text, &reason)) return Fail(path + " " + reason);
  Place inner = place_;
  // Placement goes through this file's own: with offset 100 and scale 2, a use at 10 with scale
  // 0.5 starts at 100 + 2 * 10 = 120 and has scale 1. The copied clip box stays in force.
  inner.ox = place_.X(x);
  inner.oy = place_.Y(y);
  inner.s = place_.s * scale;
  c_->stack.push_back(path);
  FilePainter painter(c_, path, inner);
  std::string error;
  const bool ok = painter.Paint(text, false, &error);
  // Popped on success and on failure, so the stack again ends with the current file.
  c_->stack.pop_back();
  if (!ok) {
    // The inner message keeps its own file and line and gains one "used at" line per level,
    // innermost first.
    error_ = error + "\n  used at " + path_ + ":" + std::to_string(lineNumber_);
    return false;
  }
  return true;
}

}  // namespace

// Paints one frame with a fresh context, then converts the canvas to bytes. On failure the picture
// is left untouched.
bool PaintDescription(const std::string& path, const std::string& text, const PaintOptions& options,
                      Picture* picture, std::string* error) {
  // Keeps the t of A~B between 0 and 1, and its divisor above zero.
  if (options.frames < 1 || options.frame < 0 || options.frame >= options.frames) {
    *error = path + ":1: frame out of range";
    return false;
  }
  auto context = std::make_unique<Context>();
  context->options = &options;
  // The top file goes on the stack too, so a used file that names it again is caught.
  context->stack.push_back(path);
  FilePainter painter(context.get(), path, Place{});
  if (!painter.Paint(text, true, error)) return false;
  const Canvas& canvas = context->canvas;
  picture->width = canvas.width;
  picture->height = canvas.height;
  picture->rgba.assign(static_cast<size_t>(canvas.width) * canvas.height * 4, 0);
  for (size_t i = 0; i < picture->rgba.size(); i += 4) {
    const double a = std::clamp<double>(canvas.px[i + 3], 0.0, 1.0);
    // The bytes are already zero, and skipping here avoids dividing by an alpha of 0.
    if (a <= 0) continue;
    for (int k = 0; k < 3; ++k)
      picture->rgba[i + k] = static_cast<uint8_t>(std::lround(std::clamp(canvas.px[i + k] / a, 0.0, 1.0) * 255.0));
    // The picture holds straight colour, so the loop above divided by alpha: (0.5, 0, 0, 0.5)
    // becomes 255, 0, 0 with alpha 128.
    picture->rgba[i + 3] = static_cast<uint8_t>(std::lround(a * 255.0));
  }
  return true;
}

bool PaintFile(const std::string& path, const PaintOptions& options, Picture* picture, std::string* error) {
  std::string text, reason;
  // Nothing has been parsed yet, so this error names the file without a line number.
  if (!ReadFile(options, path, &text, &reason)) {
    *error = path + " " + reason;
    return false;
  }
  return PaintDescription(path, text, options, picture, error);
}

}  // namespace imgpaint

// townview: the town drawn headless. `shot` saves a frame of the town over
// a data tree and `fps` times its frames (town_shot.cpp); `surfaces` paints
// the sample town's textures (surface_painter.cpp); `sheets` paints
// the townspeople's ten sprite sheets (512 x 512 RGBA: cells of 72 x 128, seven a row; rows
// walking towards -x, -z, +x and +z; column 0 standing, 1 to 4 walking;
// and a soft round shadow) from a description of each sheet's colours, and
// writes them through the engine's PNG writer.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/named_file.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "tools/tool_kit/headless_engine.h"
#include "tools/tool_kit/list_file.h"
#include "tools/townview/surface_painter.h"
#include "tools/townview/town_shot.h"

namespace {

// Parses the command line, paints sprite sheets and textures into PNG files, and hands shot and
// fps to TownShot. For sheets and surfaces, main calls a function that reads the whole description
// first and then paints inside PaintWithEngine, which opens the engine, runs the painting callback
// and closes the engine again. Each image goes straight from its painter to Write, which saves and
// destroys it, so these images do not pile up in memory. Figures are built from boxes and discs on
// a Canvas, later shapes covering earlier ones. Painting and reading failures travel back in an
// error string and end in exit code 1.
const char kUsage[] =
    "usage: townview shot --root DIR --out FILE.png [--frames N] [--select I] [--seed G,R]\n"
    "       townview fps --root DIR [--frames N] [--people N] [--cars N]\n"
    "       townview sheets --colours FILE OUTDIR\n"
    "       townview surfaces --looks FILE OUTDIR\n"
    "       townview --help\n"
    "\n"
    "shot     over the data tree DIR (data/, world/, models/, textures/) at\n"
    "         1024 x 768: the town's camera slots, scene, people and cars,\n"
    "         then N frames (120) of 1/60 s drawn as the business sub-page\n"
    "         draws the town; saves the last (--select I selects person I\n"
    "         first; --seed as for townsim, 1,5489) and prints people= cars=\n"
    "         sheets= scene=\n"
    "fps      the same, N frames (600) timed after 60 unmeasured ones, each\n"
    "         presented, with N people (100) and N cars (50) in the town:\n"
    "         frames= seconds= fps= people= cars=\n"
    "sheets   writes the ten sprite sheets cb, f1, f2, f3, m1, m2, m3, g1,\n"
    "         b1 and shadow as OUTDIR/NAME.png (512 x 512 RGBA). FILE holds\n"
    "         one line per person sheet:\n"
    "             NAME shirt R,G,B trousers R,G,B skin R,G,B hair R,G,B\n"
    "         ('#' starts a comment); g1 and b1 are painted as children.\n"
    "surfaces writes the sample town's textures as OUTDIR/NAME.png, one a\n"
    "         line of FILE: NAME PATTERN SIZE R,G,B R,G,B [R,G,B] (patterns\n"
    "         speckle, lane, slabs, cobbles, stripes, tiles, wall, shopfront,\n"
    "         water, poster; see tools/townview/surface_painter.h)\n"
    "Exits 0 when done, 1 with an \"error:\" line when a sheet cannot be\n"
    "made or written, 2 on a usage error.\n";

constexpr int kSize = 512;
// Four rows of 128 fill the 512 pixels exactly. PaintFigure is called for the first five columns,
// so the figures end at x = 360.
constexpr int kCellWidth = 72, kCellHeight = 128;
const char* const kPersonSheets[] = {"cb", "f1", "f2", "f3", "m1", "m2", "m3", "g1", "b1"};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

struct Colours {
  Rgb shirt, trousers, skin, hair;
};

bool ParseRgb(const std::string& text, Rgb* out) {
  int r = -1, g = -1, b = -1;
  char tail = 0;
  // The trailing %c catches leftovers: "1,2,3" converts three items and passes, while "1,2,3x"
  // converts four and is refused. *out is left untouched on failure.
  if (std::sscanf(text.c_str(), "%d,%d,%d%c", &r, &g, &b, &tail) != 3) return false;
  if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return false;
  *out = Rgb{uint8_t(r), uint8_t(g), uint8_t(b)};
  return true;
}

// Fills the map with one entry per line of the file, a later line for the same name replacing the
// earlier one. On success every name in kPersonSheets has an entry, which Sheets relies on.
bool ReadColours(const std::string& path, std::map<std::string, Colours>* sheets, std::string* error) {
  const bool read = toolkit::ReadListFile(
      path,
      [&](int number, std::istringstream& words) {
        std::string name;
        words >> name;
        Colours colours;
        // Maps each keyword to the field it fills, so the parts may come in any order on the line.
        // The pointers refer to this call's own `colours`, which is copied into the map at the
        // end.
        std::map<std::string, Rgb*> parts = {{"shirt", &colours.shirt},
                                             {"trousers", &colours.trousers},
                                             {"skin", &colours.skin},
                                             {"hair", &colours.hair}};
        std::string key, value;
        int found = 0;
        while (words >> key) {
          auto part = parts.find(key);
          // The order of the tests matters: the iterator is dereferenced only once the keyword is
          // known and a value has been read.
          if (part == parts.end() || !(words >> value) || !ParseRgb(value, part->second)) {
            *error = path + ":" + std::to_string(number) + ": expected shirt, trousers, skin and hair, each R,G,B";
            return false;
          }
          ++found;
        }
        if (found != 4) {
          *error = path + ":" + std::to_string(number) + ": a sheet needs shirt, trousers, skin and hair";
          return false;
        }
        (*sheets)[name] = colours;
        return true;
      },
      error);
  if (!read) return false;
  // Runs after the whole file is read, since a sheet may be described on any line. Names outside
  // the list are kept in the map but not looked at here.
  for (const char* name : kPersonSheets)
    if (sheets->find(name) == sheets->end()) {
      *error = path + ": no colours for the sheet \"" + name + "\"";
      return false;
    }
  return true;
}

// Draws solid shapes into a 32-bit image that it borrows: the caller keeps ownership and must keep
// the image alive while the canvas is used. Nothing is blended; a later pixel replaces the earlier
// one, alpha included.
class Canvas {
 public:
  explicit Canvas(Image* image) : image_(image) {}
  void Put(int x, int y, const Rgb& c, uint8_t alpha = 255) {
    // Clips to the whole sheet, not to a cell, so a shape that is too large for its cell would
    // spill into the neighbouring one.
    if (x < 0 || y < 0 || x >= image_->width || y >= image_->height) return;
    // Rows are stride bytes apart; the 64-bit casts keep the offset from overflowing int.
    uint8_t* p = image_->pixels + int64_t(y) * image_->stride + int64_t(x) * 4;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = alpha;
  }
  // x1 and y1 are exclusive: Box(0, 0, 2, 2) sets four pixels, and a box whose end is not past its
  // start draws nothing.
  void Box(int x0, int y0, int x1, int y1, const Rgb& c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Put(x, y, c);
  }
  void Disc(float cx, float cy, float r, const Rgb& c) {
    // The extra pixel on each side makes up for int() truncating. The distance test below, taken
    // at pixel centres, decides what is really painted.
    for (int y = int(cy - r) - 1; y <= int(cy + r) + 1; ++y)
      for (int x = int(cx - r) - 1; x <= int(cx + r) + 1; ++x)
        if ((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy) <= r * r) Put(x, y, c);
  }

 private:
  Image* image_;
};

Rgb Darker(const Rgb& c) { return Rgb{uint8_t(c.r * 3 / 4), uint8_t(c.g * 3 / 4), uint8_t(c.b * 3 / 4)}; }

// One figure in the cell at (left, top): standing on the cell's bottom,
// its legs and arms swung by the walk frame, seen from its side, back or
// front by the row.
void PaintFigure(Canvas* canvas, int left, int top, int row, int column, bool child, const Colours& c) {
  // Heights and widths below are written for an adult and scaled here; children keep the same
  // proportions at 0.72.
  const float scale = child ? 0.72f : 1.0f;
  const int bottom = top + kCellHeight - 2;
  const int cx = left + kCellWidth / 2;
  // Turns a height above the feet into a row of the sheet. With top = 0 the feet are at 126, so
  // Y(52) is 74 for an adult and int(126 - 37.44) = 88 for a child.
  auto Y = [&](float fromFeet) { return int(bottom - fromFeet * scale); };
  // Rounds a scaled width to the nearest pixel: W(5) is 5 for an adult and int(3.6 + 0.5) = 4 for
  // a child. It suits positive widths only, so callers negate the result, not the argument.
  auto W = [&](float w) { return int(w * scale + 0.5f); };
  // Walk phase: columns 1 to 4 swing one way, level, the other way, level.
  static const int kSwing[5] = {0, 7, 0, -7, 0};
  // The column must be 0 to 4, the length of kSwing. An adult swings 7 pixels, a child int(5.04) =
  // 5.
  const int swing = int(kSwing[column] * scale);
  const bool side = row == 0 || row == 2;
  // Legs.
  if (side) {
    // The two legs swing in opposite directions. The darker one is painted first, so it shows as
    // the far leg wherever they overlap.
    canvas->Box(cx - W(5) + swing, Y(52), cx + W(5) + swing, Y(0), Darker(c.trousers));
    canvas->Box(cx - W(5) - swing, Y(52), cx + W(5) - swing, Y(0), c.trousers);
  } else {
    // From the front or back a step shows as a shortened leg: column 1 raises the left one on the
    // sheet, column 3 the right one, by 4 pixels for an adult.
    const int lift = column == 1 ? W(4) : column == 3 ? -W(4) : 0;
    canvas->Box(cx - W(12), Y(52), cx - W(2), Y(0) - (lift > 0 ? lift : 0), c.trousers);
    canvas->Box(cx + W(2), Y(52), cx + W(12), Y(0) - (lift < 0 ? -lift : 0), c.trousers);
  }
  // Body and arms.
  canvas->Box(cx - W(side ? 10 : 15), Y(104), cx + W(side ? 10 : 15), Y(50), c.shirt);
  if (side) {
    // Seen from the side, one arm is drawn over the body, darkened so that it stands out from the
    // shirt.
    canvas->Box(cx - W(4) - swing, Y(100), cx + W(4) - swing, Y(60), Darker(c.shirt));
  } else {
    canvas->Box(cx - W(21), Y(100), cx - W(15), Y(60) + (column == 1 ? -W(3) : 0), Darker(c.shirt));
    canvas->Box(cx + W(15), Y(100), cx + W(21), Y(60) + (column == 3 ? -W(3) : 0), Darker(c.shirt));
  }
  // Head: hair behind, the face towards the walk.
  const float headY = float(Y(114));
  // The adult head reaches 114 + 11 = 125 units above the feet, one pixel below the cell's top. A
  // taller figure would run into the row above.
  const float headR = 11.0f * scale;
  canvas->Disc(float(cx), headY, headR, c.skin);
  if (row == 1) {
    canvas->Disc(float(cx), headY, headR, c.hair);  // walking away: the back of the head
  } else {
    // A hair box covers the upper third of the head, ending a third of the radius above its
    // centre, so the eyes drawn at headY stay clear of it.
    canvas->Box(cx - int(headR), int(headY - headR), cx + int(headR), int(headY - headR / 3), c.hair);
    const Rgb eye{20, 20, 30};
    if (row == 3) {
      canvas->Box(cx - W(5), int(headY), cx - W(3), int(headY) + 2, eye);
      canvas->Box(cx + W(3), int(headY), cx + W(5), int(headY) + 2, eye);
    } else {
      // Row 0 looks left and row 2 right. The eye is two pixels wide, so an adult's offsets of -6
      // and +4 mirror each other about cx.
      const int ex = row == 0 ? cx - W(6) : cx + W(4);
      canvas->Box(ex, int(headY), ex + 2, int(headY) + 2, eye);
    }
  }
}

Image* NewSheet() {
  Image* image = ImageCreate(kSize, kSize, 32);
  if (image == nullptr || ImageAllocatePixels(image) == nullptr) return nullptr;
  // Clears row by row because the stride may exceed the 2048 bytes of pixels. Zero alpha leaves
  // everything that is not painted transparent.
  for (int y = 0; y < kSize; ++y) std::memset(image->pixels + int64_t(y) * image->stride, 0, size_t(kSize) * 4);
  return image;
}

Image* PersonSheet(const Colours& colours, bool child) {
  Image* image = NewSheet();
  if (image == nullptr) return nullptr;
  Canvas canvas(image);
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 5; ++column)
      PaintFigure(&canvas, column * kCellWidth, row * kCellHeight, row, column, child, colours);
  return image;
}

Image* ShadowSheet() {
  Image* image = NewSheet();
  if (image == nullptr) return nullptr;
  Canvas canvas(image);
  // Keeps the disc 8 pixels away from the sheet's edges, so the border stays fully transparent.
  const float centre = kSize / 2.0f, radius = kSize / 2.0f - 8.0f;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const float d = std::sqrt((x + 0.5f - centre) * (x + 0.5f - centre) + (y + 0.5f - centre) * (y + 0.5f - centre));
      // t falls from 1 at the centre to 0 at the radius, 248 pixels out. The factor 1.6 keeps the
      // middle opaque up to about 93 pixels; at 124 pixels t is 0.5 and the alpha 204.
      const float t = 1.0f - d / radius;
      if (t > 0.0f) canvas.Put(x, y, Rgb{}, uint8_t(255.0f * std::fmin(1.0f, t * 1.6f)));
    }
  return image;
}


// Takes ownership of the image and destroys it whether or not the file could be written. A null
// image is reported here, so callers can pass a painter's result straight in.
bool Write(Image* image, const std::string& path, std::string* error) {
  if (image == nullptr) {
    *error = path + ": no memory for the sheet";
    return false;
  }
  const bool written = toolkit::WriteImageFile(image, path, PNGImageStreamWrite);
  ImageDestroy(image);
  if (!written) *error = path + ": cannot be written";
  return written;
}

int Fail(const std::string& error) {
  std::printf("error: %s\n", error.c_str());
  return 1;
}

// `paint` (which writes the files and says why it stopped) run with the
// engine open: 0, or 1 with the error printed.
template <typename Paint>
int PaintWithEngine(Paint paint) {
  if (!toolkit::StartHeadlessEngine(nullptr, false)) return Fail("the engine did not open");
  std::string error;
  const bool ok = paint(&error);
  // The engine is closed before the result is looked at, so a failed painting shuts down the same
  // way as a good one.
  toolkit::StopHeadlessEngine();
  return ok ? 0 : Fail(error);
}

int Surfaces(const std::string& looksPath, const std::string& outDir) {
  std::vector<SurfaceLook> looks;
  std::string error;
  // The description is checked in full before the engine opens, so a bad line produces no files at
  // all.
  if (!ReadSurfaceLooks(looksPath, &looks, &error)) return Fail(error);
  return PaintWithEngine([&](std::string* paintError) {
    // Stops at the first failure; textures already written stay on disk.
    for (const SurfaceLook& look : looks)
      if (!Write(PaintSurface(look), outDir + "/" + look.name + ".png", paintError)) return false;
    return true;
  });
}

int Sheets(const std::string& coloursPath, const std::string& outDir) {
  std::map<std::string, Colours> sheets;
  std::string error;
  if (!ReadColours(coloursPath, &sheets, &error)) return Fail(error);
  return PaintWithEngine([&](std::string* paintError) {
    for (const char* name : kPersonSheets) {
      const bool child = std::strcmp(name, "g1") == 0 || std::strcmp(name, "b1") == 0;
      // sheets[name] would insert black colours for an absent name, but ReadColours has already
      // refused a file that lacks one.
      if (!Write(PersonSheet(sheets[name], child), outDir + "/" + name + ".png", paintError)) return false;
    }
    return Write(ShadowSheet(), outDir + "/shadow.png", paintError);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() == 4 && args[0] == "sheets" && args[1] == "--colours") return Sheets(args[2], args[3]);
  if (args.size() == 4 && args[0] == "surfaces" && args[1] == "--looks") return Surfaces(args[2], args[3]);
  if (!args.empty() && (args[0] == "shot" || args[0] == "fps")) {
    ShotOptions options;
    options.fps = args[0] == "fps";
    // Set before the options are read, so --frames can override the default of either mode.
    options.frames = options.fps ? 600 : 120;
    bool ok = true;
    for (size_t i = 1; ok && i < args.size(); ++i) {
      const std::string& a = args[i];
      // Tells whether a value follows. An option given last without one fails every branch and
      // ends in the usage text.
      const bool has = i + 1 < args.size();
      if (a == "--root" && has) {
        options.root = args[++i];
      } else if (a == "--out" && has && !options.fps) {
        // `++i` steps over the value, so the loop does not take it for an option.
        options.out = args[++i];
      } else if (a == "--frames" && has) {
        char* end = nullptr;
        const long n = std::strtol(args[++i].c_str(), &end, 10);
        // Digits followed by other text, as in "12x", leave end on the x and are refused. The
        // number is stored regardless, but a false ok keeps the options from being used.
        ok = *end == '\0' && n >= 1 && n <= 1000000;
        options.frames = int(n);
      } else if ((a == "--people" || a == "--cars") && has && options.fps) {
        char* end = nullptr;
        const long n = std::strtol(args[++i].c_str(), &end, 10);
        ok = *end == '\0' && n >= 0 && n <= 10000;
        (a == "--people" ? options.people : options.cars) = int(n);
      } else if (a == "--select" && has && !options.fps) {
        char* end = nullptr;
        const long n = std::strtol(args[++i].c_str(), &end, 10);
        ok = *end == '\0' && n >= 0 && n < 100000;
        options.select = int(n);
      } else if (a == "--seed" && has && !options.fps) {
        unsigned long g = 0, r = 0;
        char tail = 0;
        // Exactly two conversions are wanted, so "1,5489" passes and "1,5489,3" does not. Each
        // number must also fit the 32 bits it is stored in.
        ok = std::sscanf(args[++i].c_str(), "%lu,%lu%c", &g, &r, &tail) == 2 && g <= 0xFFFFFFFFul && r <= 0xFFFFFFFFul;
        options.gameSeed = uint32_t(g);
        options.randomSeed = uint32_t(r);
      } else {
        ok = false;
      }
    }
    // fps needs only a root, while shot must also have an output file. Anything else falls through
    // to the usage text on stderr.
    if (ok && !options.root.empty() && (options.fps || !options.out.empty())) {
      // The output is named from where the tool was started.
      if (!options.out.empty() && options.out[0] != '/') {
        char here[4096];
        // If the current directory cannot be had, the path stays relative.
        if (getcwd(here, sizeof here) != nullptr) options.out = std::string(here) + "/" + options.out;
      }
      return TownShot(options);
    }
  }
  std::fputs(kUsage, stderr);
  return 2;
}

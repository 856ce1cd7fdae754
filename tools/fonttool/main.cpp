// fonttool: makes a bitmap font for the front end from a TrueType font. The
// character codes 32-255 are read as Windows-1252, rendered with FreeType
// into one texture (white on black, which the font's alpha-mask flag turns
// into coverage), and described by a 7200-byte font record written as the
// `.font`/`.fontdata` lines of the program text, for a program to include.
// The same font file and switches always give the same bytes.
#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/data_report.h"
#include "base/named_file.h"
#include "platform/files/file_replacement.h"
#include "platform/files/regular_file.h"
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kHelp[] =
    "usage: fonttool FONT.ttf --size PIXELS --name NAME --texture TEXTURE --png OUT.png --lines OUT.meex\n"
    "                [--width PIXELS] [--shadow] [--shading]\n"
    "\n"
    "Renders the character codes 32-255 of FONT.ttf, read as Windows-1252, at\n"
    "PIXELS per em into OUT.png (white glyphs on black, --width wide, 256 by\n"
    "default, as tall as the next power of two that holds them) and writes\n"
    "OUT.meex: the lines `.font \"NAME\" \"TEXTURE\"` and `.fontdata` of the\n"
    "font's 7200-byte record, for `.include` in a program. TEXTURE is the name\n"
    "the program loads the image by (OUT.png without its extension, in the\n"
    "texture folder). Each glyph is a cell of the line's full height; codes\n"
    "that Windows-1252 leaves undefined, or that the font lacks, get no cell\n"
    "(width 0). The record sets the alpha-mask flag, and --shadow and\n"
    "--shading their flags. Exit 0 on success, 1 when a file cannot be read\n"
    "or written or the glyphs do not fit, 2 for a bad command line.\n";

constexpr int kFirst = 32;
constexpr int kCount = 224;
// 224 glyph entries of 32 bytes fill the first 7168 bytes; the last 32 hold the values for the
// whole font.
constexpr size_t kRecordSize = 7200;

// Windows-1252 codes 0x80-0x9F; 0 where the code page defines nothing.
const uint32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Codes 0x80-0x9F go through the table; the rest of the code page has the same numbers as Unicode,
// so 0xE9 is returned as it is, while 0x80 gives 0x20AC. A result of 0 tells Run to leave the code
// without a cell.
uint32_t CodePoint(int code) {
  if (code >= 0x80 && code <= 0x9F) return kHighControls[code - 0x80];
  return static_cast<uint32_t>(code);
}

void PutF32(std::vector<uint8_t>* record, size_t offset, float value) {
  std::memcpy(record->data() + offset, &value, 4);  // little-endian hosts only, as the game
}

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& grey) {
  // The old file stays until the new one is complete.
  platform::FileReplacement replacement(path);
  FILE* file = replacement.file();
  if (file == nullptr) return false;
  // Made before the jump target: libpng leaves a failed write by longjmp,
  // which runs no destructor of what was made after it.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // The null test comes first, because png_jmpbuf needs a live struct. A later libpng error
  // returns here a second time with a non-zero value, and the same branch then frees the structs
  // and drops the replacement.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    replacement.Abandon();
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey[static_cast<size_t>(y) * width + x];
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return replacement.Commit();
}

struct Options {
  std::string font, name, texture, png, lines;
  int size = 0;
  int width = 256;
  bool shadow = false, shading = false;
};

// Accepts 1 to 4096. An empty argument converts to 0 and is refused by the lower bound; trailing
// characters are refused by the test on end.
bool ParsePositive(const char* text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*end != '\0' || v <= 0 || v > 4096) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A switch that lacks its value matches none of the branches that ask for more, falls to the
    // last one and is refused. A second bare argument ends there too, since font is already set.
    const bool more = i + 1 < argc;
    if (a == "--size" && more) {
      if (!ParsePositive(argv[++i], &o->size)) return false;
    } else if (a == "--width" && more) {
      if (!ParsePositive(argv[++i], &o->width)) return false;
    } else if (a == "--name" && more) {
      o->name = argv[++i];
    } else if (a == "--texture" && more) {
      o->texture = argv[++i];
    } else if (a == "--png" && more) {
      o->png = argv[++i];
    } else if (a == "--lines" && more) {
      o->lines = argv[++i];
    } else if (a == "--shadow") {
      o->shadow = true;
    } else if (a == "--shading") {
      o->shading = true;
    } else if (a[0] != '-' && o->font.empty()) {
      o->font = a;
    } else {
      return false;
    }
  }
  // The record's texture name is read into 32 characters; names are
  // written between quotes.
  auto plain = [](const std::string& s) {
    if (s.empty() || s.size() > 32) return false;
    // The cast lets bytes from 128 up pass: as a signed char they would be negative and count as
    // below 32. A quote or backslash would upset the quoted text of the `.font` line.
    for (char c : s)
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 32) return false;
    return true;
  };
  return !o->font.empty() && o->size > 0 && plain(o->name) && plain(o->texture) && !o->png.empty() &&
         !o->lines.empty();
}

int Run(const Options& o) {
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) {
    std::fprintf(stderr, "fonttool: FreeType did not start\n");
    return 1;
  }
  FT_Face face;
  std::string reason = DataProblemReason(DataProblem::kNotFormat, "not a font FreeType reads");
  if (!CheckNamedFile(o.font, platform::kToolInputLimit, &reason) ||
      FT_New_Face(library, platform::InputPath(o.font).c_str(), 0, &face) != 0) {
    std::fprintf(stderr, "fonttool: the font %s %s\n", o.font.c_str(), reason.c_str());
    FT_Done_FreeType(library);
    return 1;
  }
  // Frees both on each return from here on, the face before the library that owns it. The failed
  // open above comes before it exists and closes the library by hand.
  struct Closer {
    FT_Library library;
    FT_Face face;
    ~Closer() {
      FT_Done_Face(face);
      FT_Done_FreeType(library);
    }
  } closer{library, face};
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(o.size)) != 0) {
    std::fprintf(stderr, "fonttool: the font has no size %d\n", o.size);
    return 1;
  }
  // One cell height for every glyph: from the highest ascent to the lowest
  // descent, so that glyphs drawn at the line's top sit on one baseline.
  const int ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  // FreeType's metrics are in 64ths of a pixel, and adding 63 before the shift rounds up: an
  // ascender of 705 becomes 768 >> 6 = 12. The descender is negative below the baseline, so -150
  // is turned round and gives 213 >> 6 = 3, for a cell 15 pixels high.
  const int descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
  const int cellHeight = ascent + descent;
  const int lineHeight = std::max(cellHeight, static_cast<int>((face->size->metrics.height + 63) >> 6));

  // One glyph: x and y are its place in the texture, before and after the blank pixels on its two
  // sides, and a width of 0 means no cell at all.
  struct Cell {
    int x = 0, y = 0, width = 0, before = 0, after = 0;
    std::vector<uint8_t> pixels;  // width x cellHeight
  };
  std::vector<Cell> cells(kCount);
  float spaceWidth = 0.0f;
  for (int i = 0; i < kCount; ++i) {
    const uint32_t cp = CodePoint(kFirst + i);
    if (cp == 0) continue;
    const FT_UInt index = FT_Get_Char_Index(face, cp);
    if (index == 0) continue;
    // Each load overwrites the face's one glyph slot, so the pixels and measures are copied out
    // before the next turn. A code that fails here keeps its width of 0 and does not stop the run.
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
    // The space gets no cell; its advance goes into a field of its own near the end of the record.
    if (kFirst + i == ' ') {
      spaceWidth = static_cast<float>(advance);
      continue;
    }
    Cell& cell = cells[i];
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.width == 0 || bitmap.rows == 0) {
      // Blank but spacing (the no-break space): an empty cell as wide as
      // the advance.
      cell.width = advance;
      cell.pixels.assign(static_cast<size_t>(cell.width) * cellHeight, 0);
      continue;
    }
    cell.width = static_cast<int>(bitmap.width);
    cell.before = slot->bitmap_left;
    // before + width + after adds up to the advance: an advance of 10 with a left bearing of 1 and
    // 8 pixels of bitmap leaves 1. Either side can be negative where a glyph overhangs.
    cell.after = advance - slot->bitmap_left - cell.width;
    cell.pixels.assign(static_cast<size_t>(cell.width) * cellHeight, 0);
    // bitmap_top counts up from the baseline and rows count down from the cell's top: with ascent
    // 12 and bitmap_top 9, the bitmap starts at row 3.
    const int top = ascent - slot->bitmap_top;
    for (unsigned r = 0; r < bitmap.rows; ++r) {
      const int y = top + static_cast<int>(r);
      if (y < 0 || y >= cellHeight) continue;  // beyond the line's extent
      const uint8_t* src = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
      std::memcpy(cell.pixels.data() + static_cast<size_t>(y) * cell.width, src, bitmap.width);
    }
  }

  // Rows of cells, one pixel apart.
  int x = 1, y = 1;
  for (Cell& cell : cells) {
    if (cell.width == 0) continue;
    // The 2 is the blank pixel on each side, so a 256-pixel texture takes cells up to 254 wide.
    // Past this test a cell is sure to fit at the start of a row.
    if (cell.width + 2 > o.width) {
      std::fprintf(stderr, "fonttool: a glyph is wider than the texture (%d pixels)\n", o.width);
      return 1;
    }
    if (x + cell.width + 1 > o.width) {
      x = 1;
      y += cellHeight + 1;
    }
    cell.x = x;
    cell.y = y;
    x += cell.width + 1;
  }
  // Adds the last row and its blank line below, then rounds up to a power of two: used = 120 gives
  // 128. The width is kept as given.
  const int used = y + cellHeight + 1;
  int height = 1;
  while (height < used) height *= 2;
  if (height > 4096) {
    std::fprintf(stderr, "fonttool: the glyphs do not fit a texture %d pixels wide\n", o.width);
    return 1;
  }
  std::vector<uint8_t> image(static_cast<size_t>(o.width) * height, 0);
  std::vector<uint8_t> record(kRecordSize, 0);
  for (int i = 0; i < kCount; ++i) {
    const Cell& cell = cells[i];
    if (cell.width == 0) continue;
    for (int r = 0; r < cellHeight; ++r)
      std::memcpy(image.data() + static_cast<size_t>(cell.y + r) * o.width + cell.x,
                  cell.pixels.data() + static_cast<size_t>(r) * cell.width, static_cast<size_t>(cell.width));
    // Code c owns the 32 bytes at 32 * (c - 32), so 'A' (65) starts at 1056. They hold eight
    // floats: left, top, right, bottom, width, height, then the blanks before and after. Codes
    // without a cell keep zeros.
    const size_t g = static_cast<size_t>(32 * i);
    PutF32(&record, g, static_cast<float>(cell.x));
    PutF32(&record, g + 4, static_cast<float>(cell.y));
    PutF32(&record, g + 8, static_cast<float>(cell.x + cell.width));
    PutF32(&record, g + 12, static_cast<float>(cell.y + cellHeight));
    PutF32(&record, g + 16, static_cast<float>(cell.width));
    PutF32(&record, g + 20, static_cast<float>(cellHeight));
    PutF32(&record, g + 24, static_cast<float>(cell.before));
    PutF32(&record, g + 28, static_cast<float>(cell.after));
  }
  PutF32(&record, 7172, static_cast<float>(lineHeight));
  PutF32(&record, 7180, spaceWidth);
  // Bit value 4 is set in each font; shadow adds 1 and shading 2, so both together give 7.
  record[7184] = static_cast<uint8_t>((o.shadow ? 1 : 0) | (o.shading ? 2 : 0) | 4);

  if (!WritePng(o.png, o.width, height, image)) {
    std::fprintf(stderr, "fonttool: cannot write %s\n", o.png.c_str());
    return 1;
  }
  std::string text;
  // Without a slash find_last_of gives npos, and npos + 1 is 0, so the whole name is kept. Leaving
  // out the folder keeps the text the same wherever the font lies.
  const std::string base = o.font.substr(o.font.find_last_of('/') + 1);
  text += "; " + o.name + ": " + base + " at " + std::to_string(o.size) + " pixels, made by fonttool\n";
  text += ".font \"" + o.name + "\" \"" + o.texture + "\"\n";
  // 225 lines of 32 bytes would cover the record; a block of zeros is left out, and each line
  // carries its own offset, so the others keep their places.
  for (size_t off = 0; off < kRecordSize; off += 32) {
    const size_t n = std::min<size_t>(32, kRecordSize - off);
    bool zero = true;
    for (size_t k = 0; k < n; ++k) zero = zero && record[off + k] == 0;
    if (zero) continue;
    char line[96];
    std::snprintf(line, sizeof line, "  .fontdata %zu ", off);
    text += line;
    for (size_t k = 0; k < n; ++k) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", record[off + k]);
      text += hex;
    }
    text += "\n";
  }
  if (!platform::ReplaceFileContents(o.lines, text.data(), text.size())) {
    std::fprintf(stderr, "fonttool: cannot write %s\n", o.lines.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  return Run(options);
}

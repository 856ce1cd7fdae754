// flictool: opens a movie with the game's FlicMovie through the engine's
// file layer (period 1/30 s) and prints a checksum of every frame it
// steps to, or writes a procedural movie in the part of the FLIC format
// that the decoder reads. The engine runs with the headless driver.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/data_report.h"
#include "base/named_file.h"
#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/core/image.h"
#include "engine/core/quantiser.h"
#include "frontend/flic_movie.h"
#include "frontend/flic_writer.h"
#include "platform/files/data_limits.h"
#include "platform/files/file_replacement.h"
#include "platform/files/regular_file.h"
#include "tools/tool_kit/headless_engine.h"

namespace {

const char kUsage[] =
    "usage: flictool info FILE\n"
    "       flictool make OUT.flc --size WxH --frames N [--seed S]\n"
    "       flictool make OUT.flc --images IMAGE... [--hold K] [--size WxH]\n"
    "\n"
    "info  opens FILE as the game does and prints\n"
    "      \"width=W height=H frames=N depth=D\", then \"frame=1 crc=XXXXXXXX\"\n"
    "      for the frame the open decodes, then for each K from 2 to N one\n"
    "      chunk step and \"frame=K crc=XXXXXXXX\". crc is the CRC-32 of the\n"
    "      W x H colour indexes row after row, then the 256 palette entries\n"
    "      as red, green, blue bytes.\n"
    "make  writes a procedural movie of W x H pixels (W 1-1905, H 1-2048)\n"
    "      and N frames (1-65535): a palette and a byte-run picture, then a\n"
    "      line delta per frame. S (default 1) chooses the pattern.\n"
    "      With --images the frames are the pictures IMAGE... (.png or\n"
    "      .bmp, read through the engine, all of one size, at most 1905 x\n"
    "      2048), each shown K frames (default 1, at most 255). Their colours\n"
    "      make one palette of at most 256 through the engine's quantiser,\n"
    "      and every picture is mapped to it; transparent pixels are shown\n"
    "      over black. --size, when given, must be the pictures' size.\n"
    "A movie that does not open or ends before its frame count, or a file\n"
    "that cannot be written, prints one line starting \"error:\" that names\n"
    "the file and the reason, and exits 1; a usage error exits 2.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// The line goes to standard output, after any checksums already printed, and the returned 1
// becomes the exit status.
int Fail(const std::string& message) {
  std::printf("error: %s\n", message.c_str());
  return 1;
}

// Takes the argument only when strtol consumed the whole of it: "12x" stops at the x and ""
// converts nothing, so both fail. The bounds are inclusive, and out is written only on success, so
// a refused value leaves the caller's default as it was.
bool ParseNumber(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

// Copies the index bytes and appends three bytes of each palette entry, then sums the lot in one
// call. The movie keeps four bytes per entry, hence the step of 4 and the dropped fourth. A 320 x
// 200 frame gives 64000 + 768 = 64768 bytes.
uint32_t FrameCrc(const FlicMovie& movie) {
  const size_t pixels = size_t(movie.GetWidth()) * movie.GetHeight();
  std::vector<uint8_t> bytes(movie.GetFrame(), movie.GetFrame() + pixels);
  for (int i = 0; i < 256; ++i) bytes.insert(bytes.end(), movie.GetPalette() + 4 * i, movie.GetPalette() + 4 * i + 3);
  return Crc32(bytes.data(), bytes.size());
}

int Info(const char* path) {
  // The movie is opened by name deep in the engine: a pipe would hold it.
  std::string reason;
  if (!CheckNamedFile(path, platform::DataKindLimit(".flc"), &reason)) return Fail(path + (" " + reason));
  if (!toolkit::StartHeadlessEngine(nullptr, false)) return Fail("the engine did not start");
  int result = 0;
  {
    // The block ends the movie's life before StopHeadlessEngine runs. From here on failures set
    // result instead of returning, so that the stop is reached.
    FlicMovie movie;
    // The movie broke off before frame k of its count.
    auto endedAt = [&](uint32_t k) {
      const std::string missing =
          "frame " + std::to_string(k) + " of " + std::to_string(movie.GetFrameCount()) + " is not there";
      return Fail(path + (" " + DataProblemReason(DataProblem::kCutShort, missing.c_str())));
    };
    if (!movie.Open(path, FlicMovie::kDefaultPeriod)) {
      const char* detail = nullptr;
      const DataProblem problem = movie.OpenFailureProblem(path, &detail);
      result = Fail(path + (" " + DataProblemReason(problem, detail)));
    } else if (movie.EndedEarly()) {
      // The open succeeded but the data ended before frame 1, so no header line is printed and
      // frame 1 is named as the missing one.
      result = endedAt(1);
    } else {
      std::printf("width=%u height=%u frames=%u depth=%u\n", movie.GetWidth(), movie.GetHeight(),
                  movie.GetFrameCount(), movie.GetDepth());
      std::printf("frame=1 crc=%08x\n", FrameCrc(movie));
      // Open has already decoded frame 1, so N frames need N - 1 steps: a count of 3 steps for k =
      // 2 and 3, and a count of 1 does not enter the loop.
      for (uint32_t k = 2; k <= movie.GetFrameCount(); ++k) {
        // A frame the count promises and the file does not hold was never
        // decoded: naming its checksum would report the frame before.
        if (!movie.Step()) {
          result = endedAt(k);
          break;
        }
        std::printf("frame=%u crc=%08x\n", k, FrameCrc(movie));
      }
    }
  }
  toolkit::StopHeadlessEngine();
  return result;
}

// Reads every picture, quantises their colours into one palette and
// writes the movie; the pictures' order is the frames' order.
int MakeFromImages(const char* out, const std::vector<std::string>& images, long hold, long width, long height) {
  // The engine must be up before the first picture is read. After this line a failure sets result
  // and falls through to the clean-up, and each later stage runs only while result is still 0.
  if (!toolkit::StartHeadlessEngine()) return Fail("the engine did not start");
  std::vector<Image*> pictures;
  int result = 0;
  for (const std::string& path : images) {
    std::string reason;
    if (!CheckNamedFile(path, platform::DataFileLimit(path), &reason)) {
      result = Fail(path + " " + reason);
      break;
    }
    Image* read = ImageRead(platform::InputPath(path).c_str(), nullptr);
    if (read == nullptr) {
      result = Fail(path + " " + toolkit::ImageReadProblem());
      break;
    }
    // Gives four bytes per pixel at the same size, which the blend below relies on. The picture as
    // read is a separate object and is freed at once, whether or not the conversion worked.
    Image* image = ImageConvertTo32Bit(read, read->width, read->height);
    ImageDestroy(read);
    if (image == nullptr) {
      result = Fail("cannot convert " + path);
      break;
    }
    // Stored before the size checks, so that a picture refused by them is still freed by the
    // clean-up loop.
    pictures.push_back(image);
    // Zero means no --size was given: the first picture then sets the size that the others must
    // match.
    if (width == 0) {
      width = image->width;
      height = image->height;
    }
    if (image->width != width || image->height != height) {
      result = Fail(path + " is " + std::to_string(image->width) + "x" + std::to_string(image->height) + ", not " +
                    std::to_string(width) + "x" + std::to_string(height));
      break;
    }
    // A --size was already held to these limits by Make; this catches a size taken from the first
    // picture.
    if (width > FlicWriter::kMaxWidth || height > FlicWriter::kMaxHeight) {
      result = Fail(path + " is larger than a movie can be");
      break;
    }
    // The movie has no transparency: what is see-through is seen over black.
    for (int32_t y = 0; y < image->height; ++y) {
      uint8_t* p = image->pixels + int64_t(y) * image->stride;
      for (int32_t x = 0; x < image->width; ++x, p += 4) {
        // Weighs a colour by its alpha and rounds to nearest: 200 at alpha 128 is (25600 + 127) /
        // 255 = 100, alpha 255 keeps the value and alpha 0 gives 0. Alpha is overwritten only
        // after the three colours have used it.
        for (int k = 0; k < 3; ++k) p[k] = uint8_t((p[k] * p[3] + 127) / 255);
        p[3] = 255;
      }
    }
  }
  Quantiser quantiser;
  // Created only when every picture was accepted. The flag records whether there is a quantiser to
  // destroy, since result may also turn non-zero later.
  const bool haveQuantiser = result == 0 && QuantiserCreate(&quantiser) != 0;
  if (result == 0 && !haveQuantiser) result = Fail("the quantiser did not start");
  std::vector<std::vector<uint8_t>> frames;
  uint8_t palette[768] = {};
  if (result == 0) {
    // Each picture is added, with equal weight, before the palette is made, and the palette is
    // made before any picture is mapped: one palette has to serve them all.
    for (Image* image : pictures)
      if (result == 0 && QuantiserAddImage(&quantiser, image, 1.0f) == 0) result = Fail("cannot quantise the pictures");
    uint8_t entries[256 * 4];
    if (result == 0 && QuantiserMakePalette(entries, 256, &quantiser) == 0) result = Fail("cannot make a palette");
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k) palette[3 * i + k] = entries[4 * i + k];
    for (Image* image : pictures) {
      if (result != 0) break;
      std::vector<uint8_t> indexes(size_t(width) * size_t(height));
      if (ImageMapToPalette(indexes.data(), int32_t(width), 8, 0, &quantiser, image) == 0) {
        result = Fail("cannot map a picture to the palette");
        break;
      }
      for (long k = 0; k < hold; ++k) frames.push_back(indexes);
    }
  }
  if (haveQuantiser) QuantiserDestroy(&quantiser);
  for (Image* image : pictures) ImageDestroy(image);
  toolkit::StopHeadlessEngine();
  if (result != 0) return result;
  const std::vector<uint8_t> movie = FlicEncodeMovie(int32_t(width), int32_t(height), palette, frames);
  // A failed write leaves the old file as it was.
  if (!platform::ReplaceFileContents(out, movie.data(), movie.size())) {
    return Fail(std::string("cannot write ") + out);
  }
  return 0;
}

int Make(int argc, char** argv) {
  const char* out = argv[2];
  // Zero stands for not given, which works because --size, --frames and --hold accept nothing
  // below 1. A seed may be 0 and has a default, so seeded records its presence.
  long width = 0, height = 0, frames = 0, seed = 1, hold = 0;
  bool seeded = false;
  std::vector<std::string> images;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--images") {
      // The names run up to the next argument that starts with "--": `--images a.png b.png --hold
      // 3` takes two names and leaves --hold for the next turn. A second --images is refused.
      if (!images.empty()) return Usage();
      while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) images.push_back(argv[++i]);
      if (images.empty()) return Usage();
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (a == "--size") {
      // "320x200" splits at the first x into "320" and "200"; a further x stays in the second part
      // and ParseNumber refuses it.
      const char* x = std::strchr(value, 'x');
      if (x == nullptr) return Usage();
      const std::string w(value, x);
      if (!ParseNumber(w.c_str(), 1, FlicWriter::kMaxWidth, &width) ||
          !ParseNumber(x + 1, 1, FlicWriter::kMaxHeight, &height))
        return Usage();
    } else if (a == "--frames") {
      if (!ParseNumber(value, 1, FlicWriter::kMaxFrames, &frames)) return Usage();
    } else if (a == "--seed") {
      if (!ParseNumber(value, 0, 0xFFFFFFFFl, &seed)) return Usage();
      seeded = true;
    } else if (a == "--hold") {
      if (!ParseNumber(value, 1, 255, &hold)) return Usage();
    } else {
      return Usage();
    }
  }
  if (!images.empty()) {
    if (frames != 0 || seeded) return Usage();
    if (hold == 0) hold = 1;
    // Checked before the work starts: 300 pictures held 255 frames each would be 76500, over the
    // 65535 a movie can count.
    if (long(images.size()) * hold > FlicWriter::kMaxFrames) return Usage();
    return MakeFromImages(out, images, hold, width, height);
  }
  if (width == 0 || frames == 0 || hold != 0) return Usage();
  if (!FlicWriteProceduralFile(out, int32_t(width), int32_t(height), int32_t(frames), uint32_t(seed)))
    return Fail(std::string("cannot write ") + out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "info" && argc == 3) return Info(argv[2]);
  // A name starting with '-' is taken as a forgotten OUT, not as a file to write.
  if (command == "make" && argv[2][0] != '-') return Make(argc, argv);
  return Usage();
}

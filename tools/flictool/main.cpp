// flictool: opens a movie with the game's FlicMovie through the engine's
// file layer (period 1/30 s) and prints a checksum of every frame it
// steps to, or writes a procedural movie in the part of the FLIC format
// that the decoder reads. The engine runs with the headless driver.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"
#include "frontend/flic_movie.h"
#include "frontend/flic_writer.h"
#include "shell/base/crc32.h"
#include "tools/tool_kit/headless_engine.h"

namespace {

const char kUsage[] =
    "usage: flictool info FILE\n"
    "       flictool make OUT.flc --size WxH --frames N [--seed S]\n"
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
    "A movie that does not open, or a file that cannot be written, prints\n"
    "one line starting \"error:\" and exits 1; a usage error exits 2.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Fail(const std::string& message) {
  std::printf("error: %s\n", message.c_str());
  return 1;
}

bool ParseNumber(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

bool StartEngine() {
  EngineUseHeadlessDriver();
  static int window = 1;
  if (EngineInit(nullptr, 0, 0) == 0 || EngineOpen(&window) == 0 || EngineStart() == 0) return false;
  FileSystemsOpen(0);
  FileSystem* fs = Win32FileSystemCreate(4, "", "unc");
  if (fs == nullptr || FileSystemsRegister(fs) == 0) return false;
  FileSystemsSetDefault(fs);
  return true;
}

uint32_t FrameCrc(const FlicMovie& movie) {
  const size_t pixels = size_t(movie.GetWidth()) * movie.GetHeight();
  std::vector<uint8_t> bytes(movie.GetFrame(), movie.GetFrame() + pixels);
  for (int i = 0; i < 256; ++i) bytes.insert(bytes.end(), movie.GetPalette() + 4 * i, movie.GetPalette() + 4 * i + 3);
  return Crc32(bytes.data(), bytes.size());
}

int Info(const char* path) {
  if (!StartEngine()) return Fail("the engine did not start");
  int result = 0;
  {
    FlicMovie movie;
    if (!movie.Open(path, FlicMovie::kDefaultPeriod)) {
      result = Fail(std::string("cannot open ") + path + " as a movie");
    } else {
      std::printf("width=%u height=%u frames=%u depth=%u\n", movie.GetWidth(), movie.GetHeight(),
                  movie.GetFrameCount(), movie.GetDepth());
      std::printf("frame=1 crc=%08x\n", FrameCrc(movie));
      for (uint32_t k = 2; k <= movie.GetFrameCount(); ++k) {
        movie.Step();
        std::printf("frame=%u crc=%08x\n", k, FrameCrc(movie));
      }
    }
  }
  toolkit::StopHeadlessEngine();
  return result;
}

int Make(int argc, char** argv) {
  const char* out = argv[2];
  long width = 0, height = 0, frames = 0, seed = 1;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (a == "--size") {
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
    } else {
      return Usage();
    }
  }
  if (width == 0 || frames == 0) return Usage();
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
  if (command == "make" && argv[2][0] != '-') return Make(argc, argv);
  return Usage();
}

// imgconv: reads an image through the engine's image file formats (BMP and
// PNG, chosen by extension) and writes it in the format its output name's
// extension names, or prints its width, height, depth and palette size.
// The engine runs with the headless driver: nothing is drawn.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/named_file.h"
#include "engine/core/bmp_image.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "platform/files/data_limits.h"
#include "platform/files/regular_file.h"
#include "tools/tool_kit/headless_engine.h"

namespace {

using toolkit::Fail;

const char kUsage[] =
    "usage: imgconv IN OUT\n"
    "       imgconv --info IN\n"
    "\n"
    "IN OUT      reads IN and writes OUT; each file's format comes from its\n"
    "            extension (.bmp or .png, all lower or all upper case).\n"
    "            BMP files are written with 4 or 8 bits and a palette, or 24\n"
    "            bits; PNG files as palette or RGBA files.\n"
    "--info IN   prints width, height, depth (4, 8 or 32) and palette size.\n"
    "A file that cannot be read or written prints a line starting \"error:\"\n"
    "and exits 1.\n";

// The writers the headless engine registers, chosen by the extension.
bool FormatKnown(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr || std::strchr(dot, '/') != nullptr) return false;
  return strcasecmp(dot, ".bmp") == 0 || strcasecmp(dot, ".png") == 0;
}

int Run(int argc, char** argv) {
  const bool info = argc == 3 && std::strcmp(argv[1], "--info") == 0;
  const char* in = info ? argv[2] : argv[1];
  std::string reason;
  if (!CheckNamedFile(in, platform::DataFileLimit(in), &reason)) return Fail(std::string(in) + " " + reason);
  Image* image = ImageRead(in, nullptr);
  if (image == nullptr) return Fail(std::string(in) + " " + toolkit::ImageReadProblem());
  int result = 0;
  if (info) {
    std::printf("width=%d height=%d depth=%d palette=%d\n", image->width, image->height, image->depth,
                image->depth <= 8 ? 1 << image->depth : 0);
  } else if (!FormatKnown(argv[2])) {
    result = Fail(std::string("cannot write ") + argv[2] + ": only .bmp and .png files are written");
  } else if (!toolkit::WriteImageFile(image, argv[2])) {
    result = Fail(std::string("cannot write ") + argv[2]);
  }
  ImageDestroy(image);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool info = argc == 3 && std::strcmp(argv[1], "--info") == 0;
  if (argc != 3 || (!info && argv[1][0] == '-')) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!toolkit::StartHeadlessEngine()) return Fail("the engine did not start");
  const int result = Run(argc, argv);
  toolkit::StopHeadlessEngine();
  return result;
}

// imgpaint: paints a picture description (tools/imgpaint/README.md) into a
// PNG file written by the engine's image writer, or every frame of an
// animated one into numbered files. The engine runs with the headless
// driver: nothing is drawn on a device.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/image.h"
#include "platform/files/file_replacement.h"
#include "tools/imgpaint/picture.h"
#include "tools/tool_kit/headless_engine.h"

namespace {

using toolkit::Fail;

const char kUsage[] =
    "usage: imgpaint DESCRIPTION -o OUT.png [--frames N] [--font FILE] [--bold-font FILE]\n"
    "\n"
    "Paints DESCRIPTION, a text file of shapes (tools/imgpaint/README.md),\n"
    "into OUT.png, a 32-bit RGBA PNG written through the engine.\n"
    "--frames N       paints frames 1 to N of an animated description; OUT\n"
    "                 must hold one run of '#', which becomes the frame number\n"
    "                 padded with zeros to the run's length (a-##.png: a-01.png).\n"
    "--font FILE      the TrueType file of regular text\n"
    "--bold-font FILE the TrueType file of bold text\n"
    "A fault in the description prints \"error: FILE:LINE: message\", a file\n"
    "that cannot be written a line starting \"error:\"; both exit 1 and write\n"
    "no picture. A usage error exits 2.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// OUT with its one run of '#' replaced by the frame number, or "" when
// OUT has no run, two runs, or a run too short for the number.
std::string FrameName(const std::string& out, int frame) {
  const size_t first = out.find('#');
  if (first == std::string::npos) return "";
  size_t last = first;
  while (last < out.size() && out[last] == '#') ++last;
  if (out.find('#', last) != std::string::npos) return "";
  std::string number = std::to_string(frame);
  if (number.size() > last - first) return "";
  number.insert(0, last - first - number.size(), '0');
  return out.substr(0, first) + number + out.substr(last);
}

bool WritePng(const imgpaint::Picture& picture, const std::string& path, platform::FileReplacement* file) {
  if (!file->ok()) return false;
  Image* image = ImageCreate(picture.width, picture.height, 32);
  if (image == nullptr) return false;
  bool ok = ImageAllocatePixels(image) != nullptr;
  for (int32_t y = 0; ok && y < picture.height; ++y)
    std::memcpy(image->pixels + static_cast<int64_t>(y) * image->stride,
                picture.rgba.data() + static_cast<size_t>(y) * picture.width * 4, static_cast<size_t>(picture.width) * 4);
  ok = ok && toolkit::WriteImage(image, toolkit::ImageWriterFor(path), file);
  ImageDestroy(image);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string description, out;
  imgpaint::PaintOptions options;
  long frames = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool valued = a == "-o" || a == "--frames" || a == "--font" || a == "--bold-font";
    if (valued && i + 1 >= argc) return Usage();
    if (a == "-o") {
      out = argv[++i];
    } else if (a == "--frames") {
      char* end = nullptr;
      frames = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || end == argv[i] || frames < 1 || frames > 9999) return Usage();
    } else if (a == "--font") {
      options.regularFont = argv[++i];
    } else if (a == "--bold-font") {
      options.boldFont = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else if (description.empty()) {
      description = a;
    } else {
      return Usage();
    }
  }
  if (description.empty() || out.empty()) return Usage();
  const bool animated = frames > 0;
  if (animated && FrameName(out, static_cast<int>(frames)).empty()) return Usage();
  options.frames = animated ? static_cast<int32_t>(frames) : 1;

  // Frames are painted and written one by one; a fault in any of them
  // removes those already written, so a run leaves all its pictures or
  // none.
  if (!toolkit::StartHeadlessEngine()) return Fail("the engine did not start");
  int result = 0;
  // Every frame replaces its file only once all of them are painted and
  // written: a failure leaves all the old files as they were.
  std::vector<std::unique_ptr<platform::FileReplacement>> written;
  for (int32_t k = 0; k < options.frames && result == 0; ++k) {
    options.frame = k;
    imgpaint::Picture picture;
    std::string error;
    if (!imgpaint::PaintFile(description, options, &picture, &error)) {
      std::printf("error: %s\n", error.c_str());
      result = 1;
      break;
    }
    const std::string path = animated ? FrameName(out, k + 1) : out;
    written.push_back(std::make_unique<platform::FileReplacement>(path));
    if (!WritePng(picture, path, written.back().get())) {
      result = Fail("cannot write " + path);
      break;
    }
  }
  for (size_t k = 0; k < written.size() && result == 0; ++k) {
    if (!written[k]->Commit()) result = Fail("cannot write " + (animated ? FrameName(out, static_cast<int>(k) + 1) : out));
  }
  toolkit::StopHeadlessEngine();
  return result;
}

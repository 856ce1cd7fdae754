// Any bytes as a picture description, on pictures of at most 64 x 64 so
// that every input paints quickly; it may use one small piece, "p.txt",
// and itself. It paints the size it asked for, or fails at a place.
#include <string>

#include "tests/fuzz/engine_fuzz_kit.h"
#include "tools/imgpaint/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  imgpaint::PaintOptions options;
  options.maxSide = 64;
  options.frames = 3;
  options.frame = static_cast<int32_t>(size % 3);
  options.readFile = [&text](const std::string& path, std::string* out) {
    if (path == "p.txt") {
      *out = "size 4 4\ncolour c #20406080\nfill c\nellipse 2 2 1~3 2 #ffffff\n";
      return true;
    }
    if (path == "fuzz.txt") {
      *out = text;
      return true;
    }
    return false;
  };
  imgpaint::Picture picture;
  std::string error;
  if (imgpaint::PaintDescription("fuzz.txt", text, options, &picture, &error)) {
    fuzzkit::Check(picture.width >= 1 && picture.width <= 64 && picture.height >= 1 && picture.height <= 64);
    fuzzkit::Check(picture.rgba.size() == static_cast<size_t>(picture.width) * picture.height * 4);
  } else {
    fuzzkit::Check(error.rfind("fuzz.txt:", 0) == 0 || error.rfind("p.txt:", 0) == 0);
  }
  return 0;
}

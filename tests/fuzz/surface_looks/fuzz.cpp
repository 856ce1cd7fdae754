// Any bytes as a description of the sample town's surface textures: it is
// refused with a message at a line of it, or every look it gives has a
// known pattern, a power-of-two size and its colours, and the looks of at
// most 64 pixels paint an image of that size.
#include <string>
#include <vector>

#include "engine/core/image.h"
#include "tests/fuzz/engine_fuzz_kit.h"
#include "tools/townview/surface_painter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::EngineStarted();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<SurfaceLook> looks;
  std::string error;
  if (!ParseSurfaceLooks(text, "fuzz.txt", &looks, &error)) {
    fuzzkit::Check(error.rfind("fuzz.txt:", 0) == 0);
    return 0;
  }
  for (const SurfaceLook& look : looks) {
    fuzzkit::Check(look.size >= 8 && look.size <= 512 && (look.size & (look.size - 1)) == 0);
    fuzzkit::Check(look.colourCount >= 2 && look.colourCount <= 3);
    fuzzkit::Check(!look.name.empty() && look.name.size() <= 31);
    if (look.size > 64) continue;
    Image* image = PaintSurface(look);
    fuzzkit::Check(image != nullptr && image->width == look.size && image->height == look.size);
    ImageDestroy(image);
  }
  return 0;
}

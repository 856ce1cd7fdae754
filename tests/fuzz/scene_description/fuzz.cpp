// Any bytes as a scene description: it parses, or fails at a line.
#include <string>

#include "tests/fuzz/engine_fuzz_kit.h"
#include "tools/scenetool/description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scene::Description description;
  scene::ParseError error;
  if (scene::ParseDescription(std::string(reinterpret_cast<const char*>(data), size), "fuzz.txt", &description,
                              &error)) {
    fuzzkit::Check(!description.model || description.clumps.size() == 1);
  } else {
    fuzzkit::Check(error.line >= 0 && !error.text.empty());
  }
  return 0;
}

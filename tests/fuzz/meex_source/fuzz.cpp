// Fuzz target: arbitrary program text through the source reader (constants,
// macros; includes find no files) and the assembler. Whatever assembles and
// loads must print to a text that assembles back to the same bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "script_vm/meex_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  MeexImage image;
  std::string error;
  if (!AssembleProgram(text, &image, &error)) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  const std::vector<uint8_t> bytes = image.Write();
  MeexImage loaded;
  if (loaded.Parse(bytes.data(), bytes.size()) != kLoadOk) return 0;
  MeexImage again;
  if (!AssembleProgram(DisassembleProgram(loaded), &again, &error) || again.Write() != bytes) __builtin_trap();
  return 0;
}

// The adverts panel's end-of-campaign format: any text from a strings file
// gives a bounded line and never reaches printf as a format.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game_ui/advert_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string format(reinterpret_cast<const char*>(data), size);
  const std::string line = FormatAdvertEnd(format.c_str(), "Wednesday", 18, 5);
  // Each conversion adds at most the weekday or 11 characters.
  if (line.size() > format.size() + 3 * 16 + 16) __builtin_trap();
  return 0;
}

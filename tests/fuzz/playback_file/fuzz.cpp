// The playback file: any text parses or is refused with the line at
// fault, and what parses keeps its frames in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/playback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<PlaybackEvent> events;
  std::string error;
  if (!ParsePlayback(text, &events, &error)) {
    if (!events.empty() || error.empty()) __builtin_trap();
    return 0;
  }
  uint64_t frame = 1;
  for (const PlaybackEvent& event : events) {
    if (event.frame < frame || event.line == 0) __builtin_trap();
    frame = event.frame;
  }
  return 0;
}

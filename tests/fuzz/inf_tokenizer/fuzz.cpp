// Any bytes as an INF file: tokens into a small buffer (so long tokens are
// cut), values, line skips and keyword matches until the end.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/inf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const CInfReader::Command kTable[] = {{1, "CAMERA"}, {2, "FOV"}, {3, "POSITION"}, {-1, nullptr}};
  static FILE* const quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  CInfReader reader;
  if (!reader.OpenFromMemory(reinterpret_cast<const char*>(data), size)) return 0;
  char token[16];
  for (int step = 0;; ++step) {
    bool more = true;
    switch (step % 4) {
      case 0: more = reader.NextToken(token, sizeof token); break;
      case 1: reader.ReadValue(); more = reader.GetPosition() < size; break;
      case 2: more = reader.MatchCommand(kTable) != -2; break;
      case 3: more = reader.SkipLine() || reader.GetPosition() < size; break;
    }
    if (!more) break;
  }
  reader.Close();
  reader.FreeBuffer();
  return 0;
}

// Fuzz target: the strings-file loader over arbitrary bytes, then lookups
// by number and by key over whatever loaded.
#include <cstdint>
#include <cstring>
#include <string>

#include "script_vm/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMenuStringTable table;
  if (!table.LoadFromMemory(data, size)) return 0;
  for (uint32_t i = 0; i <= table.GetCount() && i < 64; ++i) {
    const char* key = table.GetKey(i);
    const char* text = table.GetText(i);
    if ((key == nullptr) != (i == table.GetCount()) || (text == nullptr) != (key == nullptr)) __builtin_trap();
    if (key != nullptr && table.Find(key) == nullptr) __builtin_trap();
  }
  table.Find("");
  return 0;
}

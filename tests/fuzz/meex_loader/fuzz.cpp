// Fuzz target: the program loader over arbitrary bytes. A file that loads
// must also print and assemble back to the same bytes; its entry code runs
// as a time slice on a clock that advances per read, so every input ends.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script_vm/meex_text.h"
#include "script_vm/menu_interpreter.h"

namespace {
uint32_t g_clock = 0;
uint32_t Tick(void*) { return g_clock++; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  int32_t entry = -1;
  if (bytes.size() >= MeexImage::kHeaderSize) {
    std::memcpy(&entry, bytes.data() + 52, 4);
    const int32_t none = -1;
    std::memcpy(bytes.data() + 52, &none, 4);
  }
  CMenuInterpreter vm;
  vm.SetDiagnosticSink([](const char*, void*) {}, nullptr);
  vm.SetClock(Tick, nullptr);
  if (vm.LoadFromMemory(bytes.data(), bytes.size()) != kLoadOk) return 0;

  MeexImage image;
  if (image.Parse(bytes.data(), bytes.size()) != kLoadOk) __builtin_trap();
  MeexImage again;
  std::string error;
  if (!AssembleProgram(DisassembleProgram(image), &again, &error) || again.Write() != bytes) __builtin_trap();

  if (entry >= 0) {
    alignas(8) uint8_t state[1024];
    vm.ClearState(state, sizeof state);
    vm.RunSlice(static_cast<uint32_t>(entry), 5000, state, sizeof state);
  }
  vm.FindObject("A");
  vm.FindVariable("MACHINEID");
  return 0;
}

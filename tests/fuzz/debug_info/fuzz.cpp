// Fuzz target: the source position table after a program's sections. The
// first two bytes give the program's instruction count, the rest is the
// table: read on its own, then behind a small program loaded with a table
// handed to the loader (which must load the program whatever the table
// holds). Every position asked for must name a terminated file name and
// come from an entry that holds the instruction.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script_vm/debug_info_table.h"
#include "script_vm/meex_text.h"
#include "script_vm/menu_interpreter.h"

namespace {

void Ask(const DebugInfoTable& table, uint32_t index) {
  char name[DebugFileEntry::kNameSize];
  std::memset(name, 0x55, sizeof name);
  uint32_t line = 0;
  if (table.FindSourcePosition(index, name, &line) && std::memchr(name, 0, sizeof name) == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t count = static_cast<uint32_t>(data[0] | (data[1] << 8));
  const uint8_t* trailer = data + 2;
  const size_t trailerSize = size - 2;

  DebugInfoTable table;
  const bool loaded = table.Load(trailer, trailerSize, count);
  if (!loaded && table.GetFileCount() != 0) __builtin_trap();
  for (uint32_t index : {0u, 1u, count / 2, count > 0 ? count - 1 : 0u, count, 0xFFFFFFFFu}) Ask(table, index);
  if (trailerSize >= 4) {
    uint32_t index;
    std::memcpy(&index, trailer + trailerSize - 4, 4);
    Ask(table, index);
  }

  // The same bytes behind a program of three instructions.
  static MeexImage program;
  static bool ready = false;
  if (!ready) {
    std::string error;
    if (!AssembleProgram(".header entry=s debug=1\ns:\nMOV_R_I r0, 1\nADD_R_I r0, 1\nSTOP\n", &program, &error))
      __builtin_trap();
    ready = true;
  }
  MeexImage image = program;
  image.trailer.assign(trailer, trailer + trailerSize);
  const std::vector<uint8_t> bytes = image.Write();
  CMenuInterpreter vm;
  vm.SetDiagnosticSink([](const char*, void*) {}, nullptr);
  DebugInfoTable handed;
  if (vm.LoadFromMemory(bytes.data(), bytes.size(), &handed) != kLoadOk) __builtin_trap();
  if (vm.GetRegister(0) != 2.0f) __builtin_trap();
  for (uint32_t index : {0u, 1u, 2u, 3u}) Ask(handed, index);
  return 0;
}

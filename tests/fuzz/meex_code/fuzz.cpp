// Fuzz target: arbitrary instruction records (up to 64) wrapped by the
// writer into a program with fixed tables, loaded through the verifier and
// run as a time slice on a clock that advances per read, so every input
// ends. The interrupt stub starts nested runs of a fixed tail function,
// which itself interrupts again (nesting stops at the 16-entry limit).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script_vm/meex_text.h"
#include "script_vm/menu_interpreter.h"

namespace {

const char kFixture[] = R"(
.var "F" float 4
.var "I" int 4
.var "T" text 3
.string 0 "HELLO"
.string 2 "12.5"
.object "O"
.object "P" class="HELLO"
.page "MAIN" child=O
tail:
    INC_R r0
    INT_NOARG 0, 5
    RET
)";

// Objects of class "HELLO" keep the numbers and texts written to their
// properties; a write of property 50 starts a nested run of the tail, as a
// widget that opens pages from its setter does.
struct PropertyObject : CMenuItem {
  static CMenuInterpreter* vm;
  static uint32_t tail;
  float numbers[64] = {};
  std::string text;
  float GetProperty(uint32_t n) override { return n < 64 ? numbers[n] : 0.0f; }
  void SetProperty(uint32_t n, float v) override {
    if (n < 64) numbers[n] = v;
    if (n == 50 && vm != nullptr) vm->Run(tail);
  }
  const char* GetPropertyText(uint32_t n) override { return n == 31 ? text.c_str() : nullptr; }
  void SetPropertyText(uint32_t n, const char* t) override {
    if (t == nullptr) __builtin_trap();
    if (n == 31) text = t;
  }
  bool IsNumericProperty(uint32_t n) const override { return n != 31; }
};
CMenuInterpreter* PropertyObject::vm = nullptr;
uint32_t PropertyObject::tail = 0;

uint32_t g_clock = 0;
uint32_t Tick(void*) { return g_clock++; }

struct Stub : MenuInterruptHandler {
  CMenuInterpreter* vm = nullptr;
  uint32_t tail = 0;
  void Maybe(uint16_t function) {
    if (function % 5 == 0) vm->Run(tail);
  }
  void InterruptWithWord(uint32_t, uint16_t, uint16_t f) override { Maybe(f); }
  void InterruptWithNoArgument(uint16_t, uint16_t f) override { Maybe(f); }
  void InterruptWithPage(CMenuItem*, uint16_t, uint16_t f) override { Maybe(f); }
  void InterruptWithText(const char* text, uint16_t, uint16_t f) override {
    if (text == nullptr) __builtin_trap();
    Maybe(f);
  }
  void InterruptWithNumber(float, uint16_t, uint16_t f) override { Maybe(f); }
  void InterruptWithVariable(CMenuVariable* v, uint16_t, uint16_t f, uint32_t e) override {
    if (v != nullptr) v->SetFloat(1.0f, e);
    Maybe(f);
  }
  void InterruptWithObject(CMenuItem*, uint16_t, uint16_t f) override { Maybe(f); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MeexImage fixture;
  static bool ready = false;
  if (!ready) {
    std::string error;
    if (!AssembleProgram(kFixture, &fixture, &error)) __builtin_trap();
    ready = true;
  }
  MeexImage image = fixture;
  std::vector<ScriptInstruction> records;
  for (size_t at = 0; at + sizeof(ScriptInstruction) <= size && records.size() < 64; at += sizeof(ScriptInstruction)) {
    ScriptInstruction r;
    std::memcpy(&r, data + at, sizeof r);
    r.opcode &= 0xFF;  // mostly real opcodes, some beyond the list
    records.push_back(r);
  }
  // The fuzzed code first, then the fixed tail (its jump targets move).
  const uint32_t tail = static_cast<uint32_t>(records.size());
  records.insert(records.end(), image.code.begin(), image.code.end());
  image.code = records;

  const std::vector<uint8_t> bytes = image.Write();
  CMenuInterpreter vm;
  vm.RegisterCustomClass("HELLO", [] { return static_cast<CMenuItem*>(new PropertyObject); }, nullptr);
  PropertyObject::vm = &vm;
  PropertyObject::tail = tail;
  Stub stub;
  stub.vm = &vm;
  stub.tail = tail;
  vm.SetInterruptHandler(&stub);
  vm.SetDiagnosticSink([](const char*, void*) {}, nullptr);
  vm.SetClock(Tick, nullptr);
  if (vm.LoadFromMemory(bytes.data(), bytes.size()) != kLoadOk) __builtin_trap();
  const std::vector<uint8_t> strings = WriteStringsFile({{"A", "text"}, {"B", "7"}});
  vm.SetLanguageFromMemory("estrings.mee", strings.data(), strings.size());
  // The first slice starts from a cleared block, or from the state of the
  // machine as loaded (which has never run).
  alignas(8) uint8_t state[1024];
  if (size % 2 == 0) vm.ClearState(state, sizeof state);
  else vm.SaveState(state, sizeof state);
  vm.RunSlice(0, 2000, state, sizeof state);
  vm.RunSlice(0, 2000, state, sizeof state);
  return 0;
}

// Test kit of the script machine: programs are written in the meex text
// form, assembled with the real assembler and loaded through the real
// loader, so the verifier and the table layout are the ones users get.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_vm/meex_text.h"
#include "script_vm/menu_interpreter.h"

// Every program a test assembles is also checked to survive the round trip
// through the disassembler byte for byte.
inline std::vector<uint8_t> Assemble(const std::string& text) {
  MeexImage image;
  std::string error;
  EXPECT_TRUE(AssembleProgram(text, &image, &error)) << error;
  const std::vector<uint8_t> bytes = image.Write();
  MeexImage parsed;
  if (parsed.Parse(bytes.data(), bytes.size()) == kLoadOk) {
    const std::string printed = DisassembleProgram(parsed);
    MeexImage again;
    EXPECT_TRUE(AssembleProgram(printed, &again, &error)) << error << "\n" << printed;
    EXPECT_EQ(bytes, again.Write()) << "round trip changed the program:\n" << printed;
  }
  return bytes;
}

// Records every interrupt; may run script code from inside a call.
struct RecordingHandler : MenuInterruptHandler {
  std::vector<std::string> calls;
  CMenuInterpreter* vm = nullptr;
  int reenterFunction = -1;  // a NOARG call with this function runs reenterIndex
  uint32_t reenterIndex = 0;

  void Note(const std::string& what, uint16_t g, uint16_t f) {
    calls.push_back(what + " " + std::to_string(g) + "/" + std::to_string(f));
  }
  void InterruptWithWord(uint32_t w, uint16_t g, uint16_t f) override { Note("word " + std::to_string(w), g, f); }
  void InterruptWithNoArgument(uint16_t g, uint16_t f) override {
    Note("noarg", g, f);
    if (vm != nullptr && f == reenterFunction) vm->Run(reenterIndex);
  }
  void InterruptWithPage(CMenuItem* p, uint16_t g, uint16_t f) override {
    Note(std::string("page ") + (p != nullptr && p->GetName() ? p->GetName() : "-"), g, f);
  }
  void InterruptWithText(const char* t, uint16_t g, uint16_t f) override { Note(std::string("text ") + t, g, f); }
  void InterruptWithNumber(float n, uint16_t g, uint16_t f) override {
    char buf[32];
    std::snprintf(buf, sizeof buf, "number %g", static_cast<double>(n));
    Note(buf, g, f);
  }
  void InterruptWithVariable(CMenuVariable* v, uint16_t g, uint16_t f, uint32_t e) override {
    Note(std::string("variable ") + (v != nullptr && v->GetName() ? v->GetName() : "-") + "[" + std::to_string(e) + "]", g, f);
  }
  void InterruptWithObject(CMenuItem* o, uint16_t g, uint16_t f) override {
    Note(std::string("object ") + (o != nullptr && o->GetName() ? o->GetName() : "-"), g, f);
  }
};

class VmTest : public ::testing::Test {
 protected:
  VmTest() {
    vm.SetDiagnosticSink([](const char* line, void* self) { static_cast<VmTest*>(self)->diagnostics.push_back(line); },
                         this);
    vm.SetInterruptHandler(&handler);
    handler.vm = &vm;
  }
  int Load(const std::string& text) {
    const std::vector<uint8_t> bytes = Assemble(text);
    return vm.LoadFromMemory(bytes.data(), bytes.size());
  }
  float R(uint32_t i) const { return vm.GetRegister(i); }
  std::string Text(const char* variable, uint32_t element = 0) {
    CMenuVariable* v = vm.FindVariable(variable);
    const char* t = v != nullptr ? v->GetText(element) : nullptr;
    return t != nullptr ? t : "<null>";
  }
  float Value(const char* variable, uint32_t element = 0) {
    CMenuVariable* v = vm.FindVariable(variable);
    return v != nullptr ? v->GetValue(element) : -12345.0f;
  }

  CMenuInterpreter vm;
  RecordingHandler handler;
  std::vector<std::string> diagnostics;
};

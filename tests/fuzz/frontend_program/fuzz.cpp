// Fuzz target: a program file loaded through the script host with the
// front end's classes and libraries, its first page shown, three frames
// with a click at a point taken from the input's last four bytes, then
// unloaded. Jumps and calls that go backward become no-ops before the load,
// so every run ends (nested runs stop at the machine's 16-entry limit).
#include <cstdint>
#include <cstring>
#include <vector>

#include "frontend/test_support/frontend_test_kit.h"
#include "platform/dinput/dinput.h"
#include "script_vm/meex_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t clickX = 0, clickY = 0;
  if (size >= 4) {
    clickX = data[size - 4] | (data[size - 3] << 8);
    clickY = data[size - 2] | (data[size - 1] << 8);
  }
  std::vector<uint8_t> bytes(data, data + size);
  // Files the loader refuses are the loader's own target's business.
  MeexImage image;
  if (image.Parse(bytes.data(), bytes.size()) != kLoadOk) return 0;
  {
    for (size_t i = 0; i < image.code.size(); ++i) {
      ScriptInstruction& record = image.code[i];
      if (record.opcode >= kOpcodeCount) continue;
      if (g_opcodeTable[record.opcode].b == ScriptOperandKind::J && record.Target() <= i) record.opcode = OP_NOP;
    }
    bytes = image.Write();
  }

  FrontEndHarness h;
  h.platform.AddTexture("T", 16, 16);
  if (h.LoadBytes(bytes) != kLoadOk) return 0;
  if (h.host().GetCurrentPage() == nullptr) {
    CMenuPage* first = AsMenuPage(h.vm().GetPage(0));
    if (first != nullptr) h.host().GotoPage(first);
  }
  platform::InputFeedCursor(clickX % 1100, clickY % 800);
  h.Frame();
  platform::InputFeedMouseButton(1, true);
  h.Frame();
  platform::InputFeedMouseButton(1, false);
  h.Frame(0.5f);
  h.Unload();
  return 0;
}

// Any bytes as a stream holding a native dictionary (chunk 0x16), read onto
// the Direct3D 8 driver started once on a headless window. Whatever the
// reader answers, no texture, raster or device resource may be left behind
// and the device must see no invalid call.
#include <cstdlib>

#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "platform/win32/user32.h"
#include "tests/fuzz/engine_fuzz_kit.h"

namespace {

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

void DriverStarted() {
  static const bool started = [] {
    WNDCLASSEXA cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = Procedure;
    cls.lpszClassName = "NativeDictionaryFuzz";
    RegisterClassExA(&cls);
    static HWND window = CreateWindowExA(0, "NativeDictionaryFuzz", "fuzz", WS_POPUP, 0, 0, 64, 48, nullptr,
                                         nullptr, nullptr, nullptr);
    D3D8DriverInstall();
    return window != nullptr && EngineInit(nullptr, kEngineFlagNoFreeLists, 1 << 20) != 0 &&
           EngineOpen(&window) == 1 && EngineStart() == 1;
  }();
  fuzzkit::Check(started);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DriverStarted();
  const int live = platform::d3d8::LiveResources();
  const unsigned invalid = platform::d3d8::InvalidCalls();
  Stream* stream = fuzzkit::OpenMemory(data, size);
  fuzzkit::Check(stream != nullptr);
  TextureDictionary* dictionary = nullptr;
  if (StreamFindChunk(stream, kChunkTextureDictionary, nullptr, nullptr) != 0)
    dictionary = TextureDictionaryStreamReadNative(stream);
  StreamClose(stream, nullptr);
  if (dictionary != nullptr) TextureDictionaryDestroy(dictionary);
  fuzzkit::Check(platform::d3d8::LiveResources() == live);
  fuzzkit::Check(platform::d3d8::InvalidCalls() == invalid);
  fuzzkit::ClearError();
  return 0;
}

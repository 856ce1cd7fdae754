// The driver fixture's set-up and checks.
#include "tests/engine_d3d8/driver_fixture.h"

#include <cstdlib>

namespace d3d8test {
namespace {

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// Gives a 1024x768, 60 Hz desktop. Only kB gets the 16-bit 5-6-5 format; any other profile gets
// 32-bit X8R8G8B8.
void RestoreDesktop(hooks::Profile profile) {
  D3DDISPLAYMODE mode;
  mode.Width = 1024;
  mode.Height = 768;
  mode.RefreshRate = 60;
  mode.Format = profile != hooks::Profile::kB ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
  hooks::SetDesktopMode(mode);
}

void DriverTest::SetUp() {
  // The final 0 keeps a value already set in the environment.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  platform::WindowsReset();
  hooks::SetProfile(hooks::Profile::kA);
  RestoreDesktop(hooks::Profile::kA);
  hooks::ResetInvalidCalls();
  hooks::ClearInjectedFailures();
  Log(false);
  ErrorRecord ignored;
  ErrorGetAndClear(&ignored);
  WNDCLASSEXA cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = Procedure;
  cls.lpszClassName = "DriverTest";
  // MakeWindow creates windows of this class, so it is registered first. The result is not checked
  // here.
  RegisterClassExA(&cls);
  window = MakeWindow(64, 48);
  ASSERT_NE(window, nullptr);
}

HWND DriverTest::MakeWindow(int width, int height) {
  return CreateWindowExA(0, "DriverTest", "driver", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr,
                         nullptr);
}

// A failed ASSERT returns from this function only, so the caller runs on with the engine part-way
// up.
void DriverTest::StartEngine(uint32_t flags) {
  D3D8DriverInstall();
  ASSERT_NE(EngineInit(nullptr, flags, 1 << 20), 0);
  ASSERT_EQ(EngineOpen(&window), 1);
  ASSERT_EQ(EngineStart(), 1);
}

// Reads the state again after stopping, so a started engine is also closed. A test may call this
// itself, and TearDown then calls it again.
void DriverTest::StopEngine() {
  if (EngineGetState() == kEngineStateStarted) EngineStop();
  if (EngineGetState() == kEngineStateOpen) EngineClose();
  EngineTerm();
}

void DriverTest::TearDown() {
  StopEngine();
  // A test that drove the system function by hand closes what it opened.
  if (D3D8Globals.started) D3D8SystemFunction(3, nullptr, nullptr, 0);
  if (D3D8Object != nullptr) D3D8SystemFunction(1, nullptr, nullptr, 0);
  hooks::EnableCallLog(false);
  hooks::ClearInjectedFailures();
  // Checked after shutdown, so calls made while stopping count too. EXPECT rather than ASSERT lets
  // the resets below run after a mismatch.
  EXPECT_EQ(hooks::InvalidCalls(), expectedInvalid);
  EXPECT_EQ(hooks::GlErrors(), 0u);
  EXPECT_TRUE(hooks::GlClean());
  EXPECT_EQ(hooks::LiveResources(), 0);
  EXPECT_EQ(D3D8Device, nullptr);
  EXPECT_EQ(D3D8Object, nullptr);
  platform::WindowsReset();
  hooks::SetProfile(hooks::Profile::kA);
  RestoreDesktop(hooks::Profile::kA);
  // SetUp does not reset the adapter modes or description, so a test's changes must be undone
  // here.
  hooks::SetAdapterModes({});
  hooks::SetAdapterDescription("");
}

}  // namespace d3d8test

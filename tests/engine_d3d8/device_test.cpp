// The driver's device: its block, the system messages, the present
// parameters and depth-stencil choice, the video-mode list, start and stop.
#include <cstring>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/vector.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_frames.h"
#include "engine/d3d8/d3d8_image_conversion.h"
#include "engine/d3d8/d3d8_native_texture.h"
#include "engine/d3d8/d3d8_pixel_formats.h"
#include "engine/d3d8/d3d8_raster.h"
#include "engine/d3d8/d3d8_raster_blit.h"
#include "platform/cpu/cpu.h"
#include "tests/engine_d3d8/driver_fixture.h"

namespace d3d8test {
namespace {

using DeviceTest = DriverTest;

// Sends one system message to the driver. The defaults let a test name only the arguments that its
// message uses; the result is 1 for success and 0 for failure.
int32_t Message(int32_t message, void* out = nullptr, void* in = nullptr, int32_t number = 0) {
  return D3D8SystemFunction(message, out, in, number);
}

// The block is a plain copy in the caller's memory. It carries the depth range 0 to 1, the render
// state functions and the system function itself, while its reserved slots stay null.
TEST_F(DeviceTest, BlockCopiedWholeByMessageFour) {
  DeviceBlock block;
  ASSERT_EQ(Message(4, &block), 1);
  EXPECT_EQ(block.gamma, 1.0f);
  EXPECT_EQ(block.systemFunction, &D3D8SystemFunction);
  EXPECT_EQ(block.zBufferNear, 0.0f);
  EXPECT_EQ(block.zBufferFar, 1.0f);
  EXPECT_NE(block.renderStateSet, nullptr);
  EXPECT_NE(block.renderStateGet, nullptr);
  for (void* slot : block.reserved) EXPECT_EQ(slot, nullptr);
}

TEST_F(DeviceTest, UnhandledAndOutOfRangeMessagesFail) {
  // The Direct3D object is opened first, so the failures below are due to the message numbers and
  // not to a missing object.
  ASSERT_EQ(Message(0, nullptr, &window), 1);
  int32_t out[8] = {};
  for (int32_t message : {9, 12, 18, 20, 21, 23, 24, -1}) {
    SCOPED_TRACE(message);
    EXPECT_EQ(Message(message, out), 0);
  }
}

TEST_F(DeviceTest, QueriesAnswerFromTheAdapter) {
  ASSERT_EQ(Message(0, nullptr, &window), 1);
  // Results are written through an untyped pointer, so the variable must have the width that the
  // message writes: 16 bits for message 22, 32 bits for the queries after it.
  uint16_t id = 0;
  EXPECT_EQ(Message(22, &id), 1);
  EXPECT_EQ(id, 1);
  int32_t value = -1;
  EXPECT_EQ(Message(19, &value), 1);
  EXPECT_EQ(value, 2048);  // profile A's 2048 x 2048 textures
  EXPECT_EQ(Message(13, &value), 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(Message(15, &value), 1);
  EXPECT_EQ(value, 0);
  DeviceSubSystemInfo info;
  EXPECT_EQ(Message(14, &info, nullptr, 0), 1);
  EXPECT_STREQ(info.name, "Pillwick Direct3D 8 over OpenGL");
  // Message 1 closes what message 0 opened and leaves the object pointer null.
  EXPECT_EQ(Message(1), 1);
  EXPECT_EQ(D3D8Object, nullptr);
}

// The adapter's name is cut to the core's 80-byte description record.
TEST_F(DeviceTest, AdapterNameIsBoundedByTheDescriptionRecord) {
  hooks::SetAdapterDescription(std::string(300, 'n'));
  ASSERT_EQ(Message(0, nullptr, &window), 1);
  DeviceSubSystemInfo info;
  // The record is filled with non-zero bytes, so the ending null has to be written by the driver.
  // Of the 300 characters 79 remain, plus that null.
  std::memset(info.name, 0x7F, sizeof info.name);
  EXPECT_EQ(Message(14, &info, nullptr, 0), 1);
  EXPECT_EQ(std::string(info.name), std::string(sizeof info.name - 1, 'n'));
  EXPECT_EQ(Message(14, &info, nullptr, 1), 0);  // no second adapter
  expectedInvalid = 1;
}

// Message 16 picks the adapter given by number. Once message 2 has started the device the choice
// is fixed: even adapter 0, accepted just before, is refused.
TEST_F(DeviceTest, SelectAdapterRefusesAnUnknownAdapterAndARunningDevice) {
  ASSERT_EQ(Message(0, nullptr, &window), 1);
  EXPECT_EQ(Message(16, nullptr, nullptr, 5), 0);
  EXPECT_EQ(Message(16, nullptr, nullptr, 0), 1);
  ASSERT_EQ(Message(2), 1);
  EXPECT_EQ(Message(16, nullptr, nullptr, 0), 0);
  EXPECT_EQ(Message(3), 1);
}

TEST_F(DeviceTest, StandardFunctionTableNeedsTwentyNineSlots) {
  ASSERT_EQ(Message(0, nullptr, &window), 1);
  DeviceStandardFunctions table;
  // The caller passes how many slots its table has. The highest index is 28, so 28 slots are one
  // too few and the request is refused.
  EXPECT_EQ(Message(11, &table, nullptr, 28), 0);
  ASSERT_EQ(Message(11, &table, nullptr, 29), 1);
  // These two slots have no function of their own, but they hold one that returns 0. The table
  // therefore has no null entry, and callers can call through each slot.
  for (int32_t slot : {0, 22}) {
    SCOPED_TRACE(slot);
    ASSERT_NE(table.slots[slot], nullptr);
    EXPECT_EQ(table.slots[slot](nullptr, nullptr, 0), 0);
  }
  struct Row {
    int32_t slot;
    DeviceStandardFunction function;
  };
  // Together with slots 0 and 22 above, the rows cover all 29 entries, so a function put into the
  // wrong slot shows up here.
  const Row rows[] = {
      {1, D3D8CameraBeginUpdate},   {2, D3D8ColorToPixel},         {3, D3D8PixelToColor},
      {4, D3D8RasterCreate},        {5, D3D8RasterDestroy},        {6, D3D8ImageGetFromRaster},
      {7, D3D8RasterSetFromImage},  {8, D3D8TextureSetRaster},     {9, D3D8ImageFindRasterFormat},
      {10, D3D8CameraEndUpdate},    {11, D3D8RasterSetContext},    {12, D3D8RasterSubRaster},
      {13, D3D8RasterClearRect},    {14, D3D8RasterClear},         {15, D3D8RasterLock},
      {16, D3D8RasterUnlock},       {17, D3D8RasterRender},        {18, D3D8RasterRenderScaled},
      {19, D3D8RasterRenderFast},   {20, D3D8RasterShowRaster},    {21, D3D8CameraClear},
      {23, D3D8RasterLockPalette},  {24, D3D8RasterUnlockPalette}, {25, D3D8NativeTextureGetSize},
      {26, D3D8NativeTextureRead},  {27, D3D8NativeTextureWrite},  {28, D3D8RasterGetNumLevels},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.slot);
    EXPECT_EQ(table.slots[row.slot], row.function);
  }
}

// Profile A: the windowable desktop first, then the full-screen modes with
// 1024 x 768 at 60 and 75 Hz merged into one entry at 75.
TEST_F(DeviceTest, VideoModeListPutsTheDesktopFirstAndMergesRefreshRates) {
  ASSERT_EQ(Message(0, nullptr, &window), 1);
  int32_t count = 0;
  ASSERT_EQ(Message(5, &count), 1);
  struct Row {
    uint32_t width, height, depth, flags, refresh, format;
  };
  // Flag 0 marks the windowable desktop and 1 a full-screen mode. The desktop and the full-screen
  // 1024 x 768 entry at 32 bits stay apart, although their size and format are equal.
  const Row expected[] = {
      {1024, 768, 32, 0, 60, 0x600}, {640, 480, 32, 1, 60, 0x600}, {800, 600, 32, 1, 60, 0x600},
      {1024, 768, 32, 1, 75, 0x600}, {640, 480, 16, 1, 60, 0x200}, {800, 600, 16, 1, 60, 0x200},
      {1024, 768, 16, 1, 60, 0x200},
  };
  ASSERT_EQ(count, 7);
  for (int32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    uint32_t info[6] = {};
    ASSERT_EQ(Message(6, info, nullptr, i), 1);
    EXPECT_EQ(info[0], expected[i].width);
    EXPECT_EQ(info[1], expected[i].height);
    EXPECT_EQ(info[2], expected[i].depth);
    EXPECT_EQ(info[3], expected[i].flags);
    EXPECT_EQ(info[4], expected[i].refresh);
    EXPECT_EQ(info[5], expected[i].format);
  }
  uint32_t info[6] = {};
  // Valid indices run from 0 to count - 1. Both 7 and -1 are out of range for the query, and
  // message 7, which selects a mode, refuses 7 as well.
  EXPECT_EQ(Message(6, info, nullptr, 7), 0);
  EXPECT_EQ(Message(6, info, nullptr, -1), 0);
  EXPECT_EQ(Message(7, nullptr, nullptr, 7), 0);
}

TEST_F(DeviceTest, DesktopOutsideTheDisplayFormatsIsNotListed) {
  D3DDISPLAYMODE desktop;
  desktop.Width = 800;
  desktop.Height = 600;
  desktop.RefreshRate = 60;
  desktop.Format = D3DFMT_A4R4G4B4;
  // The desktop mode has to be in place before message 0, which the mode list follows.
  hooks::SetDesktopMode(desktop);
  ASSERT_EQ(Message(0, nullptr, &window), 1);
  int32_t count = 0;
  ASSERT_EQ(Message(5, &count), 1);
  // One fewer than the 7 of the usual list, since the desktop entry is gone. Index 0 is now the
  // 640 x 480 full-screen mode, so its flag is 1.
  EXPECT_EQ(count, 6);
  uint32_t info[6] = {};
  ASSERT_EQ(Message(6, info, nullptr, 0), 1);
  EXPECT_EQ(info[0], 640u);
  EXPECT_EQ(info[3], 1u);
}

// With the desktop not listed (its format is none of the display formats),
// modes equal to the first listed one merge into it too.
TEST_F(DeviceTest, ModesEqualToTheFirstListedMerge) {
  D3DDISPLAYMODE desktop;
  desktop.Width = 800;
  desktop.Height = 600;
  desktop.RefreshRate = 60;
  desktop.Format = D3DFMT_A4R4G4B4;
  hooks::SetDesktopMode(desktop);
  D3DDISPLAYMODE m60;
  m60.Width = 1024;
  m60.Height = 768;
  m60.RefreshRate = 60;
  m60.Format = D3DFMT_X8R8G8B8;
  D3DDISPLAYMODE m75 = m60;
  m75.RefreshRate = 75;
  D3DDISPLAYMODE other = m60;
  other.Width = 640;
  other.Height = 480;
  // Four modes become two entries. The last 60 Hz mode merges into the first entry without
  // lowering its rate, which stays at 75.
  hooks::SetAdapterModes({m60, m75, other, m60});
  ASSERT_EQ(Message(0, nullptr, &window), 1);
  int32_t count = 0;
  ASSERT_EQ(Message(5, &count), 1);
  ASSERT_EQ(count, 2);
  uint32_t info[6] = {};
  ASSERT_EQ(Message(6, info, nullptr, 0), 1);
  EXPECT_EQ(info[0], 1024u);
  EXPECT_EQ(info[4], 75u);
  EXPECT_EQ(info[3], 1u);
  ASSERT_EQ(Message(6, info, nullptr, 1), 1);
  EXPECT_EQ(info[0], 640u);
}

// The maximum refresh rate: kept when a mode has it, else the highest below
// it, 0 when none is below; 0 itself means the adapter's default.
TEST_F(DeviceTest, SetRefreshRate) {
  ASSERT_EQ(Message(0, nullptr, &window), 1);  // profile A: 60 and 75 Hz modes
  struct Row {
    uint32_t asked, kept;
  };
  // With rates of 60 and 75 available, 70 falls to 60, 100 falls to 75, and 50 has nothing below
  // it and gives 0.
  const Row rows[] = {{75, 75}, {60, 60}, {70, 60}, {100, 75}, {50, 0}, {0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.asked);
    D3D8SetRefreshRate(row.asked);
    EXPECT_EQ(D3D8Globals.maxRefreshRate, row.kept);
  }
  // The limit is a global that outlives the test, so it goes back to its highest value, which caps
  // nothing.
  D3D8Globals.maxRefreshRate = 0xFFFFFFFFu;
}

TEST_F(DeviceTest, FullScreenPresentParameters) {
  ASSERT_EQ(Message(0, nullptr, &window), 1);
  // The mode has to be selected between opening and starting, because the start builds the present
  // parameters from it.
  ASSERT_EQ(Message(7, nullptr, nullptr, 3), 1);  // 1024 x 768, 32-bit, 75 Hz
  int32_t current = -1;
  EXPECT_EQ(Message(10, &current), 1);
  EXPECT_EQ(current, 3);
  ASSERT_EQ(Message(2), 1);
  // A reference to the driver's own record, so it shows what the start has filled in.
  const D3DPRESENT_PARAMETERS& p = D3D8Globals.present;
  EXPECT_EQ(p.Windowed, 0);
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(p.BackBufferWidth, 1024u);
  EXPECT_EQ(p.BackBufferHeight, 768u);
  EXPECT_EQ(p.BackBufferCount, 1u);
  EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_FLIP);
  EXPECT_EQ(p.FullScreen_RefreshRateInHz, 75u);
  EXPECT_EQ(p.FullScreen_PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
  EXPECT_EQ(p.EnableAutoDepthStencil, 1);
  EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D24S8);
  // D24S8 carries 8 stencil bits, so the flag has to agree with the format chosen above.
  EXPECT_TRUE(D3D8Globals.depthHasStencil);
  EXPECT_EQ(Message(7, nullptr, nullptr, 1), 0);  // refused while started
  EXPECT_EQ(Message(3), 1);
}

TEST_F(DeviceTest, RefreshRateIsCappedUnsigned) {
  D3D8Globals.maxRefreshRate = 0xFFFFFFFFu;
  D3D8DisplayMode mode;
  mode.width = 640;
  mode.height = 480;
  mode.refreshRate = 75;
  mode.format = D3DFMT_X8R8G8B8;
  mode.flags = 1;
  ASSERT_EQ(Message(0, nullptr, &window), 1);
  struct Row {
    uint32_t maximum;
    uint32_t expected;
  };
  // The result is the smaller of the mode's 75 and the maximum. Read as signed, 0xFFFFFFFF would
  // be -1 and win over 75; a maximum of 0 gives 0, the adapter's default rate.
  const Row rows[] = {{0xFFFFFFFFu, 75}, {60, 60}, {75, 75}, {0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.maximum);
    D3D8Globals.maxRefreshRate = row.maximum;
    D3DPRESENT_PARAMETERS p;
    // Fills in the parameters without starting a device. Message 0 is still needed before it, and
    // the mode's flag of 1 selects full screen.
    D3D8DepthStencilFormatChoose(&p, mode, D3DFMT_X8R8G8B8);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, row.expected);
  }
  D3D8Globals.maxRefreshRate = 0xFFFFFFFFu;
}

// One case of the windowed depth choice: the card profile and desktop format that go in, and the
// depth format and stencil flag expected from the start.
struct DepthRow {
  hooks::Profile profile;
  D3DFORMAT desktop;
  D3DFORMAT depth;
  bool stencil;
};

// Profile A offers D24S8 and D16, profile B D15S1 and D16: a 32-bit back
// buffer on B finds no 32-bit depth format and falls to D15S1.
TEST_F(DeviceTest, WindowedDepthStencilChoice) {
  const DepthRow rows[] = {
      {hooks::Profile::kA, D3DFMT_X8R8G8B8, D3DFMT_D24S8, true},
      {hooks::Profile::kA, D3DFMT_R5G6B5, D3DFMT_D16, false},
      {hooks::Profile::kB, D3DFMT_R5G6B5, D3DFMT_D15S1, true},
      {hooks::Profile::kB, D3DFMT_X8R8G8B8, D3DFMT_D15S1, true},
  };
  for (const DepthRow& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.desktop) + 1000 * static_cast<int>(row.profile));
    // The profile and desktop are changed while no object is open. Each pass therefore ends with
    // messages 3 and 1, which stop the device and close the object for the next row.
    hooks::SetProfile(row.profile);
    D3DDISPLAYMODE desktop;
    desktop.Width = 1024;
    desktop.Height = 768;
    desktop.RefreshRate = 60;
    desktop.Format = row.desktop;
    hooks::SetDesktopMode(desktop);
    ASSERT_EQ(Message(0, nullptr, &window), 1);
    ASSERT_EQ(Message(2), 1);
    const D3DPRESENT_PARAMETERS& p = D3D8Globals.present;
    EXPECT_EQ(p.Windowed, 1);
    EXPECT_EQ(p.BackBufferFormat, row.desktop);
    // A windowed device copies its back buffer and leaves the refresh rate at 0, unlike full
    // screen, which flips and sets a rate.
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(p.AutoDepthStencilFormat, row.depth);
    EXPECT_EQ(D3D8Globals.depthHasStencil, row.stencil);
    EXPECT_EQ(Message(3), 1);
    EXPECT_EQ(Message(1), 1);
  }
}

// Before the first start the windowed back buffer is 0 x 0 (the window's
// size); afterwards the client area, at least 1 x 1.
TEST_F(DeviceTest, WindowedBackBufferSizeBeforeAndAfterStart) {
  ASSERT_EQ(Message(0, nullptr, &window), 1);
  ASSERT_EQ(Message(2), 1);
  EXPECT_EQ(D3D8Globals.present.BackBufferWidth, 0u);
  EXPECT_EQ(D3D8Globals.present.BackBufferHeight, 0u);
  EXPECT_EQ(D3D8Globals.mode.width, 64u);  // the client area
  EXPECT_EQ(D3D8Globals.mode.height, 48u);
  struct Row {
    int width, height;
    UINT expectedWidth, expectedHeight;
  };
  // A side of 0 is raised to 1 by itself and the other side is kept: 0 x 30 becomes 1 x 30. A size
  // of 0 would again mean that Direct3D takes the window's size.
  const Row rows[] = {{64, 48, 64, 48}, {0, 30, 1, 30}, {20, 0, 20, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width * 1000 + row.height);
    platform::WindowSetClientSize(window, row.width, row.height);
    D3DPRESENT_PARAMETERS p;
    D3D8DepthStencilFormatChoose(&p, D3D8Globals.mode, D3DFMT_X8R8G8B8);
    EXPECT_EQ(p.BackBufferWidth, row.expectedWidth);
    EXPECT_EQ(p.BackBufferHeight, row.expectedHeight);
  }
  EXPECT_EQ(Message(3), 1);
}

// A bordered window: the back buffer after a start follows the client
// area, not the outer rectangle.
TEST_F(DeviceTest, WindowedBackBufferTakesTheClientArea) {
  RECT outer{0, 0, 64, 48};
  // Grows the wanted 64 x 48 client area by the borders and title, which gives the outer size that
  // CreateWindowExA expects.
  ASSERT_TRUE(AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE));
  HWND bordered = CreateWindowExA(0, "DriverTest", "bordered", WS_OVERLAPPEDWINDOW, 0, 0, outer.right - outer.left,
                                  outer.bottom - outer.top, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(bordered, nullptr);
  RECT client{}, frame{};
  GetClientRect(bordered, &client);
  GetWindowRect(bordered, &frame);
  // If the borders added nothing, both rectangles would have the same width and the checks below
  // could not tell which one was used.
  ASSERT_NE(frame.right - frame.left, client.right - client.left);
  ASSERT_EQ(Message(0, nullptr, &bordered), 1);
  ASSERT_EQ(Message(2), 1);
  D3DPRESENT_PARAMETERS p;
  // Called after the start on purpose: before the first start the size would be 0 x 0 and not the
  // client area.
  D3D8DepthStencilFormatChoose(&p, D3D8Globals.mode, D3DFMT_X8R8G8B8);
  EXPECT_EQ(p.BackBufferWidth, static_cast<UINT>(client.right - client.left));
  EXPECT_EQ(p.BackBufferHeight, static_cast<UINT>(client.bottom - client.top));
  EXPECT_EQ(Message(3), 1);
}

// With hardware transform and lighting the device is created for hardware vertex processing,
// without it for software. The value is taken from the logged CreateDevice call, where it is the
// second recorded argument.
TEST_F(DeviceTest, BehaviourFollowsHardwareTransformAndLighting) {
  struct Row {
    hooks::Profile profile;
    uint64_t behaviour;
  };
  const Row rows[] = {{hooks::Profile::kA, D3DCREATE_HARDWARE_VERTEXPROCESSING},
                      {hooks::Profile::kB, D3DCREATE_SOFTWARE_VERTEXPROCESSING}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.profile));
    hooks::SetProfile(row.profile);
    RestoreDesktop(row.profile);
    ASSERT_EQ(Message(0, nullptr, &window), 1);
    Log(true);
    ASSERT_EQ(Message(2), 1);
    // Exactly one call must be in the log; this also makes sure that the comparison in the loop
    // below is reached.
    ASSERT_EQ(Calls("CreateDevice"), 1u);
    for (const hooks::CallRecord& call : hooks::CallLog()) {
      if (std::strcmp(call.method, "CreateDevice") == 0) {
        EXPECT_EQ(call.b, row.behaviour);
      }
    }
    Log(false);
    EXPECT_EQ(Message(3), 1);
    EXPECT_EQ(Message(1), 1);
  }
}

// The injected failure hits the device creation once. The driver must stay as it was after message
// 0, with the object open and no device, so that a second message 2 works without opening again.
TEST_F(DeviceTest, FailedCreateLeavesTheObjectOpenAndNotStarted) {
  ASSERT_EQ(Message(0, nullptr, &window), 1);
  hooks::InjectFailure(hooks::FailPoint::kCreate, 1);
  EXPECT_EQ(Message(2), 0);
  EXPECT_FALSE(D3D8Globals.started);
  EXPECT_EQ(D3D8Device, nullptr);
  EXPECT_NE(D3D8Object, nullptr);
  EXPECT_EQ(Message(2), 1);
  EXPECT_EQ(Message(3), 1);
}

// Message 8 is refused while the driver is only open and accepted once the device exists.
TEST_F(DeviceTest, FocusNeedsADevice) {
  ASSERT_EQ(Message(0, nullptr, &window), 1);
  EXPECT_EQ(Message(8, nullptr, nullptr, 1), 0);
  ASSERT_EQ(Message(2), 1);
  EXPECT_EQ(Message(8, nullptr, nullptr, 1), 1);
  EXPECT_EQ(Message(3), 1);
}

// Through the engine: start creates the device and the driver's buffers,
// the maths set-up flushes denormals to zero with the fast kernels in
// place, and stop gives every resource back and restores the processor.
TEST_F(DeviceTest, EngineStartAndStopThroughTheDriver) {
  // Puts the processor into a known state first, so the control word saved next is the one that
  // the stop has to bring back.
  FpuResetState();
  const uint16_t word = FpuGetControlWord();
  StartEngine();
  EXPECT_NE(D3D8Device, nullptr);
  EXPECT_TRUE(D3D8Globals.started);
  EXPECT_GT(hooks::LiveResources(), 0);
  // The flush bit is part of the SSE control register, so it is expected only where the driver
  // found SSE.
  if (D3D8Globals.hasSSE) {
    EXPECT_NE(FpuGetMxcsr() & kMxcsrFlushToZero, 0u);
  }
  // Clearing 0x300 sets the x87 precision to single, and 0x3F masks its six exceptions. A word of
  // 0x037F, for example, becomes 0x007F.
  EXPECT_EQ(FpuGetControlWord(), static_cast<uint16_t>((word & ~0x300) | 0x3F));
  ASSERT_EQ(EngineStop(), 1);
  EXPECT_EQ(D3D8Device, nullptr);
  // The count was above 0 after the start, so 0 here means that the driver released each resource
  // it had created.
  EXPECT_EQ(hooks::LiveResources(), 0);
  EXPECT_EQ(FpuGetMxcsr() & kMxcsrFlushToZero, 0u);
  // Checked before StopEngine and the final reset, so it is EngineStop that must have restored the
  // word.
  EXPECT_EQ(FpuGetControlWord(), word);
  StopEngine();
  FpuResetState();
}

}  // namespace
}  // namespace d3d8test

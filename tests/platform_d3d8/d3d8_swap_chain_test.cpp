// Additional swap chains: what makes one, drawing into its back buffer
// apart from the device's, presenting it, and its place among the
// default-pool resources a Reset waits for; and what a windowed chain
// leaves open, filled in alike for every chain the device makes.
#include "platform/win32/user32.h"
#include "tests/platform_d3d8/d3d8_fixture.h"

namespace d3d8test {
namespace {

using D3D8SwapChains = DeviceTest;

D3DPRESENT_PARAMETERS Windowed(UINT width, UINT height, D3DFORMAT format) {
  D3DPRESENT_PARAMETERS pp;
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = format;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.Windowed = 1;
  return pp;
}

TEST_F(D3D8SwapChains, OnlyAWindowedRenderTargetChainIsMade) {
  D3DPRESENT_PARAMETERS fullScreen = Windowed(8, 4, D3DFMT_X8R8G8B8);
  fullScreen.Windowed = 0;
  D3DPRESENT_PARAMETERS multisampled = Windowed(8, 4, D3DFMT_X8R8G8B8);
  multisampled.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(2);
  struct Row {
    const char* name;
    D3DPRESENT_PARAMETERS params;
    bool made;
  } rows[] = {
      {"windowed X8R8G8B8", Windowed(8, 4, D3DFMT_X8R8G8B8), true},
      {"windowed R5G6B5", Windowed(8, 4, D3DFMT_R5G6B5), true},
      {"full screen", fullScreen, false},
      {"multisampled", multisampled, false},
      {"no render-target format", Windowed(8, 4, D3DFMT_A4R4G4B4), false},
      {"wider than any target", Windowed(5000, 4, D3DFMT_X8R8G8B8), false},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    IDirect3DSwapChain8* chain = reinterpret_cast<IDirect3DSwapChain8*>(1);
    const HRESULT result = device->CreateAdditionalSwapChain(&row.params, &chain);
    if (!row.made) {
      EXPECT_EQ(result, D3DERR_INVALIDCALL);
      EXPECT_EQ(chain, nullptr);
      ++expectedInvalid;
      continue;
    }
    ASSERT_EQ(result, D3D_OK);
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(desc.Height, 4u);
    EXPECT_EQ(desc.Format, row.params.BackBufferFormat);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    back->Release();
    EXPECT_EQ(chain->Release(), 0u);
  }
  EXPECT_EQ(device->CreateAdditionalSwapChain(&rows[0].params, nullptr), D3DERR_INVALIDCALL);
  ++expectedInvalid;
}

// The chain's back buffer is a target of its own: a clear there leaves the
// device's back buffer alone, and presenting it is not a device frame.
TEST_F(D3D8SwapChains, DrawingAndPresentingStayWithTheChain) {
  D3DPRESENT_PARAMETERS pp = Windowed(8, 4, D3DFMT_X8R8G8B8);
  IDirect3DSwapChain8* chain = nullptr;
  ASSERT_EQ(device->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  IDirect3DSurface8* deviceTarget = nullptr;
  ASSERT_EQ(device->GetRenderTarget(&deviceTarget), D3D_OK);
  ASSERT_EQ(device->SetRenderTarget(back, nullptr), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204080, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->SetRenderTarget(deviceTarget, nullptr), D3D_OK);
  deviceTarget->Release();
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(hooks::ReadSurfaceRGBA(back, &rgba));
  ASSERT_EQ(rgba.size(), 8u * 4u * 4u);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    ASSERT_EQ(rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2], 0x204080) << "pixel " << i / 4;
  }
  EXPECT_EQ(At(Frame(), 0, 0) & 0xFFFFFF, 0u);

  const unsigned frames = hooks::PresentedFrames(device);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);  // inside a scene
  ++expectedInvalid;
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(hooks::PresentedFrames(device), frames);
  hooks::LoseDevice(device);
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  back->Release();
  chain->Release();
}

// A live chain is a default-pool resource: Reset waits until it is gone.
TEST_F(D3D8SwapChains, ResetWaitsForTheChain) {
  D3DPRESENT_PARAMETERS pp = Windowed(8, 4, D3DFMT_X8R8G8B8);
  IDirect3DSwapChain8* chain = nullptr;
  const int before = hooks::LiveResources(D3DPOOL_DEFAULT);
  ASSERT_EQ(device->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
  EXPECT_EQ(hooks::LiveResources(D3DPOOL_DEFAULT), before + 1);
  D3DPRESENT_PARAMETERS reset = params;
  EXPECT_EQ(device->Reset(&reset), D3DERR_INVALIDCALL);
  ++expectedInvalid;
  EXPECT_EQ(chain->Release(), 0u);
  EXPECT_EQ(hooks::LiveResources(D3DPOOL_DEFAULT), before);
  EXPECT_EQ(device->Reset(&reset), D3D_OK);
}

// A device on a window of its own (a record, no screen) with a client
// area of 40 x 30, over a 16-bit desktop: neither is what a device is made
// with by default, so a chain that takes them shows it.
class D3D8WindowedChains : public DeviceTest {
 protected:
  static constexpr UINT kClientWidth = 40;
  static constexpr UINT kClientHeight = 30;
  static constexpr D3DFORMAT kDesktopFormat = D3DFMT_R5G6B5;

  void SetUp() override {
    hooks::ResetInvalidCalls();
    hooks::ClearInjectedFailures();
    platform::SetHeadless(true);
    platform::WindowsReset();
    WNDCLASSEXA cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = DefWindowProcA;
    cls.lpszClassName = "D3D8WindowedChains";
    ASSERT_NE(RegisterClassExA(&cls), 0);
    window = CreateWindowExA(0, "D3D8WindowedChains", "chains", WS_POPUP, 0, 0, kClientWidth, kClientHeight, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SetDesktopFormat(kDesktopFormat);
  }

  void TearDown() override {
    DeviceTest::TearDown();
    SetDesktopFormat(D3DFMT_X8R8G8B8);
    platform::WindowsReset();
    platform::SetHeadless(false);
  }

  HWND window = nullptr;
};

// A windowed chain given no format and a size of 0 takes the desktop's
// format and the window's client size, the same whether it is the chain
// the device is made with, the one a Reset makes or an additional one.
TEST_F(D3D8WindowedChains, TakeTheDesktopFormatAndTheClientSizeOnEveryPath) {
  enum class Path { kCreateDevice, kReset, kAdditionalChain };
  D3DPRESENT_PARAMETERS fullScreen = Windowed(16, 16, D3DFMT_X8R8G8B8);
  fullScreen.Windowed = 0;
  fullScreen.SwapEffect = D3DSWAPEFFECT_DISCARD;
  const struct Row {
    const char* name;
    Path path;
    D3DPRESENT_PARAMETERS created;  // what the device is made with
  } rows[] = {
      {"the device's chain", Path::kCreateDevice, Windowed(0, 0, D3DFMT_UNKNOWN)},
      {"a Reset from full screen", Path::kReset, fullScreen},
      {"an additional chain", Path::kAdditionalChain, fullScreen},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    object = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(object, nullptr);
    D3DPRESENT_PARAMETERS created = row.created;
    ASSERT_EQ(object->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &created, &device),
              D3D_OK);
    D3DPRESENT_PARAMETERS open = Windowed(0, 0, D3DFMT_UNKNOWN);
    IDirect3DSwapChain8* chain = nullptr;
    IDirect3DSurface8* back = nullptr;
    switch (row.path) {
      case Path::kCreateDevice:
        break;
      case Path::kReset:
        ASSERT_EQ(device->Reset(&open), D3D_OK);
        break;
      case Path::kAdditionalChain:
        ASSERT_EQ(device->CreateAdditionalSwapChain(&open, &chain), D3D_OK);
        break;
    }
    ASSERT_EQ(chain != nullptr ? chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)
                               : device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back),
              D3D_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Format, kDesktopFormat);
    EXPECT_EQ(desc.Width, kClientWidth);
    EXPECT_EQ(desc.Height, kClientHeight);
    back->Release();
    if (chain != nullptr) chain->Release();
    Close();
  }
}

}  // namespace
}  // namespace d3d8test

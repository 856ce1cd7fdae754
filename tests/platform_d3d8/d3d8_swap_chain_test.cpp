// Additional swap chains: what makes one, drawing into its back buffer
// apart from the device's, presenting it, and its place among the
// default-pool resources a Reset waits for.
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

}  // namespace
}  // namespace d3d8test

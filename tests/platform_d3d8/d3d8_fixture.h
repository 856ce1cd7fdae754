// A headless device on a small back buffer, and helpers to draw and read
// pixels back. Every test ends with the invalid calls it expects, no GL
// error and no live resource.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_hooks.h"

namespace d3d8test {

namespace hooks = platform::d3d8;

struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The desktop a test's device finds: 1024 x 768 at 60 Hz in the format
// given (a test that changes it sets D3DFMT_X8R8G8B8 again at its end).
inline void SetDesktopFormat(D3DFORMAT format) {
  D3DDISPLAYMODE desktop;
  desktop.Width = 1024;
  desktop.Height = 768;
  desktop.RefreshRate = 60;
  desktop.Format = format;
  hooks::SetDesktopMode(desktop);
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(16, 16, D3DFMT_X8R8G8B8); }

  void Open(UINT width, UINT height, D3DFORMAT format) {
    Close();
    hooks::ResetInvalidCalls();
    hooks::ClearInjectedFailures();
    object = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(object, nullptr);
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = format;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = 0;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    params = pp;
    ASSERT_EQ(object->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
              D3D_OK);
  }

  void Close() {
    if (device != nullptr) device->Release();
    if (object != nullptr) object->Release();
    device = nullptr;
    object = nullptr;
  }

  void TearDown() override {
    Close();
    EXPECT_EQ(hooks::InvalidCalls(), expectedInvalid);
    EXPECT_EQ(hooks::GlErrors(), 0u);
    EXPECT_TRUE(hooks::GlClean());
    EXPECT_EQ(hooks::LiveResources(), 0);
  }

  // The back buffer as 0xAARRGGBB values, top row first.
  std::vector<uint32_t> Frame() {
    IDirect3DSurface8* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    std::vector<uint8_t> rgba;
    EXPECT_TRUE(hooks::ReadSurfaceRGBA(back, &rgba));
    back->Release();
    std::vector<uint32_t> out(rgba.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<uint32_t>(rgba[i * 4 + 3]) << 24 | rgba[i * 4] << 16 | rgba[i * 4 + 1] << 8 | rgba[i * 4 + 2];
    }
    return out;
  }

  uint32_t At(const std::vector<uint32_t>& frame, int x, int y) const {
    return frame[static_cast<size_t>(y) * params.BackBufferWidth + static_cast<size_t>(x)];
  }

  // Screen-space state for 2D drawing: no lighting, no culling, no z.
  void Use2D() {
    device->SetVertexShader(kScreenFvf);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  }

  // A quad from (x0, y0) to (x1, y1) in screen pixels, as a strip.
  void Quad(float x0, float y0, float x1, float y1, D3DCOLOR colour, float z = 0.5f, float u0 = 0, float v0 = 0,
            float u1 = 1, float v1 = 1) {
    ScreenVertex v[4] = {{x0, y0, z, 1, colour, u0, v0},
                         {x1, y0, z, 1, colour, u1, v0},
                         {x0, y1, z, 1, colour, u0, v1},
                         {x1, y1, z, 1, colour, u1, v1}};
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), D3D_OK);
  }

  IDirect3D8* object = nullptr;
  IDirect3DDevice8* device = nullptr;
  D3DPRESENT_PARAMETERS params{};
  unsigned expectedInvalid = 0;
};

}  // namespace d3d8test

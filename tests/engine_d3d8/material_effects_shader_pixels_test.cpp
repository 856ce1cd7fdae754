// The material effects' six pixel shaders, each drawn on our Direct3D 8
// over chosen texels (t0, t1, t2 on stages 0 to 2), a vertex colour v0 and
// a coefficient c0, against the pixel their formulas give, worked out here
// statement by statement (every value within -1..1, as the registers hold).
#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/d3d8/plugins/material_effects/d3d8_material_effects.h"
#include "tests/platform_d3d8/d3d8_fixture.h"

namespace d3d8test {
namespace {

// Stands in for one shader register. The operators below work on all four channels, alpha
// included, so a formula whose alpha must not follow its colour has to put it back with Rgb.
struct V4 {
  float r, g, b, a;
};
V4 operator*(V4 x, V4 y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
V4 operator+(V4 x, V4 y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
V4 Splat(float f) { return {f, f, f, f}; }
// Spreads alpha over every channel, so multiplying by it scales the alpha too: t1 * AlphaOf(t1)
// has t1.a squared as its alpha.
V4 AlphaOf(V4 x) { return Splat(x.a); }
V4 OneMinus(V4 x) { return {1 - x.r, 1 - x.g, 1 - x.b, 1 - x.a}; }
// A register's range.
V4 Held(V4 x) {
  // Applied once per statement, to the finished sum and not to its terms: 0.9 + 0.9 is held at 1,
  // and a later statement starts from that 1, not from 1.8.
  auto c = [](float f) { return std::min(1.0f, std::max(-1.0f, f)); };
  return {c(x.r), c(x.g), c(x.b), c(x.a)};
}
V4 Rgb(V4 x, V4 keepAlpha) { return {x.r, x.g, x.b, keepAlpha.a}; }
// Reads the A8R8G8B8 order: 0x50C87828 gives r 200/255, g 120/255, b 40/255 and a 80/255.
V4 Bytes(uint32_t argb) {
  return {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
          float(argb >> 24) / 255.0f};
}

struct In {
  V4 t0, t1, t2, v0, c0;
};

// The formulas, one statement a line.
V4 Bump(const In& i) { return Held(i.t0 * OneMinus(AlphaOf(i.t0)) * i.v0 + i.t1 * AlphaOf(i.t1) * i.v0); }
V4 EnvOverBase(const In& i) {
  // Held before the environment term is added. The result keeps this statement's alpha, t0.a *
  // v0.a.
  V4 r0 = Held(i.t0 * i.v0);
  return Rgb(Held(i.t1 * AlphaOf(i.t1) * i.c0 + r0), r0);
}
V4 EnvAlone(const In& i) { return Rgb(Held(i.t0 * AlphaOf(i.t0) * i.c0 + i.v0), i.v0); }
// Bump's sum is already held when the environment term joins it, and the total is held again.
V4 BumpEnv(const In& i) { return Held(i.t2 * AlphaOf(i.t2) * i.c0 + Bump(i)); }
V4 BumpEnvAlphas(const In& i, bool environmentAlpha) {
  // The texel's own alpha is kept, so the next line multiplies t0.a by v0.a and not t0.a * (1 -
  // t0.a).
  V4 r0 = Rgb(Held(i.t0 * OneMinus(AlphaOf(i.t0))), i.t0);
  r0 = Held(r0 * i.v0);
  V4 r1 = Rgb(Held(i.t1 * AlphaOf(i.t1)), i.t1);
  r0 = Held(r1 * i.v0 + r0);
  // Must follow the sum above, since it reads that sum's alpha, (t0.a + t1.a) * v0.a held at 1.
  // The flag adds a further scaling by the environment texel's own alpha.
  r1 = environmentAlpha ? Held(i.t2 * AlphaOf(i.t2) * AlphaOf(r0)) : Held(i.t2 * AlphaOf(r0));
  return Held(r1 * i.c0 + r0);
}

class ShaderPixels : public DeviceTest {
 protected:
  // With a single texel, the coordinates inside the quad make no difference to what is sampled.
  // The caller owns the reference and releases it.
  IDirect3DTexture8* Texel(uint32_t argb) {
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    std::memcpy(locked.pBits, &argb, 4);
    texture->UnlockRect(0);
    return texture;
  }
};

int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
// Negative results become 0, as a colour target cannot store them; the rest round to the nearest
// step, so 0.5 (127.5) gives 128.
int Byte(float v) { return static_cast<int>(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255.0f)); }

TEST_F(ShaderPixels, EachShaderGivesItsFormulaOnChosenTexels) {
  struct Shader {
    const char* name;
    int index;
    std::function<V4(const In&)> formula;
  };
  const Shader shaders[] = {
      {"BumpShader", kBumpShader, Bump},
      {"EnvOverBaseShader", kEnvOverBaseShader, EnvOverBase},
      {"EnvAloneShader", kEnvAloneShader, EnvAlone},
      {"BumpEnvShader", kBumpEnvShader, BumpEnv},
      {"BumpEnvFbAlphaShader", kBumpEnvFbAlphaShader, [](const In& i) { return BumpEnvAlphas(i, true); }},
      {"BumpEnvSurfaceAlphaShader", kBumpEnvSurfaceAlphaShader,
       [](const In& i) { return BumpEnvAlphas(i, false); }},
  };
  // Texels t0, t1, t2, the vertex colour and the coefficient: mid values;
  // heights and a colour whose sums pass 1; a dark, nearly transparent set.
  struct Set {
    const char* what;
    uint32_t t0, t1, t2, v0;
    float c0;
  };
  const Set sets[] = {{"middling", 0x50C87828u, 0x643CB4DCu, 0xA0FA5A82u, 0xC8E6C896u, 0.6f},
                      {"heights and sums past one", 0xF0F0E0D0u, 0xE0D0F0FFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1.0f},
                      {"dark and thin", 0x10402010u, 0x08102040u, 0x20808080u, 0x40808080u, 0.25f}};
  Use2D();
  for (const Set& set : sets) {
    SCOPED_TRACE(set.what);
    IDirect3DTexture8* textures[3] = {Texel(set.t0), Texel(set.t1), Texel(set.t2)};
    for (DWORD s = 0; s < 3; ++s) device->SetTexture(s, textures[s]);
    const float k[4] = {set.c0, set.c0, set.c0, set.c0};
    ASSERT_EQ(device->SetPixelShaderConstant(0, k, 1), D3D_OK);
    const In in{Bytes(set.t0), Bytes(set.t1), Bytes(set.t2), Bytes(set.v0), Splat(set.c0)};
    for (const Shader& shader : shaders) {
      SCOPED_TRACE(shader.name);
      DWORD handle = 0;
      ASSERT_EQ(device->CreatePixelShader(D3D8MaterialEffectsShaderTokens(shader.index), &handle), D3D_OK);
      ASSERT_EQ(device->SetPixelShader(handle), D3D_OK);
      // Clearing before each draw keeps the previous shader's pixel from being taken for this
      // one's.
      ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
      ASSERT_EQ(device->BeginScene(), D3D_OK);
      Quad(0, 0, 16, 16, set.v0);
      ASSERT_EQ(device->EndScene(), D3D_OK);
      const uint32_t got = At(Frame(), 8, 8);
      // For example, Bump's red in the middling set is 0.784 * 0.686 * 0.902 + 0.235 * 0.392 *
      // 0.902 = 0.569, which is byte 145.
      const V4 want = shader.formula(in);
      // One step of difference is allowed for rounding on the device. Only the three colour
      // channels are compared, not the target's alpha.
      EXPECT_NEAR(Channel(got, 16), Byte(want.r), 1) << std::hex << got;
      EXPECT_NEAR(Channel(got, 8), Byte(want.g), 1) << std::hex << got;
      EXPECT_NEAR(Channel(got, 0), Byte(want.b), 1) << std::hex << got;
      ASSERT_EQ(device->SetPixelShader(0), D3D_OK);
      EXPECT_EQ(device->DeletePixelShader(handle), D3D_OK);
    }
    // A bound texture is also referenced by the device, so each stage is emptied before the test
    // gives up its own reference.
    for (DWORD s = 0; s < 3; ++s) {
      device->SetTexture(s, nullptr);
      textures[s]->Release();
    }
  }
}

}  // namespace
}  // namespace d3d8test

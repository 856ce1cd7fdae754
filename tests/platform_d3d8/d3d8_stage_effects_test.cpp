// The texture-stage features surface effects lean on, drawn and read back:
// texture transforms by Direct3D's rule (the coordinates, then a 1),
// coordinates generated from camera-space normals and reflections, cube
// maps, BLENDTEXTUREALPHA, and which set-ups the card validates under each
// capability profile.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/platform_d3d8/d3d8_fixture.h"

namespace d3d8test {
namespace {

int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Compares blue, green and red one by one, at shifts 0, 8 and 16; the alpha byte at shift 24 is
// left out, so it may differ freely.
void ExpectNear(uint32_t actual, uint32_t expected, int tolerance) {
  for (int shift : {0, 8, 16}) {
    EXPECT_LE(std::abs(Channel(actual, shift) - Channel(expected, shift)), tolerance)
        << std::hex << "actual 0x" << actual << " expected 0x" << expected;
  }
}

// Restores profile A whatever the test did.
struct ProfileGuard {
  // A failed ASSERT returns from the test body at once, and a destructor still runs then.
  ~ProfileGuard() { hooks::SetProfile(hooks::Profile::kA); }
};

// Row and UseModel prepare the input, the test then sets its own stage states, and Draw renders
// what results. UseModel overwrites stage 0's colour and alpha operations, so call it before any
// change to those.
class StageEffects : public DeviceTest {
 protected:
  // A row of 1 x n texels (0xAARRGGBB), point sampled.
  IDirect3DTexture8* Row(std::initializer_list<uint32_t> texels) {
    IDirect3DTexture8* texture = nullptr;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void. The caller owns the returned reference and releases it.
    EXPECT_EQ(device->CreateTexture(static_cast<UINT>(texels.size()), 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                    &texture),
              D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // One copy is enough because the texture is a single row, so the pitch between rows never
    // matters.
    std::memcpy(locked.pBits, texels.begin(), texels.size() * 4);
    texture->UnlockRect(0);
    return texture;
  }

  // Model space with every transform the identity: a quad over the whole
  // target at depth 0.5, unlit, texture on stage 0 alone.
  void UseModel(DWORD fvf) {
    device->SetVertexShader(fvf);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    // The texel goes through unchanged, which lets the tests compare the pixel with the texel
    // exactly.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  }

  // Draws four vertices as a strip of two triangles. The clear to 0 matters: no caller expects
  // black, so a quad that failed to draw cannot pass. A fatal failure in here leaves only this
  // function, and the caller goes on.
  void Draw(const void* vertices, UINT stride) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, stride), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
  }
};

// Takes the sixteen elements row by row. Pass exactly sixteen: fewer leave the rest of the matrix
// unset, more would write past its end.
D3DMATRIX Rows(std::initializer_list<float> values) {
  D3DMATRIX m;
  std::copy(values.begin(), values.end(), &m.m[0][0]);
  return m;
}

TEST_F(StageEffects, ATransformTakesTheCoordinatesFollowedByAOne) {
  struct V {
    float x, y, z, u, v;
  };
  // u runs 0 (left) to 1 (right) over a red and a green texel.
  const V quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
  IDirect3DTexture8* texture = Row({0xFFFF0000, 0xFF00FF00});
  UseModel(D3DFVF_XYZ | D3DFVF_TEX1);
  device->SetTexture(0, texture);
  struct Case {
    const char* what;
    DWORD flags;
    D3DMATRIX matrix;
    uint32_t left, right;
  };
  // At the left pixel u is about 0.2 and at the right about 0.75. Adding 0.5 gives 0.7, the green
  // texel, and 1.25, which wraps to 0.25, the red one. Mirroring gives 1 - 0.2 = 0.8, green, and 1
  // - 0.75 = 0.25, red. The first and third cases share a matrix: one has the transform disabled,
  // the other multiplies the shift by zero, so neither moves anything.
  const Case cases[] = {
      {"no transform", D3DTTFF_DISABLE, Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1}), 0xFF0000, 0x00FF00},
      {"(u, v, 1): row 2 shifts", D3DTTFF_COUNT2, Rows({1, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 0}), 0x00FF00,
       0xFF0000},
      {"row 3 meets the zero after the 1", D3DTTFF_COUNT2, Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1}),
       0xFF0000, 0x00FF00},
      {"mirrored", D3DTTFF_COUNT2, Rows({-1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0}), 0x00FF00, 0xFF0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
    device->SetTransform(D3DTS_TEXTURE0, &c.matrix);
    Draw(quad, sizeof(V));
    const auto frame = Frame();
    // Both pixels lie well away from the middle, where the two texels meet. The mask drops the top
    // byte, which is not part of the comparison.
    EXPECT_EQ(At(frame, 3, 8) & 0xFFFFFF, c.left);
    EXPECT_EQ(At(frame, 12, 8) & 0xFFFFFF, c.right);
  }
  // The device holds a reference to a bound texture, so it is unbound before the test gives up its
  // own.
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(StageEffects, CameraSpaceNormalsPickTheirTexel) {
  // The sphere-map matrix: u = 0.5 nx + 0.5, v = 0.5 - 0.5 ny, the shift
  // in row 3 after three generated coordinates.
  struct V {
    float x, y, z, nx, ny, nz;
  };
  IDirect3DTexture8* texture = Row({0xFFFF0000, 0xFF00FF00, 0xFF0000FF});
  UseModel(D3DFVF_XYZ | D3DFVF_NORMAL);
  device->SetTexture(0, texture);
  // The vertices carry no texture coordinates at all; stage 0 takes the normal in their place.
  // With the view the identity, that is the normal as written in the vertex.
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  const D3DMATRIX sphere = Rows({0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 0});
  device->SetTransform(D3DTS_TEXTURE0, &sphere);
  struct Case {
    float nx, nz;
    uint32_t colour;
  };
  // With three texels, u below 1/3 is red, up to 2/3 green, and above that blue. nx = 0 gives u =
  // 0.5, green; 0.8 gives 0.9, blue; -0.8 gives 0.1, red. The nz values keep each normal at unit
  // length.
  const Case cases[] = {{0.0f, -1.0f, 0x00FF00}, {0.8f, -0.6f, 0x0000FF}, {-0.8f, -0.6f, 0xFF0000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nx);
    // All four corners share one normal, so u is constant over the quad and any covered pixel
    // would serve.
    V quad[4] = {{-1, 1, 0.5f, c.nx, 0, c.nz},
                 {1, 1, 0.5f, c.nx, 0, c.nz},
                 {-1, -1, 0.5f, c.nx, 0, c.nz},
                 {1, -1, 0.5f, c.nx, 0, c.nz}};
    Draw(quad, sizeof(V));
    EXPECT_EQ(At(Frame(), 8, 8) & 0xFFFFFF, c.colour);
  }
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(StageEffects, ReflectionsLookUpTheCubeFaceTheyPointAt) {
  struct V {
    float x, y, z, nx, ny, nz;
  };
  // Faces +x, -x, +y, -y, +z, -z.
  const uint32_t faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFF00FF};
  IDirect3DCubeTexture8* cube = nullptr;
  ASSERT_EQ(device->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
  // The face enumeration runs from 0 to 5 in the order of the array. Each face is a single texel,
  // so the colour read back names the face that was hit.
  for (DWORD f = 0; f < 6; ++f) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &locked, nullptr, 0), D3D_OK);
    std::memcpy(locked.pBits, &faces[f], 4);
    cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
  }
  UseModel(D3DFVF_XYZ | D3DFVF_NORMAL);
  device->SetTexture(0, cube);
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  struct Case {
    const char* what;
    float n[3];
    uint32_t colour;
  };
  // The eye looks along +z at the middle of the quad.
  const Case cases[] = {{"facing the eye: back at it", {0, 0, -1}, 0xFF00FF},
                        {"edge on: straight on", {1, 0, 0}, 0xFFFFFF},
                        {"tilted up 45 degrees: up", {0, 0.70710678f, -0.70710678f}, 0x0000FF},
                        {"tilted down 45 degrees: down", {0, -0.70710678f, -0.70710678f}, 0xFFFF00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    V quad[4];
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int k = 0; k < 4; ++k) quad[k] = V{corners[k][0], corners[k][1], 0.5f, c.n[0], c.n[1], c.n[2]};
    Draw(quad, sizeof(V));
    // Only the middle is read: the sideways parts of the corners' eye directions cancel there,
    // while nearer the edges the reflection slants.
    EXPECT_EQ(At(Frame(), 8, 8) & 0xFFFFFF, c.colour);
  }
  device->SetTexture(0, nullptr);
  cube->Release();
}

TEST_F(StageEffects, BlendTextureAlphaWeighsByTheTexturesAlpha) {
  // Texture red at alpha 64 over a blue diffuse: 64 / 255 red, the rest blue.
  IDirect3DTexture8* texture = Row({0x40FF0000});
  Use2D();
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // Pixel centres lie at whole coordinates in Direct3D 8, so edges at -0.5 and 15.5 cover pixels 0
  // to 15 exactly.
  Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF0000FF);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  // Red is 64 = 0x40 and blue 255 - 64 = 191 = 0xBF; the tolerance of 1 allows for rounding in the
  // blend.
  ExpectNear(At(Frame(), 7, 7), 0x4000BF, 1);
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(StageEffects, ValidationFollowsTheProfile) {
  ProfileGuard guard;
  struct Case {
    const char* what;
    std::vector<D3DTEXTUREOP> ops;
    bool onA, onC;
  };
  // Profile C refuses the four stages, one more than the three it reports, but also two set-ups of
  // only two stages, so the stage count is not the only thing checked.
  const Case cases[] = {
      {"three plain stages", {D3DTOP_SELECTARG1, D3DTOP_MODULATE, D3DTOP_MODULATE}, true, true},
      {"four stages", {D3DTOP_SELECTARG1, D3DTOP_MODULATE, D3DTOP_MODULATE, D3DTOP_MODULATE}, true, false},
      {"modulate twice", {D3DTOP_MODULATE, D3DTOP_MODULATE2X}, true, false},
      {"multiply-add", {D3DTOP_MODULATE, D3DTOP_MULTIPLYADD}, true, false},
      {"blend by texture alpha", {D3DTOP_SELECTARG1, D3DTOP_BLENDTEXTUREALPHA}, true, true},
  };
  for (hooks::Profile profile : {hooks::Profile::kA, hooks::Profile::kC}) {
    hooks::SetProfile(profile);
    // Opened after the profile is set, so that the device and its caps are made under that
    // profile.
    Open(16, 16, D3DFMT_X8R8G8B8);
    D3DCAPS8 caps;
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.MaxTextureBlendStages, profile == hooks::Profile::kA ? 4u : 3u);
    EXPECT_EQ(caps.PixelShaderVersion, profile == hooks::Profile::kA ? D3DPS_VERSION(1, 0) : 0u);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Five stages are written, one more than the longest case uses, so nothing from the case
      // before stays enabled.
      for (DWORD s = 0; s < 5; ++s) {
        const DWORD op = s < c.ops.size() ? c.ops[s] : D3DTOP_DISABLE;
        device->SetTextureStageState(s, D3DTSS_COLOROP, op);
        device->SetTextureStageState(s, D3DTSS_ALPHAOP, s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
      }
      DWORD passes = 0;
      // Success alone is not enough: a set-up the card could only draw in several passes counts as
      // not valid here.
      const bool valid = device->ValidateDevice(&passes) == D3D_OK && passes == 1;
      EXPECT_EQ(valid, profile == hooks::Profile::kA ? c.onA : c.onC);
    }
  }
}

}  // namespace
}  // namespace d3d8test

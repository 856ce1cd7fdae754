// Pixel fixtures: a few pixels each, drawn through Direct3D 8, read back and
// compared with values worked out by hand.
#include <cmath>
#include <cstdlib>

#include "tests/platform_gfx/d3d8_fixture.h"

namespace d3d8test {
namespace {

// LeakSanitizer: Mesa's driver and LLVM keep process-lifetime allocations.
extern "C" const char* __lsan_default_suppressions() {
  // Each newline-ended entry is a pattern that LeakSanitizer looks for in the frames of a leak's
  // allocation stack: a function, a source file or a module name. One match is enough to keep that
  // leak out of the report, so a pattern must stay narrow enough not to match the tests' own code.
  return "leak:libEGL_mesa\nleak:libgallium\nleak:swrast_dri\nleak:libLLVM\nleak:libglapi\nleak:libGLX_mesa\n";
}

// In the 0xAARRGGBB layout the shift is 0 for blue, 8 for green and 16 for red. The result is
// signed so that the difference of two channels can go below zero before abs takes it.
int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// The tolerance holds for each channel by itself, so 0x80007F passes against 0x7F0080 with a
// tolerance of 1. Alpha (shift 24) is left out of the comparison, so callers may pass expected
// values with or without it.
void ExpectNear(uint32_t actual, uint32_t expected, int tolerance) {
  for (int shift : {0, 8, 16}) {
    EXPECT_LE(std::abs(Channel(actual, shift) - Channel(expected, shift)), tolerance)
        << std::hex << "actual 0x" << actual << " expected 0x" << expected;
  }
}

using D3D8Pixels = DeviceTest;

TEST_F(D3D8Pixels, ClearWholeAndInsideAnOffsetViewport) {
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
    SCOPED_TRACE(format);
    Open(16, 16, format);
    // This clear has to come before the viewport is narrowed: without rectangles Clear fills the
    // current viewport, not the whole target, and the pixels outside would keep whatever they
    // held.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204080, 1.0f, 0), D3D_OK);
    D3DVIEWPORT8 vp;
    vp.X = 4;
    vp.Y = 3;
    vp.Width = 8;
    vp.Height = 6;
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    // The rectangle reaches outside the viewport: only the overlap clears.
    RECT r{2, 5, 7, 12};
    // The right and bottom edges of a RECT are exclusive, so this one spans columns 2..6 and rows
    // 5..11.
    ASSERT_EQ(device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF7F0F, 1.0f, 0), D3D_OK);
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(hooks::ReadSurfaceBytes(back, &bytes));
    // GetBackBuffer added a reference for the caller; it is given back as soon as the bytes are
    // copied out.
    back->Release();
    const bool wide = format == D3DFMT_X8R8G8B8;
    // Colours are packed by truncation: 0x7F green becomes 0x1F in six bits.
    const uint32_t outside = wide ? 0x204080u : (0x20 >> 3) << 11 | (0x40 >> 2) << 5 | (0x80 >> 3);
    // In 5-6-5 bits this is 31, 31 and 1, or 0xFBE1. The blue tells truncation from rounding: 0x0F
    // >> 3 is 1, while 15 x 31/255 rounds to 2.
    const uint32_t inside = wide ? 0xFF7F0Fu : (0xFF >> 3) << 11 | (0x7F >> 2) << 5 | (0x0F >> 3);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // The viewport covers columns 4..11 and rows 3..8. Its overlap with the rectangle is
        // columns 4..6 and rows 5..8.
        const bool in = x >= 4 && x < 7 && y >= 5 && y < 9;
        uint32_t v = 0;
        if (wide) {
          std::memcpy(&v, &bytes[(y * 16 + x) * 4], 4);
          // The top byte of X8R8G8B8 has no defined content, so it is masked off. The indexing
          // here and in the 16-bit branch takes rows of exactly 16 pixels with no padding between
          // them.
          v &= 0xFFFFFF;
        } else {
          v = bytes[(y * 16 + x) * 2] | bytes[(y * 16 + x) * 2 + 1] << 8;
        }
        ASSERT_EQ(v, in ? inside : outside) << "at " << x << "," << y;
      }
    }
  }
}

// Blending is purely additive and each triangle adds 1 to each channel, so the frame counts
// coverage: a pixel drawn twice would read 0x020202 and a gap would read 0.
TEST_F(D3D8Pixels, TwoTrianglesTileARectangleOnPixelCentres) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  Use2D();
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // Corners (2, 1) and (9, 6) lie on pixel centres: the top-left rule
  // gives columns 2..8 and rows 1..5, and the shared diagonal once.
  const D3DCOLOR one = 0x01010101;
  ScreenVertex v[6] = {{2, 1, 0.5f, 1, one, 0, 0}, {9, 1, 0.5f, 1, one, 0, 0}, {2, 6, 0.5f, 1, one, 0, 0},
                       {9, 1, 0.5f, 1, one, 0, 0}, {9, 6, 0.5f, 1, one, 0, 0}, {2, 6, 0.5f, 1, one, 0, 0}};
  // The count is in triangles, not vertices: two triangles use up the six entries of v.
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ScreenVertex)), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const auto frame = Frame();
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool in = x >= 2 && x <= 8 && y >= 1 && y <= 5;
      ASSERT_EQ(At(frame, x, y) & 0xFFFFFF, in ? 0x010101u : 0u) << "at " << x << "," << y;
    }
  }
}

// Direct3D 8 has its pixel centres at whole coordinates, so a rectangle of whole pixels needs
// corners moved by half a pixel. Here x runs from 2.5 to 7.5 and holds the centres 3..7, and y
// from 3.5 to 6.5 holds 4..6. No edge touches a centre, so the result does not hang on the fill
// rule.
TEST_F(D3D8Pixels, QuadWithHalfPixelCornersCoversItsRectangle) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  Use2D();
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  Quad(3 - 0.5f, 4 - 0.5f, 3 + 5 - 0.5f, 4 + 3 - 0.5f, 0xFFFFFFFF);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const auto frame = Frame();
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool in = x >= 3 && x < 8 && y >= 4 && y < 7;
      ASSERT_EQ(At(frame, x, y) & 0xFFFFFF, in ? 0xFFFFFFu : 0u) << "at " << x << "," << y;
    }
  }
}

TEST_F(D3D8Pixels, DepthGivesTheSameImageInEitherOrder) {
  std::vector<uint32_t> frames[2];
  for (int order = 0; order < 2; ++order) {
    // Depth is cleared again for each order; otherwise the second image would be tested against
    // the depths left by the first.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    Use2D();
    device->SetRenderState(D3DRS_ZENABLE, 1);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    for (int i = 0; i < 2; ++i) {
      // Order 0 draws red then blue, order 1 blue then red. The quads overlap around (5, 5) to (9,
      // 9), where the nearer red must win both times.
      if ((i ^ order) == 0) {
        Quad(0, 0, 10, 10, 0xFFFF0000, 0.25f);  // near, red
      } else {
        Quad(5, 5, 16, 16, 0xFF0000FF, 0.75f);  // far, blue
      }
    }
    ASSERT_EQ(device->EndScene(), D3D_OK);
    frames[order] = Frame();
  }
  // Equal frames alone would also pass if both orders were wrong in the same way, so two pixels
  // are pinned as well: (7, 7) in the overlap and (12, 12) where only blue lies.
  EXPECT_EQ(frames[0], frames[1]);
  EXPECT_EQ(At(frames[0], 7, 7) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(At(frames[0], 12, 12) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(D3D8Pixels, AlphaBlendAndAnAlphaTestThatLeavesDepthAlone) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
  Use2D();
  device->SetRenderState(D3DRS_ZENABLE, 1);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  // GREATER with reference 0 rejects alpha 0 alone: the left quad's 128 passes, the first right
  // quad's 0 does not.
  device->SetRenderState(D3DRS_ALPHAREF, 0);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  Quad(0, 0, 8, 16, 0x80FF0000, 0.1f);   // half-transparent red over blue
  Quad(8, 0, 16, 16, 0x00FFFFFF, 0.1f);  // alpha 0: rejected, no z written
  // The alpha test stays on, and the green quad passes it with alpha 255. With blending off its
  // colour is written unchanged, which is why the check at (12, 3) can be exact.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  Quad(8, 0, 16, 16, 0xFF00FF00, 0.9f);  // farther, yet it shows through
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const auto frame = Frame();
  // 255 x 128/255 and 255 x 127/255.
  ExpectNear(At(frame, 3, 3), 0x800000u | 0x7F, 1);
  EXPECT_EQ(At(frame, 12, 3) & 0xFFFFFF, 0x00FF00u);
}

// Holds what the texture tests share: a small texture whose contents Texel can work out again for
// any position, and the state that puts texture colours on the screen unmodified, so that a frame
// can be compared with Texel directly.
class D3D8Texture : public DeviceTest {
 protected:
  // The caller owns the returned reference and must release it. Failures are recorded with EXPECT,
  // because ASSERT cannot be used in a function that returns a value.
  IDirect3DTexture8* Make4x4() {
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const uint32_t texel = Texel(x, y);
        // Rows are placed by the locked pitch, which may be larger than the 16 bytes of four
        // texels.
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &texel, 4);
      }
    }
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    return texture;
  }
  // Red follows x, green follows y and blue mixes both, so a shifted, swapped or mirrored axis
  // changes the colour. Texel(1, 2) is 0xFF468C18. For coordinates 0..3 the largest channel is
  // 200, so nothing spills into the next one; callers must clamp first.
  static uint32_t Texel(int x, int y) { return 0xFF000000u | (x * 60 + 10) << 16 | (y * 60 + 20) << 8 | (x * 16 + y * 4); }

  // SELECTARG1 with the texture as argument takes the vertex colour out of the result. Only the
  // colour stage is set up; a test that needs the texture's alpha has to select it itself.
  void Textured(IDirect3DTexture8* texture, DWORD filter) {
    Use2D();
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    // Clamping matters to the bilinear cases: the outermost pixels sample past the edge, and
    // wrapping would mix in texels from the opposite side.
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
  }
};

TEST_F(D3D8Texture, OneToOneIsExactWithPointAndBilinearSampling) {
  IDirect3DTexture8* texture = Make4x4();
  for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    SCOPED_TRACE(filter);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    Textured(texture, filter);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The half-pixel shift makes each pixel sample the middle of a texel: pixel 5 gets u = (5 -
    // 4.5) / 4 = 0.125, the centre of texel 0. There the bilinear weights are 1 and 0, so both
    // filters must return the texel exactly.
    Quad(5 - 0.5f, 6 - 0.5f, 9 - 0.5f, 10 - 0.5f, 0xFFFFFFFF);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const auto frame = Frame();
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) EXPECT_EQ(At(frame, 5 + x, 6 + y) & 0xFFFFFF, Texel(x, y) & 0xFFFFFF);
    }
  }
  // The device holds its own reference to a bound texture, so it is unbound before the test gives
  // up its own.
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(D3D8Texture, MagnifiedTwiceWithPointAndBilinearSampling) {
  IDirect3DTexture8* texture = Make4x4();
  for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    SCOPED_TRACE(filter);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    Textured(texture, filter);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    Quad(-0.5f, -0.5f, 8 - 0.5f, 8 - 0.5f, 0xFFFFFFFF);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const auto frame = Frame();
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Pixel x samples u = (x + 0.5) / 8, i.e. texel coordinate x/2 + 0.25 - 0.5.
        uint32_t expected = Texel(x / 2, y / 2);
        if (filter == D3DTEXF_LINEAR) {
          // For x = 1, tx is 0.25: texel 0 weighs 0.75 and texel 1 weighs 0.25, so red is 0.75 x
          // 10 + 0.25 x 70 = 25. For x = 0, tx is -0.25 and must be floored to -1; a plain cast
          // would give 0 and a negative weight.
          const float tx = x / 2.0f - 0.25f, ty = y / 2.0f - 0.25f;
          const int x0 = static_cast<int>(std::floor(tx)), y0 = static_cast<int>(std::floor(ty));
          const float fx = tx - x0, fy = ty - y0;
          // Repeats the edge texel as the CLAMP address mode does: neighbours -1 and 4 become 0
          // and 3.
          auto texel = [&](int a, int b) { return Texel(std::min(3, std::max(0, a)), std::min(3, std::max(0, b))); };
          expected = 0;
          for (int shift : {0, 8, 16}) {
            const float c = (1 - fx) * (1 - fy) * Channel(texel(x0, y0), shift) +
                            fx * (1 - fy) * Channel(texel(x0 + 1, y0), shift) +
                            (1 - fx) * fy * Channel(texel(x0, y0 + 1), shift) + fx * fy * Channel(texel(x0 + 1, y0 + 1), shift);
            expected |= static_cast<uint32_t>(std::lround(c)) << shift;
          }
        }
        SCOPED_TRACE(testing::Message() << x << "," << y);
        // Point sampling copies a texel and must match exactly; bilinear gets one step for the
        // precision of the filter's weights.
        ExpectNear(At(frame, x, y), expected, filter == D3DTEXF_LINEAR ? 1 : 0);
      }
    }
  }
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(D3D8Texture, Dxt1InBothModesDecodesAsS3tc) {
  // Block 0: colour0 > colour1, four colours. Block 1: colour0 <= colour1,
  // three colours and transparent black (index 3).
  const uint16_t red = 0xF800, blue = 0x001F;
  // The index bytes of rows 1 to 3 stay zero, so those rows show colour 0 of their block; only row
  // 0 is checked.
  uint8_t blocks[16] = {};
  auto put = [&](int at, uint16_t c0, uint16_t c1, uint32_t indices) {
    blocks[at + 0] = c0 & 0xFF;
    blocks[at + 1] = c0 >> 8;
    blocks[at + 2] = c1 & 0xFF;
    blocks[at + 3] = c1 >> 8;
    std::memcpy(blocks + at + 4, &indices, 4);
  };
  // Row 0 of each block: indices 0, 1, 2, 3 (two bits each, low first).
  put(0, red, blue, 0xE4);
  // 0xE4 is 11 10 01 00 in binary, which read from the low end gives 0, 1, 2, 3. The same two
  // colours in swapped order are what switch this block to the three-colour mode.
  put(8, blue, red, 0xE4);
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // For DXT1 the pitch counts a row of 4x4 blocks: two blocks of 8 bytes for a width of 8. The
  // single 16-byte copy below depends on it.
  ASSERT_EQ(locked.Pitch, 16);
  std::memcpy(locked.pBits, blocks, 16);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  Textured(texture, D3DTEXF_POINT);
  // The texture's alpha has to reach the alpha test: index 3 of the second block has alpha 0 and
  // is rejected, which leaves the green background at (7, 0).
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  Quad(-0.5f, -0.5f, 8 - 0.5f, 4 - 0.5f, 0xFFFFFFFF);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const auto frame = Frame();
  // Endpoints expand by bit replication: 0xF800 is (255, 0, 0).
  ExpectNear(At(frame, 0, 0), 0xFF0000, 0);
  ExpectNear(At(frame, 1, 0), 0x0000FF, 0);
  ExpectNear(At(frame, 2, 0), 0xAA0055, 1);  // 2/3 red + 1/3 blue
  ExpectNear(At(frame, 3, 0), 0x5500AA, 1);
  ExpectNear(At(frame, 4, 0), 0x0000FF, 0);
  ExpectNear(At(frame, 5, 0), 0xFF0000, 0);
  // Half of 255 is 127.5, which a decoder may take to 127 or 128; the tolerance allows both.
  ExpectNear(At(frame, 6, 0), 0x800080, 1);  // the midpoint
  EXPECT_EQ(At(frame, 7, 0) & 0xFFFFFF, 0x00FF00u);  // transparent: the background stays
  device->SetTexture(0, nullptr);
  texture->Release();
}

// The field order must match D3DFVF_XYZ | D3DFVF_NORMAL, position first and then normal, since the
// device reads the vertices by that code and the stride alone.
struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
};

TEST_F(D3D8Pixels, DirectionalLightAtZeroAndSixtyDegrees) {
  for (float degrees : {0.0f, 60.0f}) {
    SCOPED_TRACE(degrees);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    // In Direct3D 8 an FVF code passed here selects the fixed-function pipeline.
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, 1);
    D3DMATERIAL8 material;
    material.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
    device->SetMaterial(&material);
    const float a = degrees * 3.14159265f / 180.0f;
    D3DLIGHT8 light;
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = D3DCOLORVALUE{1.0f, 0.5f, 0.25f, 1};
    // The normal faces -z (towards the camera); the light shines along +z
    // tilted by the angle.
    light.Direction = D3DVECTOR{std::sin(a), 0, std::cos(a)};
    ASSERT_EQ(device->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(device->LightEnable(0, 1), D3D_OK);
    // One triangle with legs of length 4 covers the whole -1..1 square, its long side just passing
    // through (1, 1), so the pixel read at (8, 8) lies well inside.
    LitVertex v[3] = {{-1, -1, 0.5f, 0, 0, -1}, {-1, 3, 0.5f, 0, 0, -1}, {3, -1, 0.5f, 0, 0, -1}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(LitVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // The diffuse factor is the normal dotted with the reversed light direction, here cos(a). At 0
    // degrees the colour is 0xFF8040; at 60 degrees the factor is 0.5 and gives about 0x804020.
    const float k = std::cos(a);
    const uint32_t expected = static_cast<uint32_t>(std::lround(255 * k)) << 16 |
                              static_cast<uint32_t>(std::lround(127.5f * k)) << 8 |
                              static_cast<uint32_t>(std::lround(63.75f * k));
    ExpectNear(At(Frame(), 8, 8), expected, 1);
  }
}

TEST_F(D3D8Pixels, LinearFogAtOneDepth) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, 0);
  // With no texture in use, the vertex colour alone goes on to the fog.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_FOGENABLE, 1);
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  // The linear factor is (end - depth) / (end - start) = (1 - 0.25) / 1 = 0.75, which leaves red
  // at 191 (0xBF) and brings in blue at 64 (0x40).
  float start = 0.0f, end = 1.0f;
  DWORD bits;
  // Render states are DWORDs, and the fog distances travel as the bit pattern of a float. A
  // converting cast would pass the integer 1 for 1.0f, which read back as a float is almost zero.
  std::memcpy(&bits, &start, 4);
  device->SetRenderState(D3DRS_FOGSTART, bits);
  std::memcpy(&bits, &end, 4);
  device->SetRenderState(D3DRS_FOGEND, bits);
  // All three vertices have the same depth, so the fog factor is constant over the triangle and
  // interpolation cannot affect the pixel read.
  struct V {
    float x, y, z;
    D3DCOLOR c;
  } v[3] = {{-1, -1, 0.25f, 0xFFFF0000}, {-1, 3, 0.25f, 0xFFFF0000}, {3, -1, 0.25f, 0xFFFF0000}};
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(V)), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  // Camera depth 0.25: fog factor 0.75 of the red, 0.25 of the blue fog.
  ExpectNear(At(Frame(), 8, 8), 0xBF0040, 1);
}

}  // namespace
}  // namespace d3d8test

// Pixel fixtures: a few pixels each, drawn through Direct3D 8, read back and
// compared with values worked out by hand.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>

#include "tests/platform_d3d8/d3d8_fixture.h"

namespace d3d8test {
namespace {

// LeakSanitizer: Mesa's driver and LLVM keep process-lifetime allocations.
extern "C" const char* __lsan_default_suppressions() {
  // One pattern a line, each starting with "leak:". LeakSanitizer looks this function up by its
  // exact name and ignores leaks whose stack matches a pattern.
  return "leak:libEGL_mesa\nleak:libgallium\nleak:swrast_dri\nleak:libLLVM\nleak:libglapi\nleak:libGLX_mesa\n";
}

// Returns a signed int so that the difference of two channels can go below zero.
int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Compares the channels one by one, since a difference of one in red is 0x010000 in the whole
// number. The top byte is left out, so alpha has to be checked elsewhere.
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
    // Replaces the device SetUp opened. Open also zeroes the count of invalid calls, so each pass
    // starts afresh.
    Open(16, 16, format);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204080, 1.0f, 0), D3D_OK);
    D3DVIEWPORT8 vp;
    vp.X = 4;
    vp.Y = 3;
    vp.Width = 8;
    vp.Height = 6;
    // From here on clears are confined to columns 4..11 and rows 3..8.
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    // The rectangle reaches outside the viewport: only the overlap clears.
    RECT r{2, 5, 7, 12};
    // Right and bottom are exclusive, so the rectangle covers columns 2..6 and rows 5..11. Cut by
    // the viewport, that leaves columns 4..6 and rows 5..8.
    ASSERT_EQ(device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF7F0F, 1.0f, 0), D3D_OK);
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    std::vector<uint8_t> bytes;
    // Reads the surface in its own format instead of as RGBA, so the packed bits themselves are
    // compared.
    ASSERT_TRUE(hooks::ReadSurfaceBytes(back, &bytes));
    back->Release();
    const bool wide = format == D3DFMT_X8R8G8B8;
    // Colours are packed by truncation: 0x7F green becomes 0x1F in six bits.
    const uint32_t outside = wide ? 0x204080u : (0x20 >> 3) << 11 | (0x40 >> 2) << 5 | (0x80 >> 3);
    // In 16 bits this is 31, 31 and 1, or 0xFBE1. Rounding would show in blue: 15 x 31 / 255 is
    // 1.8, which truncates to 1 but rounds to 2.
    const uint32_t inside = wide ? 0xFF7F0Fu : (0xFF >> 3) << 11 | (0x7F >> 2) << 5 | (0x0F >> 3);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool in = x >= 4 && x < 7 && y >= 5 && y < 9;
        uint32_t v = 0;
        if (wide) {
          std::memcpy(&v, &bytes[(y * 16 + x) * 4], 4);
          // The fourth byte belongs to X and is no part of this check.
          v &= 0xFFFFFF;
        } else {
          // The low byte comes first, so the 16-bit value is put together by hand.
          v = bytes[(y * 16 + x) * 2] | bytes[(y * 16 + x) * 2 + 1] << 8;
        }
        ASSERT_EQ(v, in ? inside : outside) << "at " << x << "," << y;
      }
    }
  }
}

// Additive blending turns the picture into a count of how often each pixel was drawn, which shows
// both gaps and overlaps between the two triangles.
TEST_F(D3D8Pixels, TwoTrianglesTileARectangleOnPixelCentres) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  Use2D();
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  // With both factors at one, a pixel drawn once holds 1 in each channel and one drawn twice holds
  // 2.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // Corners (2, 1) and (9, 6) lie on pixel centres: the top-left rule
  // gives columns 2..8 and rows 1..5, and the shared diagonal once.
  const D3DCOLOR one = 0x01010101;
  // The two triangles share the edge from (9, 1) to (2, 6), given as separate list triangles so
  // that nothing but the fill rule decides who owns its pixels.
  ScreenVertex v[6] = {{2, 1, 0.5f, 1, one, 0, 0}, {9, 1, 0.5f, 1, one, 0, 0}, {2, 6, 0.5f, 1, one, 0, 0},
                       {9, 1, 0.5f, 1, one, 0, 0}, {9, 6, 0.5f, 1, one, 0, 0}, {2, 6, 0.5f, 1, one, 0, 0}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ScreenVertex)), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const auto frame = Frame();
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool in = x >= 2 && x <= 8 && y >= 1 && y <= 5;
      // A 0 inside the rectangle would be a gap on the diagonal, and 0x020202 a pixel both
      // triangles drew.
      ASSERT_EQ(At(frame, x, y) & 0xFFFFFF, in ? 0x010101u : 0u) << "at " << x << "," << y;
    }
  }
}

TEST_F(D3D8Pixels, QuadWithHalfPixelCornersCoversItsRectangle) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  Use2D();
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // Pixel centres lie on whole coordinates, so taking off half a pixel puts the edges between
  // pixels. The quad runs from 2.5 to 7.5 and from 3.5 to 6.5, which covers columns 3..7 and rows
  // 4..6 without any edge meeting a centre.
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
    // Both colour and depth are cleared on each pass, so the second order doesn't inherit the
    // first one's depth.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    Use2D();
    // Has to follow Use2D, which switches depth testing off.
    device->SetRenderState(D3DRS_ZENABLE, 1);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    for (int i = 0; i < 2; ++i) {
      // The first pass draws red and then blue, the second blue and then red.
      if ((i ^ order) == 0) {
        Quad(0, 0, 10, 10, 0xFFFF0000, 0.25f);  // near, red
      } else {
        Quad(5, 5, 16, 16, 0xFF0000FF, 0.75f);  // far, blue
      }
    }
    ASSERT_EQ(device->EndScene(), D3D_OK);
    frames[order] = Frame();
  }
  EXPECT_EQ(frames[0], frames[1]);
  // Both quads cover (7, 7), so depth decides: 0.25 wins over 0.75 whichever came first. Pixel
  // (12, 12) lies in the blue quad alone.
  EXPECT_EQ(At(frames[0], 7, 7) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(At(frames[0], 12, 12) & 0xFFFFFF, 0x0000FFu);
}

// The right half is drawn twice: first by a quad the alpha test rejects, then by one farther away.
// The second can show up only if the rejected quad left the depth buffer at its cleared 1.0.
TEST_F(D3D8Pixels, AlphaBlendAndAnAlphaTestThatLeavesDepthAlone) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
  Use2D();
  device->SetRenderState(D3DRS_ZENABLE, 1);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  // With a reference of 0, a fragment passes as soon as its alpha is above zero.
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  device->SetRenderState(D3DRS_ALPHAREF, 0);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  Quad(0, 0, 8, 16, 0x80FF0000, 0.1f);   // half-transparent red over blue
  Quad(8, 0, 16, 16, 0x00FFFFFF, 0.1f);  // alpha 0: rejected, no z written
  // The alpha test stays on. The green quad passes it with alpha 255 and, with blending off,
  // replaces what is there.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  Quad(8, 0, 16, 16, 0xFF00FF00, 0.9f);  // farther, yet it shows through
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const auto frame = Frame();
  // 255 x 128/255 and 255 x 127/255.
  ExpectNear(At(frame, 3, 3), 0x800000u | 0x7F, 1);
  // Green at 0.9 would fail against a stored 0.1, so seeing it means no depth was written.
  EXPECT_EQ(At(frame, 12, 3) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(D3D8Pixels, BlendFactorsOneToEleven) {
  // Source (255, 128, 0) with alpha 64 over (64, 128, 192) on an X8 target,
  // whose destination alpha reads as 255.
  struct Row {
    D3DBLEND source, dest;
    // The factors pair with the colours as source x source factor + target x destination factor.
    // For SRCALPHA and INVSRCALPHA red is 255 x 64/255 + 64 x 191/255 = 112, or 0x70.
    uint32_t expected;
  } rows[] = {
      {D3DBLEND_ZERO, D3DBLEND_ONE, 0x4080C0},          {D3DBLEND_ONE, D3DBLEND_ZERO, 0xFF8000},
      {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, 0xFF4000},     {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 0x0040C0},
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x708090},
      {D3DBLEND_DESTALPHA, D3DBLEND_ZERO, 0xFF8000},    {D3DBLEND_INVDESTALPHA, D3DBLEND_ONE, 0x4080C0},
      {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0x404000},    {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, 0xBF4000},
      {D3DBLEND_SRCALPHASAT, D3DBLEND_ZERO, 0x000000},  // min(64/255, 1 - 1)
  };
  Use2D();
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.source << " " << row.dest);
    // Restores the destination colour for each row, since the last draw has overwritten it.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF4080C0, 1.0f, 0), D3D_OK);
    device->SetRenderState(D3DRS_SRCBLEND, row.source);
    device->SetRenderState(D3DRS_DESTBLEND, row.dest);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Carries the source alpha of 64 in its top byte; the quad covers the whole target.
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0x40FF8000);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ExpectNear(At(Frame(), 5, 5), row.expected, 1);
  }
}

// Each way of writing the back buffer, with alpha 0 where the format has
// alpha, then a colour blended over it by its own destination alpha
// (DESTALPHA, INVDESTALPHA): an X8 or R5G6B5 back buffer reads as opaque
// whatever was written, so the colour comes out whole (and X8's fourth
// bytes read back as 255); an A8R8G8B8 one keeps the 0 written, so what the
// write left shows.
TEST_F(D3D8Pixels, DestinationAlphaAfterEachKindOfWrite) {
  // The top byte of both is 0. Used as a clear or vertex colour, kLeft therefore writes alpha 0
  // wherever the format stores alpha.
  constexpr uint32_t kLeft = 0x204060, kBlended = 0xC08000;
  // Fills the target with kLeft. With blending on, the factors one and zero still give the plain
  // source colour, so both ways should leave the same pixels while using different blend state. A
  // failed ASSERT here leaves the lambda, not the test.
  const auto draw = [this](DWORD blend) {
    Use2D();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, kLeft);
    ASSERT_EQ(device->EndScene(), D3D_OK);
  };
  struct Row {
    const char* name;
    // Run just after Open, so the device is the new one; it is reached through the captured this
    // or references when the function is called, not when the table is built.
    std::function<void()> write;
    uint32_t left;  // what the write leaves
  } rows[] = {
      {"made", [] {}, 0},
      {"reset", [this] { ASSERT_EQ(device->Reset(&params), D3D_OK); }, 0},
      {"cleared", [this] { ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kLeft, 1.0f, 0), D3D_OK); }, kLeft},
      {"drawn unblended", [&] { draw(0); }, kLeft},
      {"drawn blended as a copy", [&] { draw(1); }, kLeft},
      {"drawn unblended after drawing into a texture",
       [&] {
         // Draws into a texture of the back buffer's format first and into the back buffer second,
         // with the same states, so the target is what changes between the two draws.
         IDirect3DTexture8* texture = nullptr;
         IDirect3DSurface8* level = nullptr;
         IDirect3DSurface8* back = nullptr;
         ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, params.BackBufferFormat, D3DPOOL_DEFAULT,
                                         &texture),
                   D3D_OK);
         ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
         // Keeps a reference to the back buffer so that it can be selected again; like the other
         // two it is released below, since a live resource would fail TearDown.
         ASSERT_EQ(device->GetRenderTarget(&back), D3D_OK);
         ASSERT_EQ(device->SetRenderTarget(level, nullptr), D3D_OK);
         draw(0);
         ASSERT_EQ(device->SetRenderTarget(back, nullptr), D3D_OK);
         draw(0);
         back->Release();
         level->Release();
         texture->Release();
       },
       kLeft},
      {"copied from an image surface",
       [this] {
         IDirect3DSurface8* image = nullptr;
         IDirect3DSurface8* back = nullptr;
         ASSERT_EQ(device->CreateImageSurface(16, 16, params.BackBufferFormat, &image), D3D_OK);
         D3DLOCKED_RECT locked;
         ASSERT_EQ(image->LockRect(&locked, nullptr, 0), D3D_OK);
         for (int y = 0; y < 16; ++y) {
           for (int x = 0; x < 16; ++x) {
             // Rows are stepped by the pitch, as a locked row may be longer than its pixels.
             uint8_t* p = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch;
             if (params.BackBufferFormat == D3DFMT_R5G6B5) {
               // Truncates each channel of 0x204060 to 5, 6 and 5 bits: 4, 16 and 12, together
               // 0x220C.
               const uint16_t v = (0x20 >> 3) << 11 | (0x40 >> 2) << 5 | (0x60 >> 3);
               std::memcpy(p + x * 2, &v, 2);
             } else {
               const uint32_t v = kLeft;  // alpha or X byte 0
               std::memcpy(p + x * 4, &v, 4);
             }
           }
         }
         ASSERT_EQ(image->UnlockRect(), D3D_OK);
         ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
         // A null rectangle list with a count of 0 copies the whole surface. The image was created
         // in the back buffer's format, so pixels are copied without conversion.
         ASSERT_EQ(device->CopyRects(image, nullptr, 0, back, nullptr), D3D_OK);
         back->Release();
         image->Release();
       },
       kLeft},
  };
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", " << row.name);
      // A new device for each pair of format and write keeps one row's pixels and states out of
      // the next.
      Open(16, 16, format);
      row.write();
      const bool opaque = format != D3DFMT_A8R8G8B8;
      // R5G6B5 has no fourth byte to look at, so it is judged by the blend alone.
      if (format != D3DFMT_R5G6B5) {
        IDirect3DSurface8* back = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(hooks::ReadSurfaceBytes(back, &bytes));
        back->Release();
        // The fourth byte of pixel (5, 5), after its blue, green and red: (5 x 16 + 5) x 4 + 3 =
        // 343.
        EXPECT_EQ(bytes[(5 * 16 + 5) * 4 + 3], opaque ? 255 : 0);
      }
      Use2D();
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
      // The result is source x A + target x (1 - A), with A the target's alpha. At 1 the new
      // colour comes out whole, at 0 the old one stays.
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVDESTALPHA);
      ASSERT_EQ(device->BeginScene(), D3D_OK);
      // The source alpha of 0x80 takes no part in these factors, so a mixture of the two colours
      // would point to the wrong alpha being used.
      Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0x80000000 | kBlended);
      ASSERT_EQ(device->EndScene(), D3D_OK);
      // R5G6B5 keeps the top bits of each channel, which these colours fill.
      EXPECT_EQ(At(Frame(), 5, 5) & 0xFFFFFF, opaque ? kBlended : row.left);
    }
  }
}

TEST_F(D3D8Pixels, CullingJudgesWindingOnScreenAndStripsAlternate) {
  // Clockwise on screen (y grows downwards): top-left, top-right,
  // bottom-left. Transformed, the same corners in clip space (y up).
  const ScreenVertex cw[3] = {{2, 2, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                              {12, 2, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                              {2, 12, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  struct Row {
    D3DCULL cull;
    // The flags give the winding on screen, whether the vertices go through the transform, and
    // whether the triangle is expected to show.
    bool clockwise, transformed, drawn;
  } rows[] = {
      {D3DCULL_NONE, true, false, true}, {D3DCULL_NONE, false, false, true}, {D3DCULL_CW, true, false, false},
      {D3DCULL_CW, false, false, true},  {D3DCULL_CCW, true, false, true},   {D3DCULL_CCW, false, false, false},
      {D3DCULL_CW, true, true, false},   {D3DCULL_CCW, true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "cull " << row.cull << (row.clockwise ? " cw" : " ccw")
                                    << (row.transformed ? " transformed" : ""));
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    Use2D();
    // Set after Use2D, which turns culling off.
    device->SetRenderState(D3DRS_CULLMODE, row.cull);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    if (row.transformed) {
      struct V {
        float x, y, z;
        D3DCOLOR c;
      } v[3];
      // Undoes the viewport of a 16 x 16 target: x = 2 becomes -0.75 and y = 2 becomes 0.75.
      // Flipping y reverses the winding as clip space sees it, but on screen the triangle is still
      // clockwise.
      for (int i = 0; i < 3; ++i) v[i] = V{cw[i].x / 8 - 1, 1 - cw[i].y / 8, 0.5f, 0xFFFFFFFF};
      // Replaces the screen-space format Use2D selected. No matrix is set in this test, so the
      // default identity transforms apply.
      device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(V)), D3D_OK);
    } else {
      // Swapping the last two corners reverses the winding and leaves the covered pixels the same.
      ScreenVertex v[3] = {cw[0], row.clockwise ? cw[1] : cw[2], row.clockwise ? cw[2] : cw[1]};
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex)), D3D_OK);
    }
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // The long edge runs along x + y = 14, so (4, 4) lies well inside the triangle for every row.
    EXPECT_EQ(At(Frame(), 4, 4) & 0xFFFFFF, row.drawn ? 0xFFFFFFu : 0u);
  }
  // A strip's second triangle winds the other way round in its vertex order,
  // yet counts as clockwise like the first: both are drawn or both culled.
  for (D3DCULL cull : {D3DCULL_CCW, D3DCULL_CW}) {
    SCOPED_TRACE(testing::Message() << "strip, cull " << cull);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    Use2D();
    device->SetRenderState(D3DRS_CULLMODE, cull);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    Quad(1.5f, 1.5f, 11.5f, 11.5f, 0xFFFFFFFF);  // (0, 1, 2) and (1, 3, 2), both clockwise
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const auto frame = Frame();
    // The cull mode names the winding that is dropped, so D3DCULL_CCW leaves clockwise triangles
    // standing.
    const uint32_t expected = cull == D3DCULL_CCW ? 0xFFFFFFu : 0u;
    // The strip's diagonal runs along x + y = 13: (3, 3) belongs to the first triangle and (10,
    // 10) to the second.
    EXPECT_EQ(At(frame, 3, 3) & 0xFFFFFF, expected);
    EXPECT_EQ(At(frame, 10, 10) & 0xFFFFFF, expected);
  }
}

TEST_F(D3D8Pixels, FlatShadingTakesEachTrianglesFirstVertex) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  Use2D();
  // Smooth shading is the default and would blend the corner colours; flat shading gives a whole
  // triangle one of them.
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  // A strip of two triangles: (0, 1, 2) takes red, (1, 2, 3) takes green.
  ScreenVertex v[4] = {{1.5f, 1.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                       {13.5f, 1.5f, 0.5f, 1, 0xFF00FF00, 0, 0},
                       {1.5f, 13.5f, 0.5f, 1, 0xFF0000FF, 0, 0},
                       {13.5f, 13.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const auto frame = Frame();
  EXPECT_EQ(At(frame, 3, 3) & 0xFFFFFF, 0xFF0000u);
  // Still in the first triangle, as 9 + 3 is below the diagonal's 15. It lies nearer the green
  // corner than (3, 3) does and must be red all the same.
  EXPECT_EQ(At(frame, 9, 3) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(At(frame, 12, 12) & 0xFFFFFF, 0x00FF00u);
  // In the second triangle on the side of the blue corner, yet it takes the green of that
  // triangle's first vertex.
  EXPECT_EQ(At(frame, 6, 12) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(D3D8Pixels, StageOperationsWithTheTextureFactor) {
  // Diffuse (64, 128, 192), texture factor (128, 64, 32); no texture bound.
  struct Stage {
    D3DTEXTUREOP op;
    // The third argument of the three-operand operations is arg0, which here matters for
    // multiply-add alone.
    DWORD arg0, arg1, arg2;
  };
  // Ends the chain of stages. Its arguments have no effect.
  const Stage off{D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT};
  struct Row {
    const char* name;
    Stage stages[3];
    // Multiply-add is arg0 + arg1 x arg2. In red that is 64 + 128 x 128 / 255 = 128, in green 128
    // + 64 x 64 / 255 = 144 and in blue 192 + 32 x 32 / 255 = 196, giving 0x8090C4.
    uint32_t expected;
  } rows[] = {
      {"select the factor", {{D3DTOP_SELECTARG1, 0, D3DTA_TFACTOR, 0}, off, off}, 0x804020},
      {"modulate", {{D3DTOP_MODULATE, 0, D3DTA_TFACTOR, D3DTA_DIFFUSE}, off, off}, 0x202018},
      {"modulate 2x", {{D3DTOP_MODULATE2X, 0, D3DTA_TFACTOR, D3DTA_DIFFUSE}, off, off}, 0x404030},
      {"add", {{D3DTOP_ADD, 0, D3DTA_TFACTOR, D3DTA_DIFFUSE}, off, off}, 0xC0C0E0},
      {"multiply-add", {{D3DTOP_MULTIPLYADD, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTA_TFACTOR}, off, off}, 0x8090C4},
      {"complement", {{D3DTOP_SELECTARG1, 0, D3DTA_TFACTOR | D3DTA_COMPLEMENT, 0}, off, off}, 0x7FBFDF},
      {"second stage on the first's result",
       {{D3DTOP_SELECTARG1, 0, D3DTA_DIFFUSE, 0}, {D3DTOP_MODULATE, 0, D3DTA_CURRENT, D3DTA_TFACTOR}, off},
       0x202018},
      {"nothing after the first disable",
       {{D3DTOP_SELECTARG1, 0, D3DTA_DIFFUSE, 0}, off, {D3DTOP_SELECTARG1, 0, D3DTA_TFACTOR, 0}},
       0x4080C0},
  };
  Use2D();
  // The factor is a device state, so it is set once and holds for all the rows.
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF804020);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rewrites all three stages for each row, so no stage keeps an operation from the row before.
    for (DWORD s = 0; s < 3; ++s) {
      const Stage& st = row.stages[s];
      device->SetTextureStageState(s, D3DTSS_COLOROP, st.op);
      device->SetTextureStageState(s, D3DTSS_COLORARG0, st.arg0);
      device->SetTextureStageState(s, D3DTSS_COLORARG1, st.arg1);
      device->SetTextureStageState(s, D3DTSS_COLORARG2, st.arg2);
      // Alpha is switched off together with colour. In an active stage it simply passes the
      // diffuse alpha on.
      device->SetTextureStageState(s, D3DTSS_ALPHAOP, st.op == D3DTOP_DISABLE ? D3DTOP_DISABLE : D3DTOP_SELECTARG1);
      device->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF4080C0);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ExpectNear(At(Frame(), 7, 7), row.expected, 1);
  }
}

// A clear inside a viewport reaches depth and stencil there alone, and a
// depth clear keeps the stencil around it; a full-screen quad at depth 0.5
// against depth 0 outside and 1 inside shows where the clear went.
TEST_F(D3D8Pixels, ClearInsideAViewportReachesDepthAndStencilThereAlone) {
  struct Row {
    const char* name;
    D3DFORMAT depth;
    // The flags of the clear inside the viewport, not of the one that prepares the whole surface.
    DWORD flags;
    DWORD stencilRef;  // the stencil the quad needs; 0 draws without the test
  } rows[] = {
      {"depth and stencil", D3DFMT_D24S8, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 7},
      {"depth keeps the stencil", D3DFMT_D24S8, D3DCLEAR_ZBUFFER, 5},
      {"depth without stencil", D3DFMT_D16, D3DCLEAR_ZBUFFER, 0},
      {"colour and depth", D3DFMT_D16, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Opens a new device so that the stencil and depth states of the last row are gone.
    Open(16, 16, D3DFMT_X8R8G8B8);
    IDirect3DSurface8* back = nullptr;
    IDirect3DSurface8* automatic = nullptr;
    IDirect3DSurface8* depth = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // Holds the device's own D24S8 surface, so that it can be selected again at the end of the
    // row.
    ASSERT_EQ(device->GetDepthStencilSurface(&automatic), D3D_OK);
    if (row.depth == D3DFMT_D16) {
      ASSERT_EQ(device->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth), D3D_OK);
      ASSERT_EQ(device->SetRenderTarget(back, depth), D3D_OK);
    }
    // D16 has no stencil bits, so the stencil flag is left out of the clear for that format.
    const DWORD stencil = row.depth == D3DFMT_D24S8 ? DWORD{D3DCLEAR_STENCIL} : 0;
    // The ground state everywhere: depth 0, which the quad at 0.5 fails, and stencil 5.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | stencil, 0, 0.0f, 5), D3D_OK);
    D3DVIEWPORT8 vp{4, 3, 8, 6, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    // Sets depth 1 in columns 4..11 and rows 3..8. The 7 reaches the stencil there if the row's
    // flags ask for it.
    ASSERT_EQ(device->Clear(0, nullptr, row.flags, 0xFF0000FF, 1.0f, 7), D3D_OK);
    // The viewport must be whole again before the draw; otherwise the quad would be cut to the
    // cleared part and hide a clear that went too far.
    vp = {0, 0, 16, 16, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    Use2D();
    device->SetRenderState(D3DRS_ZENABLE, 1);
    // 0.5 is less than the 1 inside and not less than the 0 outside.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    if (row.stencilRef != 0) {
      device->SetRenderState(D3DRS_STENCILENABLE, 1);
      device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
      // After a clear of both, the inside needs 7. After a clear of depth alone it needs the 5
      // from before, so the quad vanishes if that clear touched the stencil.
      device->SetRenderState(D3DRS_STENCILREF, row.stencilRef);
    }
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF, 0.5f);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const auto frame = Frame();
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool in = x >= 4 && x < 12 && y >= 3 && y < 9;
        ASSERT_EQ(At(frame, x, y) & 0xFFFFFF, in ? 0xFFFFFFu : 0u) << "at " << x << "," << y;
      }
    }
    // The row's own depth surface is deselected before its reference is dropped.
    ASSERT_EQ(device->SetRenderTarget(back, automatic), D3D_OK);
    back->Release();
    automatic->Release();
    // Null for the D24S8 rows, which use the device's own surface.
    if (depth != nullptr) depth->Release();
  }
}

// Part of a render-target texture clears in place: the level keeps its
// other pixels.
TEST_F(D3D8Pixels, ClearInsideAViewportOfATextureTarget) {
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture),
            D3D_OK);
  IDirect3DSurface8* level = nullptr;
  IDirect3DSurface8* back = nullptr;
  IDirect3DSurface8* depth = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
  // The device's depth surface can serve the texture because both are 16 x 16.
  ASSERT_EQ(device->SetRenderTarget(level, depth), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
  // Columns 2..4 and rows 5..8.
  D3DVIEWPORT8 vp{2, 5, 3, 4, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFA0B0C0, 1.0f, 0), D3D_OK);
  std::vector<uint8_t> rgba;
  // Reads the texture level itself, with no draw in between that could cover up a misplaced clear.
  ASSERT_TRUE(hooks::ReadSurfaceRGBA(level, &rgba));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool in = x >= 2 && x < 5 && y >= 5 && y < 9;
      const uint8_t* p = &rgba[(y * 16 + x) * 4];
      // The bytes come as red, green, blue and alpha; they are packed in the 0xRRGGBB order of the
      // expected values.
      const uint32_t v = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
      ASSERT_EQ(v, in ? 0xA0B0C0u : 0x102030u) << "at " << x << "," << y;
    }
  }
  // The back buffer is selected again before the references to the texture and its level are
  // released.
  ASSERT_EQ(device->SetRenderTarget(back, depth), D3D_OK);
  depth->Release();
  back->Release();
  level->Release();
  texture->Release();
}

TEST_F(D3D8Pixels, StencilMasksADraw) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK);
  Use2D();
  device->SetRenderState(D3DRS_STENCILENABLE, 1);
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  // Writes the reference value where a fragment passes. Depth testing is off, so the blue quad's
  // fragments all count as passing.
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  device->SetRenderState(D3DRS_STENCILREF, 1);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  Quad(3.5f, 3.5f, 9.5f, 7.5f, 0xFF0000FF);  // writes 1 into columns 4..9, rows 4..7
  // From here the reference of 1 is compared instead of written, so the second quad lands just
  // where the first one went.
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF00FF00);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const auto frame = Frame();
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool in = x >= 4 && x <= 9 && y >= 4 && y <= 7;
      // No blue may remain: the green quad covers exactly the pixels that were marked.
      ASSERT_EQ(At(frame, x, y) & 0xFFFFFF, in ? 0x00FF00u : 0u) << "at " << x << "," << y;
    }
  }
}

// The field order is the one D3DFVF_XYZ | D3DFVF_DIFFUSE lays down: position first, then colour.
struct ColourVertex {
  float x, y, z;
  D3DCOLOR c;
};

// A quad of corners (+-1, +-1, 0) in model space, as a strip.
void ModelQuad(IDirect3DDevice8* device, D3DCOLOR colour) {
  ColourVertex v[4] = {{-1, 1, 0, colour}, {1, 1, 0, colour}, {-1, -1, 0, colour}, {1, -1, 0, colour}};
  // Leaves this vertex format selected, so a screen-space quad afterwards needs Use2D or the
  // screen format again.
  device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex)), D3D_OK);
}

// Takes sixteen values row by row. Vectors multiply from the left, so a translation goes in the
// last row, in values 13 to 15.
D3DMATRIX Matrix(std::initializer_list<float> values) {
  D3DMATRIX m;
  std::copy(values.begin(), values.end(), &m.m[0][0]);
  return m;
}

TEST_F(D3D8Pixels, TransformsAreRowVectorsAndDepthRunsFromZeroToW) {
  Use2D();
  device->SetRenderState(D3DRS_ZENABLE, 1);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  // World halves x and y and moves the quad to z = 2; view moves it right
  // by 0.25. The projection doubles x and y, makes w = z and clip z = z - 1.5,
  // so at z = 2 the quad spans x -0.25..0.75, y -0.5..0.5 and depth 0.25.
  // Taken the other way round (view before world) x would span -0.375..0.625.
  const D3DMATRIX world = Matrix({0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1});
  const D3DMATRIX view = Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0, 1});
  // The 1 at the end of the third row makes w equal to z, and the -1.5 in the fourth shifts clip
  // z: at z = 2 that gives 0.5 over a w of 2, which is depth 0.25.
  const D3DMATRIX projection = Matrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, -1.5f, 0});
  ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
  ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &view), D3D_OK);
  ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
  // The quad's 0.25 passes against 0.3. If clip z were taken to run from -w to w, the depth would
  // come out as 0.625 and the quad would vanish.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0.3f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ModelQuad(device, 0xFFFFFFFF);
  // At z = 1.2 clip z is -0.3 of w 1.2: in front of the near plane, so
  // clipped whole, although depth testing is off.
  device->SetRenderState(D3DRS_ZENABLE, 0);
  const D3DMATRIX nearer = Matrix({0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 1.2f, 1});
  // The device is in the middle of a scene; the new matrix has to apply to the next draw and leave
  // the white quad alone.
  device->SetTransform(D3DTS_WORLD, &nearer);
  ModelQuad(device, 0xFFFF0000);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  // Screen x = (1 + x) x 8: columns 6..13; screen y = (1 - y) x 8: rows 4..11.
  const auto frame = Frame();
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The edges fall on pixel centres, at 6 and 14 across and 4 and 12 down. The top-left rule
      // keeps the first of each pair and drops the second.
      const bool in = x >= 6 && x <= 13 && y >= 4 && y <= 11;
      ASSERT_EQ(At(frame, x, y) & 0xFFFFFF, in ? 0xFFFFFFu : 0u) << "at " << x << "," << y;
    }
  }

  // The viewport's MinZ..MaxZ squeezes depth: 0.25 becomes 0.625, behind a
  // cleared 0.6; 0.1 (the quad at z = 1/0.6) becomes 0.55, in front.
  D3DVIEWPORT8 vp;
  vp.Width = 16;
  vp.Height = 16;
  // Depth becomes MinZ + z x (MaxZ - MinZ), so 0.25 turns into 0.5 + 0.25 x 0.5 = 0.625.
  vp.MinZ = 0.5f;
  vp.MaxZ = 1.0f;
  ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
  device->SetRenderState(D3DRS_ZENABLE, 1);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0.6f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // Brings back the quad at z = 2, which the 0.6 in the depth buffer now hides.
  device->SetTransform(D3DTS_WORLD, &world);
  ModelQuad(device, 0xFFFF0000);
  // At z = 1.5/0.9, about 1.667, clip z is 0.167 and depth 0.167/1.667 = 0.1, which the viewport
  // turns into 0.55.
  const D3DMATRIX farther = Matrix({0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 1.5f / 0.9f, 1});
  device->SetTransform(D3DTS_WORLD, &farther);
  ModelQuad(device, 0xFF00FF00);
  // Transformed vertices carry their final depth, unsqueezed: 0.55 is in
  // front of 0.6 (squeezed it would be 0.775, behind).
  Use2D();
  // Use2D has just switched depth testing off. The comparison is still D3DCMP_LESS from the start
  // of the test.
  device->SetRenderState(D3DRS_ZENABLE, 1);
  Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFF0000FF, 0.55f);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const auto squeezed = Frame();
  EXPECT_EQ(At(squeezed, 8, 8) & 0xFFFFFF, 0x00FF00u);
  // The green quad starts right of column 5, so (1, 1) shows the screen-space quad alone.
  EXPECT_EQ(At(squeezed, 1, 1) & 0xFFFFFF, 0x0000FFu);
}

// Position, normal, colour: the order that the three format flags used with it prescribe.
struct LitColourVertex {
  float x, y, z;
  float nx, ny, nz;
  D3DCOLOR c;
};

TEST_F(D3D8Pixels, LightsKeepRangeConeAndVertexColourSources) {
  // One triangle at z = 0.5 facing the camera, whose three corners lie sqrt(8)
  // from (1, 1): a light 1 in front of that point is 3 from every corner,
  // so every corner is lit alike and the pixels show the value exactly.
  // cos of the angle between the normal and the light is 1/3 there.
  const float third = 1.0f / 3.0f;
  const float cone = std::acos(third);  // the corners' angle off a spot's axis
  struct Row {
    const char* name;
    D3DLIGHTTYPE type;
    // Theta and phi are the full angles of a spot's inner and outer cone in radians, so half of
    // each is compared with the corners' angle. That is why the rows write 2 x cone plus or minus
    // a margin.
    float range, attenuation1, theta, phi, falloff;
    bool vertexColour;
    // How far the view shifts the scene along x. The light and the triangle are placed so that the
    // shift cancels out.
    float viewX;
    // A fraction of full white. With attenuation 1/3 at distance 3 and a cosine of 1/3, the point
    // light gives 1/9, byte 28. Rows that take their colours from the vertex don't use this value.
    float expected;  // of 255
  } rows[] = {
      {"point within range", D3DLIGHT_POINT, 3.1f, 1, 0, 0, 0, false, 0, third * third},
      {"point beyond range", D3DLIGHT_POINT, 2.9f, 1, 0, 0, 0, false, 0, 0},
      {"spot inside theta", D3DLIGHT_SPOT, 10, 0, 2 * cone + 0.2f, 2 * cone + 0.4f, 2, false, 0, third},
      {"spot outside phi", D3DLIGHT_SPOT, 10, 0, 2 * cone - 0.4f, 2 * cone - 0.2f, 2, false, 0, 0},
      {"spot falloff between", D3DLIGHT_SPOT, 10, 0, 2 * cone - 0.3f, 2 * cone + 0.3f, 2, false, 0,
       third * std::pow((third - std::cos(cone + 0.15f)) / (std::cos(cone - 0.15f) - std::cos(cone + 0.15f)), 2.0f)},
      {"diffuse and emissive from the vertex", D3DLIGHT_POINT, 10, 0, 0, 0, 0, true, 0, 0},
      {"lights follow the view", D3DLIGHT_POINT, 3.1f, 1, 0, 0, 0, false, 0.5f, third * third},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, 1);
    // Chooses whether the diffuse colour is read from the material or from the vertex; the next
    // line does the same for the emissive colour.
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, row.vertexColour ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
    device->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, row.vertexColour ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
    D3DMATERIAL8 material;
    if (!row.vertexColour) material.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
    device->SetMaterial(&material);
    // The light is given in world space, before the view moves everything
    // by viewX; the world moves the triangle back by as much.
    D3DLIGHT8 light;
    light.Type = row.type;
    light.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
    // With viewX = 0.5 the light stands at x = 0.5 in the world, and the view moves it to 1, which
    // is 3 away from each corner. A light left unmoved by the view would be at other distances.
    light.Position = D3DVECTOR{1 - row.viewX, 1, -0.5f};
    light.Direction = D3DVECTOR{0, 0, 1};
    light.Range = row.range;
    // The light is divided by attenuation0 + attenuation1 x distance. One of the two is 1 in each
    // row, so the divisor is not zero.
    light.Attenuation0 = row.attenuation1 == 0 ? 1.0f : 0.0f;
    light.Attenuation1 = row.attenuation1;
    light.Theta = row.theta;
    light.Phi = row.phi;
    light.Falloff = row.falloff;
    ASSERT_EQ(device->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(device->LightEnable(0, 1), D3D_OK);
    const D3DMATRIX world = Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -row.viewX, 0, 0, 1});
    const D3DMATRIX view = Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, row.viewX, 0, 0, 1});
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    // Vertex colour (102, 51, 26): emissive c plus diffuse c x 1/3.
    const D3DCOLOR c = 0xFF663319;
    // The corners reach beyond the clip square, so this one triangle fills the target. The normals
    // point along -z, towards the light.
    LitColourVertex v[3] = {{-1, -1, 0.5f, 0, 0, -1, c}, {-1, 3, 0.5f, 0, 0, -1, c}, {3, -1, 0.5f, 0, 0, -1, c}};
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(LitColourVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    uint32_t expected = 0;
    if (row.vertexColour) {
      for (int shift : {0, 8, 16}) {
        // For red, 102 x (1 + 1/3) = 136: the vertex colour once as emission and a third of it as
        // reflected light.
        expected |= static_cast<uint32_t>(std::lround(Channel(c, shift) * (1 + third))) << shift;
      }
    } else {
      const uint32_t k = static_cast<uint32_t>(std::lround(255 * row.expected));
      expected = k << 16 | k << 8 | k;
    }
    const auto frame = Frame();
    ExpectNear(At(frame, 8, 8), expected, 1);
    // A second pixel far from the first has the same value, since the lighting is equal at all
    // three corners.
    ExpectNear(At(frame, 2, 13), expected, 1);
  }
  device->LightEnable(0, 0);
}

// Adds a 4 x 4 texture with a different colour in each texel, the stage state that shows a texture
// unlit, and a helper that draws it and returns the frame.
class D3D8Texture : public DeviceTest {
 protected:
  // The caller owns the returned reference, and has to unbind the texture and release it before
  // the test ends, or TearDown finds a live resource.
  IDirect3DTexture8* Make4x4() {
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const uint32_t texel = Texel(x, y);
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &texel, 4);
      }
    }
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    return texture;
  }
  // Red depends on x alone and green on y alone, so a wrong column or row can be told from the
  // colour. Texel (1, 2) is (70, 140, 24). The channels stay within a byte for x and y from 0 to
  // 3.
  static uint32_t Texel(int x, int y) { return 0xFF000000u | (x * 60 + 10) << 16 | (y * 60 + 20) << 8 | (x * 16 + y * 4); }

  void Textured(IDirect3DTexture8* texture, DWORD filter) {
    // Must come first, since it writes stage 0's colour operation, which is then set to the
    // texture. The alpha operation still selects the diffuse alpha.
    Use2D();
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    // Clamping keeps a bilinear sample at the border from mixing in texels of the opposite side.
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
  }

  // The frame after one white quad sampling the texture over a cleared
  // (black) back buffer.
  std::vector<uint32_t> TexturedFrame(IDirect3DTexture8* texture, DWORD filter, float x0, float y0, float x1,
                                      float y1) {
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    // The texture stays bound after this returns, so callers unbind it before they release it.
    Textured(texture, filter);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    Quad(x0, y0, x1, y1, 0xFFFFFFFF);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    return Frame();
  }
};

TEST_F(D3D8Texture, EveryFormatSamplesAsGlExpandsIt) {
  // One texel each; colour shown on the left, alpha (replicated) on the
  // right. OpenGL widens n-bit channels to c x 255 / (2^n - 1), and the
  // formats without alpha read 255 whatever their spare bits hold.
  struct Row {
    D3DFORMAT format;
    // The texel as a number, low byte first in memory; formats of one or two bytes use its low
    // end.
    uint32_t stored;
    uint32_t colour;
    int alpha;
  } rows[] = {
      {D3DFMT_A8R8G8B8, 0x80FF0000u, 0xFF0000, 128}, {D3DFMT_X8R8G8B8, 0x00123456u, 0x123456, 255},
      {D3DFMT_R5G6B5, 0x841Fu, 0x8482FF, 255},       {D3DFMT_X1R5G5B5, 0x43E8u, 0x84FF42, 255},
      {D3DFMT_A1R5G5B5, 0xFE00u, 0xFF8400, 255},     {D3DFMT_A4R4G4B4, 0x8F40u, 0xFF4400, 136},
      {D3DFMT_L8, 0x5Au, 0x5A5A5A, 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, row.format, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    // For a level of 1 x 1 the description's size is that of a single texel, so just the bytes the
    // format has are copied.
    std::memcpy(locked.pBits, &row.stored, desc.Size);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    Textured(texture, D3DTEXF_POINT);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    Quad(-0.5f, -0.5f, 7.5f, 15.5f, 0xFFFFFFFF);
    // The second quad shows alpha as grey. The change of state between two draws of one scene must
    // not reach the first quad.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
    Quad(7.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const auto frame = Frame();
    // No tolerance, as the widening is exact: in 0x841F red is 16 of 31, which gives 132, and
    // green 32 of 63, which gives 130.
    ExpectNear(At(frame, 3, 3), row.colour, 0);
    const uint32_t a = static_cast<uint32_t>(row.alpha);
    ExpectNear(At(frame, 11, 3), a << 16 | a << 8 | a, 0);
    // Unbound before the release, so the device no longer uses the texture when the next row makes
    // its own.
    device->SetTexture(0, nullptr);
    texture->Release();
  }
}

TEST_F(D3D8Texture, ALockedRectangleGoesUpOnUnlock) {
  IDirect3DTexture8* texture = Make4x4();
  D3DLOCKED_RECT locked;
  // Right and bottom are exclusive: columns 1 and 2 of row 2.
  const RECT r{1, 2, 3, 3};
  ASSERT_EQ(texture->LockRect(0, &locked, &r, 0), D3D_OK);
  const uint32_t white = 0xFFFFFFFF;
  // The pointer is to the rectangle's first texel, not the level's, so offsets 0 and 4 are texels
  // (1, 2) and (2, 2).
  std::memcpy(locked.pBits, &white, 4);
  std::memcpy(static_cast<uint8_t*>(locked.pBits) + 4, &white, 4);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  const auto frame = TexturedFrame(texture, D3DTEXF_POINT, -0.5f, -0.5f, 3.5f, 3.5f);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool changed = y == 2 && (x == 1 || x == 2);
      // The fourteen texels outside the rectangle must still hold what Make4x4 wrote.
      EXPECT_EQ(At(frame, x, y) & 0xFFFFFF, changed ? 0xFFFFFFu : Texel(x, y) & 0xFFFFFF) << x << "," << y;
    }
  }
  device->SetTexture(0, nullptr);
  texture->Release();
}

// Levels go up when they are next drawn: a texture written while it stays
// bound shows the new texels at the next draw, and of two writes before a
// draw the second shows.
TEST_F(D3D8Texture, AWriteWhileBoundShowsAtTheNextDraw) {
  IDirect3DTexture8* texture = Make4x4();
  // The frame is not needed. The draw makes the device take up the first contents and leaves the
  // texture bound.
  TexturedFrame(texture, D3DTEXF_POINT, -0.5f, -0.5f, 3.5f, 3.5f);
  for (uint32_t colour : {0xFF00FF00u, 0xFFFF00FFu}) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Changes texel (0, 0) and no other, although the whole level is locked.
    std::memcpy(locked.pBits, &colour, 4);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  }
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // Drawn without binding the texture again, so the write itself has to mark the level as changed.
  Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const auto frame = Frame();
  EXPECT_EQ(At(frame, 0, 0) & 0xFFFFFF, 0xFF00FFu);
  // The neighbour shows that the rest of the level survived both writes.
  EXPECT_EQ(At(frame, 1, 0) & 0xFFFFFF, Texel(1, 0) & 0xFFFFFF);
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(D3D8Texture, RenderIntoATextureThenShowIt) {
  // An 8 x 8 render-target texture with a depth surface of its own: cleared,
  // a quad drawn into its lower half, a patch copied in from an image
  // surface, then the texture drawn 1:1 onto the back buffer at (4, 2).
  IDirect3DTexture8* target = nullptr;
  IDirect3DSurface8* depth = nullptr;
  IDirect3DSurface8* level = nullptr;
  IDirect3DSurface8* image = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
  ASSERT_EQ(device->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, &depth), D3D_OK);
  ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
  ASSERT_EQ(device->CreateImageSurface(2, 2, D3DFMT_X8R8G8B8, &image), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(image->LockRect(&locked, nullptr, 0), D3D_OK);
  for (int i = 0; i < 4; ++i) {
    const uint32_t white = 0xFFFFFFFF;
    // Index i runs over the 2 x 2 patch: i / 2 is the row and i % 2 the column.
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + (i / 2) * locked.Pitch + (i % 2) * 4, &white, 4);
  }
  ASSERT_EQ(image->UnlockRect(), D3D_OK);

  IDirect3DSurface8* back = nullptr;
  IDirect3DSurface8* backDepth = nullptr;
  // Both back buffer surfaces are fetched before the target changes, for after the switch these
  // calls would return the texture's level and its depth surface.
  ASSERT_EQ(device->GetRenderTarget(&back), D3D_OK);
  ASSERT_EQ(device->GetDepthStencilSurface(&backDepth), D3D_OK);
  ASSERT_EQ(device->SetRenderTarget(level, depth), D3D_OK);
  D3DVIEWPORT8 vp;
  ASSERT_EQ(device->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 8u);  // the viewport follows the new target
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
  Use2D();
  // Tested against the texture's own depth surface, just cleared to 1.0, so the quad at 0.5
  // passes.
  device->SetRenderState(D3DRS_ZENABLE, 1);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  Quad(-0.5f, 3.5f, 7.5f, 7.5f, 0xFFFF0000);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const POINT at{6, 0};
  // The point is the patch's top-left corner in the level, so it fills columns 6 and 7 of rows 0
  // and 1.
  ASSERT_EQ(device->CopyRects(image, nullptr, 0, level, &at), D3D_OK);
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(hooks::ReadSurfaceRGBA(level, &rgba));
  EXPECT_EQ(rgba[(2 * 8 + 2) * 4 + 2], 0xFF);  // blue above the quad
  EXPECT_EQ(rgba[(5 * 8 + 2) * 4 + 0], 0xFF);  // red in it

  // The texture has to stop being the target before it is sampled.
  ASSERT_EQ(device->SetRenderTarget(back, backDepth), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  Textured(target, D3DTEXF_POINT);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  Quad(4 - 0.5f, 2 - 0.5f, 12 - 0.5f, 10 - 0.5f, 0xFFFFFFFF);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const auto frame = Frame();
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The patch is tested first because it lies on top of the blue part; below it, rows 4 to 7
      // are the red quad.
      const uint32_t expected = x >= 6 && y < 2 ? 0xFFFFFFu : y >= 4 ? 0xFF0000u : 0x0000FFu;
      ASSERT_EQ(At(frame, 4 + x, 2 + y) & 0xFFFFFF, expected) << "at " << x << "," << y;
    }
  }
  // The column just left of the drawn texture is untouched.
  EXPECT_EQ(At(frame, 3, 2) & 0xFFFFFF, 0u);
  device->SetTexture(0, nullptr);
  for (IDirect3DSurface8* s : {back, backDepth, level, image, depth}) s->Release();
  target->Release();
}

TEST_F(D3D8Texture, OneToOneIsExactWithPointAndBilinearSampling) {
  IDirect3DTexture8* texture = Make4x4();
  for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    SCOPED_TRACE(filter);
    // Half-pixel corners put pixel centres on texel centres: pixel 5 samples u = 0.5/4 = 0.125,
    // the middle of texel 0. Bilinear weights are then 1 for that texel and 0 for its neighbours.
    const auto frame = TexturedFrame(texture, filter, 5 - 0.5f, 6 - 0.5f, 9 - 0.5f, 10 - 0.5f);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) EXPECT_EQ(At(frame, 5 + x, 6 + y) & 0xFFFFFF, Texel(x, y) & 0xFFFFFF);
    }
  }
  device->SetTexture(0, nullptr);
  texture->Release();
}

// A quad on whole pixels (no half-pixel shift) samples every pixel centre
// on a texel edge: point sampling takes the texel that starts there, on
// both axes alike, whatever rounding the viewport's size brings.
TEST_F(D3D8Texture, TexelEdgesChooseTheSameTexelOnBothAxes) {
  Open(64, 48, D3DFMT_X8R8G8B8);  // sides that are not powers of two
  // Created after Open, because the texture belongs to the device that made it.
  IDirect3DTexture8* texture = Make4x4();
  // Both diagonals: top left, top right, bottom left, bottom right as a
  // strip, and top left, bottom left, top right, bottom right.
  const ScreenVertex corners[2][4] = {
      {{3, 2, 0, 1, 0xFFFFFFFF, 0, 0}, {7, 2, 0, 1, 0xFFFFFFFF, 1, 0}, {3, 6, 0, 1, 0xFFFFFFFF, 0, 1},
       {7, 6, 0, 1, 0xFFFFFFFF, 1, 1}},
      {{3, 2, 0, 1, 0xFFFFFFFF, 0, 0}, {3, 6, 0, 1, 0xFFFFFFFF, 0, 1}, {7, 2, 0, 1, 0xFFFFFFFF, 1, 0},
       {7, 6, 0, 1, 0xFFFFFFFF, 1, 1}}};
  // The two corner orders split the quad along different diagonals, so the interpolation of u and
  // v is tried in both ways.
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    Textured(texture, D3DTEXF_POINT);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corners[order], sizeof(ScreenVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const auto frame = Frame();
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        // Pixel 4 samples u = 0.25, the edge between texels 0 and 1, and has to show texel 1.
        EXPECT_EQ(At(frame, 3 + x, 2 + y) & 0xFFFFFF, Texel(x, y) & 0xFFFFFF) << x << "," << y;
      }
    }
  }
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(D3D8Texture, MagnifiedTwiceWithPointAndBilinearSampling) {
  IDirect3DTexture8* texture = Make4x4();
  for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    SCOPED_TRACE(filter);
    const auto frame = TexturedFrame(texture, filter, -0.5f, -0.5f, 8 - 0.5f, 8 - 0.5f);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Pixel x samples u = (x + 0.5) / 8, i.e. texel coordinate x/2 + 0.25 - 0.5.
        uint32_t expected = Texel(x / 2, y / 2);
        if (filter == D3DTEXF_LINEAR) {
          // The position measured from texel centres: pixel 0 gives -0.25 and pixel 1 gives 0.25.
          const float tx = x / 2.0f - 0.25f, ty = y / 2.0f - 0.25f;
          // Rounds down rather than towards zero, so that -0.25 gives texel -1 with a fraction of
          // 0.75 and not texel 0 with a negative one.
          const int x0 = static_cast<int>(std::floor(tx)), y0 = static_cast<int>(std::floor(ty));
          const float fx = tx - x0, fy = ty - y0;
          // Brings texels outside the image back to the border, as the clamp addressing set in
          // Textured does.
          auto texel = [&](int a, int b) { return Texel(std::min(3, std::max(0, a)), std::min(3, std::max(0, b))); };
          expected = 0;
          for (int shift : {0, 8, 16}) {
            // The four weights add up to 1. At pixel (1, 1) both fractions are 0.25, so the
            // nearest texel counts 0.5625.
            const float c = (1 - fx) * (1 - fy) * Channel(texel(x0, y0), shift) +
                            fx * (1 - fy) * Channel(texel(x0 + 1, y0), shift) +
                            (1 - fx) * fy * Channel(texel(x0, y0 + 1), shift) + fx * fy * Channel(texel(x0 + 1, y0 + 1), shift);
            expected |= static_cast<uint32_t>(std::lround(c)) << shift;
          }
        }
        SCOPED_TRACE(testing::Message() << x << "," << y);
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
  uint8_t blocks[16] = {};
  // Writes one block of eight bytes: two 16-bit endpoint colours with the low byte first, then 32
  // bits of indices.
  auto put = [&](int at, uint16_t c0, uint16_t c1, uint32_t indices) {
    blocks[at + 0] = c0 & 0xFF;
    blocks[at + 1] = c0 >> 8;
    blocks[at + 2] = c1 & 0xFF;
    blocks[at + 3] = c1 >> 8;
    std::memcpy(blocks + at + 4, &indices, 4);
  };
  // Row 0 of each block: indices 0, 1, 2, 3 (two bits each, low first).
  put(0, red, blue, 0xE4);
  // The same colours exchanged: 0x001F is below 0xF800, which is what selects the mode with three
  // colours.
  put(8, blue, red, 0xE4);
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // For a compressed format the pitch counts a row of blocks, here two blocks of 8 bytes.
  ASSERT_EQ(locked.Pitch, 16);
  std::memcpy(locked.pBits, blocks, 16);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  Textured(texture, D3DTEXF_POINT);
  // Set after Textured, which leaves the diffuse alpha selected; the alpha test below needs the
  // texture's.
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  // The reference is left at its default of 0, so just the fully transparent texel is rejected.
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
  // Index 2 means halfway here, while in the first block it is a third of the way from red to
  // blue.
  ExpectNear(At(frame, 6, 0), 0x800080, 1);  // the midpoint
  EXPECT_EQ(At(frame, 7, 0) & 0xFFFFFF, 0x00FF00u);  // transparent: the background stays
  device->SetTexture(0, nullptr);
  texture->Release();
}

// Without a colour field; the material supplies the diffuse colour instead.
struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
};

TEST_F(D3D8Pixels, DirectionalLightAtZeroAndSixtyDegrees) {
  for (float degrees : {0.0f, 60.0f}) {
    SCOPED_TRACE(degrees);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, 1);
    D3DMATERIAL8 material;
    // White, so the pixel shows the light's own colour scaled by the angle.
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
    // Larger than the clip square on two sides, so the centre pixel is inside the triangle. The
    // three normals are equal, which makes the lighting uniform.
    LitVertex v[3] = {{-1, -1, 0.5f, 0, 0, -1}, {-1, 3, 0.5f, 0, 0, -1}, {3, -1, 0.5f, 0, 0, -1}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(LitVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const float k = std::cos(a);
    // At 60 degrees the cosine is 0.5, so the light (1, 0.5, 0.25) gives about (128, 64, 32).
    const uint32_t expected = static_cast<uint32_t>(std::lround(255 * k)) << 16 |
                              static_cast<uint32_t>(std::lround(127.5f * k)) << 8 |
                              static_cast<uint32_t>(std::lround(63.75f * k));
    // The tolerance also covers values such as 127.5, which may round either way.
    ExpectNear(At(Frame(), 8, 8), expected, 1);
  }
}

TEST_F(D3D8Pixels, LinearFogAtOneDepth) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, 0);
  // Set by hand here, because Use2D would select the screen-space vertex format and with it skip
  // the transform.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_FOGENABLE, 1);
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  float start = 0.0f, end = 1.0f;
  DWORD bits;
  // Render states are DWORDs, so the fog distances are handed over as the bits of a float. A plain
  // conversion would turn 1.0f into the integer 1.
  std::memcpy(&bits, &start, 4);
  device->SetRenderState(D3DRS_FOGSTART, bits);
  std::memcpy(&bits, &end, 4);
  device->SetRenderState(D3DRS_FOGEND, bits);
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

// The device's rules as tables: lock pitches and sizes, calls answered
// D3DERR_INVALIDCALL, reference counts, Reset and the lost-device
// sequence, and a PNG screenshot read back with libpng.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/engine_core/png_read.h"
#include "tests/platform_d3d8/d3d8_fixture.h"

namespace d3d8test {
namespace {

using D3D8Rules = DeviceTest;

// Uncompressed rows are tightly packed: five R5G6B5 pixels give a pitch of 10, with no rounding up
// to 12. For DXT formats the pitch is the bytes in one row of 4x4 blocks, at 8 bytes a block for
// DXT1 and 16 for DXT3 and DXT5.
TEST_F(D3D8Rules, LockPitchAndSizePerFormat) {
  // Partial blocks count as whole ones: DXT1 at 6x2 is two blocks wide and one high, so pitch and
  // size are both 16, and a 1x1 DXT3 texture still takes one 16-byte block. For DXT1 at 8x8 the
  // size is 32, two block rows of 16 bytes.
  struct Row {
    D3DFORMAT format;
    UINT width, height;
    INT pitch;
    UINT size;
  } rows[] = {
      {D3DFMT_A8R8G8B8, 5, 3, 20, 60}, {D3DFMT_R5G6B5, 5, 3, 10, 30}, {D3DFMT_A4R4G4B4, 7, 2, 14, 28},
      {D3DFMT_L8, 5, 3, 5, 15},         {D3DFMT_P8, 3, 3, 3, 9},        {D3DFMT_DXT1, 8, 8, 16, 32},
      {D3DFMT_DXT1, 6, 2, 16, 16},      {D3DFMT_DXT5, 8, 4, 32, 32},    {D3DFMT_DXT3, 1, 1, 16, 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.format << " " << row.width << "x" << row.height);
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(row.width, row.height, 1, 0, row.format, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    // Size covers the whole level, so it must equal the pitch times the number of rows, or of
    // block rows for DXT.
    EXPECT_EQ(desc.Size, row.size);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, row.pitch);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    texture->Release();
  }
}

// A level count of 0 asks for the full chain. Each side halves by itself and stops at 1, so 8x2
// gives 8x2, 4x1, 2x1 and 1x1: the longer side decides that there are four levels.
TEST_F(D3D8Rules, MipChainHalvesDownToOne) {
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  ASSERT_EQ(texture->GetLevelCount(), 4u);
  const UINT widths[] = {8, 4, 2, 1}, heights[] = {2, 1, 1, 1};
  for (UINT level = 0; level < 4; ++level) {
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, widths[level]);
    EXPECT_EQ(desc.Height, heights[level]);
  }
  texture->Release();
}

// Runs a table of calls that must each be refused and must each raise the refusal counter by
// exactly one. The rows share one device and one set of resources and run in order, so a row has
// to close its scene and locks before it returns, or the rows after it would fail for the wrong
// reason.
TEST_F(D3D8Rules, InvalidCallsChangeNothingAndAreCounted) {
  IDirect3DTexture8* texture = nullptr;
  IDirect3DTexture8* target = nullptr;
  IDirect3DTexture8* dxt = nullptr;
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  IDirect3DSurface8* image = nullptr;
  IDirect3DSurface8* image16 = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  // This default-pool texture stays alive until the end of the test, which is what makes the Reset
  // row fail.
  ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt), D3D_OK);
  // 64 bytes hold two ScreenVertex entries of 28 bytes but not three, while at a stride of 12 they
  // hold five positions. The draw rows below depend on both facts.
  ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
  // 12 bytes are six 16-bit indices, numbered 0 to 5.
  ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
  ASSERT_EQ(device->CreateImageSurface(4, 4, D3DFMT_A8R8G8B8, &image), D3D_OK);
  ASSERT_EQ(device->CreateImageSurface(4, 4, D3DFMT_R5G6B5, &image16), D3D_OK);
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  IDirect3DSurface8* targetLevel = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &targetLevel), D3D_OK);

  D3DLOCKED_RECT locked;
  BYTE* bytes = nullptr;
  // The right edge at 5 is one past the 4x4 surfaces this rectangle is used on.
  const RECT outside{0, 0, 5, 4};
  // The rectangle lies inside the 8x8 DXT1 texture, so only its edges at 2 and 6, which are not
  // multiples of 4, can cause the refusal.
  const RECT unaligned{2, 0, 6, 4};
  const POINT farPoint{2, 2};
  // The back buffer is 16 pixels wide, so a width of 17 overshoots by one.
  D3DVIEWPORT8 tooWide;
  tooWide.Width = 17;
  tooWide.Height = 4;
  D3DLIGHT8 noRange;
  noRange.Type = D3DLIGHT_POINT;
  // Range and direction are filled in so that only the cone angles are left to object to: the
  // inner angle 1.0 exceeds the outer 0.5.
  D3DLIGHT8 badCone;
  badCone.Type = D3DLIGHT_SPOT;
  badCone.Range = 10;
  badCone.Direction = D3DVECTOR{0, 0, 1};
  badCone.Theta = 1.0f;
  badCone.Phi = 0.5f;
  D3DPRESENT_PARAMETERS pp = params;
  ScreenVertex quad[3] = {};
  // The draw that uses these declares three vertices, so 0 to 2 are valid and 9 is not.
  uint16_t badIndices[3] = {0, 1, 9};

  // Each call is a closure over the locals above by reference, so it runs only when the loop
  // reaches its row and sees the state the earlier rows left.
  struct Row {
    const char* name;
    std::function<HRESULT()> call;
  } rows[] = {
      {"draw outside a scene", [&] { return device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, quad, sizeof quad[0]); }},
      {"vertex range past the buffer",
       [&] {
         // The draw needs an open scene, otherwise it would be refused for the reason the previous
         // row tests. The result is kept in hr so that the scene can be closed before returning.
         device->BeginScene();
         device->SetVertexShader(kScreenFvf);
         device->SetStreamSource(0, vb, sizeof(ScreenVertex));
         HRESULT hr = device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);  // 3 x 28 bytes > 64
         device->EndScene();
         return hr;
       }},
      {"index past the vertices",
       [&] {
         // Vertices and indices both come from caller memory here, so the only limit an index can
         // break is the declared count of three vertices.
         device->BeginScene();
         device->SetVertexShader(kScreenFvf);
         HRESULT hr = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, badIndices, D3DFMT_INDEX16, quad,
                                                     sizeof quad[0]);
         device->EndScene();
         return hr;
       }},
      {"index range past the buffer",
       [&] {
         device->BeginScene();
         device->SetVertexShader(D3DFVF_XYZ);
         // At a stride of 12 the three vertices take 36 of the 64 bytes, so the vertex range
         // passes. The index buffer was never written and holds zeros, so the index values pass
         // too, and only the index range is left to decide.
         device->SetStreamSource(0, vb, 12);
         device->SetIndices(ib, 0);
         HRESULT hr = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 3, 1);  // indices 3..5 of 6: fine, 4..: not
         if (hr == D3D_OK) hr = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 4, 1);
         // Unbinds the buffers so that neither the later rows nor the final releases find them
         // still held by the device.
         device->SetIndices(nullptr, 0);
         device->SetStreamSource(0, nullptr, 0);
         device->EndScene();
         return hr;
       }},
      {"lock out of range", [&] { return texture->LockRect(0, &locked, &outside, 0); }},
      {"DXT lock not on blocks", [&] { return dxt->LockRect(0, &locked, &unaligned, 0); }},
      {"second lock",
       [&] {
         // The first lock has to succeed, or the counter would rise twice in this row. That also
         // requires the refused lock of the same texture, two rows earlier, to have left no lock
         // behind. The unlock closes the first lock.
         texture->LockRect(0, &locked, nullptr, 0);
         HRESULT hr = texture->LockRect(0, &locked, nullptr, 0);
         texture->UnlockRect(0);
         return hr;
       }},
      {"lock of a render target", [&] { return target->LockRect(0, &locked, nullptr, 0); }},
      {"lock of the back buffer", [&] { return back->LockRect(&locked, nullptr, 0); }},
      {"buffer lock past its end", [&] { return vb->Lock(60, 8, &bytes, 0); }},
      {"discard on a static buffer", [&] { return vb->Lock(0, 0, &bytes, D3DLOCK_DISCARD); }},
      {"unlock without a lock", [&] { return vb->Unlock(); }},
      {"copy across formats", [&] { return device->CopyRects(image, nullptr, 0, image16, nullptr); }},
      {"copy out of bounds", [&] { return device->CopyRects(image, &outside, 1, image, &farPoint); }},
      {"render state out of range", [&] { return device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(180), 1); }},
      {"stage out of range", [&] { return device->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE); }},
      {"stage state out of range",
       [&] { return device->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(32), 0); }},
      {"viewport outside the target", [&] { return device->SetViewport(&tooWide); }},
      {"point light without range", [&] { return device->SetLight(0, &noRange); }},
      {"spot light with theta above phi", [&] { return device->SetLight(0, &badCone); }},
      {"null out pointer", [&] { return device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr); }},
      {"render target outside the default pool",
       [&] {
         IDirect3DTexture8* t = nullptr;
         return device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t);
       }},
      {"odd vertex shader handle", [&] { return device->SetVertexShader(0x101); }},
      {"reset with a default-pool resource alive", [&] { return device->Reset(&pp); }},
      {"end without a scene", [&] { return device->EndScene(); }},
      {"nested scene",
       [&] {
         // Only the inner BeginScene is refused. The outer scene is still open afterwards, and the
         // single EndScene closes it without being counted.
         device->BeginScene();
         HRESULT hr = device->BeginScene();
         device->EndScene();
         return hr;
       }},
  };
  unsigned invalid = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(), D3DERR_INVALIDCALL);
    // The total is compared after every row, not just at the end: the first row expects 1, the
    // second 2, and so on. Any helper call inside a row that was itself refused would show up here
    // under that row's name.
    EXPECT_EQ(hooks::InvalidCalls(), ++invalid);
  }
  // Tells the fixture how many refusals this test caused on purpose.
  expectedInvalid = invalid;
  // The failed reset changed nothing: the device still draws.
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  // targetLevel keeps its texture alive, so the render target is freed only once both this
  // reference and the one on the texture are gone.
  for (IDirect3DSurface8* s : {back, targetLevel, image, image16}) s->Release();
  texture->Release();
  target->Release();
  dxt->Release();
  vb->Release();
  ib->Release();
}

// Surfaces share the count of the texture they belong to, so AddRef and Release on either report
// the same number. The first texture goes 1 when created, 2 with the level, 3 after AddRef, then
// back to 2.
TEST_F(D3D8Rules, ReferenceCounts) {
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);  // a level holds its texture
  EXPECT_EQ(texture->AddRef(), 3u);
  EXPECT_EQ(texture->Release(), 2u);
  ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);  // binding holds one more
  // This drops the caller's own reference. The level and the stage binding are the two that
  // remain, and the pointer stays usable only because of them.
  EXPECT_EQ(texture->Release(), 2u);
  // The result is 1 rather than 0 because the level reports its texture's count, in which the
  // binding is left.
  EXPECT_EQ(level->Release(), 1u);
  // The texture counts as one resource, however many levels or references it has.
  EXPECT_EQ(hooks::LiveResources(D3DPOOL_MANAGED), 1);
  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);  // the last reference goes
  EXPECT_EQ(hooks::LiveResources(D3DPOOL_MANAGED), 0);

  // A cube face holds its cube, and locks like any level.
  IDirect3DCubeTexture8* cube = nullptr;
  // An edge of 4 with a level count of 0 gives levels of 4, 2 and 1, hence three. Level 1 is 2
  // pixels wide, and at 4 bytes a pixel its pitch is 8.
  ASSERT_EQ(device->CreateCubeTexture(4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
  EXPECT_EQ(cube->GetLevelCount(), 3u);
  IDirect3DSurface8* face = nullptr;
  ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 1, &face), D3D_OK);
  // The remaining reference is the face's, so the cube outlives the caller's pointer to it.
  // Releasing the face then frees the cube, which is why that Release returns 0.
  EXPECT_EQ(cube->Release(), 1u);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(face->LockRect(&locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(locked.Pitch, 8);
  ASSERT_EQ(face->UnlockRect(), D3D_OK);
  EXPECT_EQ(face->Release(), 0u);
  EXPECT_EQ(hooks::LiveResources(D3DPOOL_MANAGED), 0);

  // With no other target set, the render target is the back buffer itself, and both getters return
  // the same pointer with a reference added. That makes four references, and the two releases
  // bring it to 3 and then 2.
  IDirect3DSurface8* target = nullptr;
  ASSERT_EQ(device->GetRenderTarget(&target), D3D_OK);
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  EXPECT_EQ(target, back);
  EXPECT_EQ(back->Release(), 3u);  // the device's own, the binding, ours
  EXPECT_EQ(target->Release(), 2u);

  IDirect3DDevice8* same = nullptr;
  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(16, 0, 0, D3DPOOL_SYSTEMMEM, &vb), D3D_OK);
  ASSERT_EQ(vb->GetDevice(&same), D3D_OK);
  EXPECT_EQ(same, device);
  // GetDevice adds a reference for the caller, and giving it back leaves 1. The buffer's own tie
  // to the device is therefore not part of the count the device reports.
  EXPECT_EQ(same->Release(), 1u);
  // The device may go first: the buffer keeps working until released.
  device->Release();
  // The test has given up the device's only counted reference, so the member must not keep
  // pointing at it. From here on only the buffer is used.
  device = nullptr;
  BYTE* bytes = nullptr;
  EXPECT_EQ(vb->Lock(0, 0, &bytes, 0), D3D_OK);
  EXPECT_EQ(vb->Unlock(), D3D_OK);
  EXPECT_EQ(vb->Release(), 0u);
}

// Moves state of every kind away from its default, has one Reset refused and one accepted, then
// reads everything back. It ends by drawing, to prove that state with no direct check here, such
// as the enabled light, is gone too.
TEST_F(D3D8Rules, ResetRestoresTheDefaultsAndKeepsManagedContents) {
  IDirect3DTexture8* managed = nullptr;
  ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // 2x2 pixels at 4 bytes each are 16 bytes, with no padding between the rows.
  std::memset(locked.pBits, 0x5A, 16);
  ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
  device->SetRenderState(D3DRS_FOGCOLOR, 0x123456);
  device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
  device->SetRenderState(D3DRS_STENCILMASK, 7);
  // The default index equals the stage number, so for stage 1 the value 0 is a real change. Stage
  // 0 could not show the difference.
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTexture(0, managed);
  D3DMATERIAL8 material;
  material.Power = 3;
  device->SetMaterial(&material);
  D3DMATRIX world;
  world.m[0][0] = 2;
  for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) device->SetTransform(t, &world);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 2);
  D3DLIGHT8 light;
  light.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
  light.Direction = D3DVECTOR{0, 0, 1};
  device->SetLight(0, &light);
  device->LightEnable(0, 1);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0), D3D_OK);
  // The scene is left open on purpose, so both Reset calls below arrive in the middle of a scene.
  device->BeginScene();

  // Refused while the caller holds a default-pool resource.
  IDirect3DTexture8* target = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
  D3DPRESENT_PARAMETERS pp = params;
  pp.BackBufferWidth = 8;
  EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
  expectedInvalid = 1;
  // Releasing the target is the only change between the refused Reset and the accepted one. The
  // managed texture, though still held and bound, does not stand in the way.
  target->Release();
  ASSERT_EQ(device->Reset(&pp), D3D_OK);

  // The first three states were changed above and must come back. The other three were not touched
  // in this test, and their rows pin the defaults a Reset has to leave.
  struct State {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } states[] = {{D3DRS_FOGCOLOR, 0}, {D3DRS_AMBIENT, 0}, {D3DRS_STENCILMASK, 0xFFFFFFFF},
                {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF}, {D3DRS_LIGHTING, 1}, {D3DRS_CULLMODE, D3DCULL_CCW}};
  for (const State& s : states) {
    SCOPED_TRACE(s.state);
    DWORD v = 0;
    ASSERT_EQ(device->GetRenderState(s.state, &v), D3D_OK);
    EXPECT_EQ(v, s.value);
  }
  for (DWORD stage = 0; stage < 8; ++stage) {
    // None of these starting values is an expected result, so a getter that wrote nothing would
    // fail the checks.
    DWORD index = 99, op = 0, flags = 99;
    device->GetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, &index);
    device->GetTextureStageState(stage, D3DTSS_COLOROP, &op);
    device->GetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
    EXPECT_EQ(index, stage);
    EXPECT_EQ(op, stage == 0 ? DWORD{D3DTOP_MODULATE} : DWORD{D3DTOP_DISABLE});
    EXPECT_EQ(flags, 0u);
  }
  // Starts out non-null, so the null checked below must have been written by GetTexture.
  IDirect3DBaseTexture8* bound = managed;
  device->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);
  device->GetMaterial(&material);
  EXPECT_EQ(material.Power, 0.0f);
  // Each matrix was set with 2 in its first element. An identity has to be read back for all
  // three, which the full-screen triangle below also relies on.
  for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) {
    SCOPED_TRACE(t);
    device->GetTransform(t, &world);
    EXPECT_EQ(world.m[0][0], 1.0f);
    EXPECT_EQ(world.m[3][3], 1.0f);
    EXPECT_EQ(world.m[0][1], 0.0f);
  }
  // The back buffer lost its contents, and no light is left: a lit white
  // triangle with ambient 0 draws black over a grey clear.
  EXPECT_EQ(At(Frame(), 1, 1) & 0xFFFFFF, 0u);
  // Grey is neither the cleared back buffer's black nor a lit white, so a black pixel afterwards
  // proves that the triangle was drawn and that it was unlit. Depth goes to 1 so that the triangle
  // at 0.5 passes.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080, 1.0f, 0), D3D_OK);
  material.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
  device->SetMaterial(&material);
  device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
  // Reset turned culling back on, and without this line the triangle's winding would decide
  // whether it shows.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // With identity transforms these three corners enclose the whole -1 to 1 square, so one triangle
  // covers every pixel. The normals face straight against the direction given to light 0, so any
  // diffuse light left from it would show.
  const float lit[3][6] = {{-1, -1, 0.5f, 0, 0, -1}, {-1, 3, 0.5f, 0, 0, -1}, {3, -1, 0.5f, 0, 0, -1}};
  EXPECT_EQ(device->BeginScene(), D3D_OK);  // Reset ended the open scene
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, lit, sizeof lit[0]), D3D_OK);
  EXPECT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(At(Frame(), 1, 1) & 0xFFFFFF, 0u);
  IDirect3DSurface8* back = nullptr;
  device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 8u);
  back->Release();
  // The managed texture kept its contents.
  IDirect3DSurface8* level = nullptr;
  managed->GetSurfaceLevel(0, &level);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(hooks::ReadSurfaceBytes(level, &bytes));
  EXPECT_EQ(bytes, std::vector<uint8_t>(16, 0x5A));
  level->Release();
  managed->Release();
}

// Walks the device through its states: working, lost, ready for Reset, working again.
// TestCooperativeLevel names the state at each step, and Reset is accepted only in the third.
TEST_F(D3D8Rules, LostDeviceSequence) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  hooks::LoseDevice(device);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // The count stays at the one Present made before the loss, so a refused Present is not a frame.
  EXPECT_EQ(hooks::PresentedFrames(device), 1u);
  // Drawing while lost succeeds and does nothing.
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
  // The colour from before the loss is still there, which shows that the white clear was accepted
  // but not carried out.
  EXPECT_EQ(At(Frame(), 0, 0) & 0xFFFFFF, 0x336699u);
  D3DPRESENT_PARAMETERS pp = params;
  // This refusal is the caller's doing and is the one expectedInvalid accounts for. The injected
  // refusal below returns the same code but is not counted.
  EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);  // not yet resettable
  hooks::AllowReset(device);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // The 1 makes the very next Reset fail. It fires once: the device stays ready for Reset, and the
  // same call then succeeds.
  hooks::InjectFailure(hooks::FailPoint::kReset, 1);
  EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);  // injected: not the caller's fault
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device->Reset(&pp), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(hooks::PresentedFrames(device), 2u);
  expectedInvalid = 1;
}

// In windowed mode the back buffer has to match the desktop's format. With a 16-bit desktop the
// 32-bit request is refused, and the same parameters with R5G6B5 go through.
TEST_F(D3D8Rules, WindowedResetRefusesAFormatTheDesktopLost) {
  SetDesktopFormat(D3DFMT_R5G6B5);
  D3DPRESENT_PARAMETERS pp = params;
  pp.Windowed = 1;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
  pp.BackBufferFormat = D3DFMT_R5G6B5;
  EXPECT_EQ(device->Reset(&pp), D3D_OK);
  // Leaves the desktop in a 32-bit format instead of the 16-bit one set for this test.
  SetDesktopFormat(D3DFMT_X8R8G8B8);
  expectedInvalid = 1;
}

TEST_F(D3D8Rules, CopyRectsThroughAnImageSurfaceAndAScreenshotRoundTrip) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
  // Right and bottom are exclusive, so the rectangle covers just two pixels, (4,4) and (5,4).
  RECT r{4, 4, 6, 5};
  ASSERT_EQ(device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFA0B0C0, 1.0f, 0), D3D_OK);
  IDirect3DSurface8* back = nullptr;
  IDirect3DSurface8* image = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(device->CreateImageSurface(16, 16, D3DFMT_X8R8G8B8, &image), D3D_OK);
  // No rectangles and a count of 0 mean the whole surface, which works here because both surfaces
  // are 16x16.
  ASSERT_EQ(device->CopyRects(back, nullptr, 0, image, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(image->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  uint32_t pixel = 0;
  // Reads the second lit pixel, four rows down by the pitch and five pixels in. The top byte is
  // unused in X8R8G8B8, so it is masked off before the comparison.
  std::memcpy(&pixel, static_cast<uint8_t*>(locked.pBits) + 4 * locked.Pitch + 5 * 4, 4);
  EXPECT_EQ(pixel & 0xFFFFFF, 0xA0B0C0u);
  ASSERT_EQ(image->UnlockRect(), D3D_OK);
  image->Release();
  back->Release();

  const std::string path = testing::TempDir() + "d3d8_screenshot.png";
  ASSERT_TRUE(hooks::WriteScreenshotPng(device, path));
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  ASSERT_TRUE(testkit::ReadPng(path, PNG_FORMAT_RGBA, &pixels, &width, &height));
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
  // The PNG is read as tightly packed RGBA, so pixel (5,4) starts at byte (4 * 16 + 5) * 4 = 276,
  // red first. The position also checks the orientation: in an upside-down image the lit row would
  // be row 11, and row 4 would hold the clear colour.
  const uint8_t* top = &pixels[(4 * 16 + 5) * 4];
  EXPECT_EQ(top[0], 0xA0);
  EXPECT_EQ(top[1], 0xB0);
  EXPECT_EQ(top[2], 0xC0);
  EXPECT_EQ(pixels[0], 0x10);
  std::remove(path.c_str());
  // The directory does not exist, so the file cannot be opened, and the writer has to report that
  // through its result.
  EXPECT_FALSE(hooks::WritePng(testing::TempDir() + "no/such/dir/x.png", 1, 1, pixels.data()));
}

// A rectangle of the back buffer read into another surface lands at the
// point given, rows at the destination's pitch, and leaves the rest of it
// as it was; a texture level so written is what the next draw samples.
TEST_F(D3D8Rules, CopyRectsFromTheBackBufferLandAtThePointInTheDestination) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
  const RECT lit{4, 4, 7, 6};
  ASSERT_EQ(device->Clear(1, &lit, D3DCLEAR_TARGET, 0xFFA0B0C0, 1.0f, 0), D3D_OK);
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  // The second row's 4x3 rectangle ends exactly at the far corner: 5 + 4 = 9 and 2 + 3 = 5. The
  // texture row must stay last, because its quad is drawn over the back buffer pixels that the
  // other rows copy from.
  struct Row {
    const char* name;
    bool texture;
    UINT width, height;
    POINT at;
  } rows[] = {
      {"image surface, corner", false, 8, 4, {0, 0}},
      {"image surface wider than the rectangle", false, 9, 5, {5, 2}},
      {"texture level", true, 8, 8, {3, 5}},
  };
  const RECT source{3, 3, 7, 6};  // one row and one column of the clear colour around the lit pixels
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    IDirect3DSurface8* dest = nullptr;
    IDirect3DTexture8* texture = nullptr;
    if (row.texture) {
      ASSERT_EQ(device->CreateTexture(row.width, row.height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture),
                D3D_OK);
      ASSERT_EQ(texture->GetSurfaceLevel(0, &dest), D3D_OK);
    } else {
      ASSERT_EQ(device->CreateImageSurface(row.width, row.height, D3DFMT_X8R8G8B8, &dest), D3D_OK);
    }
    D3DLOCKED_RECT locked;
    ASSERT_EQ(dest->LockRect(&locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < row.height; ++y) {
      for (UINT x = 0; x < row.width; ++x) {
        // Each pixel holds its own position, so (5,2) becomes 0x000205. Pixels the copy should
        // leave alone can then be told from misplaced ones, which a single fill colour would not
        // allow.
        const uint32_t marker = 0xFF000000u | (y << 8) | x;
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * static_cast<UINT>(locked.Pitch) + x * 4, &marker, 4);
      }
    }
    ASSERT_EQ(dest->UnlockRect(), D3D_OK);
    ASSERT_EQ(device->CopyRects(back, &source, 1, dest, &row.at), D3D_OK);
    std::vector<uint32_t> seen(static_cast<size_t>(row.width) * row.height);
    ASSERT_EQ(dest->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < row.height; ++y) {
      // Packs the rows tightly, dropping any padding the pitch adds, so that seen can be indexed
      // by the width alone.
      std::memcpy(&seen[y * row.width], static_cast<uint8_t*>(locked.pBits) + y * static_cast<UINT>(locked.Pitch),
                  row.width * 4);
    }
    ASSERT_EQ(dest->UnlockRect(), D3D_OK);
    for (UINT y = 0; y < row.height; ++y) {
      for (UINT x = 0; x < row.width; ++x) {
        // Maps a destination pixel back to the source pixel that should have landed on it. For the
        // copy to (3,5), destination (4,6) comes from source (3 + 4 - 3, 3 + 6 - 5) = (4,4), which
        // is lit. A result outside the source rectangle means the marker must have survived.
        const LONG sx = source.left + static_cast<LONG>(x) - row.at.x, sy = source.top + static_cast<LONG>(y) - row.at.y;
        uint32_t expected = 0xFF000000u | (y << 8) | x;
        if (sx >= source.left && sx < source.right && sy >= source.top && sy < source.bottom) {
          expected = sx >= lit.left && sx < lit.right && sy >= lit.top && sy < lit.bottom ? 0xA0B0C0u : 0x102030u;
        }
        EXPECT_EQ(seen[y * row.width + x] & 0xFFFFFF, expected & 0xFFFFFF) << x << ", " << y;
      }
    }
    if (texture != nullptr) {
      // The copy goes up with the next draw that samples the level.
      Use2D();
      // The stage passes the texture's colour through unchanged, and with point filtering each of
      // the 8x8 texels falls on one pixel of the quad. Frame pixels can therefore be compared
      // directly with texel positions.
      device->SetTexture(0, texture);
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
      device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
      ASSERT_EQ(device->BeginScene(), D3D_OK);
      Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF);
      ASSERT_EQ(device->EndScene(), D3D_OK);
      const std::vector<uint32_t> frame = Frame();
      // (4,6) is the first lit pixel of the copy and (3,5) its corner in the clear colour. (0,0)
      // still holds its marker, which is 0 once masked; the back buffer had 0x102030 there, so the
      // black can only have come from the texture.
      EXPECT_EQ(At(frame, 4, 6) & 0xFFFFFF, 0xA0B0C0u);
      EXPECT_EQ(At(frame, 3, 5) & 0xFFFFFF, 0x102030u);
      EXPECT_EQ(At(frame, 0, 0) & 0xFFFFFF, 0u);
      device->SetTexture(0, nullptr);
      // The surface in dest still holds the texture, so it is really freed by the release that
      // follows.
      texture->Release();
    }
    dest->Release();
  }
  back->Release();
}

// A buffer's GL copy follows its CPU copy whatever the order of locks:
// a first lock of part of it, a read-only lock (which sends nothing) and
// a buffer drawn with no lock at all (its zeroed bytes).
TEST_F(D3D8Rules, BuffersDrawWhatTheirLocksLeft) {
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  IDirect3DIndexBuffer8* unwritten = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(ScreenVertex), 0, kScreenFvf, D3DPOOL_MANAGED, &vb), D3D_OK);
  ASSERT_EQ(device->CreateIndexBuffer(12 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
  ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &unwritten), D3D_OK);
  // Two quads: the left half red (vertices 0-3), the right half green (4-7).
  const ScreenVertex quads[8] = {
      {-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0, 0}, {7.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
      {-0.5f, 15.5f, 0.5f, 1, 0xFFFF0000, 0, 0}, {7.5f, 15.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
      {7.5f, -0.5f, 0.5f, 1, 0xFF00FF00, 0, 0},  {15.5f, -0.5f, 0.5f, 1, 0xFF00FF00, 0, 0},
      {7.5f, 15.5f, 0.5f, 1, 0xFF00FF00, 0, 0},  {15.5f, 15.5f, 0.5f, 1, 0xFF00FF00, 0, 0}};
  BYTE* bytes = nullptr;
  // The upper half is written first and the lower half second, so the first lock the buffer ever
  // sees starts in its middle. Both halves must reach the draw.
  ASSERT_EQ(vb->Lock(4 * sizeof(ScreenVertex), 4 * sizeof(ScreenVertex), &bytes, 0), D3D_OK);
  std::memcpy(bytes, &quads[4], 4 * sizeof(ScreenVertex));
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  ASSERT_EQ(vb->Lock(0, 4 * sizeof(ScreenVertex), &bytes, 0), D3D_OK);
  std::memcpy(bytes, &quads[0], 4 * sizeof(ScreenVertex));
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  const uint16_t indices[12] = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
  ASSERT_EQ(ib->Lock(6 * 2, 6 * 2, &bytes, 0), D3D_OK);  // the green quad's half first
  std::memcpy(bytes, &indices[6], 6 * 2);
  ASSERT_EQ(ib->Unlock(), D3D_OK);
  // An offset and size of 0 lock the whole buffer. This read-only lock comes between a write and
  // the first draw, and must not make the device lose track of the half written before it.
  ASSERT_EQ(ib->Lock(0, 0, &bytes, D3DLOCK_READONLY), D3D_OK);
  uint16_t firstHalf[6];
  std::memcpy(firstHalf, bytes, sizeof firstHalf);
  ASSERT_EQ(ib->Unlock(), D3D_OK);
  for (uint16_t index : firstHalf) EXPECT_EQ(index, 0);  // zeroed at creation

  Use2D();
  device->SetStreamSource(0, vb, sizeof(ScreenVertex));
  // Six zero indices make two triangles whose corners are all vertex 0. They cover no pixels, so
  // the clear colour shows wherever indices were not written.
  struct Row {
    const char* name;
    IDirect3DIndexBuffer8* indices;
    uint32_t left, right;
  } rows[] = {
      {"only the green half written: the red half is six zero indices", ib, 0x203040, 0x00FF00},
      {"never locked: every index zero, nothing drawn", unwritten, 0x203040, 0x203040},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0), D3D_OK);
    device->SetIndices(row.indices, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Three indices a triangle: the 12 in ib make four triangles and the 6 in unwritten make two.
    // Asking for four from the smaller buffer would be refused as past its end.
    const UINT triangles = row.indices == ib ? 4 : 2;
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 8, 0, triangles), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<uint32_t> frame = Frame();
    EXPECT_EQ(At(frame, 2, 8) & 0xFFFFFF, row.left);
    EXPECT_EQ(At(frame, 12, 8) & 0xFFFFFF, row.right);
  }
  // The red half written after the first draw goes up at once.
  ASSERT_EQ(ib->Lock(0, 6 * 2, &bytes, 0), D3D_OK);
  std::memcpy(bytes, indices, 6 * 2);
  ASSERT_EQ(ib->Unlock(), D3D_OK);
  device->SetIndices(ib, 0);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 8, 0, 4), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const std::vector<uint32_t> frame = Frame();
  EXPECT_EQ(At(frame, 2, 8) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(At(frame, 12, 8) & 0xFFFFFF, 0x00FF00u);
  device->SetStreamSource(0, nullptr, 0);
  device->SetIndices(nullptr, 0);
  vb->Release();
  ib->Release();
  unwritten->Release();
}

// The texel is written once and only palette entry 3 changes afterwards, so the second colour can
// show only if a new palette refreshes a texture that has already been drawn.
TEST_F(D3D8Rules, PaletteChangesReachP8TexturesAlreadyUploaded) {
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &texture), D3D_OK);
  PALETTEENTRY palette[256] = {};
  palette[3] = PALETTEENTRY{255, 0, 0, 255};
  ASSERT_EQ(device->SetPaletteEntries(0, palette), D3D_OK);
  ASSERT_EQ(device->SetCurrentTexturePalette(0), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  *static_cast<uint8_t*>(locked.pBits) = 3;
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  Use2D();
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // The first pass sets the same red the palette already holds and gets the texture drawn. The
  // second pass changes the entry to green without touching the texture.
  for (uint32_t colour : {0xFF0000u, 0x00FF00u}) {
    // The cast keeps the low eight bits, so 0xFF0000 gives red 255 and green 0, and 0x00FF00 the
    // reverse.
    palette[3] = PALETTEENTRY{static_cast<BYTE>(colour >> 16), static_cast<BYTE>(colour >> 8), 0, 255};
    ASSERT_EQ(device->SetPaletteEntries(0, palette), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(At(Frame(), 3, 3) & 0xFFFFFF, colour);
  }
  device->SetTexture(0, nullptr);
  texture->Release();
}

// Two P8 textures, each drawn through its own palette, as the engine draws
// its sprite sheets: switching between them every frame sends nothing to GL
// again; new pixels or new palette entries send only the texture they touch.
TEST_F(D3D8Rules, P8TexturesGoUpAgainOnlyWhenTheirPixelsOrPaletteChange) {
  IDirect3DTexture8* textures[2] = {};
  PALETTEENTRY palettes[2][256] = {};
  for (UINT t = 0; t < 2; ++t) {
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &textures[t]), D3D_OK);
    // Both textures store index 3, so the colours differ only through the palettes: red for the
    // first, green for the second.
    palettes[t][3] = PALETTEENTRY{BYTE(t == 0 ? 255 : 0), BYTE(t == 0 ? 0 : 255), 0, 255};
    ASSERT_EQ(device->SetPaletteEntries(t, palettes[t]), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(textures[t]->LockRect(0, &locked, nullptr, 0), D3D_OK);
    *static_cast<uint8_t*>(locked.pBits) = 3;
    ASSERT_EQ(textures[t]->UnlockRect(0), D3D_OK);
  }
  Use2D();
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // One frame: each texture drawn through its palette, the palettes set
  // again before their use (the same entries), as a driver does.
  const auto frame = [&](uint32_t* colours) {
    // The ASSERT macros need a function returning void, so the colours go out through the pointer.
    // A failed ASSERT leaves only this lambda, and the test goes on.
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    for (UINT t = 0; t < 2; ++t) {
      // Setting entries equal to those already there must not count as a change, or every frame
      // would upload both textures again.
      ASSERT_EQ(device->SetPaletteEntries(t, palettes[t]), D3D_OK);
      ASSERT_EQ(device->SetCurrentTexturePalette(t), D3D_OK);
      device->SetTexture(0, textures[t]);
      // The first texture fills the left half of the 16-pixel frame and the second the right half,
      // so columns 3 and 11 each see one of them.
      const float left = t == 0 ? -0.5f : 7.5f;
      Quad(left, -0.5f, left + 8.0f, 15.5f, 0xFFFFFFFF);
    }
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<uint32_t> pixels = Frame();
    colours[0] = At(pixels, 3, 3) & 0xFFFFFF;
    colours[1] = At(pixels, 11, 3) & 0xFFFFFF;
  };
  uint32_t colours[2] = {};
  // This first frame sends both textures up. It has to come before the table, whose counts start
  // from textures already uploaded.
  frame(colours);
  EXPECT_EQ(colours[0], 0xFF0000u);
  EXPECT_EQ(colours[1], 0x00FF00u);
  // The rows build on each other: the blue entry set in the third row stays in palettes, so the
  // rows after it expect blue on the right as well.
  struct Row {
    const char* what;
    int newPalette;  // the texture whose palette gets new entries, or -1
    int newPixels;   // the texture whose pixels are written, or -1
    unsigned uploads;
    uint32_t left, right;
  };
  const Row rows[] = {
      {"nothing changed", -1, -1, 0, 0xFF0000u, 0x00FF00u},
      {"nothing changed, again", -1, -1, 0, 0xFF0000u, 0x00FF00u},
      {"the second palette turned blue", 1, -1, 1, 0xFF0000u, 0x0000FFu},
      {"the first texture's pixels written", -1, 0, 1, 0xFF0000u, 0x0000FFu},
      {"after both, nothing changed", -1, -1, 0, 0xFF0000u, 0x0000FFu},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Changes only the local array. The device gets the new entries when frame sets the palettes
    // again.
    if (row.newPalette >= 0) palettes[row.newPalette][3] = PALETTEENTRY{0, 0, 255, 255};
    // The byte written is the 3 already there, yet one upload is expected: a lock for writing
    // counts as new pixels without the contents being compared.
    if (row.newPixels >= 0) {
      D3DLOCKED_RECT locked;
      ASSERT_EQ(textures[row.newPixels]->LockRect(0, &locked, nullptr, 0), D3D_OK);
      *static_cast<uint8_t*>(locked.pBits) = 3;
      ASSERT_EQ(textures[row.newPixels]->UnlockRect(0), D3D_OK);
    }
    // The counter keeps running from the device's earlier uploads, so only the difference across
    // one frame means anything.
    const unsigned before = hooks::TextureUploads(device);
    frame(colours);
    EXPECT_EQ(hooks::TextureUploads(device) - before, row.uploads);
    EXPECT_EQ(colours[0], row.left);
    EXPECT_EQ(colours[1], row.right);
  }
  device->SetTexture(0, nullptr);
  for (IDirect3DTexture8* texture : textures) texture->Release();
}

TEST_F(D3D8Rules, InjectedFailuresAndTheCallLog) {
  // The log is shared state outside the device, so it is emptied here for the counts below to
  // start at zero, and switched off and emptied again at the end.
  hooks::EnableCallLog(true);
  hooks::ClearCallLog();
  IDirect3DTexture8* texture = nullptr;
  // The 2 lets the first creation through and fails the second, which must leave the out pointer
  // null and no resource behind.
  hooks::InjectFailure(hooks::FailPoint::kCreate, 2);
  ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  IDirect3DTexture8* refused = nullptr;
  EXPECT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &refused), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(hooks::LiveResources(D3DPOOL_MANAGED), 1);
  D3DLOCKED_RECT locked;
  hooks::InjectFailure(hooks::FailPoint::kLock, 1);
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);  // the failure left no lock behind
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  // Fails a single Present with the lost-device code without actually losing the device, so the
  // next Present works with no Reset. Only that one counts as a frame.
  hooks::InjectFailure(hooks::FailPoint::kPresent, 1);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(hooks::PresentedFrames(device), 1u);
  // Injected failures are the device's, not the caller's: none is counted.
  EXPECT_EQ(hooks::InvalidCalls(), 0u);
  device->SetRenderState(D3DRS_FOGCOLOR, 7);
  // Calls are logged whether or not they succeed: one of the two creations and one of the two
  // Presents failed.
  EXPECT_EQ(hooks::CallCount("CreateTexture"), 2u);
  EXPECT_EQ(hooks::CallCount("Present"), 2u);
  ASSERT_FALSE(hooks::CallLog().empty());
  // SetRenderState was the last call on the device, and the CallCount queries made since then add
  // no records. Its two arguments appear in order as a and b.
  const hooks::CallRecord& last = hooks::CallLog().back();
  EXPECT_STREQ(last.method, "SetRenderState");
  EXPECT_EQ(last.a, uint64_t{D3DRS_FOGCOLOR});
  EXPECT_EQ(last.b, 7u);
  hooks::EnableCallLog(false);
  hooks::ClearCallLog();
  texture->Release();
}

TEST_F(D3D8Rules, ObjectReportsTheProfile) {
  D3DCAPS8 caps;
  ASSERT_EQ(object->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT, DWORD{D3DDEVCAPS_HWTRANSFORMANDLIGHT});
  EXPECT_EQ(caps.MaxActiveLights, 8u);
  EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 0));
  EXPECT_EQ(caps.MaxPointSize, 1.0f);
  EXPECT_EQ(object->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1), D3D_OK);
  EXPECT_EQ(object->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                      D3DFMT_D32),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(object->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                               static_cast<D3DMULTISAMPLE_TYPE>(2)),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(object->GetAdapterModeCount(0), 7u);
  // Direct3D 8 headers define the SDK version as 220, so 219 is a mismatch and yields no object.
  EXPECT_EQ(Direct3DCreate8(219), nullptr);
}

// A test's own mode list replaces the profile's until it is emptied.
TEST_F(D3D8Rules, AdapterModesCanBeSetForATest) {
  D3DDISPLAYMODE a;
  a.Width = 320;
  a.Height = 200;
  a.RefreshRate = 70;
  a.Format = D3DFMT_R5G6B5;
  // The two modes differ only in refresh rate, so reading 85 at index 1 shows that the list keeps
  // its order and does not merge modes of equal size.
  D3DDISPLAYMODE b = a;
  b.RefreshRate = 85;
  hooks::SetAdapterModes({a, b});
  EXPECT_EQ(object->GetAdapterModeCount(0), 2u);
  D3DDISPLAYMODE out;
  ASSERT_EQ(object->EnumAdapterModes(0, 1, &out), D3D_OK);
  EXPECT_EQ(out.Width, 320u);
  EXPECT_EQ(out.RefreshRate, 85u);
  // With two modes, index 2 is the first one past the end. This is the one refusal the test
  // expects to be counted.
  EXPECT_EQ(object->EnumAdapterModes(0, 2, &out), D3DERR_INVALIDCALL);
  hooks::SetAdapterModes({});
  EXPECT_EQ(object->GetAdapterModeCount(0), 7u);
  ASSERT_EQ(object->EnumAdapterModes(0, 0, &out), D3D_OK);
  EXPECT_EQ(out.Width, 640u);
  expectedInvalid = 1;
}

// A refused texture is a plain failure: nothing is made, nothing counted
// as an invalid call, and the next creation succeeds.
TEST_F(D3D8Rules, InjectedTextureRefusal) {
  // Unlike the kCreate failure, which reports lack of video memory, this one answers
  // D3DERR_NOTAVAILABLE, as for a kind of texture the device does not offer.
  hooks::InjectFailure(hooks::FailPoint::kTextureRefused, 1);
  IDirect3DTexture8* texture = nullptr;
  EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(hooks::LiveResources(), 0);
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture), D3D_OK);
  texture->Release();
}

TEST_F(D3D8Rules, AdapterDescriptionCanBeSetForATest) {
  // The description field holds 512 characters including the terminator, so a 600-character name
  // must be cut to 511 and still end in a null.
  hooks::SetAdapterDescription(std::string(600, 'x'));
  D3DADAPTER_IDENTIFIER8 id;
  ASSERT_EQ(object->GetAdapterIdentifier(0, D3DENUM_NO_WHQL_LEVEL, &id), D3D_OK);
  EXPECT_EQ(std::string(id.Description), std::string(511, 'x'));
  hooks::SetAdapterDescription("");
  ASSERT_EQ(object->GetAdapterIdentifier(0, D3DENUM_NO_WHQL_LEVEL, &id), D3D_OK);
  EXPECT_STREQ(id.Description, "Pillwick Direct3D 8 over OpenGL");
}

// Without a usable EGL there is no device: the object is null and one line
// on standard error says why. Run in a fresh process, since EGL reads its
// vendor list once.
TEST(D3D8Context, NoEglGivesNoObjectAndOneLine) {
  // The threadsafe style runs the test binary again for the child instead of only forking, which
  // gives EGL a process where it has not yet been loaded. The environment change stays in that
  // child as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child creates the object twice and exits with 0 only if both attempts give null. The
  // pattern allows exactly one line, so the second failure must not print its message again.
  EXPECT_EXIT(
      {
        setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/pillwick_no_vendor.json", 1);
        IDirect3D8* object = Direct3DCreate8(D3D_SDK_VERSION);
        std::exit(object == nullptr && Direct3DCreate8(D3D_SDK_VERSION) == nullptr ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^Direct3D 8: [^\n]*\n$");
}

}  // namespace
}  // namespace d3d8test

namespace d3d8test {
namespace {

// A light reads back as it was set; one never set is refused.
TEST_F(D3D8Rules, GetLightReturnsTheLightSet) {
  // The values satisfy the rules for a spot light, with a range given and theta below phi. The
  // fractions are exact in binary, so the floats can be compared for equality.
  D3DLIGHT8 spot;
  spot.Type = D3DLIGHT_SPOT;
  spot.Diffuse = D3DCOLORVALUE{0.5f, 0.25f, 1.0f, 1.0f};
  spot.Position = D3DVECTOR{1, 2, 3};
  spot.Direction = D3DVECTOR{0, 0, 1};
  spot.Range = 4.0f;
  spot.Attenuation2 = 0.3125f;
  spot.Theta = 0.5f;
  spot.Phi = 1.0f;
  ASSERT_EQ(device->SetLight(3, &spot), D3D_OK);
  D3DLIGHT8 got;
  ASSERT_EQ(device->GetLight(3, &got), D3D_OK);
  EXPECT_EQ(got.Type, D3DLIGHT_SPOT);
  EXPECT_EQ(got.Diffuse.g, 0.25f);
  EXPECT_EQ(got.Position.z, 3.0f);
  EXPECT_EQ(got.Range, 4.0f);
  EXPECT_EQ(got.Attenuation2, 0.3125f);
  EXPECT_EQ(got.Theta, 0.5f);
  EXPECT_EQ(got.Phi, 1.0f);
  // Setting light 3 must not bring its neighbours into being: 2 and 4 are both refused, and those
  // are the two refusals expected.
  EXPECT_EQ(device->GetLight(2, &got), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->GetLight(4, &got), D3DERR_INVALIDCALL);
  expectedInvalid = 2;
}

}  // namespace
}  // namespace d3d8test

// Vertex shaders made from declarations: which declarations the
// fixed-function emulation takes, that a created handle draws with the
// layout its declaration names, and deletion.
#include <cstring>
#include <vector>

#include "tests/platform_d3d8/d3d8_fixture.h"

namespace d3d8test {
namespace {

using D3D8VertexShaders = DeviceTest;

TEST_F(D3D8VertexShaders, OnlyFixedFunctionDeclarationsMakeAShader) {
  // Rows with withFunction set pass this program and the others pass null. The row that uses it
  // has a declaration of position alone, which makes a shader without a program, so the program is
  // what gets it refused.
  const DWORD kFunction[] = {0xFFFE0101u, 0x0000FFFFu};
  struct Row {
    const char* name;
    std::vector<DWORD> declaration;
    bool withFunction;
    bool made;
  } rows[] = {
      {"position and colour",
       {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3),
        D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR), D3DVSD_END()},
       false,
       true},
      {"every fixed input",
       {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3), D3DVSD_REG(D3DVSDE_NORMAL, D3DVSDT_FLOAT3),
        D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR), D3DVSD_REG(D3DVSDE_SPECULAR, D3DVSDT_D3DCOLOR),
        D3DVSD_REG(D3DVSDE_TEXCOORD0, D3DVSDT_FLOAT2), D3DVSD_REG(D3DVSDE_TEXCOORD0 + 1, D3DVSDT_FLOAT3), D3DVSD_END()},
       false,
       true},
      {"a program besides", {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3), D3DVSD_END()}, true,
       false},
      {"second stream", {D3DVSD_STREAM(1), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3), D3DVSD_END()}, false, false},
      {"no position", {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR), D3DVSD_END()}, false, false},
      {"normal before position",
       {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_NORMAL, D3DVSDT_FLOAT3), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3),
        D3DVSD_END()},
       false,
       false},
      {"position of four floats", {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT4), D3DVSD_END()}, false,
       false},
      {"colour as floats",
       {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3), D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_FLOAT4),
        D3DVSD_END()},
       false,
       false},
      {"texture set 1 without set 0",
       {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3),
        D3DVSD_REG(D3DVSDE_TEXCOORD0 + 1, D3DVSDT_FLOAT2), D3DVSD_END()},
       false,
       false},
      {"blend weights",
       {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT1), D3DVSD_END()},
       false,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts as a value that is not zero, so the check after a refused call shows that the call
    // itself wrote the 0.
    DWORD handle = 0xDEADBEEF;
    const HRESULT result =
        device->CreateVertexShader(row.declaration.data(), row.withFunction ? kFunction : nullptr, &handle, 0);
    if (row.made) {
      ASSERT_EQ(result, D3D_OK);
      // SetVertexShader takes a vertex format code or a shader handle in the same argument. Bit 0
      // is reserved in format codes, so an odd value can only be a handle.
      EXPECT_EQ(handle & 1, 1u);  // never mistaken for a vertex format
      EXPECT_EQ(device->SetVertexShader(handle), D3D_OK);
      // The shader is still the selected one at this point, and deleting it must succeed all the
      // same.
      EXPECT_EQ(device->DeleteVertexShader(handle), D3D_OK);
    } else {
      EXPECT_EQ(result, D3DERR_INVALIDCALL);
      EXPECT_EQ(handle, 0u);
      // Counts one refused call for each row that makes no shader.
      ++expectedInvalid;
    }
  }
}

// Each vertex carries its colour at a different offset; the pixel shows
// the colour only when the shader reads the layout its declaration names.
TEST_F(D3D8VertexShaders, AShaderDrawsWithItsDeclaredLayout) {
  // The colour sits at byte 12 of a 16-byte vertex.
  struct Plain {
    float x, y, z;
    D3DCOLOR colour;
  };
  // The colour sits at byte 24 of a 36-byte vertex, after the normal. Read with the layout of
  // Plain, it would come from nx, whose 0.0f is all zero bits, and the pixel would be black
  // instead of 0x336699.
  struct Full {
    float x, y, z, nx, ny, nz;
    D3DCOLOR colour;
    float u, v;
  };
  const D3DCOLOR colour = 0xFF336699;
  // One triangle larger than the target: its long edge runs along x + y = 2 and touches the corner
  // (1, 1), so the whole square from -1 to 1 is covered.
  const Plain plain[3] = {{-1, -1, 0.5f, colour}, {-1, 3, 0.5f, colour}, {3, -1, 0.5f, colour}};
  const Full full[3] = {{-1, -1, 0.5f, 0, 0, -1, colour, 0, 0},
                        {-1, 3, 0.5f, 0, 0, -1, colour, 0, 0},
                        {3, -1, 0.5f, 0, 0, -1, colour, 0, 0}};
  struct Row {
    const char* name;
    std::vector<DWORD> declaration;
    const void* vertices;
    UINT stride;
  } rows[] = {
      {"position and colour",
       {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3),
        D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR), D3DVSD_END()},
       plain,
       sizeof(Plain)},
      {"position, normal, colour, texture set",
       {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3), D3DVSD_REG(D3DVSDE_NORMAL, D3DVSDT_FLOAT3),
        D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR), D3DVSD_REG(D3DVSDE_TEXCOORD0, D3DVSDT_FLOAT2), D3DVSD_END()},
       full,
       sizeof(Full)},
  };
  // With lighting on, the output colour would be computed from lights and material, and would no
  // longer show which bytes were read as the diffuse colour.
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  // Passes the diffuse colour straight to the pixel. No texture is bound, and the texture set in
  // the second row only has to be stepped over.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DWORD handle = 0;
    ASSERT_EQ(device->CreateVertexShader(row.declaration.data(), nullptr, &handle, 0), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(handle), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The stride comes from the struct and the offsets within a vertex from the declaration, so
    // each row must keep the two in step.
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, row.vertices, row.stride), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const auto frame = Frame();
    // Opposite corners of the target, top left and bottom right, show that the triangle reached
    // across it with an even colour.
    EXPECT_EQ(At(frame, 0, 0) & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(At(frame, 15, 15) & 0xFFFFFF, 0x336699u);
    // Deleted while still selected; the next row selects its own new handle before it draws.
    EXPECT_EQ(device->DeleteVertexShader(handle), D3D_OK);
  }
}

TEST_F(D3D8VertexShaders, ADeletedShaderCanNeitherBeSelectedNorDeletedAgain) {
  const DWORD declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3), D3DVSD_END()};
  DWORD first = 0, second = 0;
  ASSERT_EQ(device->CreateVertexShader(declaration, nullptr, &first, 0), D3D_OK);
  // The same declaration again must give a handle of its own. Were the two shared, deleting the
  // first would take the second with it.
  ASSERT_EQ(device->CreateVertexShader(declaration, nullptr, &second, 0), D3D_OK);
  EXPECT_NE(first, second);
  ASSERT_EQ(device->DeleteVertexShader(first), D3D_OK);
  EXPECT_EQ(device->SetVertexShader(first), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DeleteVertexShader(first), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetVertexShader(second), D3D_OK);  // the other one lives on
  // The value is odd, so it is looked up as a handle and not read as a vertex format.
  EXPECT_EQ(device->SetVertexShader(0x1001u), D3DERR_INVALIDCALL);  // never made
  EXPECT_EQ(device->DeleteVertexShader(second), D3D_OK);
  // The three refusals are selecting the deleted first shader, deleting it again, and selecting
  // the handle that was never made.
  expectedInvalid = 3;
}

}  // namespace
}  // namespace d3d8test

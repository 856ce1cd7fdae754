// Pixel shaders of version 1.0 on our Direct3D 8: what each profile
// reports, every instruction and modifier drawn and read back against the
// value worked out here, co-issued pairs reading the registers as they
// were, the streams the device refuses, one translation a token stream,
// and shaders surviving a reset as Direct3D's do.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "tests/platform_d3d8/d3d8_fixture.h"

namespace d3d8test {
namespace {

// Builds version 1.0 token streams by hand, gives them to the device and compares either the
// refusal or one drawn pixel with a value computed in floats here. The constants below are
// ready-made register tokens; Stream wraps them with a version and an end, CreatePixelShader turns
// the result into a handle, and DrawWith renders through that handle and returns the pixel. Draws
// that read t0, c0 or c2 need Prepare first. The hook profile outlives a test, so TearDown puts it
// back, and expectedInvalid must match the number of refused calls exactly.
constexpr DWORD Param(DWORD type, DWORD number) { return 0x80000000u | (type << D3DSP_REGTYPE_SHIFT) | number; }
// The write mask sits in the destination token itself, so a token from plain Param writes no
// channel. Rows OR a result shift or the saturate flag onto what this returns.
constexpr DWORD Dst(DWORD type, DWORD number, DWORD mask = D3DSP_WRITEMASK_ALL) { return Param(type, number) | mask; }
// The identity swizzle has to be spelled out: swizzle bits left at zero would select red for all
// four channels.
constexpr DWORD Src(DWORD type, DWORD number, DWORD modifier = D3DSPSM_NONE) {
  return Param(type, number) | D3DSP_NOSWIZZLE | modifier;
}
// Copies the register's alpha into all four channels before the modifier applies, so with
// D3DSPSM_COMP an alpha of 0.6 reads as 0.4 everywhere.
constexpr DWORD Alpha(DWORD type, DWORD number, DWORD modifier = D3DSPSM_NONE) {
  return Param(type, number) | D3DSP_REPLICATEALPHA | modifier;
}
// The colour half of a co-issued pair. The other half writes D3DSP_WRITEMASK_3, so the two halves
// share no channel.
constexpr DWORD kRgb = D3DSP_WRITEMASK_0 | D3DSP_WRITEMASK_1 | D3DSP_WRITEMASK_2;
// Capital names are destination tokens with a full write mask, lower-case names are source tokens.
// The same register encodes differently in the two roles, so they can't be swapped.
constexpr DWORD R0 = Dst(D3DSPR_TEMP, 0), R1 = Dst(D3DSPR_TEMP, 1), T0 = Dst(D3DSPR_TEXTURE, 0);
constexpr DWORD r0 = Src(D3DSPR_TEMP, 0), r1 = Src(D3DSPR_TEMP, 1), t0 = Src(D3DSPR_TEXTURE, 0);
// c0 and c2 get their values from Prepare; c1 is left unset there, so a shader that reads it
// defines it in its own stream.
constexpr DWORD v0 = Src(D3DSPR_INPUT, 0), v1 = Src(D3DSPR_INPUT, 1), c0 = Src(D3DSPR_CONST, 0),
                c1 = Src(D3DSPR_CONST, 1), c2 = Src(D3DSPR_CONST, 2);

// A def instruction carries its floats as raw tokens, so the bit pattern is copied rather than the
// value converted: 0.25f becomes 0x3E800000, where a cast would give 0.
DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// A whole stream: the version, the body, the end.
std::vector<DWORD> Stream(std::initializer_list<DWORD> body, DWORD version = D3DPS_VERSION(1, 0)) {
  // The end token is appended without condition, so a stream that lacks one has to be built by
  // hand. A body of mov, R0, v0 gives five tokens in all.
  std::vector<DWORD> s{version};
  s.insert(s.end(), body.begin(), body.end());
  s.push_back(D3DPS_END_TOKEN);
  return s;
}

// Expected values may lie outside 0..1 here, since an instruction's result can. Byte brings them
// into range just before the comparison.
struct Colour {
  float r, g, b, a;
};
// Uses the stored bytes, not rounded decimals, so expectations start from what the device reads:
// an alpha of 0x80 is 128/255, slightly above a half.
Colour Bytes(uint32_t argb) {
  return Colour{float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
                float(argb >> 24) / 255.0f};
}

// The values every row reads: t0 (a 1 x 1 texture on stage 0), v0 (the
// vertices' colour) and c0 (set as a constant).
const uint32_t kTexel = 0x99CC6633;   // a 0.6, (0.8, 0.4, 0.2)
const uint32_t kDiffuse = 0x8033CCFF;  // a 0.502, (0.2, 0.8, 1.0)
// All four values lie inside -1..1, so the clamping of constants leaves c0 as it is.
const float kConstant[4] = {0.5f, 0.25f, 0.75f, 1.0f};
// c2, set outside -1..1, which a shader reads clamped.
const float kWideConstant[4] = {2.0f, 1.5f, -3.0f, 1.0f};

class PixelShaders : public DeviceTest {
 protected:
  // The texture goes first because the base class closes the device and then expects no live
  // resource. The profile is restored last: Open doesn't set it, so the value chosen by one test
  // would carry into the next.
  void TearDown() override {
    if (texture_ != nullptr) texture_->Release();
    texture_ = nullptr;
    DeviceTest::TearDown();
    hooks::SetProfile(hooks::Profile::kA);
  }
  // The 1 x 1 texture of kTexel on stage 0 and the constant c0.
  void Prepare() {
    // A failed ASSERT leaves Prepare but not the test that called it, so the test then goes on
    // with whatever was set up by that point.
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture_->LockRect(0, &locked, nullptr, 0), D3D_OK);
    std::memcpy(locked.pBits, &kTexel, 4);
    texture_->UnlockRect(0);
    // Also sets stage 0 to show the diffuse colour, which is what a draw without a pixel shader
    // falls back to even though a texture is bound.
    Use2D();
    device->SetTexture(0, texture_);
    ASSERT_EQ(device->SetPixelShaderConstant(0, kConstant, 1), D3D_OK);
    ASSERT_EQ(device->SetPixelShaderConstant(2, kWideConstant, 1), D3D_OK);
  }
  // The centre pixel of the target drawn through `shader`.
  uint32_t DrawWith(DWORD shader) {
    // The handle stays selected after the draw. Passing 0 selects no shader and so draws through
    // the texture stages.
    EXPECT_EQ(device->SetPixelShader(shader), D3D_OK);
    // Clearing to black first keeps the previous row's colour from being read back as this one's.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    Quad(0, 0, 16, 16, kDiffuse);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    // The quad covers the target with one colour and a texture of a single texel, so pixel (8, 8)
    // stands for all of it. The top byte isn't a shader result to compare; callers look at the low
    // 24 bits.
    return At(Frame(), 8, 8);
  }
  // Owned by the fixture and null until Prepare runs, so tests that skip Prepare have nothing to
  // release.
  IDirect3DTexture8* texture_ = nullptr;
};

// Shift 16 gives red, 8 green and 0 blue of a 0xAARRGGBB value.
int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
// Clamps as the target does when it stores a colour, then rounds: 0.16 gives 41, while 1.2 gives
// 255 and -0.4 gives 0.
int Byte(float v) { return static_cast<int>(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255.0f)); }

TEST_F(PixelShaders, EachProfileReportsItsVersion) {
  struct Row {
    hooks::Profile profile;
    // Zero stands for a profile that reports no pixel shaders.
    DWORD version;
  };
  const Row rows[] = {{hooks::Profile::kA, D3DPS_VERSION(1, 0)},
                      {hooks::Profile::kB, 0},
                      {hooks::Profile::kC, 0},
                      {hooks::Profile::kSprites, D3DPS_VERSION(1, 0)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.profile));
    hooks::SetProfile(row.profile);
    D3DCAPS8 caps;
    // The Direct3D object is the one SetUp made, so the capabilities have to follow the profile
    // set at the time of the call.
    ASSERT_EQ(object->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, row.version);
  }
  // Without pixel shaders nothing is made, however good the stream.
  hooks::SetProfile(hooks::Profile::kB);
  // The device SetUp opened dates from before the profile changed, so it is replaced by one made
  // under kB. Calling Open instead would ask for D24S8 and hardware vertex processing, which this
  // device is not created with.
  Close();
  object = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(object, nullptr);
  D3DPRESENT_PARAMETERS pp = params;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  ASSERT_EQ(object->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3D_OK);
  const std::vector<DWORD> good = Stream({D3DSIO_MOV, R0, v0});
  // Starts at a value other than zero, so the check below shows that a refused call writes the
  // handle.
  DWORD handle = 7;
  EXPECT_EQ(device->CreatePixelShader(good.data(), &handle), D3DERR_INVALIDCALL);
  EXPECT_EQ(handle, 0u);
  expectedInvalid = 1;
}

// Each row's shader drawn over the whole target; its centre pixel against
// the value the instructions give, worked out per channel.
TEST_F(PixelShaders, EveryInstructionAndModifierGivesItsValue) {
  Prepare();
  const Colour t = Bytes(kTexel), v = Bytes(kDiffuse), c = {kConstant[0], kConstant[1], kConstant[2], kConstant[3]};
  // Lifts a function of one channel to a whole colour. The function is captured by value because
  // the returned lambda outlives this call, and alpha is a plain 0 since the loop compares red,
  // green and blue alone.
  auto each = [](std::function<float(float, float, float)> f) {
    return [f](const Colour& t, const Colour& v, const Colour& c) {
      return Colour{f(t.r, v.r, c.r), f(t.g, v.g, c.g), f(t.b, v.b, c.b), 0};
    };
  };
  // The range a register or constant holds in these rows; the narrower 0..1 applies when the pixel
  // is stored.
  auto clamp1 = [](float x) { return std::min(1.0f, std::max(-1.0f, x)); };
  struct Row {
    const char* what;
    std::vector<DWORD> stream;
    // Works out the result from t0, v0 and c0 in that order, before the clamp to 0..1.
    std::function<Colour(const Colour&, const Colour&, const Colour&)> want;
  };
  // The token carries the comment's length, two here, and the row puts two arbitrary tokens after
  // it that must be stepped over rather than read as instructions.
  const DWORD comment = D3DSIO_COMMENT | (2u << D3DSI_COMMENTSIZE_SHIFT);
  // Red traced through two rows: mul gives 0.8 x 0.2 = 0.16, byte 41, and lrp gives 0.5 x 0.8 +
  // 0.5 x 0.2 = 0.5. In the co-issued row red is 0.5 x 0.502, byte 64; reading the alpha its
  // partner has just written, 0.6, would give about 77.
  const Row rows[] = {
      {"mov", Stream({D3DSIO_MOV, R0, v0}), each([](float, float v, float) { return v; })},
      {"tex then mov", Stream({D3DSIO_TEX, T0, D3DSIO_MOV, R0, t0}), each([](float t, float, float) { return t; })},
      {"add", Stream({D3DSIO_TEX, T0, D3DSIO_ADD, R0, t0, v0}), each([](float t, float v, float) { return t + v; })},
      {"sub", Stream({D3DSIO_TEX, T0, D3DSIO_SUB, R0, t0, v0}), each([](float t, float v, float) { return t - v; })},
      {"mul", Stream({D3DSIO_TEX, T0, D3DSIO_MUL, R0, t0, v0}), each([](float t, float v, float) { return t * v; })},
      {"mad", Stream({D3DSIO_TEX, T0, D3DSIO_MAD, R0, t0, v0, c0}),
       each([](float t, float v, float c) { return t * v + c; })},
      {"lrp", Stream({D3DSIO_TEX, T0, D3DSIO_LRP, R0, c0, t0, v0}),
       each([](float t, float v, float c) { return c * t + (1 - c) * v; })},
      {"dp3", Stream({D3DSIO_TEX, T0, D3DSIO_DP3, R0, t0, c0}),
       [](const Colour& t, const Colour&, const Colour& c) {
         // 0.8 x 0.5 + 0.4 x 0.25 + 0.2 x 0.75 = 0.65, which goes to all three colour channels as
         // byte 166.
         const float d = t.r * c.r + t.g * c.g + t.b * c.b;
         return Colour{d, d, d, 0};
       }},
      {"cnd, r0.a above a half", Stream({D3DSIO_TEX, T0, D3DSIO_MOV, R0, t0, D3DSIO_CND, R0, Alpha(D3DSPR_TEMP, 0), c0, v0}),
       [](const Colour&, const Colour&, const Colour& c) { return c; }},
      {"cnd, r0.a at most a half",
       Stream({D3DSIO_DEF, Dst(D3DSPR_CONST, 1), 0, 0, 0, Bits(0.25f), D3DSIO_MOV, R0, c1, D3DSIO_CND, R0,
               Alpha(D3DSPR_TEMP, 0), c0, v0}),
       [](const Colour&, const Colour& v, const Colour&) { return v; }},
      {"alpha replicated", Stream({D3DSIO_TEX, T0, D3DSIO_MOV, R0, Alpha(D3DSPR_TEXTURE, 0)}),
       [](const Colour& t, const Colour&, const Colour&) { return Colour{t.a, t.a, t.a, 0}; }},
      {"complement", Stream({D3DSIO_TEX, T0, D3DSIO_MOV, R0, Src(D3DSPR_TEXTURE, 0, D3DSPSM_COMP)}),
       each([](float t, float, float) { return 1 - t; })},
      {"complement of alpha", Stream({D3DSIO_TEX, T0, D3DSIO_MUL, R0, v0, Alpha(D3DSPR_TEXTURE, 0, D3DSPSM_COMP)}),
       [](const Colour& t, const Colour& v, const Colour&) {
         // The factor is 1 - 0.6 = 0.4 for each channel, so (0.2, 0.8, 1.0) becomes (0.08, 0.32,
         // 0.4).
         return Colour{v.r * (1 - t.a), v.g * (1 - t.a), v.b * (1 - t.a), 0};
       }},
      {"negated", Stream({D3DSIO_TEX, T0, D3DSIO_ADD, R0, c0, Src(D3DSPR_TEXTURE, 0, D3DSPSM_NEG)}),
       each([](float t, float, float c) { return c - t; })},
      {"bias", Stream({D3DSIO_TEX, T0, D3DSIO_MOV, R0, Src(D3DSPR_TEXTURE, 0, D3DSPSM_BIAS)}),
       each([](float t, float, float) { return t - 0.5f; })},
      {"bias negated", Stream({D3DSIO_TEX, T0, D3DSIO_MOV, R0, Src(D3DSPR_TEXTURE, 0, D3DSPSM_BIASNEG)}),
       each([](float t, float, float) { return 0.5f - t; })},
      {"signed", Stream({D3DSIO_TEX, T0, D3DSIO_MOV, R0, Src(D3DSPR_TEXTURE, 0, D3DSPSM_SIGN)}),
       each([](float t, float, float) { return 2 * t - 1; })},
      {"signed negated", Stream({D3DSIO_TEX, T0, D3DSIO_MOV, R0, Src(D3DSPR_TEXTURE, 0, D3DSPSM_SIGNNEG)}),
       each([](float t, float, float) { return 1 - 2 * t; })},
      {"times two", Stream({D3DSIO_TEX, T0, D3DSIO_MUL, R0 | (1u << D3DSP_DSTSHIFT_SHIFT), t0, v0}),
       each([](float t, float v, float) { return 2 * t * v; })},
      {"times four", Stream({D3DSIO_TEX, T0, D3DSIO_MUL, R0 | (2u << D3DSP_DSTSHIFT_SHIFT), t0, v0}),
       each([](float t, float v, float) { return 4 * t * v; })},
      {"halved", Stream({D3DSIO_TEX, T0, D3DSIO_ADD, R0 | (15u << D3DSP_DSTSHIFT_SHIFT), t0, v0}),
       each([](float t, float v, float) { return (t + v) / 2; })},
      {"saturated before it is used", Stream({D3DSIO_TEX, T0, D3DSIO_SUB, R1 | D3DSPDM_SATURATE, v0, t0,
                                               D3DSIO_ADD, R0, r1, c0}),
       each([](float t, float v, float c) { return std::max(0.0f, v - t) + c; })},
      {"registers hold -1 to 1", Stream({D3DSIO_TEX, T0, D3DSIO_MUL, R1 | (2u << D3DSP_DSTSHIFT_SHIFT), t0, v0,
                                         D3DSIO_SUB, R0, r1, c0}),
       each([&](float t, float v, float c) { return clamp1(4 * t * v) - c; })},
      {"write mask", Stream({D3DSIO_TEX, T0, D3DSIO_MOV, R0, c0, D3DSIO_MOV, Dst(D3DSPR_TEMP, 0, D3DSP_WRITEMASK_0), t0}),
       [](const Colour& t, const Colour&, const Colour& c) { return Colour{t.r, c.g, c.b, 0}; }},
      {"alpha alone, then replicated", Stream({D3DSIO_TEX, T0, D3DSIO_MOV, R0, v0, D3DSIO_MOV,
                                               Dst(D3DSPR_TEMP, 0, D3DSP_WRITEMASK_3), t0, D3DSIO_MOV, R0,
                                               Alpha(D3DSPR_TEMP, 0)}),
       [](const Colour& t, const Colour&, const Colour&) { return Colour{t.a, t.a, t.a, 0}; }},
      {"a co-issued pair reads the registers as they were",
       Stream({D3DSIO_TEX, T0, D3DSIO_MOV, R0, v0, D3DSIO_MOV, Dst(D3DSPR_TEMP, 0, D3DSP_WRITEMASK_3), t0,
               D3DSIO_MUL | D3DSI_COISSUE, Dst(D3DSPR_TEMP, 0, kRgb), c0, Alpha(D3DSPR_TEMP, 0)}),
       [](const Colour&, const Colour& v, const Colour& c) { return Colour{c.r * v.a, c.g * v.a, c.b * v.a, 0}; }},
      {"a defined constant stands over the one set",
       Stream({D3DSIO_DEF, Dst(D3DSPR_CONST, 0), Bits(0.1f), Bits(0.2f), Bits(0.3f), Bits(1.0f), D3DSIO_MOV, R0, c0}),
       [](const Colour&, const Colour&, const Colour&) { return Colour{0.1f, 0.2f, 0.3f, 0}; }},
      // (2, 1.5, -3) reads as (1, 1, -1): a product then differs from the
      // unclamped one even where the result itself stays inside -1..1.
      {"a constant set outside -1 to 1 reads clamped", Stream({D3DSIO_TEX, T0, D3DSIO_MAD, R0, c2, t0, v0}),
       [&](const Colour& t, const Colour& v, const Colour&) {
         // Blue tells the two readings apart: clamped it is -1 x 0.2 + 1 = 0.8, byte 204, while -3
         // x 0.2 + 1 = 0.4 would give 102. Red and green reach 255 either way.
         return Colour{clamp1(clamp1(kWideConstant[0]) * t.r + v.r), clamp1(clamp1(kWideConstant[1]) * t.g + v.g),
                       clamp1(clamp1(kWideConstant[2]) * t.b + v.b), 0};
       }},
      {"a constant defined outside -1 to 1 reads clamped",
       Stream({D3DSIO_DEF, Dst(D3DSPR_CONST, 1), Bits(1.5f), Bits(0.5f), Bits(-2.0f), Bits(1.0f), D3DSIO_TEX, T0,
               D3DSIO_MUL, R0, c1, t0}),
       [&](const Colour& t, const Colour&, const Colour&) { return Colour{1.0f * t.r, 0.5f * t.g, -1.0f * t.b, 0}; }},
      {"v1 without a specular colour is zero", Stream({D3DSIO_ADD, R0, v1, c0}),
       each([](float, float, float c) { return c; })},
      {"comments and nop are skipped", Stream({comment, 0x12345678, 0x9ABCDEF0, D3DSIO_NOP, D3DSIO_MOV, R0, v0}),
       each([](float, float v, float) { return v; })},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DWORD handle = 0;
    // No length is passed: the device finds the end of the stream by its end token.
    ASSERT_EQ(device->CreatePixelShader(row.stream.data(), &handle), D3D_OK);
    EXPECT_NE(handle, 0u);
    const uint32_t got = DrawWith(handle);
    const Colour want = row.want(t, v, c);
    // One step of tolerance allows for rounding in the renderer. The whole pixel is printed in hex
    // on a failure.
    EXPECT_NEAR(Channel(got, 16), Byte(want.r), 1) << std::hex << got;
    EXPECT_NEAR(Channel(got, 8), Byte(want.g), 1) << std::hex << got;
    EXPECT_NEAR(Channel(got, 0), Byte(want.b), 1) << std::hex << got;
    // The handle is still the selected one when it is deleted; the next DrawWith selects another
    // before it draws.
    EXPECT_EQ(device->DeletePixelShader(handle), D3D_OK);
  }
  // No shader: the stages draw again (the diffuse colour).
  const uint32_t got = DrawWith(0);
  EXPECT_EQ(got & 0xFFFFFF, kDiffuse & 0xFFFFFF);
}

TEST_F(PixelShaders, StreamsTheDeviceCannotDrawExactlyAreRefused) {
  const DWORD r2 = Src(D3DSPR_TEMP, 2);
  struct Row {
    const char* what;
    std::vector<DWORD> stream;
  };
  // The streams start from small valid shapes such as mov r0, v0 and change the point the row
  // names. Result shifts show the pattern: 3 is refused here, while 1, 2 and 15 are drawn in the
  // test above.
  const Row rows[] = {
      {"version 1.1", Stream({D3DSIO_MOV, R0, v0}, D3DPS_VERSION(1, 1))},
      {"version 2.0", Stream({D3DSIO_MOV, R0, v0}, D3DPS_VERSION(2, 0))},
      {"a vertex shader's version", Stream({D3DSIO_MOV, R0, v0}, 0xFFFE0100u)},
      {"an instruction not known (rcp)", Stream({6, R0, v0})},
      {"an instruction not known (texkill)", Stream({65, T0, D3DSIO_MOV, R0, v0})},
      {"an instruction not known (dp4)", Stream({9, R0, v0, c0})},
      {"a register past r1", Stream({D3DSIO_MOV, R0, r2})},
      {"a constant past c7", Stream({D3DSIO_MOV, R0, Src(D3DSPR_CONST, 8)})},
      {"an input past v1", Stream({D3DSIO_MOV, R0, Src(D3DSPR_INPUT, 2)})},
      {"a texture never loaded", Stream({D3DSIO_MOV, R0, t0})},
      {"a texture past t3", Stream({D3DSIO_TEX, Dst(D3DSPR_TEXTURE, 4), D3DSIO_MOV, R0, v0})},
      {"a texture loaded twice", Stream({D3DSIO_TEX, T0, D3DSIO_TEX, T0, D3DSIO_MOV, R0, t0})},
      {"a texture loaded after arithmetic", Stream({D3DSIO_MOV, R0, v0, D3DSIO_TEX, T0})},
      {"arithmetic into a texture register", Stream({D3DSIO_TEX, T0, D3DSIO_MOV, T0, v0, D3DSIO_MOV, R0, t0})},
      {"a register kind not known", Stream({D3DSIO_MOV, R0, Src(5, 0)})},
      {"a swizzle other than none or alpha", Stream({D3DSIO_MOV, R0, Param(D3DSPR_INPUT, 0) | 0xAA0000})},
      {"a source modifier of a later version (x2)", Stream({D3DSIO_MOV, R0, v0 | 0x7000000})},
      {"a result shift not known", Stream({D3DSIO_MOV, R0 | (3u << D3DSP_DSTSHIFT_SHIFT), v0})},
      {"no channel written", Stream({D3DSIO_MOV, Param(D3DSPR_TEMP, 0), v0})},
      {"a parameter token without its top bit", Stream({D3DSIO_MOV, R0 & 0x7FFFFFFFu, v0})},
      {"an instruction token with stray bits", Stream({D3DSIO_MOV | 0x01000000u, R0, v0})},
      {"the first instruction co-issued", Stream({D3DSIO_MOV | D3DSI_COISSUE, R0, v0})},
      {"a co-issued pair over the same channels", Stream({D3DSIO_MOV, R0, v0, D3DSIO_MOV | D3DSI_COISSUE, R0, c0})},
      {"r0 never written", Stream({D3DSIO_MOV, R1, v0})},
      {"a constant defined after instructions",
       Stream({D3DSIO_MOV, R0, v0, D3DSIO_DEF, Dst(D3DSPR_CONST, 1), 0, 0, 0, 0})},
      {"a constant defined as not a number",
       Stream({D3DSIO_DEF, Dst(D3DSPR_CONST, 1), 0x7FC00000u, 0, 0, 0, D3DSIO_MOV, R0, v0})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A nonzero start makes the check for 0 below prove that the refusal cleared it.
    DWORD handle = 5;
    EXPECT_EQ(device->CreatePixelShader(row.stream.data(), &handle), D3DERR_INVALIDCALL);
    EXPECT_EQ(handle, 0u);
  }
  // No end within the bound: refused, not read on for ever.
  std::vector<DWORD> endless(8192, D3DSIO_NOP);
  // After the version come nops alone, which are legal, so what is wrong is the missing end. The
  // reader has to stop within these 8192 tokens, because the vector holds nothing beyond them.
  endless[0] = D3DPS_VERSION(1, 0);
  DWORD handle = 0;
  EXPECT_EQ(device->CreatePixelShader(endless.data(), &handle), D3DERR_INVALIDCALL);
  const std::vector<DWORD> good = Stream({D3DSIO_MOV, R0, v0});
  // The stream is good, so the null handle pointer alone causes the refusal.
  EXPECT_EQ(device->CreatePixelShader(good.data(), nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreatePixelShader(nullptr, &handle), D3DERR_INVALIDCALL);
  // A refused stream must not leave a translation behind.
  EXPECT_EQ(hooks::PixelShaderTranslations(device), 0u);
  // One for each row, and three for the calls after the loop: the endless stream, the null handle
  // pointer and the null stream.
  expectedInvalid = static_cast<unsigned>(std::size(rows)) + 3;
}

TEST_F(PixelShaders, OneTranslationATokenStreamAndHandlesOfTheirOwn) {
  const std::vector<DWORD> a = Stream({D3DSIO_MOV, R0, v0});
  const std::vector<DWORD> b = Stream({D3DSIO_MOV, R0, c0});
  DWORD first = 0, second = 0, third = 0;
  ASSERT_EQ(device->CreatePixelShader(a.data(), &first), D3D_OK);
  ASSERT_EQ(device->CreatePixelShader(a.data(), &second), D3D_OK);
  // Equal token streams share a translation, yet each create returns a handle that is deleted on
  // its own.
  EXPECT_NE(first, second);
  EXPECT_EQ(hooks::PixelShaderTranslations(device), 1u);
  EXPECT_EQ(device->DeletePixelShader(first), D3D_OK);
  EXPECT_EQ(device->DeletePixelShader(second), D3D_OK);
  // Made again after every handle went (as a lost device's recovery does):
  // the translation is still there.
  ASSERT_EQ(device->CreatePixelShader(a.data(), &third), D3D_OK);
  EXPECT_EQ(hooks::PixelShaderTranslations(device), 1u);
  ASSERT_EQ(device->CreatePixelShader(b.data(), &first), D3D_OK);
  // The second stream differs in its source register, so it counts as a new translation.
  EXPECT_EQ(hooks::PixelShaderTranslations(device), 2u);
  // A deleted handle is gone; constants stay within c0..c7.
  EXPECT_EQ(device->SetPixelShader(second), D3DERR_INVALIDCALL);
  // Two shaders were created after this handle was deleted, so the check also requires that its
  // number was not given out again.
  EXPECT_EQ(device->DeletePixelShader(second), D3DERR_INVALIDCALL);
  const float k[8][4] = {};
  // Start plus count may reach 8 and no further: 0 + 8 fits, 7 + 2 passes the end and 8 + 1 starts
  // outside.
  EXPECT_EQ(device->SetPixelShaderConstant(0, k, 8), D3D_OK);
  EXPECT_EQ(device->SetPixelShaderConstant(7, k, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetPixelShaderConstant(8, k, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetPixelShaderConstant(0, nullptr, 1), D3DERR_INVALIDCALL);
  // Two calls on the deleted handle and three refused constant uploads.
  expectedInvalid = 5;
}

// Direct3D keeps pixel shaders over a reset; the reset selects none and
// clears the constants.
TEST_F(PixelShaders, AResetKeepsTheShadersAndSelectsNone) {
  Prepare();
  const std::vector<DWORD> constant = Stream({D3DSIO_ADD, R0, c0, v0});
  DWORD handle = 0;
  ASSERT_EQ(device->CreatePixelShader(constant.data(), &handle), D3D_OK);
  const uint32_t before = DrawWith(handle);
  // Blue is 0.75 + 1.0, which saturates at 255.
  EXPECT_EQ(Channel(before, 0), 255);
  // The texture lives in the managed pool, so it may stay alive over the reset; TearDown releases
  // it.
  device->SetTexture(0, nullptr);
  // The order matters: the device has to be lost and then declared ready before Reset is expected
  // to succeed.
  hooks::LoseDevice(device);
  hooks::AllowReset(device);
  ASSERT_EQ(device->Reset(&params), D3D_OK);
  // A reset puts render and stage states back to their defaults, so the 2D state must be set again
  // before a draw.
  Use2D();
  EXPECT_EQ(device->SetPixelShader(0), D3D_OK);
  const uint32_t none = DrawWith(0);
  EXPECT_EQ(none & 0xFFFFFF, kDiffuse & 0xFFFFFF);
  // Still there, with c0 zero now: v0 alone.
  const uint32_t after = DrawWith(handle);
  // Had c0 kept its 0.5, red would be 0.7, byte 179, where v0 alone gives 51.
  EXPECT_EQ(after & 0xFFFFFF, kDiffuse & 0xFFFFFF);
  EXPECT_EQ(device->DeletePixelShader(handle), D3D_OK);
}

}  // namespace
}  // namespace d3d8test

// The render-state cache and the engine's render states: what reaches the
// device, and when.
#include <cstring>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_raster_extension.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "tests/engine_d3d8/driver_fixture.h"

namespace d3d8test {
namespace {

// Checks the cache from two sides: the value it wants, read back through its getters, and the
// calls that reach the device, read from the call log. Render and texture stage states are only
// noted when set, and D3D8RenderStatesFlush sends those that differ from what was last sent.
// Transforms, materials, lights and stream sources go out at once, unless they equal the cached
// value. SetUp starts the engine before each test, so tests count from its defaults and turn the
// log on only afterwards. The tests of primitive counts, light comparison and the frustum need no
// device calls.
class StateCacheTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    StartEngine();
  }

  // Engine states travel as a void pointer holding the number itself. The step through uintptr_t
  // widens the 32-bit value to pointer size before the cast. Fog density is the exception below:
  // it passes the address of a float.
  static void* V(uint32_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }

  // The render states sent since the log was cleared, in order.
  std::vector<std::pair<uint64_t, uint64_t>> SentStates() const {
    std::vector<std::pair<uint64_t, uint64_t>> sent;
    for (const hooks::CallRecord& call : hooks::CallLog()) {
      // In a logged call, a holds the state and b the value, so each pair compares directly with
      // {state, value}.
      if (std::strcmp(call.method, "SetRenderState") == 0) sent.emplace_back(call.a, call.b);
    }
    return sent;
  }
  std::vector<std::pair<uint64_t, uint64_t>> SentStageStates() const {
    std::vector<std::pair<uint64_t, uint64_t>> sent;
    for (const hooks::CallRecord& call : hooks::CallLog()) {
      if (std::strcmp(call.method, "SetTextureStageState") == 0) sent.emplace_back(call.a, call.b);
    }
    return sent;
  }
  // Gives the value the cache wants, which may not have been flushed yet; tests can therefore
  // check a setting without a draw. It also expects the getter to report success.
  uint32_t Wanted(D3DRENDERSTATETYPE state) {
    uint32_t value = 0;
    EXPECT_EQ(D3D8RenderStateGet(state, &value), 1);
    return value;
  }
  uint32_t WantedStage(uint32_t stage, D3DTEXTURESTAGESTATETYPE type) {
    uint32_t value = 0;
    EXPECT_EQ(D3D8TextureStageStateGet(stage, type, &value), 1);
    return value;
  }
};

// Clockwise culling and wrapping are what the device already holds after the start, so the second
// set of each pair undoes the first. The flush compares with the last value sent, not with whether
// a set took place.
TEST_F(StateCacheTest, AStateSetAndBackBeforeADrawSendsNothing) {
  Log(true);
  D3D8RenderStateSet(D3DRS_CULLMODE, D3DCULL_NONE);
  D3D8RenderStateSet(D3DRS_CULLMODE, D3DCULL_CW);
  D3D8TextureStageStateSet(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  D3D8TextureStageStateSet(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
  D3D8RenderStatesFlush();
  EXPECT_EQ(Calls("SetRenderState"), 0u);
  EXPECT_EQ(Calls("SetTextureStageState"), 0u);
}

TEST_F(StateCacheTest, FlushSendsChangesInQueueOrderOnce) {
  Log(true);
  D3D8RenderStateSet(D3DRS_SRCBLEND, D3DBLEND_ONE);
  D3D8RenderStateSet(D3DRS_CULLMODE, D3DCULL_NONE);
  D3D8RenderStateSet(D3DRS_SRCBLEND, D3DBLEND_ZERO);  // still first in the queue
  D3D8RenderStatesFlush();
  // The first flush emptied the queue, so this one must add nothing to the two expected entries.
  D3D8RenderStatesFlush();
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {{D3DRS_SRCBLEND, D3DBLEND_ZERO},
                                                               {D3DRS_CULLMODE, D3DCULL_NONE}};
  EXPECT_EQ(SentStates(), expected);
}

TEST_F(StateCacheTest, InitLeavesFourStatesKnownAtZero) {
  // The device starts with these four at 0, so setting 0 sends nothing.
  Log(true);
  for (D3DRENDERSTATETYPE state : {D3DRS_FOGCOLOR, D3DRS_STENCILMASK, D3DRS_STENCILWRITEMASK, D3DRS_AMBIENT}) {
    D3D8RenderStateSet(state, 0);
  }
  D3D8RenderStatesFlush();
  // Masks and ambient were sent at init as 0xFFFFFFFF; fog colour stayed 0.
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {
      {D3DRS_STENCILMASK, 0}, {D3DRS_STENCILWRITEMASK, 0}, {D3DRS_AMBIENT, 0}};
  EXPECT_EQ(SentStates(), expected);
}

TEST_F(StateCacheTest, AfterAResetTheFirstFlushSendsEveryWantedState) {
  Log(true);
  // No flush follows: the reset sends its states itself, so the log has to be on before it.
  D3D8RenderStatesReset();
  // Every state the reset wants went out, even those equal to before.
  const auto sent = SentStates();
  // Looks for the exact pair anywhere in the log, so the order in which the reset sends its states
  // is left open.
  auto has = [&](uint64_t state, uint64_t value) {
    for (const auto& s : sent) {
      if (s.first == state && s.second == value) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(D3DRS_ZENABLE, 1));
  EXPECT_TRUE(has(D3DRS_ZWRITEENABLE, 1));
  EXPECT_TRUE(has(D3DRS_ZFUNC, D3DCMP_LESSEQUAL));
  EXPECT_TRUE(has(D3DRS_CULLMODE, D3DCULL_CW));
  EXPECT_TRUE(has(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA));
  EXPECT_TRUE(has(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA));
  EXPECT_TRUE(has(D3DRS_LIGHTING, 0));
  EXPECT_TRUE(has(D3DRS_AMBIENT, 0xFFFFFFFFu));
  EXPECT_TRUE(has(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR));  // profile A: vertex fog only
  EXPECT_FALSE(has(D3DRS_FOGCOLOR, 0));                  // the device is known to hold 0
  // One call for each of the eight texture stages.
  EXPECT_EQ(Calls("SetTexture"), 8u);
}

TEST_F(StateCacheTest, ResetKeepsFogRangeAndAlphaReference) {
  // The two fog values are the bits of floats, 1.0 for the start and 10.0 for the end, since
  // Direct3D takes these states as raw 32-bit words.
  D3D8RenderStateSet(D3DRS_FOGSTART, 0x3F800000u);
  D3D8RenderStateSet(D3DRS_FOGEND, 0x41200000u);
  D3D8RenderStateSetByEngineState(kEngineStateAlphaTestReference, V(77));
  // The values are flushed before the reset, so they are both wanted and sent by the time it runs.
  D3D8RenderStatesFlush();
  Log(true);
  D3D8RenderStatesReset();
  EXPECT_EQ(Wanted(D3DRS_FOGSTART), 0x3F800000u);
  EXPECT_EQ(Wanted(D3DRS_FOGEND), 0x41200000u);
  EXPECT_EQ(Wanted(D3DRS_ALPHAREF), 77u);
  // The wanted value alone would not show that the device agrees; the last value sent must be 77
  // as well.
  EXPECT_EQ(D3D8RenderStateLastSent(D3DRS_ALPHAREF), 77u);
}

// Z test and z write share ZENABLE: it is on while either is on.
TEST_F(StateCacheTest, ZTestAndZWriteShareZEnable) {
  // The rows run on one engine and build on each other, starting with test and write both on, so
  // their order matters. In the third row only writing is on: ZENABLE must be on, because Direct3D
  // writes no depth without it, and ALWAYS then lets every pixel pass as if there were no test.
  struct Row {
    int32_t state;
    uint32_t value;
    uint32_t zenable, zfunc, zwrite;
  };
  const Row rows[] = {
      {kEngineStateZWriteEnable, 0, 1, D3DCMP_LESSEQUAL, 0},  // test still on
      {kEngineStateZTestEnable, 0, 0, D3DCMP_ALWAYS, 0},      // both off
      {kEngineStateZWriteEnable, 1, 1, D3DCMP_ALWAYS, 1},
      {kEngineStateZTestEnable, 1, 1, D3DCMP_LESSEQUAL, 1},
      {kEngineStateZTestEnable, 0, 1, D3DCMP_ALWAYS, 1},  // write still on
      {kEngineStateZWriteEnable, 0, 0, D3DCMP_ALWAYS, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state * 10 + static_cast<int32_t>(row.value));
    EXPECT_EQ(D3D8RenderStateSetByEngineState(row.state, V(row.value)), 1);
    EXPECT_EQ(Wanted(D3DRS_ZENABLE), row.zenable);
    EXPECT_EQ(Wanted(D3DRS_ZFUNC), row.zfunc);
    EXPECT_EQ(Wanted(D3DRS_ZWRITEENABLE), row.zwrite);
    // 99 is no valid answer, so a getter that left its output alone would be noticed. Each state
    // reads back its own setting, not the shared one: in the fifth row the test reads 0 while
    // ZENABLE is 1.
    uint32_t back = 99;
    EXPECT_EQ(D3D8RenderStateGetByEngineState(row.state, &back), 1);
    EXPECT_EQ(back, row.value);
  }
}

TEST_F(StateCacheTest, StatesOutsideTheTableFailBothWays) {
  // Numbers without an entry return 0 from both the setter and the getter, whether negative, far
  // too large or in between.
  for (int32_t state : {0, 18, 19, 31, -1, 1000}) {
    SCOPED_TRACE(state);
    uint32_t out = 0;
    EXPECT_EQ(D3D8RenderStateSetByEngineState(state, V(1)), 0);
    EXPECT_EQ(D3D8RenderStateGetByEngineState(state, &out), 0);
  }
  uint32_t out = 0;
  // Perspective texturing can be asked for but not switched off, and it has no value to read back.
  EXPECT_EQ(D3D8RenderStateSetByEngineState(kEngineStateTexturePerspective, V(1)), 1);
  EXPECT_EQ(D3D8RenderStateSetByEngineState(kEngineStateTexturePerspective, V(0)), 0);
  EXPECT_EQ(D3D8RenderStateGetByEngineState(kEngineStateTexturePerspective, &out), 0);
}

TEST_F(StateCacheTest, MappedStatesSetDirect3DValues) {
  struct Row {
    int32_t state;
    uint32_t value;
    D3DRENDERSTATETYPE target;
    uint32_t expected;
  };
  // The fog types are renumbered on the way: engine type 2 becomes D3DFOG_EXP, which is 1, and
  // type 3 becomes D3DFOG_EXP2, which is 2. Type 1, linear, also needs a range and has its own
  // test below.
  const Row rows[] = {
      {kEngineStateShadeMode, 1, D3DRS_SHADEMODE, D3DSHADE_FLAT},
      {kEngineStateShadeMode, 2, D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
      {kEngineStateCullMode, 1, D3DRS_CULLMODE, D3DCULL_NONE},
      {kEngineStateSrcBlend, 2, D3DRS_SRCBLEND, D3DBLEND_ONE},
      {kEngineStateDestBlend, 11, D3DRS_DESTBLEND, D3DBLEND_SRCALPHASAT},
      {kEngineStateStencilFail, 3, D3DRS_STENCILFAIL, D3DSTENCILOP_REPLACE},
      {kEngineStateStencilFunction, 3, D3DRS_STENCILFUNC, D3DCMP_EQUAL},
      {kEngineStateStencilReference, 9, D3DRS_STENCILREF, 9},
      {kEngineStateFogColour, 0xFF102030u, D3DRS_FOGCOLOR, 0xFF102030u},
      {kEngineStateFogType, 2, D3DRS_FOGVERTEXMODE, D3DFOG_EXP},
      {kEngineStateFogType, 3, D3DRS_FOGVERTEXMODE, D3DFOG_EXP2},
      {kEngineStateFogType, 0, D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state * 100 + static_cast<int32_t>(row.value));
    EXPECT_EQ(D3D8RenderStateSetByEngineState(row.state, V(row.value)), 1);
    EXPECT_EQ(Wanted(row.target), row.expected);
  }
  // A number past the engine's own modes is refused, even though Direct3D itself names a third
  // shade mode.
  EXPECT_EQ(D3D8RenderStateSetByEngineState(kEngineStateShadeMode, V(3)), 0);
  EXPECT_EQ(D3D8RenderStateSetByEngineState(kEngineStateCullMode, V(4)), 0);
}

TEST_F(StateCacheTest, TextureFilterSetsStageZeroFilters) {
  struct Row {
    uint32_t mode, minMag, mip;
  };
  // One engine mode sets three Direct3D filters. From 1 on, odd modes use point and even ones
  // linear filtering within a level, and each pair moves the mip filter on: none, point, linear.
  // Mode 4 is thus linear within a level and point between levels.
  const Row rows[] = {{0, 0, 0},
                      {1, D3DTEXF_POINT, D3DTEXF_NONE},
                      {2, D3DTEXF_LINEAR, D3DTEXF_NONE},
                      {3, D3DTEXF_POINT, D3DTEXF_POINT},
                      {4, D3DTEXF_LINEAR, D3DTEXF_POINT},
                      {5, D3DTEXF_POINT, D3DTEXF_LINEAR},
                      {6, D3DTEXF_LINEAR, D3DTEXF_LINEAR}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    EXPECT_EQ(D3D8RenderStateSetByEngineState(kEngineStateTextureFilter, V(row.mode)), 1);
    EXPECT_EQ(WantedStage(0, D3DTSS_MINFILTER), row.minMag);
    EXPECT_EQ(WantedStage(0, D3DTSS_MAGFILTER), row.minMag);
    EXPECT_EQ(WantedStage(0, D3DTSS_MIPFILTER), row.mip);
  }
  EXPECT_EQ(D3D8RenderStateSetByEngineState(kEngineStateTextureFilter, V(7)), 0);
}

TEST_F(StateCacheTest, AddressBothAxesReadsBackOnlyWhenEqual) {
  uint32_t out = 99;
  EXPECT_EQ(D3D8RenderStateSetByEngineState(kEngineStateTextureAddress, V(3)), 1);
  EXPECT_EQ(WantedStage(0, D3DTSS_ADDRESSU), 3u);
  EXPECT_EQ(WantedStage(0, D3DTSS_ADDRESSV), 3u);
  EXPECT_EQ(D3D8RenderStateGetByEngineState(kEngineStateTextureAddress, &out), 1);
  EXPECT_EQ(out, 3u);
  // Only V changes here, so U stays at 3 and the axes differ. Asking for the shared mode still
  // succeeds, but gives 0, which stands for no common value.
  EXPECT_EQ(D3D8RenderStateSetByEngineState(kEngineStateTextureAddressV, V(2)), 1);
  EXPECT_EQ(D3D8RenderStateGetByEngineState(kEngineStateTextureAddress, &out), 1);
  EXPECT_EQ(out, 0u);
}

// Profile A has vertex fog, so fog can be switched on; fog density
// travels as a float.
TEST_F(StateCacheTest, FogEnableAndDensity) {
  EXPECT_EQ(D3D8RenderStateSetByEngineState(kEngineStateFogEnable, V(1)), 1);
  EXPECT_EQ(Wanted(D3DRS_FOGENABLE), 1u);
  // Density is passed by address, since a float does not fit the number-in-a-pointer form;
  // 0x3E800000 is the bit pattern of 0.25.
  float density = 0.25f;
  EXPECT_EQ(D3D8RenderStateSetByEngineState(kEngineStateFogDensity, &density), 1);
  EXPECT_EQ(Wanted(D3DRS_FOGDENSITY), 0x3E800000u);
  float back = 0.0f;
  EXPECT_EQ(D3D8RenderStateGetByEngineState(kEngineStateFogDensity, &back), 1);
  EXPECT_EQ(back, 0.25f);
  EXPECT_EQ(D3D8RenderStateSetByEngineState(kEngineStateFogEnable, V(0)), 1);
  EXPECT_EQ(Wanted(D3DRS_FOGENABLE), 0u);
}

TEST_F(StateCacheTest, FogEnableNeedsFogCaps) {
  // The caps are a global that the engine reads at each call, so they are saved here and put back
  // at the end.
  const DWORD caps = D3D8DeviceCaps.RasterCaps;
  D3D8DeviceCaps.RasterCaps = 0;
  // Asking for fog on a device without it is not an error: the call returns 1, but the wanted
  // state stays off and reads back as 0.
  EXPECT_EQ(D3D8RenderStateSetByEngineState(kEngineStateFogEnable, V(1)), 1);
  EXPECT_EQ(Wanted(D3DRS_FOGENABLE), 0u);
  uint32_t out = 9;
  EXPECT_EQ(D3D8RenderStateGetByEngineState(kEngineStateFogEnable, &out), 1);
  EXPECT_EQ(out, 0u);
  D3D8DeviceCaps.RasterCaps = caps;
}

// Linear fog takes its range from the camera being updated; with none the
// range stays as it was.
TEST_F(StateCacheTest, LinearFogRangeFromTheOpenCamera) {
  D3D8RenderStateSetByEngineState(kEngineStateFogType, V(2));
  // The two patterns are easy to recognise, so a range that was touched without a camera would
  // show.
  D3D8RenderStateSet(D3DRS_FOGSTART, 0x11111111u);
  D3D8RenderStateSet(D3DRS_FOGEND, 0x22222222u);
  ASSERT_EQ(D3D8Globals.currentCamera, nullptr);
  EXPECT_EQ(D3D8RenderStateSetByEngineState(kEngineStateFogType, V(1)), 1);
  EXPECT_EQ(Wanted(D3DRS_FOGSTART), 0x11111111u);
  EXPECT_EQ(Wanted(D3DRS_FOGEND), 0x22222222u);
  // A fog plane of 5.0 has the bits 0x40A00000 and a far plane of 100.0 the bits 0x42C80000. The
  // type is already linear when it is set again, so the range must be taken anew even if the type
  // does not change.
  Camera camera;
  camera.fogPlane = 5.0f;
  camera.farPlane = 100.0f;
  D3D8Globals.currentCamera = &camera;
  EXPECT_EQ(D3D8RenderStateSetByEngineState(kEngineStateFogType, V(1)), 1);
  EXPECT_EQ(Wanted(D3DRS_FOGSTART), 0x40A00000u);
  EXPECT_EQ(Wanted(D3DRS_FOGEND), 0x42C80000u);
  // The camera is a local, so the global must not keep its address past this test.
  D3D8Globals.currentCamera = nullptr;
}

// Alpha testing is on only while blending is on and the function is something other than ALWAYS.
// Both setters have to work this out again, since either may come last.
TEST_F(StateCacheTest, AlphaTestFunctionDrivesTheAlphaTestWhileBlending) {
  D3D8RenderStateSetByEngineState(kEngineStateVertexAlphaEnable, V(1));
  EXPECT_EQ(Wanted(D3DRS_ALPHABLENDENABLE), 1u);
  EXPECT_EQ(Wanted(D3DRS_ALPHATESTENABLE), 1u);  // GREATER is not ALWAYS
  D3D8RenderStateSetByEngineState(kEngineStateAlphaTestFunction, V(D3DCMP_ALWAYS));
  EXPECT_EQ(Wanted(D3DRS_ALPHATESTENABLE), 0u);
  EXPECT_EQ(Wanted(D3DRS_ALPHAFUNC), static_cast<uint32_t>(D3DCMP_ALWAYS));
  D3D8RenderStateSetByEngineState(kEngineStateVertexAlphaEnable, V(0));
  EXPECT_EQ(Wanted(D3DRS_ALPHABLENDENABLE), 0u);
  D3D8RenderStateSetByEngineState(kEngineStateAlphaTestFunction, V(D3DCMP_LESS));
  EXPECT_EQ(Wanted(D3DRS_ALPHATESTENABLE), 0u);  // not blending: left off
  // LESS was stored while blending was off; turning blending on must now bring the test on with
  // it.
  D3D8RenderStateSetByEngineState(kEngineStateVertexAlphaEnable, V(1));
  EXPECT_EQ(Wanted(D3DRS_ALPHATESTENABLE), 1u);
}

TEST_F(StateCacheTest, PrimitiveCounts) {
  struct Row {
    D3DPRIMITIVETYPE type;
    UINT count;
    bool indexed;
    UINT expected;
  };
  // For 7 vertices: line list 7 / 2 = 3, line strip 7 - 1 = 6, triangle list 7 / 3 = 2, strip and
  // fan 7 - 2 = 5, with leftovers dropped. An indexed point list counts 0. One vertex in a strip
  // also gives 0, where a plain unsigned 1 - 2 would wrap to a huge count.
  const Row rows[] = {
      {D3DPT_LINELIST, 7, false, 3},     {D3DPT_LINESTRIP, 7, false, 6}, {D3DPT_TRIANGLELIST, 7, true, 2},
      {D3DPT_TRIANGLESTRIP, 7, false, 5}, {D3DPT_TRIANGLEFAN, 7, true, 5}, {D3DPT_POINTLIST, 7, false, 7},
      {D3DPT_POINTLIST, 7, true, 0},     {D3DPT_TRIANGLESTRIP, 1, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.type) * 10 + row.indexed);
    EXPECT_EQ(D3D8PrimitiveCount(row.type, row.count, row.indexed), row.expected);
  }
}

TEST_F(StateCacheTest, TransformsAreComparedBitForBit) {
  Log(true);
  D3DMATRIX m;
  for (int i = 0; i < 4; ++i) m.m[i][i] = 2.0f;
  EXPECT_EQ(D3D8SetTransformCached(D3DTS_VIEW, &m), 1);
  // The same matrix again is answered from the cache and still returns 1, so the return value does
  // not tell whether anything was sent.
  EXPECT_EQ(D3D8SetTransformCached(D3DTS_VIEW, &m), 1);
  EXPECT_EQ(Calls("SetTransform"), 1u);
  D3DMATRIX negativeZero = m;
  // Only the sign bit differs, which a float comparison would miss; the cache counts it as a
  // change and sends the matrix.
  negativeZero.m[0][1] = -0.0f;  // equal as a float, not as bits
  EXPECT_EQ(D3D8SetTransformCached(D3DTS_VIEW, &negativeZero), 1);
  EXPECT_EQ(Calls("SetTransform"), 2u);
  D3DMATRIX back;
  D3D8GetTransform(D3DTS_VIEW, &back);
  EXPECT_EQ(std::memcmp(&back, &negativeZero, sizeof back), 0);
  D3D8GetTransform(D3DTS_TEXTURE0, &back);  // never set: the identity
  EXPECT_EQ(back.m[0][0], 1.0f);
  EXPECT_EQ(back.m[3][3], 1.0f);
  EXPECT_EQ(back.m[0][1], 0.0f);
}

TEST_F(StateCacheTest, IdentityWorldIsSentOnlyWhenTheWorldIsNotTheIdentity) {
  Log(true);
  EXPECT_TRUE(D3D8WorldIsIdentity());
  // A null matrix asks for the identity, which the world already is after the start, so nothing
  // goes out.
  EXPECT_EQ(D3D8SetWorldMatrix(nullptr), 1);
  EXPECT_EQ(Calls("SetTransform"), 0u);
  Matrix moved = MatrixIdentityValue();
  // The flags copied from the identity have to be cleared, or the matrix would still be flagged as
  // the identity in spite of its new position.
  moved.flags = 0;
  moved.pos = {1.0f, 2.0f, 3.0f};
  EXPECT_EQ(D3D8SetWorldMatrix(&moved), 1);
  EXPECT_FALSE(D3D8WorldIsIdentity());
  D3DMATRIX world;
  // The position lands in the fourth row, as Direct3D's row vectors need, and the fourth column is
  // filled with 0, 0, 0, 1.
  D3D8GetTransform(D3DTS_WORLD, &world);
  EXPECT_EQ(world.m[3][0], 1.0f);
  EXPECT_EQ(world.m[3][2], 3.0f);
  EXPECT_EQ(world.m[3][3], 1.0f);
  EXPECT_EQ(world.m[0][3], 0.0f);
  EXPECT_EQ(D3D8SetWorldMatrix(&moved), 1);
  EXPECT_EQ(Calls("SetTransform"), 1u);
  const Matrix identity = MatrixIdentityValue();  // flagged identity
  // The flagged identity is sent once, as the second transform; the null that follows finds the
  // identity in place and adds no call.
  EXPECT_EQ(D3D8SetWorldMatrix(&identity), 1);
  EXPECT_EQ(D3D8SetWorldMatrix(nullptr), 1);
  EXPECT_EQ(Calls("SetTransform"), 2u);
  EXPECT_TRUE(D3D8WorldIsIdentity());
}

TEST_F(StateCacheTest, MaterialFromColourAndSurface) {
  // The ambient light is multiplied into the material, so it must be set before the materials are
  // worked out.
  D3D8SetAmbientColour({0.5f, 0.25f, 1.0f, 1.0f});
  struct Row {
    uint8_t colour[4];
    D3D8SurfaceProperties surface;
    bool modulate;
    D3DCOLORVALUE diffuse, ambient;
  };
  // This is 1 / 255 as a float, so the expected values carry the same rounding as the result.
  const float k = 0.003921569f;
  // In the surface the first number scales ambient and the third diffuse. In the last row blue is
  // 51 / 255 = 0.2, giving a diffuse of 0.2 x 0.5 = 0.1 and an ambient of 0.2 x 1 x 1 = 0.2. Alpha
  // is 102 / 255 = 0.4 in both, as no coefficient touches it.
  const Row rows[] = {
      // No modulation: (d, d, d, 1), ambient light times the coefficient.
      {{10, 20, 30, 40}, {0.5f, 0.0f, 0.75f}, false, {0.75f, 0.75f, 0.75f, 1.0f}, {0.25f, 0.125f, 0.5f, 1.0f}},
      // Opaque white counts as no modulation; coefficient 1 keeps the light.
      {{255, 255, 255, 255}, {1.0f, 0.0f, 1.0f}, true, {1.0f, 1.0f, 1.0f, 1.0f}, {0.5f, 0.25f, 1.0f, 1.0f}},
      // Modulation: c = byte x 1/255.
      {{255, 0, 51, 102},
       {1.0f, 0.0f, 0.5f},
       true,
       {255 * k * 0.5f, 0.0f, 51 * k * 0.5f, 102 * k},
       {255 * k * 0.5f * 1.0f, 0.0f, 51 * k * 1.0f * 1.0f, 102 * k}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.colour[0] * 1000 + row.modulate);
    ASSERT_EQ(D3D8SetMaterialCached(row.colour, row.surface, row.modulate), 1);
    const D3DMATERIAL8& m = D3D8CachedMaterial();
    EXPECT_FLOAT_EQ(m.Diffuse.r, row.diffuse.r);
    EXPECT_FLOAT_EQ(m.Diffuse.g, row.diffuse.g);
    EXPECT_FLOAT_EQ(m.Diffuse.b, row.diffuse.b);
    EXPECT_FLOAT_EQ(m.Diffuse.a, row.diffuse.a);
    EXPECT_FLOAT_EQ(m.Ambient.r, row.ambient.r);
    EXPECT_FLOAT_EQ(m.Ambient.g, row.ambient.g);
    EXPECT_FLOAT_EQ(m.Ambient.b, row.ambient.b);
    EXPECT_FLOAT_EQ(m.Ambient.a, row.ambient.a);
    EXPECT_EQ(m.Specular.r, 0.0f);
    EXPECT_EQ(m.Power, 0.0f);
  }
  Log(true);
  // The same colour, surface and ambient light as in the last row give an equal material, so the
  // device hears nothing.
  ASSERT_EQ(D3D8SetMaterialCached(rows[2].colour, rows[2].surface, true), 1);
  EXPECT_EQ(Calls("SetMaterial"), 0u);
  D3D8SetAmbientColour({0.0f, 0.0f, 0.0f, 1.0f});
}

TEST_F(StateCacheTest, LightEqualityByType) {
  D3DLIGHT8 point;
  point.Type = D3DLIGHT_POINT;
  point.Diffuse = {1, 1, 1, 1};
  point.Position = {1, 2, 3};
  point.Range = 10;
  // The spot and the directional light start as copies of the point light, and each row then
  // changes one field, so a mismatch can be traced to that field.
  D3DLIGHT8 spot = point;
  spot.Type = D3DLIGHT_SPOT;
  spot.Direction = {0, 0, 1};
  spot.Theta = 0.5f;
  spot.Phi = 1.0f;
  D3DLIGHT8 directional = point;
  directional.Type = D3DLIGHT_DIRECTIONAL;
  directional.Direction = {0, -1, 0};
  struct Row {
    const char* name;
    D3DLIGHT8 base;
    void (*change)(D3DLIGHT8*);
    bool equal;
  };
  const Row rows[] = {
      {"point position", point, [](D3DLIGHT8* l) { l->Position.x = 9; }, false},
      {"point range", point, [](D3DLIGHT8* l) { l->Range = 11; }, false},
      {"point direction ignored", point, [](D3DLIGHT8* l) { l->Direction.x = 9; }, true},
      {"point diffuse", point, [](D3DLIGHT8* l) { l->Diffuse.g = 0.5f; }, false},
      {"spot theta", spot, [](D3DLIGHT8* l) { l->Theta = 0.25f; }, false},
      {"spot phi", spot, [](D3DLIGHT8* l) { l->Phi = 0.25f; }, false},
      {"spot direction", spot, [](D3DLIGHT8* l) { l->Direction.y = 1; }, false},
      {"directional direction", directional, [](D3DLIGHT8* l) { l->Direction.z = 1; }, false},
      {"directional position ignored", directional, [](D3DLIGHT8* l) { l->Position.x = 9; }, true},
      {"type", point, [](D3DLIGHT8* l) { l->Type = D3DLIGHT_SPOT; }, false},
  };
  // A field counts only if the light's type uses it: a point light has no direction and a
  // directional one no position, so changing those must not cause a new send.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    D3DLIGHT8 changed = row.base;
    row.change(&changed);
    EXPECT_EQ(D3D8LightRecordEqual(row.base, changed), row.equal);
  }
}

TEST_F(StateCacheTest, LightsAreSentOnChangeAndGrowTheCache) {
  Log(true);
  D3DLIGHT8 light;
  light.Diffuse = {1, 1, 1, 1};
  light.Direction = {0, -1, 0};
  // Enabling a light that has no record yet still returns 1.
  EXPECT_EQ(D3D8LightEnableCached(2, TRUE), 1);  // beyond the cache: nothing
  EXPECT_EQ(D3D8SetLightCached(2, light), 1);
  EXPECT_EQ(D3D8SetLightCached(2, light), 1);
  // Setting light 2 also made records for the lights before it. Record 0 is empty and so differs
  // from the light, which makes this the second SetLight; the repeat for light 2 was not sent.
  EXPECT_EQ(D3D8SetLightCached(0, light), 1);  // new records start empty
  EXPECT_EQ(Calls("SetLight"), 2u);
  EXPECT_EQ(D3D8LightEnableCached(2, TRUE), 1);
  EXPECT_EQ(D3D8LightEnableCached(2, TRUE), 1);
  // Of three enable calls one goes out: the first came before the record existed and the last
  // changed nothing.
  EXPECT_EQ(Calls("LightEnable"), 1u);
}

TEST_F(StateCacheTest, StreamAndIndexCachesTakeNewValuesEvenOnFailure) {
  Log(true);
  EXPECT_EQ(D3D8SetStreamSourceCached(0, nullptr, 28), 1);
  EXPECT_EQ(D3D8SetStreamSourceCached(0, nullptr, 28), 1);
  EXPECT_EQ(Calls("SetStreamSource"), 1u);
  // Stream 9 does not exist: the device refuses, the cache keeps it anyway.
  EXPECT_EQ(D3D8SetStreamSourceCached(9, nullptr, 32), 0);
  // The repeat returns 1 although the device never took the stream: it matches the cached value,
  // so the device is not asked again and the count stays at 2.
  EXPECT_EQ(D3D8SetStreamSourceCached(9, nullptr, 32), 1);
  EXPECT_EQ(Calls("SetStreamSource"), 2u);
  // Tells the fixture to expect the one call the device refused.
  expectedInvalid = 1;
}

TEST_F(StateCacheTest, FrustumTests) {
  Camera camera;
  // A box from -1 to 1 on every axis: planes with outward normals.
  const Vector3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int i = 0; i < 6; ++i) {
    camera.frustumPlanes[i].plane.normal = normals[i];
    camera.frustumPlanes[i].plane.distance = 1.0f;
    // The three indices follow the sign of the normal on each axis, with zero counted as positive,
    // so they have to be filled in together with the plane.
    camera.frustumPlanes[i].closestX = normals[i].x < 0 ? 0 : 1;
    camera.frustumPlanes[i].closestY = normals[i].y < 0 ? 0 : 1;
    camera.frustumPlanes[i].closestZ = normals[i].z < 0 ? 0 : 1;
  }
  struct SphereRow {
    Vector3 centre;
    float radius;
    int32_t expected;
  };
  // 1 means wholly inside; crossing a plane and lying outside both give 0. The second sphere
  // reaches 0.6 + 0.5 = 1.1, past the plane at 1, so it already counts as 0.
  const SphereRow spheres[] = {{{0, 0, 0}, 0.5f, 1}, {{0.6f, 0, 0}, 0.5f, 0}, {{5, 0, 0}, 0.5f, 0}};
  for (const SphereRow& row : spheres) {
    SCOPED_TRACE(row.centre.x);
    Sphere sphere;
    sphere.center = row.centre;
    sphere.radius = row.radius;
    EXPECT_EQ(FrustumTestSphere(&camera, &sphere), row.expected);
  }
  struct BoxRow {
    Vector3 inf, sup;
    int32_t expected;
  };
  // Boxes follow the same rule: the second runs from 0.5 to 1.5 on x and crosses the plane at 1,
  // so it gives 0 just as the one fully outside does.
  const BoxRow boxes[] = {{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 1},
                          {{0.5f, 0, 0}, {1.5f, 0.5f, 0.5f}, 0},
                          {{3, 3, 3}, {4, 4, 4}, 0}};
  for (const BoxRow& row : boxes) {
    SCOPED_TRACE(row.sup.x);
    BoundingBox box;
    box.inf = row.inf;
    box.sup = row.sup;
    EXPECT_EQ(FrustumTestBox(&camera, &box), row.expected);
  }
}

}  // namespace
}  // namespace d3d8test

// Engine lights as Direct3D lights: indexes and their reuse, the ambient
// sum, local lights by reach, the enable rule and its limit.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/plugin_registry.h"
#include "engine/d3d8/d3d8_lighting.h"
#include "engine/core/matrix.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "tests/engine_d3d8/scene_fixture.h"

namespace d3d8test {
namespace {

// Checks how scene lights turn into Direct3D 8 lights by watching the logged device calls, the
// cached render states and the pixels drawn. A test adds its lights and triangles, opens a frame,
// runs the lighting setup and compares. Light indexes carry over from one setup to the next, so
// several tests depend on the order in which lights are set up and destroyed. The derived pixel
// fixture renders a whole triangle and reads the middle of the view.
class LightTest : public SceneTest {
 protected:
  Atomic* LitAtomic(Vertex at) {
    return AddAtomic(
        MakeGeometry({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}}, {0, 1, 2}, kGeometryLight | kGeometryNormals), at);
  }
  int32_t Index(Light* light) { return D3D8LightGetExtension(light)->index; }
  uint32_t Wanted(D3DRENDERSTATETYPE state) {
    uint32_t value = 0;
    D3D8RenderStateGet(state, &value);
    return value;
  }
  // The LightEnable calls logged, as index * 2 + enable.
  std::vector<uint64_t> Enables() {
    std::vector<uint64_t> out;
    // Order is kept, so comparing with this list also checks the sequence. Enabling light 0 gives
    // 1, disabling it gives 0, and enabling light 7 gives 15.
    for (const hooks::CallRecord& call : hooks::CallLog())
      if (std::strcmp(call.method, "LightEnable") == 0) out.push_back(call.a * 2 + call.b);
    return out;
  }
};

TEST_F(LightTest, LightExtensionStartsWithItsDefaults) {
  Light* light = AddLight(kLightPoint, 1, 1, 1);
  const D3D8LightExtension* ext = D3D8LightGetExtension(light);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->index, -1);
  EXPECT_EQ(ext->constantAttenuation, 1.0f);
  EXPECT_EQ(ext->linearAttenuation, 0.0f);
  EXPECT_EQ(ext->quadraticAttenuation, 5.0f);
}

TEST_F(LightTest, LightAmbientOnlyLightsWithoutDirect3DLights) {
  AddLight(kLightAmbient, 0.25f, 0.5f, 0.125f);
  AddLight(kLightAmbient, 0.25f, 0.25f, 0.25f);
  Atomic* atomic = LitAtomic({0, 0, 5});
  BeginFrame();
  Log(true);
  D3D8AtomicLightingSetup(atomic);
  EXPECT_EQ(Calls("LightEnable"), 0u);
  EXPECT_EQ(Calls("SetLight"), 0u);
  EXPECT_EQ(Wanted(D3DRS_LIGHTING), 1u);
  // The render state is full white although the lights add up to less; the sum itself is read from
  // D3D8LightingAmbientColour. Its parts are exact in binary (0.25 + 0.25, 0.5 + 0.25, 0.125 +
  // 0.25), so the channels are compared without a tolerance.
  EXPECT_EQ(Wanted(D3DRS_AMBIENT), 0xFFFFFFFFu);
  const D3DCOLORVALUE& ambient = D3D8LightingAmbientColour();
  EXPECT_EQ(ambient.r, 0.5f);
  EXPECT_EQ(ambient.g, 0.75f);
  EXPECT_EQ(ambient.b, 0.375f);
  EXPECT_EQ(ambient.a, 1.0f);
  EndFrame();
}

TEST_F(LightTest, LightNoneTurnsLightingOffAndAmbientBlack) {
  struct Row {
    const char* what;
    uint32_t format;
    bool light;
  };
  // The row without lights must come first: the directional light added by the second row stays in
  // the world.
  const Row rows[] = {
      {"no lights in the world", kGeometryLight | kGeometryNormals, false},
      {"geometry not lit", kGeometryNormals, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Light* light = row.light ? AddLight(kLightDirectional, 1, 1, 1) : nullptr;
    Atomic* atomic = AddAtomic(MakeGeometry({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}}, {0, 1, 2}, row.format));
    BeginFrame();
    Log(true);
    D3D8AtomicLightingSetup(atomic);
    EXPECT_EQ(Wanted(D3DRS_LIGHTING), 0u);
    EXPECT_EQ(Calls("LightEnable"), 0u);
    EndFrame();
    (void)light;
  }
}

TEST_F(LightTest, LightDirectionalNeedsNormals) {
  Light* light = AddLight(kLightDirectional, 1, 1, 1);
  // Lit geometry without normals: the only light cannot shade it, so lighting goes off and the
  // light is not even given an index. The next triangle has normals, and the same light then takes
  // index 0.
  Atomic* flat = AddAtomic(MakeGeometry({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}}, {0, 1, 2}, kGeometryLight));
  Atomic* lit = LitAtomic({0, 0, 5});
  BeginFrame();
  Log(true);
  D3D8AtomicLightingSetup(flat);
  EXPECT_EQ(Wanted(D3DRS_LIGHTING), 0u);
  EXPECT_EQ(Index(light), -1);
  D3D8AtomicLightingSetup(lit);
  EXPECT_EQ(Index(light), 0);
  EXPECT_EQ(Enables(), std::vector<uint64_t>{1});
  EXPECT_EQ(Wanted(D3DRS_LIGHTING), 1u);
  EXPECT_EQ(Wanted(D3DRS_AMBIENT), 0xFFFFFFFFu);
  EndFrame();
}

// A point light of radius 2 at (0, 0, 5) reaches the triangle there (radius
// sqrt 2) but not the one at (0, 0, 20): the second keeps only the ambient
// light, and the light enabled for the first is disabled for it.
TEST_F(LightTest, LightLocalOutOfReachIsNotEnabledAndThePreviousIsDisabled) {
  AddLight(kLightAmbient, 0.1f, 0.1f, 0.1f);
  Light* point = AddLight(kLightPoint, 1, 1, 1, {0, 0, 5});
  point->radius = 2.0f;
  Atomic* near = LitAtomic({0, 0, 5.5f});
  // 15 units from the light, against a combined reach of 2 + 1.41 = 3.41; the near triangle is
  // only 0.5 away.
  Atomic* far = LitAtomic({0, 0, 20});
  BeginFrame();
  Log(true);
  D3D8AtomicLightingSetup(near);
  ASSERT_EQ(Index(point), 0);
  EXPECT_EQ(Enables(), std::vector<uint64_t>{1});
  // Leaves only the second setup's calls to count. The single entry 0 is light 0 being disabled,
  // and lighting itself stays on for the ambient light.
  hooks::ClearCallLog();
  D3D8AtomicLightingSetup(far);
  EXPECT_EQ(Enables(), std::vector<uint64_t>{0});
  EXPECT_EQ(Calls("SetLight"), 0u);
  EXPECT_EQ(Wanted(D3DRS_LIGHTING), 1u);
  EndFrame();
}

TEST_F(LightTest, LightLocalSetsRangeAttenuationAndCones) {
  struct Row {
    uint8_t type;
    float radius;
    float cone;  // the cone value: minus the cosine of the half-angle
    int32_t set;
    float theta, phi;
  };
  const float pi = 3.14159265358979323846f;
  // Direct3D takes full cone angles, twice the half-angle: a cone value of -0.5 is acos(0.5) = 60
  // degrees, so phi is 120 degrees or 2 pi / 3. The soft spot differs from the hard one only in
  // its theta of 0. A NaN radius is listed because it fails every ordered comparison, so a plain
  // test for radius <= 0 would let it through.
  const Row rows[] = {
      {kLightPoint, 4.0f, 0.0f, 1, 0.0f, 0.0f},
      {kLightSpot, 4.0f, -0.5f, 1, 2 * pi / 3, 2 * pi / 3},    // half-angle 60 degrees
      // Half-angle 120 degrees: the cone is cut to the half space, theta
      // just inside it.
      {kLightSpot, 4.0f, 0.5f, 1, pi - 0.001f, pi},
      {kLightSpot, 4.0f, 0.0f, 1, pi - 0.001f, pi},  // 90 degrees: phi exactly pi
      {kLightSoftSpot, 4.0f, -0.5f, 1, 0.0f, 2 * pi / 3},
      {kLightPoint, 0.0f, 0.0f, 0, 0, 0},
      {kLightPoint, std::nanf(""), 0.0f, 0, 0, 0},
  };
  BeginFrame();
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.type) * 1000 + row.cone * 10);
    Light* light = AddLight(row.type, 0.5f, 0.25f, 1.0f, {1, 2, 3});
    light->radius = row.radius;
    light->coneValue = row.cone;
    FrameGetWorldMatrix(light->object.frame);
    EXPECT_EQ(D3D8LocalLightSetup(light), row.set);
    if (row.set == 0) continue;
    D3DLIGHT8 got;
    ASSERT_EQ(D3D8Device->GetLight(static_cast<DWORD>(Index(light)), &got), D3D_OK);
    EXPECT_EQ(got.Type, row.type == kLightPoint ? D3DLIGHT_POINT : D3DLIGHT_SPOT);
    EXPECT_EQ(got.Range, 4.0f);
    EXPECT_EQ(got.Attenuation0, 1.0f);
    EXPECT_EQ(got.Attenuation1, 0.0f);
    // The default quadratic factor 5 is divided by the radius squared, 4 x 4 = 16.
    EXPECT_EQ(got.Attenuation2, 5.0f / 16.0f);
    EXPECT_EQ(got.Position.x, 1.0f);
    EXPECT_EQ(got.Position.z, 3.0f);
    EXPECT_EQ(got.Diffuse.g, 0.25f);
    EXPECT_NEAR(got.Theta, row.theta, 1e-5);
    EXPECT_NEAR(got.Phi, row.phi, 1e-5);
  }
  D3D8LightsEnable(false);
  EndFrame();
}

TEST_F(LightTest, LightDestroyedIndexIsReused) {
  Light* a = AddLight(kLightDirectional, 1, 1, 1);
  Light* b = AddLight(kLightDirectional, 1, 1, 1);
  BeginFrame();
  D3D8DirectionalLightSetup(a);
  D3D8DirectionalLightSetup(b);
  EXPECT_EQ(Index(a), 0);
  EXPECT_EQ(Index(b), 1);
  // The lights are set up directly here, not through D3D8AtomicLightingSetup, so the test itself
  // makes the enable call that follows them.
  D3D8LightsEnable(true);
  EndFrame();
  WorldRemoveLight(world, a);
  ::Frame* frame = a->object.frame;
  // The frame pointer is saved before this call because it is read through the light. The
  // fixture's list must drop the light as well, or it would keep a dangling pointer.
  LightDestroy(a);
  FrameDestroy(frame);
  lights.erase(lights.begin());
  Light* c = AddLight(kLightDirectional, 1, 1, 1);
  Light* d = AddLight(kLightDirectional, 1, 1, 1);
  BeginFrame();
  D3D8DirectionalLightSetup(c);
  D3D8DirectionalLightSetup(d);
  EXPECT_EQ(Index(c), 0);
  // b still holds 1, so after the freed 0 the next unused index is 2.
  EXPECT_EQ(Index(d), 2);
  D3D8LightsEnable(true);
  EndFrame();
}

// A copy of a light is a light of its own: it takes no index from its
// source, so destroying both frees the index once, and the next two lights
// get two different indexes.
TEST_F(LightTest, LightClonedTakesItsOwnIndex) {
  Light* source = AddLight(kLightDirectional, 1, 1, 1);
  // Moved off its default of 0, so that the copy shows whether it took the source's value.
  D3D8LightGetExtension(source)->linearAttenuation = 3.0f;
  BeginFrame();
  D3D8DirectionalLightSetup(source);
  D3D8LightsEnable(true);
  EndFrame();
  ASSERT_EQ(Index(source), 0);
  Light* copy = LightCreate(kLightDirectional);
  ASSERT_NE(PluginRegistryCopyObject(LightGetRegistry(), copy, source), nullptr);
  EXPECT_EQ(Index(copy), -1);
  EXPECT_EQ(D3D8LightGetExtension(copy)->linearAttenuation, 3.0f);
  LightDestroy(copy);
  WorldRemoveLight(world, source);
  ::Frame* frame = source->object.frame;
  LightDestroy(source);
  FrameDestroy(frame);
  lights.clear();
  Light* x = AddLight(kLightDirectional, 1, 1, 1);
  Light* y = AddLight(kLightDirectional, 1, 1, 1);
  BeginFrame();
  D3D8DirectionalLightSetup(x);
  D3D8DirectionalLightSetup(y);
  // Had both destructions released index 0, it could be handed out twice and x and y would share
  // it.
  EXPECT_NE(Index(x), Index(y));
  D3D8LightsEnable(true);
  EndFrame();
}

TEST_F(LightTest, LightTenOnADeviceOfEightEnablesEight) {
  for (int i = 0; i < 10; ++i) AddLight(kLightDirectional, 0.1f, 0.1f, 0.1f);
  Atomic* atomic = LitAtomic({0, 0, 5});
  BeginFrame();
  Log(true);
  D3D8AtomicLightingSetup(atomic);
  EXPECT_EQ(Calls("SetLight"), 10u);
  // Indexes 0 to 7, each enabled; the lights at 8 and 9 are sent to the device but stay off.
  EXPECT_EQ(Enables(), (std::vector<uint64_t>{1, 3, 5, 7, 9, 11, 13, 15}));
  EndFrame();
}

// A white lit triangle facing the camera (normals (0, 0, -1)) under one
// light, read at the centre of the view.
class LightPixelTest : public LightTest {
 protected:
  uint32_t Centre() {
    Atomic* atomic = LitAtomic({0, 0, 5});
    // The blue background matches none of the expected pixels, so a triangle that was not drawn
    // cannot pass. The render is checked with EXPECT because ASSERT only works in functions that
    // return void.
    BeginFrame(0x0000FF);
    EXPECT_NE(AtomicDefaultRender(atomic), nullptr);
    EndFrame();
    return Pixel(kWidth / 2, kHeight / 2);
  }
};

TEST_F(LightPixelTest, LightAmbientOnlyGivesTheMaterialItsAmbient) {
  AddLight(kLightAmbient, 0.4f, 0.4f, 0.4f);
  EXPECT_EQ(Centre(), 0x666666u);  // 0.4 x 255 = 102
}

TEST_F(LightPixelTest, LightDirectionalByItsAngleToTheNormal) {
  struct Row {
    float degrees;  // the light's turn about y from shining along +z
    uint32_t pixel;
  };
  const Row rows[] = {
      {0.0f, 0xCCCCCCu},   // 0.8 x 255 = 204
      {60.0f, 0x666666u},  // 0.8 x cos 60 = 0.4: 102
      {-60.0f, 0x666666u},
      {120.0f, 0x000000u},  // from behind: nothing
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.degrees);
    Light* light = AddLight(kLightDirectional, 0.8f, 0.8f, 0.8f);
    const Vector3 axis{0.0f, 1.0f, 0.0f};
    FrameRotate(light->object.frame, &axis, row.degrees, kCombineReplace);
    EXPECT_EQ(Centre(), row.pixel);
    // Each row needs an empty scene: a light left behind would add to the next row's sum.
    WorldRemoveLight(world, light);
    ::Frame* frame = light->object.frame;
    LightDestroy(light);
    FrameDestroy(frame);
    lights.clear();
    WorldRemoveClump(world, clumps.back());
    ClumpDestroy(clumps.back());
    clumps.clear();
  }
}

}  // namespace
}  // namespace d3d8test

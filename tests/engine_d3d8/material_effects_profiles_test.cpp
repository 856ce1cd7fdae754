// The material effects' shader paths against their passes: one scene per
// effect drawn on profile A (pixel shaders of version 1.0) and on profile
// B (none, so the same effect in separate passes) gives the same picture;
// the six shaders made at the open stay on the driver's list, so that a
// lost device makes them again and the pictures do not change; the close
// deletes them.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/plugins/material_effects/d3d8_material_effects.h"
#include "engine/world/material.h"
#include "engine/world/plugins/material_effects/material_effects.h"
#include "engine/world/plugins/plugin_attach.h"
#include "tests/engine_d3d8/scene_fixture.h"

namespace {

namespace hooks = platform::d3d8;

using Texels = std::vector<uint32_t>;  // 0xAARRGGBB, top row first

unsigned CallsWith(const char* method, uint64_t a) {
  unsigned n = 0;
  for (const auto& c : hooks::CallLog()) n += std::strcmp(c.method, method) == 0 && c.a == a ? 1 : 0;
  return n;
}

class ShaderProfiles : public d3d8test::SceneTest {
 protected:
  ShaderProfiles() { attachModules = EngineAttachPlugins; }
  void TearDown() override {
    ReleaseScene();
    d3d8test::SceneTest::TearDown();
    MaterialEffectsSetDriverSeam(nullptr);
  }
  void ReleaseScene() {
    if (world != nullptr) {
      for (Clump* clump : clumps) {
        WorldRemoveClump(world, clump);
        ClumpDestroy(clump);
      }
      clumps.clear();
    }
    TextureDictionarySetCurrent(nullptr);
    for (Texture* t : textures_) TextureDestroy(t);
    textures_.clear();
    if (dictionary_ != nullptr) TextureDictionaryDestroy(dictionary_);
    dictionary_ = nullptr;
  }
  // The engine anew under `p`, on a 32-bit desktop whatever the profile
  // would choose, so that both pictures are read at the same depth.
  void Restart(hooks::Profile p) {
    ReleaseScene();
    CloseScene();
    StopEngine();
    hooks::SetProfile(p);
    D3DDISPLAYMODE desktop;
    desktop.Width = 1024;
    desktop.Height = 768;
    desktop.RefreshRate = 60;
    desktop.Format = D3DFMT_X8R8G8B8;
    hooks::SetDesktopMode(desktop);
    StartWorldEngine();
    OpenScene();
  }

  Texture* MakeTexture(int size, const Texels& texels) {
    Image* image = ImageCreate(size, size, 32);
    ImageAllocatePixels(image);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const uint32_t t = texels[static_cast<size_t>(y * size + x)];
        const uint8_t rgba[4] = {uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t), uint8_t(t >> 24)};
        std::memcpy(image->pixels + y * image->stride + 4 * x, rgba, 4);
      }
    int32_t width = 0, height = 0, depth = 0;
    uint32_t flags = 0;
    EXPECT_NE(ImageFindRasterFormat(image, kRasterTexture, &width, &height, &depth, &flags), nullptr);
    Raster* raster = RasterCreate(width, height, depth, flags);
    EXPECT_NE(raster, nullptr);
    EXPECT_NE(RasterSetFromImage(raster, image), nullptr);
    ImageDestroy(image);
    Texture* texture = TextureCreate(raster);
    TextureSetName(texture, ("t" + std::to_string(textures_.size())).c_str());
    textures_.push_back(texture);
    return texture;
  }

  // A square of 4 x 4 units 5 in front of the camera, prelit white, with
  // normals to the camera; its coordinates are its x and y (the textures
  // repeat four times across). The effect set up by `setUp`.
  Atomic* Square(uint32_t effect, uint32_t format) {
    MaterialColor white;
    white.red = white.green = white.blue = white.alpha = 255;
    Geometry* g = MakeGeometry({{-2, -2, 0}, {-2, 2, 0}, {2, 2, 0}, {2, -2, 0}}, {0, 1, 2, 0, 2, 3}, format, white,
                               white);
    Atomic* atomic = AddAtomic(g, {0, 0, 5});
    EXPECT_NE(MaterialEffectsSetEffect(atomic->geometry->materials.materials[0], effect), nullptr);
    EXPECT_EQ(MaterialEffectsAtomicEnable(atomic), atomic);
    return atomic;
  }

  std::vector<uint32_t> Draw(Atomic* atomic) {
    BeginFrame(0x000000);
    EXPECT_NE(AtomicDefaultRender(atomic), nullptr);
    EndFrame();
    return Pixels();
  }

  TextureDictionary* dictionary_ = nullptr;
  std::vector<Texture*> textures_;
};

// A 4 x 4 base of four colours; heights (grey) from `low` up; an
// environment whose alpha runs over its texels, or opaque.
Texels Base() {
  Texels t(16);
  const uint32_t colours[4] = {0xFFC8825A, 0xFF3C78C8, 0xFF50B450, 0xFFE6D2A0};
  for (int i = 0; i < 16; ++i) t[size_t(i)] = colours[(i / 4 + i % 4) % 4];
  return t;
}
Texels Heights(int low) {
  Texels t(16);
  for (int i = 0; i < 16; ++i) {
    const uint32_t h = uint32_t(low + (255 - low) * ((i * 7) % 16) / 15);
    t[size_t(i)] = 0xFF000000u | h << 16 | h << 8 | h;
  }
  return t;
}
Texels Environment(bool alpha) {
  Texels t(16);
  for (int i = 0; i < 16; ++i) {
    const uint32_t a = alpha ? uint32_t(40 + i * 12) : 255u;
    t[size_t(i)] = a << 24 | uint32_t(60 + i * 10) << 16 | uint32_t(200 - i * 8) << 8 | uint32_t(90 + i * 6);
  }
  return t;
}

struct EffectCase {
  const char* what;
  uint32_t effect;
  bool base;
  int bumpLow;       // -1: no bump texture
  int environment;   // -1: none, 0 opaque, 1 with alpha
  uint32_t frameBufferAlpha;
  int shader;        // the one profile A draws with
};

TEST_F(ShaderProfiles, EachEffectGivesTheSamePictureWithShadersAndInPasses) {
  // Full strength: the passes weight an added environment by the
  // coefficient twice (the texture factor and the blend), the shaders once.
  // Heights from a half up keep the frame-buffer-alpha shaders' weight
  // (the sum of both heights) at one, as the passes have it.
  const EffectCase cases[] = {
      {"an environment with alpha over a base", kEffectEnvironmentMap, true, -1, 1, 1, kEnvOverBaseShader},
      {"an environment with alpha alone", kEffectEnvironmentMap, false, -1, 1, 1, kEnvAloneShader},
      {"a bump", kEffectBumpMap, true, 0, -1, 0, kBumpShader},
      {"a bump then an environment", kEffectBumpEnvironmentMap, true, 0, 1, 0, kBumpEnvShader},
      {"a bump then an environment with alpha, by the frame buffer's alpha", kEffectBumpEnvironmentMap, true, 128,
       1, 1, kBumpEnvFbAlphaShader},
      {"a bump then an opaque environment, by the frame buffer's alpha", kEffectBumpEnvironmentMap, true, 128, 0, 1,
       kBumpEnvSurfaceAlphaShader},
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> pictures[2];
    const hooks::Profile profiles[2] = {hooks::Profile::kA, hooks::Profile::kB};
    for (int p = 0; p < 2; ++p) {
      Restart(profiles[p]);
      dictionary_ = TextureDictionaryCreate();
      TextureDictionarySetCurrent(dictionary_);
      const uint32_t format = (c.base ? uint32_t(kGeometryTextured) : 0u) | kGeometryPrelit | kGeometryNormals;
      Atomic* atomic = Square(c.effect, format);
      Material* m = atomic->geometry->materials.materials[0];
      if (c.base) MaterialSetTexture(m, MakeTexture(4, Base()));
      MaterialEffectsRecord* record = MaterialEffectsGetRecord(m);
      if (c.bumpLow >= 0) {
        ASSERT_NE(MaterialEffectsSetBumpTexture(m, MakeTexture(4, Heights(c.bumpLow))), nullptr);
        record->passes[0].bump.coefficient = 2.0f;
      }
      if (c.environment >= 0) {
        MaterialEffectsSetEnvironmentTexture(m, MakeTexture(4, Environment(c.environment == 1)));
        EnvironmentMapPass& env = record->passes[c.effect == kEffectEnvironmentMap ? 0 : 1].environment;
        env.coefficient = 1.0f;
        env.frameBufferAlpha = c.frameBufferAlpha;
      }
      Log(true);
      pictures[p] = Draw(atomic);
      const DWORD handle = D3D8MaterialEffectsShaderHandle(c.shader);
      if (p == 0) {
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(CallsWith("SetPixelShader", handle), 1u);
      } else {
        EXPECT_EQ(handle, 0u);
        EXPECT_EQ(Calls("SetPixelShader"), CallsWith("SetPixelShader", 0));
        EXPECT_GE(Calls("DrawIndexedPrimitive"), 2u);
      }
    }
    int worst = 0, lit = 0;
    for (size_t i = 0; i < pictures[0].size(); ++i) {
      lit += pictures[0][i] != 0 ? 1 : 0;
      for (int shift : {16, 8, 0}) {
        const int d = std::abs(int(pictures[0][i] >> shift & 0xFF) - int(pictures[1][i] >> shift & 0xFF));
        if (d > worst) worst = d;
        if (d > 3 && worst == d)
          ADD_FAILURE() << "pixel " << i % kWidth << ", " << i / kWidth << ": " << std::hex << pictures[0][i]
                        << " with shaders, " << pictures[1][i] << " in passes";
      }
    }
    EXPECT_LE(worst, 3);
    EXPECT_GT(lit, 1000) << "the square fills most of the view";
  }
}

// The shaders made at the open are made again by a lost device's recovery,
// and the bump still draws the same picture through them.
TEST_F(ShaderProfiles, ALostDeviceMakesTheShadersAgain) {
  dictionary_ = TextureDictionaryCreate();
  TextureDictionarySetCurrent(dictionary_);
  Atomic* atomic = Square(kEffectBumpMap, kGeometryTextured | kGeometryPrelit | kGeometryNormals);
  Material* m = atomic->geometry->materials.materials[0];
  MaterialSetTexture(m, MakeTexture(4, Base()));
  ASSERT_NE(MaterialEffectsSetBumpTexture(m, MakeTexture(4, Heights(0))), nullptr);
  MaterialEffectsGetRecord(m)->passes[0].bump.coefficient = 2.0f;
  const std::vector<uint32_t> before = Draw(atomic);
  const unsigned translations = hooks::PixelShaderTranslations(D3D8Device);
  EXPECT_EQ(translations, unsigned(kMaterialEffectsShaderCount));
  ASSERT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  hooks::LoseDevice(D3D8Device);
  EXPECT_EQ(CameraBeginUpdate(camera), nullptr);
  CameraEndUpdate(camera);
  hooks::AllowReset(D3D8Device);
  Log(true);
  const std::vector<uint32_t> after = Draw(atomic);
  EXPECT_EQ(Calls("Reset"), 1u);
  EXPECT_EQ(Calls("DeletePixelShader"), unsigned(kMaterialEffectsShaderCount));
  EXPECT_EQ(Calls("CreatePixelShader"), unsigned(kMaterialEffectsShaderCount));
  for (int i = 0; i < kMaterialEffectsShaderCount; ++i) EXPECT_NE(D3D8MaterialEffectsShaderHandle(i), 0u) << i;
  EXPECT_EQ(CallsWith("SetPixelShader", D3D8MaterialEffectsShaderHandle(kBumpShader)), 1u);
  EXPECT_EQ(hooks::PixelShaderTranslations(D3D8Device), translations);  // nothing read twice
  EXPECT_EQ(after, before);
  // The close deletes them, and the engine stops with none left.
  Log(true);
  ReleaseScene();
  CloseScene();
  StopEngine();
  EXPECT_EQ(Calls("DeletePixelShader"), unsigned(kMaterialEffectsShaderCount));
  for (int i = 0; i < kMaterialEffectsShaderCount; ++i) EXPECT_EQ(D3D8MaterialEffectsShaderHandle(i), 0u) << i;
  StartWorldEngine();
  OpenScene();
}

}  // namespace

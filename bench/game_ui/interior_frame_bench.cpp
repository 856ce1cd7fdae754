// One frame of the shop interior, headless at 1024 x 768 on llvmpipe, with
// glFinish in every iteration, against raw OpenGL drawing the same
// triangles in the same context:
// - D3D8: the interior view's draw over the built data tree (the shop's
//   scene, full shelves, eight customers waiting at the counter, the
//   pharmacist at the till) through the engine's Direct3D 8 driver: the
//   scene's world and clumps, the people's sprites, then the product boxes
//   in immediate mode, cleared first;
// - RawGL: the scene's triangles (its world sectors and its clumps' atomics
//   in world space, with their prelit colours and the floor's texture
//   coordinates), the same product boxes and one quad a sprite (person,
//   shadow and icon for each of the nine people, as the sprite batcher
//   stands them), put into GL buffers once and drawn each frame through
//   camera slot 16's view and projection as the driver sends them, with
//   the driver's viewport and culling: a colour-only program for the
//   untextured triangles, a textured one for the rest.
// Both report "samples", the samples that pass the depth test in one
// frame, so that an anchor that misses the view shows at once.
// The data tree is the build's (gamedata); without it both report an error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/gl_program.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/d3d8/d3d8_frames.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "game/stock_list.h"
#include "game_ui/interior_boxes.h"
#include "game_ui/interior_scene.h"
#include "game/zadodor_interior.h"
#include "platform/d3d8/gl.h"
#include "tools/shopview/shop_stage.h"
#include "town/camera_manager.h"

namespace {

struct Software {
  Software() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }
} g_software;

bool StartShop(ShopStage* stage, benchmark::State& state) {
  ShopStageOptions options;
  options.root = GAMEDATA_DIR;
  options.customers = 8;
  std::string error;
  if (!stage->Start(options, &error) || !stage->HasScene()) {
    state.SkipWithError(("the shop does not start: " + error).c_str());
    return false;
  }
  return true;
}

// The samples that pass the depth test while `draw` runs.
template <typename Draw>
double SamplesPassed(Draw draw) {
  GLuint query = 0;
  glGenQueries(1, &query);
  glBeginQuery(GL_SAMPLES_PASSED, query);
  draw();
  glEndQuery(GL_SAMPLES_PASSED);
  GLuint64 samples = 0;
  glGetQueryObjectui64v(query, GL_QUERY_RESULT, &samples);
  glDeleteQueries(1, &query);
  return double(samples);
}

void BM_InteriorFrame_D3D8(benchmark::State& state) {
  ShopStage stage;
  if (!StartShop(&stage, state)) return;
  state.counters["samples"] = SamplesPassed([&stage] { stage.Frame(false); });
  for (auto _ : state) {
    stage.Frame(false);
    glFinish();
  }
}
BENCHMARK(BM_InteriorFrame_D3D8)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------- the anchor

struct Vertex {
  float x, y, z;
  uint8_t colour[4];
  float u, v;
};

void Push(std::vector<Vertex>* out, const Vector3& p, const MaterialColor* c, const TexCoords* t) {
  Vertex v{p.x, p.y, p.z, {255, 255, 255, 255}, 0.0f, 0.0f};
  if (c != nullptr) {
    v.colour[0] = c->red;
    v.colour[1] = c->green;
    v.colour[2] = c->blue;
    v.colour[3] = c->alpha;
  }
  if (t != nullptr) {
    v.u = t->u;
    v.v = t->v;
  }
  out->push_back(v);
}

// The scene's triangles in world space: the world's sectors, then every
// clump's atomics moved by their frames; those with texture coordinates
// go to `textured`, the others to `plain`.
struct SceneLists {
  std::vector<Vertex>* plain;
  std::vector<Vertex>* textured;
  const Matrix* frame;
};

void SceneTriangles(const InteriorScene& scene, std::vector<Vertex>* plain, std::vector<Vertex>* textured) {
  SceneLists lists{plain, textured, nullptr};
  WorldForAllWorldSectors(
      scene.GetWorld(),
      [](WorldSector* s, void* data) -> WorldSector* {
        auto* lists = static_cast<SceneLists*>(data);
        if (s->vertices == nullptr) return s;
        std::vector<Vertex>* out = s->texCoords[0] != nullptr ? lists->textured : lists->plain;
        for (uint16_t t = 0; t < s->numTriangles; ++t)
          for (uint16_t k : s->triangles[t].vertIndex)
            Push(out, s->vertices[k], s->preLitColors != nullptr ? &s->preLitColors[k] : nullptr,
                 s->texCoords[0] != nullptr ? &s->texCoords[0][k] : nullptr);
        return s;
      },
      &lists);
  for (Clump* clump : scene.GetClumps()) {
    lists.frame = FrameGetWorldMatrix(clump->frame);
    ClumpForAllAtomics(
        clump,
        [](Atomic* atomic, void* data) -> Atomic* {
          auto* lists = static_cast<SceneLists*>(data);
          const Geometry* g = atomic->geometry;
          const Vector3* positions = g->morphTargets[0].vertices;
          if (positions == nullptr) return atomic;
          std::vector<Vertex>* out = g->texCoords[0] != nullptr ? lists->textured : lists->plain;
          for (int32_t t = 0; t < g->numTriangles; ++t)
            for (uint16_t k : g->triangles[t].vertIndex) {
              Vector3 p;
              VectorTransformPoint(&p, &positions[k], lists->frame);
              Push(out, p, g->preLitColors != nullptr ? &g->preLitColors[k] : nullptr,
                   g->texCoords[0] != nullptr ? &g->texCoords[0][k] : nullptr);
            }
          return atomic;
        },
        &lists);
  }
}

// The sprites as the batcher stands them at the interior's scale (65
// pixels a unit): person and icon upright, leaning back towards the
// camera's view, the shadow flat on the floor, for every active customer
// and the pharmacist.
void SpriteTriangles(const ZadodorInterior& shop, std::vector<Vertex>* out) {
  const double angle = 0.19444444 * 3.14159265358979323846;
  const double sine = std::sin(angle), cosine = std::cos(angle);
  const double length = std::sqrt(sine * sine + cosine * cosine + sine * sine);
  const Vector3 across{float(1.0 / std::sqrt(2.0)), 0.0f, float(1.0 / std::sqrt(2.0))};
  const Vector3 up{float(sine / length), float(cosine / length), float(-sine / length)};
  constexpr float kScale = 65.0f;
  auto quad = [out](const Vector3& corner, const Vector3& side, const Vector3& rise) {
    const Vector3 c[4] = {corner,
                          {corner.x + side.x, corner.y + side.y, corner.z + side.z},
                          {corner.x + side.x + rise.x, corner.y + side.y + rise.y, corner.z + side.z + rise.z},
                          {corner.x + rise.x, corner.y + rise.y, corner.z + rise.z}};
    for (int k : {0, 1, 2, 0, 2, 3}) Push(out, c[k], nullptr, nullptr);
  };
  auto standing = [&](float x, float z, float lift, float halfWidth, float height) {
    const Vector3 corner{x - across.x * halfWidth + up.x * lift, up.y * lift, z - across.z * halfWidth + up.z * lift};
    quad(corner, {across.x * 2.0f * halfWidth, 0.0f, across.z * 2.0f * halfWidth},
         {up.x * height, up.y * height, up.z * height});
  };
  auto person = [&](const ZadodorPerson& p) {
    if (!p.IsActive()) return;
    const float x = p.GetX(), z = p.GetZ(), r = 50.0f / kScale;
    standing(x, z, 0.0f, 32.0f / kScale, 128.0f / kScale);
    quad({x + 0.3f - r, 0.05f, z - 0.3f - r}, {2.0f * r, 0.0f, 0.0f}, {0.0f, 0.0f, 2.0f * r});
    standing(x, z, 1.9f, (32.5f / 1.5f) / kScale, (55.0f / 1.5f) / kScale);
  };
  for (int32_t place = 0; place < ZadodorInterior::kCustomerCount; ++place) person(*shop.GetCustomer(place));
  person(*shop.GetZadodor());
}

const char* const kVertexShader = R"(#version 130
uniform mat4 view;
in vec3 position;
in vec4 colour;
in vec2 uv;
out vec4 c;
out vec2 t;
void main() {
  gl_Position = view * vec4(position, 1.0);
  c = colour;
  t = uv;
})";

const char* const kFragmentShader = R"(#version 130
uniform sampler2D image;
in vec4 c;
in vec2 t;
out vec4 colour;
void main() { colour = c * texture(image, t); })";

const char* const kColourShader = R"(#version 130
in vec4 c;
in vec2 t;
out vec4 colour;
void main() { colour = c; })";

void BM_InteriorFrame_RawGL(benchmark::State& state) {
  ShopStage stage;
  if (!StartShop(&stage, state)) return;
  // The interior's draw places camera 16 and the people.
  stage.Frame(false);
  // The triangles, built once: the untextured part of the scene first,
  // then everything drawn with a texture.
  std::vector<Vertex> vertices, textured;
  SceneTriangles(*g_interiorScene, &vertices, &textured);
  const GLsizei plainCount = GLsizei(vertices.size());
  const GLsizei texturedCount = GLsizei(textured.size());
  vertices.insert(vertices.end(), textured.begin(), textured.end());
  SpriteTriangles(*stage.GetInterior(), &vertices);
  const GLsizei spriteCount = GLsizei(vertices.size()) - plainCount - texturedCount;
  uint16_t masks[8];
  for (int p = 0; p < 8; ++p) masks[p] = g_stockList->GetShelfMask(p);
  for (const Immediate3DVertex& b : InteriorBoxes::Build(masks, -1, 0.0f, 0.0f)) {
    Vertex v{b.x, b.y, b.z, {255, 255, 255, 255}, b.u, b.v};
    vertices.push_back(v);
  }
  const GLsizei boxCount = GLsizei(vertices.size()) - plainCount - texturedCount - spriteCount;

  // Camera 16's view and projection as the driver sends them, in row
  // vectors; GL reads each row as a column, so M * v is v x M. The
  // driver's rows run down the screen from GL's row 0: y is negated.
  D3DMATRIX cameraView, cameraProjection;
  D3D8CameraView(g_cameraManager.GetCamera(16), &cameraView);
  D3D8CameraProjection(g_cameraManager.GetCamera(16), &cameraProjection);
  float view[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += cameraView.m[r][k] * cameraProjection.m[k][c];
      view[r * 4 + c] = c == 1 ? -sum : sum;
    }

  // A 1024 x 768 target of its own, in the driver's context (whose depth
  // runs 0..1 as the projection expects).
  GLuint colourTarget = 0, depthTarget = 0, framebuffer = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &colourTarget);
  glTextureStorage2D(colourTarget, 1, GL_RGBA8, 1024, 768);
  glCreateRenderbuffers(1, &depthTarget);
  glNamedRenderbufferStorage(depthTarget, GL_DEPTH24_STENCIL8, 1024, 768);
  glCreateFramebuffers(1, &framebuffer);
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colourTarget, 0);
  glNamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthTarget);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glDisable(GL_SCISSOR_TEST);
  // The scene's clockwise faces are culled as the driver culls them: with
  // y running down they are GL's front faces. Sprites and boxes are not
  // culled.
  glFrontFace(GL_CCW);
  glCullFace(GL_FRONT);
  glBindSampler(0, 0);
  glActiveTexture(GL_TEXTURE0);

  GLuint program = benchgl::Program(kVertexShader, kFragmentShader);
  GLuint colourProgram = benchgl::Program(kVertexShader, kColourShader);
  GLuint vao = 0, buffer = 0, texture = 0;
  glCreateVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
  for (GLuint p : {program, colourProgram}) {
    glBindAttribLocation(p, 0, "position");
    glBindAttribLocation(p, 1, "colour");
    glBindAttribLocation(p, 2, "uv");
    glLinkProgram(p);
  }
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, colour)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));
  // A 64 x 64 texture stands in for the floor's tile, the sheets and the
  // atlas alike.
  std::vector<uint8_t> texels(64 * 64 * 4, 200);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  for (GLuint p : {program, colourProgram}) {
    glUseProgram(p);
    glUniformMatrix4fv(glGetUniformLocation(p, "view"), 1, GL_FALSE, view);
  }
  glUniform1i(glGetUniformLocation(program, "image"), 0);
  glViewport(204, 59, 820, 605);
  auto frame = [&] {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glUseProgram(colourProgram);
    glDrawArrays(GL_TRIANGLES, 0, plainCount);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, plainCount, texturedCount);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDrawArrays(GL_TRIANGLES, plainCount + texturedCount, spriteCount + boxCount);
  };
  state.counters["samples"] = SamplesPassed(frame);
  for (auto _ : state) {
    frame();
    glFinish();
  }
  state.counters["triangles"] = double(vertices.size() / 3);
  glUseProgram(0);
  glBindVertexArray(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteTextures(1, &texture);
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
  glDeleteProgram(colourProgram);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &depthTarget);
  glDeleteTextures(1, &colourTarget);
}
BENCHMARK(BM_InteriorFrame_RawGL)->Unit(benchmark::kMillisecond);

}  // namespace

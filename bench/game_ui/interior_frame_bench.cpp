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
//   shadow and icon for each of the nine people), put into GL buffers once
//   and drawn each frame with one shader and the view of camera slot 16.
// The data tree is the build's (gamedata); without it both report an error.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "bench/gl_program.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "game/stock_list.h"
#include "game/ui/interior_boxes.h"
#include "game/ui/interior_scene.h"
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

void BM_InteriorFrame_D3D8(benchmark::State& state) {
  ShopStage stage;
  if (!StartShop(&stage, state)) return;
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
// clump's atomics moved by their frames.
void SceneTriangles(const InteriorScene& scene, std::vector<Vertex>* out) {
  WorldForAllWorldSectors(
      scene.GetWorld(),
      [](WorldSector* s, void* data) -> WorldSector* {
        auto* out = static_cast<std::vector<Vertex>*>(data);
        if (s->vertices == nullptr) return s;
        for (uint16_t t = 0; t < s->numTriangles; ++t)
          for (uint16_t k : s->triangles[t].vertIndex)
            Push(out, s->vertices[k], s->preLitColors != nullptr ? &s->preLitColors[k] : nullptr,
                 s->texCoords[0] != nullptr ? &s->texCoords[0][k] : nullptr);
        return s;
      },
      out);
  for (Clump* clump : scene.GetClumps()) {
    std::pair<std::vector<Vertex>*, const Matrix*> pair(out, FrameGetWorldMatrix(clump->frame));
    ClumpForAllAtomics(
        clump,
        [](Atomic* atomic, void* data) -> Atomic* {
          auto* pair = static_cast<std::pair<std::vector<Vertex>*, const Matrix*>*>(data);
          const Geometry* g = atomic->geometry;
          const Vector3* positions = g->morphTargets[0].vertices;
          if (positions == nullptr) return atomic;
          for (int32_t t = 0; t < g->numTriangles; ++t)
            for (uint16_t k : g->triangles[t].vertIndex) {
              Vector3 p;
              VectorTransformPoint(&p, &positions[k], pair->second);
              Push(pair->first, p, g->preLitColors != nullptr ? &g->preLitColors[k] : nullptr,
                   g->texCoords[0] != nullptr ? &g->texCoords[0][k] : nullptr);
            }
          return atomic;
        },
        &pair);
  }
}

// One upright quad a sprite: person (1 x 2), shadow and icon, for every
// active customer and the pharmacist.
void SpriteTriangles(const ZadodorInterior& shop, std::vector<Vertex>* out) {
  auto quad = [out](float x, float y, float z, float w, float h) {
    const Vector3 c[4] = {{x - w, y, z + w}, {x + w, y, z - w}, {x + w, y + h, z - w}, {x - w, y + h, z + w}};
    for (int k : {0, 1, 2, 0, 2, 3}) Push(out, c[k], nullptr, nullptr);
  };
  auto person = [&quad](const ZadodorPerson& p) {
    if (!p.IsActive()) return;
    quad(p.GetX(), 0.0f, p.GetZ(), 0.35f, 1.97f);
    quad(p.GetX() + 0.3f, 0.05f, p.GetZ() - 0.3f, 0.55f, 0.01f);
    quad(p.GetX(), 1.9f, p.GetZ(), 0.15f, 0.56f);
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

void BM_InteriorFrame_RawGL(benchmark::State& state) {
  ShopStage stage;
  if (!StartShop(&stage, state)) return;
  // The triangles, built once.
  std::vector<Vertex> vertices;
  SceneTriangles(*g_interiorScene, &vertices);
  const size_t sceneCount = vertices.size();
  SpriteTriangles(*stage.GetInterior(), &vertices);
  const size_t spriteCount = vertices.size() - sceneCount;
  uint16_t masks[8];
  for (int p = 0; p < 8; ++p) masks[p] = g_stockList->GetShelfMask(p);
  for (const Immediate3DVertex& b : InteriorBoxes::Build(masks, -1, 0.0f, 0.0f)) {
    Vertex v{b.x, b.y, b.z, {255, 255, 255, 255}, b.u, b.v};
    vertices.push_back(v);
  }
  const size_t boxCount = vertices.size() - sceneCount - spriteCount;

  // Camera 16's view as a matrix from world space to clip space: x and y
  // from its frame and window, depth over its clip planes.
  const Matrix& m = g_cameraManager.GetFrame(16)->modelling;
  const Camera* camera = g_cameraManager.GetCamera(16);
  const float w = camera->viewWindow.x, h = camera->viewWindow.y;
  const float n = camera->nearPlane, f = camera->farPlane;
  auto row = [](const Vector3& axis, const Vector3& pos, float scale, float* out) {
    out[0] = axis.x * scale;
    out[1] = axis.y * scale;
    out[2] = axis.z * scale;
    out[3] = -(axis.x * pos.x + axis.y * pos.y + axis.z * pos.z) * scale;
  };
  float rows[4][4];
  row(m.right, m.pos, -1.0f / w, rows[0]);
  row(m.up, m.pos, 1.0f / h, rows[1]);
  row(m.at, m.pos, 2.0f / (f - n), rows[2]);
  rows[2][3] -= (f + n) / (f - n);
  rows[3][0] = rows[3][1] = rows[3][2] = 0.0f;
  rows[3][3] = 1.0f;
  float view[16];  // column-major
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) view[c * 4 + r] = rows[r][c];

  // A 1024 x 768 target of its own, in the driver's context.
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
  glDisable(GL_CULL_FACE);
  glBindSampler(0, 0);
  glActiveTexture(GL_TEXTURE0);

  GLuint program = benchgl::Program(kVertexShader, kFragmentShader);
  GLuint vao = 0, buffer = 0, texture = 0;
  glCreateVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
  const GLint position = glGetAttribLocation(program, "position");
  const GLint colour = glGetAttribLocation(program, "colour");
  const GLint uv = glGetAttribLocation(program, "uv");
  glEnableVertexAttribArray(GLuint(position));
  glVertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glEnableVertexAttribArray(GLuint(colour));
  glVertexAttribPointer(GLuint(colour), 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, colour)));
  glEnableVertexAttribArray(GLuint(uv));
  glVertexAttribPointer(GLuint(uv), 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));
  // A 64 x 64 texture stands in for the floor's tile, the sheets and the
  // atlas alike.
  std::vector<uint8_t> texels(64 * 64 * 4, 200);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glUseProgram(program);
  glUniformMatrix4fv(glGetUniformLocation(program, "view"), 1, GL_FALSE, view);
  glUniform1i(glGetUniformLocation(program, "image"), 0);
  glViewport(204, 768 - 59 - 605, 820, 605);
  for (auto _ : state) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(sceneCount));
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDrawArrays(GL_TRIANGLES, GLsizei(sceneCount), GLsizei(spriteCount));
    glDrawArrays(GL_TRIANGLES, GLsizei(sceneCount + spriteCount), GLsizei(boxCount));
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
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &depthTarget);
  glDeleteTextures(1, &colourTarget);
}
BENCHMARK(BM_InteriorFrame_RawGL)->Unit(benchmark::kMillisecond);

}  // namespace

// The driver's world drawing against raw OpenGL doing the same work in the
// same headless context, 640 x 480, glFinish in every iteration:
// - SceneDraw: a world of 32 sectors and about 32k prelit, textured
//   triangles, and 1000 atomics sharing 10 lit, textured geometries of 100
//   triangles under one directional and one ambient light, all in view;
//   the driver clears the camera and draws the visible sectors, the anchor
//   draws the same vertices from GL buffers with one shader doing the same
//   lighting and modulation, a matrix per atomic, one indexed draw per
//   mesh;
// - Instance: 1000 distinct geometries of 100 triangles instanced from
//   nothing (the driver's instance-only flag), against the same vertex and
//   index bytes put into new GL buffers.
// llvmpipe is used unless LIBGL_ALWAYS_SOFTWARE is already set otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/gl_raw.h"
#include "engine/core/camera.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "engine/core/resource_arena.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_atomic_pipeline.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "platform/d3d8/gl.h"
#include "platform/win32/user32.h"
#include "tools/scenetool/world_compiler.h"

namespace {

namespace hooks = platform::d3d8;

constexpr int kWidth = 640, kHeight = 480;
// The grid has 128 * 128 = 16,384 vertices, which 16-bit indices can address, and 127 * 127 * 2
// triangles.
constexpr int kGrid = 128;                 // world vertices a side: 32,258 triangles
constexpr float kWorldZ = 60.0f, kWorldHalf = 30.0f;
constexpr int kAtomicsX = 40, kAtomicsY = 25;  // 1000 atomics
constexpr float kAtomicsZ = 40.0f;
constexpr int kShapes = 10;
constexpr int kShapeX = 11, kShapeY = 6;   // 10 x 5 quads: 100 triangles
constexpr int kDistinct = 1000;
// The two add up to 1.0, so a surface facing the light squarely reaches full brightness without
// being clamped.
constexpr float kLight = 0.7f, kAmbient = 0.3f;

struct Software {
  // Runs at static initialisation, ahead of any context. A value already in the environment wins,
  // because the last argument is 0.
  Software() { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0); }
} g_software;

// ---------------------------------------------------------------- shared data

struct WorldVertex {
  // The raw OpenGL benchmark hands this layout to the GPU as it is: 24 bytes, with the colour at
  // offset 12 and the texture coordinates at 16. Changing a field means changing the attribute
  // formats in its frame.
  float x, y, z;
  uint8_t colour[4];
  float u, v;
};

// The world grid: vertices and triangles whose fronts face the camera.
void WorldData(std::vector<WorldVertex>* vertices, std::vector<uint16_t>* indices) {
  for (int j = 0; j < kGrid; ++j) {
    for (int i = 0; i < kGrid; ++i) {
      WorldVertex v;
      // Spreads the columns evenly from -30 at i = 0 to 30 at i = 127, about 0.47 apart.
      v.x = -kWorldHalf + 2 * kWorldHalf * i / (kGrid - 1);
      v.y = -kWorldHalf + 2 * kWorldHalf * j / (kGrid - 1);
      v.z = kWorldZ;
      // The largest value is 128 + 127 = 255, so the gradient never wraps.
      v.colour[0] = static_cast<uint8_t>(128 + i);
      v.colour[1] = static_cast<uint8_t>(128 + j);
      v.colour[2] = 200;
      v.colour[3] = 255;
      // Coordinates run up to 127 / 8 = 15.875, so the texture has to repeat; the raw version asks
      // for GL_REPEAT for this reason.
      v.u = i / 8.0f;
      v.v = j / 8.0f;
      vertices->push_back(v);
    }
  }
  for (int j = 0; j + 1 < kGrid; ++j) {
    for (int i = 0; i + 1 < kGrid; ++i) {
      // The corners of one cell: a and b on row j, c and d on the row above. The largest index, d
      // of the last cell, is 16,383.
      const uint16_t a = static_cast<uint16_t>(j * kGrid + i), b = static_cast<uint16_t>(a + 1);
      const uint16_t c = static_cast<uint16_t>(a + kGrid), d = static_cast<uint16_t>(c + 1);
      // (a, c, d) and (a, d, b): e1 x e2 along -z, towards the camera.
      indices->insert(indices->end(), {a, c, d, a, d, b});
    }
  }
}

// Also uploaded as it is: 32 bytes, with the normal at offset 12 and the texture coordinates at
// 24.
struct ShapeVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};

// Shape n: a 1 x 0.5 grid of 100 triangles, bent a little by n so that
// every shape differs.
void ShapeData(int n, std::vector<ShapeVertex>* vertices, std::vector<uint16_t>* indices) {
  for (int j = 0; j < kShapeY; ++j) {
    for (int i = 0; i < kShapeX; ++i) {
      ShapeVertex v;
      v.x = -0.5f + i / 10.0f;
      v.y = -0.25f + j / 10.0f;
      // The bend lies between 0 and 0.06: for n = 2, i = 3, j = 1 it is 0.01 * (10 % 7) = 0.03.
      v.z = 0.01f * static_cast<float>((i * (n + 1) + j) % 7);
      v.nx = v.ny = 0.0f;
      // The normal ignores the bend and points straight at the camera, so the lighting result is
      // the same at each vertex.
      v.nz = -1.0f;
      v.u = i / 10.0f;
      v.v = j / 5.0f;
      vertices->push_back(v);
    }
  }
  for (int j = 0; j + 1 < kShapeY; ++j) {
    for (int i = 0; i + 1 < kShapeX; ++i) {
      const uint16_t a = static_cast<uint16_t>(j * kShapeX + i), b = static_cast<uint16_t>(a + 1);
      const uint16_t c = static_cast<uint16_t>(a + kShapeX), d = static_cast<uint16_t>(c + 1);
      indices->insert(indices->end(), {a, c, d, a, d, b});
    }
  }
}

// RGBA texels of texture n, 64 x 64.
std::vector<uint8_t> Texels(int n) {
  std::vector<uint8_t> t(64 * 64 * 4);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &t[static_cast<size_t>(y * 64 + x) * 4];
      // Red wraps modulo 256 for the higher n: x = 63 with n = 10 gives 252 + 200 = 452, stored as
      // 196.
      p[0] = static_cast<uint8_t>(x * 4 + n * 20);
      p[1] = static_cast<uint8_t>(y * 4);
      // A checkerboard of 8 x 8 texel cells, alternating between 64 and 255.
      p[2] = static_cast<uint8_t>(((x / 8 + y / 8) & 1) != 0 ? 255 : 64);
      p[3] = 255;
    }
  }
  return t;
}

// Lays the atomics out in rows of 40, one unit apart; k = 41 lands at (-19, -11). At z = 40 the
// view reaches about 23.1 to each side and 17.3 up and down, so the grid, spanning -20 to 19 by
// -12 to 12, fits with its shapes.
void AtomicPosition(int k, float* x, float* y) {
  *x = -20.0f + static_cast<float>(k % kAtomicsX);
  *y = -12.0f + static_cast<float>(k / kAtomicsX);
}

// ---------------------------------------------------------------- the driver

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The engine on the driver over a headless 640 x 480 window, with a camera
// at the origin looking along +z (60 degrees wide).
class DriverEngine {
 public:
  DriverEngine() {
    // Set before the window is created, and only if the user has not chosen a video driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    WNDCLASSEXA cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = Procedure;
    cls.lpszClassName = "SceneBench";
    // The result is not examined: when a second DriverEngine is built the class already exists,
    // and the window creation below shows whether it is usable.
    RegisterClassExA(&cls);
    window_ = CreateWindowExA(0, "SceneBench", "bench", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr,
                              nullptr);
    D3D8DriverInstall();
    // The order matters: the world modules are attached after EngineInit and before EngineOpen,
    // and the chain stops at the first failure. On failure the camera and raster pointers stay
    // null, and the destructor leaves them alone.
    ok_ = window_ != nullptr && EngineInit(nullptr, 0, 32 << 20) != 0 && WorldAttachModules() == 1 &&
          EngineOpen(&window_) == 1 && EngineStart() == 1;
    if (!ok_) return;
    frame_ = FrameCreate();
    camera_ = CameraCreate();
    ObjectSetFrame(&camera_->object, frame_);
    raster_ = RasterCreate(kWidth, kHeight, 0, kRasterCamera);
    z_ = RasterCreate(kWidth, kHeight, 0, kRasterZBuffer);
    camera_->frameBuffer = raster_;
    camera_->zBuffer = z_;
    // The view window holds half extents at distance 1: tan 30 = 0.577 across and 0.577 * 480 /
    // 640 = 0.433 up, which keeps pixels square.
    const float t = std::tan(30.0f * 3.14159265f / 180.0f);
    const Vector2 window{t, t * kHeight / kWidth};
    CameraSetViewWindow(camera_, &window);
    // ViewProjection repeats these clip distances and the angle for the raw OpenGL side; the two
    // must change together or the scenes no longer match.
    CameraSetNearClip(camera_, 0.5f);
    CameraSetFarClip(camera_, 200.0f);
  }
  ~DriverEngine() {
    if (!ok_) return;
    // The rasters are detached before the camera is destroyed, and all engine objects go before
    // EngineStop.
    camera_->frameBuffer = nullptr;
    camera_->zBuffer = nullptr;
    CameraDestroy(camera_);
    FrameDestroy(frame_);
    for (Texture* t : textures_) TextureDestroy(t);
    RasterDestroy(raster_);
    RasterDestroy(z_);
    EngineStop();
    EngineClose();
    EngineTerm();
    DestroyWindow(window_);
  }
  bool ok() const { return ok_; }
  Camera* camera() { return camera_; }

  // The engine object keeps ownership of the texture and destroys it in its destructor. Callers
  // only borrow the pointer and must be rid of whatever uses it by then.
  Texture* MakeTexture(int n) {
    Image* image = ImageCreate(64, 64, 32);
    ImageAllocatePixels(image);
    const std::vector<uint8_t> texels = Texels(n);
    // A row is 64 texels of 4 bytes, so the source advances by 256 bytes while the target follows
    // the image's stride.
    for (int y = 0; y < 64; ++y) std::memcpy(image->pixels + y * image->stride, &texels[y * 256], 256);
    Raster* raster = RasterCreate(64, 64, 32, kRasterTexture);
    RasterSetFromImage(raster, image);
    ImageDestroy(image);
    Texture* texture = TextureCreate(raster);
    textures_.push_back(texture);
    return texture;
  }

 private:
  bool ok_ = false;
  HWND window_ = nullptr;
  ::Frame* frame_ = nullptr;
  Camera* camera_ = nullptr;
  Raster* raster_ = nullptr;
  Raster* z_ = nullptr;
  std::vector<Texture*> textures_;
};

Geometry* ShapeGeometry(int n, Texture* texture) {
  // Turns the plain arrays of ShapeData into a geometry of 66 vertices and 100 triangles with one
  // material. The caller owns the result.
  std::vector<ShapeVertex> v;
  std::vector<uint16_t> idx;
  ShapeData(n, &v, &idx);
  Geometry* g = GeometryCreate(static_cast<int32_t>(v.size()), static_cast<int32_t>(idx.size() / 3),
                               kGeometryLight | kGeometryNormals | kGeometryTextured);
  Material* material = MaterialCreate();
  MaterialSetTexture(material, texture);
  MorphTarget& target = g->morphTargets[0];
  for (size_t i = 0; i < v.size(); ++i) {
    target.vertices[i] = Vector3{v[i].x, v[i].y, v[i].z};
    target.normals[i] = Vector3{v[i].nx, v[i].ny, v[i].nz};
    g->texCoords[0][i] = TexCoords{v[i].u, v[i].v};
  }
  // The farthest vertex is about 0.562 from the shape's origin (0.5, 0.25 and at most 0.06 along
  // the axes), so 0.6 encloses the shape.
  target.boundingSphere.radius = 0.6f;
  for (size_t t = 0; t < idx.size() / 3; ++t) {
    GeometryTriangle& tri = g->triangles[t];
    for (int k = 0; k < 3; ++k) tri.vertIndex[k] = idx[t * 3 + k];
    GeometryTriangleSetMaterial(g, &tri, material);
  }
  // Gives up this function's own hold on the material; the triangles go on using it.
  MaterialDestroy(material);
  // Runs last, because the meshes are built from the triangles and the materials assigned to them
  // above.
  GeometryBuildMeshes(g);
  return g;
}

World* CompiledWorld(Texture* texture) {
  // Takes the grid through the world compiler into a chunk stream in memory and reads a world back
  // from that. Returns null if compiling, finding the chunk or reading fails; otherwise the caller
  // owns the world.
  std::vector<WorldVertex> v;
  std::vector<uint16_t> idx;
  WorldData(&v, &idx);
  scene::CompilerInput input;
  for (const WorldVertex& w : v) {
    scene::ObjVertex o;
    o.position = Vector3{w.x, w.y, w.z};
    o.u = w.u;
    o.v = w.v;
    std::memcpy(o.color, w.colour, 4);
    input.vertices.push_back(o);
  }
  // The trailing 0 is an index into the material list, which holds a single material.
  for (size_t t = 0; t < idx.size() / 3; ++t)
    input.triangles.push_back({{idx[t * 3], idx[t * 3 + 1], idx[t * 3 + 2]}, 0});
  input.format = kGeometryPrelit | kGeometryTextured;
  // 32,258 triangles in 32 sectors come to about 1,008 each, just under this figure.
  input.sectorTriangles = 1024;
  MaterialList list;
  MaterialListInit(&list);
  Material* material = MaterialCreate();
  MaterialListAppend(&list, material);
  MaterialDestroy(material);
  // The input only points at the local list, so the list must stay intact until CompileWorld has
  // returned.
  input.materials = &list;
  std::vector<uint8_t> bytes;
  std::string error;
  const bool compiled = scene::CompileWorld(input, &bytes, &error);
  MaterialListDeinit(&list);
  if (!compiled) return nullptr;
  // The stream reads straight from the local vector, which has to outlive it; the stream is closed
  // before the function returns.
  StreamMemoryDescriptor in{bytes.data(), bytes.size()};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &in);
  World* world = nullptr;
  if (StreamFindChunk(stream, 0x0B, nullptr, nullptr) != 0) world = WorldStreamRead(stream);
  StreamClose(stream, nullptr);
  // The material given to the compiler had no texture, so the texture is attached to the material
  // of the world that was read back.
  if (world != nullptr) MaterialSetTexture(world->materials.materials[0], texture);
  return world;
}

void DriverFrame(Camera* camera) {
  const uint8_t colour[4] = {0, 0, 0, 255};
  CameraClear(camera, colour, 3);
  CameraBeginUpdate(camera);
  // Takes no camera argument: it works for the camera whose update is in progress, so it has to
  // stay between the begin and end calls.
  WorldRenderVisibleSectors();
  CameraEndUpdate(camera);
  // Waits for the rendering, relying on the device's context being current at this point.
  glFinish();
}

void BM_SceneDraw_Driver(benchmark::State& state) {
  DriverEngine engine;
  if (!engine.ok()) {
    state.SkipWithError("no OpenGL");
    return;
  }
  // The engine is declared first and so is destroyed last, after the world and the shapes that use
  // its textures are gone.
  World* world = CompiledWorld(engine.MakeTexture(0));
  if (world == nullptr) {
    state.SkipWithError("the world did not compile");
    return;
  }
  Geometry* shapes[kShapes];
  for (int n = 0; n < kShapes; ++n) shapes[n] = ShapeGeometry(n, engine.MakeTexture(n + 1));
  Clump* clump = ClumpCreate();
  ::Frame* root = FrameCreate();
  ClumpSetFrame(clump, root);
  for (int k = 0; k < kAtomicsX * kAtomicsY; ++k) {
    Atomic* atomic = AtomicCreate();
    ::Frame* frame = FrameCreate();
    float x = 0, y = 0;
    AtomicPosition(k, &x, &y);
    const Vector3 at{x, y, kAtomicsZ};
    // Replaces the frame's matrix with a pure translation; the root is left as created, so these
    // are the final world positions.
    FrameTranslate(frame, &at, kCombineReplace);
    FrameAddChild(root, frame);
    AtomicSetFrame(atomic, frame);
    // Each of the 10 geometries serves 100 atomics, so its instance data is shared by them.
    AtomicSetGeometry(atomic, shapes[k % kShapes], 0);
    ClumpAddAtomic(clump, atomic);
  }
  // Drops the creator's hold. The atomics keep the geometries in use until they are destroyed
  // themselves.
  for (Geometry* g : shapes) GeometryDestroy(g);
  WorldAddClump(world, clump);
  Light* directional = LightCreate(kLightDirectional);
  Light* ambient = LightCreate(kLightAmbient);
  ::Frame* lightFrame = FrameCreate();
  const Vector3 axis{1.0f, 0.0f, 0.0f};
  FrameRotate(lightFrame, &axis, -30.0f, kCombineReplace);
  LightSetFrame(directional, lightFrame);
  LightSetColor(directional, kLight, kLight, kLight, 1.0f);
  LightSetColor(ambient, kAmbient, kAmbient, kAmbient, 1.0f);
  WorldAddLight(world, directional);
  WorldAddLight(world, ambient);
  // Ties the camera to this world, which is how drawing through the camera reaches its sectors,
  // clump and lights.
  WorldAddCamera(world, engine.camera());
  DriverFrame(engine.camera());  // instances everything
  for (auto _ : state) DriverFrame(engine.camera());
  // Items are triangles: 1,000 * 100 + 32,258 = 132,258 a frame, the same count as in the raw
  // version.
  state.SetItemsProcessed(state.iterations() * (kAtomicsX * kAtomicsY * 100 + (kGrid - 1) * (kGrid - 1) * 2));
  // Camera, lights and clump leave the world before it is destroyed, and each light is destroyed
  // only after its removal. The camera itself belongs to the engine object.
  WorldRemoveCamera(world, engine.camera());
  WorldRemoveLight(world, directional);
  WorldRemoveLight(world, ambient);
  LightDestroy(directional);
  LightDestroy(ambient);
  FrameDestroy(lightFrame);
  WorldRemoveClump(world, clump);
  ClumpDestroy(clump);
  WorldDestroy(world);
}

void BM_Instance_Driver(benchmark::State& state) {
  DriverEngine engine;
  if (!engine.ok()) {
    state.SkipWithError("no OpenGL");
    return;
  }
  Texture* texture = engine.MakeTexture(0);
  std::vector<Atomic*> atomics;
  ::Frame* frame = FrameCreate();
  for (int n = 0; n < kDistinct; ++n) {
    Geometry* g = ShapeGeometry(n, texture);
    // Set before the first render, so rendering an atomic stops after building its instance data.
    g->flags |= kD3D8InstanceOnly;
    Atomic* atomic = AtomicCreate();
    AtomicSetFrame(atomic, frame);
    AtomicSetGeometry(atomic, g, 0);
    GeometryDestroy(g);
    atomics.push_back(atomic);
  }
  auto instance = [&] {
    for (Atomic* atomic : atomics) {
      // A reference to the geometry's own pointer, so that clearing it below changes the geometry
      // and not a local copy.
      ResourceArenaEntry*& entry = atomic->geometry->instanceData;
      if (entry != nullptr) ResourceArenaFree(entry);
      // With no instance data recorded, the next render has to build it from nothing. A pointer
      // left behind would refer to an entry that has been freed.
      entry = nullptr;
    }
    ResourceArenaEmpty();
    for (Atomic* atomic : atomics) AtomicDefaultRender(atomic);
    glFinish();
  };
  // The first pass finds no entries to free and only builds; from then on each pass both frees and
  // rebuilds.
  instance();
  for (auto _ : state) instance();
  state.SetItemsProcessed(state.iterations() * kDistinct);
  // The atomics go before the frame they all share.
  for (Atomic* atomic : atomics) AtomicDestroy(atomic);
  FrameDestroy(frame);
}

// ---------------------------------------------------------------- raw OpenGL

using benchgl::Program;

// The anchor's frame: the back buffer's size and format, with depth.
struct SceneGl : benchgl::RawGl {
  SceneGl() : RawGl(kWidth, kHeight, GL_RGB8, true) {
    if (!ok()) return;
    // Dithering is on by default in OpenGL, so it has to be switched off explicitly.
    glDisable(GL_DITHER);
    glDisable(GL_BLEND);
  }
  GLuint Texture(int n) {
    const std::vector<uint8_t> texels = Texels(n);
    return RawGl::Texture(64, 64, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  }
};

// Row-vector matrices as the driver uses them: clip = v x world x view x
// projection, with view and projection of the camera above.
void Multiply(const float a[16], const float b[16], float out[16]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // Element (r, c) is row r of a times column c of b. The result must be a separate array,
      // since it is written while the inputs are still being read.
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[r * 4 + k] * b[k * 4 + c];
      out[r * 4 + c] = s;
    }
}

void ViewProjection(float out[16]) {
  // The driver's view of a camera at the origin looking along +z
  // negates x; its projection maps z in [near, far] to [0, 1].
  const float t = std::tan(30.0f * 3.14159265f / 180.0f);
  // The scales are the inverse of the view window: 1 / 0.577 = 1.732 across and 1 / 0.433 = 2.309
  // up.
  const float sx = 1.0f / t, sy = 1.0f / (t * kHeight / kWidth);
  const float n = 0.5f, f = 200.0f;
  const float view[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // With row vectors, w becomes z. At z = 0.5 the depth is 0, and at z = 200 it is 200 / 200 = 1.
  const float projection[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, f / (f - n), 1, 0, 0, -n * f / (f - n), 0};
  Multiply(view, projection, out);
}

// Vectors stand on the left of the matrices, matching the row-vector layout. The depth line maps
// Direct3D's 0 to w onto OpenGL's -w to w. Lit vertices get ambient plus diffuse light, clamped,
// with alpha 1; the others pass their stored colour on.
const char kVertexShader[] =
    "#version 450 core\n"
    "layout(location = 0) in vec3 a_position;\nlayout(location = 1) in vec3 a_normal;\n"
    "layout(location = 2) in vec4 a_colour;\nlayout(location = 3) in vec2 a_uv;\n"
    "uniform mat4 u_world;\nuniform mat4 u_viewProjection;\nuniform int u_lit;\n"
    "uniform vec3 u_toLight;\nuniform vec3 u_light;\nuniform vec3 u_ambient;\n"
    "out vec4 v_colour;\nout vec2 v_uv;\n"
    "void main() {\n"
    "  vec4 world = vec4(a_position, 1.0) * u_world;\n"
    "  vec4 clip = world * u_viewProjection;\n"
    "  clip.z = clip.z * 2.0 - clip.w;\n  gl_Position = clip;\n"
    "  if (u_lit != 0) {\n"
    "    vec3 n = normalize((vec4(a_normal, 0.0) * u_world).xyz);\n"
    "    v_colour = vec4(clamp(u_ambient + u_light * max(dot(n, u_toLight), 0.0), 0.0, 1.0), 1.0);\n"
    "  } else {\n    v_colour = a_colour;\n  }\n"
    "  v_uv = a_uv;\n}\n";
const char kFragmentShader[] =
    "#version 450 core\n"
    "in vec4 v_colour;\nin vec2 v_uv;\nlayout(binding = 0) uniform sampler2D u_tex;\n"
    "layout(location = 0) out vec4 o_colour;\n"
    "void main() { o_colour = texture(u_tex, v_uv) * v_colour; }\n";

void BM_SceneDraw_RawGL(benchmark::State& state) {
  SceneGl gl;
  if (!gl.ok()) {
    state.SkipWithError("no OpenGL");
    return;
  }
  const GLuint program = Program(kVertexShader, kFragmentShader);
  // glUniform calls act on the program in use, so this has to come before the ones below.
  gl.Use(program);
  gl.Sampler(GL_REPEAT);
  const GLint world = glGetUniformLocation(program, "u_world");
  const GLint lit = glGetUniformLocation(program, "u_lit");
  float vp[16];
  ViewProjection(vp);
  // GL_TRUE transposes on upload: the array is stored by rows while OpenGL expects columns.
  glUniformMatrix4fv(glGetUniformLocation(program, "u_viewProjection"), 1, GL_TRUE, vp);
  // The directional light turned -30 degrees about x shines along
  // (0, 0.5, 0.866); the shader takes the way back to it.
  glUniform3f(glGetUniformLocation(program, "u_toLight"), 0.0f, -0.5f, -0.8660254f);
  // The shapes' normal (0, 0, -1) meets the light direction at 0.866, so their colour is 0.3 + 0.7
  // * 0.866, about 0.906.
  glUniform3f(glGetUniformLocation(program, "u_light"), kLight, kLight, kLight);
  glUniform3f(glGetUniformLocation(program, "u_ambient"), kAmbient, kAmbient, kAmbient);

  // The world in 32 draws of its triangles.
  std::vector<WorldVertex> wv;
  std::vector<uint16_t> wi;
  WorldData(&wv, &wi);
  const GLuint worldVertices = gl.Buffer(0, wv.data(), wv.size() * sizeof(WorldVertex));
  const GLuint worldIndices = gl.Buffer(0, wi.data(), wi.size() * 2);
  const GLuint worldTexture = gl.Texture(0);
  struct Shape {
    GLuint vertices, indices, texture;
  };
  std::vector<Shape> shapes;
  for (int n = 0; n < kShapes; ++n) {
    std::vector<ShapeVertex> sv;
    std::vector<uint16_t> si;
    ShapeData(n, &sv, &si);
    shapes.push_back({gl.Buffer(0, sv.data(), sv.size() * sizeof(ShapeVertex)), gl.Buffer(0, si.data(), si.size() * 2),
                      gl.Texture(n + 1)});
  }
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  // Every triangle faces the camera: culling would drop none.
  glDisable(GL_CULL_FACE);
  // Rounded up so that 32 draws are enough: 32,289 / 32 gives 1,009 triangles, making 31 full
  // draws and a last one of 979.
  const size_t worldTriangles = wi.size() / 3, perDraw = (worldTriangles + 31) / 32;
  auto frame = [&] {
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUniformMatrix4fv(world, 1, GL_TRUE, identity);
    glUniform1i(lit, 0);
    // Buffers and formats are set again in each frame, because the atomics' part below rebinds
    // them for the other vertex layout.
    glBindVertexBuffer(0, worldVertices, 0, sizeof(WorldVertex));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, worldIndices);
    glEnableVertexAttribArray(0);
    glVertexAttribFormat(0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexAttribBinding(0, 0);
    // World vertices have no normal, and the shader does not read it while u_lit is 0.
    glDisableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    // Normalised, so the bytes 0 to 255 arrive in the shader as 0.0 to 1.0.
    glVertexAttribFormat(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 12);
    glVertexAttribBinding(2, 0);
    glEnableVertexAttribArray(3);
    glVertexAttribFormat(3, 2, GL_FLOAT, GL_FALSE, 16);
    glVertexAttribBinding(3, 0);
    glBindTextureUnit(0, worldTexture);
    for (size_t first = 0; first < worldTriangles; first += perDraw) {
      const size_t count = std::min(perDraw, worldTriangles - first);
      // The last argument is a byte offset into the index buffer: three 2-byte indices make 6
      // bytes a triangle, so the second draw starts at 6,054.
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count * 3), GL_UNSIGNED_SHORT,
                     reinterpret_cast<const void*>(first * 6));
    }
    // Switches to the shape layout. Position format and binding points carry over from the world
    // part; the normal is enabled and the texture coordinates move to offset 24.
    glUniform1i(lit, 1);
    glEnableVertexAttribArray(1);
    glVertexAttribFormat(1, 3, GL_FLOAT, GL_FALSE, 12);
    glVertexAttribBinding(1, 0);
    glDisableVertexAttribArray(2);
    // With its array disabled, the colour attribute takes this constant white for all vertices.
    glVertexAttrib4f(2, 1, 1, 1, 1);
    glVertexAttribFormat(3, 2, GL_FLOAT, GL_FALSE, 24);
    for (int k = 0; k < kAtomicsX * kAtomicsY; ++k) {
      const Shape& s = shapes[k % kShapes];
      float x = 0, y = 0;
      AtomicPosition(k, &x, &y);
      const float m[16] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, kAtomicsZ, 0, 0, 0, 1};
      // Here the translation is at the end of each group of four, and GL_FALSE loads the groups as
      // columns. Multiplying a row vector by them adds x, y and 40, so no transpose is wanted,
      // unlike for the identity above.
      glUniformMatrix4fv(world, 1, GL_FALSE, m);
      glBindVertexBuffer(0, s.vertices, 0, sizeof(ShapeVertex));
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indices);
      glBindTextureUnit(0, s.texture);
      // 100 triangles of three indices each.
      glDrawElements(GL_TRIANGLES, 300, GL_UNSIGNED_SHORT, nullptr);
    }
    glFinish();
  };
  frame();
  for (auto _ : state) frame();
  state.SetItemsProcessed(state.iterations() * (kAtomicsX * kAtomicsY * 100 + (kGrid - 1) * (kGrid - 1) * 2));
}

void BM_Instance_RawGL(benchmark::State& state) {
  SceneGl gl;
  if (!gl.ok()) {
    state.SkipWithError("no OpenGL");
    return;
  }
  // The shapes are generated before timing starts, so the loop measures uploads alone: 66 * 32 =
  // 2,112 vertex bytes and 600 index bytes per shape.
  std::vector<std::vector<ShapeVertex>> vertices(kDistinct);
  std::vector<std::vector<uint16_t>> indices(kDistinct);
  for (int n = 0; n < kDistinct; ++n) ShapeData(n, &vertices[n], &indices[n]);
  std::vector<GLuint> names(2 * kDistinct, 0);
  auto instance = [&] {
    // On the first pass the names are all 0, which glDeleteBuffers silently ignores. Later passes
    // release the previous buffers, so each upload goes into new ones.
    glDeleteBuffers(static_cast<GLsizei>(names.size()), names.data());
    glCreateBuffers(static_cast<GLsizei>(names.size()), names.data());
    for (int n = 0; n < kDistinct; ++n) {
      // Even names hold vertices and odd names indices: shape n uses 2n and 2n + 1.
      glNamedBufferData(names[2 * n], static_cast<GLsizeiptr>(vertices[n].size() * sizeof(ShapeVertex)),
                        vertices[n].data(), GL_STATIC_DRAW);
      glNamedBufferData(names[2 * n + 1], static_cast<GLsizeiptr>(indices[n].size() * 2), indices[n].data(),
                        GL_STATIC_DRAW);
    }
    glFinish();
  };
  instance();
  for (auto _ : state) instance();
  state.SetItemsProcessed(state.iterations() * kDistinct);
  // Releases the last set while the context still exists; gl is destroyed only when the function
  // returns.
  glDeleteBuffers(static_cast<GLsizei>(names.size()), names.data());
}

}  // namespace

// Measured in wall-clock time, so that rendering done on the software renderer's own threads is
// included for both sides.
BENCHMARK(BM_SceneDraw_Driver)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SceneDraw_RawGL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Instance_Driver)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Instance_RawGL)->Unit(benchmark::kMillisecond)->UseRealTime();

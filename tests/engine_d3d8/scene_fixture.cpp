// The scene fixture's set-up, builders and teardown.
#include "tests/engine_d3d8/scene_fixture.h"

#include <cmath>
#include <cstring>

#include "engine/core/chunk_stream.h"
#include "engine/core/stream.h"
#include "engine/core/vector.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/world/material.h"

namespace d3d8test {

// Builds a small world with one camera on a running engine, offers builders that fill it, and
// reads the drawn frame back as packed colours. SetUp picks the capability profile before the
// engine starts, then StartWorldEngine and OpenScene run in that order. AddAtomic and AddLight
// record what they make in the fixture's lists, and CloseScene empties those lists before it
// destroys the world. A test draws between BeginFrame and EndFrame and then compares the result of
// Pixels with its probes.
void SceneTest::SetUp() {
  DriverTest::SetUp();
  // A fatal assertion returns only from the function that holds it, so the caller has to ask
  // before it builds on a failed step.
  if (HasFatalFailure()) return;
  hooks::SetProfile(profile);
  RestoreDesktop(profile);
  StartWorldEngine();
  if (HasFatalFailure()) return;
  OpenScene();
}

void SceneTest::OpenScene() {
  BoundingBox box;
  box.inf = Vector3{-100.0f, -100.0f, -100.0f};
  box.sup = Vector3{100.0f, 100.0f, 100.0f};
  world = WorldCreate(&box);
  ASSERT_NE(world, nullptr);
  cameraFrame = FrameCreate();
  camera = CameraCreate();
  ObjectSetFrame(&camera->object, cameraFrame);
  cameraRaster = RasterCreate(kWidth, kHeight, 0, kRasterCamera);
  zRaster = RasterCreate(kWidth, kHeight, 0, kRasterZBuffer);
  ASSERT_NE(cameraRaster, nullptr);
  ASSERT_NE(zRaster, nullptr);
  camera->frameBuffer = cameraRaster;
  camera->zBuffer = zRaster;
  // The window is half the view's extent at distance 1, so 64 pixels span 1 unit there and 48 span
  // 0.75, which makes pixels square. At z = 5 a unit is 64 / 5 = 12.8 pixels.
  const Vector2 window{0.5f, 0.375f};
  CameraSetViewWindow(camera, &window);
  CameraSetNearClip(camera, 0.1f);
  CameraSetFarClip(camera, 100.0f);
  WorldAddCamera(world, camera);
}

// The order matters: the driver is installed before the engine initialises, and the modules are
// attached between initialising and opening, so that they open with the engine.
void SceneTest::StartWorldEngine() {
  D3D8DriverInstall();
  ASSERT_NE(EngineInit(nullptr, kEngineFlagNoFreeLists, 4 << 20), 0);
  ASSERT_EQ(attachModules(), 1);
  ASSERT_EQ(EngineOpen(&window), 1);
  ASSERT_EQ(EngineStart(), 1);
}

void SceneTest::TearDown() {
  // The scene's objects need the running engine for their destruction, so they go before the base
  // class's teardown.
  CloseScene();
  DriverTest::TearDown();
}

// Each pointer is tested and then nulled, so a scene that was opened only in part can be closed,
// and a second call, as from TearDown after a test closed it itself, does nothing.
void SceneTest::CloseScene() {
  if (world != nullptr) {
    for (Clump* clump : clumps) {
      WorldRemoveClump(world, clump);
      ClumpDestroy(clump);
    }
    clumps.clear();
    for (Light* light : lights) {
      WorldRemoveLight(world, light);
      ::Frame* frame = light->object.frame;
      // The frame was read from the light beforehand, because the light's memory is gone after
      // this call. The light does not take its frame along, so the frame is destroyed separately.
      LightDestroy(light);
      if (frame != nullptr) FrameDestroy(frame);
    }
    lights.clear();
    if (camera != nullptr) WorldRemoveCamera(world, camera);
    WorldDestroy(world);
    world = nullptr;
  }
  if (camera != nullptr) {
    // The camera lets go of both rasters first; they belong to the fixture and are destroyed
    // below.
    camera->frameBuffer = nullptr;
    camera->zBuffer = nullptr;
    CameraDestroy(camera);
    camera = nullptr;
  }
  if (cameraFrame != nullptr) FrameDestroy(cameraFrame);
  if (cameraRaster != nullptr) RasterDestroy(cameraRaster);
  if (zRaster != nullptr) RasterDestroy(zRaster);
  cameraFrame = nullptr;
  cameraRaster = zRaster = nullptr;
}

Geometry* SceneTest::MakeGeometry(const std::vector<Vertex>& vertices, const std::vector<uint16_t>& indices,
                                  uint32_t format, MaterialColor colour, MaterialColor prelit) {
  // Whole triples count: 7 indices make 2 triangles and the last index is ignored.
  const int32_t triangles = static_cast<int32_t>(indices.size() / 3);
  Geometry* geometry = GeometryCreate(static_cast<int32_t>(vertices.size()), triangles, format);
  if (geometry == nullptr) return nullptr;
  Material* material = MaterialCreate();
  material->color = colour;
  MorphTarget& target = geometry->morphTargets[0];
  float radius = 0.0f;
  for (size_t i = 0; i < vertices.size(); ++i) {
    target.vertices[i] = Vector3{vertices[i].x, vertices[i].y, vertices[i].z};
    if (target.normals != nullptr) target.normals[i] = Vector3{0.0f, 0.0f, -1.0f};
    if (geometry->preLitColors != nullptr) geometry->preLitColors[i] = prelit;
    // Each texture coordinate set repeats the position's x and y, so a vertex at (-1, 1, 5) gets u
    // = -1 and v = 1.
    for (int32_t s = 0; s < geometry->numTexCoordSets; ++s)
      geometry->texCoords[s][i] = TexCoords{vertices[i].x, vertices[i].y};
    // The sphere is centred on the origin and reaches the farthest vertex. Squares are compared,
    // so a root is taken only for a new maximum: (3, 4, 0) gives 25 and a radius of 5, and (1, 1,
    // 1) with 3 then changes nothing.
    const float d2 = vertices[i].x * vertices[i].x + vertices[i].y * vertices[i].y + vertices[i].z * vertices[i].z;
    if (d2 > radius * radius) radius = std::sqrt(d2);
  }
  target.boundingSphere.center = Vector3{0.0f, 0.0f, 0.0f};
  target.boundingSphere.radius = radius;
  for (int32_t t = 0; t < triangles; ++t) {
    GeometryTriangle& tri = geometry->triangles[t];
    for (int k = 0; k < 3; ++k) tri.vertIndex[k] = indices[static_cast<size_t>(t) * 3 + k];
    GeometryTriangleSetMaterial(geometry, &tri, material);
  }
  // Gives up the creation reference; the triangles' material assignment keeps the material alive
  // with the geometry.
  MaterialDestroy(material);
  if (GeometryBuildMeshes(geometry) == nullptr) {
    GeometryDestroy(geometry);
    return nullptr;
  }
  return geometry;
}

Atomic* SceneTest::AddAtomic(Geometry* geometry, Vertex position) {
  Clump* clump = ClumpCreate();
  ::Frame* frame = FrameCreate();
  const Vector3 at{position.x, position.y, position.z};
  FrameTranslate(frame, &at, kCombineReplace);
  ClumpSetFrame(clump, frame);
  Atomic* atomic = AtomicCreate();
  AtomicSetFrame(atomic, frame);
  AtomicSetGeometry(atomic, geometry, 0);
  // The atomic holds the geometry by now, so dropping the caller's reference leaves it as the
  // owner. Before AtomicSetGeometry this would free the geometry.
  GeometryDestroy(geometry);
  ClumpAddAtomic(clump, atomic);
  WorldAddClump(world, clump);
  clumps.push_back(clump);
  return atomic;
}

Light* SceneTest::AddLight(uint8_t type, float red, float green, float blue, Vertex position) {
  Light* light = LightCreate(type);
  LightSetColor(light, red, green, blue, 1.0f);
  ::Frame* frame = FrameCreate();
  const Vector3 at{position.x, position.y, position.z};
  FrameTranslate(frame, &at, kCombineReplace);
  LightSetFrame(light, frame);
  WorldAddLight(world, light);
  lights.push_back(light);
  return light;
}

// The old world stays in place until the new one has been read, so a failure leaves the scene
// usable. Only the camera is moved over; call this before adding clumps or lights.
bool SceneTest::ReplaceWorld(scene::CompilerInput input, const std::vector<MaterialColor>& materials) {
  MaterialList list;
  MaterialListInit(&list);
  for (const MaterialColor& colour : materials) {
    Material* material = MaterialCreate();
    material->color = colour;
    MaterialListAppend(&list, material);
    MaterialDestroy(material);
  }
  // The list is local and the input is this function's own copy, so the pointer need only last
  // through the compilation.
  input.materials = &list;
  std::vector<uint8_t> bytes;
  std::string error;
  const bool compiled = scene::CompileWorld(input, &bytes, &error);
  MaterialListDeinit(&list);
  if (!compiled) {
    ADD_FAILURE() << error;
    return false;
  }
  // The memory stream reads from the compiled bytes, which therefore have to outlive it.
  StreamMemoryDescriptor in{bytes.data(), bytes.size()};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &in);
  World* read = nullptr;
  if (StreamFindChunk(stream, 0x0B, nullptr, nullptr) != 0) read = WorldStreamRead(stream);
  StreamClose(stream, nullptr);
  if (read == nullptr) return false;
  WorldRemoveCamera(world, camera);
  WorldDestroy(world);
  world = read;
  WorldAddCamera(world, camera);
  return true;
}

bool SceneTest::SquareWorld(uint32_t format, MaterialColor colour) {
  scene::CompilerInput input;
  const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  for (const auto& c : corners) {
    scene::ObjVertex v;
    v.position = Vector3{c[0], c[1], 5.0f};
    v.normal = Vector3{0.0f, 0.0f, -1.0f};
    // Copies the four colour channels in one go, which relies on their being adjacent bytes
    // starting at red.
    std::memcpy(v.color, &colour.red, 4);
    input.vertices.push_back(v);
  }
  // The two triangles share the diagonal from (-1, -1) to (1, 1) and wind the same way, so both
  // face the camera.
  input.triangles = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
  input.format = format;
  return ReplaceWorld(input, {MaterialColor()});
}

WorldSector* SceneTest::OnlySector() {
  WorldSector* found = nullptr;
  WorldForAllWorldSectors(
      world, [](WorldSector* s, void* data) { return *static_cast<WorldSector**>(data) = s; }, &found);
  return found;
}

void SceneTest::BeginFrame(uint32_t background) {
  // Splits 0xRRGGBB into bytes: 0x204060 becomes 0x20, 0x40, 0x60, with full alpha.
  const uint8_t colour[4] = {static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 8),
                             static_cast<uint8_t>(background), 255};
  ASSERT_NE(CameraBeginUpdate(camera), nullptr);
  ASSERT_NE(CameraClear(camera, colour, 3), nullptr);
}

void SceneTest::EndFrame() { ASSERT_NE(CameraEndUpdate(camera), nullptr); }

std::vector<uint32_t> SceneTest::Pixels() {
  IDirect3DSurface8* back = nullptr;
  // Fatal assertions need a function returning void, so the checks here are the non-fatal kind.
  EXPECT_EQ(D3D8Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  std::vector<uint8_t> rgba;
  EXPECT_TRUE(hooks::ReadSurfaceRGBA(back, &rgba));
  back->Release();
  std::vector<uint32_t> out(rgba.size() / 4);
  // Bytes 0x12, 0x34, 0x56 become 0x123456; alpha is dropped, so probes compare colour alone.
  for (size_t i = 0; i < out.size(); ++i) out[i] = rgba[i * 4] << 16 | rgba[i * 4 + 1] << 8 | rgba[i * 4 + 2];
  return out;
}

void SceneTest::ExpectProbes(const std::vector<uint32_t>& pixels, const std::vector<Probe>& probes) {
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.what);
    EXPECT_EQ(At(pixels, probe.x, probe.y), probe.colour);
  }
}

}  // namespace d3d8test

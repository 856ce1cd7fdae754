// Cameras: z scale and shift, the view volume tied to the view matrix, the
// sphere test, setters, the update bracket and the camera chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "test_device.h"
#include "test_kit.h"

using testkit::CountingMemory;
using testkit::TakeError;
using testkit::TestDevice;
using testkit::Words;
using testkit::kStamp;

namespace {

// Sets camera properties and checks what the engine derives from them: depth scale and shift, the
// view matrix, and the view volume's corners, planes and box. The volume follows the camera's
// frame, so tests change a property, sync the dirty frames and only then look at the result. The
// update bracket is observed through the calls TestDevice records and through the engine's current
// camera. The chunk tests build their bytes with CameraChunk, which also serves the second
// fixture, where a plugin's data is read along with the camera.
class Cameras : public testkit::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BringUp();
    TestDevice::Install();
  }
  // A camera on a frame at the origin looking along +z.
  Camera* MakeCamera(int32_t projection, Vector2 offset) {
    Camera* camera = CameraCreate();
    frame_ = FrameCreate();
    ObjectSetFrame(&camera->object, frame_);
    CameraSetProjection(camera, projection);
    CameraSetViewOffset(camera, &offset);
    // The setters only mark the frame dirty; this sync works out the view matrix and the volume,
    // and without it the tests would look at stale values.
    FrameHierarchySyncDirty();
    return camera;
  }
  // The frame is not the camera's to free, so it is destroyed separately, after the camera that is
  // attached to it.
  void Release(Camera* camera) {
    CameraDestroy(camera);
    FrameDestroy(frame_);
  }
  // The frame of the latest MakeCamera; a second call before Release would lose the first one.
  Frame* frame_ = nullptr;
};

// Puts a world point on the screen, where the visible window runs from 0 to 1 both ways. In
// perspective the point must not have a view z of 0, as it is divided by it.
Vector2 Project(const Camera* camera, const Vector3& p) {
  Vector3 v;
  VectorTransformPoint(&v, &p, &camera->viewMatrix);
  if (camera->projection == kCameraPerspective) return {v.x / v.z, v.y / v.z};
  return {v.x, v.y};
}

TEST_F(Cameras, ZScaleAndShift) {
  struct Row {
    int32_t projection;
    float zNear, zFar;
  } rows[] = {{kCameraPerspective, 0, 1}, {kCameraParallel, 0, 1}, {kCameraPerspective, 0.2f, 0.8f},
              {kCameraParallel, 0.2f, 0.8f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.projection * 10 + row.zNear);
    // Set before the camera is made, because its scale and shift are worked out from this range.
    g_engineInstance->deviceBlock.zBufferNear = row.zNear;
    g_engineInstance->deviceBlock.zBufferFar = row.zFar;
    Camera* camera = CameraCreate();
    CameraSetProjection(camera, row.projection);
    // Near maps just inside the near end of the range, far just inside the far end.
    const bool perspective = row.projection == kCameraPerspective;
    // Perspective depth is linear in 1/z, not in z: near 0.05 and far 10 become 20 and 0.1.
    const float n = perspective ? 1.0f / camera->nearPlane : camera->nearPlane;
    const float f = perspective ? 1.0f / camera->farPlane : camera->farPlane;
    // The margin kept at each end is a ten-thousandth of the range. For 0.2 to 0.8 it is 0.00006,
    // so near lands on 0.20006 and far on 0.79994.
    const float d = (row.zFar - row.zNear) * 0.0001f;
    EXPECT_NEAR(n * camera->zScale + camera->zShift, row.zNear + d, 1e-5f);
    EXPECT_NEAR(f * camera->zScale + camera->zShift, row.zFar - d, 1e-5f);
    CameraDestroy(camera);
  }
  g_engineInstance->deviceBlock.zBufferNear = 0.0f;
  g_engineInstance->deviceBlock.zBufferFar = 1.0f;
  Camera* camera = CameraCreate();
  // The depth span 0.9999 - 0.0001 over the span of 1/z, 0.1 - 20, gives about -0.05024. The shift
  // is then about 1.00492, and the near plane comes to 20 x -0.05024 + 1.00492, or about 0.0001.
  const float scale = 0.9998f / -19.9f;
  EXPECT_FLOAT_EQ(camera->zScale, scale);
  EXPECT_FLOAT_EQ(camera->zShift, (1.0f - 20.1f * scale) * 0.5f);
  EXPECT_EQ(camera->nearPlane, 0.05f);
  EXPECT_EQ(camera->farPlane, 10.0f);
  EXPECT_EQ(camera->fogPlane, 5.0f);
  EXPECT_EQ(camera->viewMatrix.flags, 0u);
  CameraDestroy(camera);
}

TEST_F(Cameras, ViewVolumeAgreesWithTheViewMatrix) {
  // The screen place of each corner, in order around the window. Corners 0 to 3 are the near ones
  // and 4 to 7 the far ones in the same order, hence the k & 3 below.
  const Vector2 screen[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // The three planes that meet at each corner. Plane 1 is in the first four rows and plane 0 in
  // the last four, so they are near and far; 2 and 4 bound x at 1 and 0, 3 and 5 bound y at 0 and
  // 1.
  const int onPlanes[8][3] = {{1, 3, 4}, {1, 2, 3}, {1, 2, 5}, {1, 4, 5}, {0, 3, 4}, {0, 2, 3}, {0, 2, 5}, {0, 4, 5}};
  // The box around the eight corners, worked out by hand for the window
  // (1, 1), near 0.05 and far 10: a corner lies at z, (1 - z) x (-offset x,
  // offset y) plus (+-z, +-z) in perspective or (+-1, +-1) in parallel.
  // Perspective, offset (0.2, -0.1): near x -0.19 +- 0.05, far x 1.8 +- 10;
  // near y -0.095 +- 0.05, far y 0.9 +- 10.
  const BoundingBox boxes[2][2] = {
      {{{10, 10, 10}, {-10, -10, 0.05f}}, {{11.8f, 10.9f, 10}, {-8.2f, -9.1f, 0.05f}}},
      {{{1, 1, 10}, {-1, -1, 0.05f}}, {{2.8f, 1.9f, 10}, {-1.19f, -1.095f, 0.05f}}},
  };
  for (int32_t projection : {kCameraPerspective, kCameraParallel}) {
    for (Vector2 offset : {Vector2{0, 0}, Vector2{0.2f, -0.1f}}) {
      SCOPED_TRACE(projection * 10 + offset.x);
      Camera* camera = MakeCamera(projection, offset);
      Vector3 centroid{};
      for (int k = 0; k < 8; ++k) {
        const Vector3& c = camera->frustumCorners[k];
        // An eighth of each corner adds up to their average, a point sure to lie inside the
        // volume.
        centroid = VectorAdd(centroid, VectorScale(c, 0.125f));
        for (int p : onPlanes[k]) {
          const Plane& plane = camera->frustumPlanes[p].plane;
          // A point is on a plane when its dot product with the normal equals the plane's
          // distance.
          EXPECT_NEAR(VectorDot(plane.normal, c) - plane.distance, 0.0f, 1e-4f) << "corner " << k << " plane " << p;
        }
        const Vector2 s = Project(camera, c);
        EXPECT_NEAR(s.x, screen[k & 3].x, 1e-4f) << "corner " << k;
        EXPECT_NEAR(s.y, screen[k & 3].y, 1e-4f) << "corner " << k;
      }
      for (const FrustumPlane& p : camera->frustumPlanes) {
        // The inner point gives a negative value for each plane, which means the normals point
        // outwards. A flipped normal would still pass the corner check above.
        EXPECT_LT(VectorDot(p.plane.normal, centroid) - p.plane.distance, 0.0f);
        EXPECT_NEAR(VectorDot(p.plane.normal, p.plane.normal), 1.0f, 1e-3f);
        // A normal x of exactly 0 counts as positive.
        EXPECT_EQ(p.closestX, p.plane.normal.x >= 0.0f ? 1 : 0);
      }
      // The first index is the projection, perspective first, and the second tells whether the
      // view is offset.
      const BoundingBox& box = boxes[projection == kCameraPerspective ? 0 : 1][offset.x != 0.0f ? 1 : 0];
      const float found[6] = {camera->frustumBox.sup.x, camera->frustumBox.sup.y, camera->frustumBox.sup.z,
                              camera->frustumBox.inf.x, camera->frustumBox.inf.y, camera->frustumBox.inf.z};
      const float expected[6] = {box.sup.x, box.sup.y, box.sup.z, box.inf.x, box.inf.y, box.inf.z};
      for (int i = 0; i < 6; ++i) EXPECT_NEAR(found[i], expected[i], 1e-5f) << "box value " << i;
      Release(camera);
    }
  }
}

TEST_F(Cameras, SphereTestAndPixelRays) {
  Camera* camera = MakeCamera(kCameraPerspective, {0, 0});
  // Far plane at z = 10; the volume is about 0.05 to 10 along +z.
  struct Row {
    Sphere sphere;
    // 2 for wholly inside, 1 for crossing a plane, 0 for outside. A centre at z 10.5 is 0.5 beyond
    // the far plane, so radius 1 still reaches in; at z 11 radius 0.5 does not. Radius 100 around
    // a centre inside sticks out, which gives 1.
    int32_t expected;
  } rows[] = {
      {{{0, 0, 5}, 1}, 2},
      {{{0, 0, -5}, 1}, 0},
      {{{0, 0, 11}, 0.5f}, 0},
      {{{0, 0, 10.5f}, 1}, 1},
      {{{0, 0, 11}, 1}, 1},  // touching the far plane from outside: d equals the radius
      {{{0, 0, 5}, 100}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sphere.center.z * 100 + row.sphere.radius);
    EXPECT_EQ(CameraFrustumTestSphere(camera, &row.sphere), row.expected);
  }

  // The sevens show whether a failed call writes to the line: it must leave them alone.
  Line line{{7, 7, 7}, {7, 7, 7}};
  const Vector2 origin{0, 0};
  // The camera has no frame buffer yet, and a pixel's place can only be scaled by the raster's
  // size.
  EXPECT_EQ(CameraPixelToRay(camera, &line, &origin), nullptr);
  EXPECT_EQ(TakeError().code, kErrorNullArgument);
  EXPECT_EQ(line.start.x, 7.0f);
  // A raster without width or height is a different error from having no raster.
  Raster* empty = RasterCreate(0, 0, 0, kRasterCamera);
  camera->frameBuffer = empty;
  EXPECT_EQ(CameraPixelToRay(camera, &line, &origin), nullptr);
  EXPECT_EQ(TakeError().code, kErrorBadArgument);
  Raster* raster = RasterCreate(640, 480, 32, kRasterCamera);
  camera->frameBuffer = raster;
  ASSERT_EQ(CameraPixelToRay(camera, &line, &origin), &line);
  // Pixel (0, 0) runs from near corner 0 to far corner 4, and the bytes must match exactly, not
  // just nearly.
  EXPECT_EQ(std::memcmp(&line.start, &camera->frustumCorners[0], sizeof(Vector3)), 0);
  EXPECT_EQ(std::memcmp(&line.end, &camera->frustumCorners[4], sizeof(Vector3)), 0);
  // 160 / 640 = 0.25 and 360 / 480 = 0.75. Each point of the ray must project there, so its start,
  // middle and end are tried.
  const Vector2 pixel{160, 360};
  CameraPixelToRay(camera, &line, &pixel);
  for (float t : {0.0f, 0.5f, 1.0f}) {
    const Vector2 s = Project(camera, VectorAdd(line.start, VectorScale(VectorSub(line.end, line.start), t)));
    EXPECT_NEAR(s.x, 0.25f, 1e-4f);
    EXPECT_NEAR(s.y, 0.75f, 1e-4f);
  }
  const Vector2 centre{320, 240};
  CameraPixelToRay(camera, &line, &centre);
  // The middle pixel looks straight along +z, so x and y are still 0 at the far end.
  EXPECT_NEAR(line.end.x, 0.0f, 1e-5f);
  EXPECT_NEAR(line.end.y, 0.0f, 1e-5f);
  RasterDestroy(raster);
  RasterDestroy(empty);
  Release(camera);
}

int g_syncs = 0;
// A sync callback that counts its calls, for an object attached to a frame in place of a camera.
void* CountSync(void* object) {
  ++g_syncs;
  return object;
}

TEST_F(Cameras, SettersUpdateBracketAndClone) {
  // Never given a frame, so these setters are shown to work without one.
  Camera* loose = CameraCreate();
  const Vector2 window{2, 4};
  CameraSetViewWindow(loose, &window);
  // The reciprocal is kept in step with the window: 1 / 4 = 0.25.
  EXPECT_EQ(loose->recipViewWindow.y, 0.25f);
  // A projection that is neither kind is refused and the old one stays.
  EXPECT_EQ(CameraSetProjection(loose, 3), nullptr);
  EXPECT_EQ(loose->projection, kCameraPerspective);
  EXPECT_EQ(TakeError().code, kErrorBadArgument);
  uint8_t black[4] = {0, 0, 0, 255};
  EXPECT_EQ(CameraClear(loose, black, 3), loose);
  EXPECT_EQ(CameraShowRaster(loose, nullptr, 0), nullptr);  // no raster to show
  TakeError();

  Camera* camera = MakeCamera(kCameraPerspective, {0, 0});
  EXPECT_EQ(FrameIsDirty(frame_), 0);
  CameraSetNearClip(camera, 1.0f);
  // The new near distance reaches the corners only at the next sync; until then the dirty frame is
  // the sign that they are out of date.
  EXPECT_NE(FrameIsDirty(frame_), 0);
  FrameHierarchySyncDirty();
  EXPECT_NEAR(camera->frustumCorners[0].z, 1.0f, 1e-6f);

  // Begin syncs every dirty hierarchy and asks the device; end clears the current camera.
  FrameObject other;
  other.sync = CountSync;
  // A hierarchy with no tie to the camera's frame, so the single sync counted below shows that
  // begin does not stop at the camera's own.
  Frame* elsewhere = FrameCreate();
  ObjectSetFrame(&other, elsewhere);
  // Reset after the object is attached, so that only syncs made by begin are counted.
  g_syncs = 0;
  TestDevice::ClearCalls();
  EXPECT_EQ(CameraBeginUpdate(camera), camera);
  EXPECT_EQ(g_syncs, 1);
  EXPECT_EQ(g_engineInstance->currentCamera, camera);
  EXPECT_EQ(CameraEndUpdate(camera), camera);
  EXPECT_EQ(g_engineInstance->currentCamera, nullptr);
  EXPECT_EQ(TestDevice::Slots(), (std::vector<int32_t>{kStdCameraBeginUpdate, kStdCameraEndUpdate}));
  // A refused begin returns null yet leaves the camera current, and a refused end does not clear
  // it either, so null does not mean that no camera is current. The destroy at the end of the test
  // relies on this state.
  TestDevice::RefuseCall(kStdCameraBeginUpdate);
  EXPECT_EQ(CameraBeginUpdate(camera), nullptr);
  EXPECT_EQ(g_engineInstance->currentCamera, camera);
  TestDevice::RefuseCall(kStdCameraEndUpdate);
  EXPECT_EQ(CameraEndUpdate(camera), nullptr);
  EXPECT_EQ(g_engineInstance->currentCamera, camera);

  // The clone shares the frame and the rasters.
  Raster* raster = RasterCreate(4, 4, 32, kRasterCamera);
  camera->frameBuffer = raster;
  Camera* copy = CameraClone(camera);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->object.frame, frame_);
  EXPECT_EQ(copy->frameBuffer, raster);
  EXPECT_EQ(copy->nearPlane, 1.0f);
  EXPECT_EQ(copy->zScale, camera->zScale);
  EXPECT_EQ(CameraShowRaster(copy, nullptr, 0), copy);
  // Must leave the shared frame and raster alone, as the original still uses both.
  CameraDestroy(copy);

  // Destroying the current camera leaves no dangling current camera.
  CameraDestroy(camera);
  EXPECT_EQ(g_engineInstance->currentCamera, nullptr);
  FrameDestroy(frame_);
  FrameDestroy(elsewhere);
  // Destroying a frame lets go of the objects attached to it, even one that lives on the test's
  // stack.
  EXPECT_EQ(other.frame, nullptr);
  RasterDestroy(raster);
  CameraDestroy(loose);
}

// Builds a camera chunk: a 12-byte header of type, length and version stamp, the struct cut or
// zero-padded to `structLength`, then an empty extension unless the caller leaves it out or adds
// its own.
std::vector<uint8_t> CameraChunk(uint32_t structLength, uint32_t version = 0x37002, uint32_t projection = 2,
                                 bool extension = true) {
  std::vector<uint8_t> bytes(12 + structLength, 0);
  PutU32(bytes.data(), kChunkStruct);
  PutU32(bytes.data() + 4, structLength);
  PutU32(bytes.data() + 8, LibraryStampMake(version, 0x65));
  // Window 2 x 3, offset (0.5, 0.25), near 0.5, far 50 and fog 20, the values the reader test
  // looks for.
  const float fields[7] = {2, 3, 0.5f, 0.25f, 0.5f, 50, 20};
  // Writes only fields that fit whole: 24 bytes hold six and leave out the fog distance. The
  // projection, at byte 28 of the struct, needs a length of at least 32.
  for (uint32_t i = 0; i < 7 && 4 * i + 4 <= structLength; ++i) PutF32(bytes.data() + 12 + 4 * i, fields[i]);
  if (structLength >= 32) PutU32(bytes.data() + 12 + 28, projection);
  if (extension) bytes = bytes + Words({kChunkExtension, 0, kStamp});
  return bytes;
}

TEST_F(Cameras, CameraChunkReader) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
    // 0 leaves the code unchecked, as for the missing extension, where only the null camera
    // matters.
    uint32_t error;
    // An unknown projection does not fail the read: the camera comes back in perspective, and the
    // error is still reported.
    int32_t projection;
  } rows[] = {
      {"32 bytes", CameraChunk(32), true, kErrorNone, kCameraParallel},
      {"40 bytes", CameraChunk(40), true, kErrorNone, kCameraParallel},
      {"24 bytes", CameraChunk(24), false, kErrorBadChunk, 0},
      {"old version", CameraChunk(32, 0x34FFF), false, kErrorBadChunk, 0},
      {"no extension", CameraChunk(32, 0x37002, 2, false), false, 0, 0},
      {"unknown projection", CameraChunk(32, 0x37002, 7), true, kErrorBadArgument, kCameraPerspective},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Counted before the stream is opened and compared after it is closed, so a failed read that
    // keeps even one block is caught.
    const size_t live = CountingMemory::LiveBlocks();
    StreamMemoryDescriptor in{row.bytes.data(), row.bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &in);
    Camera* camera = CameraStreamRead(stream);
    StreamClose(stream, nullptr);
    // Taken before the checks, so that a failing row leaves no error behind for the next one.
    const ErrorRecord error = TakeError();
    ASSERT_EQ(camera != nullptr, row.ok);
    if (row.error != 0) {
      EXPECT_EQ(error.code, row.error);
    }
    if (!row.ok) {
      EXPECT_EQ(CountingMemory::LiveBlocks(), live);
      continue;
    }
    EXPECT_EQ(camera->viewWindow.x, 2.0f);
    EXPECT_EQ(camera->recipViewWindow.y, 1.0f / 3.0f);
    EXPECT_EQ(camera->viewOffset.y, 0.25f);
    EXPECT_EQ(camera->nearPlane, 0.5f);
    EXPECT_EQ(camera->farPlane, 50.0f);
    EXPECT_EQ(camera->fogPlane, 20.0f);
    EXPECT_EQ(camera->projection, row.projection);
    CameraDestroy(camera);
  }
}

}  // namespace

namespace {

// The camera's extension chunk is read before the struct's values are
// applied: a reader sees the new camera's defaults.
float g_windowSeenByReader = 0.0f;
// Reads the plugin's four bytes into the camera at the offset its registration gave. Any other
// length, or a short read, returns null to report failure.
Stream* ReadExtension(Stream* stream, int32_t length, void* object, int32_t offset, int32_t) {
  auto* camera = static_cast<Camera*>(object);
  g_windowSeenByReader = camera->viewWindow.x;
  uint8_t bytes[4];
  if (length != 4 || StreamRead(stream, bytes, 4) != 4) return nullptr;
  std::memcpy(static_cast<uint8_t*>(object) + offset, bytes, 4);
  return stream;
}

class CameraExtensions : public testkit::EngineTest {
 protected:
  // Goes through init, open and start one by one, because the plugin and its stream reader are
  // registered between init and open.
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NE(EngineInit(CountingMemory::Table(), kEngineFlagNoFreeLists, 1048576), 0);
    offset_ = CameraRegisterPlugin(4, 0x7F1, nullptr, nullptr, nullptr);
    ASSERT_GE(offset_, 0);
    ASSERT_GE(CameraRegisterPluginStream(0x7F1, ReadExtension, nullptr, nullptr), 0);
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
  }
  // Where the plugin's bytes lie inside a camera; negative until registration succeeds.
  int32_t offset_ = -1;
};

TEST_F(CameraExtensions, ExtensionIsReadBeforeTheStructIsApplied) {
  // CameraChunk leaves out its empty extension and a filled one follows. Its length of 16 is the
  // plugin chunk's 12-byte header plus 4 bytes of data.
  std::vector<uint8_t> bytes =
      CameraChunk(32, 0x37002, 1, false) + Words({kChunkExtension, 16, kStamp, 0x7F1, 4, kStamp, 0xCAFEF00D});
  StreamMemoryDescriptor in{bytes.data(), bytes.size()};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &in);
  Camera* camera = CameraStreamRead(stream);
  StreamClose(stream, nullptr);
  ASSERT_NE(camera, nullptr);
  // 1 is the new camera's default and 2 the struct's value, so a plugin's reader cannot rely on
  // what the struct says.
  EXPECT_EQ(g_windowSeenByReader, 1.0f);
  EXPECT_EQ(camera->viewWindow.x, 2.0f);
  uint32_t stored = 0;
  std::memcpy(&stored, reinterpret_cast<uint8_t*>(camera) + offset_, 4);
  EXPECT_EQ(stored, 0xCAFEF00Du);
  CameraDestroy(camera);
}

}  // namespace

// Rasters on the device: creation per type, level and sub-raster locks,
// palettes, clears, the video-memory list and destruction.
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_pixel_formats.h"
#include "engine/d3d8/d3d8_raster.h"
#include "engine/d3d8/d3d8_raster_extension.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "tests/engine_d3d8/driver_fixture.h"

namespace d3d8test {
namespace {

// Creates, locks, clears and destroys rasters through the engine's core calls on a started device,
// then compares the raster's own fields, its device extension and the hook layer's counts with
// worked values. SetUp starts the engine anew for each test, which is why palette numbers can be
// expected to begin at 0. Counts of live resources and listed rasters are taken relative to a
// value read beforehand, because the device holds some of its own. Code that expects a refusal
// empties the error record with TakeError first, so that the code it reads back belongs to the
// call under test. A lock, a pushed context or a surface reference is given back before the raster
// behind it goes.
class RasterTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    StartEngine();
  }
  static ErrorRecord TakeError() {
    ErrorRecord record;
    ErrorGetAndClear(&record);
    return record;
  }
};

TEST_F(RasterTest, ZeroSizedTextureIsNotAllocated) {
  const int before = hooks::LiveResources();
  Raster* raster = RasterCreate(0, 0, 32, kRasterTexture);
  ASSERT_NE(raster, nullptr);
  EXPECT_EQ(raster->flags & kRasterDontAllocate, kRasterDontAllocate);
  // The depth asked for is 32, yet an unallocated raster reports 16, so the request's depth does
  // not survive this path.
  EXPECT_EQ(raster->depth, 16);
  EXPECT_EQ(D3D8RasterExt(raster)->texture, nullptr);
  EXPECT_EQ(hooks::LiveResources(), before);
  RasterDestroy(raster);
}

// Depth 0 leaves the choice to the driver. The format byte is bits 8 to 15 of the flags with the
// missing parts filled in: 0x600 gives 0x06, while 0x2000 names no colour format and gives 0x25,
// the palette bit joined to the 0x05 that a plain texture gets.
TEST_F(RasterTest, CreationPerTypeOnProfileA) {
  struct Row {
    uint32_t flags;
    int32_t width, height;
    uint8_t format;
    int32_t depth;
    bool listed;
  };
  const Row rows[] = {
      {kRasterTexture, 16, 8, 0x05, 32, false},
      {kRasterTexture | 0x600, 16, 8, 0x06, 32, false},
      {kRasterTexture | 0x2000, 16, 8, 0x25, 8, true},  // palettised: on the list
      {kRasterZBuffer, 32, 32, 0x09, 32, true},
      {kRasterCamera, 32, 32, 0x06, 32, true},
      {kRasterCameraTexture, 32, 32, 0x06, 32, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    const uint32_t listed = D3D8VideoRasterCount();
    Raster* raster = RasterCreate(row.width, row.height, 0, row.flags);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->type, row.flags & 7);
    EXPECT_EQ(raster->format, row.format);
    EXPECT_EQ(raster->depth, row.depth);
    // The list must grow by one for the listed types alone, and destruction must take the entry
    // out again, or a later release and restore would walk a dead raster.
    EXPECT_EQ(D3D8VideoRasterCount(), listed + (row.listed ? 1u : 0u));
    RasterDestroy(raster);
    EXPECT_EQ(D3D8VideoRasterCount(), listed);
  }
}

// Each row breaks one rule and must yield null. The width serves as the height too, so the 100 row
// is too large both ways, while 8 fits the window and leaves the flags as the sole cause. A
// plug-in id of 0 in a row means that the id is not compared.
TEST_F(RasterTest, CreationRefusals) {
  struct Row {
    uint32_t flags;
    int32_t width;
    int32_t pluginId;
    uint32_t code;
  };
  const Row rows[] = {
      {3, 8, 0, 0x8000000D},                         // no such type
      {kRasterTexture | 0x4000, 8, 0, 0x8000000D},   // 4-bit palette
      {kRasterZBuffer | 0x700, 8, 0, 0x8000000D},    // a 16-bit z-buffer on a 32-bit display
      {kRasterCamera | 0x200, 8, 0, 0x8000000D},     // not the display's format
      {kRasterCamera, 100, 1, 2},                    // larger than the 64 x 48 window
      {kRasterCameraTexture | 0x2600, 8, 1, 2},      // palettised camera texture
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    // Drops whatever an earlier row or the set-up left behind, so that a refusal which records
    // nothing shows up as a wrong code.
    TakeError();
    EXPECT_EQ(RasterCreate(row.width, row.width, 0, row.flags), nullptr);
    const ErrorRecord error = TakeError();
    EXPECT_EQ(error.code, row.code);
    if (row.pluginId != 0) {
      EXPECT_EQ(error.pluginId, row.pluginId);
    }
  }
}

TEST_F(RasterTest, LevelLockShowsTheLevelsSize) {
  Raster* raster = RasterCreate(256, 64, 32, kRasterTexture | 0x8500);
  ASSERT_NE(raster, nullptr);
  // Halving 256 down to 1 gives 256, 128, 64, 32, 16, 8, 4, 2, 1, which is nine levels; the longer
  // side decides the count.
  EXPECT_EQ(RasterGetNumLevels(raster), 9);
  uint8_t* pixels = RasterLock(raster, 2, kRasterLockWrite);
  ASSERT_NE(pixels, nullptr);
  // The lock rewrites the raster's own size fields for the level: 256 >> 2 is 64 and 64 >> 2 is
  // 16, at four bytes a pixel. Code that needs the full size has to read it before the lock or
  // after the unlock.
  EXPECT_EQ(raster->width, 64);
  EXPECT_EQ(raster->height, 16);
  EXPECT_EQ(raster->stride, 64 * 4);
  EXPECT_EQ(raster->privateFlags & kRasterLockedWrite, kRasterLockedWrite);
  TakeError();
  // One lock is allowed per raster, not per level or mode: level 0 for reading is refused while
  // level 2 is held for writing, and the held lock stays usable.
  EXPECT_EQ(RasterLock(raster, 0, kRasterLockRead), nullptr);  // already locked
  EXPECT_EQ(TakeError().code, 0x8000000Eu);
  RasterUnlock(raster);
  EXPECT_EQ(raster->width, 256);
  EXPECT_EQ(raster->height, 64);
  EXPECT_EQ(raster->pixels, nullptr);
  EXPECT_EQ(raster->privateFlags & (kRasterLockedRead | kRasterLockedWrite), 0);
  RasterUnlock(raster);  // not locked
  EXPECT_EQ(TakeError().code, 0x80000011u);
  RasterDestroy(raster);
}

// Writing level 0 of a raster with automatic mip levels rebuilds the
// others.
TEST_F(RasterTest, WriteUnlockOfLevelZeroRegeneratesTheLevels) {
  Raster* raster = RasterCreate(8, 8, 32, kRasterTexture | 0x9500);
  ASSERT_NE(raster, nullptr);
  // An 8 x 8 raster has levels of 8, 4, 2 and 1, so the loop below runs over levels 1 to 3.
  ASSERT_EQ(RasterGetNumLevels(raster), 4);
  uint8_t* pixels = RasterLock(raster, 0, kRasterLockWrite);
  ASSERT_NE(pixels, nullptr);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      // One solid colour keeps the expected value independent of the filter, since averaging equal
      // pixels gives the same pixel at each level.
      const uint32_t red = 0xFFFF0000u;
      std::memcpy(pixels + y * raster->stride + x * 4, &red, 4);
    }
  }
  RasterUnlock(raster);
  // 255 marks that no level is locked; the rebuild must leave this mark behind, or the read locks
  // below would be refused.
  EXPECT_EQ(D3D8RasterExt(raster)->lockedLevel, 255u);
  for (uint8_t level = 1; level < 4; ++level) {
    SCOPED_TRACE(level);
    uint8_t* bytes = RasterLock(raster, level, kRasterLockRead);
    ASSERT_NE(bytes, nullptr);
    uint32_t first = 0;
    std::memcpy(&first, bytes, 4);
    EXPECT_EQ(first, 0xFFFF0000u);
    RasterUnlock(raster);
  }
  RasterDestroy(raster);
}

// A sub-raster locks its rectangle of the parent's level.
TEST_F(RasterTest, SubRasterLockWritesItsRectangle) {
  // The parent is zeroed and unlocked before the sub-raster is locked, because the sub-raster's
  // lock goes to the parent's texture.
  Raster* parent = RasterCreate(8, 8, 32, kRasterTexture | 0x500);
  ASSERT_NE(parent, nullptr);
  uint8_t* pixels = RasterLock(parent, 0, kRasterLockWrite);
  ASSERT_NE(pixels, nullptr);
  for (int32_t y = 0; y < 8; ++y) std::memset(pixels + y * parent->stride, 0, 32);
  RasterUnlock(parent);
  // Made without storage or size of its own; RasterSubRaster gives it both from the parent and the
  // rectangle.
  Raster* sub = RasterCreate(0, 0, 0, kRasterTexture | kRasterDontAllocate);
  ASSERT_NE(sub, nullptr);
  Rect r;
  r.x = 2;
  r.y = 3;
  r.w = 4;
  r.h = 2;
  ASSERT_EQ(RasterSubRaster(sub, parent, &r), sub);
  uint8_t* inside = RasterLock(sub, 0, kRasterLockWrite);
  ASSERT_NE(inside, nullptr);
  // Four pixels of four bytes make 16 bytes a row. Rows step by the stride reported for the
  // sub-raster, not by 16, since they lie inside the parent's wider rows: the first byte written
  // is the parent's byte 3 * stride + 8.
  for (int32_t y = 0; y < 2; ++y) std::memset(inside + y * sub->stride, 0xFF, 16);
  RasterUnlock(sub);
  pixels = RasterLock(parent, 0, kRasterLockRead);
  ASSERT_NE(pixels, nullptr);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const bool in = x >= 2 && x < 6 && y >= 3 && y < 5;
      EXPECT_EQ(pixels[y * parent->stride + x * 4], in ? 0xFF : 0x00) << x << "," << y;
    }
  }
  RasterUnlock(parent);
  // The sub-raster goes first, as it still refers to the parent.
  RasterDestroy(sub);
  RasterDestroy(parent);
}

// The nearest palette entry by squared distance over the four bytes; the
// lowest index wins a tie. The rectangle is clipped to the raster.
TEST_F(RasterTest, PalettisedClearTakesTheNearestEntryAndIsClipped) {
  Raster* raster = RasterCreate(4, 4, 8, kRasterTexture | 0x2600);
  ASSERT_NE(raster, nullptr);
  uint8_t* palette = RasterLockPalette(raster, kRasterLockWrite);
  ASSERT_NE(palette, nullptr);
  // The palette is 256 entries of four bytes. Zeroing it also fixes the entries that the test does
  // not name, so the search result does not depend on leftover memory.
  std::memset(palette, 0, 1024);
  const uint8_t entries[4][4] = {{0, 0, 0, 255}, {200, 0, 0, 255}, {100, 100, 100, 255}, {100, 100, 100, 255}};
  std::memcpy(palette, entries, sizeof entries);
  for (int i = 4; i < 256; ++i) palette[i * 4 + 3] = 0;  // far from everything opaque
  RasterUnlockPalette(raster);
  // RasterClearRect takes no raster and works on the one on top of the context stack, so the push
  // must come before the clears and the pop before the raster is destroyed.
  ASSERT_EQ(RasterPushContext(raster), raster);
  struct Row {
    uint8_t colour[4];
    uint8_t index;
  };
  const Row rows[] = {
      {{200, 0, 0, 255}, 1},     // exact
      {{190, 10, 0, 255}, 1},    // nearest
      {{100, 100, 100, 255}, 2}, // a tie: the lower index
      {{1, 1, 1, 255}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    int32_t colour = 0;
    std::memcpy(&colour, row.colour, 4);
    Rect all;
    all.w = 4;
    all.h = 4;
    ASSERT_EQ(RasterClearRect(&all, colour), 1);
    uint8_t* pixels = RasterLock(raster, 0, kRasterLockRead);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0], row.index);
    // One byte a pixel, so this is the last pixel of the last row; with the first pixel it shows
    // that the clear reached both ends.
    EXPECT_EQ(pixels[3 * raster->stride + 3], row.index);
    RasterUnlock(raster);
  }
  // Overhanging the right and bottom edges: only the pixels inside change.
  int32_t black = 0;
  std::memcpy(&black, entries[0], 4);
  Rect all;
  all.w = 4;
  all.h = 4;
  RasterClearRect(&all, black);
  Rect overhang;
  // From (2, 3) the rectangle would run to (102, 103). Clipped to 4 x 4 it leaves the pixels (2,
  // 3) and (3, 3).
  overhang.x = 2;
  overhang.y = 3;
  overhang.w = 100;
  overhang.h = 100;
  int32_t red = 0;
  std::memcpy(&red, entries[1], 4);
  ASSERT_EQ(RasterClearRect(&overhang, red), 1);
  uint8_t* pixels = RasterLock(raster, 0, kRasterLockRead);
  ASSERT_NE(pixels, nullptr);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(pixels[y * raster->stride + x], x >= 2 && y >= 3 ? 1 : 0) << x << "," << y;
    }
  }
  RasterUnlock(raster);
  RasterPopContext();
  RasterDestroy(raster);
}

// Freed numbers come back last in, first out. Destroying a and then c frees 0 and then 2, so d
// gets 2 and e gets 0; with none left, f takes the next unused number, 3.
TEST_F(RasterTest, NewPaletteTakesTheMostRecentlyFreedNumber) {
  auto number = [](Raster* r) { return D3D8RasterExt(r)->palette->number; };
  Raster* a = RasterCreate(4, 4, 8, kRasterTexture | 0x2600);
  Raster* b = RasterCreate(4, 4, 8, kRasterTexture | 0x2600);
  Raster* c = RasterCreate(4, 4, 8, kRasterTexture | 0x2600);
  ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
  EXPECT_EQ(number(a), 0u);
  EXPECT_EQ(number(b), 1u);
  EXPECT_EQ(number(c), 2u);
  RasterDestroy(a);
  RasterDestroy(c);
  Raster* d = RasterCreate(4, 4, 8, kRasterTexture | 0x2600);
  Raster* e = RasterCreate(4, 4, 8, kRasterTexture | 0x2600);
  Raster* f = RasterCreate(4, 4, 8, kRasterTexture | 0x2600);
  EXPECT_EQ(number(d), 2u);
  EXPECT_EQ(number(e), 0u);
  EXPECT_EQ(number(f), 3u);
  for (Raster* r : {b, d, e, f}) RasterDestroy(r);
}

TEST_F(RasterTest, WindowSizedZBufferSharesTheDevicesDepth) {
  const int before = hooks::LiveResources();
  Raster* shared = RasterCreate(64, 48, 0, kRasterZBuffer);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(D3D8RasterExt(shared)->surface, D3D8Globals.depthStencil);
  // An equal count shows that the surface is borrowed from the device rather than created.
  EXPECT_EQ(hooks::LiveResources(), before);
  Raster* own = RasterCreate(32, 32, 0, kRasterZBuffer);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(D3D8RasterExt(own)->surface, D3D8Globals.depthStencil);
  EXPECT_EQ(hooks::LiveResources(), before + 1);
  RasterDestroy(own);
  RasterDestroy(shared);
  EXPECT_EQ(hooks::LiveResources(), before);
  // The device's depth surface is still there.
  IDirect3DSurface8* depth = nullptr;
  // Asks the device itself, since the engine's stored pointer would look the same even if the
  // surface had been released with the raster. The call adds a reference, which is given back
  // below.
  ASSERT_EQ(D3D8Device->GetDepthStencilSurface(&depth), D3D_OK);
  EXPECT_EQ(depth, D3D8Globals.depthStencil);
  depth->Release();
}

TEST_F(RasterTest, CameraTextureIsARenderTargetInTheDefaultPool) {
  Log(true);
  const int before = hooks::LiveResources(D3DPOOL_DEFAULT);
  Raster* raster = RasterCreate(32, 16, 0, kRasterCameraTexture);
  ASSERT_NE(raster, nullptr);
  EXPECT_EQ(hooks::LiveResources(D3DPOOL_DEFAULT), before + 1);
  IDirect3DSurface8* level = D3D8RasterLevelSurface(raster, 0);
  ASSERT_NE(level, nullptr);
  D3DSURFACE_DESC desc;
  level->GetDesc(&desc);
  EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  // The level surface arrives with a reference of its own; keeping it would hold the texture alive
  // past RasterDestroy.
  level->Release();
  RasterDestroy(raster);
}

// Out of video memory: the managed resources are evicted and the creation
// tried once more.
TEST_F(RasterTest, CameraTextureRetriesOnceAfterEviction) {
  Log(true);
  // One creation fails and the next succeeds. The log is already on, so the failed call and its
  // repeat both count, giving two CreateTexture calls around one eviction.
  hooks::InjectFailure(hooks::FailPoint::kCreate, 1);
  Raster* raster = RasterCreate(32, 16, 0, kRasterCameraTexture);
  ASSERT_NE(raster, nullptr);
  EXPECT_EQ(Calls("ResourceManagerDiscardBytes"), 1u);
  EXPECT_EQ(Calls("CreateTexture"), 2u);
  RasterDestroy(raster);
}

// The screenshot path: a camera raster's read lock copies the back buffer
// through an image surface.
TEST_F(RasterTest, CameraReadLockEqualsTheBackBuffer) {
  Raster* camera = RasterCreate(64, 48, 0, kRasterCamera);
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(RasterPushContext(camera), camera);
  Rect r;
  r.x = 10;
  r.y = 5;
  r.w = 20;
  r.h = 10;
  uint8_t green[4] = {0, 255, 0, 255};
  uint32_t pixel = 0;
  // The format byte is moved back to bits 8 to 15, where the packing call expects it, so the clear
  // gets a pixel in the raster's own layout.
  ASSERT_TRUE(D3D8PackColour(green, static_cast<uint32_t>(camera->format) << 8, &pixel));
  ASSERT_EQ(RasterClearRect(&r, static_cast<int32_t>(pixel)), 1);
  RasterPopContext();
  uint8_t* pixels = RasterLock(camera, 0, kRasterLockRead);
  ASSERT_NE(pixels, nullptr);
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(D3D8Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(hooks::ReadSurfaceRGBA(back, &rgba));
  back->Release();
  for (int32_t y = 0; y < 48; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      const uint8_t* p = pixels + y * camera->stride + x * 4;  // X8R8G8B8: B, G, R, X
      const uint8_t* q = &rgba[(y * 64 + x) * 4];
      ASSERT_EQ(p[2], q[0]) << x << "," << y;
      ASSERT_EQ(p[1], q[1]) << x << "," << y;
      ASSERT_EQ(p[0], q[2]) << x << "," << y;
    }
  }
  // Pixel (11, 6) lies inside the cleared rectangle, and offset 1 is its green byte. Without this
  // check two equally blank images would pass the comparison above.
  EXPECT_EQ(pixels[6 * camera->stride + 11 * 4 + 1], 255);
  RasterUnlock(camera);
  RasterDestroy(camera);
}

// Destroying a raster forgets it on every stage, so a new raster made in
// the same storage is bound again rather than taken for the old one.
TEST_F(RasterTest, RecycledRasterAddressIsBoundAgain) {
  // Room for the raster and its registered extensions, rounded up to whole 8-byte words for
  // alignment, with one to spare: a size of 60 gives 8 + 1 = 9 words.
  std::vector<uint64_t> storage((RasterGetRegistry()->currentSize + 7) / 8 + 1);
  auto make = [&]() {
    Raster* raster = new (storage.data()) Raster();
    // The driver's create function is called directly to control the address, so the fields that
    // it reads from the raster are filled in by hand here.
    raster->parent = raster;
    raster->width = 4;
    raster->height = 4;
    EXPECT_EQ(D3D8RasterCreate(nullptr, raster, kRasterTexture), 1);
    return raster;
  };
  Raster* first = make();
  ASSERT_EQ(D3D8SetStageRaster(first, 3), 1);
  ASSERT_EQ(D3D8SetStageRaster(first, 0), 1);
  D3D8RasterDestroy(nullptr, first, 0);
  EXPECT_EQ(D3D8GetStageRaster(0), nullptr);
  EXPECT_EQ(D3D8GetStageRaster(3), nullptr);
  Raster* second = make();
  ASSERT_EQ(second, first);
  Log(true);
  ASSERT_EQ(D3D8SetStageRaster(second, 0), 1);
  // A stage that still remembered the old pointer would take the equal address for the raster
  // already bound and skip the call, giving zero.
  ASSERT_EQ(Calls("SetTexture"), 1u);
  for (const hooks::CallRecord& call : hooks::CallLog()) {
    if (std::strcmp(call.method, "SetTexture") == 0) {
      EXPECT_EQ(call.b, reinterpret_cast<uintptr_t>(D3D8RasterExt(second)->texture));
    }
  }
  D3D8RasterDestroy(nullptr, second, 0);
}

TEST_F(RasterTest, ReleaseAndRestoreRemakeTheDefaultPoolRasters) {
  Raster* cameraTexture = RasterCreate(32, 32, 0, kRasterCameraTexture);
  Raster* zbuffer = RasterCreate(32, 32, 0, kRasterZBuffer);
  Raster* palettised = RasterCreate(4, 4, 8, kRasterTexture | 0x2600);
  ASSERT_TRUE(cameraTexture != nullptr && zbuffer != nullptr && palettised != nullptr);
  const int defaults = hooks::LiveResources(D3DPOOL_DEFAULT);
  D3D8VideoRastersRelease();
  EXPECT_EQ(hooks::InvalidCalls(), 0u);
  // The camera texture and the z-buffer account for the two. The palettised raster is on the list
  // as well, but its texture lives outside the default pool and stays.
  EXPECT_EQ(hooks::LiveResources(D3DPOOL_DEFAULT), defaults - 2);
  EXPECT_EQ(D3D8RasterExt(cameraTexture)->texture, nullptr);
  EXPECT_EQ(D3D8RasterExt(zbuffer)->surface, nullptr);
  Log(true);
  EXPECT_EQ(D3D8VideoRastersRestore(), 1);
  EXPECT_EQ(hooks::InvalidCalls(), 0u);
  EXPECT_EQ(hooks::LiveResources(D3DPOOL_DEFAULT), defaults);
  EXPECT_NE(D3D8RasterExt(cameraTexture)->texture, nullptr);
  EXPECT_NE(D3D8RasterExt(zbuffer)->surface, nullptr);
  // The one palettised raster has its palette sent to the device again, which is why it is listed
  // at all.
  EXPECT_EQ(Calls("SetPaletteEntries"), 1u);
  for (Raster* r : {cameraTexture, zbuffer, palettised}) RasterDestroy(r);
}

}  // namespace
}  // namespace d3d8test

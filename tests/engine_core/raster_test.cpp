// Rasters over the test device: creation and refusal, locks and levels,
// sub-raster views, the context stack and its limits.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/raster.h"
#include "test_device.h"
#include "test_kit.h"

using testkit::CountingMemory;
using testkit::TakeError;
using testkit::TestDevice;

namespace {

// Drives the raster functions against a test device and checks both sides: what the caller gets
// back, and which calls, pixels and context the device recorded. The engine is brought up before
// the device is installed, and the tests start from that state. Refusals are set up on the device
// just ahead of the call meant to fail, and the tests then check that the engine's own records,
// lock flags and context stack are still consistent. Rasters are destroyed by the test that made
// them.
class Rasters : public testkit::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BringUp();
    TestDevice::Install();
  }
};

TEST_F(Rasters, CreateLockAndLevels) {
  // The flags carry type and format together, and the stored format is the part above the low
  // byte: 0x500 shows up as 0x05, the mipmap bit as the 0x80 beside it.
  Raster* raster = RasterCreate(8, 4, 32, kRasterTexture | kRasterFormatMipmap | 0x500);
  ASSERT_NE(raster, nullptr);
  EXPECT_EQ(raster->parent, raster);
  EXPECT_EQ(raster->type, kRasterTexture);
  EXPECT_EQ(raster->format, 0x85);
  EXPECT_EQ(RasterGetNumLevels(raster), 4);  // 8x4, 4x2, 2x1, 1x1
  // While a level is locked the raster itself takes on that level's size, 8 >> 2 = 2 wide here,
  // until the unlock restores it. One lock is held at a time, so even a read of another level is
  // refused.
  uint8_t* pixels = RasterLock(raster, 2, kRasterLockWrite);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(raster->width, 2);
  EXPECT_EQ(raster->privateFlags, kRasterLockedWrite);
  EXPECT_EQ(RasterLock(raster, 0, kRasterLockRead), nullptr);  // already locked
  EXPECT_EQ(TakeError().code, kErrorRasterLock);
  RasterUnlock(raster);
  EXPECT_EQ(raster->width, 8);
  EXPECT_EQ(raster->privateFlags, 0);

  // Without the mip-level bit the device is not asked.
  Raster* plain = RasterCreate(4, 4, 32, kRasterNormal);
  // Drops the calls made by the creation, so the log shows whether the level query reached the
  // device.
  TestDevice::ClearCalls();
  EXPECT_EQ(RasterGetNumLevels(plain), 1);
  EXPECT_TRUE(TestDevice::Calls().empty());

  // Palettes for palettised rasters only.
  Raster* pal = RasterCreate(4, 4, 8, kRasterTexture | kRasterFormatPal8);
  ASSERT_NE(RasterLockPalette(pal, kRasterLockWrite), nullptr);
  EXPECT_NE(pal->privateFlags & kRasterPaletteLockedWrite, 0);
  RasterUnlockPalette(pal);
  EXPECT_EQ(pal->privateFlags, 0);
  EXPECT_EQ(RasterLockPalette(plain, kRasterLockRead), nullptr);
  TakeError();

  // A refusal gives the record back.
  const size_t live = CountingMemory::LiveBlocks();
  // The refusal is used up by the next create; the two after it fail because of their own
  // arguments.
  TestDevice::RefuseCall(kStdRasterCreate);
  EXPECT_EQ(RasterCreate(4, 4, 32, 0), nullptr);
  EXPECT_EQ(RasterCreate(4, 4, 32, 3), nullptr);  // a type the device rejects
  EXPECT_EQ(RasterCreate(-4, 4, 32, 0), nullptr);
  EXPECT_EQ(CountingMemory::LiveBlocks(), live);

  for (Raster* r : {raster, plain, pal}) RasterDestroy(r);
  EXPECT_EQ(TestDevice::LiveRasters(), 0u);
}

TEST_F(Rasters, SubRasterViewsStayInsideTheirParent) {
  Raster* parent = RasterCreate(64, 64, 32, kRasterNormal);
  Raster* sub = RasterCreate(0, 0, 0, kRasterDontAllocate);
  Raster* subsub = RasterCreate(0, 0, 0, kRasterDontAllocate);
  // r2 is relative to sub, so subsub starts at 8 + 4 = 12 on both axes of the root. A view of a
  // view has the root as its parent, and its offset is counted from there.
  const Rect r1{8, 8, 16, 16}, r2{4, 4, 4, 4};
  ASSERT_EQ(RasterSubRaster(sub, parent, &r1), sub);
  ASSERT_EQ(RasterSubRaster(subsub, sub, &r2), subsub);
  EXPECT_EQ(subsub->parent, parent);
  int16_t x = 0, y = 0;
  RasterGetOffset(subsub, &x, &y);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 12);
  uint8_t* pixels = RasterLock(subsub, 0, kRasterLockWrite);
  ASSERT_NE(pixels, nullptr);
  pixels[0] = 0xAB;
  RasterUnlock(subsub);
  EXPECT_EQ(*TestDevice::PixelAt(parent, 12, 12), 0xAB);

  // The rectangles are tested against sub, which is 16 by 16: 12 + 4 = 16 just fits, while 12 + 5
  // = 17 does not.
  struct Row {
    Rect rect;
    bool ok;
  } rows[] = {
      {{0, 0, 16, 16}, true}, {{12, 12, 4, 4}, true}, {{12, 12, 5, 4}, false},
      {{-1, 0, 4, 4}, false}, {{0, 0, -1, 4}, false}, {{0, 17, 1, 1}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rect.x * 1000 + row.rect.y * 100 + row.rect.w * 10 + row.rect.h);
    Raster* view = RasterCreate(0, 0, 0, kRasterDontAllocate);
    EXPECT_EQ(RasterSubRaster(view, sub, &row.rect) != nullptr, row.ok);
    EXPECT_EQ(TakeError().code, row.ok ? kErrorNone : kErrorBadArgument);
    RasterDestroy(view);
  }
  // Only a don't-allocate raster can be a view.
  Raster* owner = RasterCreate(4, 4, 32, kRasterNormal);
  EXPECT_EQ(RasterSubRaster(owner, parent, &r2), nullptr);
  EXPECT_EQ(owner->width, 4);
  for (Raster* r : {owner, subsub, sub, parent}) RasterDestroy(r);
}

TEST_F(Rasters, ContextStack) {
  // With nothing pushed the current context is an empty raster, not null. Its address marks the
  // bottom of the stack in the checks below.
  Raster* empty = RasterGetCurrentContext();
  EXPECT_EQ(empty->flags, kRasterDontAllocate);
  EXPECT_EQ(empty->width, 0);
  EXPECT_EQ(RasterClear(0), 0);
  const ErrorRecord error = TakeError();
  EXPECT_EQ(error.pluginId, kPluginIdCore);
  EXPECT_EQ(error.code, kErrorNoDrawingTarget);

  std::vector<Raster*> rasters;
  for (int i = 0; i < 10; ++i) rasters.push_back(RasterCreate(4, 4, 32, kRasterCamera));
  TestDevice::RefuseCall(kStdRasterSetContext);
  EXPECT_EQ(RasterPushContext(rasters[0]), nullptr);
  EXPECT_EQ(RasterGetCurrentContext(), empty);
  // Nine pushes fill the stack, which also shows that the refused push above took no place.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(RasterPushContext(rasters[i]), rasters[i]);
  // The tenth push is refused before the device is asked.
  TestDevice::ClearCalls();
  EXPECT_EQ(RasterPushContext(rasters[9]), nullptr);
  EXPECT_EQ(TakeError().code, kErrorBadArgument);
  EXPECT_TRUE(TestDevice::Calls().empty());
  EXPECT_EQ(RasterGetCurrentContext(), rasters[8]);

  EXPECT_EQ(RasterClear(0x11223344), 1);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(TestDevice::PixelAt(rasters[8], 3, 3)), 0x11223344u);
  // Starting at 2 in a 4 by 4 raster, the clipped rectangle covers pixels 2 and 3 on each axis, so
  // (1, 1) keeps 0x44, the low byte of the earlier clear, stored first on a little-endian machine.
  const Rect corner{2, 2, 9, 9};  // clipped to the raster
  EXPECT_EQ(RasterClearRect(&corner, 0x55), 1);
  EXPECT_EQ(*TestDevice::PixelAt(rasters[8], 3, 3), 0x55);
  EXPECT_EQ(*TestDevice::PixelAt(rasters[8], 1, 1), 0x44);

  EXPECT_EQ(RasterPopContext(), rasters[8]);
  EXPECT_EQ(TestDevice::CurrentContext(), rasters[7]);
  // A refused pop has lowered the depth all the same.
  TestDevice::RefuseCall(kStdRasterSetContext);
  // The top was rasters[7]. The pop reports failure, yet rasters[6] is current afterwards, so a
  // caller must not retry it.
  EXPECT_EQ(RasterPopContext(), nullptr);
  EXPECT_EQ(RasterGetCurrentContext(), rasters[6]);
  while (RasterGetCurrentContext() != empty) RasterPopContext();
  EXPECT_EQ(RasterPopContext(), nullptr);

  TestDevice::ClearCalls();
  int window = 0;
  const Rect whole{0, 0, 4, 4};
  EXPECT_EQ(RasterShowRaster(rasters[0], &window, 1), rasters[0]);
  EXPECT_EQ(RasterRenderScaled(rasters[1], &whole), rasters[1]);
  EXPECT_EQ(TestDevice::Slots(), (std::vector<int32_t>{kStdRasterShowRaster, kStdRasterRenderScaled}));
  for (Raster* r : rasters) RasterDestroy(r);
}

}  // namespace

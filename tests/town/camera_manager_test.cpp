// The camera manager on the memory device, with the device's camera calls
// and the platform's 2D pass logged: slot selection, the update bracket,
// the shared clear colour, raster shells and sub-rasters, view windows,
// presentation through the platform's seam, screenshots' names, the blur
// table, the idle free-fly camera, and an exit after the engine has gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "engine/core/frame.h"
#include "engine/core/headless_driver.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/core/vector.h"
#include "frontend/renderer_2d.h"
#include "base/engine_platform_seam.h"
#include "base/test_support/test_platform.h"
#include "media/input_map.h"
#include "town/camera_manager.h"

namespace {

// One log takes entries from the device hooks, the platform's 2D pass and the render-state
// recorder, in the order they are called. Comparing it whole therefore checks order across those
// layers as well as the absence of extra calls. It outlives each test, so a test clears it before
// the step it wants to check.
std::vector<std::string> g_log;
// The device's own functions, which the hooks below pass their calls on to, so that the device
// still does the work while the test reads the log.
DeviceStandardFunction g_begin = nullptr;
DeviceStandardFunction g_end = nullptr;
DeviceStandardFunction g_clear = nullptr;
// Makes the matching hook answer 0, the engine's failure, without reaching the device. The hooks
// log before they look at the flag, so a refused call still shows in the log. A test may end with
// a flag set, as the shared-colour test does with the clear, and SetUp therefore resets both.
bool g_refuseBegin = false;
bool g_refuseClear = false;

int32_t LoggedBegin(void* target, void* source, int32_t value) {
  g_log.push_back("begin");
  if (g_refuseBegin) return 0;
  return g_begin(target, source, value);
}
int32_t LoggedEnd(void* target, void* source, int32_t value) {
  g_log.push_back("end");
  return g_end(target, source, value);
}
// For a clear, the source points at four colour bytes (red, green, blue, alpha) and the value
// holds the flags: 1 for colour, 2 for z, 3 for both. A black z clear is logged as "clear
// 0,0,0,255 flags 2".
int32_t LoggedClear(void* target, void* source, int32_t value) {
  const uint8_t* c = static_cast<const uint8_t*>(source);
  g_log.push_back("clear " + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
                  std::to_string(c[3]) + " flags " + std::to_string(value));
  if (g_refuseClear) return 0;
  return g_clear(target, source, value);
}

// Logs into the same list as the device hooks, and before calling the base class, so a test can
// see where the 2D pass opens and closes relative to the camera's begin and end.
class LoggingPlatform : public CTestPlatform {
 public:
  void Begin2D() override {
    g_log.push_back("2D+");
    CTestPlatform::Begin2D();
  }
  void End2D() override {
    g_log.push_back("2D-");
    CTestPlatform::End2D();
  }
};

// What reached the seam's showRaster hook, in order: the camera and the vsync flag it was shown
// with. Stays empty while a test leaves the hook unset.
std::vector<std::pair<Camera*, bool>> g_shown;
bool RecordShow(Camera* camera, bool vsync) {
  g_shown.emplace_back(camera, vsync);
  return true;
}

// Runs each test on a freshly started headless engine with three device calls hooked. The manager
// is a member, so its destructor runs after TearDown has already ended the engine; cameras
// therefore have to be destroyed in TearDown, while there is still an engine to give them back to.
class CameraManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineUseHeadlessDriver();
    ASSERT_NE(EngineInit(nullptr, kEngineFlagNoFreeLists, 0), 0);
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
    // The hooks go in once the engine is started, and the old pointers are read first. Writing the
    // slots before saving them would make each hook forward to itself and never return.
    DeviceStandardFunction* slots = g_engineInstance->standardFunctions.slots;
    g_begin = slots[kStdCameraBeginUpdate];
    g_end = slots[kStdCameraEndUpdate];
    g_clear = slots[kStdCameraClear];
    slots[kStdCameraBeginUpdate] = LoggedBegin;
    slots[kStdCameraEndUpdate] = LoggedEnd;
    slots[kStdCameraClear] = LoggedClear;
    g_refuseBegin = g_refuseClear = false;
    g_shown.clear();
    screen_ = RasterCreate(1024, 768, 0, kRasterCamera);
    depth_ = RasterCreate(1024, 768, 0, kRasterZBuffer);
    ASSERT_NE(screen_, nullptr);
    ASSERT_NE(depth_, nullptr);
    // Cleared last, so that neither an earlier test's entries nor anything logged while setting up
    // gets into the first expectation.
    g_log.clear();
  }
  // Undoes SetUp from the top down: cameras, then the rasters they drew to, then the engine. The
  // flag is false for slots 0 and 2, which the tests fill with screen_ and depth_, because those
  // rasters are destroyed just below. A test that puts rasters of its own into another slot has to
  // empty that slot itself with false first.
  void TearDown() override {
    for (int slot = 0; slot < CameraManager::kSlotCount; ++slot) manager_.DestroyCamera(slot, slot != 0 && slot != 2);
    RasterDestroy(screen_);
    RasterDestroy(depth_);
    // The seam is global and SetUp doesn't touch it, so hooks set by one test would otherwise
    // still be called in the next.
    g_enginePlatformSeam = EnginePlatformSeam{};
    EngineStop();
    EngineClose();
    EngineTerm();
  }

  int window_ = 1;
  LoggingPlatform platform_;
  CameraManager manager_;
  Raster* screen_ = nullptr;
  Raster* depth_ = nullptr;
};

// State 4 is the idle state that DestroyCamera also brings a slot back to. The scale of 0.4 is
// there before any camera exists, so reading it needs no camera in the slot.
TEST_F(CameraManagerTest, StartsWithEverySlotEmptyAndIdle) {
  EXPECT_EQ(manager_.GetCurrentSlot(), 0);
  EXPECT_EQ(manager_.GetCurrentCamera(), nullptr);
  for (int slot = 0; slot < CameraManager::kSlotCount; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(manager_.GetState(slot), 4);
    EXPECT_EQ(manager_.GetCamera(slot), nullptr);
  }
  EXPECT_FLOAT_EQ(manager_.GetFieldOfView(), 0.4f);
  EXPECT_FALSE(manager_.GetWideAspect());
}

// The log must hold exactly one device begin and end: creating a camera neither opens the 2D pass
// nor clears, unlike a BeginUpdate by the caller.
TEST_F(CameraManagerTest, CreatingMakesTheSlotCurrentAndRunsOneEmptyBracket) {
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 2));
  EXPECT_EQ(manager_.GetCurrentSlot(), 2);
  Camera* camera = manager_.GetCamera(2);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->frameBuffer, screen_);
  EXPECT_EQ(camera->zBuffer, depth_);
  EXPECT_EQ(camera->object.frame, manager_.GetFrame(2));
  EXPECT_EQ(g_log, (std::vector<std::string>{"begin", "end"}));
  // At the origin, looking along +z with +y up.
  const Matrix& m = manager_.GetFrame(2)->modelling;
  EXPECT_FLOAT_EQ(m.at.z, 1.0f);
  EXPECT_FLOAT_EQ(m.up.y, 1.0f);
  EXPECT_FLOAT_EQ(m.right.x, 1.0f);
  EXPECT_FLOAT_EQ(m.pos.x + m.pos.y + m.pos.z, 0.0f);
  // A bad slot is refused and changes nothing.
  EXPECT_FALSE(manager_.CreateCamera(screen_, depth_, 21));
  EXPECT_FALSE(manager_.CreateCamera(screen_, depth_, -1));
  EXPECT_EQ(manager_.GetCurrentSlot(), 2);
}

TEST_F(CameraManagerTest, SelectRefusesBadAndEmptySlotsAndAlwaysEmptiesSlotTwelve) {
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 0));
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 2));
  struct Row {
    int slot;
    int answer;
    int currentAfter;
  };
  // SelectCamera answers with the slot that was current before, or -1 when it refuses. Slot 2 was
  // created last, so selecting 0 answers 2, selecting 0 again answers 0, and selecting 2 then
  // answers 0. Slot 20 exists but is empty and 21 is out of range; both give -1 and leave slot 2
  // current. The rows depend on their order.
  const Row rows[] = {
      {21, -1, 2}, {-1, -1, 2}, {5, -1, 2}, {20, -1, 2}, {0, 2, 0}, {0, 0, 0}, {2, 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.slot);
    EXPECT_EQ(manager_.SelectCamera(row.slot), row.answer);
    EXPECT_EQ(manager_.GetCurrentSlot(), row.currentAfter);
  }

  // An outside camera becomes slot 12 until the next selection.
  Camera* outside = CameraCreate();
  Frame* frame = FrameCreate();
  // The frame is linked before the camera is handed over, because the manager reports the camera's
  // own frame as the frame of slot 12.
  ObjectSetFrame(&outside->object, frame);
  EXPECT_EQ(manager_.SetTemporaryCamera(outside), 2);
  EXPECT_EQ(manager_.GetCurrentSlot(), 12);
  EXPECT_EQ(manager_.GetCamera(12), outside);
  EXPECT_EQ(manager_.GetFrame(12), frame);
  // The answer is still 12, the slot being left, although the same call empties that slot. A
  // caller that keeps this number to go back later will be refused, as the second selection below
  // shows.
  EXPECT_EQ(manager_.SelectCamera(0), 12);
  EXPECT_EQ(manager_.GetCamera(12), nullptr);
  EXPECT_EQ(manager_.GetFrame(12), nullptr);
  // Slot 12 can no longer be selected, and the outside camera is still
  // its owner's.
  EXPECT_EQ(manager_.SelectCamera(12), -1);
  // The test made both objects and so destroys both. They are unlinked first, so that neither is
  // destroyed while the other still refers to it.
  ObjectUnlinkFrame(&outside->object);
  FrameDestroy(frame);
  CameraDestroy(outside);
}

TEST_F(CameraManagerTest, TheUpdateBracketIgnoresASecondBeginAndOpensThe2DPass) {
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 0));
  g_log.clear();
  struct Step {
    const char* what;
    bool answer;
    std::vector<std::string> log;
    bool updatingAfter;
  };
  // The steps share one slot and build on each other. The 2D calls are made each time, even for a
  // repeated begin or an end with nothing open; what the updating state guards is the device call.
  // The 2D pass opens before the device's begin and closes before its end.
  const Step steps[] = {
      {"begin", true, {"2D+", "begin"}, true},
      {"begin", true, {"2D+"}, true},  // ignored: no second device begin
      {"end", true, {"2D-", "end"}, false},
      {"end", true, {"2D-"}, false},  // nothing open
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    g_log.clear();
    const bool answer = std::string(step.what) == "begin" ? manager_.BeginUpdate(false) : manager_.EndUpdate();
    EXPECT_EQ(answer, step.answer);
    EXPECT_EQ(g_log, step.log);
    EXPECT_EQ(manager_.IsUpdating(0), step.updatingAfter);
  }
}

// The second begin must reach the device again. Had the refused one left the slot marked as
// updating, the next begin would count as a repeat and the log would hold "2D+" alone.
TEST_F(CameraManagerTest, AFailedBeginReportsFalseAndLeavesTheSlotIdle) {
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 0));
  g_refuseBegin = true;
  EXPECT_FALSE(manager_.BeginUpdate(false));
  EXPECT_FALSE(manager_.IsUpdating(0));
  g_refuseBegin = false;
  g_log.clear();
  EXPECT_TRUE(manager_.BeginUpdate(false));
  EXPECT_EQ(g_log, (std::vector<std::string>{"2D+", "begin"}));
  EXPECT_TRUE(manager_.EndUpdate());
}

// Slot 0 is current but empty here. The bracket still succeeds, marks the slot as updating and
// runs the 2D pass, so callers need no special case for a missing camera. The clear asked for by
// the true argument is skipped, while a direct clear or background reports false.
TEST_F(CameraManagerTest, ASlotWithoutCameraBracketsWithoutTheDevice) {
  g_log.clear();
  EXPECT_TRUE(manager_.BeginUpdate(true));
  EXPECT_TRUE(manager_.IsUpdating(0));
  EXPECT_TRUE(manager_.EndUpdate());
  EXPECT_EQ(g_log, (std::vector<std::string>{"2D+", "2D-"}));
  EXPECT_FALSE(manager_.SetBackgroundColour(1, 2, 3));
  EXPECT_FALSE(manager_.ClearCurrentCamera(3));
}

TEST_F(CameraManagerTest, ABeginThatClearsMakesTheSharedColourBlackUntilTheNextBackground) {
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 0));
  struct Step {
    const char* what;
    std::function<bool()> run;
    std::vector<std::string> log;
  };
  CameraManager& m = manager_;
  // One colour is kept between calls, so each row depends on those before it. White stays in force
  // for the plain clear; the clearing begin sets it to black, which the later z clear still
  // carries; 10, 20, 30 then replaces it. In the clearing begin the clear comes after the 2D pass
  // opens and before the device's begin. The alpha stays 255 throughout.
  const Step steps[] = {
      {"background white", [&] { return m.SetBackgroundColour(255, 255, 255); }, {"clear 255,255,255,255 flags 3"}},
      {"clear colour", [&] { return m.ClearCurrentCamera(1); }, {"clear 255,255,255,255 flags 1"}},
      {"begin clearing", [&] { return m.BeginUpdate(true); }, {"2D+", "clear 0,0,0,255 flags 3", "begin"}},
      {"end", [&] { return m.EndUpdate(); }, {"2D-", "end"}},
      {"clear z", [&] { return m.ClearCurrentCamera(2); }, {"clear 0,0,0,255 flags 2"}},
      {"background 10 20 30", [&] { return m.SetBackgroundColour(10, 20, 30); }, {"clear 10,20,30,255 flags 3"}},
      {"clear both", [&] { return m.ClearCurrentCamera(3); }, {"clear 10,20,30,255 flags 3"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    g_log.clear();
    EXPECT_TRUE(step.run());
    EXPECT_EQ(g_log, step.log);
  }
  // A refused clear is a failed background and a failed clearing begin.
  g_refuseClear = true;
  EXPECT_FALSE(manager_.SetBackgroundColour(0, 0, 0));
  EXPECT_FALSE(manager_.BeginUpdate(true));
  EXPECT_FALSE(manager_.IsUpdating(0));
}

// A camera made without rasters gets its own 0 x 0 ones, flagged so that no pixels are allocated.
// They give the slot valid rasters of the right types until ResizeCameraRasters turns them into
// windows onto another slot's rasters.
TEST_F(CameraManagerTest, ACameraWithoutRastersGetsShellsThatResizingPointsIntoAnotherSlot) {
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 2));
  ASSERT_TRUE(manager_.CreateCamera(nullptr, nullptr, 13));
  Camera* camera = manager_.GetCamera(13);
  ASSERT_NE(camera->frameBuffer, nullptr);
  ASSERT_NE(camera->zBuffer, nullptr);
  EXPECT_EQ(camera->frameBuffer->width, 0);
  EXPECT_EQ(camera->frameBuffer->height, 0);
  EXPECT_EQ(camera->frameBuffer->type, kRasterCamera);
  EXPECT_EQ(camera->zBuffer->type, kRasterZBuffer);
  EXPECT_EQ(camera->frameBuffer->flags & kRasterDontAllocate, kRasterDontAllocate);

  // Slot 13 takes its parents from slot 2, at offset (204, 59) and with size 820 x 605. Colour and
  // z are each cut from the raster of the same kind, so both must end up with the same rectangle.
  manager_.ResizeCameraRasters(13, 2, 204, 59, 820, 605);
  struct Row {
    const char* which;
    Raster* raster;
    Raster* parent;
  };
  // Built after the resize on purpose: the rows copy the raster pointers the camera holds at that
  // moment, and pointers taken earlier might no longer be the camera's.
  const Row rows[] = {{"colour", camera->frameBuffer, screen_}, {"z", camera->zBuffer, depth_}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.which);
    ASSERT_NE(row.raster, nullptr);
    EXPECT_EQ(row.raster->parent, row.parent);
    EXPECT_EQ(row.raster->width, 820);
    EXPECT_EQ(row.raster->height, 605);
    EXPECT_EQ(row.raster->offsetX, 204);
    EXPECT_EQ(row.raster->offsetY, 59);
  }
  // A bad slot changes nothing.
  manager_.ResizeCameraRasters(21, 2, 0, 0, 10, 10);
  // The call before has a bad slot to resize, this one a bad slot to take the parents from. Either
  // is enough to leave the width at 820 instead of 10.
  manager_.ResizeCameraRasters(13, -2, 0, 0, 10, 10);
  EXPECT_EQ(camera->frameBuffer->width, 820);
}

// The screen's clear makes a clear of a camera inside it redundant, and
// only then: a camera with rasters of its own, or one that holds more than
// the slot asked about, still needs its own.
TEST_F(CameraManagerTest, ACameraIsInsideAnotherWhenItsRastersAreTheSameOrItsWholeOnesSubRasters) {
  Raster* target = RasterCreate(128, 128, 0, kRasterCameraTexture);
  Raster* targetDepth = RasterCreate(128, 128, 0, kRasterZBuffer);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(targetDepth, nullptr);
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 2));
  ASSERT_TRUE(manager_.CreateCamera(nullptr, nullptr, 13));
  manager_.ResizeCameraRasters(13, 2, 204, 59, 820, 605);
  ASSERT_TRUE(manager_.CreateCamera(target, targetDepth, 17));
  ASSERT_TRUE(manager_.CreateCamera(screen_, nullptr, 6));
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 0));
  // The relation has a direction: slot 13 is a part of the screen that slot 0 covers, so 13 is
  // inside 0, but slot 2 with the whole screen is not inside 13. Slot 6 shares the colour raster
  // and brings no z raster, which doesn't keep it from being inside. An empty or bad outer slot
  // holds nothing, so the answer is false.
  const struct {
    const char* what;
    int current;
    int outer;
    bool inside;
  } rows[] = {
      {"the same rasters", 2, 0, true},
      {"itself", 0, 0, true},
      {"a sub-raster of the whole screen", 13, 0, true},
      {"its own render target", 17, 0, false},
      {"the screen is not inside a part of it", 2, 13, false},
      {"the screen without a z raster", 6, 0, true},
      {"inside a slot without a camera", 2, 5, false},
      {"a bad slot", 2, 21, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // SelectCamera gives the previous slot, which may be 0, so success is any answer from 0 up and
    // not a true value.
    ASSERT_GE(manager_.SelectCamera(row.current), 0);
    EXPECT_EQ(manager_.CurrentCameraInside(row.outer), row.inside);
  }
  // These two slots hold rasters that belong to the test or the fixture. They are emptied here
  // with false, because TearDown would pass true for them, and before the rasters under slot 17
  // are destroyed.
  manager_.DestroyCamera(6, false);
  manager_.DestroyCamera(17, false);
  RasterDestroy(target);
  RasterDestroy(targetDepth);
}

// GetOverlayRaster(false) gives null even while an overlay exists, so a null answer alone doesn't
// mean there is none. Creating one from a null parent leaves no overlay.
TEST_F(CameraManagerTest, TheOverlayCoversItsParentAndIsGivenOnlyWhenAskedFor) {
  manager_.CreateOverlayRaster(screen_);
  Raster* overlay = manager_.GetOverlayRaster(true);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->parent, screen_);
  EXPECT_EQ(overlay->width, 1024);
  EXPECT_EQ(overlay->height, 768);
  EXPECT_EQ(manager_.GetOverlayRaster(false), nullptr);
  manager_.DestroyOverlayRaster();
  EXPECT_EQ(manager_.GetOverlayRaster(true), nullptr);
  manager_.CreateOverlayRaster(nullptr);
  EXPECT_EQ(manager_.GetOverlayRaster(true), nullptr);
}

TEST_F(CameraManagerTest, DestroyingAnEmptySlotOnlyMakesItIdle) {
  // The state is moved off idle first, so that finding 4 afterwards proves that DestroyCamera set
  // it even though the slot had no camera. Both values of the flag are tried, and slots out of
  // range are ignored.
  manager_.SetState(14, 0);
  manager_.DestroyCamera(14, false);
  manager_.DestroyCamera(14, true);
  EXPECT_EQ(manager_.GetState(14), 4);
  manager_.DestroyCamera(21, true);
  manager_.DestroyCamera(-1, true);

  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 0));
  manager_.SetState(0, 1);
  manager_.DestroyCamera(0, false);
  EXPECT_EQ(manager_.GetCamera(0), nullptr);
  EXPECT_EQ(manager_.GetFrame(0), nullptr);
  EXPECT_EQ(manager_.GetState(0), 4);
  EXPECT_EQ(manager_.SelectCamera(0), -1);
}

TEST_F(CameraManagerTest, TheViewWindowIsScaleTimesFactorTimesShape) {
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 2));
  ASSERT_TRUE(manager_.CreateCamera(nullptr, nullptr, 16));
  struct Row {
    const char* what;
    int slot;
    float scale;
    bool wide;
    float width;
    float height;
  };
  // 1.11 x scale x {1.0 or 1.3333334, 0.75}, worked out by hand.
  const Row rows[] = {
      {"slot 2 at 0.5", 2, 0.5f, false, 0.555f, 0.41625f},
      {"slot 16 at 27.5", 16, 27.5f, false, 30.525f, 22.89375f},
      {"slot 16 wide", 16, 27.5f, true, 40.7f, 22.89375f},
  };
  // For slot 16 at 27.5 the height is 1.11 x 27.5 x 0.75 = 22.89375 in both shapes, while the
  // width goes from 30.525 to 30.525 x 1.3333334 = 40.7: the wide shape widens the view and
  // doesn't crop it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The shape has to be set before the scale, because the window is worked out when the scale is
    // set. The other way round, the wide row would still get the narrow width of 30.525.
    manager_.SetWideAspect(row.wide, -1);
    manager_.SetFieldOfView(row.scale, row.slot);
    Camera* camera = manager_.GetCamera(row.slot);
    EXPECT_NEAR(camera->viewWindow.x, row.width, 1e-4f);
    EXPECT_NEAR(camera->viewWindow.y, row.height, 1e-4f);
  }
  // Changing the shape alone leaves the window until the next scale.
  manager_.SetWideAspect(false, -1);
  EXPECT_NEAR(manager_.GetCamera(16)->viewWindow.x, 40.7f, 1e-4f);
  // -1 is the current slot (16, the last created).
  manager_.SetFieldOfView(1.0f, -1);
  // Back to the narrow shape at scale 1, so the width is 1.11. Slot 2 keeps its 0.555, which shows
  // that a new scale touches one slot's window alone.
  EXPECT_NEAR(manager_.GetCamera(16)->viewWindow.x, 1.11f, 1e-5f);
  EXPECT_NEAR(manager_.GetCamera(2)->viewWindow.x, 0.555f, 1e-5f);
}

TEST_F(CameraManagerTest, PresentingCountsDownAScreenshotAndShowsTheCurrentCameraThroughTheSeam) {
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 2));
  manager_.ShowRaster(true);  // no seam filled: nothing shown, no crash
  EXPECT_TRUE(g_shown.empty());
  g_enginePlatformSeam.showRaster = RecordShow;
  // Each ShowRaster takes one off the count: 2, 1, 0, and then it stays at 0 and doesn't go
  // negative. The camera is shown all three times whatever the count, so g_shown ends with three
  // entries, the call before the hook was set not among them.
  manager_.TriggerScreenshot(2);
  EXPECT_EQ(manager_.GetScreenshotCountdown(), 2);
  manager_.ShowRaster(true);
  EXPECT_EQ(manager_.GetScreenshotCountdown(), 1);
  manager_.ShowRaster(false);
  EXPECT_EQ(manager_.GetScreenshotCountdown(), 0);
  manager_.ShowRaster(true);
  EXPECT_EQ(manager_.GetScreenshotCountdown(), 0);
  ASSERT_EQ(g_shown.size(), 3u);
  EXPECT_EQ(g_shown[0], std::make_pair(manager_.GetCamera(2), true));
  EXPECT_EQ(g_shown[1], std::make_pair(manager_.GetCamera(2), false));
}

TEST_F(CameraManagerTest, ScreenshotNamesAreBoundedAndNumberedFromOne) {
  struct Row {
    const char* name;
    std::string expected;
  };
  // Three cases: no name gives the numbered default without a prefix; a name that already has the
  // extension, here in capitals, keeps its spelling and gets no number; a bare name gets the
  // prefix, a number and the extension.
  const Row rows[] = {
      {nullptr, "Screenshot1.bmp"},
      {"Shot.BMP", "hfs:Shot.BMP"},
      {"town", "hfs:town1.bmp"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name == nullptr ? "none" : row.name);
    manager_.RequestScreenshot(row.name, 3, 0, 0, 0, 0);
    EXPECT_EQ(manager_.GetScreenshotName(), row.expected);
    EXPECT_EQ(manager_.GetScreenshotCountdown(), 3);
  }
  // Far longer than the name can be: the 600 characters must come back cut, 257 in all, and not be
  // kept whole.
  const std::string longName(600, 'x');
  manager_.RequestScreenshot(longName.c_str(), 1, 0, 0, 0, 0);
  EXPECT_EQ(std::string(manager_.GetScreenshotName()).size(), 257u);
  EXPECT_EQ(manager_.TakeScreenshot(1), 0);
}

TEST_F(CameraManagerTest, BlurLevelsAlphasAndQuadCounts) {
  struct Row {
    float amount;
    int level;
    int alpha;
    int quads;
  };
  // level = trunc(amount x 10); alpha = max(m, round(amount x 255 / n^2));
  // quads: lattice points with i^2 + j^2 <= n^2.
  const Row rows[] = {
      {0.05f, 0, 0, 0},  {0.15f, 1, 38, 5},  {0.25f, 2, 16, 13}, {0.35f, 3, 22, 13},
      {0.45f, 4, 29, 13}, {0.55f, 5, 16, 29}, {0.95f, 9, 15, 49}, {1.0f, 10, 16, 49},
  };
  // The ring count n grows more slowly than the level: 1 for level 1, 2 for levels 2 to 4, 3 for
  // level 5, 4 for levels 9 and 10. So 0.35 gives 89.25 / 4 = 22.3, alpha 22, and 0.55 gives
  // 140.25 / 9 = 15.6, alpha 16. Level 0 has no quads and alpha 0.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.amount);
    EXPECT_EQ(CameraManager::BlurLevelOf(row.amount), row.level);
    EXPECT_EQ(CameraManager::BlurAlpha(row.amount), row.alpha);
    EXPECT_EQ(CameraManager::BlurQuadCount(row.level), row.quads);
  }
  // Amounts outside 0 to 1 are clamped when set: 1.5 becomes 1 and -0.5 becomes 0.
  manager_.SetBlurAmount(1.5f);
  EXPECT_EQ(manager_.GetBlurAmount(), 1.0f);
  manager_.SetBlurAmount(-0.5f);
  EXPECT_EQ(manager_.GetBlurAmount(), 0.0f);
}

TEST_F(CameraManagerTest, TheBlurTargetIsACameraOnATexturedRasterAndUnwindsCompletely) {
  // The seam's texture wrapper is not set here, so the target and its camera have to be made
  // without it; only the tests that need a platform texture set that hook.
  ASSERT_TRUE(manager_.CreateBlurTarget(64, 32));
  Camera* camera = manager_.GetBlurCamera();
  ASSERT_NE(camera, nullptr);
  ASSERT_NE(camera->frameBuffer, nullptr);
  EXPECT_EQ(camera->frameBuffer->width, 64);
  EXPECT_EQ(camera->frameBuffer->height, 32);
  EXPECT_FLOAT_EQ(camera->nearPlane, 0.001f);
  EXPECT_FLOAT_EQ(camera->farPlane, 100.0f);
  EXPECT_FLOAT_EQ(camera->viewWindow.x, 0.012f);
  EXPECT_EQ(camera->projection, kCameraPerspective);
  manager_.DestroyBlurTarget();
  EXPECT_EQ(manager_.GetBlurCamera(), nullptr);
}

TEST_F(CameraManagerTest, TheFreeFlyCameraStaysStillWhileSlotTwoIsIdle) {
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 2));
  manager_.PointCamera(Vector3{1.0f, 2.0f, 3.0f}, Vector3{0.0f, 0.0f, 2.0f}, 2);
  // A copy, not a reference: the manager changes this matrix in place, and a reference would
  // compare the frame with itself. With slot 2 idle, neither an input map nor a null one may move
  // the camera, and Update still answers true.
  const Matrix before = manager_.GetFrame(2)->modelling;
  CInputMap input;
  EXPECT_TRUE(manager_.Update(&input));
  EXPECT_TRUE(manager_.Update(nullptr));
  const Matrix& after = manager_.GetFrame(2)->modelling;
  EXPECT_EQ(after.pos.x, before.pos.x);
  EXPECT_EQ(after.pos.y, before.pos.y);
  EXPECT_EQ(after.pos.z, before.pos.z);
  EXPECT_EQ(after.at.z, before.at.z);
  EXPECT_FLOAT_EQ(manager_.GetFieldOfView(), 0.4f);
}

TEST_F(CameraManagerTest, VectorGettersKeepTheirHistoricMeaning) {
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 2));
  // The first point is where the camera stands and the second is what it looks at: (3, 0, 9) - (0,
  // 0, 5) = (3, 0, 4), of length 5. Back is the opposite of that direction, so its z is -0.8, and
  // the heading is the angle whose tangent is 3 / 4, about 36.87 degrees from +z.
  manager_.LookAtPoint(Vector3{0.0f, 0.0f, 5.0f}, Vector3{3.0f, 0.0f, 9.0f}, -1);
  Vector3 right, at, back;
  manager_.GetCameraRight(&right);
  manager_.GetCameraAt(&at);
  manager_.GetCameraBack(&back);
  // "Right" is the viewing direction (3, 0, 4) / 5; "at" is the position.
  EXPECT_FLOAT_EQ(right.x, 0.6f);
  EXPECT_FLOAT_EQ(right.z, 0.8f);
  EXPECT_FLOAT_EQ(at.z, 5.0f);
  EXPECT_FLOAT_EQ(back.z, -0.8f);
  EXPECT_EQ(manager_.GetFacingSign(-1), 1);
  EXPECT_NEAR(manager_.GetHeadingDegrees(2), 36.869898f, 1e-4f);
}

// The static manager dies after the engine at process exit: a camera left
// in a slot must not be handed back to an engine that has gone.
TEST(CameraManagerExit, TheDestructorLeavesAnEngineThatHasGoneAlone) {
  EngineUseHeadlessDriver();
  int window = 1;
  ASSERT_NE(EngineInit(nullptr, 0, 0), 0);
  ASSERT_EQ(EngineOpen(&window), 1);
  ASSERT_EQ(EngineStart(), 1);
  {
    // On the heap, so that its destructor can be run after EngineTerm, with slot 1 still filled.
    // The fixture can't show this, as its TearDown empties the slots while the engine is still
    // running.
    auto* manager = new CameraManager;
    ASSERT_TRUE(manager->CreateCamera(nullptr, nullptr, 1));
    EngineStop();
    EngineClose();
    EngineTerm();
    delete manager;
  }
  EXPECT_EQ(EngineGetState(), kEngineStateNone);
}

}  // namespace

namespace {

// Owns the engine texture it wraps: deleting the wrapper destroys the texture, while Release frees
// nothing. The size it reports is fixed, so the tests that hook it in make their blur target 64 x
// 64 to match.
class BlurTexture : public CPlatformTexture {
 public:
  explicit BlurTexture(Texture* texture) : texture_(texture) {}
  ~BlurTexture() override { TextureDestroy(texture_); }
  const char* GetName() override { return "blur"; }
  void Release() override {}
  int32_t GetWidth() override { return 64; }
  int32_t GetHeight() override { return 64; }

 private:
  Texture* texture_;
};

// Set as the seam's wrapEngineTexture, through which the manager gets the texture that
// GetBlurTexture returns. Each call makes a new wrapper, which the one who receives it has to
// delete.
CPlatformTexture* WrapBlur(Texture* texture) { return new BlurTexture(texture); }

TEST_F(CameraManagerTest, TheBlurIsOneQuadPerOffsetWithinItsRingAtItsAlpha) {
  manager_.SetBlurAmount(0.25f);
  EXPECT_TRUE(manager_.GetBlurQuads().empty()) << "no blur target";
  g_enginePlatformSeam.wrapEngineTexture = WrapBlur;
  ASSERT_TRUE(manager_.CreateBlurTarget(64, 64));
  ASSERT_NE(manager_.GetBlurTexture(), nullptr);
  struct Row {
    float amount;
    size_t quads;
    uint8_t alpha;
    float reach;  // rings x step
  };
  // Lattice offsets within the ring: 5 for one ring, 13 for two, 29 for
  // three rings of step 2; alphas from the blur table above.
  const Row rows[] = {{0.05f, 0, 0, 0}, {0.15f, 5, 38, 1}, {0.25f, 13, 16, 2}, {0.55f, 29, 16, 6}};
  // At 0.25 there are two rings of step 1, so the reach is 2; at 0.55 three rings of step 2 reach
  // 6. The offsets are checked by squared distance, so corner points such as (2, 2) must be
  // missing at reach 2, which leaves 13 of the 25 in the square.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.amount);
    manager_.SetBlurAmount(row.amount);
    const std::vector<CameraManager::BlurQuad> quads = manager_.GetBlurQuads();
    EXPECT_EQ(quads.size(), row.quads);
    for (size_t i = 0; i < quads.size(); ++i) {
      const CameraManager::BlurQuad& q = quads[i];
      EXPECT_EQ(q.alpha, row.alpha);
      EXPECT_EQ(q.width, 640.0f);
      EXPECT_EQ(q.height, 512.0f);
      EXPECT_LE(q.x * q.x + q.y * q.y, row.reach * row.reach) << q.x << "," << q.y;
      // The count alone would also pass if one offset were repeated and another left out, so each
      // quad is compared with those before it.
      for (size_t j = 0; j < i; ++j) EXPECT_FALSE(quads[j].x == q.x && quads[j].y == q.y) << "offset twice";
    }
  }
  manager_.DestroyBlurTarget();
  manager_.SetBlurAmount(0.25f);
  EXPECT_TRUE(manager_.GetBlurQuads().empty()) << "the target is gone";
}

}  // namespace

// The blur drawn through the 2D renderer into the platform's batch: one
// quad of the 640 x 512 virtual screen per offset inside the level's
// circle, white at the level's alpha over the whole blur texture, each
// drawn whole (past the clip rectangle), the renderer's clip switch put
// back afterwards.
TEST_F(CameraManagerTest, TheBlurDrawsTheVirtualScreenOncePerOffsetThroughTheRenderer) {
  g_enginePlatformSeam.wrapEngineTexture = WrapBlur;
  manager_.SetBlurAmount(0.5f);
  platform_.Begin2D();
  manager_.DrawBlur();  // no blur target: nothing
  platform_.End2D();
  EXPECT_TRUE(platform_.FlushedBatches().empty());
  ASSERT_TRUE(manager_.CreateBlurTarget(64, 64));
  CPlatformTexture* blur = manager_.GetBlurTexture();
  ASSERT_NE(blur, nullptr);
  g_renderer2D.SetTargetSize(1024.0f, 768.0f);
  struct Row {
    float amount;
    size_t quads;
    uint8_t alpha;
    int step, reach;  // the lattice step and the circle's radius
  };
  const Row rows[] = {
      {0.05f, 0, 0, 0, 0},   // level 0 draws nothing
      {0.15f, 5, 38, 1, 1},  // 0.15 x 255 / 1, one ring of step 1
      {0.45f, 13, 29, 2, 4},  // 0.45 x 255 / 4 = 28.7, two rings of step 2
      {0.9f, 49, 14, 3, 12},  // 0.9 x 255 / 16 = 14.3, four rings of step 3
      {1.0f, 49, 16, 4, 16},  // 255 / 16 = 15.9, four rings of step 4
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.amount);
    manager_.SetBlurAmount(row.amount);
    platform_.Begin2D();
    g_renderer2D.Reset(1);
    manager_.DrawBlur();
    EXPECT_TRUE(g_renderer2D.GetClipSwitch()) << "the pass clips again after the blur";
    platform_.End2D();
    // The quads are gathered from all flushed batches in order, so the check doesn't depend on how
    // the renderer splits them up. There are four vertices to a quad.
    std::vector<Vertex2D> vertices;
    for (const auto& batch : platform_.FlushedBatches()) {
      EXPECT_EQ(batch.texture, blur);
      vertices.insert(vertices.end(), batch.vertices.begin(), batch.vertices.end());
    }
    // Stops the test on a wrong count, because the loop below reads four vertices for each
    // expected quad and would run past the end.
    ASSERT_EQ(vertices.size(), 4 * row.quads);
    std::vector<std::pair<int, int>> offsets;
    for (size_t q = 0; q < row.quads; ++q) {
      // Vertices 0 and 2 are opposite corners. Positions sit half a unit low, so a quad at offset
      // (-16, 0) starts at x = -16.5, and adding 0.5 gives the offset back.
      const Vertex2D* v = &vertices[4 * q];
      // Corners on the half-unit convention: (dx, dy) to (dx + 640, dy + 512).
      const float dx = v[0].x + 0.5f, dy = v[0].y + 0.5f;
      EXPECT_EQ(v[2].x - v[0].x, 640.0f);
      EXPECT_EQ(v[2].y - v[0].y, 512.0f);
      const int ix = static_cast<int>(dx), iy = static_cast<int>(dy);
      // The offset must survive the trip through int, which shows that it is a whole number before
      // the remainder test below relies on it.
      EXPECT_EQ(float(ix), dx);
      EXPECT_EQ(float(iy), dy);
      // The level 0 row has a step of 0, but it also has no quads, so this remainder is never
      // taken with it. A new row with quads needs a step of at least 1.
      EXPECT_EQ(ix % row.step, 0) << ix;
      EXPECT_EQ(iy % row.step, 0) << iy;
      EXPECT_LE(ix * ix + iy * iy, row.reach * row.reach) << ix << "," << iy;
      offsets.emplace_back(ix, iy);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].r, 255);
        EXPECT_EQ(v[i].g, 255);
        EXPECT_EQ(v[i].b, 255);
        EXPECT_EQ(v[i].a, row.alpha);
      }
      EXPECT_EQ(v[0].u, 0.0f);
      EXPECT_EQ(v[0].v, 0.0f);
      EXPECT_EQ(v[2].u, 1.0f);
      EXPECT_EQ(v[2].v, 1.0f);
    }
    // Sorting puts equal offsets side by side, where adjacent_find sees them. With the count, the
    // step and the circle already checked, no repeats means that the whole set of lattice points
    // was drawn.
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end()) << "an offset drawn twice";
    if (row.quads > 0) {
      // The farthest offsets lie on the circle, the left one past the clip
      // rectangle's edge (-1) and not cut back to it.
      EXPECT_EQ(std::count(offsets.begin(), offsets.end(), std::make_pair(-row.reach, 0)), 1);
      EXPECT_EQ(std::count(offsets.begin(), offsets.end(), std::make_pair(0, row.reach)), 1);
    }
  }
  manager_.DestroyBlurTarget();
  // The renderer is global, so the target size set above would otherwise stay for later tests.
  g_renderer2D.ResetForTest();
}

namespace {

// A device's render states as a plain table, every change logged.
int32_t g_states[32];
// A set carries the value itself in the pointer argument, so it is turned back into a number and
// not read through. A get, below, passes a real address to write to. Sets are logged and gets are
// not, so reading the old states leaves no trace in the log.
int32_t RecordStateSet(int32_t state, void* value) {
  const auto v = static_cast<int32_t>(reinterpret_cast<intptr_t>(value));
  g_log.push_back("state " + std::to_string(state) + "=" + std::to_string(v));
  g_states[state] = v;
  return 1;
}
int32_t RecordStateGet(int32_t state, void* out) {
  *static_cast<uint32_t*>(out) = static_cast<uint32_t>(g_states[state]);
  return 1;
}

}

TEST_F(CameraManagerTest, TheBlurPassClearsBlueOpensTheBlurCameraAndPutsItsRenderStatesBack) {
  DeviceBlock& device = g_engineInstance->deviceBlock;
  // Kept for its two render-state functions. At the end those two alone are put back and not the
  // whole block, so that whatever else changed in it meanwhile stays.
  const DeviceBlock kept = device;
  device.renderStateSet = RecordStateSet;
  device.renderStateGet = RecordStateGet;
  // What the device held before: z test and write on, clockwise culling,
  // no vertex alpha, blend one/zero, point filtering.
  for (int32_t& state : g_states) state = 0;
  // Each starting value differs from the one the pass sets, for example 2 against 5 for state 10,
  // so a state that was not put back would show.
  g_states[6] = 1;
  g_states[8] = 1;
  g_states[20] = 2;
  g_states[12] = 0;
  g_states[10] = 2;
  g_states[11] = 1;
  g_states[9] = 1;

  // Without a blur target nothing happens.
  EXPECT_FALSE(manager_.BeginBlurPass());
  manager_.EndBlurPass();
  EXPECT_TRUE(g_log.empty());

  ASSERT_TRUE(manager_.CreateBlurTarget(64, 64));
  g_log.clear();
  ASSERT_TRUE(manager_.BeginBlurPass());
  // The refused second begin must also leave no entry, which the comparison below covers. Had it
  // read the states again, it would have kept the pass's own values as the ones to restore.
  EXPECT_FALSE(manager_.BeginBlurPass());  // one pass at a time
  const std::vector<std::string> opened = {"clear 0,0,255,255 flags 1",
                                           "begin",
                                           "state 6=0",
                                           "state 8=0",
                                           "state 20=1",
                                           "state 12=1",
                                           "state 10=5",
                                           "state 11=6",
                                           "state 9=2"};
  EXPECT_EQ(g_log, opened);

  g_log.clear();
  manager_.EndBlurPass();
  manager_.EndBlurPass();  // a second end does nothing
  // The old values come back in the reverse of the order in which they were set: state 9 was
  // changed last and is restored first. All of this happens before the device's end.
  const std::vector<std::string> closed = {"state 9=1",  "state 11=1", "state 10=2", "state 12=0",
                                           "state 20=2", "state 8=1",  "state 6=1",  "end"};
  EXPECT_EQ(g_log, closed);

  // A refused begin leaves every state as it was and no pass open.
  g_refuseBegin = true;
  // The clear comes before the begin, so it is in the log even when the begin is refused. No state
  // entry may follow, and the EndBlurPass after it must not log an "end", because no pass was
  // opened.
  g_log.clear();
  EXPECT_FALSE(manager_.BeginBlurPass());
  manager_.EndBlurPass();
  const std::vector<std::string> refused = {"clear 0,0,255,255 flags 1", "begin"};
  EXPECT_EQ(g_log, refused);
  g_refuseBegin = false;
  manager_.DestroyBlurTarget();
  device.renderStateSet = kept.renderStateSet;
  device.renderStateGet = kept.renderStateGet;
}

namespace {

Raster* g_clearRectContext = nullptr;
Rect g_clearRect;
int32_t g_clearRectValue = 0;
// Notes the current raster during the call, since ClearZRect makes the z raster current just for
// the clear and lets it go before it returns. The rectangle is copied because the pointer is only
// sure to be good while the call lasts.
int32_t RecordClearRect(void*, void* source, int32_t value) {
  g_clearRectContext = RasterGetCurrentContext();
  g_clearRect = *static_cast<const Rect*>(source);
  g_clearRectValue = value;
  return 1;
}

// A view matrix written out by hand for a camera at the origin looking
// down +z with a unit view window: perspective maps p to
// (0.5 z - 0.5 x, 0.5 z - 0.5 y, z); parallel to (0.5 - 0.5 x, 0.5 - 0.5 y, z).
Matrix HandViewMatrix(bool perspective) {
  Matrix m{};
  m.right = {-0.5f, 0.0f, 0.0f};
  m.up = {0.0f, -0.5f, 0.0f};
  // The centring half goes where it survives: in perspective it is multiplied by z, because the
  // result is divided by depth later, and in parallel it is a plain offset in pos.
  m.at = perspective ? Vector3{0.5f, 0.5f, 1.0f} : Vector3{0.0f, 0.0f, 1.0f};
  m.pos = perspective ? Vector3{0.0f, 0.0f, 0.0f} : Vector3{0.5f, 0.5f, 0.0f};
  return m;
}

}  // namespace

TEST_F(CameraManagerTest, WorldToScreenDividesByDepthAndScalesByTheRaster) {
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 2));
  Camera* camera = manager_.GetCamera(2);
  struct Row {
    const char* what;
    bool perspective;
    Vector3 point;
    bool normalise;
    bool addOffset;
    bool front;
    float x, y, depth;
  };
  // Raster 1024 x 768; worked out by hand from the matrix above.
  const Row rows[] = {
      {"centre", true, {0, 0, 10}, false, false, true, 512.0f, 384.0f, 10.0f},
      {"left and up", true, {2, 1, 10}, false, false, true, 409.6f, 345.6f, 10.0f},
      {"behind", true, {0, 0, -10}, false, false, false, 512.0f, 384.0f, -10.0f},
      {"depth 0 keeps view x, y", true, {1, 1, 0}, false, false, false, -0.5f, -0.5f, 0.0f},
      {"offset ignored in perspective", true, {2, 1, 10}, false, true, true, 409.6f, 345.6f, 10.0f},
      {"normalised to the 2D viewport", true, {2, 1, 10}, true, false, true, 250.0f, 210.0f, 10.0f},
      {"parallel, no division", false, {0.2f, -0.4f, 10}, false, false, true, 409.6f, 537.6f, 10.0f},
      {"parallel plus raster offset", false, {0.2f, -0.4f, 10}, false, true, true, 425.6f, 545.6f, 10.0f},
  };
  screen_->offsetX = 16;
  screen_->offsetY = 8;
  // For (2, 1, 10) in perspective the matrix gives (4, 4.5, 10); divided by depth and scaled, 0.4
  // x 1024 = 409.6 and 0.45 x 768 = 345.6. The viewport turns these into (409.6 - 9.6) / 1.6 = 250
  // and 210. In parallel (0.2, -0.4) gives 0.4 and 0.7, so 409.6 and 537.6, and the raster offset
  // adds 16 and 8. At depth 0 there is neither division nor scaling.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    camera->projection = row.perspective ? kCameraPerspective : kCameraParallel;
    camera->viewMatrix = HandViewMatrix(row.perspective);
    // The 2D viewport: 1.6 screen pixels a unit, from (9.6, 9.6).
    const ScreenViewport viewport{9.6f, 9.6f, 1.6f, 1.6f};
    Vector3 out{};
    float depth = 0.0f;
    EXPECT_EQ(manager_.WorldToScreen(row.point, &out, 2, &depth, row.normalise ? &viewport : nullptr, row.addOffset),
              row.front);
    EXPECT_NEAR(out.x, row.x, 1e-3f);
    EXPECT_NEAR(out.y, row.y, 1e-3f);
    EXPECT_NEAR(depth, row.depth, 1e-5f);
  }
  screen_->offsetX = screen_->offsetY = 0;
  Vector3 out{};
  EXPECT_FALSE(manager_.WorldToScreen(Vector3{0, 0, 10}, &out, 21, nullptr, nullptr, false)) << "no such slot";
}

TEST_F(CameraManagerTest, RasterSizesAndZClears) {
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 2));
  struct Row {
    const char* what;
    int slot;
    float width, height;
  };
  // -1 stands for the current slot. An empty or bad slot gives a size of 0 and no error, so a
  // caller that divides by the size has to check it first.
  const Row rows[] = {
      {"slot 2", 2, 1024.0f, 768.0f},
      {"current", -1, 1024.0f, 768.0f},
      {"empty slot", 5, 0.0f, 0.0f},
      {"no such slot", 21, 0.0f, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(manager_.GetRasterWidth(row.slot), row.width);
    EXPECT_EQ(manager_.GetRasterHeight(row.slot), row.height);
  }
  g_log.clear();
  EXPECT_TRUE(manager_.ClearZ());
  EXPECT_EQ(g_log, std::vector<std::string>{"clear 0,0,0,255 flags 2"});

  DeviceStandardFunction* slots = g_engineInstance->standardFunctions.slots;
  // The hook is in place for the one ClearZRect call and is taken out before the checks, so the
  // device's own function is back for TearDown.
  const DeviceStandardFunction saved = slots[kStdRasterClearRect];
  slots[kStdRasterClearRect] = RecordClearRect;
  const Rect rectangle{10, 20, 300, 200};
  Raster* const before = RasterGetCurrentContext();
  EXPECT_TRUE(manager_.ClearZRect(rectangle));
  slots[kStdRasterClearRect] = saved;
  EXPECT_EQ(g_clearRectContext, depth_);
  EXPECT_EQ(g_clearRect.x, 10);
  EXPECT_EQ(g_clearRect.y, 20);
  EXPECT_EQ(g_clearRect.w, 300);
  EXPECT_EQ(g_clearRect.h, 200);
  EXPECT_EQ(g_clearRectValue, -1);
  EXPECT_EQ(RasterGetCurrentContext(), before) << "the z raster is let go";
}

TEST_F(CameraManagerTest, MovesAlongTheCamerasOwnAxes) {
  ASSERT_TRUE(manager_.CreateCamera(screen_, depth_, 2));
  Camera* camera = manager_.GetCamera(2);
  // Turned to look along +x: right (0, 0, -1), up (0, 1, 0), at (1, 0, 0).
  struct Row {
    const char* what;
    void (*move)(Camera*, float);
    float distance;
    Vector3 expected;
  };
  // Each move adds distance times one axis to the position (1, 2, 3): at gives (1 + 5, 2, 3),
  // right gives 3 + 2 x -1 = 1 for z, and up gives 2 - 4 = -2 for y. Negative distances move
  // backwards along the axis.
  const Row rows[] = {
      {"at 5", CameraManager::MoveAlongAt, 5.0f, {6, 2, 3}},
      {"right 2", CameraManager::MoveAlongRight, 2.0f, {1, 2, 1}},
      {"up -4", CameraManager::MoveAlongUp, -4.0f, {1, -2, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Set again for each row, because a move changes the frame for good and the distances would
    // otherwise add up. The vectors are passed as position, at, up, right.
    manager_.SetCameraFrame(Vector3{1, 2, 3}, Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{0, 0, -1}, 2);
    row.move(camera, row.distance);
    const Vector3& pos = manager_.GetFrame(2)->modelling.pos;
    EXPECT_NEAR(pos.x, row.expected.x, 1e-5f);
    EXPECT_NEAR(pos.y, row.expected.y, 1e-5f);
    EXPECT_NEAR(pos.z, row.expected.z, 1e-5f);
  }
  CameraManager::MoveAlongAt(nullptr, 1.0f);  // no camera: nothing
}

TEST_F(CameraManagerTest, AnOffscreenCameraOwnsRastersOfItsSizeAndHalvesItsZShift) {
  struct Row {
    const char* what;
    int width, height;
    bool withZ;
    bool made;
  };
  const Row rows[] = {
      {"with z", 256, 128, true, true},
      {"colour only", 64, 32, false, true},
      {"no width", 0, 32, true, false},
      {"negative height", 64, -1, false, false},
  };
  // A new camera: near 0.05, far 10, depth range 0 to 1, so its z shift is
  // (1.0 - 20.1 x 0.9998 / -19.9) x 0.5 = 1.0049241; halved 0.5024621.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Camera* camera = CameraManager::CreateOffscreenCamera(row.width, row.height, row.withZ);
    ASSERT_EQ(camera != nullptr, row.made);
    // A width or height of zero or less gives a null camera, with nothing left to check or to
    // destroy.
    if (camera == nullptr) continue;
    ASSERT_NE(camera->object.frame, nullptr);
    ASSERT_NE(camera->frameBuffer, nullptr);
    EXPECT_EQ(camera->frameBuffer->width, row.width);
    EXPECT_EQ(camera->frameBuffer->height, row.height);
    EXPECT_EQ(camera->zBuffer != nullptr, row.withZ);
    if (camera->zBuffer != nullptr) {
      EXPECT_EQ(camera->zBuffer->width, row.width);
      EXPECT_EQ(camera->zBuffer->height, row.height);
    }
    EXPECT_NEAR(camera->zShift, 0.5024621f, 1e-5f);
    CameraManager::DestroyEngineCamera(camera);
  }
}

TEST_F(CameraManagerTest, FitViewWindowScalesTheLongerSideOfTheRectangleOrRaster) {
  Camera* camera = CameraManager::CreateOffscreenCamera(256, 128, false);
  ASSERT_NE(camera, nullptr);
  struct Row {
    const char* what;
    bool useRectangle;
    Rect rectangle;
    float scale;
    float width, height;
  };
  // The longer side gets the scale and the other its share of it: 256 x 128 at 2 gives 2 and 1,
  // and 300 x 400 at 1.5 gives 1.5 x 300 / 400 = 1.125 and 1.5. One zero side is enough to make a
  // rectangle empty. That last row expects the 0.5 x 0.5 left by the square before it, so the
  // order matters.
  const Row rows[] = {
      {"the raster, wide", false, {}, 2.0f, 2.0f, 1.0f},
      {"a tall rectangle", true, {0, 0, 300, 400}, 1.5f, 1.125f, 1.5f},
      {"a square rectangle", true, {5, 5, 50, 50}, 0.5f, 0.5f, 0.5f},
      {"an empty rectangle keeps the window", true, {0, 0, 0, 40}, 9.0f, 0.5f, 0.5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CameraManager::FitViewWindow(camera, row.useRectangle ? &row.rectangle : nullptr, row.scale);
    EXPECT_NEAR(camera->viewWindow.x, row.width, 1e-6f);
    EXPECT_NEAR(camera->viewWindow.y, row.height, 1e-6f);
  }
  CameraManager::FitViewWindow(nullptr, nullptr, 1.0f);  // no camera: nothing
  CameraManager::DestroyEngineCamera(camera);
}

// The town view on the memory device, with cameras 13 and 15 as
// sub-rasters (204, 59, 820, 605) of a 1024 x 768 slot 2 as the start-up
// makes them: the camera follow (headings, clip planes, view angle, the
// close-up), the arrow keys, clicks on people and scene objects, the
// rotate button and the direction pad, and the ground under the view.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/headless_driver.h"
#include "engine/core/raster.h"
#include "base/test_support/test_platform.h"
#include "town/camera_slots.h"
#include "town/camera_manager.h"
#include "town/person_sprite_batcher.h"
#include "town/sim/game_person.h"
#include "town/sim/town.h"
#include "town/town_view.h"

namespace {

// Input that a test steers by setting plain fields: the pointer in screen pixels, one key code,
// two buttons and a separate press flag. Register writes and handler runs go into the one list
// `calls`, so a test can check their order as well as their content; `moves` keeps the flag of
// each pointer update.
class FakeInput : public TownViewInput {
 public:
  void UpdatePointer(float, bool move) override { moves.push_back(move); }
  void ResetPointer() override {}
  void GetPointer(int32_t* x, int32_t* y) override {
    *x = px;
    *y = py;
  }
  float ViewportWidth() override { return 1.0f; }
  float ViewportHeight() override { return 1.0f; }
  bool IsKeyDown(int code) override { return code == key; }
  bool IsButtonDown(int button) override { return button == 0 ? button0 : button1; }
  // The press flag is not derived from `button0` and does not clear itself. While a test leaves it
  // true, each further call of `HandleInput` sees a new press.
  bool ButtonPressed(int button) override { return button == 0 && pressed0; }
  void SetRegister(uint32_t index, float value) override {
    // The cast to int drops the fraction and keeps the strings short: register 1 set to 1.0 is
    // logged as "R1=1".
    calls.push_back("R" + std::to_string(index) + "=" + std::to_string(int(value)));
  }
  void RunByName(const char* name) override { calls.push_back(name); }

  int32_t px = 0, py = 0;
  int key = 0;
  bool button0 = false, button1 = false, pressed0 = false;
  std::vector<bool> moves;
  std::vector<std::string> calls;
};

// Atomics are only compared: any distinct addresses serve.
Atomic* const kPersonAtomic = reinterpret_cast<Atomic*>(0x1000);
Atomic* const kFloorAtomic = reinterpret_cast<Atomic*>(0x2000);

// Picker that returns the same `hit` wherever the pointer is and logs the coordinates it was asked
// for. The two lookups then tell what was hit: the person atomic gives `person`, the floor atomic
// gives object id 1, and a null atomic matches neither.
class FakePicker : public TownPicker {
 public:
  Atomic* PickAtomic(float x, float y) override {
    picks.push_back({x, y});
    return hit;
  }
  GamePerson* FindPersonByAtomic(Atomic* atomic) override { return atomic == kPersonAtomic ? person : nullptr; }
  bool FindObjectByAtomic(Atomic* atomic, int32_t* id) override {
    // The id is written only on a match, so a caller must look at the return value before using
    // it.
    if (atomic != kFloorAtomic) return false;
    *id = 1;
    return true;
  }
  Atomic* hit = nullptr;
  GamePerson* person = nullptr;
  std::vector<std::pair<float, float>> picks;
};

// Fixture that starts the engine headless, builds the cameras and puts the town's view into a
// known state. The view holds pointers to the cameras, input and picker, and the town in turn gets
// a pointer to the view, hence the order of the members.
class TownViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineUseHeadlessDriver();
    ASSERT_NE(EngineInit(nullptr, kEngineFlagNoFreeLists, 0), 0);
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
    screen_ = RasterCreate(1024, 768, 0, kRasterCamera);
    depth_ = RasterCreate(1024, 768, 0, kRasterZBuffer);
    // Slot 2 has to exist before the loop, because the rasters of cameras 13 and 15 are cut out of
    // it.
    ASSERT_TRUE(cameras_.CreateCamera(screen_, depth_, 2));
    for (int slot : {13, 15}) {
      ASSERT_TRUE(cameras_.CreateCamera(nullptr, nullptr, slot));
      cameras_.ResizeCameraRasters(slot, kCameraSlotScreen, 204, 59, 820, 605);
      // No slot is named here, so the planes go to the camera that is current at this moment; this
      // has to stay inside the loop, after the camera is made.
      cameras_.SetClipPlanes(0.5f, 220.0f);
      cameras_.SetFieldOfView(25.0f, -1);
      cameras_.SetParallel(-1);
    }
    TownContext context;
    context.view = &view_;
    town_ = std::make_unique<Town>(context);
    TownViewState& v = town_->ViewState();
    // StartDay's view.
    const float position[3] = {150, 46, 200};
    // Position and target start equal, so the follow has no distance to cover until a test moves
    // one of them. The angles below are paired for the same reason.
    for (int i = 0; i < 3; ++i) v.cameraPosition[i] = v.targetPosition[i] = position[i];
    v.targetAngles[0] = v.currentAngles[0] = 325.0f;
    v.targetAngles[1] = v.currentAngles[1] = 315.0f;
    v.followRate = 0.05f;
    // With the last button state at 0, a button that is down in the first `HandleInput` counts as
    // a fresh click.
    v.previousButton0 = 0;
  }
  void TearDown() override {
    // The town goes first, while the view, the cameras and the engine are still there.
    town_.reset();
    // Sub-raster cameras go before the screen camera whose rasters they share. Slot 17 is in the
    // list although only some tests make it.
    for (int slot : {17, 15, 13}) cameras_.DestroyCamera(slot, true);
    // False here, unlike the loop above, because the test made these two rasters itself and
    // destroys them in the next lines.
    cameras_.DestroyCamera(kCameraSlotScreen, false);
    RasterDestroy(screen_);
    RasterDestroy(depth_);
    EngineStop();
    EngineClose();
    EngineTerm();
  }
  // Adds a person whose id is the number of people so far, so ids run 0, 1, 2. The raw pointer is
  // taken before the move, since the unique pointer is empty afterwards.
  GamePerson* AddPerson(float x, float z) {
    auto person = std::make_unique<GamePerson>(int32_t(town_->People().size()), "Ann", "1 Mill Lane", 2, 30);
    GamePerson* raw = person.get();
    town_->AddPerson(std::move(person));
    // (0, 0) means the person is not sent out at all. Otherwise start and goal are the same grid
    // cell, 4 units wide: x = 100 becomes cell 25, and the person then stands at 100.
    if (x != 0.0f || z != 0.0f) {
      PathFinder finder(&grid_);
      raw->SetOut(x / 4, z / 4, x / 4, z / 4, "", 0, &finder);
    }
    return raw;
  }
  TownViewState& View() { return town_->ViewState(); }
  // A pointer inside the view, relative (x, y) to its corner.
  void PointAt(int32_t x, int32_t y) {
    input_.px = 204 + x;
    input_.py = 59 + y;
    town_->SetPointerOverView(true);
  }

  int window_ = 1;
  CTestPlatform platform_;
  CameraManager cameras_;
  Raster* screen_ = nullptr;
  Raster* depth_ = nullptr;
  FakeInput input_;
  FakePicker picker_;
  TownView view_{nullptr, &cameras_, &input_, &picker_};
  std::unique_ptr<Town> town_;
  TownGrid grid_;
};

// The view is made before the town it belongs to; give it the town.
class BoundView : public TownViewTest {
 protected:
  // The base has to run first: it creates the town whose pointer is handed over here.
  void SetUp() override {
    TownViewTest::SetUp();
    view_.SetTown(town_.get());
  }
};

TEST_F(BoundView, HeadingsFollowTheShortWayAndStayInRange) {
  struct Row {
    float current, target, next;
  };
  // By hand with rate 0.05: 10 -> 350 goes 370 -> 369 -> 9; 350 -> 10 aims
  // at 370 for the step; 0 -> 270 goes 360 -> 355.5; 200 -> 10 aims at 370.
  const Row rows[] = {{10, 350, 9.0f}, {350, 10, 351.0f}, {315, 315, 315.0f}, {0, 270, 355.5f}, {200, 10, 208.5f},
                      {90, 100, 90.5f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.current << " -> " << row.target);
    View().currentAngles[1] = row.current;
    View().targetAngles[1] = row.target;
    // One step per row, with both headings set anew, so no row depends on the one before. The row
    // 315 -> 315 checks that a settled heading does not drift.
    view_.UpdateViewCamera();
    EXPECT_NEAR(View().currentAngles[1], row.next, 1e-4f);
  }
}

// The planes change in steps at heights 75 and 150, and the rows sit on both sides of each: 74
// still has the near plane at 0.5 while 75 has 25, and 149.5 has 25 while 150 has 50.5.
TEST_F(BoundView, ClipPlanesByTheCameraHeight) {
  struct Row {
    float y, nearPlane, farPlane;
  };
  const Row rows[] = {{46, 0.5f, 220}, {74, 0.5f, 220}, {75, 25, 300}, {149.5f, 25, 300}, {150, 50.5f, 400}, {220, 50.5f, 400}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.y);
    // Both heights are set, otherwise the follow would move the camera off the row's height before
    // the planes are chosen.
    View().cameraPosition[1] = View().targetPosition[1] = row.y;
    view_.UpdateViewCamera();
    EXPECT_EQ(cameras_.GetCurrentSlot(), kCameraSlotView);
    EXPECT_FLOAT_EQ(cameras_.GetCamera(kCameraSlotView)->nearPlane, row.nearPlane);
    EXPECT_FLOAT_EQ(cameras_.GetCamera(kCameraSlotView)->farPlane, row.farPlane);
  }
}

TEST_F(BoundView, CamerasThirteenAndFifteenShareTheFollowingFrame) {
  // Ten units off the target, so one tick moves the camera by one: 150 + 10 / 10 = 151.
  View().targetPosition[0] = 160.0f;
  view_.UpdateViewCamera();
  EXPECT_FLOAT_EQ(View().cameraPosition[0], 151.0f) << "a tenth of the way each tick";
  const Matrix& a = cameras_.GetFrame(kCameraSlotView)->modelling;
  const Matrix& b = cameras_.GetFrame(kCameraSlotPick)->modelling;
  EXPECT_FLOAT_EQ(a.pos.x, 151.0f);
  EXPECT_FLOAT_EQ(b.pos.x, 151.0f);
  // Pitch 325, heading 315, by hand: (0, 0, -1) pitched down by 35 degrees
  // is (0, -sin 35, -cos 35); turned by 315 about y it is (cos 35 sin 45,
  // -sin 35, -cos 35 cos 45). Left is (-1, 0, 0) turned: (-sin 45, 0,
  // -sin 45).
  const float s35 = std::sin(35.0f * 3.14159265f / 180), c35 = std::cos(35.0f * 3.14159265f / 180);
  const float s45 = std::sqrt(0.5f);
  EXPECT_NEAR(a.at.x, c35 * s45, 1e-5f);
  EXPECT_NEAR(a.at.y, -s35, 1e-5f);
  EXPECT_NEAR(a.at.z, -c35 * s45, 1e-5f);
  EXPECT_NEAR(b.at.z, -c35 * s45, 1e-5f);
  EXPECT_NEAR(a.right.x, -s45, 1e-5f) << "the right vector is the left one";
  EXPECT_NEAR(a.right.z, -s45, 1e-5f);
  EXPECT_NEAR(View().forward[0], c35 * s45, 1e-5f);
  EXPECT_NEAR(View().left[2], -s45, 1e-5f);
}

// The angle falls by 0.35 a tick: 27.5 - 0.35 = 27.15. The whole way is 18.5, and 18.5 / 0.35 =
// 52.9, so the 53rd step is cut short and lands on 9 exactly; the loop's exact comparison relies
// on that.
TEST_F(BoundView, ViewAngleStepsToItsTargetAndTheCloseUpEndsAtOnce) {
  View().targetViewAngle = 9.0f;
  view_.UpdateViewCamera();
  EXPECT_FLOAT_EQ(View().currentViewAngle, 27.15f);
  int steps = 1;
  // The limit of 100 ends the loop if the angle should ever step past its target.
  while (View().currentViewAngle != 9.0f && steps < 100) {
    view_.UpdateViewCamera();
    ++steps;
  }
  EXPECT_EQ(steps, 53);
  view_.UpdateViewCamera();
  EXPECT_EQ(View().currentViewAngle, 9.0f);
  cameras_.SelectCamera(kCameraSlotPick);
  EXPECT_FLOAT_EQ(cameras_.GetFieldOfView(), 9.0f);
  // No `UpdateViewCamera` follows: ending the close-up has to set the angle and the lenses of both
  // cameras by itself.
  town_->SetCloseUpView(0);
  EXPECT_EQ(View().currentViewAngle, 27.5f);
  for (int slot : {13, 15}) {
    cameras_.SelectCamera(slot);
    EXPECT_FLOAT_EQ(cameras_.GetFieldOfView(), 27.5f);
  }
}

TEST_F(BoundView, CloseUpCameraOnTheSelectedPersonOnlyWhenItsSlotExists) {
  GamePerson* person = AddPerson(100, 200);
  ASSERT_FLOAT_EQ(person->X(), 100.0f);
  town_->SelectPerson(person);
  view_.UpdateViewCamera();  // no slot 17: nothing to place
  ASSERT_TRUE(cameras_.CreateCamera(nullptr, nullptr, 17));
  view_.UpdateViewCamera();
  const Matrix& m = cameras_.GetFrame(kCameraSlotCloseUp)->modelling;
  // The person stands at (100, 200), so the camera is 41 units back in x, 47.5 in z and 45 up.
  // That is 62.7 units along the ground, over which a dip of 35 degrees loses 43.9, so the line of
  // sight passes about one unit above the ground at the person.
  EXPECT_FLOAT_EQ(m.pos.x, 59.0f);
  EXPECT_FLOAT_EQ(m.pos.y, 45.0f);
  EXPECT_FLOAT_EQ(m.pos.z, 247.5f);
  EXPECT_NEAR(m.at.y, -std::sin(35.0f * 3.14159265f / 180), 1e-5f);
  cameras_.SelectCamera(kCameraSlotCloseUp);
  EXPECT_FLOAT_EQ(cameras_.GetFieldOfView(), 2.0f);
}

TEST_F(BoundView, ArrowKeysPanAlongTheGroundAndTheClampWaitsForThePointer) {
  // The keys pan along `forward` and `left` of the view state, which this call fills in from the
  // heading.
  view_.UpdateViewCamera();  // the pan vectors
  town_->SetViewShown(true);
  town_->SetPointerOverView(false);
  input_.key = TownView::kKeyUp;
  // Sixty ticks of 1/60 s make one second, so the distance moved equals the speed of 50 units a
  // second.
  for (int tick = 0; tick < 60; ++tick) view_.HandleInput(1.0f / 60);
  // 50 units along (1, 0, -1) / sqrt 2.
  EXPECT_NEAR(View().targetPosition[0], 150.0f + 35.35534f, 1e-3f);
  EXPECT_NEAR(View().targetPosition[2], 200.0f - 35.35534f, 1e-3f);
  input_.key = 0;
  View().targetPosition[0] = 300.0f;
  View().targetPosition[2] = 100.0f;
  view_.HandleInput(1.0f / 60);
  EXPECT_EQ(View().targetPosition[0], 300.0f) << "no clamp without the pointer over the view";
  input_.px = 100;  // left of the view
  input_.py = 300;
  town_->SetPointerOverView(true);
  // The button goes down outside the view. Neither a pick nor a change of the stored button state
  // may come of it.
  input_.button0 = true;
  view_.HandleInput(1.0f / 60);
  EXPECT_EQ(View().targetPosition[0], 300.0f) << "nor with it left of the view";
  EXPECT_EQ(View().previousButton0, 0) << "the button state waits too";
  EXPECT_TRUE(picker_.picks.empty());
  input_.button0 = false;
  PointAt(400, 300);
  view_.HandleInput(1.0f / 60);
  // Both coordinates were out of range, and the first frame with the pointer inside pulls them
  // back: x from 300 to 250, z from 100 to 130.
  EXPECT_EQ(View().targetPosition[0], 250.0f);
  EXPECT_EQ(View().targetPosition[2], 130.0f);
  // One pick although no button is down: the view also picks to find what the pointer hovers over.
  ASSERT_EQ(picker_.picks.size(), 1u);
  EXPECT_EQ(picker_.picks[0], (std::pair<float, float>(400.0f, 300.0f))) << "picked relative to the view";
}

// The rows run in order on one town, so the interview count carries over. The first click on the
// fresh person raises it to 1, and the person already interviewed leaves it there, though the
// handler runs for both. A click on the floor or on nothing clears the selection.
TEST_F(BoundView, ClicksOnPeopleAndObjects) {
  GamePerson* fresh = AddPerson(0, 0);
  GamePerson* interviewed = AddPerson(0, 0);
  interviewed->SetInterviewed();
  struct Row {
    const char* what;
    Atomic* hit;
    GamePerson* person;
    int32_t countAfter;
    std::vector<std::string> calls;
    GamePerson* selected;
  };
  const Row rows[] = {
      {"a person not yet interviewed", kPersonAtomic, fresh, 1, {"INTERVIEWPERSON"}, fresh},
      {"a person interviewed", kPersonAtomic, interviewed, 1, {"INTERVIEWPERSON"}, interviewed},
      {"the floor", kFloorAtomic, nullptr, 1, {"R1=1", "WORLDOBJECTCLICKHANDLER"}, nullptr},
      {"nothing", nullptr, nullptr, 1, {}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    picker_.hit = row.hit;
    picker_.person = row.person;
    input_.calls.clear();
    PointAt(300, 200);
    // Held for three frames: one click.
    input_.button0 = true;
    // Only the first of these frames sees the button go from up to down; the later ones find it
    // already stored as down.
    for (int frame = 0; frame < 3; ++frame) view_.HandleInput(1.0f / 60);
    input_.button0 = false;
    // The frame with the button up is needed: it stores the release, without which the next row's
    // press would not count as a click.
    view_.HandleInput(1.0f / 60);
    EXPECT_EQ(input_.calls, row.calls);
    EXPECT_EQ(town_->GetInterviewClickCount(), row.countAfter);
    EXPECT_EQ(town_->GetSelectedPerson(), row.selected);
  }
  // With button 1 held there is no click, and the pointer stands still.
  picker_.hit = kPersonAtomic;
  picker_.person = fresh;
  input_.calls.clear();
  input_.moves.clear();
  input_.button1 = true;
  input_.button0 = true;
  view_.HandleInput(1.0f / 60);
  EXPECT_TRUE(input_.calls.empty());
  EXPECT_EQ(input_.moves, std::vector<bool>{false});
  // Hovering goes on while button 1 suppresses the click.
  EXPECT_EQ(town_->GetHoveredPerson(), fresh);
}

TEST_F(BoundView, RotateClicksTurnByNinetyOnlyOnThePressAndSettle) {
  view_.SetViewControlAreas(400, 100, 500, 100);
  // The controls' area is offset by (306, 80) from the view's corner: 120 + 306 = 426 and 40 + 80
  // = 120, which is 26 right and 20 down from the button's corner at (400, 100).
  PointAt(120, 40);  // the rotate button at (426, 120) of the controls' area
  input_.button0 = true;
  input_.pressed0 = true;
  view_.HandleInput(1.0f / 60);
  EXPECT_EQ(View().targetAngles[1], 45.0f) << "315 + 90 wraps to 45";
  input_.pressed0 = false;
  for (int frame = 0; frame < 5; ++frame) view_.HandleInput(1.0f / 60);
  EXPECT_EQ(View().targetAngles[1], 45.0f) << "holding adds nothing";
  EXPECT_TRUE(input_.calls.empty()) << "a click on a control is no click on the town";
  input_.pressed0 = true;
  // The press flag stays set, so each call is a click of its own. With the first one that makes
  // six: 315 + 540 = 855, less two full turns is 135.
  for (int click = 0; click < 5; ++click) view_.HandleInput(1.0f / 60);
  EXPECT_EQ(View().targetAngles[1], 135.0f) << "six clicks from 315";
  // Each tick leaves 0.95 of the gap, so after 600 ticks nothing measurable remains of the half
  // turn.
  for (int tick = 0; tick < 600; ++tick) view_.UpdateViewCamera();
  EXPECT_NEAR(View().currentAngles[1], 135.0f, 0.01f);
}

TEST_F(BoundView, DirectionPad) {
  struct Row {
    int32_t lx, ly;
    int direction;
  };
  // Directions are 0 forward, 1 back, 2 left, 3 right. At height 29, x = 48 is left and x = 49
  // right, which fixes the divide to the pixel. The last two rows are corners: top right counts as
  // right, bottom left as back.
  const Row rows[] = {{60, 10, 0}, {60, 60, 1}, {80, 29, 3}, {10, 29, 2}, {49, 29, 3}, {48, 29, 2},
                      {20, 5, 0},  {20, 60, 1}, {89, 0, 3}, {0, 68, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.lx << ", " << row.ly);
    EXPECT_EQ(TownView::PadDirection(row.lx, row.ly), row.direction);
  }
  // Forward from the pad at speed max(7.5, 46 / 2) = 23 units a second.
  view_.SetViewControlAreas(0, 0, 500, 100);
  const float forward[3] = {1, 0, 0}, left[3] = {0, 0, 1};
  input_.button0 = false;
  EXPECT_FALSE(view_.ViewControlClick(500 + 60 - 306, 100 + 10 - 80, forward, left, 1.0f, true))
      << "the pad acts only while the button is down";
  // With the last argument false the call answers true even with the button up, yet moves nothing:
  // the 173 below is 150 plus a single step of 23.
  EXPECT_TRUE(view_.ViewControlClick(500 + 60 - 306, 100 + 10 - 80, forward, left, 1.0f, false));
  input_.button0 = true;
  EXPECT_TRUE(view_.ViewControlClick(500 + 60 - 306, 100 + 10 - 80, forward, left, 1.0f, true));
  EXPECT_FLOAT_EQ(View().targetPosition[0], 173.0f);
  View().targetPosition[1] = 4.0f;
  // At a target height of 4, half of it is only 2, so the least speed applies: 200 + 7.5 = 207.5
  // in z, the axis that `left` points along here.
  EXPECT_TRUE(view_.ViewControlClick(500 + 10 - 306, 100 + 29 - 80, forward, left, 1.0f, true));
  EXPECT_FLOAT_EQ(View().targetPosition[2], 207.5f) << "left at the least speed 7.5";
  EXPECT_TRUE(view_.ViewControlHitTest(500 + 10, 100 + 29));
  // One pixel left of the pad's edge at 500, and far from the rotate button at (0, 0).
  EXPECT_FALSE(view_.ViewControlHitTest(499, 100));
}

// The controls placed by their corners on the 1024 x 768 screen, the
// rotate button at (843, 591) and the pad at (921, 582), as the town page
// draws them: in the controls' area they are (843 - 204 + 306, 591 - 59 +
// 80) = (945, 612) and (1023, 603). A pointer on a picture works its
// control (speed max(7.5, 46 / 2) = 23 for 0.5 s: 11.5 units); a pointer
// just beside one is a click on the town.
TEST_F(BoundView, ControlsPlacedOnTheScreenAnswerThePointerOverTheirPictures) {
  view_.PlaceViewControls(843.0f, 591.0f, 921.0f, 582.0f);
  const int32_t areas[4] = {945, 612, 1023, 603};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(View().controlAreas[i], areas[i]) << i;
  struct Row {
    const char* what;
    int32_t sx, sy;
    float heading, x, z;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> town = {"R1=1", "WORLDOBJECTCLICKHANDLER"};
  // The corner rows and the near misses fix the edges: the pad starts at x = 921, so 1011 is 90
  // pixels in and already outside, and y = 581 is one pixel above it. A hit leaves `calls` empty;
  // a miss leaves heading and position alone and reaches the floor's handler.
  const Row rows[] = {
      {"rotate, middle", 877, 616, 45.0f, 150.0f, 200.0f, {}},
      {"rotate, top-left corner", 843, 591, 45.0f, 150.0f, 200.0f, {}},
      {"rotate, bottom-right corner", 911, 641, 45.0f, 150.0f, 200.0f, {}},
      {"pad, up arrow", 970, 592, 315.0f, 150.0f, 188.5f, {}},
      {"pad, down arrow", 970, 640, 315.0f, 150.0f, 211.5f, {}},
      {"pad, left arrow", 935, 611, 315.0f, 138.5f, 200.0f, {}},
      {"pad, right arrow", 1005, 611, 315.0f, 161.5f, 200.0f, {}},
      {"right of the pad", 1011, 611, 315.0f, 150.0f, 200.0f, town},
      {"above the pad", 970, 581, 315.0f, 150.0f, 200.0f, town},
      {"between the two", 916, 616, 315.0f, 150.0f, 200.0f, town},
      {"left of the button", 842, 616, 315.0f, 150.0f, 200.0f, town},
  };
  picker_.hit = kFloorAtomic;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    View().targetPosition[0] = 150.0f;
    View().targetPosition[2] = 200.0f;
    View().targetAngles[1] = 315.0f;
    // Each row runs a single frame with the button down and none with it up, so the stored state
    // has to be reset by hand.
    View().previousButton0 = 0;
    // Axis-aligned directions, set by hand as the camera is not updated here, let each arrow
    // change just one coordinate: up takes 11.5 from z, 200 to 188.5.
    const float forward[3] = {0, 0, -1}, left[3] = {-1, 0, 0};
    for (int i = 0; i < 3; ++i) {
      View().forward[i] = forward[i];
      View().left[i] = left[i];
    }
    input_.calls.clear();
    PointAt(row.sx - 204, row.sy - 59);
    input_.button0 = true;
    input_.pressed0 = true;
    view_.HandleInput(0.5f);
    input_.button0 = false;
    input_.pressed0 = false;
    EXPECT_EQ(View().targetAngles[1], row.heading);
    EXPECT_FLOAT_EQ(View().targetPosition[0], row.x);
    EXPECT_FLOAT_EQ(View().targetPosition[2], row.z);
    EXPECT_EQ(input_.calls, row.calls);
  }
}

TEST_F(BoundView, GroundUnderTheView) {
  // Rays come from the frustum of the camera's last update, as drawn.
  auto followAndDraw = [this] {
    // The frame has to be moved before the camera's update begins, because the rays use the
    // frustum taken at that point. A failed assertion inside the lambda leaves only the lambda,
    // not the test.
    view_.UpdateViewCamera();
    cameras_.SelectCamera(kCameraSlotView);
    ASSERT_TRUE(cameras_.BeginUpdate(false));
    ASSERT_TRUE(cameras_.EndUpdate());
  };
  followAndDraw();
  float x = 0, z = 0;
  // The centre ray from (150, 46, 200) along (0.579228, -0.573576,
  // -0.579228) meets the ground 80.2 units on: (196.45, 0, 153.55).
  ASSERT_TRUE(view_.GetViewGroundPoint(&x, &z));
  EXPECT_EQ(x, 196.0f);
  EXPECT_EQ(z, 153.0f);
  int32_t cx = 0, cz = 0;
  // (410, 302.5) is the middle of the 820 x 605 view. Cells are 4 units wide: 196.45 / 4 = 49.1
  // and 153.55 / 4 = 38.4, cut to 49 and 38.
  ASSERT_TRUE(view_.ScreenToGridCell(204 + 410, 59 + 302.5f, &cx, &cz));
  EXPECT_EQ(cx, 49);
  EXPECT_EQ(cz, 38);
  // The same point in world units, untruncated.
  ASSERT_TRUE(view_.ScreenToGround(204 + 410, 59 + 302.5f, &x, &z));
  EXPECT_NEAR(x, 196.45f, 0.01f);
  EXPECT_NEAR(z, 153.55f, 0.01f);
  // Looking level, the rays never meet the ground.
  View().currentAngles[0] = View().targetAngles[0] = 0.0f;
  // Current and target pitch are both 0, so this one tick leaves the camera level instead of
  // easing towards it.
  followAndDraw();
  EXPECT_FALSE(view_.ScreenToGridCell(204 + 410, 59 + 302.5f, &cx, &cz));
  // A miss writes -1 into both cells, so the values of the earlier hit do not linger.
  EXPECT_EQ(cx, -1);
  EXPECT_EQ(cz, -1);
  EXPECT_FALSE(view_.GetViewGroundPoint(&x, &z));
  EXPECT_FALSE(view_.ScreenToGround(204 + 410, 59 + 302.5f, &x, &z));
}

}  // namespace

namespace {

TEST_F(BoundView, RenderDrawsEveryoneOnceAndTheSelectedAgainOnlyThroughItsOwnCamera) {
  PersonSpriteBatcher batcher(150);
  GamePerson* first = AddPerson(100, 200);
  GamePerson* second = AddPerson(120, 200);
  second->SetFacing(3, true);
  town_->SelectPerson(second);
  view_.UpdateViewCamera();
  PointAt(410, 302);  // the view's centre: the ground cell (49, 38)
  view_.Render(nullptr, &batcher);
  // Six vertices a person. The selected person is not counted twice, as there is no close-up
  // camera yet.
  EXPECT_EQ(batcher.GetVertexCount(2), 12) << "both people, kept after the flush";
  EXPECT_EQ(batcher.GetScale(), 45.0f);
  EXPECT_EQ(View().pointerCell[0], 49);
  EXPECT_EQ(View().pointerCell[1], 38);
  EXPECT_EQ(second->GetFacing(), 3) << "drawing writes nothing of the person";
  EXPECT_EQ(first->X(), 100.0f);
  // With the close-up's slot the selected person is drawn there alone, and
  // that flush empties the sheets.
  ASSERT_TRUE(cameras_.CreateCamera(nullptr, nullptr, 17));
  // The new camera needs rasters before `Render` can draw through it; they are cut from the
  // screen's like those of the other two.
  cameras_.ResizeCameraRasters(kCameraSlotCloseUp, kCameraSlotScreen, 0, 0, 128, 128);
  view_.Render(nullptr, &batcher);
  EXPECT_EQ(batcher.GetVertexCount(2), 0);
  // The close-up is drawn last and stays the current camera, so code that runs after `Render` has
  // to select the slot it wants.
  EXPECT_EQ(cameras_.GetCurrentSlot(), kCameraSlotCloseUp);
}

}  // namespace

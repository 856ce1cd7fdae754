// Effects count frames (remaining = duration + 1, one step inside Start,
// slides over W + 10 and H + 50) and animations count seconds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/menu_effect.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "script_vm/platform_io.h"

namespace {

// Runs effects on a bare object at position 0 without a page or program. The screen size is shared
// by all effects and not kept in each, so it is reset before and after every test to keep one
// test's target from deciding another's distances.
class EffectTest : public ::testing::Test {
 protected:
  EffectTest() { CMenuEffect::ResetScreenSize(); }
  ~EffectTest() override { CMenuEffect::ResetScreenSize(); }
  // Members are built before the constructor's body runs, so the seam is in place when the size is
  // reset. Its size gives slide distances of 1024 + 10 = 1034 and 768 + 50 = 818.
  RecordingSeam seam;  // a 1024 x 768 target
  CMenuObject object;
};

// The offset is 1034 * t / 60. The count starts at 61 and Start takes it to 60, so the object is a
// full distance away at first; 60 more steps bring it to 0.
TEST_F(EffectTest, EnteringSlideStartsOneScreenAwayAndArrivesOnTheSixtiethStep) {
  CMenuEffect effect(&object);
  effect.SetType(1, true);
  EXPECT_TRUE(effect.Start());
  EXPECT_EQ(effect.GetOffsetX(), 1034);
  EXPECT_EQ(object.GetRenderX(), 1034.0f);
  int steps = 0;
  while (effect.Step()) ++steps;
  // The step that reaches 0 returns false and is not counted by the loop, hence 59.
  EXPECT_EQ(steps, 59) << "the 60th step after Start is the last";
  EXPECT_EQ(effect.GetOffsetX(), 0);
  EXPECT_FALSE(effect.IsRunning());
}

// Entering, ids 0 and 1 come from the left and the right, 2 and 4 from below, 3 and 7 from above.
// Leaving slides begin at 0, where the object stands.
TEST_F(EffectTest, SlideOffsetsByDirection) {
  // Offsets after the step inside Start (t = 60 of 60).
  const struct {
    int32_t id;
    bool entering;
    int32_t x, y;
  } rows[] = {
      {0, true, -1034, 0}, {1, true, 1034, 0},  {2, true, 0, 818},    {3, true, 0, -818},
      {4, true, 0, 818},   {7, true, 0, -818},  {0, false, 0, 0},     {1, false, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.id) + (row.entering ? " entering" : " leaving"));
    // The object is shared by the rows, so the offsets are read from the effect, which is new for
    // each row.
    CMenuEffect effect(&object);
    effect.SetType(row.id, row.entering);
    effect.Start();
    EXPECT_EQ(effect.GetOffsetX(), row.x);
    EXPECT_EQ(effect.GetOffsetY(), row.y);
  }
  // Leaving, the offset grows: at t = 30 of 60 half the way out.
  CMenuEffect leaving(&object);
  leaving.SetType(1, false);
  leaving.Start();
  for (int i = 0; i < 30; ++i) leaving.Step();
  // The sign is the opposite of entering: id 1 comes in from the right and goes out to the left,
  // here by 1034 * 30 / 60 = 517.
  EXPECT_EQ(leaving.GetOffsetX(), -517);
}

// While the delay runs the object is parked far outside the screen, so that it is not seen at its
// final place before it slides in.
TEST_F(EffectTest, DelayKeepsAnEnteringSlideOutOfSight) {
  CMenuEffect effect(&object);
  effect.SetType(1, true);
  effect.SetDelay(10);
  effect.Start();
  // Start uses up the first of the ten delay frames and this loop the other nine. The object is
  // still parked after them, and only the next step puts it at the slide's starting point.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(object.GetRenderX(), 999999.9f);
    EXPECT_TRUE(effect.Step());
  }
  EXPECT_EQ(object.GetRenderX(), 999999.9f);
  effect.Step();
  EXPECT_EQ(effect.GetOffsetX(), 1034);
}

// The alpha follows the remaining frames, t / 60, so this id falls from 1 to 0.5 even with the
// entering flag set.
TEST_F(EffectTest, FadeNineIsHalfWayAtThirty) {
  CMenuEffect effect(&object);
  effect.SetType(9, true);
  effect.Start();
  EXPECT_EQ(object.GetRenderAlpha(), 1.0f);
  for (int i = 0; i < 30; ++i) effect.Step();
  EXPECT_EQ(object.GetRenderAlpha(), 0.5f);
}

// A step of 0 would never bring the count down, so it is taken as 1 and Start goes from 61 to 60.
// A negative delay is made up for inside Start, and the remaining count stops at 0 instead of
// going below it.
TEST_F(EffectTest, StepZeroCountsAsOneAndANegativeDelayCatchesUp) {
  CMenuEffect zero(&object);
  zero.SetType(1, true);
  zero.SetStep(0);
  zero.Start();
  EXPECT_EQ(zero.GetRemaining(), 60);
  CMenuEffect late(&object);
  late.SetType(1, true);
  late.SetDelay(-30000);
  late.Start();
  EXPECT_EQ(late.GetRemaining(), 0) << "thirty thousand frames behind: the effect is over";
  EXPECT_EQ(late.GetDelayCounter(), 0);
}

// The object is hidden from Start on and shown by the step that ends the effect, the one that
// returns false.
TEST_F(EffectTest, AppearHidesTheObjectUntilTheEnd) {
  CMenuEffect effect(&object);
  effect.SetType(10, true);
  effect.Start();
  EXPECT_FALSE(object.IsVisible());
  while (effect.Step()) {
  }
  EXPECT_TRUE(object.IsVisible());
}

// An unknown id leaves the type at 0. The calls after that have no expectation of their own: they
// only have to return with ids in properties 32 and 35 that name no effect.
TEST_F(EffectTest, UnknownIdsChangeNothing) {
  CMenuEffect effect(&object);
  effect.SetType(99, true);
  EXPECT_EQ(effect.GetType(), 0u);
  effect.Start();
  object.SetProperty(32, -5);
  object.SetProperty(35, 1e9f);
  object.PlayEnterEffect();
  object.PlayExitEffect();
  object.Update(0.02f);
}

// SPIN is animation 0 and NONE is animation 1, the numbers that the interrupts use. The two
// numbers after a name are the frame's width and height, and a .frame holds texture, left and top.
const char* const kAnimations = R"(
.string 1 "SPIN"
.string 2 "NONE"
.animation "SPIN" 16 8
  .frame 1 2 3
  .frame 4 5 6
  .frame 7 8 9
  .frame 10 11 12
.animation "NONE" 4 4
.page "P"
STOP
)";

struct FrameRun {
  const char* what;
  bool loop, pingPong;
  // Four frames in 2 s make 0.5 s a frame. The extra 0.0001 s makes each update cross one frame
  // border and not stop just short of it through rounding.
  std::vector<int> frames;  // after each update of 0.5001 s
};

// The program's "SPIN" animation, played over 2 s with the options given;
// null when the program does not load.
CMenuAnimation* PlaySpin(FrontEndHarness& h, bool loop, bool pingPong) {
  if (h.Load(kAnimations) != 0) return nullptr;
  // The cast gives null both for a name not found and for another class. The animation belongs to
  // the harness, so the caller must keep that alive while using the pointer.
  auto* spin = dynamic_cast<CMenuAnimation*>(h.vm().FindAnimation("SPIN"));
  if (spin != nullptr) spin->Play(2.0f, loop, pingPong);
  return spin;
}

TEST(MenuAnimation, FramesChangeEveryQuarterOfTheTotal) {
  const FrameRun runs[] = {
      {"once, stopping on the last frame", false, false, {1, 2, 3, 3, 3}},
      {"looping", true, false, {1, 2, 3, 0, 1}},
      {"back and forth, holding each end for two periods", false, true, {1, 2, 3, 3, 2, 1, 0, 0, 1}},
  };
  for (const FrameRun& run : runs) {
    SCOPED_TRACE(run.what);
    // A new harness for each run starts the animation at frame 0 with no time or direction left
    // over.
    FrontEndHarness h;
    CMenuAnimation* spin = PlaySpin(h, run.loop, run.pingPong);
    ASSERT_NE(spin, nullptr) << h.lastError;
    std::vector<int> seen;
    for (size_t i = 0; i < run.frames.size(); ++i) {
      spin->Update(0.5001f);
      seen.push_back(spin->GetCurrentFrame());
    }
    EXPECT_EQ(seen, run.frames);
  }
}

// A saved play state carries the animation on as if nothing had happened
// in between: the frames after the restore are those after the save.
TEST(MenuAnimation, ARestoredPlayStateGivesTheSameFramesAsTheSavedOne) {
  // The first two rows both save on frame 2, one going down and one going up, so they pass only if
  // the direction is saved along with the frame.
  struct Row {
    const char* what;
    bool loop, pingPong;
    int updatesBeforeSave;
  };
  const Row rows[] = {
      {"back and forth, on its way back mid-range", false, true, 5},  // frame 2, going down
      {"back and forth, on its way up", false, true, 2},
      {"looping, past its first turn", true, false, 5},
      {"once, stopped on its last frame", false, false, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FrontEndHarness h;
    CMenuAnimation* spin = PlaySpin(h, row.loop, row.pingPong);
    ASSERT_NE(spin, nullptr) << h.lastError;
    for (int i = 0; i < row.updatesBeforeSave; ++i) spin->Update(0.5001f);
    // This puts the time inside the frame at about 0.2 s, so the next change comes about two
    // updates of 0.15 s later. If that time were lost in the restore, it would take four.
    spin->Update(0.2f);  // part-way through a frame
    CMenuAnimation::PlayState saved{};
    spin->SavePlayState(&saved);
    const bool wasPlaying = spin->IsPlaying();
    // Notes the present frame and the one after each of eight updates. These 1.2 s are more than
    // two frames long, so a running animation changes within them.
    auto run = [&] {
      std::vector<int> seen{spin->GetCurrentFrame()};
      for (int i = 0; i < 8; ++i) {
        spin->Update(0.15f);
        seen.push_back(spin->GetCurrentFrame());
      }
      return seen;
    };
    const std::vector<int> after = run();
    // Played on differently: another range, options and frame.
    spin->PlayRange(3, 1, 0.7f, !row.loop, !row.pingPong);
    spin->Update(0.3f);
    spin->SetFrame(0);
    spin->RestorePlayState(saved);
    EXPECT_EQ(spin->IsPlaying(), wasPlaying);
    EXPECT_EQ(run(), after);
  }
}

// Covers the script side of animations, the interrupts that answer in registers, and the limits: a
// frame number past the end, an animation without frames, and a very long update.
TEST(MenuAnimation, FrameInformationAndLimits) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(kAnimations), 0) << h.lastError;
  auto* spin = dynamic_cast<CMenuAnimation*>(h.vm().FindAnimation("SPIN"));
  // Frame 10 of four is held to the last one, index 3.
  spin->SetFrame(10);
  EXPECT_EQ(spin->GetCurrentFrame(), 3);
  h.host().InterruptWithText("SPIN", 1, 22);
  // Interrupt 22 gives texture, left, top, right and bottom in registers 0 to 4. The last two are
  // the corner plus the frame size: 11 + 16 = 27 and 12 + 8 = 20.
  const float expected[5] = {10, 11, 12, 11 + 16, 12 + 8};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(h.vm().GetRegister(i), expected[i]) << i;
  // An animation without frames leaves the registers.
  for (uint32_t i = 0; i < 5; ++i) h.vm().SetRegister(i, 99);
  h.host().InterruptWithText("NONE", 1, 22);
  h.host().InterruptWithNumber(1, 1, 22);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(h.vm().GetRegister(i), 99.0f) << i;
  h.host().InterruptWithNumber(1, 1, 27);
  EXPECT_EQ(h.vm().GetRegister(0), 0.0f);
  h.host().InterruptWithNumber(1, 1, 23);  // play an empty animation
  h.host().GotoPage(h.Page("P"));
  // Nothing is checked here; the frame only has to pass with an animation playing that has no
  // frames to divide the time among.
  h.Frame(10.0f);
  // A long step catches up at most two spans and two frames: 10 steps of a
  // 4-frame loop from frame 0 end on frame 2 (without the limit, the 200
  // steps of 100 s would end on frame 0).
  spin->SetFrame(0);
  spin->Play(2.0f, true, false);
  spin->Update(100.0f);
  EXPECT_EQ(spin->GetCurrentFrame(), 2);
  // Through the number interrupts: frame count, play, current frame.
  h.vm().SetRegister(0, -1);
  h.host().InterruptWithNumber(0, 1, 27);
  EXPECT_EQ(h.vm().GetRegister(0), 4.0f);
  h.vm().SetRegister(0, 2);
  h.host().InterruptWithNumber(0, 1, 25);
  h.host().InterruptWithNumber(0, 1, 26);
  EXPECT_EQ(h.vm().GetRegister(0), 2.0f);
}

}  // namespace

namespace {

// The file holds a 32-bit count and then three 32-bit values for each frame, so two frames take 4
// + 2 * 12 = 28 bytes. A read that fails must leave the list as it was.
TEST(FrameListRead, CountThenTwelveByteRecords) {
  FrontEndHarness h;
  const std::string path = (std::filesystem::path(::testing::TempDir()) / "frames.bin").string();
  // The length is given because the bytes contain zeros, at the first of which a plain C string
  // would end.
  const std::string twoFrames("\x02\x00\x00\x00"
                              "\x05\x00\x00\x00\x10\x00\x00\x00\x20\x01\x00\x00"
                              "\x06\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff",
                              28);
  const struct {
    const char* name;
    std::string bytes;
    bool read;
    uint32_t count;
  } rows[] = {
      {"two frames", twoFrames, true, 2},
      {"no frames", std::string("\0\0\0\0", 4), true, 0},
      {"a record cut short", twoFrames.substr(0, 27), false, 9},
      {"a count the file cannot hold", std::string("\xff\xff\xff\xff", 4), false, 9},
      {"no count", std::string("\x01\x00", 2), false, 9},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    {
      // Binary mode keeps the bytes as they are, and truncation removes the rest of a longer row.
      // The block closes the stream, so the bytes are in the file before it is opened for reading.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(row.bytes.data(), static_cast<std::streamsize>(row.bytes.size()));
    }
    FrameList list;
    list.count = 9;  // what a failed read must leave
    const int file = PlatformOpenForReading(path.c_str());
    ASSERT_NE(file, 0);
    EXPECT_EQ(list.Read(file), row.read);
    // Closed before the checks, since a failing ASSERT leaves the test at once.
    PlatformCloseFile(file);
    EXPECT_EQ(list.count, row.count);
    if (row.read) {
      // A file with a count of 0 still gives a list, an empty one, which tells it apart from a
      // failed read.
      ASSERT_NE(list.frames, nullptr);
      EXPECT_EQ(list.frames->size(), row.count);
    } else {
      EXPECT_EQ(list.frames, nullptr);
    }
  }
  // The records decode little-endian, field by field.
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(twoFrames.data(), static_cast<std::streamsize>(twoFrames.size()));
  }
  FrameList list;
  const int file = PlatformOpenForReading(path.c_str());
  ASSERT_TRUE(list.Read(file));
  PlatformCloseFile(file);
  const MenuFrame& a = (*list.frames)[0];
  const MenuFrame& b = (*list.frames)[1];
  EXPECT_EQ(a.texture, 5u);
  EXPECT_EQ(a.left, 16u);
  // The bytes 20 01 00 00 are 0x20 + 0x01 * 256 = 32 + 256 = 288.
  EXPECT_EQ(a.top, 288u);
  EXPECT_EQ(b.texture, 6u);
  EXPECT_EQ(b.left, 0u);
  // The fields are unsigned, so four ff bytes are the largest value and not -1.
  EXPECT_EQ(b.top, 0xffffffffu);
  std::filesystem::remove(path);
}

}  // namespace

// The game's time slices: on the virtual clock of reproducible runs a
// slice runs the same number of instructions on any machine (a thousand a
// millisecond of budget), and on the real clock a script that never stops
// still gives the frame back.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/win32.h"
#include "shell/slice_clock.h"
#include "tests/script_vm/vm_kit.h"

namespace {

// Counts its rounds for ever; a round is two instructions.
const char* const kLoop = R"(
start:
    INC_R r0
    JMP start
)";

class SliceClock : public VmTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(kLoadOk, Load(kLoop));
    SliceClockInstall(&vm);
    ASSERT_TRUE(vm.ClearState(state, sizeof state));
  }
  void TearDown() override { platform::ClockSetVirtual(false); }
  alignas(8) uint8_t state[1024];
};

TEST_F(SliceClock, OnTheVirtualClockABudgetIsACountOfInstructions) {
  platform::ClockSetVirtual(true);
  const uint32_t budgets[] = {1, 1, 3, 0, 2};
  std::vector<float> first;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    SliceClockRestart();
    platform::ClockSetVirtualReading(200000000);
    ASSERT_TRUE(vm.ClearState(state, sizeof state));
    std::vector<float> rounds;
    float before = 0.0f;
    for (uint32_t budget : budgets) {
      SCOPED_TRACE(budget);
      EXPECT_FALSE(vm.RunSlice(0, budget, state, sizeof state));
      // two instructions a round; a thousand instructions a millisecond
      EXPECT_NEAR(R(0) - before, budget * kSliceInstructionsPerMs / 2.0f, 1.0f);
      before = R(0);
      rounds.push_back(R(0));
      // the frame clock moving on between frames changes nothing
      platform::ClockAdvance(200000000);
    }
    if (run == 0) first = rounds;
    EXPECT_EQ(first, rounds);
  }
}

TEST_F(SliceClock, OnTheRealClockALoopingScriptGivesTheFrameBack) {
  ASSERT_FALSE(platform::ClockIsVirtual());
  for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(vm.RunSlice(0, 1, state, sizeof state));
  EXPECT_GT(R(0), 0.0f);
}

}  // namespace

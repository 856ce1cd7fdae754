// The game's time slices: on the virtual clock of reproducible runs a
// slice runs the same number of instructions on any machine (a thousand a
// millisecond of budget), and on the real clock a script that never stops
// still gives the frame back.
#include <gtest/gtest.h>

#include <string>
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

// A run of straight-line increments: r0 counts the instructions run.
std::string Increments(int count) {
  std::string program;
  for (int i = 0; i < count; ++i) program += "    INC_R r0\n";
  return program + "    STOP\n";
}

TEST(SliceClockCount, EachSliceRunsTheInstructionsItsReadingsAllow) {
  // The virtual clock moves a microsecond at the start of a slice and
  // after each instruction that does not stop the script; a slice of N ms
  // ends at the N-th millisecond boundary after the one it started in.
  struct Row {
    const char* label;
    int length;  // increments before the STOP
    std::vector<uint32_t> budgets;
    std::vector<float> counts;  // r0 after each slice
  } rows[] = {
      {"back to back", 20000, {1, 1, 3, 0, 2, 5}, {1000, 1999, 4998, 4998, 6996, 11995}},
      // the STOP moves no clock: the second run starts at microsecond 1501
      {"a script that stops", 1500, {2, 1, 1}, {1500, 499, 1498}},
      {"a budget past the clock's end runs nothing", 3000, {1, 0xFFFFFFFFu, 1}, {1000, 1000, 1998}},
  };
  platform::ClockSetVirtual(true);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CMenuInterpreter vm;
    const std::vector<uint8_t> bytes = Assemble(Increments(row.length));
    ASSERT_EQ(kLoadOk, vm.LoadFromMemory(bytes.data(), bytes.size()));
    SliceClockInstall(&vm);
    SliceClockRestart();
    alignas(8) uint8_t state[1024];
    ASSERT_TRUE(vm.ClearState(state, sizeof state));
    std::vector<float> counts;
    for (uint32_t budget : row.budgets) {
      // a script that stopped starts again from the top with r0 cleared
      if (vm.RunSlice(0, budget, state, sizeof state)) {
        ASSERT_TRUE(vm.ClearState(state, sizeof state));
      }
      counts.push_back(vm.GetRegister(0));
    }
    EXPECT_EQ(row.counts, counts);
  }
  platform::ClockSetVirtual(false);
}

TEST_F(SliceClock, OnTheRealClockALoopingScriptGivesTheFrameBack) {
  ASSERT_FALSE(platform::ClockIsVirtual());
  for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(vm.RunSlice(0, 1, state, sizeof state));
  EXPECT_GT(R(0), 0.0f);
}

}  // namespace

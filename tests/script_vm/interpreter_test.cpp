// The run loop: stopping, nested runs through an interrupt, the 16-entry
// return stack shared with nested runs, time slices and the saved state,
// and the verifier's fault records.
#include <cmath>
#include <cstring>

#include "vm_kit.h"

namespace {

class RunTest : public VmTest {};

TEST_F(RunTest, RetAtTopLevelStopsAndRunIgnoresIndexesBeyondTheCode) {
  ASSERT_EQ(kLoadOk, Load(".header entry=start\nstart:\nRET\nMOV_R_I r0, 5\n"));
  EXPECT_FALSE(vm.IsRunning());
  EXPECT_EQ(0.0f, R(0));
  vm.Run(0xFFFFFFFFu);
  vm.Run(2);
  EXPECT_EQ(0.0f, R(0));
  vm.Run(1);
  EXPECT_EQ(5.0f, R(0));
  ASSERT_EQ(1u, diagnostics.size());  // MOV then ran off the end
  EXPECT_NE(std::string::npos, diagnostics[0].find("instruction 2: ran past the end"));
}

TEST_F(RunTest, CallsReturnInReverseOrderAndStopEndsOnlyTheCurrentRun) {
  ASSERT_EQ(kLoadOk, Load(R"(
main:
    CALL f
    ADD_R_I r0, 100      ; after f returned
    STOP
f:
    MOV_R_I r0, 1
    CALL g
    RET
g:
    ADD_R_I r0, 10
    RET
inner:
    PUSH_I 1
    PUSH_I 2
    MOV_R_I r9, 9
    STOP
outer:
    PUSH_I 7
    INT_NOARG 0, 3       ; the host runs "inner" from here
    POP_R r1
    MOV_R_I r2, 1
    RET
)"));
  vm.Run(0);
  EXPECT_EQ(111.0f, R(0));
  handler.reenterFunction = 3;
  handler.reenterIndex = 8;
  vm.Run(12);
  EXPECT_EQ(9.0f, R(9));
  EXPECT_EQ(7.0f, R(1));  // the inner run's pushes were dropped
  EXPECT_EQ(1.0f, R(2));
  EXPECT_FALSE(vm.IsRunning());
  EXPECT_TRUE(diagnostics.empty());
}

TEST_F(RunTest, ReturnStackCountsCallsAndNestedRunsTogether) {
  // f calls itself: r0 = n at return depth n - 1
  ASSERT_EQ(kLoadOk, Load(R"(
f:
    INC_R r0
    CMP_R_R r0, r1
    JGE deep
    CALL f
    RET
deep:
    INT_NOARG 0, 4       ; asks for a nested run of "mark"
    RET
mark:
    MOV_R_I r5, 1
    RET
)"));
  handler.reenterFunction = 4;
  handler.reenterIndex = 7;
  struct Row {
    float limit;
    float marked;
    size_t faults;
  } rows[] = {{16, 1, 0}, {17, 0, 0}, {18, 0, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.limit);
    diagnostics.clear();
    vm.SetRegister(0, 0);
    vm.SetRegister(5, 0);
    vm.SetRegister(1, row.limit);
    vm.Run(0);
    EXPECT_EQ(row.marked, R(5));
    EXPECT_EQ(row.faults, diagnostics.size());
    EXPECT_FALSE(vm.IsRunning());
  }
  // after the fault the machine runs again
  vm.SetRegister(0, 0);
  vm.SetRegister(1, 2);
  vm.Run(0);
  EXPECT_EQ(1.0f, R(5));
}

uint32_t g_now = 0;
uint32_t Tick(void*) { return g_now++; }

TEST_F(RunTest, SlicesResumeFromTheirSavedState) {
  ASSERT_EQ(kLoadOk, Load(R"(
start:
    INC_R r0
    INC_R r0
    INC_R r0
    INC_R r0
    STOP
)"));
  alignas(8) uint8_t state[1024];
  EXPECT_FALSE(vm.ClearState(state, 750));
  EXPECT_FALSE(vm.ClearState(state, CMenuInterpreter::GetStateSize()));
  ASSERT_TRUE(vm.ClearState(state, sizeof state));
  // budget 0 runs nothing, even on a cleared state
  EXPECT_FALSE(vm.RunSlice(0, 0, state, sizeof state));
  EXPECT_EQ(0.0f, R(0));
  // a clock that advances by one per read: a budget of 2 runs two instructions
  vm.SetClock(Tick, nullptr);
  g_now = 0;
  EXPECT_FALSE(vm.RunSlice(0, 2, state, sizeof state));
  EXPECT_EQ(2.0f, R(0));
  vm.SetRegister(0, 100);  // the slice's registers come back from its state
  EXPECT_TRUE(vm.RunSlice(0, 50, state, sizeof state));
  EXPECT_EQ(4.0f, R(0));
  // a stopped script starts again from the index
  EXPECT_TRUE(vm.RunSlice(2, 50, state, sizeof state));
  EXPECT_EQ(6.0f, R(0));
  // the platform's clock reads 0: a positive budget runs to the end
  vm.SetClock(nullptr, nullptr);
  ASSERT_TRUE(vm.ClearState(state, sizeof state));
  EXPECT_TRUE(vm.RunSlice(0, 1, state, sizeof state));
  EXPECT_EQ(4.0f, R(0));
}

// A clock that reads 0 until its stand-th read, then 1000 (a second
// later); it notes the loops run when it first moved.
uint32_t g_reads = 0, g_stand = 0;
float g_loopsAtMove = -1;
uint32_t StandsThenJumps(void* vm) {
  if (g_reads++ < g_stand) return 0;
  if (g_loopsAtMove < 0) g_loopsAtMove = static_cast<CMenuInterpreter*>(vm)->GetRegister(0);
  return 1000;
}

TEST_F(RunTest, ASliceEndsSoonAfterItsClockMovesAfterStandingStill) {
  // An endless loop: only the clock ends its slices.
  ASSERT_EQ(kLoadOk, Load("loop:\nINC_R r0\nCMP_R_I r0, -1\nJNZ loop\nSTOP\n"));
  alignas(8) uint8_t state[1024];
  vm.SetClock(StandsThenJumps, &vm);
  for (uint32_t stand : {1u, 5u, CMenuInterpreter::kSteadyReads, 100u, 1000u}) {
    SCOPED_TRACE(stand);
    g_reads = 0;
    g_stand = stand;
    g_loopsAtMove = -1;
    ASSERT_TRUE(vm.ClearState(state, sizeof state));
    EXPECT_FALSE(vm.RunSlice(0, 10, state, sizeof state));
    ASSERT_GE(g_loopsAtMove, 0);
    // Read after every instruction, the move ends the slice at once; read
    // at jumps, within kJumpsPerRead loops (one jump a loop).
    EXPECT_GE(R(0), g_loopsAtMove);
    EXPECT_LE(R(0), g_loopsAtMove + (stand <= CMenuInterpreter::kSteadyReads ? 0 : CMenuInterpreter::kJumpsPerRead));
  }
  vm.SetClock(nullptr, nullptr);
}

// Counts slices in instructions: each slice may run `count`; `ran` adds
// up what the machine reports.
struct CountingSlices : CMenuInterpreter::SliceCounter {
  bool take = true;
  uint64_t count = 0;
  uint64_t ran = 0;
  int begun = 0, ended = 0;
  bool Begin(uint32_t, uint64_t* instructions) override {
    ++begun;
    *instructions = count;
    return take;
  }
  void End(uint64_t n) override {
    ++ended;
    ran += n;
  }
};

TEST_F(RunTest, ACountedSliceStopsWhereAClockReadAfterEachInstructionWould) {
  // On a clock that moves one a read, a slice of budget n runs n
  // instructions and reads the clock once more than it runs (the start).
  // A slice of n counted instructions must stop at the same place, in the
  // same machine state, and report the same number of instructions.
  struct Row {
    const char* label;
    const char* program;
  } rows[] = {
      {"compares and jumps", "loop:\nINC_R r0\nCMP_R_I r0, 5\nJLT loop\nCMP_R_R r0, r1\nJZ loop\nINC_R r2\nSTOP\n"},
      {"calls and returns", "CALL f\nCALL f\nINC_R r1\nSTOP\nf:\nINC_R r0\nCMP_R_I r0, 1\nJGT g\nRET\ng:\nINC_R r2\nRET\n"},
      {"a nested run counts as its interrupt",
       "INC_R r0\nINT_NOARG 0, 9\nINC_R r0\nSTOP\nnested:\nINC_R r5\nINC_R r5\nINC_R r5\nSTOP\n"},
      // the 17th call faults with the return stack full
      {"a fault ends the run uncounted", "INC_R r0\nINC_R r0\nf:\nINC_R r1\nCALL f\n"},
  };
  handler.reenterFunction = 9;
  handler.reenterIndex = 4;
  alignas(8) uint8_t clocked[1024], counted[1024];
  CountingSlices counter;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_EQ(kLoadOk, Load(row.program));
    for (uint32_t budget = 1; budget <= 40; ++budget) {
      SCOPED_TRACE(budget);
      ASSERT_TRUE(vm.ClearState(clocked, sizeof clocked));
      ASSERT_TRUE(vm.ClearState(counted, sizeof counted));
      counter.count = budget;
      counter.ran = 0;
      g_now = 0;
      // three slices in a row, resumed from their states
      for (int slice = 0; slice < 3; ++slice) {
        vm.SetSliceCounter(nullptr);
        vm.SetClock(Tick, nullptr);
        const uint32_t before = g_now;
        const bool clockedStopped = vm.RunSlice(0, budget, clocked, sizeof clocked);
        const uint32_t reads = g_now - before;
        vm.SetSliceCounter(&counter);
        vm.SetClock(nullptr, nullptr);  // never read: it would run to the end
        const uint64_t ranBefore = counter.ran;
        EXPECT_EQ(clockedStopped, vm.RunSlice(0, budget, counted, sizeof counted));
        EXPECT_EQ(reads - 1, counter.ran - ranBefore);
        EXPECT_EQ(0, std::memcmp(clocked, counted, CMenuInterpreter::GetStateSize()));
      }
    }
  }
  EXPECT_EQ(counter.begun, counter.ended);
  vm.SetSliceCounter(nullptr);
}

TEST_F(RunTest, ASliceCounterTakesOnlyTheSlicesItCounts) {
  ASSERT_EQ(kLoadOk, Load("INC_R r0\nINC_R r0\nINC_R r0\nINC_R r0\nSTOP\n"));
  alignas(8) uint8_t state[1024];
  CountingSlices counter;
  vm.SetSliceCounter(&counter);
  struct Row {
    const char* label;
    bool take;
    uint64_t count;
    bool stopped;
    float r0;
    uint64_t ran;
  } rows[] = {
      {"a count of none runs nothing", true, 0, false, 0, 0},
      {"a count runs that many", true, 3, false, 3, 3},
      {"the stop is not counted", true, 100, true, 4, 4},
      // the platform's clock reads 0: the budget never runs out
      {"a slice left to the clock", false, 1, true, 4, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    counter.take = row.take;
    counter.count = row.count;
    counter.ran = 0;
    ASSERT_TRUE(vm.ClearState(state, sizeof state));
    EXPECT_EQ(row.stopped, vm.RunSlice(0, 1, state, sizeof state));
    EXPECT_EQ(row.r0, R(0));
    EXPECT_EQ(row.ran, counter.ran);
  }
  // a machine with nothing to run asks nothing
  counter.begun = 0;
  vm.Unload();
  EXPECT_TRUE(vm.RunSlice(0, 1, state, sizeof state));
  EXPECT_EQ(0, counter.begun);
  vm.SetSliceCounter(nullptr);
}

TEST_F(RunTest, ASliceOfANeverRunMachineCallsSafely) {
  // A fresh machine's return depth is -1 until a run sets it; a slice that
  // starts from that state must not write below the return stack.
  alignas(8) uint8_t state[1024];
  for (size_t size : {sizeof state, size_t{16}}) {
    SCOPED_TRACE(size);
    CMenuInterpreter fresh;
    fresh.SetDiagnosticSink([](const char*, void*) {}, nullptr);
    const std::vector<uint8_t> bytes = Assemble("PUSH_I 7\nCMP_R_I r0, 1\nCALL f\nPOP_R r1\nSTOP\nf:\nINC_R r2\nRET\n");
    ASSERT_EQ(kLoadOk, fresh.LoadFromMemory(bytes.data(), bytes.size()));
    std::memset(state, 0, sizeof state);
    fresh.SaveState(state, size);
    EXPECT_TRUE(fresh.RunSlice(0, 10, state, size));
    EXPECT_EQ(7.0f, fresh.GetRegister(1));
    EXPECT_EQ(1.0f, fresh.GetRegister(2));
    EXPECT_FALSE(fresh.GetZeroFlag());
    EXPECT_TRUE(fresh.GetNegativeFlag());
  }
}

TEST_F(RunTest, ASliceStartsAFreshRunWithNoStaleReturns) {
  // f stops inside a call: the next slice from the top must not return
  // into the old call's code.
  ASSERT_EQ(kLoadOk, Load("CALL f\nMOV_R_I r9, 9\nSTOP\nf:\nINC_R r0\nSTOP\ntop:\nINC_R r1\nRET\nMOV_R_I r9, 8\n"));
  alignas(8) uint8_t state[1024];
  ASSERT_TRUE(vm.ClearState(state, sizeof state));
  EXPECT_TRUE(vm.RunSlice(0, 10, state, sizeof state));
  EXPECT_TRUE(vm.RunSlice(5, 10, state, sizeof state));
  EXPECT_EQ(1.0f, R(0));
  EXPECT_EQ(1.0f, R(1));
  EXPECT_EQ(0.0f, R(9));
  EXPECT_TRUE(diagnostics.empty());

  // a state saved inside a call of a longer program, resumed on this one
  ASSERT_EQ(kLoadOk, Load("NOP\nNOP\nNOP\nNOP\nNOP\nNOP\nCALL f\nSTOP\nf:\nINC_R r0\nINC_R r0\nINC_R r0\nRET\n"));
  vm.SetClock(Tick, nullptr);
  g_now = 0;
  ASSERT_TRUE(vm.ClearState(state, sizeof state));
  EXPECT_FALSE(vm.RunSlice(0, 9, state, sizeof state));  // stopped inside f
  vm.SetClock(nullptr, nullptr);
  ASSERT_EQ(kLoadOk, Load("INC_R r5\nRET\n"));
  EXPECT_TRUE(vm.RunSlice(0, 10, state, sizeof state));
  EXPECT_EQ(1.0f, R(5));
}

TEST_F(RunTest, ASavedStateResumesOnlyUnderTheLoadThatSavedIt) {
  // The slice stops after binding slot 0 to TA; what the next slice finds
  // depends on what was loaded in between.
  const std::string program = R"(
.string 1 "OLD"
.var "TA" text 1
    SETS_V_S TA[0], "OLD"
    BIND_V g0, TA[0]
    INC_R r1
    INC_R r1
    STOP
)";
  enum Between { kNothing, kSameProgramAgain, kOtherProgram, kUnloaded };
  struct Row {
    const char* label;
    Between between;
    float r1;          // resumed at instruction 2: 2; started at 3: 1
    bool slotBound;    // slot 0 still names TA
    bool stopped;
  } rows[] = {
      {"the same load resumes", kNothing, 2, true, true},
      {"the same program loaded again starts afresh", kSameProgramAgain, 1, false, true},
      {"another program starts afresh", kOtherProgram, 1, false, true},
      {"no program runs nothing", kUnloaded, 0, false, true},
  };
  alignas(8) uint8_t state[1024];
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_EQ(kLoadOk, Load(program));
    vm.SetClock(Tick, nullptr);
    g_now = 0;
    ASSERT_TRUE(vm.ClearState(state, sizeof state));
    ASSERT_FALSE(vm.RunSlice(0, 2, state, sizeof state));
    switch (row.between) {
      case kNothing: break;
      case kSameProgramAgain: ASSERT_EQ(kLoadOk, Load(program)); break;
      case kOtherProgram:
        ASSERT_EQ(kLoadOk, Load(".var \"TB\" text 4\nINC_R r1\nINC_R r1\nINC_R r1\nINC_R r1\nSTOP\n"));
        break;
      case kUnloaded: vm.Unload(); break;
    }
    EXPECT_EQ(row.stopped, vm.RunSlice(3, 50, state, sizeof state));
    EXPECT_EQ(row.r1, R(1));
    CMenuVariable* bound = nullptr;
    vm.GetVariableRegister(0, &bound, nullptr);
    EXPECT_EQ(row.slotBound, bound != nullptr);
    if (row.slotBound) EXPECT_STREQ("OLD", vm.GetOperandText(0));
    else EXPECT_EQ(nullptr, vm.GetOperandText(0));
    EXPECT_TRUE(diagnostics.empty());
  }
  vm.SetClock(nullptr, nullptr);
}

TEST_F(RunTest, ClearedStateLeavesSlotsWithoutTexts) {
  ASSERT_EQ(kLoadOk, Load(".string 0 \"POOL\"\nSTOP\n"));
  alignas(8) uint8_t state[1024];
  ASSERT_TRUE(vm.ClearState(state, sizeof state));
  ASSERT_TRUE(vm.RestoreState(state, sizeof state));
  for (uint32_t slot = 0; slot < 8; ++slot) EXPECT_EQ(nullptr, vm.GetOperandText(slot));
  vm.SetRegisterStringIndex(3, 0);
  EXPECT_STREQ("POOL", vm.GetOperandText(3));
  ASSERT_TRUE(vm.SaveState(state, sizeof state));
  vm.SetRegisterTextId(3, 5);
  ASSERT_TRUE(vm.RestoreState(state, sizeof state));
  EXPECT_STREQ("POOL", vm.GetOperandText(3));
  EXPECT_LT(CMenuInterpreter::GetStateSize(), 1024u);
}

TEST_F(RunTest, VerifierTurnsUnsafeRecordsIntoFaults) {
  struct Row {
    const char* label;
    const char* bad;
  } rows[] = {
      {"unknown opcode", ".raw ef00000000000000000000000000000000000000"},
      {"opcode far beyond", ".raw ffffffff00000000000000000000000000000000"},
      {"register 64 in A", "MOV_R_I r64, 1"},
      {"register 64 in B", "MOV_R_R r0, r64"},
      {"element register 64", "MOV_R_V r0, V[r64]"},
      {"jump outside the code", "JMP @99"},
      {"slot 8", "BIND_O g8, or0"},
      {"variable past the table", "MOV_R_V r0, var#10"},
      {"element variable past the table", "MOV_R_V r0, V[@var#10]"},
      {"object past the table", "INT_OBJ 1, 2, obj#9"},
      {"page past the table", "INT_PAGE 1, 2, page#0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    diagnostics.clear();
    const std::string program =
        std::string(".var \"V\" float 2\n.header entry=start\nstart:\nMOV_R_I r1, 7\n") + row.bad + "\nMOV_R_I r2, 8\nSTOP\n";
    ASSERT_EQ(kLoadOk, Load(program));
    EXPECT_EQ(7.0f, R(1));
    EXPECT_EQ(0.0f, R(2));
    EXPECT_EQ(1u, diagnostics.size());
    EXPECT_FALSE(vm.IsRunning());
    vm.SetRegister(1, 0);
  }
  // a bad record never reached does nothing; an unread operand is not checked
  diagnostics.clear();
  ASSERT_EQ(kLoadOk, Load(".header entry=start\nstart:\nINT_R 1, 0, r99\nSTOP\nMOV_R_I r99, 1\n"));
  EXPECT_TRUE(diagnostics.empty());
}

TEST_F(RunTest, NoOpsMoveOnlyTheInstructionPointer) {
  for (const char* preset : {"CMP_R_I r60, 1", "CMP_R_I r60, 0"}) {
    SCOPED_TRACE(preset);
    ASSERT_EQ(kLoadOk, Load(std::string(".var \"V\" float 4\n.header entry=s\ns:\n") + preset +
                            "\nNOP\nINT_NOP 3, 4\nNOP_ED\nNOP_EE\nTRACE_R r2\nEVAL_V V[r3]\nTRACE_V V[9]\nMOV_R_I r1, 1\nSTOP\n"));
    EXPECT_EQ(1.0f, R(1));
    const bool zero = std::string(preset).back() == '0';
    EXPECT_EQ(zero, vm.GetZeroFlag());
    EXPECT_EQ(!zero, vm.GetNegativeFlag());
    EXPECT_TRUE(handler.calls.empty());
  }
}

TEST_F(RunTest, ObjectPropertyFormsOnAPlainRecordReadZeroAndRunOn) {
  ASSERT_EQ(kLoadOk, Load(".object \"O\"\n.header entry=s\ns:\nMOV_R_I r0, 5\nMOV_R_I r1, 1\nMOV_R_P r0, O.1\nMOV_R_I r1, 2\nSTOP\n"));
  EXPECT_EQ(0.0f, R(0));
  EXPECT_EQ(2.0f, R(1));
  EXPECT_TRUE(diagnostics.empty());
}

}  // namespace

// The engine's life cycle, its module areas, the device messages with the
// core's default answers, error records, and the allocation-failure sweep.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/core_modules.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/plugin_registry.h"
#include "test_kit.h"

using testkit::CountingMemory;
using testkit::FakeDevice;
using testkit::TakeError;

namespace {

using EngineLifeCycle = testkit::EngineTest;
using ErrorRecords = testkit::EngineTest;

// Extension modules that log their opens and closes and can be told to fail.
std::vector<std::string> g_moduleLog;
// Id of the module whose open is to fail. The registered ids are 1 to 3, so 0 lets them all
// succeed; a test that sets it has to put 0 back before the next start.
uint32_t g_failingModule = 0;
// Switches on the zero check in ModuleOpen. It is raised just for the start that follows a reopen.
bool g_expectFreshAreas = false;

// The log entry is made before the failure check, so a failing module still shows up as opened.
// Returning null is how a module reports failure to the engine.
void* LoggedOpen(uint32_t id, void* instance, int32_t offset) {
  g_moduleLog.push_back("open " + std::to_string(id));
  if (id == g_failingModule) return nullptr;
  std::memset(EngineModuleArea<char>(offset), 0x5A, 8);  // a canary the next open must not see
  return instance;
}

// The callback's arguments carry no module id, so the id is baked in as a template argument and
// each registration gets its own function. The zero check has to run before LoggedOpen, which
// overwrites the same 8 bytes with the canary.
template <uint32_t kId>
void* ModuleOpen(void* instance, int32_t offset, int32_t size) {
  EXPECT_EQ(size, 8);
  char* area = EngineModuleArea<char>(offset);
  for (int i = 0; i < 8 && g_expectFreshAreas; ++i) EXPECT_EQ(area[i], 0) << "a fresh open found an old area";
  return LoggedOpen(kId, instance, offset);
}

// Returns the instance unchanged, having nothing to release; the log entry alone is what the tests
// look at.
template <uint32_t kId>
void* ModuleClose(void* instance, int32_t, int32_t) {
  g_moduleLog.push_back("close " + std::to_string(kId));
  return instance;
}

// Called between EngineInit and EngineOpen, because the open allocates an instance sized by what
// is registered at that moment. It also empties the log, so a test that repeats the cycle starts
// afresh.
void RegisterThreeModules() {
  g_moduleLog.clear();
  ASSERT_GE(EngineRegisterPlugin(8, 0x9001, ModuleOpen<1>, ModuleClose<1>), 0);
  ASSERT_GE(EngineRegisterPlugin(8, 0x9002, ModuleOpen<2>, ModuleClose<2>), 0);
  ASSERT_GE(EngineRegisterPlugin(8, 0x9003, ModuleOpen<3>, ModuleClose<3>), 0);
}

TEST_F(EngineLifeCycle, RunsInOrderWithTheDeviceMessagesAndModuleOrder) {
  for (uint32_t flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    // The fake device's log outlives an engine shutdown, so without this the second pass would
    // also see the first pass's messages.
    FakeDevice::Messages().clear();
    ASSERT_EQ(EngineInit(CountingMemory::Table(), flags, 4096), 1);
    EXPECT_EQ(EngineGetState(), kEngineStateInitialised);
    EXPECT_EQ(g_engineInstance->resourceArenaSize, 4096u);
    RegisterThreeModules();
    ASSERT_EQ(EngineOpen(&window_), 1);
    EXPECT_EQ(EngineGetState(), kEngineStateOpen);
    EXPECT_EQ(EngineGetOpenCount(), 1);
    ASSERT_EQ(EngineStart(), 1);
    EXPECT_EQ(EngineGetState(), kEngineStateStarted);
    EXPECT_EQ(EngineStop(), 1);
    EXPECT_EQ(EngineGetState(), kEngineStateOpen);
    EXPECT_EQ(EngineClose(), 1);
    EXPECT_EQ(EngineGetState(), kEngineStateInitialised);
    EXPECT_EQ(EngineGetOpenCount(), 0);
    EXPECT_EQ(EngineTerm(), 1);
    EXPECT_EQ(EngineGetState(), kEngineStateNone);
    // The log is compared once, after the whole cycle, so a missing, extra or reordered message
    // fails even if the state checks above passed.
    EXPECT_EQ(FakeDevice::Messages(), (std::vector<int32_t>{4, 0, 11, 2, 17, 18, 3, 1}));
    EXPECT_EQ(g_moduleLog, (std::vector<std::string>{"open 1", "open 2", "open 3", "close 3", "close 2", "close 1"}));
    EXPECT_EQ(CountingMemory::LiveBlocks(), 0u);
  }
}

TEST_F(EngineLifeCycle, CoreModulesLieInRegistrationOrderAndSizeTheInstance) {
  ASSERT_EQ(EngineInit(CountingMemory::Table(), 1, 0), 1);
  // Worked out on 64 bits: the fixed part is 584 bytes (8 camera, 24
  // reserved, a 104-byte device block, 29 x 8 standard functions, 16 for
  // the dirty list, 17 x 8 string functions, 4 x 8 memory functions, 2 x 8
  // free-list functions, 8 reserved, two 4-byte words). Behind it: the
  // error record (8), the vector area (six pointers, 48), the counter
  // (nothing), the matrix area (a pointer, a word padded to 8, a pointer,
  // three floats: 36, rounded to 40), then one pointer each for frames,
  // streams and cameras.
  struct Row {
    uint32_t id;
    int32_t offset;
  } rows[] = {
      {0x40F, 584}, {0x401, 592}, {0x40D, 640}, {0x402, 640}, {0x403, 680}, {0x404, 688}, {0x405, 696}, {0x406, 704},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(EngineGetPluginOffset(row.id), row.offset);
  }
  // An id that was not registered gives -1, which cannot be mistaken for an offset.
  EXPECT_EQ(EngineGetPluginOffset(0x1234), -1);
  // The last core module ends where the registry ends; a module registered
  // now comes behind it and grows the instance by its size rounded to 8.
  const int32_t last = EngineGetPluginOffset(0x40B);
  // The table above stops at the module at 704; further core modules lie behind it, so the last
  // offset must be larger.
  EXPECT_GT(last, 704);
  const size_t coreSize = EngineGetRegistry()->currentSize;
  // Registration returns the new area's offset, which is the registry's size before the call. The
  // 13 bytes asked for take up 16, and null callbacks are accepted.
  EXPECT_EQ(EngineRegisterPlugin(13, 0x9100, nullptr, nullptr), static_cast<int32_t>(coreSize));
  EXPECT_EQ(EngineGetRegistry()->currentSize, coreSize + 16);
  // The instance the open allocates has exactly that size.
  CountingMemory::Reset();
  // Taken after init, so that the difference below measures what the open adds and not what init
  // already holds.
  const size_t before = CountingMemory::LiveBytes();
  ASSERT_EQ(EngineOpen(&window_), 1);
  EXPECT_EQ(CountingMemory::LiveBytes() - before, coreSize + 16);
  // The hints were cleared just before the open, so a single entry means that the open made one
  // allocation, the instance itself.
  ASSERT_EQ(CountingMemory::Hints().size(), 1u);
  EXPECT_EQ(CountingMemory::Hints().front(), kHintEngine);
}

TEST_F(EngineLifeCycle, CallsInTheWrongStateFailWithoutHarm) {
  // States are given as numbers: 0 none, 1 initialised, 2 open, 3 started. Refused init and term
  // calls leave no error record, while the other calls here leave a code.
  struct Row {
    const char* name;
    int targetState;  // the state to bring the engine to first
    int32_t (*call)(void*);
    int32_t result;
    uint32_t code;  // pending afterwards (kErrorNone: nothing)
  } rows[] = {
      {"open before init", 0, [](void* w) { return EngineOpen(w); }, 0, kErrorWrongState},
      {"open twice", 2, [](void* w) { return EngineOpen(w); }, 0, kErrorWrongState},
      {"open with null", 1, [](void*) { return EngineOpen(nullptr); }, 0, kErrorNullArgument},
      {"init twice", 1, [](void*) { return EngineInit(nullptr, 1, 0); }, 0, kErrorNone},
      {"init while open", 2, [](void*) { return EngineInit(nullptr, 0, 7); }, 0, kErrorNone},
      {"init while started", 3, [](void*) { return EngineInit(nullptr, 0, 7); }, 0, kErrorNone},
      {"term while open", 2, [](void*) { return EngineTerm(); }, 0, kErrorNone},
      {"start when initialised", 1, [](void*) { return EngineStart(); }, 0, kErrorWrongState},
      {"start twice", 3, [](void*) { return EngineStart(); }, 0, kErrorWrongState},
      {"stop when open", 2, [](void*) { return EngineStop(); }, 0, kErrorWrongState},
      {"close when started", 3, [](void*) { return EngineClose(); }, 0, kErrorWrongState},
      {"close when initialised", 1, [](void*) { return EngineClose(); }, 0, kErrorWrongState},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from state 0, and the three conditions below then climb step by step: a
    // target of 3 runs init, open and start.
    testkit::ShutDownEngine();
    if (row.targetState >= 1) {
      ASSERT_EQ(EngineInit(CountingMemory::Table(), 1, 8192), 1);
    }
    if (row.targetState >= 2) {
      ASSERT_EQ(EngineOpen(&window_), 1);
    }
    if (row.targetState >= 3) {
      ASSERT_EQ(EngineStart(), 1);
    }
    // Empties the record first. The first error raised is the one kept, so a leftover would hide
    // the code the call under test raises.
    TakeError();
    EngineInstance* before = g_engineInstance;
    EXPECT_EQ(row.call(&window_), row.result);
    EXPECT_EQ(TakeError().code, row.code);
    EXPECT_EQ(EngineGetState(), row.targetState);
    EXPECT_EQ(g_engineInstance, before);
    if (row.targetState >= 1) {
      // The refused init calls on an open or started engine pass 7 as the size. Finding 8192
      // afterwards shows that they returned before storing anything.
      EXPECT_EQ(g_engineInstance->resourceArenaSize, 8192u);
    }
  }
}

// After init the global pointer refers to a static block, and a successful open moves it to an
// allocated instance. A failed open must leave the pointer, the block's bytes, the state and the
// open count as they were.
TEST_F(EngineLifeCycle, AFailedOpenLeavesTheStaticBlockIntact) {
  struct Row {
    const char* name;
    void (*arrange)();
    uint32_t code;
  } rows[] = {
      {"no device block", [] { FakeDevice::SetGetterNull(true); }, kErrorNone},
      {"no memory for the instance", [] { CountingMemory::FailAt(1); }, kErrorOutOfMemory},
      {"the device refuses to open", [] { FakeDevice::SetAnswer(kDeviceOpen, 0); }, kErrorDeviceMessage},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testkit::ShutDownEngine();
    FakeDevice::Reset();
    ASSERT_EQ(EngineInit(CountingMemory::Table(), 1, 9), 1);
    TakeError();
    EngineInstance* staticBlock = g_engineInstance;
    EngineInstance copy = *staticBlock;
    // Counted after init and before the fault is arranged, so that anything the failed open
    // allocated and did not give back shows up below.
    const size_t live = CountingMemory::LiveBlocks();
    // Arranged after init, which has to succeed. That also makes allocation number 1 fall inside
    // the open.
    row.arrange();
    EXPECT_EQ(EngineOpen(&window_), 0);
    // Zero switches the failure off again; otherwise it could still be armed for the second open
    // at the end of the row.
    CountingMemory::FailAt(0);
    EXPECT_EQ(TakeError().code, row.code);
    EXPECT_EQ(g_engineInstance, staticBlock);
    EXPECT_EQ(std::memcmp(static_cast<void*>(&copy), static_cast<void*>(staticBlock), sizeof copy), 0);
    EXPECT_EQ(EngineGetState(), kEngineStateInitialised);
    EXPECT_EQ(EngineGetOpenCount(), 0);
    EXPECT_EQ(CountingMemory::LiveBlocks(), live);
    // Lifts the missing device block or the refused message, so the last check tests the engine's
    // recovery and not the fault.
    FakeDevice::Reset();
    EXPECT_EQ(EngineOpen(&window_), 1) << "a later open must still work";
  }
}

TEST_F(EngineLifeCycle, AModuleThatFailsToOpenClosesTheOnesBeforeIt) {
  for (uint32_t failing : {1u, 2u, 3u}) {
    SCOPED_TRACE(failing);
    testkit::ShutDownEngine();
    FakeDevice::Messages().clear();
    ASSERT_EQ(EngineInit(CountingMemory::Table(), 0, 0), 1);
    RegisterThreeModules();
    ASSERT_EQ(EngineOpen(&window_), 1);
    // Set after the open, since modules are opened by EngineStart and not by EngineOpen.
    g_failingModule = failing;
    EXPECT_EQ(EngineStart(), 0);
    g_failingModule = 0;
    std::vector<std::string> expected;
    // The failing module is listed as opened but not as closed. With module 2 failing the log is
    // open 1, open 2, close 1.
    for (uint32_t id = 1; id <= failing; ++id) expected.push_back("open " + std::to_string(id));
    // The index is unsigned, so the loop ends on reaching 0 and does not count below it. With
    // module 1 failing it begins at 0 and adds nothing.
    for (uint32_t id = failing - 1; id >= 1; --id) expected.push_back("close " + std::to_string(id));
    EXPECT_EQ(g_moduleLog, expected);
    // The device had already been started when the module failed, so the start has to be undone
    // with a stop message.
    EXPECT_EQ(FakeDevice::Messages().back(), kDeviceStop);
    EXPECT_EQ(EngineGetState(), kEngineStateOpen);
    g_moduleLog.clear();
    EXPECT_EQ(EngineStart(), 1) << "a later start must open every module once";
    // Three entries after the clear mean three opens and no close, so nothing was left half open
    // by the failed start.
    EXPECT_EQ(g_moduleLog.size(), 3u);
  }
}

TEST_F(EngineLifeCycle, TheErrorAndCounterModulesCountTheirOpens) {
  ASSERT_EQ(EngineInit(CountingMemory::Table(), 1, 0), 1);
  RegisterThreeModules();
  ASSERT_EQ(EngineOpen(&window_), 1);
  struct Row {
    const char* step;
    int32_t (*call)();
    int32_t result;
    int32_t opens;  // of each of the two modules afterwards
  } rows[] = {
      {"start", EngineStart, 1, 1},
      {"stop", EngineStop, 1, 0},
      {"start again", EngineStart, 1, 1},
      {"stop again", EngineStop, 1, 0},
      // Module 1 of the three registered after the core's fails: both core
      // modules were opened before it and are closed again.
      {"a failed start", [] {
         // The switch is set and reset within the step, so the row after it starts with all
         // modules able to open.
         g_failingModule = 1;
         const int32_t result = EngineStart();
         g_failingModule = 0;
         return result;
       }, 0, 0},
      {"start after it", EngineStart, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.step);
    EXPECT_EQ(row.call(), row.result);
    // The count goes up on open and down on close. It returns to 0 between starts, so a second
    // start gives 1 again and not 2.
    EXPECT_EQ(ErrorModuleGetOpenCount(), row.opens);
    EXPECT_EQ(CounterModuleGetOpenCount(), row.opens);
  }
  EXPECT_EQ(ErrorModuleGetOffset(), 584) << "the error module's area lies right behind the fixed part";
}

TEST_F(EngineLifeCycle, AReopenKeepsTheFixedWordsAndGivesFreshAreas) {
  ASSERT_EQ(EngineInit(CountingMemory::Table(), 1, 7700), 1);
  RegisterThreeModules();
  ASSERT_EQ(EngineOpen(&window_), 1);
  ASSERT_EQ(EngineStart(), 1);  // writes the canaries
  // Copied by value, because the global pointer leads to a different instance after the close and
  // reopen.
  const MemoryFunctionTable memory = g_engineInstance->memoryFunctions;
  const auto compareNoCase = g_engineInstance->stringFunctions.compareNoCase;
  ASSERT_EQ(EngineStop(), 1);
  ASSERT_EQ(EngineClose(), 1);
  ASSERT_EQ(EngineOpen(&window_), 1);
  // Raised before the second start, when the first run's 0x5A canaries would show up if an area
  // were carried over.
  g_expectFreshAreas = true;
  EXPECT_EQ(g_engineInstance->memoryFunctions.allocate, memory.allocate);
  EXPECT_EQ(g_engineInstance->stringFunctions.compareNoCase, compareNoCase);
  EXPECT_EQ(g_engineInstance->resourceArenaSize, 7700u);
  EXPECT_EQ(EngineStart(), 1);  // each module checks that its area is zero
  g_expectFreshAreas = false;
}

TEST_F(EngineLifeCycle, StandardFunctionsTheDeviceLeavesOutAnswerZero) {
  // The fake device fills in this one slot; the engine has to supply a function for the rest.
  FakeDevice::SetFilledSlots({kStdRasterCreate});
  ASSERT_EQ(EngineInit(CountingMemory::Table(), 1, 0), 1);
  ASSERT_EQ(EngineOpen(&window_), 1);
  EXPECT_EQ(EngineStandardFunction(kStdRasterCreate, nullptr, nullptr, 5), 5);
  for (int32_t slot = 0; slot < kDeviceStandardFunctionCount; ++slot) {
    if (slot == kStdRasterCreate) continue;
    SCOPED_TRACE(slot);
    EXPECT_EQ(g_engineInstance->standardFunctions.slots[slot](nullptr, nullptr, 5), 0);
  }
  EXPECT_EQ(g_engineInstance->deviceBlock.systemFunction, FakeDevice::Block()->systemFunction);
  EXPECT_EQ(g_engineInstance->deviceBlock.zBufferFar, 1.0f);
}

TEST_F(EngineLifeCycle, DeviceControlFallsBackToTheCoreDefaults) {
  // The rows run before the engine is initialised: the device block is passed in directly, so the
  // defaults do not depend on an open instance.
  struct Row {
    int32_t message;
    int32_t index;
    int32_t deviceAnswer;  // -1: the device does not answer
    int32_t result;
    int32_t outCount;  // expected integer output, or -100 for none
    const char* outText;
    uint32_t code;
  } rows[] = {
      {13, 0, -1, 1, 1, nullptr, kErrorNone},
      {14, 0, -1, 1, -100, "Only rendering sub system", kErrorNone},
      {14, 1, -1, 0, -100, nullptr, kErrorDeviceMessage},
      {15, 0, -1, 1, 0, nullptr, kErrorNone},
      {16, 0, -1, 1, -100, nullptr, kErrorNone},
      {16, 1, -1, 0, -100, nullptr, kErrorDeviceMessage},
      {17, 0, -1, 1, -100, nullptr, kErrorNone},
      {18, 0, -1, 1, -100, nullptr, kErrorNone},
      {99, 0, -1, 0, -100, nullptr, kErrorDeviceMessage},
      {5, 0, 7, 7, -100, nullptr, kErrorNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message * 10 + row.index);
    FakeDevice::Reset();
    // An answer of 0 counts as not handled and sends the message on to the core's default. A
    // nonzero answer is returned as it is: message 5 gives the device's 7.
    FakeDevice::SetAnswer(row.message, row.deviceAnswer < 0 ? 0 : row.deviceAnswer);
    TakeError();
    // The count starts with a pattern that no row expects, so a default that writes 0 can be told
    // from one that writes nothing.
    struct {
      int32_t count = 0x11111111;
      DeviceSubSystemInfo info;
    } out;
    // Message 14 fills a DeviceSubSystemInfo, the others at most an integer, so the output pointer
    // must match the message.
    EXPECT_EQ(EngineDeviceControl(FakeDevice::Block(), row.message, row.message == 14 ? static_cast<void*>(&out.info) : &out.count, nullptr, row.index), row.result);
    if (row.outCount != -100) {
      EXPECT_EQ(out.count, row.outCount);
    }
    if (row.outText != nullptr) {
      EXPECT_STREQ(out.info.name, row.outText);
    }
    const ErrorRecord error = TakeError();
    EXPECT_EQ(error.code, row.code);
    if (row.code == kErrorDeviceMessage) {
      EXPECT_EQ(error.pluginId, 1);
    }
  }
  // The same through the engine's own queries.
  FakeDevice::Reset();
  // The queries below take no device argument, so they need a running engine.
  BringUp();
  DeviceSubSystemInfo info;
  EXPECT_EQ(EngineGetNumSubSystems(), 1);
  EXPECT_STREQ(EngineGetSubSystemInfo(&info, 0)->name, "Only rendering sub system");
  // The default device has one subsystem, so index 1 is already past the end and gives null with
  // an error.
  EXPECT_EQ(EngineGetSubSystemInfo(&info, 1), nullptr);
  EXPECT_EQ(TakeError().code, kErrorDeviceMessage);
  EXPECT_EQ(EngineGetCurrentSubSystem(), 0);
  EXPECT_EQ(EngineSetSubSystem(0), 1);
  EXPECT_EQ(EngineGetVersion(), 0x37002u);
}

// Every allocation of the life cycle is made to fail in turn: each step
// either succeeds or fails leaving the engine where it was, with the error
// recorded, and nothing leaks.
TEST_F(EngineLifeCycle, SurvivesAFailedAllocationAtEveryStep) {
  for (uint32_t flags : {0u, 1u}) {
    // Has no end condition of its own: it stops at the first pass in which all three steps
    // succeed, once the chosen number lies beyond the allocations made.
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << ", allocation " << n);
      testkit::ShutDownEngine();
      ASSERT_EQ(CountingMemory::LiveBlocks(), 0u);
      TakeError();
      CountingMemory::FailAt(n);
      struct Step {
        int32_t (*call)(void*);
        int32_t stateBefore;
      } steps[] = {
          {[](void*) { return EngineInit(CountingMemory::Table(), 0, 0); }, 0},
          {[](void* w) { return EngineOpen(w); }, 1},
          {[](void*) { return EngineStart(); }, 2},
      };
      // A lambda that captures cannot become a plain function pointer, so the flag value is
      // written into a second lambda and not read from the loop variable.
      if (flags == 1) steps[0].call = [](void*) { return EngineInit(CountingMemory::Table(), 1, 0); };
      bool failedSomewhere = false;
      for (const Step& step : steps) {
        if (step.call(&window_) == 0) {
          // Shows that the injected failure was really reached, so a step that fails for some
          // other reason is not accepted.
          EXPECT_TRUE(CountingMemory::Failed());
          EXPECT_EQ(EngineGetState(), step.stateBefore);
          EXPECT_EQ(TakeError().code, kErrorOutOfMemory);
          failedSomewhere = true;
          break;
        }
      }
      // Shuts down from whatever state the run got to; the check after it then covers partly and
      // fully started engines alike.
      testkit::ShutDownEngine();
      EXPECT_EQ(CountingMemory::LiveBlocks(), 0u);
      if (!failedSomewhere) break;
      // Stops the sweep if a step keeps failing whatever the allocation number, which would
      // otherwise loop for ever.
      ASSERT_LT(n, 1000u);
    }
  }
}

TEST_F(ErrorRecords, KeepTheFirstRaiseWithTheRightPluginId) {
  // The rows with the top bit set in the code are stored with plug-in id 0, the others with the id
  // given: id 1 with code 24 keeps 1, but with 0x80000013 it becomes 0.
  struct Row {
    int32_t id;
    uint32_t code;
    int32_t storedId;
  } rows[] = {
      {1, 0x80000013u, 0},
      {1, 24, 1},
      {2, 5, 2},
      {0x105, 0x80000004u, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    ErrorRaise(row.id, row.code);
    ErrorRaise(7, 99);  // dropped: one is pending
    const ErrorRecord record = TakeError();
    EXPECT_EQ(record.pluginId, row.storedId);
    EXPECT_EQ(record.code, row.code);
  }
  // The second raise of each row was dropped and not queued, so taking once more finds the empty
  // record.
  const ErrorRecord empty = TakeError();
  EXPECT_EQ(empty.pluginId, 0);
  EXPECT_EQ(empty.code, 0x80000000u);
}

TEST_F(ErrorRecords, ExistInEveryStateAndStartEmptiesThem) {
  ErrorRaise(1, 24);  // state 0
  EXPECT_EQ(TakeError().code, 24u);
  ASSERT_EQ(EngineInit(CountingMemory::Table(), 1, 0), 1);
  EXPECT_EQ(EngineOpen(nullptr), 0);  // state 1
  // Peeking leaves the record pending, so the null-argument error is still there when the start
  // below has to clear it.
  EXPECT_EQ(ErrorPeek().code, kErrorNullArgument);
  ASSERT_EQ(EngineOpen(&window_), 1);
  ASSERT_EQ(EngineStart(), 1);  // the error module's open empties the record
  EXPECT_EQ(ErrorPeek().code, kErrorNone);
}

}  // namespace

// The fakes of test_kit.h.
#include "test_kit.h"

#include <cstdlib>
#include <cstring>

namespace testkit {
namespace {

// Stands in for the two things the engine asks of its host, memory and a device, and keeps what
// they saw in file-wide state that tests set and read through static methods. Allocations pass
// through one failure counter and are entered in g_live until freed, which is what the leak check
// counts. The fake device answers messages from a script. The fixture shuts the engine down first,
// then resets both fakes and installs the driver, so that each test starts from the same state.
std::map<void*, size_t> g_live;
std::vector<uint32_t> g_hints;
uint64_t g_allocations = 0;
uint64_t g_failAt = 0;
bool g_failed = false;

bool ShouldFail() {
  ++g_allocations;
  // Equality makes just one allocation fail: the count moves past N, and the next call succeeds
  // again.
  if (g_failAt != 0 && g_allocations == g_failAt) {
    g_failed = true;
    return true;
  }
  return false;
}

int g_fill = -1;

void* Allocate(size_t size, uint32_t hint) {
  g_hints.push_back(hint);
  if (ShouldFail()) return nullptr;
  // A size of 0 still takes one byte, because malloc(0) may return null and would look like a
  // failure. The map keeps the size asked for, 0.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr && g_fill >= 0) std::memset(block, g_fill, size == 0 ? 1 : size);
  g_live[block] = size;
  return block;
}

void Free(void* block) {
  if (block == nullptr) return;
  auto it = g_live.find(block);
  if (it == g_live.end()) {
    // The block is reported and left alone, so the test fails with a message instead of damaging
    // the heap.
    ADD_FAILURE() << "free of a block the engine did not allocate";
    return;
  }
  g_live.erase(it);
  std::free(block);
}

void* Reallocate(void* block, size_t size, uint32_t hint) {
  g_hints.push_back(hint);
  if (ShouldFail()) return nullptr;
  if (block != nullptr && g_live.count(block) == 0) {
    ADD_FAILURE() << "reallocation of a block the engine did not allocate";
    return nullptr;
  }
  void* grown = std::realloc(block, size == 0 ? 1 : size);
  // When realloc fails the old block stays valid, so its entry stays in the map.
  if (grown == nullptr) return nullptr;
  // Erased before the new entry is made, because realloc may return the same address and the other
  // order would drop the live block.
  if (block != nullptr) g_live.erase(block);
  g_live[grown] = size;
  return grown;
}

void* AllocateZeroed(size_t count, size_t size, uint32_t hint) {
  g_hints.push_back(hint);
  if (ShouldFail()) return nullptr;
  void* block = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
  g_live[block] = count * size;
  return block;
}

MemoryFunctionTable g_table = {Allocate, Free, Reallocate, AllocateZeroed};

// The fake device.
std::vector<int32_t> g_messages;
std::map<int32_t, int32_t> g_answers;
std::vector<int32_t> g_filledSlots;
bool g_getterNull = false;
int32_t g_attachResult = 1;
DeviceBlock g_block;

// Never answers 0, which would read as a refusal: a value of 0 gives 7, other values come back as
// they are.
int32_t FakeStandard(void*, void*, int32_t value) { return value == 0 ? 7 : value; }

int32_t FakeSystem(int32_t message, void* out, void*, int32_t value) {
  g_messages.push_back(message);
  auto it = g_answers.find(message);
  // A scripted answer wins over the defaults. An answer of 0 returns before anything is written to
  // out.
  const int32_t answer = it != g_answers.end() ? it->second : (message >= 13 && message <= 18 ? 0 : 1);
  if (answer == 0) return 0;
  if (message == kDeviceRegisterBlock && out != nullptr) *static_cast<DeviceBlock*>(out) = g_block;
  if (message == kDeviceStandardFunctions && out != nullptr) {
    auto* table = static_cast<DeviceStandardFunctions*>(out);
    if (g_filledSlots.empty()) {
      // For this message the value is the number of slots in the table.
      for (int32_t i = 0; i < value; ++i) table->slots[i] = FakeStandard;
    } else {
      for (int32_t slot : g_filledSlots) table->slots[slot] = FakeStandard;
    }
  }
  return answer;
}

int32_t Attach() { return g_attachResult; }
DeviceBlock* GetBlock() { return g_getterNull ? nullptr : &g_block; }

}  // namespace

MemoryFunctionTable* CountingMemory::Table() { return &g_table; }
void CountingMemory::SetFill(int byte) { g_fill = byte; }
// The live blocks are not forgotten, so a block still held from before keeps counting as a leak.
void CountingMemory::Reset() {
  g_fill = -1;
  g_allocations = 0;
  g_failAt = 0;
  g_failed = false;
  g_hints.clear();
}
void CountingMemory::FailAt(uint64_t n) {
  g_allocations = 0;
  g_failAt = n;
  g_failed = false;
}
uint64_t CountingMemory::Allocations() { return g_allocations; }
size_t CountingMemory::LiveBlocks() { return g_live.size(); }
size_t CountingMemory::LiveBytes() {
  size_t total = 0;
  for (const auto& block : g_live) total += block.second;
  return total;
}
std::vector<uint32_t> CountingMemory::Hints() { return g_hints; }
bool CountingMemory::Failed() { return g_failed; }

void FakeDevice::Reset() {
  g_messages.clear();
  g_answers.clear();
  g_filledSlots.clear();
  g_getterNull = false;
  g_attachResult = 1;
  g_block = DeviceBlock();
  g_block.gamma = 1.0f;
  g_block.systemFunction = FakeSystem;
  g_block.zBufferFar = 1.0f;
}
void FakeDevice::Install() {
  EngineDriver driver;
  driver.attach = Attach;
  driver.getDeviceBlock = GetBlock;
  EngineSetDriver(&driver);
}
void FakeDevice::SetAnswer(int32_t message, int32_t answer) { g_answers[message] = answer; }
void FakeDevice::SetGetterNull(bool null) { g_getterNull = null; }
void FakeDevice::SetAttachResult(int32_t result) { g_attachResult = result; }
void FakeDevice::SetFilledSlots(std::vector<int32_t> slots) { g_filledSlots = std::move(slots); }
std::vector<int32_t>& FakeDevice::Messages() { return g_messages; }
DeviceBlock* FakeDevice::Block() { return &g_block; }

void ShutDownEngine() {
  // A planned allocation failure or a scripted refusal to stop or close could keep the engine up,
  // so these are lifted first. The state is then read anew after stopping, as a started engine has
  // to pass through open before it can be closed and ended.
  g_failAt = 0;
  FakeDevice::SetAnswer(kDeviceStop, 1);
  FakeDevice::SetAnswer(kDeviceClose, 1);
  if (EngineGetState() == kEngineStateStarted) EngineStop();
  if (EngineGetState() == kEngineStateOpen) EngineClose();
  EngineTerm();
}

void EngineTest::SetUp() {
  ShutDownEngine();
  CountingMemory::Reset();
  FakeDevice::Reset();
  FakeDevice::Install();
  ErrorRecord ignored;
  // Drops an error that the shutdown may have left, so a test sees its own errors alone.
  ErrorGetAndClear(&ignored);
}

void EngineTest::TearDown() {
  ShutDownEngine();
  // Counted after the shutdown, when the engine should hold nothing.
  EXPECT_EQ(CountingMemory::LiveBlocks(), 0u) << "the engine leaked " << CountingMemory::LiveBytes() << " bytes";
  ErrorRecord ignored;
  ErrorGetAndClear(&ignored);
}

void EngineTest::BringUp(uint32_t flags) {
  // The order is fixed: init, open, start. A failed step ends this helper, not the calling test.
  ASSERT_NE(EngineInit(CountingMemory::Table(), flags, 1048576), 0);
  ASSERT_EQ(EngineOpen(&window_), 1);
  ASSERT_EQ(EngineStart(), 1);
}

ErrorRecord TakeError() {
  ErrorRecord record;
  ErrorGetAndClear(&record);
  return record;
}

}  // namespace testkit

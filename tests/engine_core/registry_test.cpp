// Plug-in registries: offsets, the construct/destruct/copy passes, late and
// duplicate registrations, value callbacks and closing in both modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/plugin_registry.h"
#include "test_kit.h"

using testkit::CountingMemory;
using testkit::TakeError;

namespace {

// Checks how a plug-in registry lays extensions out behind a base object and runs their callbacks
// over it. Registration works between EngineInit and EngineOpen, so SetUp stops after the init and
// the tests open the engine themselves where they need the later state. EngineTerm resets the
// registries that were registered with, which means a registry has to stay alive until then. The
// callbacks report through globals, which the tests clear or set before they rely on them.
class Registries : public testkit::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(EngineInit(CountingMemory::Table(), 0, 0), 1);
  }
  PluginRegistry registry_ = PluginRegistryMake(24);
};

std::vector<std::string> g_log;
// Number of the constructor that is to fail; 0 means none, since the callbacks are numbered from
// 1.
int g_failingConstructor = 0;

// Logs before it decides, so a constructor that fails still appears in the log.
template <int kN>
void* Construct(void* object, int32_t, int32_t) {
  g_log.push_back("c" + std::to_string(kN));
  return kN == g_failingConstructor ? nullptr : object;
}
template <int kN>
void* Destruct(void* object, int32_t, int32_t) {
  g_log.push_back("d" + std::to_string(kN));
  return object;
}
template <int kN>
void* Copy(void* destination, const void*, int32_t, int32_t) {
  g_log.push_back("k" + std::to_string(kN));
  return destination;
}

TEST_F(Registries, PlaceExtensionsAtAlignedOffsets) {
  // Extensions are rounded to 8 bytes, not 4, so that one holding a
  // pointer lies on a pointer's boundary: sizes 1, 4 and 6 behind a base of
  // 24 sit at 24, 32 and 40 (where 4-byte rounding gives 24, 28 and 32).
  struct Row {
    // Limit on the whole object, base included, with 0 for no limit. At 40, a base of 24 plus 8
    // gives 32, and another 16 would reach 48, so it is refused.
    size_t limit;
    std::vector<int32_t> sizes;
    // -1 marks a refusal, which leaves the size as it was. An extension of size 0 takes no room
    // and shares its offset with the next one. The size 0x7FFFFFF0 behind 24 would come to
    // 0x80000008, past the int32_t range.
    std::vector<int32_t> offsets;
    size_t size;
  } rows[] = {
      {0, {1, 4, 6}, {24, 32, 40}, 48},
      {0, {4, 8}, {24, 32}, 40},  // a 4-byte field, then a pointer: on an 8-byte boundary
      {0, {0, 12, 0}, {24, 24, 40}, 40},
      {40, {8, 16}, {24, -1}, 32},
      {0, {-1, 0x7FFFFFF0}, {-1, -1}, 24},
  };
  uint32_t id = 0x100;
  static PluginRegistry registries[5];  // registries outlive the engine's close
  int r = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(r);
    PluginRegistry& registry = registries[r++];
    registry = PluginRegistryMake(24);
    registry.sizeLimit = row.limit;
    // The lookup below uses the row's first id, which in the last row was refused, so there the
    // offset must be -1.
    const uint32_t firstId = id + 1;
    for (size_t i = 0; i < row.sizes.size(); ++i)
      EXPECT_EQ(PluginRegistryRegister(&registry, row.sizes[i], ++id, nullptr, nullptr, nullptr), row.offsets[i]);
    EXPECT_EQ(registry.currentSize, row.size);
    EXPECT_EQ(PluginRegistryGetOffset(&registry, firstId), row.offsets[0]);
  }
  // A base size is rounded the same way: 28 becomes 32.
  EXPECT_EQ(PluginRegistryMake(28).currentSize, 32u);
}

TEST_F(Registries, ConstructInOrderAndUndoAFailedChain) {
  PluginRegistryRegister(&registry_, 4, 1, Construct<1>, Destruct<1>, Copy<1>);
  PluginRegistryRegister(&registry_, 4, 2, Construct<2>, Destruct<2>, Copy<2>);
  PluginRegistryRegister(&registry_, 4, 3, Construct<3>, Destruct<3>, Copy<3>);
  PluginRegistryRegister(&registry_, 4, 4, nullptr, nullptr, nullptr);  // pass-through callbacks
  // Large enough for the base of 24 and four extensions of 8 bytes each, 56 in all.
  char object[64] = {};
  // A failure undoes just what was finished, in reverse: when 3 fails, 2 and then 1 are
  // destructed, but not 3 itself. When 1 fails there is nothing to undo.
  struct Row {
    int failing;
    std::vector<std::string> log;
    bool constructed;
  } rows[] = {
      {0, {"c1", "c2", "c3"}, true},
      {1, {"c1"}, false},
      {3, {"c1", "c2", "c3", "d2", "d1"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.failing);
    g_log.clear();
    g_failingConstructor = row.failing;
    EXPECT_EQ(PluginRegistryConstructObject(&registry_, object) != nullptr, row.constructed);
    EXPECT_EQ(g_log, row.log);
  }
  // The global outlives this test, so it goes back to 0 for any later use of the constructors.
  g_failingConstructor = 0;
  g_log.clear();
  char copy[64];
  EXPECT_EQ(PluginRegistryCopyObject(&registry_, copy, object), &registry_);
  EXPECT_EQ(PluginRegistryDestructObject(&registry_, object), &registry_);
  EXPECT_EQ(g_log, (std::vector<std::string>{"k1", "k2", "k3", "d3", "d2", "d1"}));
}

TEST_F(Registries, RefuseLateDuplicateAndUnopenedRegistrations) {
  ASSERT_EQ(PluginRegistryRegister(&registry_, 8, 0x105, nullptr, nullptr, nullptr), 24);
  TakeError();
  // A repeated id gets the existing offset as long as it fits the 8 bytes already reserved, and
  // reports an error even then. Size 9 does not fit and gets -1; in no case does the registry
  // grow.
  struct Row {
    const char* name;
    int32_t size;
    int32_t result;
  } rows[] = {
      {"duplicate of the same size", 8, 24},
      {"duplicate of a smaller size", 3, 24},
      {"duplicate of a larger size", 9, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PluginRegistryRegister(&registry_, row.size, 0x105, nullptr, nullptr, nullptr), row.result);
    EXPECT_EQ(TakeError().code, kErrorRegistration);
    EXPECT_EQ(registry_.currentSize, 24u + 8u);
  }
  // Late: after the open.
  int window = 1;
  ASSERT_EQ(EngineOpen(&window), 1);
  EXPECT_EQ(PluginRegistryRegister(&registry_, 4, 0x106, nullptr, nullptr, nullptr), -1);
  const ErrorRecord late = TakeError();
  EXPECT_EQ(late.code, kErrorRegistration);
  EXPECT_EQ(late.pluginId, 0);
  EXPECT_EQ(registry_.currentSize, 32u);
  ASSERT_EQ(EngineClose(), 1);
  // Unopened: after the term.
  ASSERT_EQ(EngineTerm(), 1);
  EXPECT_EQ(registry_.currentSize, 24u) << "the close resets every registry";
  EXPECT_EQ(PluginRegistryRegister(&registry_, 4, 0x107, nullptr, nullptr, nullptr), -1);
}

int32_t g_lastValue = 0;
// Accepts positive values and refuses the rest; a refusal reaches the invoker as null, as the
// value -2 shows below.
int32_t ValueCallback(void*, int32_t, int32_t, int32_t value) {
  g_lastValue = value;
  return value > 0 ? 1 : 0;
}
Stream* NoRead(Stream* stream, int32_t, void*, int32_t, int32_t) { return stream; }

TEST_F(Registries, AttachCallbacksToRegisteredIdsOnly) {
  PluginRegistryRegister(&registry_, 4, 0x120, nullptr, nullptr, nullptr);
  char object[32];
  EXPECT_EQ(PluginRegistryInvokeValueCallback(&registry_, 0x120, object, 5), nullptr) << "no callback yet";
  // Attaching hands back the extension's offset, so 24 is success and -1 means the id is not
  // registered.
  EXPECT_EQ(PluginRegistryAttachValueCallback(&registry_, 0x120, ValueCallback), 24);
  EXPECT_EQ(PluginRegistryInvokeValueCallback(&registry_, 0x120, object, 5), &registry_);
  EXPECT_EQ(g_lastValue, 5);
  EXPECT_EQ(PluginRegistryInvokeValueCallback(&registry_, 0x120, object, -2), nullptr);
  EXPECT_EQ(PluginRegistryInvokeValueCallback(&registry_, 0x999, object, 5), nullptr);
  EXPECT_EQ(PluginRegistryAttachValueCallback(&registry_, 0x999, ValueCallback), -1);
  EXPECT_EQ(PluginRegistryAttachStream(&registry_, 0x999, NoRead, nullptr, nullptr), -1);
  EXPECT_EQ(PluginRegistryAttachPostRead(&registry_, 0x999, nullptr), -1);
  EXPECT_EQ(PluginRegistryAttachStream(&registry_, 0x120, NoRead, nullptr, nullptr), 24);
}

TEST_F(Registries, CloseResetsEveryRegistryInBothModes) {
  for (uint32_t flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    // SetUp, or the previous pass, may have left the engine initialised, and the init below needs
    // a fresh start with this pass's flags.
    testkit::ShutDownEngine();
    ASSERT_EQ(EngineInit(CountingMemory::Table(), flags, 0), 1);
    // A local is enough here because EngineTerm runs before the end of the loop body. The base of
    // 100 is rounded up to 104, the size the reset must return to.
    PluginRegistry other = PluginRegistryMake(100);
    // Ids are separate for each registry, so both can use 1 to 70. By the end registry_ has grown
    // to 24 + 70 * 8 = 584 bytes.
    for (uint32_t id = 1; id <= 70; ++id) {  // more than one block of entries
      ASSERT_GE(PluginRegistryRegister(&registry_, 4, id, nullptr, nullptr, nullptr), 0);
      ASSERT_GE(PluginRegistryRegister(&other, 4, id, nullptr, nullptr, nullptr), 0);
    }
    ASSERT_EQ(EngineTerm(), 1);
    EXPECT_EQ(registry_.currentSize, 24u);
    // The entries are freed by the term, so the list ends must be null or the next pass would
    // follow stale pointers.
    EXPECT_EQ(registry_.first, nullptr);
    EXPECT_EQ(other.currentSize, 104u);
    EXPECT_EQ(other.last, nullptr);
    EXPECT_EQ(CountingMemory::LiveBlocks(), 0u);
  }
}

}  // namespace

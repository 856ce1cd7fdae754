// Fakes under the engine's seams: a counting memory table that can fail the
// Nth allocation, a fake device driver that logs its messages, and an
// engine fixture that brings the engine up and checks that nothing leaks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory_functions.h"

namespace testkit {

// The four memory functions over malloc, counting live blocks. With
// failAt = N the Nth allocation from now on (allocate, reallocate,
// allocate-zeroed) fails; failAt 0 never fails.
struct CountingMemory {
  static MemoryFunctionTable* Table();
  static void Reset();
  static void FailAt(uint64_t n);
  // Fills every new block with `byte` (-1: left as malloc gives it), so
  // that a byte the engine never sets shows as a difference between runs.
  static void SetFill(int byte);
  static uint64_t Allocations();  // allocations made since Reset
  static size_t LiveBlocks();
  static size_t LiveBytes();
  static std::vector<uint32_t> Hints();
  static bool Failed();  // whether the set failure happened
};

// A device whose system function logs (message, value) and answers each
// message with a scripted result (1 when none is set; 0 for messages 13 to
// 18 unless answered, so that the core's defaults show).
struct FakeDevice {
  static void Reset();
  static void Install();  // the engine's driver
  static void SetAnswer(int32_t message, int32_t answer);
  static void SetGetterNull(bool null);
  static void SetAttachResult(int32_t result);
  // Fill only these standard-function slots on message 11 (all when empty).
  static void SetFilledSlots(std::vector<int32_t> slots);
  static std::vector<int32_t>& Messages();
  static DeviceBlock* Block();
};

// Brings the engine down from whatever state a test left it in.
void ShutDownEngine();

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Init (with the counting table), Open and Start; each step asserted.
  void BringUp(uint32_t flags = kEngineFlagNoFreeLists);
  int window_ = 1;  // the open parameter
};

ErrorRecord TakeError();

// Fixture bytes written by hand.
using Bytes = std::vector<uint8_t>;

// Little-endian words, for fixtures too long to spell byte by byte.
inline Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

// The library stamp of every chunk header we write: version 0x37002,
// build 0x65.
constexpr uint32_t kStamp = 0x1C020065;

}  // namespace testkit

// Fixtures joined end to end.
inline testkit::Bytes operator+(testkit::Bytes a, const testkit::Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

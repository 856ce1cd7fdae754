// The logging, refusing layer of test_device.h over the memory device.
#include "test_device.h"

#include <map>
#include <utility>

#include "engine/core/engine.h"
#include "engine/core/memory_device.h"

namespace testkit {
namespace {

// Puts a function of its own into each slot of the engine's table. A call is logged, then refused
// if its turn has come, and otherwise passed on to the memory device's function kept in g_memory.
// The state is shared by the whole program, so Install() empties it before wrapping the slots
// anew.
std::vector<TestDevice::Call> g_calls;
std::map<int32_t, int32_t> g_refusals;  // slot -> calls to go until a refusal
DeviceStandardFunctions g_memory;

bool Refused(int32_t slot) {
  auto it = g_refusals.find(slot);
  if (it == g_refusals.end()) return false;
  // The count drops with each call and the one that brings it to 0 is refused: n = 3 lets two
  // calls through. The entry then goes, so later calls pass.
  if (--it->second > 0) return false;
  g_refusals.erase(it);
  return true;
}

// The slot number is a template parameter because a plain function pointer in the table cannot
// carry it.
template <int32_t kSlot>
int32_t Slot(void* target, void* source, int32_t value) {
  // Logged before the refusal, so refused calls appear in the log too.
  g_calls.push_back({kSlot, target, source, value});
  if (Refused(kSlot)) return 0;
  DeviceStandardFunction underneath = g_memory.slots[kSlot];
  return underneath != nullptr ? underneath(target, source, value) : 1;
}

template <int32_t... kSlots>
void Wrap(DeviceStandardFunctions* table, std::integer_sequence<int32_t, kSlots...>) {
  ((table->slots[kSlots] = Slot<kSlots>), ...);
}

}  // namespace

void TestDevice::Install() {
  g_calls.clear();
  g_refusals.clear();
  MemoryDeviceReset();
  g_memory = DeviceStandardFunctions();
  MemoryDeviceFillStandardFunctions(&g_memory);
  Wrap(&g_engineInstance->standardFunctions, std::make_integer_sequence<int32_t, kDeviceStandardFunctionCount>());
}

std::vector<TestDevice::Call>& TestDevice::Calls() { return g_calls; }

std::vector<int32_t> TestDevice::Slots() {
  std::vector<int32_t> slots;
  for (const Call& call : g_calls) slots.push_back(call.slot);
  return slots;
}

void TestDevice::ClearCalls() { g_calls.clear(); }

void TestDevice::RefuseCall(int32_t slot, int32_t n) {
  if (n <= 0) {
    g_refusals.erase(slot);
  } else {
    g_refusals[slot] = n;
  }
}

uint8_t* TestDevice::PixelAt(Raster* raster, int32_t x, int32_t y) { return MemoryDevicePixelAt(raster, 0, x, y); }

Raster* TestDevice::CurrentContext() { return MemoryDeviceCurrentContext(); }

size_t TestDevice::LiveRasters() { return MemoryDeviceLiveRasters(); }

}  // namespace testkit

// CThisApp's data seen from beneath the shell: the key queue, the device
// slots, the currency sign, and the globals everything reads.
#include "app_state/this_app_data.h"

// Holds the configuration record and the global application pointer, and implements the key queue
// and device slot operations. Typed keys fill the queue from the front and a 0 marks a free place,
// so the writer and a reader both stop at the first 0.
AppRecord g_appRecord = {"Pillwick", 1, 1, 1024, 768, 32, "Quillon"};
CThisAppData* g_app = nullptr;
int32_t g_languageFlag = 0;

// Code 0 would leave its place free for the next key.
void CThisAppData::QueueKey(uint8_t code) {
  for (int i = 0; i < kKeyQueueSize; ++i) {
    if (keyQueue_[i] == 0) {
      keyQueue_[i] = code;
      return;
    }
  }
}

void CThisAppData::ClearKeyQueue() {
  for (int i = 0; i < kKeyQueueSize; ++i) keyQueue_[i] = 0;
}

CInputMap* CThisAppData::GetDeviceSlot(int index) {
  // The guard comes first because the index is used unchecked below.
  if (index < 0 || index >= kDeviceSlots) return nullptr;
  return &slots_[index];
}

int32_t CThisAppData::CountActiveDevices() const {
  int32_t count = 0;
  for (const CInputMap& slot : slots_) count += slot.GetStatusFlag() ? 1 : 0;
  return count;
}

bool CThisAppData::IsDeviceActive(int index) const {
  return index >= 0 && index < kDeviceSlots && slots_[index].GetStatusFlag();
}

bool CThisAppData::AnyDeviceActionDown() {
  for (CInputMap& slot : slots_) {
    if (slot.IsEnabled() && slot.IsAnyActionDown(false)) return true;
  }
  return false;
}

const char* GetCurrencySymbol() { return g_languageFlag != 0 ? "\x80" : "\xA3"; }

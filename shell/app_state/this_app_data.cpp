// CThisApp's data seen from beneath the shell: the key queue, the device
// slots, the currency sign, and the globals everything reads.
#include "shell/app_state/this_app_data.h"

AppRecord g_appRecord = {"Pillwick", 1, 1, 1024, 768, 32, "Quillon"};
CThisAppData* g_appData = nullptr;
int32_t g_languageFlag = 0;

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
  if (index < 0 || index >= kDeviceSlots) return nullptr;
  return &slots_[index];
}

const char* GetCurrencySymbol() { return g_languageFlag != 0 ? "\x80" : "\xA3"; }

// The desktop platform variant's clock and debug output.
#include "shell/platform_engine_win32.h"

#include "platform/win32/win32.h"

CPlatformEngine_Win32::CPlatformEngine_Win32() {
  LARGE_INTEGER frequency;
  if (QueryPerformanceFrequency(&frequency)) frequency_ = static_cast<uint64_t>(frequency.QuadPart);
}

uint64_t CPlatformEngine_Win32::CounterToMilliseconds(uint64_t counter, uint64_t frequency) {
  if (frequency == 0) return 0;
  // Dividing the frequency by 1000 first would lose every frequency below
  // 1000 (a division by zero) and the sub-kilohertz part of the others;
  // 128 bits keep counter x 1000 exact.
  const unsigned __int128 product = static_cast<unsigned __int128>(counter) * 1000u;
  return static_cast<uint64_t>(product / frequency);
}

uint32_t CPlatformEngine_Win32::GetTimeMs() {
  LARGE_INTEGER counter;
  if (!QueryPerformanceCounter(&counter)) return 0;
  return static_cast<uint32_t>(CounterToMilliseconds(static_cast<uint64_t>(counter.QuadPart), frequency_));
}

uint32_t CPlatformEngine_Win32::GetTimerCount() {
  LARGE_INTEGER counter;
  if (!QueryPerformanceCounter(&counter)) return 0;
  return static_cast<uint32_t>(counter.u.LowPart);
}

void CPlatformEngine_Win32::DebugOutput(const char* text) {
  if (text != nullptr) OutputDebugStringA(text);
}

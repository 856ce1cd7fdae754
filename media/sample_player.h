// SamplePlayer: a self-contained table of up to 128 WAV samples, each in
// its own secondary buffer of a device the player opens itself, played,
// restarted and watched by a one-shot multimedia timer, with every step
// reported as a debug line. A sample's file is "<folder><name>.wav".
//
// The watch timer fires on its own thread; it only posts kTimerMessage to
// the window given at Open (a thread message without one), and the
// completion callback runs where that message is handed to
// HandleTimerMessage, on the main thread.
#pragma once

#include <cstdint>

#include "platform/dsound/dsound.h"

namespace SamplePlayer {

constexpr int kSlots = 128;
constexpr size_t kPathSize = 512;
constexpr LONG kLoadedVolume = -1000;
// Static, frequency, pan, volume and position-notify control,
// current-position-2.
constexpr DWORD kBufferFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                               DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;
constexpr UINT kTimerMessage = 0x8000 + 2;  // WM_APP + 2

typedef void (*CompletionCallback)(int32_t value);

bool Open(HWND window);
void Close();
void SetFolder(const char* folder);
// The slot, or -1.
int32_t Load(const char* name, bool loop);
bool Play(int32_t slot, bool loop, bool watch);
// Starts the slot's watch timer again (killing a running one); its id or
// -1.
int32_t Watch(int32_t slot);
bool SetPosition(int32_t slot, DWORD offset);
bool SetVolume(int32_t slot, LONG volume);
bool SetPan(int32_t slot, LONG pan);
bool SetFrequency(int32_t slot, DWORD frequency);
bool Stop(int32_t slot);
// DSBSTATUS bits; 0 for an empty slot.
DWORD GetStatus(int32_t slot);
void Free(int32_t slot);
// The slot's data size, format and data; false for an empty slot.
bool GetSample(int32_t slot, DWORD* size, WAVEFORMATEX* format, const BYTE** data);
void SetCompletionCallback(CompletionCallback callback);
// The window procedure's entry for kTimerMessage: the timer is over and
// the completion callback is called with 0.
void HandleTimerMessage();
int32_t TimerId();
// The text of a DirectSound result, "UNKNOWN ERROR" for any other code.
const char* ErrorText(HRESULT result);

}  // namespace SamplePlayer

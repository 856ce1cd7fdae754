// The sample player's module state, its loads and plays, and the watch
// timer, with debug lines formatted into a bounded buffer.
#include "media/sample_player.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/dsound/mmsystem.h"
#include "platform/win32/user32.h"
#include "platform/win32/win32.h"
#include "media/wave_file.h"

namespace SamplePlayer {
namespace {

// Plays WAV samples from a fixed table of slots over DirectSound. Open creates the device that
// Load needs; Load reads a file into a free slot, copies it into a sound buffer and returns the
// slot number the other calls take. An empty path marks a slot as free, so Load writes the path
// last, once all else has worked. Watch starts a one-shot timer, whose thread only posts a message
// to g_window; HandleTimerMessage then runs the callback. One timer serves all slots.
struct Slot {
  char path[kPathSize];
  DWORD size;
  BYTE* data;
  WAVEFORMATEX format;
  LONG volume;
  LONG pan;
  IDirectSoundBuffer8* buffer;
  DSBUFFERDESC desc;
  uint8_t hardware;
  uint8_t loop;
  DWORD bytesPerSecond;
  uint8_t started;
};

IDirectSound8* g_device = nullptr;
IDirectSoundBuffer* g_primary = nullptr;
HWND g_window = nullptr;
char g_folder[kPathSize] = "";
// -1 means that no timer is pending.
int32_t g_timerId = -1;
DWORD g_period = 0;
CompletionCallback g_callback = nullptr;
// Static storage starts zeroed, so every path is empty and every slot begins free.
Slot g_slots[kSlots];

// Lets the compiler check the arguments against the format string, which is parameter 1, with the
// values starting at 2.
void Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Debug(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  OutputDebugStringA(text);
}

// The common gate for slot numbers: null for one out of range, free or without a buffer. The range
// test comes first so that a bad number never indexes the table.
Slot* Used(int32_t slot) {
  if (slot < 0 || slot >= kSlots || g_slots[slot].path[0] == '\0' || g_slots[slot].buffer == nullptr) return nullptr;
  return &g_slots[slot];
}

// Also works on a half-loaded slot, since null pointers are passed over. Zeroing empties the path,
// which frees the slot, and requires Slot to stay plain data.
void ClearSlot(Slot& s) {
  if (s.buffer != nullptr) {
    s.buffer->Stop();
    s.buffer->Release();
  }
  delete[] s.data;
  std::memset(&s, 0, sizeof s);
}

// On the timer's thread: hand the completion to the main thread.
void TimerFired(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { PostMessageA(g_window, kTimerMessage, 0, 0); }

void KillTimer() {
  if (g_timerId != -1) timeKillEvent(UINT(g_timerId));
  g_timerId = -1;
}

// The format must hold exactly one %s, which receives the error text. Success codes other than
// zero pass as well.
bool Check(HRESULT hr, const char* format) {
  if (SUCCEEDED(hr)) return true;
  Debug(format, ErrorText(hr));
  return false;
}

}  // namespace

bool Open(HWND window) {
  // Drops any earlier device and samples, so slot numbers from before a second Open no longer
  // hold.
  Close();
  Debug("   COM Initialized\n");
  g_window = window;
  HRESULT hr = DirectSoundCreate8(nullptr, &g_device, nullptr);
  if (!Check(hr, "Failed to Create DirectSound Interface. Error Code = %s\n")) return false;
  Debug("   DirectSound interface allocated\n");
  // Priority level is what permits the SetFormat call on the primary buffer below.
  hr = g_device->SetCooperativeLevel(window, DSSCL_PRIORITY);
  // The comma runs Close first and then yields false, so a failure partway leaves no device
  // behind.
  if (!Check(hr, "Failed to Set Sound Coop Level. Error Code = %s\n")) return Close(), false;
  Debug("   Sound Coop Level set\n");
  // A primary buffer must be described with size 0 and no format; its format is set separately.
  DSBUFFERDESC desc = {sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, GUID_NULL};
  hr = g_device->CreateSoundBuffer(&desc, &g_primary, nullptr);
  if (!Check(hr, "Failed to Create primary sound buffer. Error Code = %s\n")) return Close(), false;
  Debug("   Created Primary Sound Buffer\n");
  // 2 channels of 16 bits make 4 bytes a frame, and 22050 frames a second make 88200 bytes.
  const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
  hr = g_primary->SetFormat(&format);
  if (!Check(hr, "Failed to set primary buffer format. Error Code = %s\n")) return Close(), false;
  // Keeps the primary buffer running between samples; it can only be played looping.
  g_primary->Play(0, 0, DSBPLAY_LOOPING);
  Debug("   Playing Primary Sound Buffer\n");
  Debug("   Completed DirectSound Initialization\n");
  return true;
}

// Releases the buffers before the device that made them. The folder and the callback are kept for
// a later Open.
void Close() {
  KillTimer();
  for (Slot& s : g_slots) ClearSlot(s);
  if (g_primary != nullptr) {
    g_primary->Stop();
    g_primary->Release();
    g_primary = nullptr;
  }
  if (g_device != nullptr) g_device->Release();
  g_device = nullptr;
}

void SetFolder(const char* folder) {
  // Load joins folder and name with nothing between, so the folder needs its own trailing
  // separator. A null folder becomes empty.
  std::snprintf(g_folder, sizeof g_folder, "%s", folder != nullptr ? folder : "");
}

int32_t Load(const char* name, bool loop) {
  if (g_device == nullptr || name == nullptr) return -1;
  // Takes the lowest free slot; the loop stops as soon as one is found, and a full table returns
  // -1.
  int32_t index = -1;
  for (int32_t i = 0; i < kSlots && index < 0; ++i)
    if (g_slots[i].path[0] == '\0') index = i;
  if (index < 0) return -1;
  Slot& s = g_slots[index];
  char path[kPathSize];
  // snprintf returns the length the whole path needs, so a path that does not fit is refused below
  // instead of being opened cut short.
  const int length = std::snprintf(path, sizeof path, "%s%s.wav", g_folder, name);
  Debug("    Loading File: %s\n", path);
  WaveFile wave;
  if (length < 0 || size_t(length) >= sizeof path || FAILED(wave.Open(path, nullptr, WaveFile::kRead)) ||
      wave.GetSize() == 0) {
    Debug("Failed to Load Sample\n");
    return -1;
  }
  s.size = wave.GetSize();
  s.format = *wave.GetFormat();
  // The slot keeps only the basic structure, so it must not claim extra format bytes after it.
  s.format.cbSize = 0;
  s.data = new BYTE[s.size];
  DWORD read = 0;
  // A short read counts as failure, so a slot never holds partly filled data.
  if (FAILED(wave.Read(s.data, s.size, &read)) || read != s.size) {
    Debug("Failed to Load Sample\n");
    ClearSlot(s);
    return -1;
  }
  // The description points at the slot's own format, which stays in place as long as the slot
  // does.
  s.desc = {sizeof(DSBUFFERDESC), kBufferFlags, s.size, 0, &s.format, GUID_NULL};
  IDirectSoundBuffer* buffer = nullptr;
  HRESULT hr = g_device->CreateSoundBuffer(&s.desc, &buffer, nullptr);
  bool ok = Check(hr, "Failed to Create Sound Buffer. Error Code %s\n");
  if (ok) {
    hr = buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&s.buffer));
    // The query took its own reference into s.buffer, so the plain interface is released whether
    // or not it succeeded.
    buffer->Release();
    ok = Check(hr, "Failed to QueryInterface for Create Sound Buffer. Error Code %s\n");
  }
  void* p = nullptr;
  DWORD bytes = 0;
  // From here each step runs only if the one before succeeded, and a single cleanup handles any
  // failure. Locking the whole buffer from offset 0 gives one region, so the second is not asked
  // for.
  if (ok) ok = Check(s.buffer->Lock(0, s.size, &p, &bytes, nullptr, nullptr, 0), "Failed to Lock Sound Buffer. Error Code %s\n");
  if (ok) {
    std::memcpy(p, s.data, bytes < s.size ? bytes : s.size);
    ok = Check(s.buffer->Unlock(p, bytes, nullptr, 0), "Failed to Unlock Sound Buffer. Error Code %s\n");
  }
  if (ok) ok = Check(s.buffer->SetVolume(kLoadedVolume), "Error setting sample volume. Error Code %s\n");
  if (ok) ok = Check(s.buffer->SetPan(0), "Error setting sample pan. Error Code %s\n");
  DSBCAPS caps = {sizeof(DSBCAPS), 0, 0, 0, 0};
  if (ok) ok = Check(s.buffer->GetCaps(&caps), "Error getting sample caps. Error Code %s\n");
  if (!ok) {
    ClearSlot(s);
    return -1;
  }
  // Marks the slot as used. The length was checked above, and the extra byte is the terminator.
  std::memcpy(s.path, path, size_t(length) + 1);
  s.volume = kLoadedVolume;
  s.pan = 0;
  s.hardware = (caps.dwFlags & DSBCAPS_LOCHARDWARE) != 0;
  s.loop = loop;
  s.bytesPerSecond = s.format.nAvgBytesPerSec;
  return index;
}

bool Play(int32_t slot, bool loop, bool watch) {
  Slot* s = Used(slot);
  if (s == nullptr) return false;
  DWORD status = 0;
  if (!Check(s->buffer->GetStatus(&status), "Error getting sample status. Error Code %s\n")) return false;
  if (status & DSBSTATUS_PLAYING) {
    // A sample already playing jumps back to its start and keeps the looping mode it was started
    // with.
    if (!Check(s->buffer->SetCurrentPosition(0), "Error trying to restart sample. Error Code %s\n")) return false;
  } else if (!Check(s->buffer->Play(0, 0, loop ? DWORD(DSBPLAY_LOOPING) : DWORD(0)), "Could not start playing sample. Error Code %s\n")) {
    return false;
  }
  s->started = 1;
  // The result is ignored: Play still succeeds when no timer could be set.
  if (watch) Watch(slot);
  return true;
}

int32_t Watch(int32_t slot) {
  Slot* s = Used(slot);
  // A zero byte rate would divide by zero below.
  if (s == nullptr || s->bytesPerSecond == 0) return -1;
  // A new watch replaces the pending one, whichever slot that was for.
  KillTimer();
  // Half the sample's length in milliseconds, in 64 bits so a long
  // sample cannot wrap.
  const uint64_t period = uint64_t(s->size) * 500 / s->bytesPerSecond;
  // 88200 bytes at 88200 a second give 500 ms, half of one second. Size times 500 would pass 32
  // bits above 8589934 bytes. The cap keeps the value positive as an int.
  g_period = period > 0x7FFFFFFF ? 0x7FFFFFFF : DWORD(period);
  Debug("Audio Timer Callback Period is %d\n", int(g_period));
  const MMRESULT id = timeSetEvent(UINT(g_period), 0, TimerFired, DWORD_PTR(slot), TIME_ONESHOT);
  // timeSetEvent returns 0 on failure, which is stored as -1.
  g_timerId = id != 0 ? int32_t(id) : -1;
  return g_timerId;
}

void HandleTimerMessage() {
  // The one-shot timer has already fired, so its id is only forgotten. Doing this before the
  // callback lets the callback start a new watch without losing the new id.
  g_timerId = -1;
  if (g_callback != nullptr) g_callback(0);
}

int32_t TimerId() { return g_timerId; }
void SetCompletionCallback(CompletionCallback callback) { g_callback = callback; }

bool SetPosition(int32_t slot, DWORD offset) {
  Slot* s = Used(slot);
  return s != nullptr && SUCCEEDED(s->buffer->SetCurrentPosition(offset));
}

bool SetVolume(int32_t slot, LONG volume) {
  Slot* s = Used(slot);
  if (s == nullptr || FAILED(s->buffer->SetVolume(volume))) return false;
  // Recorded only after the buffer accepts it, so the slot keeps the last volume that took effect.
  s->volume = volume;
  return true;
}

bool SetPan(int32_t slot, LONG pan) {
  Slot* s = Used(slot);
  if (s == nullptr || FAILED(s->buffer->SetPan(pan))) return false;
  s->pan = pan;
  return true;
}

bool SetFrequency(int32_t slot, DWORD frequency) {
  Slot* s = Used(slot);
  return s != nullptr && SUCCEEDED(s->buffer->SetFrequency(frequency));
}

bool Stop(int32_t slot) {
  Slot* s = Used(slot);
  return s != nullptr && SUCCEEDED(s->buffer->Stop());
}

DWORD GetStatus(int32_t slot) {
  Slot* s = Used(slot);
  DWORD status = 0;
  if (s != nullptr) s->buffer->GetStatus(&status);
  // An unusable slot gives 0, the same as a buffer that is merely stopped.
  return status;
}

void Free(int32_t slot) {
  // Checks only the range, as ClearSlot can handle a slot that is already free.
  if (slot >= 0 && slot < kSlots) ClearSlot(g_slots[slot]);
}

// Each output may be null if not wanted. The data pointer refers to the slot's own copy, valid
// until Free or Close, and the caller must not delete it.
bool GetSample(int32_t slot, DWORD* size, WAVEFORMATEX* format, const BYTE** data) {
  Slot* s = Used(slot);
  if (s == nullptr) return false;
  if (size != nullptr) *size = s->size;
  if (format != nullptr) *format = s->format;
  if (data != nullptr) *data = s->data;
  return true;
}

// Returns constant strings that need no freeing; a code missing from the table gives the text at
// the end.
const char* ErrorText(HRESULT result) {
  static const struct {
    HRESULT code;
    const char* text;
  } kTexts[] = {
      {DS_OK, "DS_OK - The function completed successfully"},
      {DS_NO_VIRTUALIZATION, "DS_NO_VIRTUALIZATION - The call succeeded, but we had to substitute the 3D algorithm"},
      {DSERR_ALLOCATED, "DSERR_ALLOCATED - The call failed because resources (such as a priority level) were already "
                        "being used by another caller"},
      {DSERR_CONTROLUNAVAIL, "DSERR_CONTROLUNAVAIL - The control (vol, pan, etc.) requested by the caller is not "
                             "available"},
      {DSERR_INVALIDPARAM, "DSERR_INVALIDPARAM - An invalid parameter was passed to the returning function"},
      {DSERR_INVALIDCALL, "DSERR_INVALIDCALL - This call is not valid for the current state of this object"},
      {DSERR_GENERIC, "DSERR_GENERIC - An undetermined error occurred inside the DirectSound subsystem"},
      {DSERR_PRIOLEVELNEEDED, "DSERR_PRIOLEVELNEEDED - The caller does not have the priority level required for the "
                              "function to succeed"},
      {DSERR_OUTOFMEMORY, "DSERR_OUTOFMEMORY - Not enough free memory is available to complete the operation"},
      {DSERR_BADFORMAT, "DSERR_BADFORMAT - The specified WAVE format is not supported"},
      {DSERR_UNSUPPORTED, "DSERR_UNSUPPORTED - The function called is not supported at this time"},
      {DSERR_NODRIVER, "DSERR_NODRIVER - No sound driver is available for use"},
      {DSERR_ALREADYINITIALIZED, "DSERR_ALREADYINITIALIZED - This object is already initialized"},
      {DSERR_NOAGGREGATION, "DSERR_NOAGGREGATION - This object does not support aggregation"},
      {DSERR_BUFFERLOST, "DSERR_BUFFERLOST - The buffer memory has been lost, and must be restored"},
      {DSERR_OTHERAPPHASPRIO, "DSERR_OTHERAPPHASPRIO - Another app has a higher priority level, preventing this call "
                              "from succeeding"},
      {DSERR_UNINITIALIZED, "DSERR_UNINITIALIZED - This object has not been initialized"},
      {DSERR_NOINTERFACE, "DSERR_NOINTERFACE - The requested COM interface is not available"},
      {DSERR_ACCESSDENIED, "DSERR_ACCESSDENIED - Access is denied"},
      {DSERR_BUFFERTOOSMALL, "DSERR_BUFFERTOOSMAL - Tried to create a DSBCAPS_CTRLFX buffer shorter than "
                             "DSBSIZE_FX_MIN milliseconds"},
      {DSERR_DS8_REQUIRED, "DSERR_DS8_REQUIRED - Attempt to use DirectSound 8 functionality on an older DirectSound "
                           "object"},
      {DSERR_SENDLOOP, "DSERR_SENDLOOP - A circular loop of send effects was detected"},
      {DSERR_BADSENDBUFFERGUID, "DSERR_BADSENDBUFFERGUID - The GUID specified in an audiopath file does not match a "
                                "valid MIXIN buffer"},
      {DSERR_OBJECTNOTFOUND, "DSERR_OBJECTNOTFOUND - The object requested was not found (numerically equal to "
                             "DMUS_E_NOT_FOUND)"},
      {DSERR_FXUNAVAILABLE, "DSERR_FXUNAVAILABLE - The effects requested could not be found on the system, or they "
                            "were found but in the wrong order, or in the wrong hardware/software locations."},
  };
  for (const auto& entry : kTexts)
    if (entry.code == result) return entry.text;
  return "UNKNOWN ERROR";
}

}  // namespace SamplePlayer

// The software mixer under the sound stand-ins: every playing voice (a
// secondary sound buffer or a decoded stream) is mixed into 16-bit
// stereo at the primary rate. Levels are DirectSound's: volume in
// hundredths of a decibel (-10000 silent .. 0), pan -10000..10000
// attenuating the other side by |pan| hundredths on top of the volume;
// 0 dB passes samples through bit for bit and the sum is clamped to 16
// bits. A voice steps frequency / output rate source frames per output
// frame (nearest frame), wraps when looping and otherwise stops at its
// end with its position back at 0.
//
// The mixer runs on SDL's audio thread when a device is open, or on the
// caller's thread through MixerPull, which is then the only clock. One
// lock guards every voice; a pull neither allocates nor touches files.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/win32/win32_types.h"

struct DSBPOSITIONNOTIFY;

namespace platform {

struct Voice {
  // Source, in frames of blockAlign bytes (8-bit unsigned or 16-bit
  // signed, 1 or 2 channels).
  const uint8_t* data = nullptr;
  uint32_t frames = 0;
  uint16_t channels = 0;
  uint16_t bits = 0;
  uint32_t blockAlign = 0;
  // Position in frames with 32 fractional bits, and the step per output
  // frame in the same unit.
  uint64_t position = 0;
  uint64_t step = 0;
  uint32_t frequency = 0;  // Hz; the step follows it when the output rate changes
  int32_t gainLeft = 65536;  // 16.16
  int32_t gainRight = 65536;
  bool playing = false;
  bool looping = false;
  // Position notifications (byte offsets), signalled as the play position
  // passes them; DSBPN_OFFSETSTOP entries when the voice stops.
  const DSBPOSITIONNOTIFY* notify = nullptr;
  uint32_t notifyCount = 0;
  // Called under the mixer lock when a non-looping voice reaches its end;
  // it must not call back into the mixer.
  void (*onEnd)(Voice* voice, void* context) = nullptr;
  void* endContext = nullptr;
  // The mixer's list of voices.
  Voice* prev = nullptr;
  Voice* next = nullptr;
  bool linked = false;
};

// The lock every voice change takes.
std::mutex& MixerLock();
// Adds or removes a voice (under the lock held by the caller).
void MixerLink(Voice* voice);
void MixerUnlink(Voice* voice);
// The output rate (the primary format's, 22050 until it is set).
uint32_t MixerRate();
void MixerSetRate(uint32_t rate);
// Linear 16.16 gains of a volume and pan in hundredths of a decibel.
void MixerGains(LONG volume, LONG pan, int32_t* left, int32_t* right);
// Step of a voice playing at frequency Hz.
uint64_t MixerStep(uint32_t frequency);

// Mixes `frames` stereo frames into out (interleaved left, right).
void MixerPull(int16_t* out, uint32_t frames);

// Whether DirectSoundCreate8 opens SDL's audio device (the default) or
// leaves the mixer to callers of MixerPull.
void MixerUsePull(bool pull);
bool MixerPulled();
// Opened and closed with the DirectSound objects: SDL's default audio
// device, or its dummy driver when none opens. Answers 1 when the caller
// now holds the device (and must close it), 0 when the mixer is pulled
// and nothing is held, -1 when no device opens.
int MixerOpenDevice();
void MixerCloseDevice();
// Sets a voice's frequency and its step (under the lock held by the caller).
void MixerSetFrequency(Voice* voice, uint32_t frequency);

}  // namespace platform

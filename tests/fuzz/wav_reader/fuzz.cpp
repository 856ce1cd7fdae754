// Any bytes as a WAV image: the RIFF reader, then the sound buffer's own
// format checks; a sound that is made plays through the mixer (pulled
// directly) for a moment, at its own rate and at a changed one.
#include <cstddef>
#include <cstdint>

#include "platform/dsound/mixer.h"
#include "media/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool opened = [] {
    platform::MixerUsePull(true);
    return g_soundDevice.Initialize(nullptr, DSSCL_PRIORITY, 2, 22050, 16) == DS_OK;
  }();
  if (!opened) return 0;
  CSound* sound = nullptr;
  const HRESULT hr = g_soundDevice.CreateSoundFromImage(&sound, data, ULONG(size), DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME, GUID_NULL, 2);
  if (SUCCEEDED(hr) && sound != nullptr) {
    int16_t out[2 * 256];
    sound->Play(0, DSBPLAY_LOOPING, -1);
    platform::MixerPull(out, 256);
    sound->SetFrequency(70000, -1);
    sound->Play(0, 0, -1);
    platform::MixerPull(out, 256);
    delete sound;
  }
  return 0;
}

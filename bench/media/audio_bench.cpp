// The software mixer and the MP3 path, each beside its anchor.
//
// BM_Mix_Voices/N mixes one second of output (22050 frames) from N looping
// voices of 22050 Hz stereo 16-bit sound at different volumes and pans, a
// quarter of them at another frequency; BM_Mix_Memcpy/N copies the same
// source bytes. "x_realtime" is seconds of sound per second of work.
//
// BM_Mp3Decode_Player opens a build-made MP3 in an MP3Player and pulls the
// mixer at 0 dB until the stream completes; BM_Mp3Decode_Mpg123 decodes the
// same bytes from memory with bare libmpg123.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dsound/mixer.h"
#include "media/mp3_player.h"
#include "media/sound.h"

namespace {

// Times pulls through the software mixer and the MP3 player against a plain copy and a bare
// decoder. Tone makes the sound that both mixing cases load, and OpenPulledDevice must run before
// a case touches g_soundDevice. The player case ends each play when RecordPost, called in place of
// a real message post, stores a value in g_completed, which the pull loop watches.
constexpr uint32_t kRate = 22050;
constexpr DWORD kSecondBytes = kRate * 4;
const std::string kMp3 = std::string(SOUND_FIXTURES) + "/tone22050s.mp3";

std::vector<int16_t> Tone(double hz) {
  std::vector<int16_t> s(2 * kRate);
  for (uint32_t i = 0; i < kRate; ++i) {
    // At 440 Hz, 440 whole cycles fit the one-second buffer, so looping it makes no jump at the
    // seam. The right channel is the left one inverted.
    const double v = std::sin(2.0 * M_PI * hz * i / kRate) * 8000.0;
    s[2 * i] = int16_t(v);
    s[2 * i + 1] = int16_t(-v);
  }
  return s;
}

void OpenPulledDevice() {
  platform::MixerUsePull(true);
  platform::MixerSetRate(kRate);
  // The device is global and outlives a benchmark, so a later call finds it there and skips the
  // initialization.
  if (g_soundDevice.GetDirectSound() == nullptr) g_soundDevice.Initialize(nullptr, DSSCL_PRIORITY, 2, kRate, 16);
}

void BM_Mix_Voices(benchmark::State& state) {
  OpenPulledDevice();
  const int n = int(state.range(0));
  const std::vector<int16_t> tone = Tone(440.0);
  WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, kRate, kSecondBytes, 4, 16, 0};
  DSBUFFERDESC desc = {sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY,
                       kSecondBytes, 0, &format, GUID_NULL};
  std::vector<IDirectSoundBuffer*> voices;
  for (int i = 0; i < n; ++i) {
    IDirectSoundBuffer* b = nullptr;
    if (g_soundDevice.GetDirectSound()->CreateSoundBuffer(&desc, &b, nullptr) != DS_OK) {
      state.SkipWithError("no buffer");
      return;
    }
    void* p = nullptr;
    DWORD bytes = 0;
    // With DSBLOCK_ENTIREBUFFER the zero size is ignored, and bytes comes back as the full 88,200,
    // the size of tone.
    b->Lock(0, 0, &p, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
    std::memcpy(p, tone.data(), bytes);
    b->Unlock(p, bytes, nullptr, 0);
    // In hundredths of a decibel: voice 7 gets -2100, which is -21 dB.
    b->SetVolume(-(i % 8) * 300);
    // Runs from -4000 to 4000; voice 2 gets 0, the centre.
    b->SetPan((i % 5 - 2) * 2000);
    if (i % 4 == 3) b->SetFrequency(30000);
    // Looping keeps the voices sounding however many iterations run.
    b->Play(0, 0, DSBPLAY_LOOPING);
    voices.push_back(b);
  }
  std::vector<int16_t> out(2 * kRate);
  for (auto _ : state) {
    platform::MixerPull(out.data(), kRate);
    benchmark::DoNotOptimize(out.data());
  }
  // One iteration yields one second of sound, so iterations per second is the real-time factor.
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  for (IDirectSoundBuffer* b : voices) b->Release();
}
BENCHMARK(BM_Mix_Voices)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_Mix_Memcpy(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::vector<int16_t> tone = Tone(440.0);
  std::vector<std::vector<int16_t>> sources(n, tone);
  std::vector<int16_t> out(2 * kRate);
  for (auto _ : state) {
    for (const std::vector<int16_t>& s : sources) {
      std::memcpy(out.data(), s.data(), kSecondBytes);
      benchmark::ClobberMemory();
    }
  }
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mix_Memcpy)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

// Zero means still playing.
LPARAM g_completed = 0;
BOOL RecordPost(HWND, UINT, WPARAM, LPARAM lParam) {
  g_completed = lParam;
  return TRUE;
}

void BM_Mp3Decode_Player(benchmark::State& state) {
  OpenPulledDevice();
  platform::MediaSetPostMessage(RecordPost);
  // A made-up handle that names no window; RecordPost ignores it.
  MP3Player::SetNotifyWindow(reinterpret_cast<HWND>(uintptr_t(1)));
  // Pulled 512 frames at a time, as the audio device asks.
  std::vector<int16_t> out(2 * 512);
  uint64_t frames = 0;
  MP3Player player;
  for (auto _ : state) {
    // Must come before Play: a value left by the last iteration would end the pull loop at once.
    g_completed = 0;
    player.Open(kMp3.c_str());
    player.Play(false);
    while (g_completed == 0) {
      platform::MixerPull(out.data(), 512);
      frames += 512;
    }
    MP3Player::HandleGraphMessage(g_completed);
  }
  if (frames == 0) state.SkipWithError("nothing played");
  platform::MediaSetPostMessage(nullptr);
  MP3Player::SetNotifyWindow(nullptr);
}
BENCHMARK(BM_Mp3Decode_Player)->Unit(benchmark::kMicrosecond);

void BM_Mp3Decode_Mpg123(benchmark::State& state) {
  std::ifstream file(kMp3, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  mpg123_init();
  std::vector<unsigned char> out(16384);
  size_t total = 0;
  for (auto _ : state) {
    int error = 0;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clears the accepted formats so that the next call leaves just one, 22050 Hz stereo 16-bit.
    mpg123_format_none(h);
    mpg123_format(h, 22050, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    mpg123_feed(h, bytes.data(), bytes.size());
    size_t done = 0;
    int result;
    // MPG123_NEW_FORMAT only announces the stream's format and must not end the loop. The whole
    // file was fed beforehand, so the loop ends when mpg123 asks for more input.
    while ((result = mpg123_read(h, out.data(), out.size(), &done)) == MPG123_OK || result == MPG123_NEW_FORMAT)
      total += done;
    // The read that ends the loop can still have delivered bytes.
    total += done;
    mpg123_delete(h);
  }
  if (total == 0) state.SkipWithError("nothing decoded");
}
BENCHMARK(BM_Mp3Decode_Mpg123)->Unit(benchmark::kMicrosecond);

}  // namespace

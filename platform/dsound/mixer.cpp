// The software mixer: one list of voices, a fixed-size accumulator on
// the stack, one inner loop per source format, and SDL's audio device as
// the consumer when one is open.
#include "platform/dsound/mixer.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dsound/dsound.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

constexpr uint32_t kChunk = 512;

std::mutex g_lock;
Voice* g_first = nullptr;
uint32_t g_rate = 22050;
bool g_pull = false;
int g_deviceUsers = 0;
SDL_AudioDeviceID g_device = 0;

template <int Bits, int Channels>
inline void Fetch(const uint8_t* frame, int32_t* left, int32_t* right) {
  if (Bits == 8) {
    *left = (int32_t(frame[0]) - 128) * 256;
    *right = Channels == 2 ? (int32_t(frame[1]) - 128) * 256 : *left;
  } else {
    int16_t s[2];
    std::memcpy(s, frame, Channels * 2);
    *left = s[0];
    *right = Channels == 2 ? s[1] : s[0];
  }
}

// Gains never exceed 65536 and samples lie in -32768..32767, so every
// product fits 32 bits.
template <int Bits, int Channels>
void MixRun(Voice* v, int32_t* acc, uint32_t n) {
  const uint8_t* data = v->data;
  const uint32_t align = Channels * Bits / 8;
  uint64_t pos = v->position;
  const uint64_t step = v->step;
  const int32_t gl = v->gainLeft, gr = v->gainRight;
  for (uint32_t i = 0; i < n; ++i) {
    int32_t l, r;
    Fetch<Bits, Channels>(data + size_t(pos >> 32) * align, &l, &r);
    acc[2 * i] += (l * gl) >> 16;
    acc[2 * i + 1] += (r * gr) >> 16;
    pos += step;
  }
  v->position = pos;
}

// A voice at the output rate reads consecutive frames, so the loop has no
// position arithmetic and the compiler vectorises it.
template <int Bits, int Channels>
void MixRunContiguous(Voice* v, int32_t* __restrict acc, uint32_t n) {
  constexpr uint32_t align = Channels * Bits / 8;
  const uint8_t* __restrict frames = v->data + size_t(v->position >> 32) * align;
  const int32_t gl = v->gainLeft, gr = v->gainRight;
  if (Bits == 16 && gl == 65536 && gr == 65536) {
    // 0 dB on both sides (music, most effects): the samples as they are.
    for (size_t i = 0; i < n; ++i) {
      int16_t sl, sr;
      std::memcpy(&sl, frames + i * align, 2);
      std::memcpy(&sr, frames + i * align + (Channels == 2 ? 2 : 0), 2);
      acc[2 * i] += sl;
      acc[2 * i + 1] += sr;
    }
    v->position += uint64_t(n) << 32;
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    int32_t l, r;
    if (Bits == 8) {
      l = (int32_t(frames[i * Channels]) - 128) * 256;
      r = Channels == 2 ? (int32_t(frames[i * Channels + 1]) - 128) * 256 : l;
    } else {
      int16_t sl, sr;
      std::memcpy(&sl, frames + i * align, 2);
      std::memcpy(&sr, frames + i * align + (Channels == 2 ? 2 : 0), 2);
      l = sl;
      r = sr;
    }
    acc[2 * i] += (l * gl) >> 16;
    acc[2 * i + 1] += (r * gr) >> 16;
  }
  v->position += uint64_t(n) << 32;
}

void Run(Voice* v, int32_t* acc, uint32_t n) {
  const bool contiguous = v->step == uint64_t(1) << 32;
  if (v->bits == 8) {
    if (v->channels == 1) contiguous ? MixRunContiguous<8, 1>(v, acc, n) : MixRun<8, 1>(v, acc, n);
    else contiguous ? MixRunContiguous<8, 2>(v, acc, n) : MixRun<8, 2>(v, acc, n);
  } else {
    if (v->channels == 1) contiguous ? MixRunContiguous<16, 1>(v, acc, n) : MixRun<16, 1>(v, acc, n);
    else contiguous ? MixRunContiguous<16, 2>(v, acc, n) : MixRun<16, 2>(v, acc, n);
  }
}

void Notify(Voice* v, uint64_t fromFrame, uint64_t toFrame) {
  const uint64_t from = fromFrame * v->blockAlign, to = toFrame * v->blockAlign;
  for (uint32_t i = 0; i < v->notifyCount; ++i) {
    const DWORD offset = v->notify[i].dwOffset;
    if (offset != DSBPN_OFFSETSTOP && offset >= from && offset < to) SetEvent(v->notify[i].hEventNotify);
  }
}

void NotifyStop(Voice* v) {
  for (uint32_t i = 0; i < v->notifyCount; ++i)
    if (v->notify[i].dwOffset == DSBPN_OFFSETSTOP) SetEvent(v->notify[i].hEventNotify);
}

// A voice that has played its last frame stops at once, rewound, so that
// its end is seen in the same pull as its last sample.
void Finish(Voice* v) {
  v->playing = false;
  v->position = 0;
  NotifyStop(v);
  if (v->onEnd != nullptr) v->onEnd(v, v->endContext);
}

void MixVoice(Voice* v, int32_t* acc, uint32_t n) {
  uint32_t done = 0;
  const uint64_t end = uint64_t(v->frames) << 32;
  const bool wraps = v->looping && v->frames != 0;
  if (v->position >= end) {
    if (!wraps) return Finish(v);
    v->position %= end;
  }
  const uint64_t step = v->step == 0 ? 1 : v->step;
  while (done < n) {
    const uint64_t left = (end - v->position + step - 1) / step;
    const uint32_t run = uint32_t(left < n - done ? left : n - done);
    const uint64_t fromFrame = v->position >> 32;
    Run(v, acc + 2 * done, run);
    if (v->notifyCount != 0) Notify(v, fromFrame, v->position >> 32);
    done += run;
    if (v->position >= end) {
      if (!wraps) return Finish(v);
      v->position %= end;
    }
  }
}

// The sum clamped to 16 bits; SSE2's saturating pack does exactly that.
void Clamp(const int32_t* acc, int16_t* out, uint32_t count) {
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= count; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
  }
#endif
  for (; i < count; ++i) {
    const int32_t s = acc[i];
    out[i] = int16_t(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
  }
}

void SDLCALL DeviceCallback(void*, Uint8* stream, int length) {
  MixerPull(reinterpret_cast<int16_t*>(stream), uint32_t(length) / 4);
}

// The ALSA library that SDL loads reports every card it cannot find on
// the standard error, line after line, on a machine without one. Its
// reports go nowhere: whether the game has sound is said once, below.
// (Looked up at run time, as SDL loads it: no build dependency.)
void IgnoreAlsaReport(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
  static const bool once = [] {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return false;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    const auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler == nullptr) return false;
    setHandler(IgnoreAlsaReport);
    return true;  // the library stays loaded, its handler with it
  }();
  (void)once;
}

bool OpenSdlDevice() {
  QuietAlsa();
  SDL_AudioSpec want = {};
  want.freq = int(g_rate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;
  want.callback = DeviceCallback;
  SDL_AudioSpec have = {};
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) {
      // No sound card (or no server): SDL's dummy driver still consumes
      // the stream in real time, so positions and completions advance.
      std::fputs("DirectSound: no sound card: the game runs silent\n", stderr);
      SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) continue;
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_device != 0) {
      SDL_PauseAudioDevice(g_device, 0);
      return true;
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  return false;
}

void CloseSdlDevice() {
  if (g_device == 0) return;
  SDL_CloseAudioDevice(g_device);
  g_device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

std::mutex& MixerLock() { return g_lock; }

void MixerLink(Voice* voice) {
  if (voice->linked) return;
  voice->prev = nullptr;
  voice->next = g_first;
  if (g_first != nullptr) g_first->prev = voice;
  g_first = voice;
  voice->linked = true;
}

void MixerUnlink(Voice* voice) {
  if (!voice->linked) return;
  if (voice->prev != nullptr) voice->prev->next = voice->next;
  else g_first = voice->next;
  if (voice->next != nullptr) voice->next->prev = voice->prev;
  voice->prev = voice->next = nullptr;
  voice->linked = false;
}

uint32_t MixerRate() { return g_rate; }

void MixerSetRate(uint32_t rate) {
  if (rate == g_rate) return;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_rate = rate;
    for (Voice* v = g_first; v != nullptr; v = v->next) v->step = MixerStep(v->frequency);
  }
  if (g_device != 0) {
    CloseSdlDevice();
    OpenSdlDevice();
  }
}

void MixerGains(LONG volume, LONG pan, int32_t* left, int32_t* right) {
  auto gain = [](LONG hundredths) -> int32_t {
    if (hundredths <= DSBVOLUME_MIN) return 0;
    if (hundredths >= 0) return 65536;
    return int32_t(std::lround(65536.0 * std::pow(10.0, double(hundredths) / 2000.0)));
  };
  *left = gain(volume - (pan > 0 ? pan : 0));
  *right = gain(volume + (pan < 0 ? pan : 0));
}

uint64_t MixerStep(uint32_t frequency) { return (uint64_t(frequency) << 32) / g_rate; }

void MixerPull(int16_t* out, uint32_t frames) {
  int32_t acc[2 * kChunk];
  std::lock_guard<std::mutex> hold(g_lock);
  while (frames > 0) {
    const uint32_t n = frames < kChunk ? frames : kChunk;
    std::memset(acc, 0, sizeof(int32_t) * 2 * n);
    for (Voice* v = g_first; v != nullptr; v = v->next)
      if (v->playing) MixVoice(v, acc, n);
    Clamp(acc, out, 2 * n);
    out += 2 * n;
    frames -= n;
  }
}

void MixerUsePull(bool pull) { g_pull = pull; }
bool MixerPulled() { return g_pull; }

int MixerOpenDevice() {
  if (g_pull) return 0;
  if (g_deviceUsers == 0 && !OpenSdlDevice()) return -1;
  ++g_deviceUsers;
  return 1;
}

void MixerCloseDevice() {
  if (g_deviceUsers == 0) return;
  if (--g_deviceUsers == 0) CloseSdlDevice();
}

void MixerSetFrequency(Voice* voice, uint32_t frequency) {
  voice->frequency = frequency;
  voice->step = MixerStep(frequency);
}

}  // namespace platform

// Whole-file MP3 decoding with libmpg123 in feed mode: the bytes are fed
// at once and decoded to 16-bit samples at the stream's own rate until
// the stream ends or stops making sense, so a truncated file plays to its
// last good frame and garbage decodes to nothing.
#include <mpg123.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/dshow/dshow.h"

namespace platform {

namespace {

// No stream the game plays comes near this; it bounds what forged bytes
// can make us allocate (20 minutes of 48 kHz stereo).
constexpr size_t kMaxSamples = size_t(48000) * 2 * 60 * 20;

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

}  // namespace

bool DecodeMp3(const uint8_t* bytes, size_t size, DecodedAudio* out) {
  *out = DecodedAudio();
  if (bytes == nullptr || size == 0) return false;
  InitOnce();
  int error = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  if (handle == nullptr) return false;
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  mpg123_format_none(handle);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i) mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  int16_t* samples = nullptr;
  size_t count = 0, capacity = 0;
  long rate = 0;
  int channels = 0;
  // Samples are decoded straight into the result, which starts at about
  // what the bytes will make (a dozen samples a byte at low bit rates) and
  // doubles when that was too little (the first guess is kept under 8 MB).
  constexpr size_t kReadSamples = 8192;
  const size_t estimate = size < (size_t(1) << 22) / 12 ? size * 12 : size_t(1) << 22;
  bool ok = mpg123_open_feed(handle) == MPG123_OK && mpg123_feed(handle, bytes, size) == MPG123_OK;
  while (ok) {
    if (count + kReadSamples > capacity) {
      if (count + kReadSamples > kMaxSamples) break;
      size_t grown = capacity != 0 ? capacity * 2 : (estimate > 65536 ? estimate : 65536);
      while (grown < count + kReadSamples) grown *= 2;
      if (grown > kMaxSamples) grown = kMaxSamples;
      int16_t* bigger = static_cast<int16_t*>(std::realloc(samples, grown * sizeof(int16_t)));
      if (bigger == nullptr) break;
      samples = bigger;
      capacity = grown;
    }
    size_t done = 0;
    const int result = mpg123_read(handle, reinterpret_cast<unsigned char*>(samples + count), kReadSamples * 2, &done);
    if (result == MPG123_NEW_FORMAT) {
      long newRate = 0;
      int newChannels = 0, encoding = 0;
      mpg123_getformat(handle, &newRate, &newChannels, &encoding);
      // A stream that changes its format midway ends where it changed.
      if (count != 0 && (newRate != rate || newChannels != channels)) break;
      rate = newRate;
      channels = newChannels;
      continue;
    }
    // Output before any format is known is not kept.
    if (channels != 0) count += done / 2;
    if (result != MPG123_OK) break;  // the end, more input wanted, or an error
  }
  // The stream's own count of its frames (from its Info or Xing header)
  // says whether it was cut; without such a header the count is only what
  // was decoded, and a cut goes unseen.
  const off_t counted = mpg123_framelength(handle);
  const bool cutShort = counted > 0 && mpg123_tellframe(handle) < counted;
  mpg123_delete(handle);
  const uint32_t frames = channels ? uint32_t(count / size_t(channels)) : 0;
  if (frames == 0 || rate <= 0) {
    std::free(samples);
    return false;
  }
  out->samples = samples;
  out->frames = frames;
  out->rate = uint32_t(rate);
  out->channels = uint16_t(channels);
  out->cutShort = cutShort;
  return true;
}

void FreeDecodedAudio(DecodedAudio* audio) {
  std::free(audio->samples);
  *audio = DecodedAudio();
}

}  // namespace platform

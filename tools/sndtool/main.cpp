// sndtool: loads sounds the way the game does and reports on them, plays
// one through the mixer to measure what comes out, and writes test tones
// with the game's own wave writer. Always headless: the mixer is pulled
// directly and no audio device is opened.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/named_file.h"
#include "media/mp3_player.h"
#include "media/sound.h"
#include "platform/dsound/mixer.h"
#include "platform/files/data_limits.h"
#include "platform/files/file_replacement.h"
#include "platform/files/regular_file.h"

namespace {

// Loads a sound and prints its format, plays it through a pulled mixer while counting frames and
// peaks, or writes a sine to a WAV file. main reads the command and its options, then hands over
// to Info, Mix or Tone, whose result becomes the exit status. Info and Mix open the device first,
// then go by the file's name: a stream player for .mp3, a buffered sound for the rest. A stream
// reports its end through a callback that sets a global flag; a buffered sound is asked whether it
// still plays.
const char kUsage[] =
    "usage: sndtool info FILE\n"
    "       sndtool mix FILE [--volume V] [--pan P] [--freq HZ]\n"
    "       sndtool tone --hz F --ms N --rate R --channels C --bits B OUT.wav\n"
    "\n"
    "info   loads FILE as the game does (a name ending .mp3 as a stream, any\n"
    "       other as a WAV sound) and prints kind, format, channels, rate,\n"
    "       bits, frames and ms as key=value pairs.\n"
    "mix    plays FILE once through the mixer at 22050 Hz stereo (V and P in\n"
    "       hundredths of a decibel, default 0; HZ default the file's rate) and\n"
    "       prints out_frames, peak_left and peak_right.\n"
    "tone   writes a sine of F Hz lasting N ms at half of full scale.\n"
    "A file that does not load prints a line starting \"error:\" and exits 1.\n";

int Fail(const char* message, const char* detail = "") {
  std::printf("error: %s%s\n", message, detail);
  return 1;
}

// Bad command lines return 2, which tells them from the 1 of a file or device that failed; the
// hint goes to stderr so that stdout keeps its single error line.
int Usage(const char* message, const char* detail = "") {
  std::printf("error: %s%s\n", message, detail);
  std::fputs("(sndtool --help for the usage)\n", stderr);
  return 2;
}

// The sound is opened by name deep in the sound layer: anything but a
// regular file (a folder, a pipe that would hold the open) is refused here.
bool Readable(const char* path) {
  std::string reason;
  if (CheckNamedFile(path, platform::DataFileLimit(path), &reason)) return true;
  std::printf("error: %s %s\n", path, reason.c_str());
  return false;
}

bool EndsWithMp3(const char* name) {
  const size_t n = std::strlen(name);
  // The length test comes first: for a shorter name the pointer would land before its start.
  return n >= 4 && strcasecmp(name + n - 4, ".mp3") == 0;
}

// Accepts a decimal number only when it fills the whole text: "12x" and "" are refused, "-600"
// passes. On failure *out keeps its old value.
bool ParseLong(const char* text, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != 0) return false;
  *out = v;
  return true;
}

// Set by RecordEnd, waited on by Mix, and not cleared in between, which suits one stream per run.
bool g_streamEnded = false;
BOOL RecordEnd(HWND, UINT message, WPARAM, LPARAM) {
  if (message == MP3Player::kGraphMessage) g_streamEnded = true;
  return TRUE;
}

// The window handle graphs notify here: any non-null value will do.
HWND ToolWindow() { return reinterpret_cast<HWND>(uintptr_t(1)); }

bool OpenDevice() {
  platform::MixerUsePull(true);
  // The format asked for here, 16-bit stereo, is what lets Mix pull each frame into two int16_t
  // values.
  return SUCCEEDED(g_soundDevice.Initialize(nullptr, DSSCL_PRIORITY, 2, 22050, 16));
}

struct Peaks {
  uint64_t frames = 0;
  int left = 0, right = 0;
  void Take(const int16_t* s) {
    // Widened to int before abs, so that -32768 gives 32768, which an int16_t cannot hold.
    left = std::max(left, std::abs(int(s[0])));
    right = std::max(right, std::abs(int(s[1])));
  }
};

int Info(const char* path) {
  if (!OpenDevice()) return Fail("no sound device");
  if (EndsWithMp3(path)) {
    MP3Player player;
    player.Open(path);
    uint32_t rate = 0, frames = 0;
    uint16_t channels = 0;
    // Open's own outcome is not looked at; a file that did not load shows here, as a format that
    // cannot be had.
    if (!player.GetStreamFormat(&rate, &channels, &frames)) return Fail("cannot load ", path);
    std::printf("kind=mp3 channels=%u rate=%u frames=%u ms=%llu\n", channels, rate, frames,
                (unsigned long long)(uint64_t(frames) * 1000 / rate));
    return 0;
  }
  CSound* sound = nullptr;
  if (FAILED(g_soundDevice.CreateSound(&sound, path, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY,
                                       GUID_NULL, 1)))
    return Fail("cannot load ", path);
  WAVEFORMATEX format = {};
  sound->GetBuffer(0)->GetFormat(&format, sizeof(format), nullptr);
  DSBCAPS caps = {};
  sound->GetBuffer(0)->GetCaps(&caps);
  // A frame is one sample for each channel: 44100 bytes of 16-bit stereo, 4 bytes a frame, make
  // 11025 frames.
  const uint32_t frames = caps.dwBufferBytes / format.nBlockAlign;
  std::printf("kind=wav format=%u channels=%u rate=%u bits=%u frames=%u ms=%llu\n", format.wFormatTag,
              format.nChannels, format.nSamplesPerSec, format.wBitsPerSample, frames,
              (unsigned long long)(uint64_t(frames) * 1000 / format.nSamplesPerSec));
  delete sound;
  return 0;
}

// Counts frames at the mixer's 22050 Hz, not at the file's rate: one second of a 44100 Hz file
// gives about 22050. For an MP3 the volume becomes a linear level, so -600 gives 10^(-600.5/2000),
// about 0.50, and -10000 or below gives 0.
int Mix(const char* path, long volume, long pan, long frequency) {
  if (!OpenDevice()) return Fail("no sound device");
  Peaks peaks;
  int16_t frame[2];
  // Pulled one frame at a time so that the end is found to the frame.
  if (EndsWithMp3(path)) {
    // Hook and window are in place before the stream plays, since the loop below ends only when
    // RecordEnd has seen the end message.
    platform::MediaSetPostMessage(RecordEnd);
    MP3Player::SetNotifyWindow(ToolWindow());
    MP3Player player;
    player.Open(path);
    uint32_t rate = 0, frames = 0;
    uint16_t channels = 0;
    if (!player.GetStreamFormat(&rate, &channels, &frames)) return Fail("cannot load ", path);
    // The nearest linear level that the player turns back into `volume`.
    player.SetVolume(volume <= -10000 ? 0.0f : float(std::pow(10.0, (double(volume) - 0.5) / 2000.0)));
    player.SetPan(int32_t(pan));
    // The player takes a ratio, not a frequency: 44100 asked of a 22050 Hz file is 2.0. With 0,
    // the default, the file's own rate stays.
    if (frequency > 0) player.SetRate(double(frequency) / rate);
    player.Play(false);
    while (!g_streamEnded) {  // the pull that plays the last frame also ends the stream
      platform::MixerPull(frame, 1);
      ++peaks.frames;
      peaks.Take(frame);
    }
  } else {
    CSound* sound = nullptr;
    if (FAILED(g_soundDevice.CreateSound(&sound, path, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY,
                                         GUID_NULL, 1)))
      return Fail("cannot load ", path);
    IDirectSoundBuffer* b = sound->GetBuffer(0);
    if (FAILED(b->SetVolume(volume)) || FAILED(b->SetPan(pan)) || (frequency > 0 && FAILED(b->SetFrequency(DWORD(frequency))))) {
      delete sound;
      return Fail("level or frequency out of range");
    }
    // No loop is asked for, so IsPlaying turns false once the sound has been pulled to its end.
    sound->Play(0, 0, 0);
    while (sound->IsPlaying(0)) {
      platform::MixerPull(frame, 1);
      ++peaks.frames;
      peaks.Take(frame);
    }
    delete sound;
  }
  std::printf("out_frames=%llu peak_left=%d peak_right=%d\n", (unsigned long long)peaks.frames, peaks.left,
              peaks.right);
  return 0;
}

int Tone(long hz, long ms, long rate, long channels, long bits, const char* out) {
  if (hz <= 0 || ms <= 0 || rate < 100 || rate > 100000 || (channels != 1 && channels != 2) ||
      (bits != 8 && bits != 16))
    return Fail("tone needs --hz > 0, --ms > 0, --rate 100..100000, --channels 1 or 2, --bits 8 or 16");
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = WORD(channels);
  format.nSamplesPerSec = DWORD(rate);
  format.wBitsPerSample = WORD(bits);
  format.nBlockAlign = WORD(channels * bits / 8);
  format.nAvgBytesPerSec = format.nBlockAlign * DWORD(rate);
  // Whole frames only: 500 ms at 22050 Hz make 11025, 250 ms make 5512 with the half dropped.
  const uint64_t frames = uint64_t(ms) * uint64_t(rate) / 1000;
  std::vector<uint8_t> data;
  data.reserve(frames * format.nBlockAlign);
  const double pi = 3.14159265358979323846;
  for (uint64_t i = 0; i < frames; ++i) {
    const double s = std::sin(2.0 * pi * double(hz) * double(i) / double(rate)) * 0.5;
    for (long c = 0; c < channels; ++c) {
      if (bits == 8) {
        // 8-bit WAV samples are unsigned around 128: the crest of 0.5 becomes 63.5, rounded to 64,
        // and is stored as 192, the trough as 64.
        data.push_back(uint8_t(128 + long(std::lround(s * 127.0))));
      } else {
        const int16_t v = int16_t(std::lround(s * 32767.0));
        // Low byte first, as WAV stores them: the crest, 16384 or 0x4000, goes out as 00 40.
        data.push_back(uint8_t(v));
        data.push_back(uint8_t(uint16_t(v) >> 8));
      }
    }
  }
  // Written beside the target and renamed over it when complete: a
  // failed write leaves the old file as it was.
  platform::FileReplacement replacement(out);
  WaveFile wave;
  if (FAILED(wave.Create(replacement.file(), &format))) return Fail("cannot create ", out);
  UINT wrote = 0;
  const bool failed = FAILED(wave.Write(UINT(data.size()), data.data(), &wrote)) || FAILED(wave.Close());
  if (!replacement.Commit(failed)) return Fail("cannot write ", out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string command = argv[1];
  // Zero stands for not given: Mix then keeps the file's rate, and Tone refuses a zero --hz, --ms,
  // --rate, --channels or --bits.
  long volume = 0, pan = 0, frequency = 0, hz = 0, ms = 0, rate = 0, channels = 0, bits = 0;
  const char* file = nullptr;
  struct Option {
    const char* name;
    long* value;
  } options[] = {{"--volume", &volume}, {"--pan", &pan},           {"--freq", &frequency}, {"--hz", &hz},
                 {"--ms", &ms},         {"--rate", &rate},         {"--channels", &channels}, {"--bits", &bits}};
  for (int i = 2; i < argc; ++i) {
    bool matched = false;
    for (const Option& o : options) {
      if (std::strcmp(argv[i], o.name) != 0) continue;
      // The value is taken together with its option, so the -600 of "--volume -600" does not reach
      // the test for a leading dash below.
      if (i + 1 >= argc || !ParseLong(argv[i + 1], o.value)) return Usage("bad value for ", o.name);
      ++i;
      matched = true;
    }
    if (matched) continue;
    if (argv[i][0] == '-' || file != nullptr) return Usage("unexpected argument ", argv[i]);
    file = argv[i];
  }
  if (file == nullptr) return Usage("no file named");
  // Readable has already printed its error when it returns false. tone skips it because its file
  // is the output and need not exist.
  if (command == "info") return Readable(file) ? Info(file) : 1;
  if (command == "mix") return Readable(file) ? Mix(file, volume, pan, frequency) : 1;
  if (command == "tone") return Tone(hz, ms, rate, channels, bits, file);
  return Usage("unknown command ", command.c_str());
}

// The sound stand-in's mixer pulled directly, WAV reading and the sound
// classes over it. No sound card: the mixer is the only clock, except in
// the one smoke test that opens SDL's dummy audio device.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/mixer.h"
#include "platform/win32/win32.h"
#include "media/sound.h"
#include "tests/media/wav_bytes.h"

namespace {

using wavtest::Bytes;

// Covers the sound layer from the bottom up: raw buffers through the mixer, then the WAV reader
// and writer, then the sound and streaming classes. Tests fill buffers with MakeBuffer or save WAV
// files with Write, move time with Pull and compare exact samples or byte positions. Ramp gives
// samples that differ by a fixed step, so a pulled value shows which frame it came from. A test
// must release its buffers and delete its sounds before it ends, because TearDown expects none to
// be left. The last test stands outside the fixture and uses a device of its own.
std::vector<int16_t> Ramp(size_t n, int16_t start, int16_t step) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = int16_t(start + int(i) * step);
  return s;
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MixerUsePull(true);
    // Opened at 22050 Hz, 16-bit stereo. A 22050 Hz buffer then moves one frame for each frame
    // pulled, and the position checks count on that.
    ASSERT_EQ(g_soundDevice.Initialize(nullptr, DSSCL_PRIORITY, 2, 22050, 16), DS_OK);
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
  }
  // The registered resources and the random source are shared by the whole process, so both are
  // reset here to keep them from reaching the next test.
  void TearDown() override {
    g_soundDevice.Release();
    EXPECT_EQ(platform::SoundBufferCount(), 0);
    platform::ClearResources();
    CSound::SetRandom(nullptr);
  }

  // Returns a filled, stopped buffer that the caller must release, or null if creation failed. The
  // flags decide which controls the buffer accepts later.
  IDirectSoundBuffer* MakeBuffer(DWORD flags, WORD channels, DWORD rate, WORD bits, const Bytes& data) {
    // Byte rate and block size follow from the other values: 22050 Hz, 2 channels and 16 bits give
    // 88200 bytes a second and 4 bytes a frame.
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, channels, rate, rate * channels * bits / 8, WORD(channels * bits / 8),
                           bits, 0};
    DSBUFFERDESC desc = {sizeof(DSBUFFERDESC), flags, DWORD(data.size()), 0, &format, GUID_NULL};
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(g_soundDevice.GetDirectSound()->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    if (buffer == nullptr) return nullptr;
    void* p = nullptr;
    DWORD n = 0;
    // Locks the whole buffer, so n comes back as the full size and the copy below covers all of
    // the data.
    EXPECT_EQ(buffer->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    std::memcpy(p, data.data(), n);
    buffer->Unlock(p, n, nullptr, 0);
    return buffer;
  }

  // Moves the mixer on by this many frames and returns interleaved stereo: index 2i is the left
  // side of frame i, 2i + 1 the right.
  static std::vector<int16_t> Pull(uint32_t frames) {
    std::vector<int16_t> out(2 * frames);
    platform::MixerPull(out.data(), frames);
    return out;
  }

  // In bytes, not frames, so the checks multiply by the frame size: 2 for 16-bit mono, 4 for
  // 16-bit stereo.
  static DWORD PlayPosition(IDirectSoundBuffer* b) {
    DWORD play = 0, write = 0;
    b->GetCurrentPosition(&play, &write);
    return play;
  }

  std::string Write(const char* name, const Bytes& bytes) {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(wavtest::WriteFile(path, bytes));
    return path;
  }

  TempDirectory temp_;
  std::string dir_;
};

TEST_F(SoundTest, MixerPassesZeroDecibelsThroughBitForBit) {
  const std::vector<int16_t> samples = {0, 1, -1, 32767, -32768, 1234, -4321, 77, 5, -5};
  IDirectSoundBuffer* b = MakeBuffer(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, 2, 22050, 16, wavtest::Samples16(samples));
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  // Ten values are five stereo frames; the sixth frame pulled lies past the end.
  std::vector<int16_t> out = Pull(6);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 10), samples);
  EXPECT_EQ(out[10], 0);  // past the end: silence
  // Set to 1 beforehand, so the 0 below must come from GetStatus.
  DWORD status = 1;
  b->GetStatus(&status);
  EXPECT_EQ(status, 0u);          // stopped at its end
  EXPECT_EQ(PlayPosition(b), 0u);  // and rewound
  b->Release();
}

TEST_F(SoundTest, MixerVolumeAndPanInHundredthsOfADecibel) {
  // Runs from -30000 to -30000 + 63 x 937 = 29031, which stays inside 16 bits; 64 values fill the
  // 32 stereo frames pulled below.
  const std::vector<int16_t> samples = Ramp(64, -30000, 937);
  struct Row {
    LONG volume, pan;
    // Gain is 10^(level / 2000). A positive pan lowers the left side and a negative one the right,
    // on top of the volume: -602 with pan -602 leaves 0.5 on the left and 0.5 x 0.5 = 0.25 on the
    // right. -10000 counts as silence.
    double left, right;  // expected gains
  } rows[] = {
      {-602, 0, 0.5, 0.5},     {0, 10000, 0.0, 1.0},    {0, -10000, 1.0, 0.0},  {-10000, 0, 0.0, 0.0},
      {0, 602, 0.5, 1.0},      {-602, -602, 0.5, 0.25}, {-2000, 0, 0.1, 0.1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.volume << " / " << r.pan);
    IDirectSoundBuffer* b = MakeBuffer(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, 2, 22050, 16, wavtest::Samples16(samples));
    ASSERT_EQ(b->SetVolume(r.volume), DS_OK);
    ASSERT_EQ(b->SetPan(r.pan), DS_OK);
    b->Play(0, 0, 0);
    const std::vector<int16_t> out = Pull(32);
    for (size_t i = 0; i < out.size(); ++i) {
      const double gain = (i & 1) ? r.right : r.left;
      // -602 is really a gain of about 0.50003, which is off by about 1 at a sample of 30000, and
      // rounding adds to that. The tolerance therefore grows with the sample.
      EXPECT_NEAR(out[i], samples[i] * gain, 1.0 + std::abs(samples[i]) * 0.0002) << i;
    }
    b->Release();
  }
}

TEST_F(SoundTest, MixerConvertsFormatsAndClampsTheSum) {
  // 8-bit unsigned mono: 128 is silence, both sides get the sample.
  IDirectSoundBuffer* b8 = MakeBuffer(0, 1, 22050, 8, Bytes{128, 255, 0, 129});
  b8->Play(0, 0, 0);
  // Each byte becomes (value - 128) x 256: 255 gives 32512, 0 gives -32768 and 129 gives 256.
  EXPECT_EQ(Pull(4), (std::vector<int16_t>{0, 0, 32512, 32512, -32768, -32768, 256, 256}));
  b8->Release();

  // Two loud voices saturate instead of wrapping.
  IDirectSoundBuffer* a = MakeBuffer(0, 2, 22050, 16, wavtest::Samples16({30000, -30000}));
  IDirectSoundBuffer* c = MakeBuffer(0, 2, 22050, 16, wavtest::Samples16({30000, -30000}));
  a->Play(0, 0, 0);
  c->Play(0, 0, 0);
  // The sums are 60000 and -60000, held at the 16-bit limits.
  EXPECT_EQ(Pull(1), (std::vector<int16_t>{32767, -32768}));
  a->Release();
  c->Release();
}

TEST_F(SoundTest, MixerStepsByFrequencyAndLoops) {
  IDirectSoundBuffer* b = MakeBuffer(DSBCAPS_CTRLFREQUENCY, 1, 11025, 16, wavtest::Samples16(Ramp(1000, 0, 1)));
  b->Play(0, 0, DSBPLAY_LOOPING);
  Pull(100);
  // 11025 / 22050 = 0.5, so 100 output frames use up 50 source frames, or 100 bytes.
  EXPECT_EQ(PlayPosition(b), 50u * 2);  // half a frame per output frame
  ASSERT_EQ(b->SetFrequency(22050), DS_OK);
  Pull(100);
  // The new frequency takes over from the current position: 50 + 100 = 150 frames.
  EXPECT_EQ(PlayPosition(b), 150u * 2);
  ASSERT_EQ(b->SetFrequency(70000), DS_OK);
  DWORD frequency = 0;
  b->GetFrequency(&frequency);
  EXPECT_EQ(frequency, 70000u);
  // 100 and 100000 are the ends of DirectSound's range, so these two values lie just outside it.
  EXPECT_EQ(b->SetFrequency(99), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetFrequency(100001), DSERR_INVALIDPARAM);
  ASSERT_EQ(b->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
  b->GetFrequency(&frequency);
  // DSBFREQUENCY_ORIGINAL goes back to the rate the buffer was created with, not to the one set
  // before 70000.
  EXPECT_EQ(frequency, 11025u);
  b->Release();

  // A looping 10-frame buffer wraps; Stop keeps the position; Play resumes.
  IDirectSoundBuffer* loop = MakeBuffer(0, 1, 22050, 16, wavtest::Samples16(Ramp(10, 100, 1)));
  loop->Play(0, 0, DSBPLAY_LOOPING);
  std::vector<int16_t> out = Pull(25);
  // Output frame 10 is source frame 0 again, value 100; frame 24 is source frame 4, value 104.
  // After 25 frames the position is 25 mod 10 = 5.
  EXPECT_EQ(out[2 * 10], 100);
  EXPECT_EQ(out[2 * 24], 104);
  EXPECT_EQ(PlayPosition(loop), 5u * 2);
  DWORD status = 0;
  loop->GetStatus(&status);
  EXPECT_EQ(status, DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
  loop->Stop();
  Pull(7);
  EXPECT_EQ(PlayPosition(loop), 5u * 2);
  // Played without the loop flag this time, so frames 5 to 9 sound and the sixth frame pulled is
  // silent.
  loop->Play(0, 0, 0);
  out = Pull(6);
  EXPECT_EQ(out[0], 105);
  EXPECT_EQ(out[2 * 5], 0);  // not looping any more: ended after frame 9
  loop->Release();
}

TEST_F(SoundTest, SoundBufferControlsDuplicatesAndNotifications) {
  // Created without flags, so volume, pan and frequency are all refused and the notification
  // interface is not offered.
  IDirectSoundBuffer* plain = MakeBuffer(0, 2, 22050, 16, wavtest::Samples16(Ramp(40, 0, 10)));
  EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetPan(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
  void* notify = nullptr;
  EXPECT_EQ(plain->QueryInterface(IID_IDirectSoundNotify, &notify), E_NOINTERFACE);

  // Duplicates share the data, not the position or the level.
  IDirectSoundBuffer* withVolume = MakeBuffer(DSBCAPS_CTRLVOLUME, 2, 22050, 16, wavtest::Samples16(Ramp(40, 0, 10)));
  IDirectSoundBuffer* copy = nullptr;
  ASSERT_EQ(g_soundDevice.GetDirectSound()->DuplicateSoundBuffer(withVolume, &copy), DS_OK);
  // Silencing and moving the first buffer after the copy was made must not touch the copy, which
  // still gives 999 at full level from its own start.
  withVolume->SetVolume(-10000);
  withVolume->SetCurrentPosition(8);
  void* p = nullptr;
  DWORD n = 0;
  copy->Lock(0, 4, &p, &n, nullptr, nullptr, 0);
  static_cast<int16_t*>(p)[0] = 999;
  copy->Unlock(p, n, nullptr, 0);
  copy->Play(0, 0, 0);
  std::vector<int16_t> out = Pull(1);
  EXPECT_EQ(out[0], 999);
  EXPECT_EQ(PlayPosition(withVolume), 8u);
  copy->Release();
  withVolume->Release();
  plain->Release();

  // Notifications fire as the play position passes their offsets.
  IDirectSoundBuffer* b = MakeBuffer(DSBCAPS_CTRLPOSITIONNOTIFY, 1, 22050, 16, wavtest::Samples16(Ramp(100, 0, 1)));
  IDirectSoundNotify* positions = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&positions)), DS_OK);
  // These events reset themselves: a wait that succeeds clears the signal, so each one can be seen
  // only once per firing.
  HANDLE events[3] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr),
                      CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  // 100 mono frames are 200 bytes, so 199 is the last valid offset and 200 is refused below. The
  // third mark fires when the buffer stops.
  DSBPOSITIONNOTIFY marks[3] = {{49, events[0]}, {199, events[1]}, {DSBPN_OFFSETSTOP, events[2]}};
  ASSERT_EQ(positions->SetNotificationPositions(3, marks), DS_OK);
  DSBPOSITIONNOTIFY outside = {200, events[0]};
  // The refused call must leave the three marks set before it in force, as the waits below show.
  EXPECT_EQ(positions->SetNotificationPositions(1, &outside), DSERR_INVALIDPARAM);
  b->Play(0, 0, 0);
  Pull(24);
  EXPECT_EQ(WaitForSingleObject(events[0], 0), DWORD(WAIT_TIMEOUT));  // frame 24 holds bytes 48, 49
  Pull(1);
  EXPECT_EQ(WaitForSingleObject(events[0], 0), DWORD(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(events[1], 0), DWORD(WAIT_TIMEOUT));
  // 25 + 80 = 105 frames, past the end at 100, so both the last byte's mark and the stop mark
  // fire.
  Pull(80);
  EXPECT_EQ(WaitForSingleObject(events[1], 0), DWORD(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(events[2], 0), DWORD(WAIT_OBJECT_0));
  positions->Release();
  b->Release();
  // Closed only after the buffer whose marks name these events has been released.
  for (HANDLE e : events) CloseHandle(e);
}

// --- WAV reading ------------------------------------------------------------

TEST_F(SoundTest, WavFilesLoadOrFailCleanly) {
  using namespace wavtest;
  // Five bytes need a pad byte in the file, but the buffer must come out as 5 bytes, without the
  // pad.
  const Bytes data8 = {1, 2, 3, 4, 5};
  const Bytes data16 = Samples16({100, -100, 200, -200});
  // Some rows declare a size that differs from the real one. In "data past the form", the form
  // size of 4 + 24 + 8 + 4 counts "WAVE", the fmt chunk with its header, the data header and only
  // 4 of the 8 data bytes, so the data runs over the form's end.
  struct Row {
    const char* name;
    Bytes bytes;
    bool loads;
    DWORD size;  // data bytes when it loads
  } rows[] = {
      {"8-bit mono, odd data with pad", Riff({Chunk("fmt ", Fmt(1, 1, 11025, 8)), Chunk("data", data8)}), true, 5},
      {"16-bit stereo", Riff({Chunk("fmt ", Fmt(1, 2, 22050, 16)), Chunk("data", data16)}), true, 8},
      {"18-byte fmt", Riff({Chunk("fmt ", Fmt(1, 2, 44100, 16, -1, 0)), Chunk("data", data16)}), true, 8},
      {"odd chunk before fmt",
       Riff({Chunk("junk", Bytes{9, 9, 9}), Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", data16)}), true, 8},
      {"data before fmt", Riff({Chunk("data", data16), Chunk("fmt ", Fmt(1, 1, 8000, 16))}), true, 8},
      {"odd LIST of 3 bytes before data",
       Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("LIST", Bytes{'a', 'b', 'c'}), Chunk("data", data16)}), true, 8},
      {"odd LIST of 1 byte before fmt",
       Riff({Chunk("LIST", Bytes{7}), Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", data16)}), true, 8},
      {"non-PCM with extra bytes", Riff({Chunk("fmt ", Fmt(2, 1, 8000, 4, 256, 4, 4)), Chunk("data", data16)}), false, 0},
      {"fmt of 14 bytes", Riff({Chunk("fmt ", Bytes(14, 1)), Chunk("data", data16)}), false, 0},
      {"no data", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16))}), false, 0},
      {"empty data", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", Bytes())}), false, 0},
      {"data of 0xFFFFFFF0", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", data16, 0xFFFFFFF0)}), false, 0},
      {"data past the form",
       Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", data16)}, "WAVE", 4 + 24 + 8 + 4), false, 0},
      {"form past the file", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", data16)}, "WAVE", 1000), false, 0},
      {"not WAVE", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", data16)}, "AVI "), false, 0},
      {"zero channels", Riff({Chunk("fmt ", Fmt(1, 0, 8000, 16, 2)), Chunk("data", data16)}), false, 0},
      {"block alignment 3", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16, 3)), Chunk("data", data16)}), false, 0},
      {"12 bits", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 12, 2)), Chunk("data", data16)}), false, 0},
      {"99 Hz", Riff({Chunk("fmt ", Fmt(1, 1, 99, 16)), Chunk("data", data16)}), false, 0},
      {"100001 Hz", Riff({Chunk("fmt ", Fmt(1, 1, 100001, 16)), Chunk("data", data16)}), false, 0},
      {"truncated header", Bytes{'R', 'I', 'F', 'F', 4, 0}, false, 0},
      {"empty file", Bytes(), false, 0},
  };
  int serial = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = Write(("case" + std::to_string(serial++) + ".wav").c_str(), r.bytes);
    CSound* sound = nullptr;
    const HRESULT hr = g_soundDevice.CreateSound(&sound, path.c_str(), 0xE0, GUID_NULL, 1);
    // Success and a non-null sound have to go together: a refused file must leave the pointer
    // null.
    EXPECT_EQ(SUCCEEDED(hr), r.loads) << std::hex << hr;
    EXPECT_EQ(sound != nullptr, r.loads);
    if (sound != nullptr) {
      DSBCAPS caps = {};
      sound->GetBuffer(0)->GetCaps(&caps);
      EXPECT_EQ(caps.dwBufferBytes, r.size);
      delete sound;
    }
  }

  // A non-PCM format keeps its extra bytes; the buffer refuses the format.
  const std::string adpcm = Write("adpcm.wav", Riff({Chunk("fmt ", Fmt(2, 1, 8000, 4, 256, 4, 4)), Chunk("data", data16)}));
  WaveFile wave;
  ASSERT_EQ(wave.Open(adpcm.c_str(), nullptr, WaveFile::kRead), 0);
  ASSERT_EQ(wave.GetFormat()->cbSize, 4);
  // The extra bytes sit directly after the WAVEFORMATEX, so the format's memory has to hold cbSize
  // bytes more than the structure itself.
  const uint8_t* extra = reinterpret_cast<const uint8_t*>(wave.GetFormat() + 1);
  EXPECT_EQ(extra[0], 0xA0);
  EXPECT_EQ(extra[3], 0xA3);
  CSound* sound = nullptr;
  // The reader accepted this file above, so the error here is the buffer's. A missing file gives
  // E_FAIL. With a count of 0, the same file gives E_INVALIDARG instead of the format error, so
  // the arguments are checked before the format.
  EXPECT_EQ(g_soundDevice.CreateSound(&sound, adpcm.c_str(), 0, GUID_NULL, 1), DSERR_BADFORMAT);
  EXPECT_EQ(g_soundDevice.CreateSound(&sound, (dir_ + "/missing.wav").c_str(), 0, GUID_NULL, 1), E_FAIL);
  EXPECT_EQ(g_soundDevice.CreateSound(&sound, adpcm.c_str(), 0, GUID_NULL, 0), E_INVALIDARG);
  EXPECT_EQ(g_soundDevice.CreateSound(nullptr, adpcm.c_str(), 0, GUID_NULL, 1), E_INVALIDARG);
}

// Every chunk the reader does not use is passed by its declared size and
// the pad byte of an odd size, whatever its id (even "RIFF" and "LIST",
// which may be too small to be forms) and whatever its bytes.
TEST_F(SoundTest, WavReaderSkipsUnusedChunksBySizeAndPad) {
  using namespace wavtest;
  const Bytes data = Samples16({0x0102, 0x0304, 0x0506});
  const Bytes fmt = Chunk("fmt ", Fmt(1, 2, 11025, 16));
  // In the row with the lookalike header, the junk chunk holds "data" and a size of 2. A reader
  // that searched for the id instead of stepping over whole chunks would stop there and report 2
  // bytes, not 6.
  struct Row {
    const char* name;
    std::vector<Bytes> chunks;
  } rows[] = {
      {"LIST of 3 between fmt and data", {fmt, Chunk("LIST", Bytes{'a', 'b', 'c'}), Chunk("data", data)}},
      {"LIST INFO of 13", {fmt, Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 1, 0, 0, 0, 'x'}), Chunk("data", data)}},
      {"RIFF-named chunk of 1", {fmt, Chunk("RIFF", Bytes{0}), Chunk("data", data)}},
      {"odd chunk whose bytes look like a data header",
       {fmt, Chunk("junk", Bytes{'d', 'a', 't', 'a', 2, 0, 0, 0, 9}), Chunk("data", data)}},
      {"two odd chunks before fmt", {Chunk("bext", Bytes{1}), Chunk("LIST", Bytes{1, 2, 3, 4, 5}), fmt, Chunk("data", data)}},
  };
  int serial = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = Write(("skip" + std::to_string(serial++) + ".wav").c_str(), Riff(r.chunks));
    WaveFile wave;
    ASSERT_EQ(wave.Open(path.c_str(), nullptr, WaveFile::kRead), 0);
    EXPECT_EQ(wave.GetFormat()->nChannels, 2);
    EXPECT_EQ(wave.GetFormat()->nSamplesPerSec, 11025u);
    EXPECT_EQ(wave.GetSize(), 6u);
    BYTE got[8] = {};
    DWORD read = 0;
    ASSERT_EQ(wave.Read(got, sizeof(got), &read), 0);
    // The samples are stored low byte first, so 0x0102 reads as 2, 1. Eight bytes were asked for
    // and only the chunk's six are returned.
    EXPECT_EQ(Bytes(got, got + read), (Bytes{2, 1, 4, 3, 6, 5}));
  }
}

TEST_F(SoundTest, WavReaderRefusesFormatBlocksThatDoNotHoldTogether) {
  using namespace wavtest;
  const Bytes data16 = Samples16({100, -100, 200, -200});
  // fmt with its byte rate (bytes 8-11) replaced
  auto withByteRate = [](Bytes fmt, uint32_t rate) {
    for (int i = 0; i < 4; ++i) fmt[8 + i] = uint8_t(rate >> (8 * i));
    return fmt;
  };
  // For PCM the fields must agree: block size is channels x bits / 8 and byte rate is sample rate
  // x block size, so 8000 Hz 16-bit mono needs 16000 and 15999 is refused. A non-PCM block size
  // belongs to its codec, so 256 passes there, but a block size or rate of 0 is still refused.
  struct Row {
    const char* name;
    Bytes fmt;
    HRESULT open;
  } rows[] = {
      {"PCM 16-bit stereo 22050 Hz", Fmt(1, 2, 22050, 16), DS_OK},
      {"PCM 8-bit mono 11025 Hz", Fmt(1, 1, 11025, 8), DS_OK},
      {"block alignment 0", Fmt(1, 1, 8000, 16, 0), E_FAIL},
      {"block alignment 4 for 16-bit mono", Fmt(1, 1, 8000, 16, 4), E_FAIL},
      {"no channels", Fmt(1, 0, 8000, 16, 2), E_FAIL},
      {"three channels", Fmt(1, 3, 8000, 16), E_FAIL},
      {"24 bits", Fmt(1, 1, 8000, 24), E_FAIL},
      {"rate 0", Fmt(1, 1, 0, 16), E_FAIL},
      {"byte rate 15999 for 8000 Hz 16-bit mono", withByteRate(Fmt(1, 1, 8000, 16), 15999), E_FAIL},
      {"byte rate 0", withByteRate(Fmt(1, 2, 22050, 16), 0), E_FAIL},
      {"non-PCM, its codec's block", Fmt(2, 1, 8000, 4, 256, 4, 4), DS_OK},
      {"non-PCM, block alignment 0", Fmt(2, 1, 8000, 4, 0, 4, 4), E_FAIL},
      {"non-PCM, rate 0", Fmt(2, 1, 0, 4, 256, 4, 4), E_FAIL},
  };
  int serial = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path =
        Write(("format" + std::to_string(serial++) + ".wav").c_str(), Riff({Chunk("fmt ", r.fmt), Chunk("data", data16)}));
    WaveFile wave;
    EXPECT_EQ(wave.Open(path.c_str(), nullptr, WaveFile::kRead), r.open);
    // A refused file must leave no format behind, so callers can test the pointer.
    EXPECT_EQ(wave.GetFormat() != nullptr, r.open == DS_OK);
    if (r.open == DS_OK) continue;
    // every sound made from the file fails with the reader's error
    CSound* sound = nullptr;
    EXPECT_EQ(g_soundDevice.CreateSound(&sound, path.c_str(), 0xA0, GUID_NULL, 1), E_FAIL);
    EXPECT_EQ(sound, nullptr);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CStreamingSound* stream = nullptr;
    EXPECT_EQ(g_soundDevice.CreateStreaming(&stream, path.c_str(), 0, GUID_NULL, 4, 400, event), E_FAIL);
    EXPECT_EQ(stream, nullptr);
    CloseHandle(event);
  }
}

TEST_F(SoundTest, WavPathsResolveLikeWindowsAndResourcesAnswerWhenRegistered) {
  std::filesystem::create_directories(dir_ + "/Sound");
  Write("Sound/Click.WAV", wavtest::Pcm16(1, 22050, {1, 2, 3}));
  // Wrong case in both folder and file name, joined by two backslashes; all of it must resolve to
  // Sound/Click.WAV.
  const std::string windowsPath = dir_ + "/sound\\\\click.wav";
  CSound* sound = nullptr;
  ASSERT_EQ(g_soundDevice.CreateSound(&sound, windowsPath.c_str(), 0, GUID_NULL, 1), DS_OK);
  delete sound;

  // With no such file and nothing registered yet, the name fails. After registration the same call
  // finds "BEEP" without regard to case.
  EXPECT_EQ(g_soundDevice.CreateSound(&sound, "beep", 0, GUID_NULL, 1), E_FAIL);
  const Bytes beep = wavtest::Pcm16(1, 22050, {7, 8});
  platform::RegisterResource("BEEP", "WAV", beep.data(), beep.size());
  ASSERT_EQ(g_soundDevice.CreateSound(&sound, "beep", 0, GUID_NULL, 1), DS_OK);
  sound->Play(0, 0, -1);
  // A mono sample goes to both sides, so 7 and 8 each appear twice.
  EXPECT_EQ(Pull(2), (std::vector<int16_t>{7, 7, 8, 8}));
  delete sound;
}

TEST_F(SoundTest, WavWriterRoundTrips) {
  WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
  const std::vector<int16_t> samples = Ramp(301, -1500, 10);
  const std::string path = dir_ + "/tone.wav";
  {
    WaveFile writer;
    ASSERT_EQ(writer.Open(path.c_str(), &format, WaveFile::kWrite), 0);
    UINT wrote = 0;
    const Bytes bytes = wavtest::Samples16(samples);
    // 301 values are 602 bytes; leaving out the last value writes 600, which is 150 stereo frames.
    ASSERT_EQ(writer.Write(UINT(bytes.size()) - 2, bytes.data(), &wrote), 0);  // an odd number of frames
    EXPECT_EQ(wrote, bytes.size() - 2);
    // The file is closed before the reader opens it, so the size of 600 read below comes from a
    // finished file.
    ASSERT_EQ(writer.Close(), 0);
  }
  WaveFile reader;
  ASSERT_EQ(reader.Open(path.c_str(), nullptr, WaveFile::kRead), 0);
  EXPECT_EQ(reader.GetSize(), 600u);
  EXPECT_EQ(reader.GetFormat()->nSamplesPerSec, 22050u);
  std::vector<int16_t> back(300);
  DWORD read = 0;
  // Asks for far more than the file has. Read stops at the end of the data chunk, and its 600
  // bytes are exactly what back can hold.
  ASSERT_EQ(reader.Read(reinterpret_cast<BYTE*>(back.data()), 10000, &read), 0);
  EXPECT_EQ(read, 600u);
  EXPECT_EQ(back, std::vector<int16_t>(samples.begin(), samples.begin() + 300));
  // Reading at the end is no error: it succeeds with a count of 0.
  EXPECT_EQ(reader.Read(reinterpret_cast<BYTE*>(back.data()), 2, &read), 0);
  EXPECT_EQ(read, 0u);  // nothing past the data chunk
}

// --- sounds -----------------------------------------------------------------

TEST_F(SoundTest, SoundPlayRewindsAPlayingSoundRatherThanDoublingIt) {
  const std::string path = Write("s.wav", wavtest::Pcm16(1, 22050, Ramp(100, 1, 1)));
  CSound* one = nullptr;
  ASSERT_EQ(g_soundDevice.CreateSound(&one, path.c_str(), 0xE0, GUID_NULL, 1), DS_OK);
  ASSERT_EQ(one->Play(0, 0, -1), DS_OK);
  Pull(30);
  EXPECT_EQ(PlayPosition(one->GetBuffer(0)), 60u);
  // With one buffer, -1 can only pick the one that is playing, so it goes from byte 60 back to 0
  // and plays on.
  ASSERT_EQ(one->Play(0, 0, -1), DS_OK);
  EXPECT_TRUE(one->IsPlaying(-1));
  EXPECT_EQ(PlayPosition(one->GetBuffer(0)), 0u);
  one->Stop(-1);
  EXPECT_FALSE(one->IsPlaying(-1));

  CSound* three = nullptr;
  ASSERT_EQ(g_soundDevice.CreateSound(&three, path.c_str(), 0xE0, GUID_NULL, 3), DS_OK);
  three->Play(0, 0, -1);
  Pull(10);
  // Asked again while it plays: the idle buffer chosen is only rewound,
  // and the first plays on.
  three->Play(0, 0, -1);
  EXPECT_EQ(three->CountPlaying(), 1);
  EXPECT_EQ(PlayPosition(three->GetBuffer(0)), 20u);
  EXPECT_EQ(PlayPosition(three->GetBuffer(1)), 0u);
  // A buffer asked for by its index starts while the others play.
  three->Play(0, 0, 1);
  three->Play(0, 0, 2);
  EXPECT_EQ(three->CountPlaying(), 3);
  CSound::SetRandom([] { return 4; });  // all busy: 4 % 3 picks buffer 1, which restarts
  Pull(5);
  three->Play(0, 0, -1);
  EXPECT_EQ(PlayPosition(three->GetBuffer(1)), 0u);
  // Buffer 0 was at frame 10 and has played 5 more: 15 x 2 = 30 bytes. The restart of buffer 1
  // does not disturb it.
  EXPECT_EQ(PlayPosition(three->GetBuffer(0)), 30u);

  // Levels from a linear volume.
  struct Row {
    float volume;
    LONG level;
  } rows[] = {{1.0f, 0}, {0.5f, -602}, {0.001f, -10000}, {0.0f, -10000}, {0.1f, -2000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.volume);
    EXPECT_EQ(three->SetVolume(r.volume, -1), DS_OK);
    LONG level = 1;
    // Reads the last of the three buffers to show that index -1 set more than the first.
    three->GetBuffer(2)->GetVolume(&level);
    EXPECT_EQ(level, r.level);
  }
  EXPECT_EQ(three->SetVolume(1.5f, -1), DSERR_INVALIDPARAM);
  // Three buffers have indexes 0 to 2, so 3 is refused.
  EXPECT_EQ(three->SetPan(-10000, 3), E_INVALIDARG);
  delete one;
  delete three;
}

TEST_F(SoundTest, SoundLostBufferIsRestoredAndRefilledOrFailsBounded) {
  // With the virtual clock, sleeping moves timeGetTime forward by the exact amount, so the elapsed
  // times below can be compared for equality.
  platform::ClockSetVirtual(true);
  const std::string path = Write("lost.wav", wavtest::Pcm16(1, 22050, {11, 22, 33}));
  CSound* sound = nullptr;
  ASSERT_EQ(g_soundDevice.CreateSound(&sound, path.c_str(), 0, GUID_NULL, 1), DS_OK);
  // The first two attempts to restore answer "still lost" and the next succeeds, which makes two
  // sleeps of 10 ms.
  const HRESULT twice[] = {DSERR_BUFFERLOST, DSERR_BUFFERLOST};
  platform::SoundLoseBuffer(sound->GetBuffer(0), twice, 2);
  const DWORD before = timeGetTime();
  ASSERT_EQ(sound->Play(0, 0, -1), DS_OK);
  EXPECT_EQ(timeGetTime() - before, 20u);  // slept 10 ms per "still lost"
  // A restored buffer has lost its contents, so hearing the samples shows they were loaded again
  // before playing.
  EXPECT_EQ(Pull(3), (std::vector<int16_t>{11, 11, 22, 22, 33, 33}));

  struct Row {
    // While the answer stays "still lost", Play gives up after 500 ms, or 50 sleeps of 10 ms; the
    // 60 answers queued below are enough to outlast that. Another error ends the attempt at once,
    // with no sleep. Either way Play returns the last answer and nothing plays.
    HRESULT answer;
    DWORD sleptMs;
  } rows[] = {{DSERR_BUFFERLOST, 500}, {DSERR_GENERIC, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer);
    std::vector<HRESULT> forever(60, r.answer);
    platform::SoundLoseBuffer(sound->GetBuffer(0), forever.data(), int(forever.size()));
    const DWORD start = timeGetTime();
    EXPECT_EQ(sound->Play(0, 0, -1), r.answer);
    EXPECT_EQ(timeGetTime() - start, r.sleptMs);
    EXPECT_FALSE(sound->IsPlaying(-1));
  }
  delete sound;
  // The clock setting is shared by the whole process, so real time is put back for later tests.
  platform::ClockSetVirtual(false);
}

TEST_F(SoundTest, SoundNeedsAnOpenDevice) {
  const std::string path = Write("a.wav", wavtest::Pcm16(1, 22050, {1}));
  // TearDown releases the device again, so a second Release has to be harmless.
  g_soundDevice.Release();
  CSound* sound = nullptr;
  EXPECT_EQ(g_soundDevice.CreateSound(&sound, path.c_str(), 0, GUID_NULL, 1), CO_E_NOTINITIALIZED);
  EXPECT_EQ(sound, nullptr);
}

TEST_F(SoundTest, StreamingSoundRefillsBlocksUntilTheWaveHasPlayed) {
  // Values run from 1 to 1 + 1999 x 3 = 5998. None is 0 and none repeats, so silence or an old
  // block played twice would show.
  const std::vector<int16_t> samples = Ramp(2 * 1000, 1, 3);  // 1000 stereo frames
  const std::string path = Write("long.wav", wavtest::Pcm16(2, 22050, samples));
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  CStreamingSound* stream = nullptr;
  const DWORD block = 100 * 4;  // 100 frames
  // Four blocks of 100 frames hold 400 of the wave's 1000 frames, so the wave cannot be heard
  // whole unless blocks are refilled while it plays.
  ASSERT_EQ(g_soundDevice.CreateStreaming(&stream, path.c_str(), 0, GUID_NULL, 4, block, event), 0);
  // The buffer has to loop because the blocks are refilled in a ring; the stream itself must stop
  // once the wave is over.
  ASSERT_EQ(stream->Play(0, DSBPLAY_LOOPING, 0), DS_OK);
  std::vector<int16_t> heard;
  // At most 20 pulls, or 2000 frames, twice the wave's length: a stream that never stops fails the
  // check below instead of hanging the test.
  for (int i = 0; i < 20 && stream->IsPlaying(-1); ++i) {
    const std::vector<int16_t> out = Pull(100);
    heard.insert(heard.end(), out.begin(), out.end());
    // Each pull is one block long, and the refill comes right after it, before the play position
    // can come round to that block again.
    if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) stream->HandleWaveStreamNotification(false);
  }
  EXPECT_FALSE(stream->IsPlaying(-1));
  ASSERT_GE(heard.size(), samples.size());
  EXPECT_EQ(std::vector<int16_t>(heard.begin(), heard.begin() + samples.size()), samples);
  for (size_t i = samples.size(); i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << i;
  // The stream was given this event for its notifications, so it is deleted before the event is
  // closed.
  delete stream;
  CloseHandle(event);
}

TEST(SoundDevice, SmokeSdlDummyDeviceAdvancesThePlayPosition) {
  // Chosen before the device is opened, so the audio device asks for the frames and time passes
  // without Pull.
  platform::MixerUsePull(false);
  CSoundDevice device;
  ASSERT_EQ(device.Initialize(nullptr, DSSCL_PRIORITY, 2, 22050, 16), DS_OK);
  WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  // 88200 bytes are two seconds of 16-bit mono. The contents are never written, since only the
  // position matters here.
  DSBUFFERDESC desc = {sizeof(DSBUFFERDESC), 0, 44100 * 2, 0, &format, GUID_NULL};
  IDirectSoundBuffer* buffer = nullptr;
  ASSERT_EQ(device.GetDirectSound()->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
  buffer->Play(0, 0, DSBPLAY_LOOPING);
  DWORD play = 0, write = 0;
  // Polls for at most 200 x 10 ms = 2 s and stops as soon as the position has moved.
  for (int i = 0; i < 200 && play == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    buffer->GetCurrentPosition(&play, &write);
  }
  EXPECT_GT(play, 0u);
  buffer->Release();
  device.Release();
  // Puts the shared mixer back in the mode the other tests work in.
  platform::MixerUsePull(true);
}

}  // namespace

// The "MULTIMEDIA" library over the sound stand-in (its mixer pulled
// directly): volume levels and their fractions, loading effects by the
// upper-cased name then under "wav\sfx\", the click's flags, playing,
// stopping and querying effects, music tracks, and the shutdown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "frontend/multimedia_functions.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "platform/dsound/mixer.h"
#include "media/mp3_player.h"
#include "media/sound.h"

namespace {

// A 16-bit mono PCM file of n samples at 8000 Hz.
void WriteWav(const std::string& path, uint32_t samples) {
  std::vector<uint8_t> b;
  // RIFF numbers are little-endian, so the lowest byte goes first whatever the host's byte order.
  auto u32 = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto u16 = [&b](uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk, 8 for
  // the data chunk's header, then 2 bytes a sample. Ten samples give 56.
  u32(36 + 2 * samples);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // The format chunk's 16 bytes: PCM, one channel, 8000 samples a second, 16000 bytes a second, 2
  // bytes a frame, 16 bits a sample.
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(2 * samples);
  for (uint32_t i = 0; i < samples; ++i) u16(i * 100);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

class MultimediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MixerUsePull(true);
    ASSERT_EQ(g_soundDevice.Initialize(nullptr, DSSCL_PRIORITY, 2, 22050, 16), DS_OK);
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
    // Relative paths land in the temporary folder because in_ is constructed before SetUp runs.
    // The mixed case of "Wav/SFX" and "Bell.wav" makes the loader find files whose case differs
    // from the name it asks for.
    std::filesystem::create_directories("Wav/SFX");
    std::filesystem::create_directories("sound");
    // The lengths differ so that the buffer size tells which file was loaded: 20, 40 or 60 bytes.
    WriteWav("Bell.wav", 10);
    WriteWav("Wav/SFX/horn.wav", 20);
    WriteWav("sound/click.wav", 30);
    ASSERT_EQ(h.Load(".var \"NAME\" text 1\n.page \"P\"\nSTOP\n"), 0) << h.lastError;
    name_ = h.vm().FindVariable("NAME");
    h.vm().SetVariableRegister(0, name_, 0);
  }
  void TearDown() override {
    // The effects go before the device they were made on. The levels outlive the fixture, so
    // functions 1 to 4 put them back to 10, the value the level test starts from.
    MultimediaShutdown();
    for (int f = 1; f <= 4; ++f) Call(f, nullptr, 10);
    g_soundDevice.Release();
  }
  // The name travels in variable register 0 and the numbers in registers 1 and 2. Queries answer
  // in register 1, so r1 also serves as a marker that shows whether an answer was written.
  void Call(int32_t function, const char* name, float r1 = 0.0f, float r2 = 0.0f) {
    name_->SetText(name != nullptr ? name : "", 0);
    h.vm().SetRegister(1, r1);
    h.vm().SetRegister(2, r2);
    EXPECT_EQ(MultimediaFunctions(h.vm(), function), 0);
  }
  static LONG Volume(CSound* sound) {
    // DirectSound volumes run from -10000 to 0, so a leftover 1 cannot be mistaken for a level
    // that was read.
    LONG v = 1;
    sound->GetBuffer(0)->GetVolume(&v);
    return v;
  }
  static DWORD Frequency(CSound* sound) {
    DWORD f = 0;
    sound->GetBuffer(0)->GetFrequency(&f);
    return f;
  }
  static DWORD Bytes(CSound* sound) {
    DSBCAPS caps = {};
    // DirectSound requires the structure's size to be filled in before GetCaps.
    caps.dwSize = sizeof caps;
    sound->GetBuffer(0)->GetCaps(&caps);
    return caps.dwBufferBytes;
  }

  FrontEndHarness h;
  CMenuVariable* name_ = nullptr;
  // Declared before in_, which takes its path: members are constructed in this order and destroyed
  // in reverse.
  TempDirectory temp_;
  // The program names its sounds as the game's data folder holds them.
  CurrentFolder in_{temp_.Path()};
  std::string dir_;
};

TEST_F(MultimediaTest, EffectsLoadByUpperCasedNameThenUnderTheEffectsFolder) {
  struct Row {
    const char* name;
    const char* found;  // the name the effect is listed under, null when none
    DWORD bytes;
  } rows[] = {
      {"bell.wav", "BELL.WAV", 20},
      {"BeLL.WaV", "BELL.WAV", 20},  // the same effect: still one record
      {"horn.wav", "HORN.WAV", 40},  // only under wav\sfx\ .
      {"sound\\\\click.wav", "SOUND\\\\CLICK.WAV", 60},
      {"none.wav", nullptr, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Call(33, r.name);
    // Lookup ignores letter case as loading does, so the name as given and the upper-cased one
    // must lead to the same record.
    CSound* sound = MultimediaFindEffect(r.name);
    if (r.found == nullptr) {
      EXPECT_EQ(sound, nullptr);
      continue;
    }
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(MultimediaFindEffect(r.found), sound);
    EXPECT_EQ(Bytes(sound), r.bytes);
  }
  CSound* bell = MultimediaFindEffect("bell.wav");
  // An equal pointer shows that loading again under another spelling kept the existing sound
  // instead of replacing it.
  Call(33, "BELL.wav");
  EXPECT_EQ(MultimediaFindEffect("bell.wav"), bell);
  // The click is made without frequency or volume control.
  DSBCAPS caps = {};
  caps.dwSize = sizeof caps;
  MultimediaFindEffect("sound\\\\click.wav")->GetBuffer(0)->GetCaps(&caps);
  // 0xA0 joins the DirectSound flags for frequency control, 0x20, and volume control, 0x80.
  EXPECT_EQ(caps.dwFlags & 0xA0, 0u);
  bell->GetBuffer(0)->GetCaps(&caps);
  EXPECT_EQ(caps.dwFlags & 0xA0, 0xA0u);
}

TEST_F(MultimediaTest, LevelsGiveEffectsTheirFractionOfFullVolume) {
  Call(33, "bell.wav");
  CSound* bell = MultimediaFindEffect("bell.wav");
  ASSERT_NE(bell, nullptr);
  // The rows run in order and each starts from the levels the last one left. The fraction is
  // master / 10 x effects / 10: 5 and 4 give 0.2, and log10(0.2) x 2000 = -1397.9, cut to -1397.
  // Values are cut to whole levels, so 4.9 is stored as 4, and those outside 0 to 10 change
  // nothing. A zero fraction has no logarithm and gets the minimum, -10000.
  struct Row {
    int32_t function;
    float value;
    int32_t master, effects;
    LONG level;  // hundredths of a decibel: trunc(log10(fraction) x 2000)
  } rows[] = {
      {1, 5, 5, 10, -602},    // 0.5
      {2, 11, 5, 10, -602},   // refused
      {2, -1, 5, 10, -602},   // refused
      {2, 4.9f, 5, 4, -1397},  // 0.2
      {3, 2, 5, 4, -1397},    // music only
      {1, 0, 0, 4, -10000},   // silent
      {1, 10, 10, 4, -795},   // 0.4
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.function) + " " + std::to_string(r.value));
    Call(r.function, nullptr, r.value);
    EXPECT_EQ(MultimediaGetLevel(0), r.master);
    EXPECT_EQ(MultimediaGetLevel(1), r.effects);
    EXPECT_EQ(Volume(bell), r.level);
  }
  // Function n sets level n - 1, so the 2 given to function 3 in the rows is read back here.
  EXPECT_EQ(MultimediaGetLevel(2), 2);
  Call(4, nullptr, 3);
  EXPECT_EQ(MultimediaGetLevel(3), 3);
}

TEST_F(MultimediaTest, EffectsPlayStopAndAnswer) {
  Call(33, "bell.wav");
  Call(33, "sound\\\\click.wav");
  CSound* bell = MultimediaFindEffect("bell.wav");
  const DWORD original = Frequency(bell);
  EXPECT_EQ(original, 8000u);
  Call(30, "bell.wav", 2);  // neither once nor looping: nothing
  EXPECT_FALSE(bell->IsPlaying(-1));
  Call(30, "bell.wav", 1);
  EXPECT_TRUE(bell->IsPlaying(-1));
  // Register 1 goes in as 7, so 1, 0 and an untouched 7 tell playing, stopped and unknown apart.
  Call(35, "bell.wav", 7);
  EXPECT_EQ(h.vm().GetRegister(1), 1.0f);
  Call(35, "nothing.wav", 7);
  EXPECT_EQ(h.vm().GetRegister(1), 7.0f) << "an unknown effect leaves register 1";
  Call(31, "bell.wav");
  EXPECT_FALSE(bell->IsPlaying(-1));
  Call(35, "BELL.WAV", 7);
  EXPECT_EQ(h.vm().GetRegister(1), 0.0f);

  // Function 34 takes its frequency from register 2, while 36 below takes it from register 1.
  Call(34, "bell.wav", 1, 11025);
  EXPECT_EQ(Frequency(bell), 11025u);
  Call(30, "bell.wav", 0);
  EXPECT_EQ(Frequency(bell), original) << "30 plays at the stored frequency";
  Call(36, "bell.wav", 16000);
  EXPECT_EQ(Frequency(bell), 16000u);
  Call(30, "sound\\\\click.wav", 1);  // its buffers refuse the frequency; it still plays
  EXPECT_TRUE(SoundEffectIsPlaying("sound\\\\click.wav"));
  // Function 32 needs no name and stops both effects.
  Call(32, nullptr);
  EXPECT_FALSE(SoundEffectIsPlaying("sound\\\\click.wav"));
  EXPECT_FALSE(SoundEffectIsPlaying("bell.wav"));

  const uint32_t fast = 12000;
  // The frequency is passed by pointer; the null further down brings back the stored 8000.
  SoundEffectControl("bell.wav", true, &fast);
  EXPECT_EQ(Frequency(bell), 12000u);
  EXPECT_TRUE(SoundEffectIsPlaying("bell.wav"));
  // Despite its name, this call ends the playing of the effect.
  SoundEffectQuery("bell.wav");
  EXPECT_FALSE(SoundEffectIsPlaying("bell.wav"));
  SoundEffectControl("bell.wav", false, nullptr);
  EXPECT_EQ(Frequency(bell), 8000u);

  // The records are gone after this, so bell must not be used any more. TearDown shuts down a
  // second time, which has to work with nothing loaded.
  MultimediaShutdown();
  EXPECT_EQ(MultimediaFindEffect("bell.wav"), nullptr);
  Call(30, "bell.wav", 0);  // nothing left to play
}

TEST_F(MultimediaTest, TracksAreFoundByTheirFileName) {
  const std::string track = std::string(SOUND_FIXTURES) + "/tone22050s.mp3";
  Call(14, track.c_str());
  Call(14, track.c_str());  // duplicates are kept
  MP3Player* player = MultimediaFindTrack(track.c_str());
  ASSERT_NE(player, nullptr);
  // A track that is loaded but not started answers 0 over the 9 put in; an unknown one further
  // down leaves its 9.
  Call(38, track.c_str(), 9);
  EXPECT_EQ(h.vm().GetRegister(1), 0.0f);
  Call(10, track.c_str(), 3);  // neither once nor looping
  EXPECT_FALSE(player->IsLooping());
  Call(10, track.c_str(), 1);
  EXPECT_TRUE(player->IsLooping());
  Call(38, "unknown.mp3", 9);
  EXPECT_EQ(h.vm().GetRegister(1), 9.0f);
  // From here to the update the test checks only that each call returns 0, not what it does to the
  // track.
  Call(11, track.c_str());
  Call(12, track.c_str());
  Call(13, track.c_str());
  Call(37, track.c_str(), 1.5f);
  Call(20, "x");
  MultimediaUpdate();
  MultimediaShutdown();
  EXPECT_EQ(MultimediaFindTrack(track.c_str()), nullptr);
}

}  // namespace

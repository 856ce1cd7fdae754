// The channel manager opened on the pulled mixer: inert while closed, the
// pan law, ramps, delayed plays, banks from lists, stream levels, and the
// stereo placement quadrants with a fake camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dsound/mixer.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "media/audio_channels.h"
#include "tests/media/wav_bytes.h"

namespace {

class FakeCamera : public AudioCamera {
 public:
  Vector at{0, 0, 0}, right{1, 0, 0};
  float fov = 0.5f;
  Vector GetCameraAt() override { return at; }
  Vector GetCameraRight() override { return right; }
  float GetFieldOfView() override { return fov; }
};

BOOL IgnorePost(HWND, UINT, WPARAM, LPARAM) { return TRUE; }

class AudioChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MixerUsePull(true);
    platform::MixerSetRate(22050);
    platform::MediaSetPostMessage(IgnorePost);
    channels = std::make_unique<AudioChannels>();
  }
  void TearDown() override {
    channels.reset();
    platform::MediaSetPostMessage(nullptr);
  }
  void OpenWithBank() {
    ASSERT_TRUE(channels->Open());
    ASSERT_TRUE(dir.Write("audio/Click.wav", Text(wavtest::Pcm16(1, 22050, std::vector<int16_t>(2205, 1000)))));
    ASSERT_TRUE(dir.Write("audio/bell.wav", Text(wavtest::Pcm16(2, 11025, std::vector<int16_t>(2000, -500)))));
    ASSERT_TRUE(dir.Write("lists/effects.txt", "click.wav\r\nblank\n\nBELL.WAV"));
    ASSERT_TRUE(channels->LoadSoundList("LISTS\\effects.txt", false));
  }
  static std::string Text(const wavtest::Bytes& b) { return std::string(b.begin(), b.end()); }
  static std::vector<int16_t> Pull(uint32_t frames) {
    std::vector<int16_t> out(2 * frames);
    platform::MixerPull(out.data(), frames);
    return out;
  }
  TempDirectory dir;
  // Sound lists and their sounds are the game's names in its data folder.
  CurrentFolder in{dir.Path()};
  std::unique_ptr<AudioChannels> channels;
};

TEST_F(AudioChannelsTest, AudioChannelsClosedDoNothing) {
  EXPECT_FALSE(channels->IsOpen());
  EXPECT_FALSE(channels->PlayNow(0, 1.0f, 0.0f, 0, 0));
  EXPECT_FALSE(channels->PlayDelayed(0, 1.0f, 1.0f, 0.0f, 0, 0));
  EXPECT_FALSE(channels->PlayFile("x.mp3", 1.0f, 0.0f, 0));
  EXPECT_FALSE(channels->StartRamp(0, AudioChannels::kNoChannel, 1.0f, 1.0f, false));
  channels->SetChannelLevels(0, 0.5f, 0.0f);
  channels->Update(1.0f);
  EXPECT_EQ(channels->GetLevels(0).left, 0.0f);
  EXPECT_EQ(channels->GetPlayer(0), nullptr);
  EXPECT_TRUE(channels->IsChannelFree(0));
}

TEST_F(AudioChannelsTest, AudioChannelsPanLaw) {
  ASSERT_TRUE(channels->Open());
  struct Row {
    int32_t channel;
    float volume, pan, left, right;
  } rows[] = {
      {0, 0.8f, -0.5f, 0.8f, 0.4f}, {1, 0.8f, 0.5f, 0.4f, 0.8f}, {2, 0.6f, 0.0f, 0.6f, 0.6f},
      {3, 1.0f, -1.0f, 1.0f, 0.0f}, {4, 1.0f, 1.0f, 0.0f, 1.0f},
      // Out of range: nothing changes.
      {5, 1.5f, 0.0f, 0.0f, 0.0f},  {6, 0.5f, -1.5f, 0.0f, 0.0f}, {48, 0.5f, 0.0f, 0.0f, 0.0f},
      {-1, 0.5f, 0.0f, 0.0f, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.channel);
    channels->SetChannelLevels(row.channel, row.volume, row.pan);
    if (row.channel < 0 || row.channel >= AudioChannels::kChannels) continue;
    EXPECT_FLOAT_EQ(channels->GetLevels(row.channel).left, row.left);
    EXPECT_FLOAT_EQ(channels->GetLevels(row.channel).right, row.right);
  }
  // trunc((1 - v^0.15) x -5000), worked out by hand: 0.5^0.15 = 0.901250,
  // 0.25^0.15 = 0.812252, 0.1^0.15 = 0.707946, 0.01^0.15 = 0.501187,
  // 0.9^0.15 = 0.984320.
  struct CurveRow {
    float volume;
    LONG level;
  } curve[] = {{1.0f, 0}, {0.0f, -5000}, {0.5f, -493}, {0.25f, -938}, {0.1f, -1460}, {0.01f, -2494}, {0.9f, -78}};
  for (const CurveRow& row : curve) {
    SCOPED_TRACE(row.volume);
    EXPECT_EQ(AudioChannels::VolumeCurve(row.volume), row.level);
  }
}

TEST_F(AudioChannelsTest, AudioChannelsRamps) {
  ASSERT_TRUE(channels->Open());
  channels->SetChannelLevels(0, 0.2f, 0.0f);
  ASSERT_TRUE(channels->StartRamp(0, AudioChannels::kNoChannel, 1.0f, 2.0f, true));
  const AudioChannels::Ramp& ramp = channels->GetRamp(AudioChannels::kRampSlots - 1);
  EXPECT_TRUE(ramp.active);
  EXPECT_FLOAT_EQ(ramp.rateA, 0.4f);
  EXPECT_EQ(ramp.rateB, 0.0f);
  channels->Update(1.0f);
  EXPECT_FLOAT_EQ(channels->GetLevels(0).left, 0.6f);
  EXPECT_TRUE(ramp.active);
  channels->Update(1.0f);
  EXPECT_FLOAT_EQ(channels->GetLevels(0).right, 1.0f);
  EXPECT_FALSE(ramp.active);

  // A slow ramp still moves at 0.01 a second; a lopsided channel keeps its
  // balance as it ramps; the same pair reuses its slot.
  channels->SetChannelLevels(1, 0.5f, -0.5f);  // left 0.5, right 0.25
  channels->SetChannelLevels(2, 0.0f, 0.0f);
  ASSERT_TRUE(channels->StartRamp(1, 2, 0.501f, 1.0f, false));
  ASSERT_TRUE(channels->StartRamp(1, 2, 0.501f, 1.0f, false));
  EXPECT_FLOAT_EQ(ramp.rateA, 0.01f);
  EXPECT_FLOAT_EQ(ramp.balanceA, -0.5f);
  EXPECT_FLOAT_EQ(ramp.rateB, 0.501f);
  EXPECT_FALSE(channels->GetRamp(AudioChannels::kRampSlots - 2).active);
  channels->Update(0.1f);
  EXPECT_FLOAT_EQ(channels->GetLevels(1).left, 0.501f);
  EXPECT_FLOAT_EQ(channels->GetLevels(1).right, 0.2505f);
  channels->CancelRamps(2);
  EXPECT_FALSE(ramp.active);

  // No time to ramp over: the target at once, with or without a stop, and
  // never a division by zero.
  for (float time : {0.0f, -1.0f}) {
    SCOPED_TRACE(time);
    channels->SetChannelLevels(3, 0.9f, 0.0f);
    EXPECT_TRUE(channels->StartRamp(3, AudioChannels::kNoChannel, 0.3f, time, time == 0.0f));
    EXPECT_FLOAT_EQ(channels->GetLevels(3).left, 0.3f);
    channels->Update(0.0f);
    EXPECT_FLOAT_EQ(channels->GetLevels(3).right, 0.3f);
  }
  // Already at the target: nothing to keep.
  EXPECT_FALSE(channels->StartRamp(3, AudioChannels::kNoChannel, 0.3f, 1.0f, false));
  EXPECT_FALSE(channels->StartRamp(3, 48, 0.3f, 1.0f, false));
}

TEST_F(AudioChannelsTest, AudioChannelsBanksAndDelayedPlays) {
  OpenWithBank();
  const AudioChannels::Bank& bank = channels->GetBank(0);
  ASSERT_EQ(bank.count, 3u);
  EXPECT_STREQ(bank.names[1], "");
  EXPECT_EQ(bank.sounds[1], nullptr);
  CSound* click = bank.sounds[0];
  ASSERT_NE(click, nullptr);
  EXPECT_FALSE(channels->PlayNow(1, 1.0f, 0.0f, 0, 0));  // the blank place
  EXPECT_FALSE(channels->PlayNow(3, 1.0f, 0.0f, 0, 0));
  EXPECT_FALSE(channels->PlayNow(0, 1.0f, 0.0f, 48, 0));

  LONG volume = 0;
  ASSERT_TRUE(channels->PlayDelayed(0, 0.5f, 0.5f, 0.0f, 7, 0));
  EXPECT_FALSE(click->IsPlaying(-1));
  channels->Update(0.3f);
  EXPECT_FALSE(click->IsPlaying(-1));
  channels->Update(0.3f);
  EXPECT_TRUE(click->IsPlaying(-1));
  click->GetBuffer(0)->GetVolume(&volume);
  EXPECT_EQ(volume, -493);  // the curve's level for 0.5

  for (int i = 0; i < AudioChannels::kDelayedSlots; ++i) ASSERT_TRUE(channels->PlayDelayed(0, 9.0f, 1.0f, 0.0f, 0, 0));
  EXPECT_FALSE(channels->PlayDelayed(0, 9.0f, 1.0f, 0.0f, 0, 0));  // no slot left: refused, not dropped
  EXPECT_TRUE(channels->PlayDelayed(0, 0.0f, 1.0f, 0.0f, 0, 0));   // no delay plays now

  // Lists that do not load leave no bank behind.
  ASSERT_TRUE(dir.Write("lists/missing.txt", "click.wav\nnone.wav\n"));
  EXPECT_FALSE(channels->LoadSoundList("lists\\missing.txt", false));
  EXPECT_FALSE(channels->LoadSoundList("lists\\absent.txt", true));
  EXPECT_EQ(channels->BankCount(), 1u);
}

TEST_F(AudioChannelsTest, AudioChannelsStreamsTakeLinearLevelsAndCentredBalance) {
  ASSERT_TRUE(channels->Open());
  std::filesystem::create_directories(dir.PathOf("audio"));
  std::filesystem::copy_file(std::string(SOUND_FIXTURES) + "/tone22050s.mp3", dir.PathOf("audio/tone.mp3"));
  ASSERT_TRUE(dir.Write("lists/music.txt", "TONE.MP3\n"));
  ASSERT_TRUE(channels->LoadSoundList("lists\\music.txt", true));

  auto peaks = [&](float volume, float pan) {
    EXPECT_TRUE(channels->PlayBankSound(0, 0, volume, pan, 5));
    EXPECT_FALSE(channels->IsChannelFree(5));
    const std::vector<int16_t> out = Pull(8000);
    std::pair<int, int> p{0, 0};
    for (size_t i = 4000; i < out.size(); i += 2) {
      p.first = std::max(p.first, std::abs(int(out[i])));
      p.second = std::max(p.second, std::abs(int(out[i + 1])));
    }
    return p;
  };
  const auto full = peaks(1.0f, 0.0f);
  ASSERT_GT(full.first, 1000);
  EXPECT_EQ(full.first, full.second);  // centred, not hard right
  const auto half = peaks(0.5f, 0.0f);
  EXPECT_NEAR(half.first, full.first / 2, full.first / 50);
  const auto right = peaks(1.0f, 1.0f);
  EXPECT_EQ(right.first, 0);
  EXPECT_EQ(right.second, full.second);

  // Streamed plays by sound number run on the channel's player, not looping.
  EXPECT_TRUE(channels->PlayNow(0, 1.0f, 0.0f, 6, 0));
  ASSERT_NE(channels->GetPlayer(6), nullptr);
  EXPECT_FALSE(channels->GetPlayer(6)->IsLooping());
  EXPECT_TRUE(channels->GetPlayer(5)->IsLooping());
  channels->DeleteChannelPlayer(5);
  EXPECT_TRUE(channels->IsChannelFree(5));
}

TEST_F(AudioChannelsTest, AudioChannelsPlacementQuadrants) {
  ASSERT_TRUE(channels->Open());
  FakeCamera camera;
  EXPECT_FALSE(channels->SetChannel3D(0, 1, 0, 1, 1.0f));  // no camera yet
  channels->SetCamera(&camera);
  // Heading of R is 90 degrees; the angle a = 90 - heading of the offset.
  struct Row {
    float a, left, right;
  } rows[] = {{0, 1, 1}, {45, 0.5f, 1}, {90, 0, 1}, {135, 0.5f, 1}, {200, 1, 1 - 20.0f / 90}, {300, 1, 1 - 60.0f / 90}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.a);
    const float h = (90.0f - row.a) * float(M_PI) / 180.0f;
    // 20 units away: attenuation 0.5.
    ASSERT_TRUE(channels->SetChannel3D(2, 20 * std::sin(h), 3, 20 * std::cos(h) * 1.0f, 0.8f));
    const float y = 3.0f, d = std::sqrt(400.0f + y * y);
    const float attenuation = 1.0f - d / 40.0f;
    EXPECT_NEAR(channels->GetLevels(2).left, 0.8f * row.left * attenuation, 1e-4f);
    EXPECT_NEAR(channels->GetLevels(2).right, 0.8f * row.right * attenuation, 1e-4f);
  }
  // Far away the attenuation stops at 0.15; a narrow view moves the
  // reference point 12 x k along R.
  ASSERT_TRUE(channels->SetChannel3D(3, 100, 0, 0, 1.0f));
  EXPECT_NEAR(channels->GetLevels(3).left, 0.15f, 1e-5f);
  camera.fov = 0.25f;  // k = 0.5: reference at x = 6
  float left = 0, right = 0, attenuation = 0;
  ASSERT_TRUE(channels->PlacementGains(6, 0, 20, &left, &right, &attenuation));
  EXPECT_NEAR(attenuation, 0.5f, 1e-5f);
  EXPECT_NEAR(left, 0.0f, 1e-5f);
}

}  // namespace

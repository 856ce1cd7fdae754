// The MP3 player over the media graph, with the mixer pulled directly:
// its output against bare libmpg123's decode of the same build-made
// files, completion through WM_APP+1, and the graph's failure paths.
#include <gtest/gtest.h>
#include <mpg123.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/data_report.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "platform/dsound/mixer.h"
#include "media/mp3_player.h"

namespace {

const std::string kStereo = std::string(SOUND_FIXTURES) + "/tone22050s.mp3";
const std::string kMono44 = std::string(SOUND_FIXTURES) + "/tone44100m.mp3";

struct Posted {
  HWND window;
  UINT message;
  LPARAM lParam;
};
std::vector<Posted> g_posted;
BOOL RecordPost(HWND window, UINT message, WPARAM, LPARAM lParam) {
  g_posted.push_back({window, message, lParam});
  return TRUE;
}
HWND const kMainWindow = reinterpret_cast<HWND>(uintptr_t(0x1234));

// Bare libmpg123 reading the file itself: 16-bit samples, native rate.
std::vector<int16_t> ReferenceDecode(const std::string& path, long* rate, int* channels) {
  mpg123_init();
  int error = 0;
  mpg123_handle* h = mpg123_new(nullptr, &error);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  mpg123_format_none(h);
  const long* rates = nullptr;
  size_t n = 0;
  mpg123_rates(&rates, &n);
  for (size_t i = 0; i < n; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  std::vector<int16_t> out;
  if (mpg123_open(h, path.c_str()) == MPG123_OK) {
    int encoding = 0;
    mpg123_getformat(h, rate, channels, &encoding);
    int16_t buffer[4096];
    size_t done = 0;
    int result;
    while ((result = mpg123_read(h, buffer, sizeof(buffer), &done)) == MPG123_OK || result == MPG123_NEW_FORMAT)
      out.insert(out.end(), buffer, buffer + done / 2);
    out.insert(out.end(), buffer, buffer + done / 2);
    mpg123_close(h);
  }
  mpg123_delete(h);
  return out;
}

std::vector<int16_t> Pull(uint32_t frames) {
  std::vector<int16_t> out(2 * frames);
  platform::MixerPull(out.data(), frames);
  return out;
}

class Mp3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MixerUsePull(true);
    platform::MixerSetRate(22050);
    platform::MediaSetPostMessage(RecordPost);
    MP3Player::SetNotifyWindow(kMainWindow);
    g_posted.clear();
  }
  void TearDown() override {
    platform::MediaSetPostMessage(nullptr);
    MP3Player::SetNotifyWindow(nullptr);
  }
};

TEST_F(Mp3Test, Mp3PlaysSampleForSampleAndPostsCompletion) {
  long rate = 0;
  int channels = 0;
  const std::vector<int16_t> reference = ReferenceDecode(kStereo, &rate, &channels);
  ASSERT_EQ(rate, 22050);
  ASSERT_EQ(channels, 2);
  const uint32_t frames = uint32_t(reference.size() / 2);
  ASSERT_GT(frames, 30000u);

  MP3Player player;
  player.Open(kStereo.c_str());
  uint32_t r = 0, f = 0;
  uint16_t c = 0;
  ASSERT_TRUE(player.GetStreamFormat(&r, &c, &f));
  EXPECT_EQ(f, frames);
  EXPECT_EQ(player.GetProgress(), 0.0f);
  player.Play(false);
  std::vector<int16_t> out = Pull(frames / 2);
  EXPECT_NEAR(player.GetProgress(), 0.5f, 0.001f);
  EXPECT_TRUE(g_posted.empty());
  const std::vector<int16_t> rest = Pull(frames - frames / 2);
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_EQ(out, reference);

  // The last frame ends the stream: one WM_APP+1 naming the player.
  ASSERT_EQ(g_posted.size(), 1u);
  EXPECT_EQ(g_posted[0].window, kMainWindow);
  EXPECT_EQ(g_posted[0].message, 0x8001u);
  EXPECT_EQ(g_posted[0].lParam, LPARAM(&player));
  MP3Player::HandleGraphMessage(g_posted[0].lParam);
  EXPECT_EQ(player.GetProgress(), 0.0f);
  const std::vector<int16_t> after = Pull(100);
  EXPECT_EQ(after, std::vector<int16_t>(200, 0));  // stopped at the start
  player.Play(false);
  EXPECT_EQ(Pull(50), std::vector<int16_t>(reference.begin(), reference.begin() + 100));
}

TEST_F(Mp3Test, Mp3LoopingStreamPlaysAgainAfterCompletion) {
  MP3Player player;
  player.OpenAndPlay(kStereo.c_str(), true);
  uint32_t r = 0, frames = 0;
  uint16_t c = 0;
  ASSERT_TRUE(player.GetStreamFormat(&r, &c, &frames));
  const std::vector<int16_t> first = Pull(frames);
  ASSERT_EQ(g_posted.size(), 1u);
  MP3Player::HandleGraphMessage(g_posted[0].lParam);
  const std::vector<int16_t> again = Pull(200);
  EXPECT_EQ(again, std::vector<int16_t>(first.begin(), first.begin() + 400));

  // Pause holds the position; Run goes on from it.
  EXPECT_EQ(player.Pause(), 0);
  EXPECT_EQ(Pull(10), std::vector<int16_t>(20, 0));
  EXPECT_EQ(player.Run(), 0);
  EXPECT_EQ(Pull(10), std::vector<int16_t>(first.begin() + 400, first.begin() + 420));
}

TEST_F(Mp3Test, Mp3SecondOpenPlaysOnlyTheSecondFileResampled) {
  long rate = 0;
  int channels = 0;
  const std::vector<int16_t> mono = ReferenceDecode(kMono44, &rate, &channels);
  ASSERT_EQ(rate, 44100);
  ASSERT_EQ(channels, 1);
  MP3Player player;
  player.OpenAndPlay(kStereo.c_str(), false);
  Pull(1000);
  player.OpenAndPlay(kMono44.c_str(), false);
  uint32_t r = 0, frames = 0;
  uint16_t c = 0;
  ASSERT_TRUE(player.GetStreamFormat(&r, &c, &frames));
  EXPECT_EQ(r, 44100u);
  EXPECT_EQ(c, 1);
  const uint32_t outFrames = uint32_t(mono.size() / 2);
  const std::vector<int16_t> out = Pull(outFrames + 100);
  for (uint32_t i = 0; i < outFrames; ++i) {
    ASSERT_EQ(out[2 * i], mono[2 * i]) << i;  // every second source frame
    ASSERT_EQ(out[2 * i + 1], mono[2 * i]) << i;
  }
  for (uint32_t i = 2 * outFrames; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(g_posted.size(), 1u);

  // put_Rate scales the pace: at half rate (22050 Hz) no source frame is skipped.
  player.SetRate(0.5);
  player.Play(false);
  const std::vector<int16_t> slow = Pull(100);
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(slow[2 * i], mono[i]) << i;
}

TEST_F(Mp3Test, Mp3VolumeAndBalanceFollowTheMixerRules) {
  struct Row {
    float volume;
    long level;
  } rows[] = {{1.0f, 0}, {0.5f, -602}, {0.001f, -10000}, {0.0f, -10000}, {1.5f, 0}, {-1.0f, -10000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.volume);
    EXPECT_EQ(MP3Player::VolumeToLevel(r.volume), r.level);
  }
  long rate = 0;
  int channels = 0;
  const std::vector<int16_t> reference = ReferenceDecode(kStereo, &rate, &channels);
  MP3Player player;
  player.Open(kStereo.c_str());
  EXPECT_EQ(player.SetVolume(1.5f), 0);  // clamped to full level, and says so truthfully
  EXPECT_EQ(player.SetVolume(0.5f), 0);
  EXPECT_EQ(player.SetPan(10000), 0);
  EXPECT_NE(player.SetPan(10001), 0);
  player.Play(false);
  const std::vector<int16_t> out = Pull(2000);
  for (size_t i = 0; i < 2000; ++i) {
    ASSERT_EQ(out[2 * i], 0) << i;
    ASSERT_NEAR(out[2 * i + 1], reference[2 * i + 1] / 2.0, 1.0) << i;
  }
}

// Each damaged stream is named once, with what is wrong with it: bytes that
// hold no MP3 frame are damaged (not unreadable), and a stream cut short of
// the frames its header counts plays up to the cut and says so.
TEST_F(Mp3Test, Mp3BadStreamsGiveSilentOrShortPlayers) {
  TempDirectory dir;
  CurrentFolder inDir(dir.Path());  // a stream's trouble names it in the game's data folder
  std::ifstream in(kStereo, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(dir.Write("half.mp3", std::string(bytes.data(), bytes.size() / 2)));
  std::string garbage(4000, '\0');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 2654435761u) >> 13);
  ASSERT_TRUE(dir.Write("garbage.mp3", garbage));
  ASSERT_TRUE(dir.Write("zeros.mp3", std::string(4000, '\0')));
  ASSERT_TRUE(dir.Write("whole.mp3", std::string(bytes.begin(), bytes.end())));

  const std::string silent = "; it stays silent\n";
  struct Row {
    const char* name;
    bool plays;
    std::string said;  // after "pillwick: NAME: "; empty for no line
  } rows[] = {
      {"garbage.mp3", false, "damaged, not the expected format (not an MP3 stream)" + silent},
      {"zeros.mp3", false, "damaged, not the expected format (not an MP3 stream)" + silent},
      {"missing.mp3", false, "missing" + silent},
      {"half.mp3", true, "cut short (the stream ends before its frames do); it plays up to where it ends\n"},
      {"whole.mp3", true, ""},  // longer than what is pulled: it does not complete
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    g_posted.clear();
    MP3Player player;
    ForgetReportedDataProblems();
    testing::internal::CaptureStderr();
    player.OpenAndPlay(r.name, false);
    const std::string line = r.said.empty() ? "" : std::string("pillwick: ") + r.name + ": " + r.said;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    EXPECT_EQ(player.GetProgress(), 0.0f);
    uint32_t rate = 0, frames = 0;
    uint16_t c = 0;
    EXPECT_EQ(player.GetStreamFormat(&rate, &c, &frames), r.plays);
    const std::vector<int16_t> out = Pull(30000);
    bool sound = false;
    for (int16_t s : out) sound |= s != 0;
    EXPECT_EQ(sound, r.plays);
    const bool completes = r.plays && r.said != "";
    EXPECT_EQ(g_posted.size(), completes ? 1u : 0u);  // a short stream still completes
  }

  // A completion that arrives after its player was deleted is dropped.
  LPARAM stale = 0;
  {
    MP3Player player;
    player.OpenAndPlay(kStereo.c_str(), false);
    stale = LPARAM(&player);
  }
  MP3Player::HandleGraphMessage(stale);
}

}  // namespace

// The sample player on the pulled mixer: its debug lines, loads that fail
// cleanly (paths that do not fit included), restart on play, the watch
// timer delivered through the message queue, and the error texts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/dsound/mixer.h"
#include "platform/win32/user32.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "media/sample_player.h"
#include "tests/media/wav_bytes.h"

namespace {

// Drives the sample player, which is all static calls, over a mixer that moves only when the test
// pulls frames. One test checks the error text table. The other walks a single sample through its
// life in order: open, load, play, replay, timer message, free, close. Completed records its calls
// in two globals, so the test can tell when the callback ran and with what value.
int g_completions = 0;
// Starts at -1 so that the 0 expected after the timer message shows a value was really delivered.
int32_t g_completionValue = -1;
void Completed(int32_t value) {
  ++g_completions;
  g_completionValue = value;
}

TEST(SamplePlayerTest, SamplePlayerErrorText) {
  struct Row {
    HRESULT code;
    const char* text;
  } rows[] = {
      {DS_OK, "DS_OK - The function completed successfully"},
      {DSERR_CONTROLUNAVAIL, "DSERR_CONTROLUNAVAIL - The control (vol, pan, etc.) requested by the caller is not available"},
      {DSERR_BUFFERLOST, "DSERR_BUFFERLOST - The buffer memory has been lost, and must be restored"},
      {DSERR_BUFFERTOOSMALL, "DSERR_BUFFERTOOSMAL - Tried to create a DSBCAPS_CTRLFX buffer shorter than DSBSIZE_FX_MIN milliseconds"},
      {static_cast<HRESULT>(0x88781161u), "DSERR_OBJECTNOTFOUND - The object requested was not found (numerically equal to DMUS_E_NOT_FOUND)"},
      {static_cast<HRESULT>(0x887800DCu), "DSERR_FXUNAVAILABLE - The effects requested could not be found on the system, or they were found but in the wrong order, or in the wrong hardware/software locations."},
      {static_cast<HRESULT>(0x80070057u), "DSERR_INVALIDPARAM - An invalid parameter was passed to the returning function"},
      {static_cast<HRESULT>(0x12345678), "UNKNOWN ERROR"},
      {static_cast<HRESULT>(0x88780001u), "UNKNOWN ERROR"},
  };
  // A code without an entry gives UNKNOWN ERROR even when it has the 0x8878 prefix of the
  // DirectSound codes, as 0x88780001 does.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_STREQ(SamplePlayer::ErrorText(row.code), row.text);
  }
}

TEST(SamplePlayerTest, SamplePlayerLoadsPlaysAndWatches) {
  platform::MixerUsePull(true);
  platform::MixerSetRate(22050);
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // the samples' folder is one of the game's data folder
  // 4410 frames of 16-bit mono: 8820 bytes, 200 ms.
  const wavtest::Bytes wav = wavtest::Pcm16(1, 22050, std::vector<int16_t>(4410, 700));
  // Saved as samples/Bell.wav but asked for as "bell" in "SAMPLES\\", so the lookup has to ignore
  // case, accept a backslash and add the extension itself.
  ASSERT_TRUE(dir.Write("samples/Bell.wav", std::string(wav.begin(), wav.end())));

  EXPECT_EQ(SamplePlayer::Load("bell", false), -1);  // not open
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SamplePlayer::Open(nullptr));
  SamplePlayer::SetFolder("SAMPLES\\");
  EXPECT_EQ(SamplePlayer::Load("missing", false), -1);
  EXPECT_EQ(SamplePlayer::Load(std::string(600, 'x').c_str(), false), -1);  // does not fit 512 characters
  const int32_t slot = SamplePlayer::Load("bell", false);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.substr(0, log.find("    Loading File: SAMPLES\\missing.wav")),
            "   COM Initialized\n   DirectSound interface allocated\n   Sound Coop Level set\n"
            "   Created Primary Sound Buffer\n   Playing Primary Sound Buffer\n"
            "   Completed DirectSound Initialization\n");
  EXPECT_NE(log.find("    Loading File: SAMPLES\\missing.wav\nFailed to Load Sample\n"), std::string::npos);
  // Slot 0 shows that the failed loads before it used up no slot.
  ASSERT_EQ(slot, 0);

  DWORD size = 0;
  WAVEFORMATEX format = {};
  ASSERT_TRUE(SamplePlayer::GetSample(slot, &size, &format, nullptr));
  EXPECT_EQ(size, 8820u);
  EXPECT_EQ(format.nSamplesPerSec, 22050u);
  EXPECT_EQ(SamplePlayer::GetStatus(slot), 0u);

  // Play, then play again while it plays: it restarts from the start.
  SamplePlayer::SetCompletionCallback(Completed);
  g_completions = 0;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SamplePlayer::Play(slot, false, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Audio Timer Callback Period is 100\n");
  EXPECT_NE(SamplePlayer::TimerId(), -1);
  EXPECT_EQ(SamplePlayer::GetStatus(slot) & DSBSTATUS_PLAYING, DSBSTATUS_PLAYING);
  std::vector<int16_t> out(2 * 4000);
  platform::MixerPull(out.data(), 1000);
  // 1000 frames have played. Without the restart, 4000 more would reach 5000, past the 4410 of the
  // sample, and the status below would no longer be playing.
  ASSERT_TRUE(SamplePlayer::Play(slot, false, false));
  platform::MixerPull(out.data(), 4000);
  EXPECT_EQ(SamplePlayer::GetStatus(slot) & DSBSTATUS_PLAYING, DSBSTATUS_PLAYING);  // 4000 of 4410 frames
  // Volumes are hundredths of a decibel of attenuation, so 0 is the top and 1 is refused; -500 is
  // 5 dB down.
  EXPECT_FALSE(SamplePlayer::SetVolume(slot, 1));
  EXPECT_TRUE(SamplePlayer::SetVolume(slot, -500));
  EXPECT_FALSE(SamplePlayer::Play(5, false, false));

  // The timer's completion arrives as a message, and the callback runs
  // where the message is handled.
  MSG msg = {};
  bool arrived = false;
  // Waits in real time, at most 200 x 10 ms = 2 s. No frames are pulled here, so the message comes
  // while the sample stands at frame 4000.
  for (int i = 0; i < 200 && !arrived; ++i) {
    arrived = PeekMessageA(&msg, nullptr, SamplePlayer::kTimerMessage, SamplePlayer::kTimerMessage, PM_REMOVE) != 0;
    if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(arrived);
  // Still 0 once the message is taken off the queue: the timer itself must not run the callback,
  // only HandleTimerMessage may.
  EXPECT_EQ(g_completions, 0);
  SamplePlayer::HandleTimerMessage();
  EXPECT_EQ(g_completions, 1);
  EXPECT_EQ(g_completionValue, 0);
  // Handling the message also ends the watch, so the id returns to its idle value.
  EXPECT_EQ(SamplePlayer::TimerId(), -1);

  SamplePlayer::Free(slot);
  EXPECT_FALSE(SamplePlayer::GetSample(slot, &size, nullptr, nullptr));
  SamplePlayer::Close();
  SamplePlayer::SetCompletionCallback(nullptr);
}

}  // namespace

// The sound catalogue over the real sound classes, the mixer pulled
// directly: names, ids, the effect play / pause / stop rules and levels.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "platform/dsound/mixer.h"
#include "script_vm/menu_interpreter.h"
#include "script_vm/menu_variable.h"
#include "media/sound_handler.h"
#include "media/sound_handler_library.h"
#include "tests/media/wav_bytes.h"

namespace {

// Runs the sound catalogue against real buffers, with time moving only through Pull. The fixture
// makes a new handler for each test, opens the shared sound device and writes one click whose
// sample values tell their own frame; streams use an MP3 fixture. Tests act by name or id, then
// read positions, levels and flags from the buffers beneath. Effect ids count from 0 and stream
// ids from 4096, so one number tells the two kinds apart. The last test reaches the same handler
// through the script library and g_soundHandler.
const std::string kStream = std::string(SOUND_FIXTURES) + "/tone22050s.mp3";

// Output is interleaved stereo, so n frames give 2n values and index 0 is the left side of the
// first frame.
std::vector<int16_t> Pull(uint32_t frames) {
  std::vector<int16_t> out(2 * frames);
  platform::MixerPull(out.data(), frames);
  return out;
}

// Looks only for a nonzero value, which spares the stream tests from depending on exact decoded
// MP3 samples.
bool Audible(const std::vector<int16_t>& samples) {
  for (int16_t s : samples)
    if (s != 0) return true;
  return false;
}

class SoundHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MixerUsePull(true);
    platform::MixerSetRate(22050);
    ASSERT_EQ(g_soundDevice.Initialize(nullptr, DSSCL_PRIORITY, 2, 22050, 16), DS_OK);
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
    std::vector<int16_t> samples(2000);
    // Frame i holds 1000 + i, from 1000 to 2999, so a pulled value names the frame it came from:
    // 1010 is frame 10.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(1000 + i);
    wavtest::WriteFile(dir_ + "/Click.wav", wavtest::Pcm16(1, 22050, samples));
    // Differs in case from the Click.wav just written, so each load through it also relies on file
    // lookup without regard to case.
    click_ = dir_ + "/click.WAV";
  }
  // The handler goes first because its sounds hold buffers of the device; the count of 0 then
  // catches any buffer left unreleased.
  void TearDown() override {
    delete handler_;
    g_soundDevice.Release();
    EXPECT_EQ(platform::SoundBufferCount(), 0);
  }
  // Returns a byte offset in the effect's first buffer, two bytes per frame for the 16-bit mono
  // click.
  DWORD Position(int32_t id) {
    DWORD play = 0, write = 0;
    handler_->GetSfx(id)->sound->GetBuffer(0)->GetCurrentPosition(&play, &write);
    return play;
  }

  // Built with the fixture, before SetUp opens the device, so the constructor has to work without
  // one. TearDown deletes it.
  SoundHandler* handler_ = new SoundHandler();
  TempDirectory temp_;
  std::string dir_, click_;
};

TEST_F(SoundHandlerTest, SoundHandlerFindsByPathWithoutCase) {
  EXPECT_EQ(handler_->LoadSfx(click_.c_str(), 1), 0);
  EXPECT_EQ(handler_->LoadSfx(click_.c_str(), 1), 1);  // loaded twice: two entries
  EXPECT_EQ(handler_->LoadStream(kStream.c_str()), 4096);
  // A failed load still takes an entry and returns its id, so later ids do not depend on whether
  // the file was found.
  const int32_t missing = handler_->LoadSfx((dir_ + "/none.wav").c_str(), 1);
  EXPECT_EQ(missing, 2);
  std::string upper = click_;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  struct Row {
    std::string path;
    int32_t sfx, stream, id;
  } rows[] = {
      {click_, 0, -1, 0}, {upper, 0, -1, 0}, {kStream, -1, 4096, 4096}, {"nothing", -1, -1, -1},
  };
  // The click was loaded twice, yet its name gives 0: the first matching entry wins. FindId covers
  // both kinds in one call.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(handler_->FindSfx(r.path.c_str()), r.sfx);
    EXPECT_EQ(handler_->FindStream(r.path.c_str()), r.stream);
    EXPECT_EQ(handler_->FindId(r.path.c_str()), r.id);
  }
  EXPECT_EQ(handler_->FindId(nullptr), -1);
  EXPECT_EQ(handler_->LoadSfx(nullptr, 1), -1);
  // Two clicks and the missing file make three; the null path added nothing.
  EXPECT_EQ(handler_->EffectCount(), 3u);

  // The entry that failed to load stays silent.
  EXPECT_FALSE(handler_->PlaySfxByName((dir_ + "/none.wav").c_str(), false));
  EXPECT_FALSE(handler_->SetVolumePan(missing, 0.5f, 0.0f));
  EXPECT_FALSE(handler_->IsPlaying((dir_ + "/none.wav").c_str()));
  EXPECT_FALSE(handler_->IsPlaying(kStream.c_str()));  // streams never report playing
}

TEST_F(SoundHandlerTest, SoundHandlerEffectsPauseResumeAndStopWithoutRewinding) {
  ASSERT_EQ(handler_->LoadSfx(click_.c_str(), 1), 0);
  ASSERT_TRUE(handler_->PlaySfxByName(click_.c_str(), true));
  EXPECT_TRUE(handler_->IsPlaying(click_.c_str()));
  Pull(10);
  handler_->PauseAllSfx();
  EXPECT_FALSE(handler_->IsPlaying(click_.c_str()));
  EXPECT_EQ(handler_->GetSfx(0)->paused[0], 1);
  // Pulled while paused: the position must stay at 10 frames x 2 bytes = 20.
  Pull(10);
  EXPECT_EQ(Position(0), 20u);
  handler_->ResumeAllSfx();
  EXPECT_TRUE(handler_->IsPlaying(click_.c_str()));
  EXPECT_EQ(Pull(1)[0], 1010);  // resumed where it paused
  handler_->StopAllSfx();
  EXPECT_FALSE(handler_->IsPlaying(click_.c_str()));
  // Stopping clears the pause mark, so a later resume would not bring back an effect that was
  // stopped.
  EXPECT_EQ(handler_->GetSfx(0)->paused[0], 0);
  ASSERT_TRUE(handler_->PlaySfxByName(click_.c_str(), false));
  EXPECT_EQ(Pull(1)[0], 1011);  // a stopped effect plays on from where it stopped
  ASSERT_TRUE(handler_->PlaySfxByName(click_.c_str(), false));
  EXPECT_EQ(Pull(1)[0], 1000);  // one that plays starts again
  EXPECT_FALSE(handler_->PlaySfxByName("unknown", false));
}

TEST_F(SoundHandlerTest, SoundHandlerVolumeAndPan) {
  struct PanRow {
    float pan;
    int32_t balance;
  } pans[] = {{-1.0f, -10000}, {0.0f, 0}, {1.0f, 10000}, {0.5f, 5000}, {-0.25f, -2500}, {NAN, INT32_MIN}};
  // Balance is pan x 10000, so -0.25 gives -2500. NaN gives INT32_MIN, which is what x86 returns
  // when it converts NaN to an integer.
  for (const PanRow& r : pans) {
    SCOPED_TRACE(r.pan);
    EXPECT_EQ(SoundHandler::PanToBalance(r.pan), r.balance);
  }

  // Two buffers, so the loop below can check that one call sets the level and balance of both.
  ASSERT_EQ(handler_->LoadSfx(click_.c_str(), 2), 0);
  // Levels are 2000 x log10(volume): 0.5 gives -602. The rows share one effect and their order
  // matters: the last three are refused and must leave the third row's 0 and 10000 in place. With
  // 0.5 and 1.1 even the valid volume is not applied, so both values are checked before either is
  // set.
  struct Row {
    float volume, pan;
    bool ok;
    LONG level, balance;
  } rows[] = {
      {0.5f, 0.0f, true, -602, 0}, {1.0f, -1.0f, true, 0, -10000}, {1.0f, 1.0f, true, 0, 10000},
      {1.5f, 0.0f, false, 0, 10000}, {0.5f, 1.1f, false, 0, 10000}, {-0.1f, 0.0f, false, 0, 10000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.volume << ", " << r.pan);
    EXPECT_EQ(handler_->SetVolumePanByName(click_.c_str(), r.volume, r.pan), r.ok);
    for (DWORD b = 0; b < 2; ++b) {
      // Starts at 1, which no row expects, so a getter that writes nothing is noticed.
      LONG level = 1, balance = 1;
      handler_->GetSfx(0)->sound->GetBuffer(b)->GetVolume(&level);
      handler_->GetSfx(0)->sound->GetBuffer(b)->GetPan(&balance);
      EXPECT_EQ(level, r.level);
      EXPECT_EQ(balance, r.balance);
    }
  }
  EXPECT_FALSE(handler_->SetVolumePanByName("unknown", 0.5f, 0.0f));

  // Streams: a volume above 1 plays at full level and says so; a pan out
  // of range is refused by the balance call and reported.
  ASSERT_EQ(handler_->LoadStream(kStream.c_str()), 4096);
  EXPECT_TRUE(handler_->SetVolumePanByName(kStream.c_str(), 1.5f, 0.0f));
  EXPECT_FALSE(handler_->SetVolumePanByName(kStream.c_str(), 0.5f, 2.0f));
}

TEST_F(SoundHandlerTest, SoundHandlerStreamsByName) {
  ASSERT_EQ(handler_->LoadStream(kStream.c_str()), 4096);
  EXPECT_FALSE(Audible(Pull(100)));
  ASSERT_TRUE(handler_->PlayStreamByName(kStream.c_str(), false));
  EXPECT_TRUE(Audible(Pull(2000)));
  ASSERT_TRUE(handler_->PauseStreamByName(kStream.c_str()));
  EXPECT_FALSE(Audible(Pull(100)));
  ASSERT_TRUE(handler_->RunStreamByName(kStream.c_str()));
  EXPECT_TRUE(Audible(Pull(100)));
  ASSERT_TRUE(handler_->StopStreamByName(kStream.c_str()));
  EXPECT_FALSE(Audible(Pull(100)));
  EXPECT_FALSE(handler_->PauseStreamByName("unknown"));
  EXPECT_FALSE(handler_->RunStreamByName("unknown"));
  EXPECT_FALSE(handler_->StopStreamByName("unknown"));
  EXPECT_FALSE(handler_->PlayStreamByName(click_.c_str(), false));  // an effect is no stream
}

TEST_F(SoundHandlerTest, SoundHandlerFadesStepTowardTheirTarget) {
  ASSERT_EQ(handler_->LoadSfx(click_.c_str(), 1), 0);
  handler_->PlaySfxByName(click_.c_str(), true);
  // 63 is the last fade slot; 64 gives null below.
  SoundHandler::Fade* fade = handler_->GetFade(63);
  *fade = {1, 1, 0, 0.25f, 1.0f, 0.25f, 0.0f};
  // The fade moves 0.25 per unit of time: 0.25 + 1 x 0.25 = 0.5, and that step is also set on the
  // buffer as -602.
  handler_->UpdateFades(1.0f);
  EXPECT_FLOAT_EQ(fade->current, 0.5f);
  EXPECT_TRUE(fade->active);
  LONG level = 0;
  handler_->GetSfx(0)->sound->GetBuffer(0)->GetVolume(&level);
  EXPECT_EQ(level, -602);
  // 0.5 + 3 x 0.25 would be 1.25; the fade holds at its target of 1.0 and becomes inactive.
  handler_->UpdateFades(3.0f);
  EXPECT_FLOAT_EQ(fade->current, 1.0f);
  EXPECT_FALSE(fade->active);
  EXPECT_FALSE(handler_->IsPlaying(click_.c_str()));  // stopped at the end
  EXPECT_EQ(handler_->GetFade(64), nullptr);
}

TEST_F(SoundHandlerTest, SoundHandlerVolumeCurve) {
  // (1 - v^0.15) x -5000, untruncated, worked out by hand.
  struct Row {
    float volume, level;
  } rows[] = {{1.0f, 0.0f},        {0.0f, -5000.0f},    {0.5f, -493.748f},
              {0.25f, -938.738f},  {0.1f, -1460.271f},  {0.9f, -78.399f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.volume);
    // For 0.5, 0.5^0.15 is about 0.90125, and 0.09875 x -5000 is about -493.75. A result cut to a
    // whole number would miss the 0.01 tolerance.
    EXPECT_NEAR(SoundHandler::VolumeCurve(row.volume), row.level, 0.01f);
  }
}

// The script library over a real interpreter: slot 0's text names the
// sound, registers 1 and 2 carry flags, volume and pan.
TEST_F(SoundHandlerTest, SoundHandlerLibraryFunctions) {
  g_soundHandler = handler_;
  CMenuInterpreter interpreter;
  CMenuVariable clickText(CMenuVariable::kText, 1), streamText(CMenuVariable::kText, 1);
  clickText.SetText(click_.c_str(), 0);
  streamText.SetText(kStream.c_str(), 0);
  // Sets both registers on each call, zero by default, so no flag or answer is carried over from
  // the call before.
  auto call = [&](int32_t function, CMenuVariable* text, float r1 = 0.0f, float r2 = 0.0f) {
    interpreter.SetVariableRegister(0, text, 0);
    interpreter.SetRegister(1, r1);
    interpreter.SetRegister(2, r2);
    return SoundHandlerLibrary(interpreter, function);
  };
  // No text in slot 0, or a number outside 1..12: nothing, still 1.
  for (int32_t function : {0, 1, 2, 3, 4, 5, 6, 10, 11, 13, -1}) {
    SCOPED_TRACE(function);
    EXPECT_EQ(call(function, nullptr, 1.0f, 1.0f), 1);
    // Functions 1 and 5 would load the click and spoil the zero counts below, so 0 is called in
    // their place. The others get a name that is not loaded.
    EXPECT_EQ(call(function == 1 || function == 5 ? 0 : function, &clickText, 1.0f), 1);
  }
  EXPECT_EQ(handler_->EffectCount(), 0u);
  EXPECT_EQ(handler_->StreamCount(), 0u);

  EXPECT_EQ(call(1, &clickText, 3.0f), 1);
  ASSERT_EQ(handler_->EffectCount(), 1u);
  // Register 1 held 3, but the library's load still makes a single buffer.
  EXPECT_EQ(handler_->GetSfx(0)->bufferCount, 1);
  EXPECT_EQ(call(5, &streamText), 1);
  ASSERT_EQ(handler_->StreamCount(), 1u);

  EXPECT_EQ(call(2, &clickText, 0.9f), 1);  // 0.9 truncates to 0: no loop
  EXPECT_TRUE(handler_->IsPlaying(click_.c_str()));
  EXPECT_EQ(handler_->GetSfx(0)->looping[0], 0);
  // -1 does not truncate to 0, so the effect loops.
  call(2, &clickText, -1.0f);
  EXPECT_EQ(handler_->GetSfx(0)->looping[0], 1);
  call(11, &clickText);
  EXPECT_EQ(interpreter.GetRegister(1), 1.0f);
  // Function 11 answers in register 1. Starting from 5 shows that the 0 was written and not just
  // left there.
  call(11, &streamText, 5.0f);
  EXPECT_EQ(interpreter.GetRegister(1), 0.0f);  // streams never count as playing

  call(10, &clickText, 0.5f, 1.0f);
  LONG volume = 0, pan = 0;
  handler_->GetSfx(0)->sound->GetBuffer(0)->GetVolume(&volume);
  handler_->GetSfx(0)->sound->GetBuffer(0)->GetPan(&pan);
  EXPECT_EQ(volume, -602);
  EXPECT_EQ(pan, 10000);
  call(12, nullptr);
  EXPECT_FALSE(handler_->IsPlaying(click_.c_str()));

  call(6, &streamText, 0.0f);
  EXPECT_TRUE(Audible(Pull(2000)));
  // 7 silences the stream, 8 lets it sound again and 9 silences it once more.
  call(7, &streamText);
  EXPECT_FALSE(Audible(Pull(100)));
  call(8, &streamText);
  EXPECT_TRUE(Audible(Pull(100)));
  call(9, &streamText);
  EXPECT_FALSE(Audible(Pull(100)));
  interpreter.SetVariableRegister(0, nullptr, 0);
  // The global must not outlive the handler, which TearDown deletes. The call that follows shows
  // the library still returns 1 when there is no handler.
  g_soundHandler = nullptr;
  EXPECT_EQ(call(1, &clickText), 1);
}

}  // namespace

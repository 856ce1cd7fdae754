// The channel manager: channels of stream players, level ramps, delayed
// plays, stereo placement from the camera and sound banks from lists.
#include "media/audio_channels.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "base/memory.h"
#include "base/strings.h"
#include "media/sound_handler.h"

// Plays sounds on numbered channels, either streamed from files through a player per channel or
// from buffers loaded into banks. Open must succeed before anything can be played or ramped, and
// bank sounds need LoadSoundList first. levels_ keeps a left and a right level per channel: the
// placement and level calls write it, StartRamp reads its starting point from it, and Update
// writes it back as the ramp moves. Update has to be called regularly, since ramps and delayed
// plays advance by its step alone.
AudioChannels g_audioChannels;

namespace {

const char kAudioFolder[] = "AUDIO\\";

std::string AudioPath(const char* name) { return std::string(kAudioFolder) + name; }

// Degrees of atan2(x, z) in 0..360.
float Heading(float x, float z) {
  // The arguments are x then z, so the angle is measured from the z axis: (0, 1) gives 0, (1, 0)
  // gives 90 and (-1, 0) gives 270 after the correction for negatives.
  float h = std::atan2(x, z) * 180.0f / float(M_PI);
  if (h < 0.0f) h += 360.0f;
  return h;
}

// The whole file through the path resolver; false when it cannot be read.
bool ReadWholeFile(const char* path, std::string* text) {
  HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char chunk[4096];
  DWORD read = 0;
  // The loop ends on a failed read or on a successful read of 0 bytes, which is the end of the
  // file. `ok` tells the two apart, so a file that breaks off halfway is reported as false.
  bool ok = true;
  while ((ok = ReadFile(file, chunk, sizeof chunk, &read, nullptr) != 0) && read != 0) text->append(chunk, read);
  CloseHandle(file);
  return ok;
}

// Stops and frees a bank's sounds and names, and empties it.
void FreeBank(AudioChannels::Bank* bank) {
  for (uint32_t i = 0; i < bank->count; ++i) {
    // A streamed bank has no sounds array, and a blank or not yet loaded entry is null, so both
    // are tested.
    if (bank->sounds != nullptr && bank->sounds[i] != nullptr) {
      bank->sounds[i]->Stop(-1);
      delete bank->sounds[i];
    }
    MemFree(bank->names[i]);
  }
  delete[] bank->sounds;
  delete[] bank->names;
  *bank = AudioChannels::Bank();
}

}  // namespace

AudioChannels::AudioChannels() {
  // Auto-reset events, not signalled at the start.
  for (HANDLE& event : events_) event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

AudioChannels::~AudioChannels() {
  for (Channel& c : channels_)
    if (c.player != nullptr) c.player->Stop();
  // Players and bank sounds go before the device is released, because the sounds were created from
  // device_.
  DeleteAllPlayers();
  ReleaseBanks();
  device_.Release();
  for (HANDLE event : events_)
    if (event != nullptr) CloseHandle(event);
}

void AudioChannels::ReleaseBanks() {
  for (uint32_t b = 0; b < bankCount_; ++b) FreeBank(&banks_[b]);
  bankCount_ = 0;
}

bool AudioChannels::Open() {
  // Priority level is what DirectSound requires before the primary buffer's format can be set,
  // here stereo, 22050 Hz and 16 bits. ready_ stays untouched on failure.
  if (FAILED(device_.Initialize(nullptr, DSSCL_PRIORITY, 2, 22050, 16))) return false;
  ready_ = 1;
  return true;
}

LONG AudioChannels::VolumeCurve(float volume) {
  // Turns a 0 to 1 volume into DirectSound's hundredths of a decibel. 1 gives 0, 0.5 gives -493
  // and 0 gives -5000, which is 50 dB down.
  return LONG((1.0f - std::pow(volume, 0.15f)) * -5000.0f);
}

// Gives the channel a stopped player, reusing the one it has, and marks the channel as taken even
// if nothing is opened on it afterwards. The channel is not checked here; callers do that first.
MP3Player* AudioChannels::PreparePlayer(int32_t channel) {
  Channel& c = channels_[channel];
  if (c.player != nullptr) c.player->Stop();
  else c.player = new MP3Player();
  c.free = 0;
  return c.player;
}

bool AudioChannels::PlayPath(const char* name, int32_t channel, bool loop) {
  // An empty name is what LoadSoundList stores for a BLANK entry. It is refused before
  // PreparePlayer, so whatever the channel is playing goes on.
  if (name == nullptr || name[0] == '\0') return false;
  PreparePlayer(channel)->OpenAndPlay(AudioPath(name).c_str(), loop);
  return true;
}

bool AudioChannels::PlayNow(uint32_t sound, float volume, float pan, int32_t channel, uint32_t) {
  if (!IsOpen() || !Valid(channel) || !ValidVolume(volume) || !ValidPan(pan)) return false;
  // The sound number refers to bank 0, the first list loaded. A streamed bank plays the file once
  // through the channel's player; otherwise the loaded buffer is played directly and the channel's
  // player is not touched.
  if (bankCount_ == 0 || sound >= banks_[0].count) return false;
  const Bank& bank = banks_[0];
  if (bank.streamed) return PlayPath(bank.names[sound], channel, false);
  CSound* s = bank.sounds[sound];
  if (s == nullptr) return false;
  s->GetBuffer(0)->SetVolume(VolumeCurve(volume));
  return SUCCEEDED(s->Play(0, 0, -1));
}

bool AudioChannels::PlayDelayed(uint32_t sound, float delay, float volume, float pan, int32_t channel,
                                uint32_t flags) {
  if (!IsOpen() || !Valid(channel) || !ValidVolume(volume) || !ValidPan(pan)) return false;
  // No delay, a negative one or NaN plays at once. Otherwise true means that a slot was found: the
  // sound number is not checked against the bank until Update hands the play to PlayNow.
  if (!(delay > 0.0f)) return PlayNow(sound, volume, pan, channel, flags);
  for (int i = kDelayedSlots - 1; i >= 0; --i) {
    DelayedPlay& d = delayed_[i];
    if (d.used) continue;
    d = DelayedPlay{1, delay, uint16_t(sound), uint16_t(channel), volume, pan, flags};
    return true;
  }
  return false;  // every slot is taken: the play is not kept, and says so
}

bool AudioChannels::PlayFile(const char* name, float volume, float pan, int32_t channel) {
  if (!IsOpen() || !Valid(channel) || !ValidVolume(volume) || !ValidPan(pan)) return false;
  // PlayPath loops the file and leaves a player on the channel when it succeeds, so the pointer
  // read next is not null. Volume and pan are set after the file has been opened.
  if (!PlayPath(name, channel, true)) return false;
  MP3Player* player = channels_[channel].player;
  player->SetVolume(volume);
  player->SetPan(SoundHandler::PanToBalance(pan));
  return true;
}

bool AudioChannels::PlayBankSound(uint32_t bank, uint32_t sound, float volume, float pan, int32_t channel) {
  if (bank >= bankCount_ || sound >= banks_[bank].count) return false;
  // Goes by the stored name, so the entry is streamed and looped even when its bank was loaded
  // into buffers.
  return PlayFile(banks_[bank].names[sound], volume, pan, channel);
}

bool AudioChannels::PlayPair(uint32_t bank, float volume1, float volume2, int32_t channel1, int32_t channel2) {
  if (!IsOpen() || !Valid(channel1) || !Valid(channel2) || !ValidVolume(volume1) || !ValidVolume(volume2))
    return false;
  if (bank >= bankCount_ || banks_[bank].count == 0) return false;
  // Channel 1 is set to the left side and channel 2 to the right. The bank's first file loops on
  // channel 1, while channel 2 gets a stopped player with nothing opened.
  levels_[channel1] = Levels{volume1, 0.0f};
  levels_[channel2] = Levels{0.0f, volume2};
  if (!PlayPath(banks_[bank].names[0], channel1, true)) return false;
  PreparePlayer(channel2);
  return true;
}

bool AudioChannels::PlayTriple(uint32_t bank, float volume1, float volume2, float volume3, int32_t channel1,
                               int32_t channel2, int32_t channel3, uint32_t index) {
  if (!IsOpen() || !Valid(channel1) || !Valid(channel2) || !Valid(channel3) || !ValidVolume(volume1) ||
      !ValidVolume(volume2) || !ValidVolume(volume3))
    return false;
  if (bank >= bankCount_ || banks_[bank].count == 0 || index >= banks_[bank].count) return false;
  levels_[channel1] = Levels{volume1, 0.0f};
  levels_[channel2] = Levels{0.0f, volume2};
  // The third channel sounds on both sides and loops entry `index`; the first two are set up as in
  // PlayPair. They stay set up even if the third cannot be played.
  levels_[channel3] = Levels{volume3, volume3};
  if (!PlayPath(banks_[bank].names[0], channel1, true)) return false;
  PreparePlayer(channel2);
  return PlayPath(banks_[bank].names[index], channel3, true);
}

void AudioChannels::SetChannelLevels(int32_t channel, float volume, float pan) {
  if (!IsOpen() || !Valid(channel) || !ValidVolume(volume) || !ValidPan(pan)) return;
  Levels& l = levels_[channel];
  // The louder side keeps the full volume and the other is reduced: volume 0.8 with pan -0.5 gives
  // 0.8 and 0.4, with pan 0.25 gives 0.6 and 0.8. StartRamp relies on this form to get volume and
  // balance back.
  if (pan == 0.0f) l = Levels{volume, volume};
  else if (pan < 0.0f) l = Levels{volume, (pan + 1.0f) * volume};
  else l = Levels{(1.0f - pan) * volume, volume};
}

bool AudioChannels::PlacementGains(float x, float y, float z, float* left, float* right, float* attenuation) const {
  if (camera_ == nullptr) return false;
  const AudioCamera::Vector at = camera_->GetCameraAt();
  const AudioCamera::Vector r = camera_->GetCameraRight();
  const float fov = camera_->GetFieldOfView();
  // The smaller the field of view, the further the listening point moves from the camera along its
  // right vector, up to 12 units. At 0.5 or more it does not move; at 0.25 k is 0.5 and it moves
  // 6.
  const float k = 1.0f - std::fmin(2.0f * fov, 1.0f);
  float ox = x - (at.x + r.x * 12.0f * k), oy = y - (at.y + r.y * 12.0f * k), oz = z - (at.z + r.z * 12.0f * k);
  // The distance is the offset's length before it is made a unit vector.
  const float d = std::sqrt(ox * ox + oy * oy + oz * oz);
  // A sound exactly at the listening point has no direction, and dividing by its zero distance
  // must be avoided.
  if (d > 0.0f) {
    ox /= d;
    oy /= d;
    oz /= d;
  }
  *attenuation = 1.0f - std::fmin(d / 40.0f, 0.85f);
  // The angle between the camera's right vector and the sound, brought into 0 to 360. Both gains
  // are 1 at 0 and 180 degrees; the left falls to 0 at 90 and the right falls to 0 at 270. At 45
  // degrees the left is 0.5, at 225 the right is 0.5.
  float a = Heading(r.x, r.z) - Heading(ox, oz);
  if (a < 0.0f) a += 360.0f;
  if (a >= 360.0f) a -= 360.0f;
  if (a >= 270.0f) {
    *left = 1.0f;
    *right = 1.0f - (360.0f - a) / 90.0f;
  } else if (a <= 180.0f) {
    const float m = a <= 90.0f ? a : 180.0f - a;
    *left = 1.0f - m / 90.0f;
    *right = 1.0f;
  } else {
    *left = 1.0f;
    *right = 1.0f - (a - 180.0f) / 90.0f;
  }
  return true;
}

bool AudioChannels::SetChannel3D(int32_t channel, float x, float y, float z, float volume) {
  if (!IsOpen() || !Valid(channel) || !ValidVolume(volume)) return false;
  float left = 0, right = 0, attenuation = 0;
  if (!PlacementGains(x, y, z, &left, &right, &attenuation)) return false;
  // Stores levels without starting anything. Volume 0.8 with gains 0.5 and 1 and attenuation 0.5,
  // a distance of 20, gives 0.2 and 0.4.
  levels_[channel] = Levels{volume * left * attenuation, volume * right * attenuation};
  return true;
}

bool AudioChannels::Place3D(uint32_t sound, float x, float y, float z, float volume, int32_t channel,
                            uint32_t flags) {
  if (!SetChannel3D(channel, x, y, z, volume)) return false;
  float left = 0, right = 0, attenuation = 0;
  // SetChannel3D keeps only the finished products, so the gains are worked out again. Its success
  // just before shows that there is a camera, so this call needs no check.
  PlacementGains(x, y, z, &left, &right, &attenuation);
  // Toward the quieter side: a sound straight ahead (both gains 1) is centred.
  const float pan = left < 1.0f ? 1.0f - left : -(1.0f - right);
  return PlayNow(sound, volume, pan, channel, flags);
}

void AudioChannels::ApplyRampLevel(uint16_t channel, float current, float balance) {
  // StartRamp and Update also call this for channel B when it is kNoChannel, so the range check
  // must stay ahead of the array access.
  if (channel >= kChannels) return;
  levels_[channel] = balance < 0.0f ? Levels{current, current * (1.0f + balance)}
                                    : Levels{current * (1.0f - balance), current};
  if (channels_[channel].player != nullptr) channels_[channel].player->SetVolume(current);
}

bool AudioChannels::StartRamp(int32_t channelA, int32_t channelB, float target, float time, bool stopAtEnd) {
  if (!IsOpen() || !Valid(channelA) || !(Valid(channelB) || channelB == kNoChannel)) return false;
  target = target < 0.0f ? 0.0f : (target > 1.0f ? 1.0f : target);
  Ramp ramp;
  ramp.stopAtEnd = stopAtEnd;
  ramp.channelA = uint16_t(channelA);
  ramp.channelB = uint16_t(channelB);
  ramp.target = target;
  auto prepare = [&](uint16_t channel, float* current, float* balance, float* rate) {
    if (channel == kNoChannel) return;
    const Levels& l = levels_[channel];
    // Splits the stored pair into the louder level and a balance, negative when the left is
    // louder: 0.8 and 0.4 give 0.8 and -0.5. ApplyRampLevel does the reverse. Testing for equality
    // first also keeps two zero levels away from the divisions.
    if (l.left == l.right) {
      *balance = 0.0f;
      *current = l.left;
    } else if (l.right < l.left) {
      *balance = -(l.left - l.right) / l.left;
      *current = l.left;
    } else {
      *balance = (l.right - l.left) / l.right;
      *current = l.right;
    }
    if (*current == target || !(time > 0.0f)) return;
    *rate = (target - *current) / time;
    // A slope is at least 0.01 per unit of time, so a small change finishes early: 0.5 to 0.51
    // over 10 units would be 0.001 and is done in about 1 unit instead.
    if (*rate > 0.0f && *rate < 0.01f) *rate = 0.01f;
    if (*rate < 0.0f && *rate > -0.01f) *rate = -0.01f;
  };
  prepare(ramp.channelA, &ramp.currentA, &ramp.balanceA, &ramp.rateA);
  prepare(ramp.channelB, &ramp.currentB, &ramp.balanceB, &ramp.rateB);
  if (!(time > 0.0f)) {
    // No time to ramp over: the level is the target at once.
    ApplyRampLevel(ramp.channelA, target, ramp.balanceA);
    ApplyRampLevel(ramp.channelB, target, ramp.balanceB);
    if (stopAtEnd) StopChannel(channelA);
    return true;
  }
  // Neither channel has any way to go, so no slot is taken and the answer is false.
  if (ramp.rateA == 0.0f && ramp.rateB == 0.0f) return false;
  for (int i = kRampSlots - 1; i >= 0; --i) {
    Ramp& slot = ramps_[i];
    // Passes over slots busy with other channels. The first one from the top that is free, or that
    // holds a ramp for the same two channels, is overwritten; if there is none, the ramp is not
    // started.
    if (slot.active && !(slot.channelA == ramp.channelA && slot.channelB == ramp.channelB)) continue;
    ramp.active = 1;
    slot = ramp;
    return true;
  }
  return false;
}

void AudioChannels::Update(float step) {
  if (!IsOpen()) return;
  auto advance = [step](float* current, float rate, float target) {
    if (rate == 0.0f) return true;
    *current += rate * step;
    // The step rarely lands on the target, so passing it counts as arriving and the level is set
    // back to it: 0.25 falling at 0.3 for a step of 0.5 would reach 0.1, and becomes 0.2 when that
    // is the target.
    if ((rate > 0.0f && *current >= target) || (rate < 0.0f && *current <= target)) {
      *current = target;
      return true;
    }
    return false;
  };
  for (int i = kRampSlots - 1; i >= 0; --i) {
    Ramp& r = ramps_[i];
    if (!r.active) continue;
    // Both results are worked out before they are combined, so that one unfinished channel does
    // not keep the other from advancing.
    const bool doneB = r.channelB == kNoChannel || advance(&r.currentB, r.rateB, r.target);
    const bool doneA = advance(&r.currentA, r.rateA, r.target);
    ApplyRampLevel(r.channelB, r.currentB, r.balanceB);
    ApplyRampLevel(r.channelA, r.currentA, r.balanceA);
    if (doneA && doneB) {
      r.active = 0;
      if (r.stopAtEnd) StopChannel(r.channelA);
    }
  }
  // Delayed plays come after the ramps, so a ramp that stops its channel in this step does so
  // before a sound due on the same channel begins.
  for (int i = kDelayedSlots - 1; i >= 0; --i) {
    DelayedPlay& d = delayed_[i];
    if (!d.used) continue;
    d.delay -= step;
    if (d.delay > 0.0f) continue;
    // The slot is given up before the play is tried, so a sound that cannot start is not tried
    // again at the next step.
    d.used = 0;
    PlayNow(d.sound, d.volume, d.pan, d.channel, d.flags);
  }
}

void AudioChannels::CancelRamps(int32_t channel) {
  if (!Valid(channel)) return;
  // A match on either channel drops the whole ramp, partner included. The levels stay where the
  // last step left them, and stopAtEnd is not carried out.
  for (Ramp& r : ramps_)
    if (r.active && (r.channelA == channel || r.channelB == channel)) r.active = 0;
}

bool AudioChannels::IsChannelFree(int32_t channel) const { return Valid(channel) && channels_[channel].free != 0; }

void AudioChannels::DeleteChannelPlayer(int32_t channel) {
  // Checked against kChannelEntries, the size DeleteAllPlayers walks through. Calling it again for
  // the same channel does no harm, since the pointer is cleared.
  if (channel < 0 || channel >= kChannelEntries) return;
  delete channels_[channel].player;
  channels_[channel].player = nullptr;
  channels_[channel].free = 1;
}

void AudioChannels::DeleteAllPlayers() {
  for (int i = 0; i < kChannelEntries; ++i) DeleteChannelPlayer(i);
}

// Loads a list file as the next bank; the bank's number is the value of bankCount_ before the
// call. It is all or nothing: one missing or unloadable file drops the whole list. Streamed lists
// keep just the names, so they can be loaded before Open.
bool AudioChannels::LoadSoundList(const char* path, bool streamed) {
  if (path == nullptr || bankCount_ >= kMaxBanks) return false;
  if (!streamed && !IsOpen()) return false;
  std::string text;
  if (!ReadWholeFile(path, &text)) return false;
  // Names, one per non-empty line.
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) names.push_back(text.substr(start, end - start));
    // A line ending in \r\n leaves an empty piece between the two characters, which is skipped. At
    // the end of the text, start becomes size + 1 and the loop stops.
    start = end + 1;
  }
  Bank bank;
  bank.streamed = streamed;
  // The arrays start zeroed, so FreeBank finds null for sounds that were never created.
  bank.names = new char*[names.size() + 1]();
  if (!streamed) bank.sounds = new CSound*[names.size() + 1]();
  bool ok = true;
  for (const std::string& name : names) {
    // A BLANK line keeps its number, so the entries after it are not shifted. It is stored as an
    // empty name with no sound.
    const bool blank = StrCompareI(name.c_str(), "BLANK") == 0;
    const std::string stored = blank ? std::string() : name;
    char* copy = static_cast<char*>(MemAlloc(stored.size() + 1));
    if (copy == nullptr) {
      ok = false;
      break;
    }
    std::memcpy(copy, stored.c_str(), stored.size() + 1);
    // The name is entered and counted before its file is checked, so that FreeBank also releases
    // it when this entry fails.
    bank.names[bank.count] = copy;
    const uint32_t index = bank.count++;
    if (blank) continue;
    const std::string file = AudioPath(name.c_str());
    if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
      ok = false;
      break;
    }
    if (!streamed && FAILED(device_.CreateSound(&bank.sounds[index], file.c_str(), kSoundFlags, GUID_NULL, 1))) {
      ok = false;
      break;
    }
  }
  if (!ok) {
    FreeBank(&bank);  // the partial bank is not kept
    return false;
  }
  // The copy takes the pointers with it; from here on ReleaseBanks frees them.
  banks_[bankCount_++] = bank;
  return true;
}

// AudioChannels (g_audioChannels): a channel-based player. 48 logical
// channels each carry one stream (an MP3Player playing a file under
// "AUDIO\") with left and right levels; volume ramps run over time and may
// stop their channel at the end; plays can be delayed; a sound can be
// placed in the stereo field from its position relative to the camera.
// Sound banks come from text lists of names (one per line, "BLANK" keeping
// an empty place); bank 0 is the one the plays by sound number use.
//
// The manager does nothing until Open gives it its own sound device: every
// operation answers false or returns at once while it is closed, and for a
// channel outside 0..47, a volume outside 0..1 or a pan outside -1..1.
//
// Levels are linear 0..1. Sound buffers get the manager's curve
// trunc((1 - v^0.15) x -5000) in hundredths of a decibel; stream players
// take the linear level themselves (their SetVolume converts it).
#pragma once

#include <cstdint>

#include "media/mp3_player.h"
#include "media/sound.h"

// What the placement needs of the current camera; the town provides it.
class AudioCamera {
 public:
  struct Vector {
    float x, y, z;
  };
  virtual ~AudioCamera() = default;
  virtual Vector GetCameraAt() = 0;
  virtual Vector GetCameraRight() = 0;
  virtual float GetFieldOfView() = 0;
};

class AudioChannels {
 public:
  static constexpr int kChannels = 48;
  static constexpr int kChannelEntries = 64;
  static constexpr int kDelayedSlots = 32;
  static constexpr int kRampSlots = 32;
  static constexpr int kMaxBanks = 64;
  static constexpr uint16_t kNoChannel = 0xFFFF;
  static constexpr DWORD kSoundFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;

  struct Channel {
    uint8_t free = 1;
    MP3Player* player = nullptr;
    uint8_t spare = 0;
  };
  struct Levels {
    float left = 0.0f;
    float right = 0.0f;
  };
  struct DelayedPlay {
    uint8_t used = 0;
    float delay = 0.0f;  // seconds
    uint16_t sound = 0;
    uint16_t channel = 0;
    float volume = 0.0f;
    float pan = 0.0f;
    uint32_t flags = 0;
  };
  struct Ramp {
    uint8_t active = 0;
    uint8_t stopAtEnd = 0;
    uint16_t channelA = 0;
    uint16_t channelB = kNoChannel;
    float currentA = 0.0f;
    float currentB = 0.0f;
    float target = 0.0f;
    float balanceA = 0.0f;
    float balanceB = 0.0f;
    float rateA = 0.0f;  // level per second
    float rateB = 0.0f;
  };
  struct Bank {
    uint32_t count = 0;
    uint8_t streamed = 0;
    char** names = nullptr;   // an empty text for a "BLANK" place
    CSound** sounds = nullptr;  // none for a streamed bank
  };

  AudioChannels();
  ~AudioChannels();
  AudioChannels(const AudioChannels&) = delete;
  AudioChannels& operator=(const AudioChannels&) = delete;

  // Opens the manager's own device: 2 channels, 22050 Hz, 16 bits.
  bool Open();
  void Init() {}
  bool IsOpen() const { return device_.GetDirectSound() != nullptr && ready_ != 0; }
  // Ramps, then delayed plays; step in seconds.
  void Update(float step);

  bool PlayNow(uint32_t sound, float volume, float pan, int32_t channel, uint32_t flags);
  bool PlayDelayed(uint32_t sound, float delay, float volume, float pan, int32_t channel, uint32_t flags);
  bool PlayFile(const char* name, float volume, float pan, int32_t channel);
  bool PlayBankSound(uint32_t bank, uint32_t sound, float volume, float pan, int32_t channel);
  bool PlayPair(uint32_t bank, float volume1, float volume2, int32_t channel1, int32_t channel2);
  bool PlayTriple(uint32_t bank, float volume1, float volume2, float volume3, int32_t channel1, int32_t channel2,
                  int32_t channel3, uint32_t index);
  void SetChannelLevels(int32_t channel, float volume, float pan);
  bool Place3D(uint32_t sound, float x, float y, float z, float volume, int32_t channel, uint32_t flags);
  bool SetChannel3D(int32_t channel, float x, float y, float z, float volume);
  bool StartRamp(int32_t channelA, int32_t channelB, float target, float time, bool stopAtEnd);
  void CancelRamps(int32_t channel);
  bool IsChannelFree(int32_t channel) const;
  void DeleteChannelPlayer(int32_t channel);
  void DeleteAllPlayers();
  // Stopping a channel has no effect on its player.
  void StopChannel(int32_t) {}
  // Appends a bank from a text list; false when the list cannot be read,
  // a named file does not exist under "AUDIO\" (or does not load as a
  // sound for an unstreamed bank), or 64 banks are loaded.
  bool LoadSoundList(const char* path, bool streamed);

  // Hundredths of a decibel for a level: trunc((1 - v^0.15) x -5000).
  static LONG VolumeCurve(float volume);
  // The stereo gains of a position for the camera, and the attenuation
  // with distance; false without a camera.
  bool PlacementGains(float x, float y, float z, float* left, float* right, float* attenuation) const;

  void SetCamera(AudioCamera* camera) { camera_ = camera; }
  const Levels& GetLevels(int32_t channel) const { return levels_[channel]; }
  const Ramp& GetRamp(int i) const { return ramps_[i]; }
  const DelayedPlay& GetDelayedPlay(int i) const { return delayed_[i]; }
  MP3Player* GetPlayer(int32_t channel) const { return channels_[channel].player; }
  uint32_t BankCount() const { return bankCount_; }
  const Bank& GetBank(uint32_t i) const { return banks_[i]; }

 private:
  static bool Valid(int32_t channel) { return channel >= 0 && channel < kChannels; }
  static bool ValidVolume(float v) { return v >= 0.0f && v <= 1.0f; }
  static bool ValidPan(float p) { return p >= -1.0f && p <= 1.0f; }
  // The channel's player, stopped, or a new one.
  MP3Player* PreparePlayer(int32_t channel);
  bool PlayPath(const char* name, int32_t channel, bool loop);
  void ApplyRampLevel(uint16_t channel, float current, float balance);
  void ReleaseBanks();

  Channel channels_[kChannelEntries];
  Levels levels_[kChannels];
  DelayedPlay delayed_[kDelayedSlots];
  uint8_t ready_ = 0;
  Ramp ramps_[kRampSlots];
  CSoundDevice device_;
  Bank banks_[kMaxBanks];
  uint32_t bankCount_ = 0;
  AudioCamera* camera_ = nullptr;
  HANDLE events_[kChannels] = {};
};

extern AudioChannels g_audioChannels;

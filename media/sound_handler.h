// SoundHandler (g_soundHandler): the game's catalogue of named sounds.
// Short effects live in sound buffers (CSound), streams in MP3 players;
// each is known by the path it was loaded from, compared without regard
// to case. An effect's id is its index; a stream's is 4096 + its index.
#pragma once

#include <cstdint>

#include "base/vector.h"
#include "media/mp3_player.h"
#include "media/sound.h"

class SoundHandler {
 public:
  static constexpr int32_t kStreamBase = 4096;
  static constexpr int kFades = 64;
  // Effects are made with volume, pan and frequency control.
  static constexpr DWORD kEffectFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;

  struct Sfx {
    char* name = nullptr;
    CSound* sound = nullptr;
    uint8_t* paused = nullptr;   // per buffer: stopped by a pause, to be resumed
    uint8_t* looping = nullptr;  // per buffer: the loop flag of its last play
    int32_t bufferCount = 0;
  };
  struct Fade {
    uint8_t active = 0;
    uint8_t stopAtEnd = 0;
    int16_t soundId = 0;
    float current = 0.0f;
    float target = 0.0f;
    float rate = 0.0f;  // volume per second
    float pan = 0.0f;
  };

  SoundHandler();
  ~SoundHandler();
  SoundHandler(const SoundHandler&) = delete;
  SoundHandler& operator=(const SoundHandler&) = delete;

  int32_t LoadSfx(const char* path, int32_t buffers);
  int32_t LoadStream(const char* path);
  int32_t FindSfx(const char* path) const;
  int32_t FindStream(const char* path) const;
  int32_t FindId(const char* path) const;

  bool PlaySfxByName(const char* path, bool loop);
  bool PlayStreamByName(const char* path, bool loop);
  bool PauseStreamByName(const char* path);
  bool RunStreamByName(const char* path);
  bool StopStreamByName(const char* path);
  bool SetVolumePanByName(const char* path, float volume, float pan);
  bool SetVolumePan(int32_t id, float volume, float pan);
  bool IsPlaying(const char* path) const;
  void StopAllSfx();

  // Operations no step of the game calls.
  void StopSfx(int32_t id, int32_t buffer);
  void PauseAllSfx();
  void ResumeAllSfx();
  void StopById(int32_t id);
  bool RestoreSfx(int32_t id);
  int CountPlaying(int32_t id) const;
  bool SetFrequency(int32_t id, int32_t frequency);
  static float VolumeCurve(float volume);
  void UpdateFades(float step);

  // Pan -1..1 to balance -10000..10000, computed in f32.
  static int32_t PanToBalance(float pan);

  uint32_t EffectCount() const { return effects_.Size(); }
  uint32_t StreamCount() const { return streams_.Size(); }
  const Sfx* GetSfx(int32_t index) const;
  MP3Player* GetStream(int32_t index) const;
  Fade* GetFade(int i) { return i >= 0 && i < kFades ? &fades_[i] : nullptr; }

 private:
  Sfx* EffectById(int32_t id) const;
  MP3Player* StreamById(int32_t id) const;
  void Pause(Sfx* sfx);
  void Resume(Sfx* sfx);
  static void StopBuffers(Sfx* sfx, int32_t buffer);

  Brin::Vector<Sfx*> effects_{50};
  Brin::Vector<MP3Player*> streams_{50};
  Fade fades_[kFades];
};

extern SoundHandler* g_soundHandler;

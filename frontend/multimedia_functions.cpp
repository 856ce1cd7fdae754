// The multimedia library: its dispatcher, the effect and track lists and
// the volume levels.
#include "frontend/multimedia_functions.h"

#include <strings.h>

#include <cmath>
#include <string>
#include <vector>

#include "script_vm/menu_interpreter.h"
#include "base/data_report.h"
#include "base/float_convert.h"
#include "media/mp3_player.h"
#include "media/sound.h"
#include "media/wave_file.h"

namespace {

// Runs numbered script calls against two lists, one of effects and one of tracks, both searched by
// name without regard to case. An effect has to be loaded, or a track opened, before the other
// operations can find it; until then they do nothing. The dispatcher takes the name from text
// operand 0 and numbers from registers 1 and 2, and puts answers in register 1. Setting a level
// recomputes the volumes and pushes them to the sounds and tracks present at that moment. The
// lists own their objects until shutdown deletes them.
struct MultimediaSfxRecord {
  std::string name;  // upper-cased
  CSound* sound;
  uint32_t frequency;
};

// FindEffect answers a pointer into this vector, and a later push_back may move the records, so
// the pointer is for immediate use and must not be kept.
std::vector<MultimediaSfxRecord> g_soundEffects;
std::vector<MP3Player*> g_musicTracks;
int32_t g_masterVolume = 10;
int32_t g_effectsVolume = 10;
int32_t g_musicVolume = 10;
int32_t g_spareVolume = 10;

// DirectSound buffer creation flags: frequency and volume control.
constexpr DWORD kEffectFlags = 0x20 | 0x80;

MultimediaSfxRecord* FindEffect(const char* name) {
  if (name == nullptr) return nullptr;
  for (MultimediaSfxRecord& r : g_soundEffects)
    if (r.sound != nullptr && strcasecmp(r.name.c_str(), name) == 0) return &r;
  return nullptr;
}

MP3Player* FindTrack(const char* name) {
  if (name == nullptr) return nullptr;
  for (MP3Player* track : g_musicTracks)
    if (track != nullptr && strcasecmp(track->GetFileName(), name) == 0) return track;
  return nullptr;
}

// Each product of two levels lies between 0 and 100, so the division gives 0.0 to 1.0: effects 5
// with master 8 gives 0.4.
void ApplyVolumes() {
  const float effects = static_cast<float>(g_effectsVolume * g_masterVolume) / 100.0f;
  const float music = static_cast<float>(g_musicVolume * g_masterVolume) / 100.0f;
  for (MultimediaSfxRecord& r : g_soundEffects)
    if (r.sound != nullptr) r.sound->SetVolume(effects, -1);
  for (MP3Player* track : g_musicTracks)
    if (track != nullptr) track->SetVolume(music);
}

// The value is truncated before the range test, so 10.9 is stored as 10, while 11 is refused and
// leaves the old level and volumes untouched.
void SetLevel(int32_t* level, float value) {
  const int32_t v = TruncateToInt32(value);
  if (v < 0 || v > 10) return;
  *level = v;
  ApplyVolumes();
}

void LoadEffect(const char* name) {
  if (name == nullptr) return;
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  // A name already in the list is not loaded again, which keeps one record per effect whatever its
  // letter case.
  for (const MultimediaSfxRecord& r : g_soundEffects)
    if (strcasecmp(r.name.c_str(), upper.c_str()) == 0) return;
  // The literal holds two backslash characters in a row, so only a name spelled that way is
  // created without frequency and volume control.
  const DWORD flags = strcasecmp(name, "sound\\\\click.wav") == 0 ? 0 : kEffectFlags;
  CSound* sound = nullptr;
  const HRESULT made = g_soundDevice.CreateSound(&sound, upper.c_str(), flags, GUID_NULL, 1);
  if (FAILED(made) || sound == nullptr) {
    sound = nullptr;
    const std::string retry = std::string("wav\\sfx\\") + name;
    if (FAILED(g_soundDevice.CreateSound(&sound, retry.c_str(), flags, GUID_NULL, 1))) sound = nullptr;
  }
  if (sound == nullptr) {
    // Without a sound device no sound is made, and no file is to blame.
    if (made != CO_E_NOTINITIALIZED) {
      const char* detail = nullptr;
      const DataProblem problem = WaveFileProblem(name, &detail);
      ReportDataProblem(name, problem, detail, "it stays silent");
    }
    return;
  }
  MultimediaSfxRecord record{upper, sound, 0};
  // The loop ends at the first null buffer. The last buffer that answers supplies the stored
  // frequency; if none does it stays 0, which DirectSound takes as the buffer's original
  // frequency.
  for (DWORD i = 0; IDirectSoundBuffer* buffer = sound->GetBuffer(i); ++i) {
    DWORD frequency = 0;
    if (SUCCEEDED(buffer->GetFrequency(&frequency))) record.frequency = frequency;
  }
  g_soundEffects.push_back(record);
}

// Needs a non-null effect. The frequency is written to every buffer on each play, so a value left
// by an earlier play or by SET_EFFECT_FREQUENCY does not carry over. Flag 1 is DirectSound's
// looping flag.
void PlayEffect(MultimediaSfxRecord* effect, DWORD flags, uint32_t frequency) {
  effect->sound->Reset();
  for (DWORD i = 0; IDirectSoundBuffer* buffer = effect->sound->GetBuffer(i); ++i) buffer->SetFrequency(frequency);
  effect->sound->Play(0, flags, -1);
}

}  // namespace

void SoundEffectControl(const char* name, bool looping, const uint32_t* frequency) {
  MultimediaSfxRecord* effect = FindEffect(name);
  if (effect == nullptr) return;
  PlayEffect(effect, looping ? 1 : 0, frequency != nullptr ? *frequency : effect->frequency);
}

void SoundEffectQuery(const char* name) {
  MultimediaSfxRecord* effect = FindEffect(name);
  if (effect != nullptr && effect->sound->IsPlaying(-1)) effect->sound->Stop(-1);
}

bool SoundEffectIsPlaying(const char* name) {
  MultimediaSfxRecord* effect = FindEffect(name);
  return effect != nullptr && effect->sound->IsPlaying(-1);
}

// Answers travel through register 1 only; the return value is 0 for every function, and an unknown
// number does nothing.
int32_t MultimediaFunctions(CMenuInterpreter& vm, int32_t function) {
  const auto name = [&vm] { return vm.GetOperandText(0); };
  switch (function) {
    case MULTIMEDIA_SET_MASTER_VOLUME: SetLevel(&g_masterVolume, vm.GetRegister(1)); break;
    case MULTIMEDIA_SET_EFFECTS_VOLUME: SetLevel(&g_effectsVolume, vm.GetRegister(1)); break;
    case MULTIMEDIA_SET_MUSIC_VOLUME: SetLevel(&g_musicVolume, vm.GetRegister(1)); break;
    case MULTIMEDIA_SET_SPARE_VOLUME: SetLevel(&g_spareVolume, vm.GetRegister(1)); break;
    case MULTIMEDIA_PLAY_TRACK: {
      MP3Player* track = FindTrack(name());
      const int32_t mode = TruncateToInt32(vm.GetRegister(1));
      if (track != nullptr && (mode == 0 || mode == 1)) {
        track->Play(mode == 1);
        // Pushing the levels after the start gives the current music volume to a track that was
        // opened since the last level change.
        ApplyVolumes();
      }
      break;
    }
    case MULTIMEDIA_PAUSE_TRACK:
      if (MP3Player* track = FindTrack(name())) track->Pause();
      break;
    case MULTIMEDIA_RUN_TRACK:
      if (MP3Player* track = FindTrack(name())) {
        track->Run();
        ApplyVolumes();
      }
      break;
    case MULTIMEDIA_STOP_TRACK:
      if (MP3Player* track = FindTrack(name())) track->Stop();
      break;
    case MULTIMEDIA_OPEN_TRACK:
      if (const char* path = name()) {
        // The list owns the track from here on, and it is added whatever Open does. No check for
        // an existing entry is made, and FindTrack answers the first match.
        MP3Player* track = new MP3Player();
        track->Open(path);
        g_musicTracks.push_back(track);
      }
      break;
    case MULTIMEDIA_UNUSED_20:
      vm.GetOperandText(0);
      vm.GetOperandText(1);
      vm.GetRegister(1);
      break;
    case MULTIMEDIA_PLAY_EFFECT:
    case MULTIMEDIA_PLAY_EFFECT_AT: {
      MultimediaSfxRecord* effect = FindEffect(name());
      const int32_t mode = TruncateToInt32(vm.GetRegister(1));
      // The mode doubles as the play flag, 0 for once and 1 for looping; any other value plays
      // nothing.
      if (effect == nullptr || (mode != 0 && mode != 1)) break;
      const uint32_t frequency =
          function == MULTIMEDIA_PLAY_EFFECT ? effect->frequency : static_cast<uint32_t>(TruncateToInt32(vm.GetRegister(2)));
      PlayEffect(effect, static_cast<DWORD>(mode), frequency);
      break;
    }
    // Takes the same path as the game's direct call and leaves register 1 alone.
    case MULTIMEDIA_QUERY_EFFECT: SoundEffectQuery(name()); break;
    case MULTIMEDIA_STOP_EFFECTS:
      for (MultimediaSfxRecord& r : g_soundEffects)
        if (r.sound != nullptr && r.sound->IsPlaying(-1)) r.sound->Stop(-1);
      break;
    case MULTIMEDIA_LOAD_EFFECT: LoadEffect(name()); break;
    case MULTIMEDIA_IS_EFFECT_PLAYING:
      // An unknown name writes no answer, so register 1 keeps what the program had there.
      if (MultimediaSfxRecord* effect = FindEffect(name()))
        vm.SetRegister(1, effect->sound->IsPlaying(-1) ? 1.0f : 0.0f);
      break;
    case MULTIMEDIA_SET_EFFECT_FREQUENCY:
      // Changes the first buffer only and not the stored frequency, so the next PLAY_EFFECT
      // returns to the frequency recorded at load.
      if (MultimediaSfxRecord* effect = FindEffect(name()))
        if (IDirectSoundBuffer* first = effect->sound->GetBuffer(0))
          first->SetFrequency(static_cast<DWORD>(TruncateToInt32(vm.GetRegister(1))));
      break;
    case MULTIMEDIA_SET_TRACK_RATE:
      if (MP3Player* track = FindTrack(name())) track->SetRate(vm.GetRegister(1));
      break;
    case MULTIMEDIA_GET_TRACK_PROGRESS:
      if (MP3Player* track = FindTrack(name())) {
        // A track without a duration has no progress.
        const float progress = track->GetProgress();
        vm.SetRegister(1, std::isfinite(progress) ? progress : 0.0f);
      }
      break;
    default: break;
  }
  return 0;
}

void MultimediaUpdate() {}

// Clearing the lists after the deletes keeps later lookups from reaching freed objects. The levels
// keep their values.
void MultimediaShutdown() {
  for (MP3Player* track : g_musicTracks) delete track;
  g_musicTracks.clear();
  for (MultimediaSfxRecord& r : g_soundEffects) delete r.sound;
  g_soundEffects.clear();
}

// An unknown index gives -1, which cannot be mistaken for a level because SetLevel stores only 0
// to 10.
int32_t MultimediaGetLevel(int which) {
  switch (which) {
    case 0: return g_masterVolume;
    case 1: return g_effectsVolume;
    case 2: return g_musicVolume;
    case 3: return g_spareVolume;
    default: return -1;
  }
}

// The list keeps ownership: the caller must not delete the sound, and the pointer is good only
// until MultimediaShutdown.
CSound* MultimediaFindEffect(const char* name) {
  MultimediaSfxRecord* effect = FindEffect(name);
  return effect != nullptr ? effect->sound : nullptr;
}

MP3Player* MultimediaFindTrack(const char* name) { return FindTrack(name); }

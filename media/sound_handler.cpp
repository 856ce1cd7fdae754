// The sound catalogue: loading by path, finding by path, and the effect
// rules for play, pause, resume and stop (stopping never rewinds).
#include "media/sound_handler.h"

#include <cmath>
#include <cstring>

#include "base/data_report.h"
#include "base/memory.h"
#include "base/strings.h"
#include "media/wave_file.h"

// Effects and streams live in two lists but share one id space: an effect's id is its index, and a
// stream's is kStreamBase plus its index. Calls by path look up an id and turn it into an entry,
// with -1 or an unknown id ending as null and the call doing nothing. Effects play through CSound,
// with a paused and a looping flag for each buffer that let a pause be undone later. Fades are
// advanced by UpdateFades, which sets volumes and may stop a sound by the same ids.
SoundHandler* g_soundHandler = nullptr;

namespace {

// f32 to i32 toward zero, INT32_MIN for NaN and values out of range.
int32_t Truncate(float v) {
  // The lower bound is the first float below -2147483648, so that value itself still converts. The
  // test is negated so that NaN, for which every comparison is false, is caught too.
  if (!(v > -2147483904.0f && v < 2147483648.0f)) return INT32_MIN;
  return int32_t(v);
}

char* CopyText(const char* text) {
  const size_t n = StrLength(text) + 1;
  char* copy = static_cast<char*>(SafeMalloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

void DeleteSfx(SoundHandler::Sfx* sfx) {
  delete sfx->sound;
  SafeFree(sfx->name);
  SafeFree(sfx->paused);
  SafeFree(sfx->looping);
  delete sfx;
}

}  // namespace

SoundHandler::SoundHandler() = default;

SoundHandler::~SoundHandler() {
  for (Sfx* sfx : effects_) DeleteSfx(sfx);
  for (MP3Player* player : streams_) delete player;
  effects_.Clear();
  streams_.Clear();
}

// Maps -1..1 to -10000..10000: a pan of 0.5 gives 0.75 * 20000 - 10000 = 5000. The subtraction is
// done in 64 bits because Truncate may return INT32_MIN.
int32_t SoundHandler::PanToBalance(float pan) {
  // A pan far out of range (or NaN) gives a balance that every call refuses.
  const int64_t balance = int64_t(Truncate(((pan + 1.0f) / 2.0f) * 20000.0f)) - 10000;
  return balance < INT32_MIN ? INT32_MIN : int32_t(balance);
}

// Volume 1 gives 0 and volume 0 gives -5000. The small exponent keeps the middle loud: 0.5 gives
// about -494.
float SoundHandler::VolumeCurve(float volume) { return (1.0f - std::pow(volume, 0.15f)) * -5000.0f; }

// A file that cannot be loaded still gets an entry and an id, so -1 does not report a bad file.
// Loading a path twice adds a second entry, and lookups by path find the first.
int32_t SoundHandler::LoadSfx(const char* path, int32_t buffers) {
  if (path == nullptr || buffers < 1) return -1;
  Sfx* sfx = new Sfx();
  sfx->name = CopyText(path);
  sfx->bufferCount = buffers;
  sfx->paused = static_cast<uint8_t*>(SafeCalloc(size_t(buffers), 1));
  sfx->looping = static_cast<uint8_t*>(SafeCalloc(size_t(buffers), 1));
  const bool allocated = sfx->name != nullptr && sfx->paused != nullptr && sfx->looping != nullptr;
  const HRESULT made =
      allocated ? g_soundDevice.CreateSound(&sfx->sound, path, kEffectFlags, GUID_NULL, DWORD(buffers)) : E_FAIL;
  if (FAILED(made)) {
    sfx->sound = nullptr;  // a silent entry: later calls on it do nothing
    // Without a sound device no sound is made, and no file is to blame.
    if (allocated && made != CO_E_NOTINITIALIZED) {
      const char* detail = nullptr;
      const DataProblem problem = WaveFileProblem(path, &detail);
      ReportDataProblem(path, problem, detail, "it stays silent");
    }
  }
  if (!effects_.PushBack(sfx)) {
    DeleteSfx(sfx);
    return -1;
  }
  // The id is the position in the list, so removing or reordering entries would change what the
  // ids already handed out refer to.
  return int32_t(effects_.Size() - 1);
}

int32_t SoundHandler::LoadStream(const char* path) {
  if (path == nullptr) return -1;
  MP3Player* player = new MP3Player();
  if (!streams_.PushBack(player)) {
    delete player;
    return -1;
  }
  // The result of Open is not looked at: the id is returned whether or not the file opened.
  player->Open(path);
  return kStreamBase + int32_t(streams_.Size() - 1);
}

int32_t SoundHandler::FindSfx(const char* path) const {
  if (path == nullptr) return -1;
  for (uint32_t i = 0; i < effects_.Size(); ++i)
    if (effects_[i]->name != nullptr && StrCompareI(effects_[i]->name, path) == 0) return int32_t(i);
  return -1;
}

int32_t SoundHandler::FindStream(const char* path) const {
  if (path == nullptr) return -1;
  for (uint32_t i = 0; i < streams_.Size(); ++i)
    if (StrCompareI(streams_[i]->GetFileName(), path) == 0) return kStreamBase + int32_t(i);
  return -1;
}

int32_t SoundHandler::FindId(const char* path) const {
  const int32_t id = FindSfx(path);
  return id >= 0 ? id : FindStream(path);
}

// A failed lookup's -1 gives null here, which lets callers pass a Find result straight in and test
// only the pointer.
SoundHandler::Sfx* SoundHandler::EffectById(int32_t id) const {
  return id >= 0 && id < kStreamBase && uint32_t(id) < effects_.Size() ? effects_[uint32_t(id)] : nullptr;
}

MP3Player* SoundHandler::StreamById(int32_t id) const {
  return id >= kStreamBase && uint32_t(id - kStreamBase) < streams_.Size() ? streams_[uint32_t(id - kStreamBase)]
                                                                          : nullptr;
}

const SoundHandler::Sfx* SoundHandler::GetSfx(int32_t index) const { return EffectById(index); }

MP3Player* SoundHandler::GetStream(int32_t index) const { return StreamById(kStreamBase + index); }

bool SoundHandler::PlaySfxByName(const char* path, bool loop) {
  Sfx* sfx = EffectById(FindSfx(path));
  if (sfx == nullptr) return false;
  for (int32_t i = 0; i < sfx->bufferCount; ++i) {
    // CSound::Play chooses the buffer itself, so the flags are set for all of them. Clearing
    // paused keeps a later ResumeAllSfx from starting a buffer that was paused before this play.
    sfx->looping[i] = loop ? 1 : 0;
    sfx->paused[i] = 0;
  }
  if (sfx->sound == nullptr) return false;
  return SUCCEEDED(sfx->sound->Play(0, loop ? DWORD(DSBPLAY_LOOPING) : DWORD(0), -1));
}

bool SoundHandler::PlayStreamByName(const char* path, bool loop) {
  MP3Player* player = StreamById(FindStream(path));
  if (player == nullptr) return false;
  player->Play(loop);
  return true;
}

bool SoundHandler::PauseStreamByName(const char* path) {
  MP3Player* player = StreamById(FindStream(path));
  return player != nullptr && SUCCEEDED(player->Pause());
}

bool SoundHandler::RunStreamByName(const char* path) {
  MP3Player* player = StreamById(FindStream(path));
  return player != nullptr && SUCCEEDED(player->Run());
}

bool SoundHandler::StopStreamByName(const char* path) {
  MP3Player* player = StreamById(FindStream(path));
  if (player == nullptr) return false;
  player->Stop();
  return true;
}

bool SoundHandler::SetVolumePanByName(const char* path, float volume, float pan) {
  const int32_t id = FindId(path);
  return id >= 0 && SetVolumePan(id, volume, pan);
}

bool SoundHandler::SetVolumePan(int32_t id, float volume, float pan) {
  // Streams are handled first and their volume is passed on without a range check; the limits
  // below apply to effects only.
  if (MP3Player* player = StreamById(id)) {
    const HRESULT v = player->SetVolume(volume);
    const HRESULT p = player->SetPan(PanToBalance(pan));
    return SUCCEEDED(v) && SUCCEEDED(p);
  }
  Sfx* sfx = EffectById(id);
  // The ranges are tested in negated form so that NaN is refused as well.
  if (sfx == nullptr || !(volume >= 0.0f && volume <= 1.0f) || !(pan >= -1.0f && pan <= 1.0f)) return false;
  if (sfx->sound == nullptr) return false;
  const HRESULT v = sfx->sound->SetVolume(volume, -1);
  const HRESULT p = sfx->sound->SetPan(PanToBalance(pan), -1);
  return SUCCEEDED(v) && SUCCEEDED(p);
}

bool SoundHandler::IsPlaying(const char* path) const {
  const Sfx* sfx = EffectById(FindSfx(path));
  return sfx != nullptr && sfx->sound != nullptr && sfx->sound->IsPlaying(-1);
}

void SoundHandler::StopBuffers(Sfx* sfx, int32_t buffer) {
  for (int32_t i = 0; i < sfx->bufferCount; ++i) {
    if (buffer != -1 && buffer != i) continue;
    if (sfx->sound != nullptr) sfx->sound->Stop(i);
    // Forgetting the pause makes the stop final: Resume would otherwise start this buffer again.
    sfx->paused[i] = 0;
  }
}

void SoundHandler::StopAllSfx() {
  for (Sfx* sfx : effects_) StopBuffers(sfx, -1);
}

void SoundHandler::StopSfx(int32_t id, int32_t buffer) {
  if (Sfx* sfx = EffectById(id)) StopBuffers(sfx, buffer);
}

void SoundHandler::Pause(Sfx* sfx) {
  if (sfx->sound == nullptr) return;
  for (int32_t i = 0; i < sfx->bufferCount; ++i) {
    // Only a buffer that is really playing is marked, so Resume does not start idle ones. Pausing
    // twice leaves the first marks in place.
    if (sfx->paused[i] || !sfx->sound->IsPlaying(i)) continue;
    sfx->sound->Stop(i);
    sfx->paused[i] = 1;
  }
}

void SoundHandler::Resume(Sfx* sfx) {
  if (sfx->sound == nullptr) return;
  for (int32_t i = 0; i < sfx->bufferCount; ++i) {
    if (!sfx->paused[i]) continue;
    // The buffer is named by index so that the one that was paused continues. It was stopped
    // without being rewound, so it goes on from where it was unless its memory was lost in
    // between.
    sfx->sound->Play(0, sfx->looping[i] ? DWORD(DSBPLAY_LOOPING) : DWORD(0), i);
    sfx->paused[i] = 0;
  }
}

void SoundHandler::PauseAllSfx() {
  for (Sfx* sfx : effects_) Pause(sfx);
}

void SoundHandler::ResumeAllSfx() {
  for (Sfx* sfx : effects_) Resume(sfx);
}

void SoundHandler::StopById(int32_t id) {
  if (MP3Player* player = StreamById(id)) player->Stop();
  else StopSfx(id, -1);
}

// Brings lost buffers back and refills them without starting any. A failure on one buffer does not
// keep the others from being tried.
bool SoundHandler::RestoreSfx(int32_t id) {
  Sfx* sfx = EffectById(id);
  if (sfx == nullptr || sfx->sound == nullptr) return false;
  bool ok = true;
  for (int32_t i = 0; i < sfx->bufferCount; ++i) {
    bool restored = false;
    IDirectSoundBuffer* buffer = sfx->sound->GetBuffer(DWORD(i));
    if (FAILED(sfx->sound->RestoreBuffer(buffer, &restored))) ok = false;
    else if (restored && FAILED(sfx->sound->FillBufferWithSound(buffer, false))) ok = false;
  }
  return ok;
}

int SoundHandler::CountPlaying(int32_t id) const {
  const Sfx* sfx = EffectById(id);
  return sfx != nullptr && sfx->sound != nullptr ? sfx->sound->CountPlaying() : 0;
}

bool SoundHandler::SetFrequency(int32_t id, int32_t frequency) {
  Sfx* sfx = EffectById(id);
  return sfx != nullptr && sfx->sound != nullptr && SUCCEEDED(sfx->sound->SetFrequency(frequency, -1));
}

void SoundHandler::UpdateFades(float step) {
  for (Fade& fade : fades_) {
    if (!fade.active) continue;
    fade.current += fade.rate * step;
    // The direction of the rate decides which side counts as arrived, and an overshoot is pulled
    // back: 0.9 with rate 2 and step 0.1 reaches 1.1 and is set to a target of 1. A fade with rate
    // 0 does not finish here.
    if ((fade.rate > 0.0f && fade.current >= fade.target) || (fade.rate < 0.0f && fade.current <= fade.target)) {
      fade.current = fade.target;
      fade.active = 0;
      if (fade.stopAtEnd) StopById(fade.soundId);
    }
    // This also runs on the step that ends the fade, after the optional stop, so the sound is left
    // at the target volume.
    SetVolumePan(fade.soundId, fade.current, fade.pan);
  }
}

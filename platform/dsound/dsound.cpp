// DirectSound's objects over the mixer: buffers hold their sound data
// (shared with their duplicates) and one voice each; controls are checked
// against the flags the buffer was made with, formats against what the
// mixer can play.
#include "platform/dsound/dsound.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dsound/mixer.h"

// A const at namespace scope is private to its file by default; the extern declarations in
// dsound.h are what let other files link to these identifiers.
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// Copying GUID_NULL is well defined here because it stands earlier in the same file; keep this
// order.
const GUID DS3DALG_DEFAULT = GUID_NULL;
// These four differ only in the first field, which is all that keeps the comparisons in
// QueryInterface apart, so a new identifier needs a number of its own there.
const IID IID_IDirectSoundBuffer8 = {0x44535301, 0, 0x5049, {'P', 'i', 'l', 'l', 'w', 'i', 'c', 'k'}};
const IID IID_IDirectSoundNotify = {0x44535302, 0, 0x5049, {'P', 'i', 'l', 'l', 'w', 'i', 'c', 'k'}};
const IID IID_IDirectSound3DListener = {0x44535303, 0, 0x5049, {'P', 'i', 'l', 'l', 'w', 'i', 'c', 'k'}};
const IID IID_IDirectSound3DBuffer = {0x44535304, 0, 0x5049, {'P', 'i', 'l', 'l', 'w', 'i', 'c', 'k'}};

namespace platform {

namespace {
// Counts secondary buffers only: CreateSoundBuffer and DuplicateSoundBuffer raise it, the buffer's
// destructor lowers it, and primaries are skipped on both sides.
std::atomic<int> g_buffers{0};
}

// The state behind one IDirectSoundBuffer. The setters keep the caller's values here and turn them
// into mixer terms in the voice, which the mixer reads while pulling, so changes to the voice are
// made under MixerLock. A primary buffer has no data and its voice is never linked into the mixer.
struct SoundBufferImpl {
  bool primary = false;
  DWORD flags = 0;
  WAVEFORMATEX format = {};
  // Shared by a buffer and its duplicates, so the bytes live until the last of them is deleted.
  // The vector must not be resized, since each voice keeps a raw pointer into it.
  std::shared_ptr<std::vector<uint8_t>> data;
  Voice voice;
  LONG volume = 0;
  LONG pan = 0;
  DWORD frequency = 0;  // 0: the format's own
  bool lost = false;
  // Results that Restore hands out one by one, with restoreNext as the index of the next;
  // SoundLoseBuffer fills the list and starts it over.
  std::vector<HRESULT> restoreAnswers;
  size_t restoreNext = 0;
  // Owns the records that voice.notify points at, so any change to this vector must set that
  // pointer again.
  std::vector<DSBPOSITIONNOTIFY> notify;

  DWORD Size() const { return data ? DWORD(data->size()) : 0; }

  // Voice settings from the buffer's state (under the mixer lock).
  void Apply() {
    voice.data = data ? data->data() : nullptr;
    voice.blockAlign = format.nBlockAlign;
    // Rounds down to whole frames: 10 bytes of 16-bit stereo (4 bytes a frame) give 2 frames, and
    // the last 2 bytes are never played.
    voice.frames = format.nBlockAlign ? Size() / format.nBlockAlign : 0;
    voice.channels = format.nChannels;
    voice.bits = format.wBitsPerSample;
    MixerSetFrequency(&voice, frequency ? frequency : format.nSamplesPerSec);
    MixerGains(volume, pan, &voice.gainLeft, &voice.gainRight);
  }
};

void SoundLoseBuffer(IDirectSoundBuffer* buffer, const HRESULT* restoreAnswers, int count) {
  if (buffer == nullptr) return;
  SoundBufferImpl* b = buffer->Impl();
  std::lock_guard<std::mutex> hold(MixerLock());
  b->lost = true;
  b->voice.playing = false;
  // Silence is 128 for 8-bit samples, which are unsigned, and 0 for 16-bit ones. The lock is held
  // because the mixer may be reading these bytes for a duplicate that is still playing.
  if (b->data) std::memset(b->data->data(), b->format.wBitsPerSample == 8 ? 128 : 0, b->data->size());
  // A count of zero or less leaves the list empty, so the first Restore succeeds at once.
  b->restoreAnswers.assign(restoreAnswers, restoreAnswers + (count > 0 ? count : 0));
  b->restoreNext = 0;
}

int SoundBufferCount() { return g_buffers.load(); }

}  // namespace platform

using platform::SoundBufferImpl;

namespace {

// Accepts just what the mixer has inner loops for: 8 or 16 bits, one or two channels. Those loops
// work out the frame size from bits and channels, so nBlockAlign must agree with them, for example
// 2 * 16 / 8 = 4. The average byte rate and cbSize are not looked at.
bool PlayableFormat(const WAVEFORMATEX* f) {
  if (f == nullptr || f->wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f->nChannels != 1 && f->nChannels != 2) return false;
  if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
  if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return false;
  return f->nSamplesPerSec >= DSBFREQUENCY_MIN && f->nSamplesPerSec <= DSBFREQUENCY_MAX;
}

}  // namespace

// --- notifications ---------------------------------------------------------

ULONG IDirectSoundNotify::Release() {
  // Gives back the reference taken in QueryInterface, which may delete the buffer; buffer_ must
  // not be used after this. The notify object has no count of its own, so one Release ends it.
  buffer_->Release();
  delete this;
  return 0;
}

HRESULT IDirectSoundNotify::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) {
  SoundBufferImpl* b = buffer_->impl_;
  if (count != 0 && positions == nullptr) return DSERR_INVALIDPARAM;
  for (DWORD i = 0; i < count; ++i) {
    // An offset must lie inside the data unless it is the stop marker. All records are checked
    // before any is stored, so a refused call leaves the old list in force.
    if (positions[i].dwOffset != DSBPN_OFFSETSTOP && positions[i].dwOffset >= b->Size()) return DSERR_INVALIDPARAM;
  }
  std::lock_guard<std::mutex> hold(platform::MixerLock());
  if (b->voice.playing) return DSERR_INVALIDCALL;
  b->notify.assign(positions, positions + count);
  // assign may have moved the storage, so the voice's pointer is set again under the same lock. A
  // count of 0 clears the list.
  b->voice.notify = b->notify.data();
  b->voice.notifyCount = count;
  return DS_OK;
}

// --- buffers ---------------------------------------------------------------

IDirectSoundBuffer::~IDirectSoundBuffer() {
  {
    // The voice leaves the mixer's list before its memory goes, otherwise the next pull would walk
    // into freed memory. The inner block drops the lock before the delete. A primary's voice was
    // never linked, and unlinking it does nothing.
    std::lock_guard<std::mutex> hold(platform::MixerLock());
    platform::MixerUnlink(&impl_->voice);
  }
  if (!impl_->primary) --platform::g_buffers;
  delete impl_;
}

ULONG IDirectSoundBuffer::AddRef() { return ++refs_; }

ULONG IDirectSoundBuffer::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT IDirectSoundBuffer::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return DSERR_INVALIDPARAM;
  *out = nullptr;
  // The same object serves both interfaces, so the answer is this buffer with one more reference,
  // which the caller must release.
  if (iid == IID_IDirectSoundBuffer8) {
    AddRef();
    *out = this;
    return DS_OK;
  }
  if (iid == IID_IDirectSoundNotify && (impl_->flags & DSBCAPS_CTRLPOSITIONNOTIFY)) {
    // The notify object keeps the buffer alive through this reference, even if the caller releases
    // the buffer first.
    AddRef();
    *out = new IDirectSoundNotify(this);
    return DS_OK;
  }
  return E_NOINTERFACE;
}

HRESULT IDirectSoundBuffer::GetCaps(DSBCAPS* caps) {
  if (caps == nullptr) return DSERR_INVALIDPARAM;
  // The creation flags come back as given, with the software location added because every buffer
  // is mixed in software. A primary reports 0 bytes.
  caps->dwFlags = impl_->flags | DSBCAPS_LOCSOFTWARE;
  caps->dwBufferBytes = impl_->Size();
  caps->dwUnlockTransferRate = 0;
  caps->dwPlayCpuOverhead = 0;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetStatus(DWORD* status) {
  if (status == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(platform::MixerLock());
  DWORD s = 0;
  // Looping is reported only together with playing; a stopped buffer keeps its looping setting,
  // but it does not show.
  if (impl_->voice.playing) s |= DWORD(DSBSTATUS_PLAYING) | (impl_->voice.looping ? DWORD(DSBSTATUS_LOOPING) : DWORD(0));
  if (impl_->lost) s |= DSBSTATUS_BUFFERLOST;
  *status = s;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetCurrentPosition(DWORD* play, DWORD* write) {
  if (impl_->primary) return DSERR_INVALIDCALL;
  std::lock_guard<std::mutex> hold(platform::MixerLock());
  // The position is counted in frames with 32 fraction bits. The shift drops the fraction: frame
  // 100 of 16-bit stereo gives byte 400. Play and write offsets are the same here.
  const DWORD offset = DWORD(impl_->voice.position >> 32) * impl_->format.nBlockAlign;
  if (play != nullptr) *play = offset;
  if (write != nullptr) *write = offset;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetCurrentPosition(DWORD offset) {
  if (impl_->primary) return DSERR_INVALIDCALL;
  if (offset >= impl_->Size()) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(platform::MixerLock());
  // Rounds down to the start of a frame and clears the fraction: with 4-byte frames, offset 403
  // becomes frame 100, which GetCurrentPosition reports as 400. The division is sound because
  // PlayableFormat ruled out a zero block size.
  impl_->voice.position = uint64_t(offset / impl_->format.nBlockAlign) << 32;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Play(DWORD, DWORD, DWORD flags) {
  if (impl_->primary) return DS_OK;
  std::lock_guard<std::mutex> hold(platform::MixerLock());
  if (impl_->lost) return DSERR_BUFFERLOST;
  // The position is left alone, so Play after Stop goes on from where it stopped. A voice that ran
  // to its end was already rewound by the mixer and starts from the top. On a buffer that is
  // already playing only the looping setting changes.
  impl_->voice.looping = (flags & DSBPLAY_LOOPING) != 0;
  impl_->voice.playing = true;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Stop() {
  std::lock_guard<std::mutex> hold(platform::MixerLock());
  impl_->voice.playing = false;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                                 DWORD flags) {
  if (impl_->primary || part1 == nullptr || bytes1 == nullptr) return DSERR_INVALIDPARAM;
  if (impl_->lost) return DSERR_BUFFERLOST;
  const DWORD size = impl_->Size();
  // The caller's offset and length are replaced by the whole buffer, which then never wraps into a
  // second part.
  if (flags & DSBLOCK_ENTIREBUFFER) {
    offset = 0;
    bytes = size;
  }
  if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
  uint8_t* base = impl_->data->data();
  // A range that runs past the end continues at the start. With 1000 bytes, offset 900 and length
  // 300, part one is 100 bytes at 900 and part two 200 bytes at 0.
  const DWORD first = bytes < size - offset ? bytes : size - offset;
  *part1 = base + offset;
  *bytes1 = first;
  if (part2 != nullptr) *part2 = first < bytes ? base : nullptr;
  if (bytes2 != nullptr) *bytes2 = bytes - first;
  // A wrapped range needs somewhere to return its second part. By now part1 and bytes1 have been
  // written, so callers must go by the result.
  if (first < bytes && part2 == nullptr) return DSERR_INVALIDPARAM;
  return DS_OK;
}

// There is nothing to copy back: Lock hands out pointers into the very memory the mixer reads.
HRESULT IDirectSoundBuffer::Unlock(void*, DWORD, void*, DWORD) { return impl_->primary ? DSERR_INVALIDCALL : DS_OK; }

HRESULT IDirectSoundBuffer::SetVolume(LONG volume) {
  if (!(impl_->flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(platform::MixerLock());
  impl_->volume = volume;
  // Both gains depend on volume and pan together, so each setter recomputes the pair. Volume -600
  // with pan 1000 lowers the left side to -1600 (gain 10387 of 65536) and leaves the right at -600
  // (gain 32846).
  platform::MixerGains(impl_->volume, impl_->pan, &impl_->voice.gainLeft, &impl_->voice.gainRight);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetVolume(LONG* volume) {
  if (!(impl_->flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume == nullptr) return DSERR_INVALIDPARAM;
  *volume = impl_->volume;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetPan(LONG pan) {
  if (!(impl_->flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(platform::MixerLock());
  impl_->pan = pan;
  platform::MixerGains(impl_->volume, impl_->pan, &impl_->voice.gainLeft, &impl_->voice.gainRight);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetPan(LONG* pan) {
  if (!(impl_->flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  if (pan == nullptr) return DSERR_INVALIDPARAM;
  *pan = impl_->pan;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetFrequency(DWORD frequency) {
  if (!(impl_->flags & DSBCAPS_CTRLFREQUENCY) || impl_->primary) return DSERR_CONTROLUNAVAIL;
  if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
    return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(platform::MixerLock());
  impl_->frequency = frequency;
  // Zero means the format's own rate. The mixer turns the frequency into a step per output frame:
  // 44100 Hz into a 22050 Hz mix advances two source frames each time.
  platform::MixerSetFrequency(&impl_->voice, frequency ? frequency : impl_->format.nSamplesPerSec);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetFrequency(DWORD* frequency) {
  if (!(impl_->flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  if (frequency == nullptr) return DSERR_INVALIDPARAM;
  *frequency = impl_->frequency ? impl_->frequency : impl_->format.nSamplesPerSec;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetFormat(const WAVEFORMATEX* format) {
  if (!impl_->primary) return DSERR_INVALIDCALL;
  if (!PlayableFormat(format)) return DSERR_BADFORMAT;
  impl_->format = *format;
  // MixerSetRate takes the mixer lock itself, and that mutex is not recursive, so this method must
  // not hold it. A new rate recomputes the step of every linked voice and reopens an open SDL
  // device. Only the rate matters to the mix; the output stays 16-bit stereo.
  platform::MixerSetRate(format->nSamplesPerSec);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) {
  if (format == nullptr || size < sizeof(WAVEFORMATEX)) return DSERR_INVALIDPARAM;
  *format = impl_->format;
  if (written != nullptr) *written = sizeof(WAVEFORMATEX);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Restore() {
  std::lock_guard<std::mutex> hold(platform::MixerLock());
  if (!impl_->lost) return DS_OK;
  if (impl_->restoreNext < impl_->restoreAnswers.size()) {
    const HRESULT answer = impl_->restoreAnswers[impl_->restoreNext++];
    // A failing answer uses up its place in the list and leaves the buffer lost, so the caller has
    // to try again. With the answers DSERR_BUFFERLOST, DS_OK the second call succeeds.
    if (answer != DS_OK) return answer;
  }
  // Only the flag is cleared. The data is still silence and playback still stopped, so the caller
  // must refill the buffer and call Play.
  impl_->lost = false;
  return DS_OK;
}

// --- the device ------------------------------------------------------------

HRESULT DirectSoundCreate8(const GUID*, IDirectSound8** out, void* outer) {
  if (out == nullptr) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outer != nullptr) return DSERR_NOAGGREGATION;
  const int opened = platform::MixerOpenDevice();
  if (opened < 0) return DSERR_NODRIVER;
  IDirectSound8* device = new IDirectSound8();
  // MixerOpenDevice returns 1 when it counted a user of the SDL device and 0 in pull mode, where
  // nothing was opened. Remembering which keeps the destructor from closing what this object did
  // not open.
  device->device_ = opened > 0;
  *out = device;
  return DS_OK;
}

IDirectSound8::~IDirectSound8() {
  if (device_) platform::MixerCloseDevice();
}

ULONG IDirectSound8::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT IDirectSound8::SetCooperativeLevel(HWND, DWORD level) {
  if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
  level_ = level;
  return DS_OK;
}

HRESULT IDirectSound8::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void* outer) {
  if (desc == nullptr || out == nullptr) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outer != nullptr) return DSERR_NOAGGREGATION;
  // The level stays 0 until SetCooperativeLevel succeeds, so that call must come before any buffer
  // is created.
  if (level_ == 0) return DSERR_PRIOLEVELNEEDED;
  SoundBufferImpl* impl = new SoundBufferImpl();
  impl->flags = desc->dwFlags;
  if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
    // A primary has no size, format or data of its own; its format comes from the mixer and is
    // changed later with SetFormat.
    if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr ||
        (desc->dwFlags & (DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPOSITIONNOTIFY))) {
      delete impl;
      return DSERR_INVALIDPARAM;
    }
    impl->primary = true;
    // 16-bit stereo at the mixer's rate: 4 bytes a frame, so 22050 Hz makes 88200 bytes a second.
    impl->format = {WAVE_FORMAT_PCM, 2, platform::MixerRate(), platform::MixerRate() * 4, 4, 16, 0};
    *out = new IDirectSoundBuffer(impl);
    return DS_OK;
  }
  if (desc->lpwfxFormat == nullptr || desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) {
    delete impl;
    return DSERR_INVALIDPARAM;
  }
  if (!PlayableFormat(desc->lpwfxFormat)) {
    delete impl;
    return DSERR_BADFORMAT;
  }
  impl->format = *desc->lpwfxFormat;
  impl->format.cbSize = 0;
  impl->data = std::make_shared<std::vector<uint8_t>>(desc->dwBufferBytes, uint8_t(impl->format.wBitsPerSample == 8 ? 128 : 0));
  {
    // The voice is filled in before it is linked, so the mixer never meets one without its data
    // and frame count.
    std::lock_guard<std::mutex> hold(platform::MixerLock());
    impl->Apply();
    platform::MixerLink(&impl->voice);
  }
  ++platform::g_buffers;
  *out = new IDirectSoundBuffer(impl);
  return DS_OK;
}

HRESULT IDirectSound8::DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) {
  if (original == nullptr || out == nullptr) return DSERR_INVALIDPARAM;
  *out = nullptr;
  const SoundBufferImpl* from = original->Impl();
  if (from->primary) return DSERR_INVALIDCALL;
  SoundBufferImpl* impl = new SoundBufferImpl();
  impl->flags = from->flags;
  impl->format = from->format;
  // Shares the bytes instead of copying them: what is written through one buffer is heard from the
  // other. Position and playing state belong to each voice, so the two can play independently.
  impl->data = from->data;
  {
    std::lock_guard<std::mutex> hold(platform::MixerLock());
    impl->Apply();
    platform::MixerLink(&impl->voice);
  }
  ++platform::g_buffers;
  *out = new IDirectSoundBuffer(impl);
  return DS_OK;
}

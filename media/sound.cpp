// The sound device and its sounds: creation from WAV data, filling and
// restoring buffers, and the play rules for a sound with duplicates.
#include "media/sound.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/win32/win32.h"
#include "base/memory.h"

// A wave becomes a sound in two steps: the device creates DirectSound buffers from an opened
// WaveFile, then a CSound takes over both and copies the wave into buffer 0. Playing picks a
// buffer, restores and refills it if its memory was lost, then starts or rewinds it. A
// CStreamingSound instead treats one buffer as a ring, and HandleWaveStreamNotification writes the
// next stretch of the wave each time it is called. Initialize has to come first, because the
// Create methods return CO_E_NOTINITIALIZED while there is no device.
CSoundDevice g_soundDevice;

namespace {

// A lost buffer is asked to restore at most this often, 10 ms apart
// while it answers that it is still lost.
constexpr int kRestoreAttempts = 50;
// With 50 attempts this bounds the wait at about half a second, spent on the calling thread.
constexpr DWORD kRestoreSleepMs = 10;

// One generator serves every CSound, so SetRandom changes the pick for all of them; passing null
// there puts std::rand back.
int (*g_random)() = std::rand;

// Eight-bit PCM is unsigned with its midpoint at 128, while wider PCM is signed and rests at 0. A
// null format is treated like the wider case.
void FillSilence(const WAVEFORMATEX* format, BYTE* at, DWORD bytes) {
  std::memset(at, format != nullptr && format->wBitsPerSample == 8 ? 128 : 0, bytes);
}

// Null entries are skipped, so an array that was only partly filled when creation failed can be
// passed here. The array itself must come from new[].
void ReleaseBuffers(IDirectSoundBuffer** buffers, DWORD count) {
  if (buffers == nullptr) return;
  for (DWORD i = 0; i < count; ++i)
    if (buffers[i] != nullptr) buffers[i]->Release();
  delete[] buffers;
}

}  // namespace

// --- the device ------------------------------------------------------------

CSoundDevice::~CSoundDevice() { Release(); }

void CSoundDevice::Release() {
  if (device_ != nullptr) device_->Release();
  device_ = nullptr;
}

HRESULT CSoundDevice::Initialize(HWND window, DWORD level, DWORD channels, DWORD frequency, DWORD bits) {
  // Dropping the old device first lets Initialize be called again without leaking a reference.
  Release();
  HRESULT hr = DirectSoundCreate8(nullptr, &device_, nullptr);
  if (FAILED(hr)) {
    device_ = nullptr;
    return hr;
  }
  // The cooperative level has to be set before the format, since DirectSound accepts SetFormat on
  // the primary buffer only from priority level upward.
  hr = device_->SetCooperativeLevel(window, level);
  if (FAILED(hr)) return hr;
  return SetPrimaryBufferFormat(channels, frequency, bits);
}

HRESULT CSoundDevice::SetPrimaryBufferFormat(DWORD channels, DWORD frequency, DWORD bits) {
  if (device_ == nullptr) return CO_E_NOTINITIALIZED;
  // A primary buffer is described without a size or a format; DirectSound rejects the description
  // if either is given, so the format follows through SetFormat.
  DSBUFFERDESC desc = {};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  IDirectSoundBuffer* primary = nullptr;
  HRESULT hr = device_->CreateSoundBuffer(&desc, &primary, nullptr);
  if (FAILED(hr)) return hr;
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = WORD(channels);
  format.nSamplesPerSec = frequency;
  format.wBitsPerSample = WORD(bits);
  // The block is one sample for every channel: 16 bits and 2 channels give 4 bytes, and at 22050
  // Hz the line below then gives 88200 bytes per second.
  format.nBlockAlign = WORD(bits / 8 * channels);
  format.nAvgBytesPerSec = format.nBlockAlign * frequency;
  hr = primary->SetFormat(&format);
  primary->Release();
  return hr;
}

HRESULT CSoundDevice::Get3DListenerInterface(void** listener) {
  if (listener == nullptr) return E_INVALIDARG;
  *listener = nullptr;
  if (device_ == nullptr) return CO_E_NOTINITIALIZED;
  DSBUFFERDESC desc = {};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
  IDirectSoundBuffer* primary = nullptr;
  HRESULT hr = device_->CreateSoundBuffer(&desc, &primary, nullptr);
  if (FAILED(hr)) return hr;
  // On success the caller owns the listener reference and must release it; the primary buffer
  // reference taken here is dropped either way.
  hr = primary->QueryInterface(IID_IDirectSound3DListener, listener);
  primary->Release();
  return hr;
}

// Buffer 0 from the wave's format and size, then the duplicates.
HRESULT CSoundDevice::MakeBuffers(WaveFile* wave, DWORD flags, const GUID& algorithm, DWORD count,
                                  IDirectSoundBuffer** buffers, HRESULT* success) {
  DSBUFFERDESC desc = {};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = flags;
  desc.dwBufferBytes = wave->GetSize();
  desc.lpwfxFormat = wave->GetFormat();
  desc.guid3DAlgorithm = algorithm;
  HRESULT hr = device_->CreateSoundBuffer(&desc, &buffers[0], nullptr);
  if (FAILED(hr)) return hr;
  // This is a success code, and hr is overwritten by the duplicates below, so it is kept apart for
  // the caller to see.
  if (hr == DS_NO_VIRTUALIZATION) *success = DS_NO_VIRTUALIZATION;
  for (DWORD i = 1; i < count; ++i) {
    // A duplicate shares the sample memory of buffer 0 but has its own play position, volume, pan
    // and frequency. On failure the buffers made so far stay in the array for SoundFromWave to
    // release.
    hr = device_->DuplicateSoundBuffer(buffers[0], &buffers[i]);
    if (FAILED(hr)) return hr;
  }
  return 0;
}

HRESULT CSoundDevice::CreateSound(CSound** sound, const char* path, DWORD flags, const GUID& algorithm, DWORD count) {
  if (device_ == nullptr) return CO_E_NOTINITIALIZED;
  // A count of 0 is refused because buffer 0 is always created and the duplicates are made from
  // it.
  if (path == nullptr || sound == nullptr || count == 0) return E_INVALIDARG;
  *sound = nullptr;
  WaveFile* wave = new WaveFile();
  return SoundFromWave(sound, wave, wave->Open(path, nullptr, WaveFile::kRead), flags, algorithm, count);
}

// The buffers of a sound over a wave just opened (openResult is the open's
// answer); on failure the wave is deleted and nothing is kept.
HRESULT CSoundDevice::SoundFromWave(CSound** sound, WaveFile* wave, HRESULT openResult, DWORD flags,
                                    const GUID& algorithm, DWORD count) {
  // The trailing parentheses zero the array, which ReleaseBuffers relies on to tell the buffers
  // that were made from those that were not.
  IDirectSoundBuffer** buffers = new IDirectSoundBuffer*[count]();
  HRESULT success = 0;
  HRESULT hr = openResult;
  // A wave without data is turned into a failure here, since a secondary buffer cannot have a size
  // of 0. The size is only asked for once the open has succeeded.
  if (SUCCEEDED(hr) && wave->GetSize() == 0) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = MakeBuffers(wave, flags, algorithm, count, buffers, &success);
  if (FAILED(hr)) {
    ReleaseBuffers(buffers, count);
    delete wave;
    return hr;
  }
  *sound = new CSound(buffers, wave->GetSize(), count, wave);
  return success;
}

HRESULT CSoundDevice::CreateSoundFromImage(CSound** sound, const BYTE* image, ULONG size, DWORD flags,
                                           const GUID& algorithm, DWORD count) {
  if (device_ == nullptr) return CO_E_NOTINITIALIZED;
  if (image == nullptr || sound == nullptr || count == 0 || size == 0) return E_INVALIDARG;
  *sound = nullptr;
  WaveFile* wave = new WaveFile();
  return SoundFromWave(sound, wave, wave->OpenFromImage(image, size), flags, algorithm, count);
}

HRESULT CSoundDevice::CreateSoundFromMemory(CSound** sound, BYTE* data, ULONG size, WAVEFORMATEX* format,
                                            DWORD flags, const GUID& algorithm, DWORD count) {
  if (device_ == nullptr) return CO_E_NOTINITIALIZED;
  if (data == nullptr || sound == nullptr || format == nullptr || count == 0 || size == 0) return E_INVALIDARG;
  *sound = nullptr;
  WaveFile* wave = new WaveFile();
  return SoundFromWave(sound, wave, wave->OpenFromMemory(data, size, format, WaveFile::kRead), flags, algorithm,
                       count);
}

HRESULT CSoundDevice::CreateStreaming(CStreamingSound** sound, const char* path, DWORD flags, const GUID& algorithm,
                                      DWORD notifyCount, DWORD notifySize, HANDLE notifyEvent) {
  if (device_ == nullptr) return CO_E_NOTINITIALIZED;
  // The last test is written as a division so that notifyCount * notifySize below can neither
  // overflow a DWORD nor exceed the largest DirectSound buffer.
  if (path == nullptr || sound == nullptr || notifyCount == 0 || notifySize == 0 || notifyEvent == nullptr ||
      notifySize > DSBSIZE_MAX / notifyCount)
    return E_INVALIDARG;
  *sound = nullptr;
  WaveFile* wave = new WaveFile();
  HRESULT hr = wave->Open(path, nullptr, WaveFile::kRead);
  // Blocks must hold whole sample frames, so that each refill starts on a frame boundary. With
  // 4-byte frames, 4096 is accepted and 4098 is refused.
  if (SUCCEEDED(hr) && (wave->GetSize() == 0 || notifySize % wave->GetFormat()->nBlockAlign != 0)) hr = E_FAIL;
  IDirectSoundBuffer* buffer = nullptr;
  IDirectSoundNotify* notify = nullptr;
  const DWORD size = notifyCount * notifySize;
  if (SUCCEEDED(hr)) {
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = flags | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;
    desc.dwBufferBytes = size;
    desc.lpwfxFormat = wave->GetFormat();
    desc.guid3DAlgorithm = algorithm;
    hr = device_->CreateSoundBuffer(&desc, &buffer, nullptr);
  }
  if (SUCCEEDED(hr)) hr = buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
  if (SUCCEEDED(hr)) {
    DSBPOSITIONNOTIFY* positions = new DSBPOSITIONNOTIFY[notifyCount];
    // Each block signals the event at its last byte. With 4 blocks of 4096 bytes the offsets are
    // 4095, 8191, 12287 and 16383. One event serves all the blocks, so it does not tell which of
    // them has finished.
    for (DWORD i = 0; i < notifyCount; ++i) positions[i] = {notifySize * i + notifySize - 1, notifyEvent};
    hr = notify->SetNotificationPositions(notifyCount, positions);
    delete[] positions;
  }
  // The interface is needed only to set the positions, so it is released on success and failure
  // alike.
  if (notify != nullptr) notify->Release();
  if (FAILED(hr)) {
    if (buffer != nullptr) buffer->Release();
    delete wave;
    return hr;
  }
  *sound = new CStreamingSound(buffer, size, wave, notifySize);
  return 0;
}

// --- sounds ----------------------------------------------------------------

void CSound::SetRandom(int (*random)()) { g_random = random ? random : std::rand; }

// A level of 1 gives 0 and 0.5 gives log10(0.5) * 2000, truncated to -602. At 0.001 or below the
// result is DSBVOLUME_MIN, which also keeps zero and negative levels away from the logarithm.
LONG CSound::LinearToLevel(float volume) {
  if (volume <= 0.001f) return DSBVOLUME_MIN;
  return LONG(std::log10(volume) * 2000.0f);
}

CSound::CSound(IDirectSoundBuffer** buffers, DWORD bufferSize, DWORD count, WaveFile* wave)
    : buffers_(buffers), bufferSize_(bufferSize), count_(count), wave_(wave) {
  for (DWORD i = 0; i < count_; ++i) buffers_[i]->SetCurrentPosition(0);
  // Filling buffer 0 is enough, because the duplicates play from the same memory.
  if (count_ != 0) FillBufferWithSound(buffers_[0], false);
}

CSound::~CSound() {
  ReleaseBuffers(buffers_, count_);
  delete wave_;
}

// Sets restored only when the buffer was lost and has come back. Its memory then holds no valid
// sound, so the caller has to fill it again; a buffer that was not lost returns 0 with restored
// false.
HRESULT CSound::RestoreBuffer(IDirectSoundBuffer* buffer, bool* restored) {
  if (restored != nullptr) *restored = false;
  if (buffer == nullptr) return CO_E_NOTINITIALIZED;
  DWORD status = 0;
  HRESULT hr = buffer->GetStatus(&status);
  if (FAILED(hr)) return hr;
  if (!(status & DSBSTATUS_BUFFERLOST)) return 0;
  for (int attempt = 0; attempt < kRestoreAttempts; ++attempt) {
    hr = buffer->Restore();
    if (SUCCEEDED(hr)) {
      if (restored != nullptr) *restored = true;
      return 0;
    }
    // Only the still-lost answer waits before the next attempt; other failures are retried at
    // once, and the last code is returned when the attempts run out.
    if (hr == DSERR_BUFFERLOST) Sleep(kRestoreSleepMs);
  }
  return hr;
}

// Copies the wave from its beginning into the whole buffer. A wave that cannot be read leaves
// silence and still returns 0, so failure here means that the buffer could not be restored or
// locked.
HRESULT CSound::FillBufferWithSound(IDirectSoundBuffer* buffer, bool repeat) {
  if (buffer == nullptr) return CO_E_NOTINITIALIZED;
  // Lock fails on a lost buffer, so it has to be restored first.
  HRESULT hr = RestoreBuffer(buffer, nullptr);
  if (FAILED(hr)) return hr;
  void* data = nullptr;
  DWORD size = 0;
  // The lock starts at 0 and covers the buffer once, so it cannot wrap and the second region is
  // not asked for.
  hr = buffer->Lock(0, bufferSize_, &data, &size, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* bytes = static_cast<BYTE*>(data);
  const WAVEFORMATEX* format = wave_->GetFormat();
  // The wave keeps its read position between calls, and an earlier fill or stream refill may have
  // left it anywhere.
  wave_->ResetFile();
  DWORD read = 0;
  hr = wave_->Read(bytes, size, &read);
  if (FAILED(hr) || read == 0) {
    FillSilence(format, bytes, size);
  } else if (read < size) {
    if (repeat) {
      DWORD filled = read;
      // Each pass appends the wave again from its start. A 1000-byte wave in a 2500-byte buffer is
      // written as 1000, 1000 and 500 bytes. A pass that reads nothing ends in silence, which
      // keeps the loop from running forever.
      while (filled < size) {
        wave_->ResetFile();
        DWORD more = 0;
        if (FAILED(wave_->Read(bytes + filled, size - filled, &more)) || more == 0) {
          FillSilence(format, bytes + filled, size - filled);
          break;
        }
        filled += more;
      }
    } else {
      FillSilence(format, bytes + read, size - read);
    }
  }
  buffer->Unlock(data, size, nullptr, 0);
  return 0;
}

// An index of -1 lets the sound choose a buffer, and another index names one; an index out of
// range fails with E_FAIL.
HRESULT CSound::Play(DWORD priority, DWORD flags, LONG index) {
  if (buffers_ == nullptr || count_ == 0) return CO_E_NOTINITIALIZED;
  IDirectSoundBuffer* chosen = nullptr;
  if (index == -1) {
    for (DWORD i = 0; i < count_ && chosen == nullptr; ++i) {
      DWORD status = 0;
      buffers_[i]->GetStatus(&status);
      if (!(status & DSBSTATUS_PLAYING)) chosen = buffers_[i];
    }
    // The cast to DWORD comes before the remainder, so a generator that returns a negative number
    // still gives a valid index.
    if (chosen == nullptr) chosen = buffers_[DWORD(g_random()) % count_];
  } else if (index >= 0 && DWORD(index) < count_) {
    chosen = buffers_[index];
  }
  if (chosen == nullptr) return E_FAIL;
  bool restored = false;
  HRESULT hr = RestoreBuffer(chosen, &restored);
  if (FAILED(hr)) return hr;
  if (restored) {
    hr = FillBufferWithSound(chosen, false);
    if (FAILED(hr)) return hr;
    Reset();
  }
  // While the sound plays (the chosen buffer, or for any buffer any of
  // them) the chosen buffer is rewound to the start and not started: a
  // sound asked for again restarts rather than doubling up.
  bool playing = false;
  for (DWORD i = 0; i < count_ && !playing; ++i) {
    if (index != -1 && buffers_[i] != chosen) continue;
    DWORD status = 0;
    buffers_[i]->GetStatus(&status);
    playing = (status & DSBSTATUS_PLAYING) != 0;
  }
  if (playing) return chosen->SetCurrentPosition(0);
  return chosen->Play(0, priority, flags);
}

HRESULT CSound::Stop(LONG index) {
  if (buffers_ == nullptr) return CO_E_NOTINITIALIZED;
  if (index == -1) {
    HRESULT hr = 0;
    // Every buffer is stopped even if one fails. The codes are ORed, which keeps the failure bit
    // but can mix several codes, so test the result with FAILED rather than comparing it to one
    // value.
    for (DWORD i = 0; i < count_; ++i) hr |= buffers_[i]->Stop();
    return hr;
  }
  if (index < 0 || DWORD(index) >= count_) return E_FAIL;
  return buffers_[index]->Stop();
}

HRESULT CSound::Reset() {
  if (buffers_ == nullptr) return CO_E_NOTINITIALIZED;
  HRESULT hr = 0;
  for (DWORD i = 0; i < count_; ++i) hr |= buffers_[i]->SetCurrentPosition(0);
  return hr;
}

bool CSound::IsPlaying(LONG index) {
  if (buffers_ == nullptr) return false;
  for (DWORD i = 0; i < count_; ++i) {
    if (index != -1 && LONG(i) != index) continue;
    DWORD status = 0;
    buffers_[i]->GetStatus(&status);
    if (status & DSBSTATUS_PLAYING) return true;
  }
  return false;
}

// The pointer is borrowed: no reference is added, and it must not be used after the CSound is
// deleted.
IDirectSoundBuffer* CSound::GetBuffer(DWORD i) const {
  if (buffers_ == nullptr || i >= count_) return nullptr;
  return buffers_[i];
}

namespace {

// Applies one setter to a single buffer, or to all of them for -1. A failure does not stop the
// loop, so the remaining buffers still get the new value.
template <typename Set>
HRESULT ForBuffers(IDirectSoundBuffer** buffers, DWORD count, LONG index, Set set) {
  if (buffers == nullptr || count == 0) return CO_E_NOTINITIALIZED;
  if (index != -1 && (index < 0 || DWORD(index) >= count)) return E_INVALIDARG;
  HRESULT first = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (index != -1 && LONG(i) != index) continue;
    const HRESULT hr = set(buffers[i]);
    if (FAILED(hr) && first == 0) first = hr;
  }
  return first;
}

}  // namespace

HRESULT CSound::SetVolume(float volume, LONG index) {
  const LONG level = LinearToLevel(volume);
  return ForBuffers(buffers_, count_, index, [&](IDirectSoundBuffer* b) { return b->SetVolume(level); });
}

HRESULT CSound::SetPan(LONG pan, LONG index) {
  return ForBuffers(buffers_, count_, index, [&](IDirectSoundBuffer* b) { return b->SetPan(pan); });
}

HRESULT CSound::SetFrequency(LONG frequency, LONG index) {
  return ForBuffers(buffers_, count_, index, [&](IDirectSoundBuffer* b) { return b->SetFrequency(DWORD(frequency)); });
}

// Reads buffer 0 only, so a frequency set on another index does not show here.
DWORD CSound::GetFrequency() const {
  DWORD frequency = 0;
  if (buffers_ != nullptr && count_ != 0) buffers_[0]->GetFrequency(&frequency);
  return frequency;
}

HRESULT CSound::Get3DBufferInterface(DWORD i, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (buffers_ == nullptr || i >= count_) return E_INVALIDARG;
  return buffers_[i]->QueryInterface(IID_IDirectSound3DBuffer, out);
}

int CSound::CountPlaying() {
  int playing = 0;
  for (DWORD i = 0; buffers_ != nullptr && i < count_; ++i) {
    DWORD status = 0;
    buffers_[i]->GetStatus(&status);
    if (status & DSBSTATUS_PLAYING) ++playing;
  }
  return playing;
}

HRESULT CSound::StopFirstPlaying() {
  for (DWORD i = 0; buffers_ != nullptr && i < count_; ++i) {
    DWORD status = 0;
    buffers_[i]->GetStatus(&status);
    if (status & DSBSTATUS_PLAYING) return buffers_[i]->Stop();
  }
  return E_FAIL;
}

// --- streaming -------------------------------------------------------------

namespace {
// CSound's destructor frees its array with delete[], so even a single buffer needs a heap array.
IDirectSoundBuffer** OneBuffer(IDirectSoundBuffer* buffer) {
  IDirectSoundBuffer** array = new IDirectSoundBuffer*[1];
  array[0] = buffer;
  return array;
}
}  // namespace

// The base constructor fills the whole ring from the start of the wave, leaving the read position
// just past that data. The first notification can therefore write the following bytes at offset 0,
// over the block that was just played.
CStreamingSound::CStreamingSound(IDirectSoundBuffer* buffer, DWORD bufferSize, WaveFile* wave, DWORD notifySize)
    : CSound(OneBuffer(buffer), bufferSize, 1, wave), notifySize_(notifySize) {}

// Call this once for each block signalled: every call that gets past the restore check advances
// the write position by one block, whatever the play position is.
HRESULT CStreamingSound::HandleWaveStreamNotification(bool loop) {
  IDirectSoundBuffer* buffer = buffers_[0];
  bool restored = false;
  HRESULT hr = RestoreBuffer(buffer, &restored);
  if (FAILED(hr)) return hr;
  if (restored) {
    hr = FillBufferWithSound(buffer, false);
    return hr;
  }
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  // The ring is a whole number of blocks and the offset moves one block at a time, so the lock
  // does not wrap and the second region stays empty.
  hr = buffer->Lock(nextWriteOffset_, notifySize_, &part1, &bytes1, &part2, &bytes2, 0);
  if (FAILED(hr)) return hr;
  BYTE* block = static_cast<BYTE*>(part1);
  const WAVEFORMATEX* format = wave_->GetFormat();
  if (filledWithSilence_) {
    FillSilence(format, block, bytes1);
  } else {
    DWORD read = 0;
    wave_->Read(block, bytes1, &read);
    while (read < bytes1) {
      if (!loop) {
        FillSilence(format, block + read, bytes1 - read);
        // From here on each later block is pure silence until Reset clears the flag, even if loop
        // is passed as true.
        filledWithSilence_ = true;
        break;
      }
      // When looping, the rest of the block is taken from the start of the wave, so there is no
      // gap at the seam. Several passes may be needed if the wave is shorter than a block.
      wave_->ResetFile();
      DWORD more = 0;
      if (FAILED(wave_->Read(block + read, bytes1 - read, &more)) || more == 0) {
        FillSilence(format, block + read, bytes1 - read);
        break;
      }
      read += more;
    }
  }
  buffer->Unlock(part1, bytes1, part2, bytes2);
  DWORD play = 0, write = 0;
  buffer->GetCurrentPosition(&play, &write);
  // A play position lower than the last one has passed the end of the ring. In a ring of 16384
  // bytes, going from 15000 to 600 counts 16384 - 15000 + 600 = 1984. This holds only if less than
  // a full turn passes between calls.
  const DWORD advanced = play >= lastPlayPosition_ ? play - lastPlayPosition_ : bufferSize_ - lastPlayPosition_ + play;
  played_ += advanced;
  lastPlayPosition_ = play;
  // The end of the data is written well before it is heard, so the sound stops only once the count
  // of played bytes reaches the wave's size.
  if (filledWithSilence_ && played_ >= wave_->GetSize()) buffer->Stop();
  // With 4096-byte blocks in a ring of 16384, offset 12288 is followed by 0.
  nextWriteOffset_ = (nextWriteOffset_ + bytes1) % bufferSize_;
  return 0;
}

// The counters return to 0 together with the refill, because FillBufferWithSound writes from the
// start of the wave at offset 0, the same state the constructor leaves.
HRESULT CStreamingSound::Reset() {
  nextWriteOffset_ = 0;
  played_ = 0;
  lastPlayPosition_ = 0;
  filledWithSilence_ = false;
  HRESULT hr = FillBufferWithSound(buffers_[0], false);
  if (SUCCEEDED(hr)) hr = buffers_[0]->SetCurrentPosition(0);
  return hr;
}

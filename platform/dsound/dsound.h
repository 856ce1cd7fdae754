// Our DirectSound 8: the device, primary and secondary buffers, their
// duplicates and position notifications, with the records, flags and
// result codes the sound code uses. Secondary buffers are voices of one
// software mixer (mixer.h) that writes the primary format, which feeds
// SDL2's audio device or, headless, a caller that pulls it directly.
#pragma once

#include <cstdint>

#include "platform/win32/guid.h"
#include "platform/win32/win32_types.h"

#pragma pack(push, 1)
// Packed to match the 18-byte Windows record; with normal alignment the compiler would pad it to
// 20, and the assertion below would fail.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;  // extra format bytes that follow the record
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
typedef WAVEFORMATEX* LPWAVEFORMATEX;
constexpr WORD WAVE_FORMAT_PCM = 1;

// Results.
enum : HRESULT {
  // Failures have the top bit set, so they are negative as a signed HRESULT; the casts are needed
  // because such values do not fit the signed type without narrowing. Some names share a value,
  // such as DSERR_INVALIDPARAM and E_INVALIDARG, so a switch cannot list both.
  DS_OK = 0,
  // Not zero but still positive, so SUCCEEDED accepts it while a comparison with DS_OK does not.
  DS_NO_VIRTUALIZATION = 0x0878000A,
  DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au),
  DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu),
  DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u),
  DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u),
  DSERR_GENERIC = static_cast<HRESULT>(0x80004005u),
  DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046u),
  DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu),
  DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u),
  DSERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u),
  DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u),
  DSERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x88780082u),
  DSERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110u),
  DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u),
  DSERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x887800A0u),
  DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AAu),
  DSERR_NOINTERFACE = static_cast<HRESULT>(0x80004002u),
  DSERR_ACCESSDENIED = static_cast<HRESULT>(0x80070005u),
  DSERR_BUFFERTOOSMALL = static_cast<HRESULT>(0x887800B4u),
  DSERR_DS8_REQUIRED = static_cast<HRESULT>(0x887800BEu),
  DSERR_SENDLOOP = static_cast<HRESULT>(0x887800C8u),
  DSERR_BADSENDBUFFERGUID = static_cast<HRESULT>(0x887800D2u),
  DSERR_FXUNAVAILABLE = static_cast<HRESULT>(0x887800DCu),
  DSERR_OBJECTNOTFOUND = static_cast<HRESULT>(0x88781161u),
  CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u),
  E_INVALIDARG = static_cast<HRESULT>(0x80070057u),
  E_FAIL = static_cast<HRESULT>(0x80004005u),
  E_NOINTERFACE = static_cast<HRESULT>(0x80004002u),
};
inline bool FAILED(HRESULT hr) { return hr < 0; }
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

// Buffer creation flags.
enum : DWORD {
  // Independent bits, fixed when the buffer is created. The CTRL bits for frequency, pan, volume
  // and position notification decide which methods answer and which return DSERR_CONTROLUNAVAIL or
  // E_NOINTERFACE; the bits the code does not test are just kept and reported by GetCaps.
  DSBCAPS_PRIMARYBUFFER = 0x1,
  DSBCAPS_STATIC = 0x2,
  DSBCAPS_LOCHARDWARE = 0x4,
  DSBCAPS_LOCSOFTWARE = 0x8,
  DSBCAPS_CTRL3D = 0x10,
  DSBCAPS_CTRLFREQUENCY = 0x20,
  DSBCAPS_CTRLPAN = 0x40,
  DSBCAPS_CTRLVOLUME = 0x80,
  DSBCAPS_CTRLPOSITIONNOTIFY = 0x100,
  DSBCAPS_GETCURRENTPOSITION2 = 0x10000,
};

// Several unrelated families share this enum, so equal numbers mean different things: 1 is looping
// for Play, playing for GetStatus and the normal cooperative level. Looping in a status is 4, not
// the 1 passed to Play.
enum : DWORD {
  DSBPLAY_LOOPING = 0x1,
  DSBSTATUS_PLAYING = 0x1,
  DSBSTATUS_BUFFERLOST = 0x2,
  DSBSTATUS_LOOPING = 0x4,
  DSSCL_NORMAL = 1,
  DSSCL_PRIORITY = 2,
  DSSCL_EXCLUSIVE = 3,
  DSSCL_WRITEPRIMARY = 4,
  // Cannot be mistaken for a real offset, as buffers end at DSBSIZE_MAX, far below it.
  DSBPN_OFFSETSTOP = 0xFFFFFFFFu,
  DSBLOCK_ENTIREBUFFER = 0x2,
};

// Hundredths of a decibel: -2000 is -20 dB, a tenth of the amplitude. The mixer treats -10000 and
// below as full silence. Pan lowers the side it moves away from and never raises the other.
enum : LONG {
  DSBVOLUME_MIN = -10000,
  DSBVOLUME_MAX = 0,
  DSBPAN_LEFT = -10000,
  DSBPAN_RIGHT = 10000,
};
enum : DWORD {
  // Lies below DSBFREQUENCY_MIN on purpose of the check in SetFrequency, which has to let it
  // through separately.
  DSBFREQUENCY_ORIGINAL = 0,
  DSBFREQUENCY_MIN = 100,
  DSBFREQUENCY_MAX = 100000,
  DSBSIZE_MIN = 4,
  DSBSIZE_MAX = 0x0FFFFFFF,
};

// Creation reads only the flags, the byte count and the format pointer. The format is copied, so
// the caller's record need not outlive the call. For a primary buffer the count must be 0 and the
// pointer null.
struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  LPWAVEFORMATEX lpwfxFormat;
  GUID guid3DAlgorithm;
};

// GetCaps fills in the four fields after dwSize and neither checks nor changes dwSize.
struct DSBCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwUnlockTransferRate;
  DWORD dwPlayCpuOverhead;
};

// The mixer sets the event when a mixed run covers the byte at dwOffset, or, for DSBPN_OFFSETSTOP,
// when the sound reaches its end. Only the handle is copied, so the event must stay open while the
// list is in force.
struct DSBPOSITIONNOTIFY {
  DWORD dwOffset;
  HANDLE hEventNotify;
};

extern const GUID DS3DALG_DEFAULT;
extern const GUID GUID_NULL;
extern const IID IID_IDirectSoundBuffer8;
extern const IID IID_IDirectSoundNotify;
extern const IID IID_IDirectSound3DListener;
extern const IID IID_IDirectSound3DBuffer;

namespace platform {
// Only declared here, so users of this header do not depend on the mixer's voice type.
struct SoundBufferImpl;
}
class IDirectSoundBuffer;

// Handed out by QueryInterface on a buffer made with DSBCAPS_CTRLPOSITIONNOTIFY. It has no AddRef:
// each query makes a new object, and its single Release deletes it.
class IDirectSoundNotify {
 public:
  ULONG Release();
  // Replaces the whole list, and only while the buffer is stopped; a playing one answers
  // DSERR_INVALIDCALL.
  HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions);

 private:
  friend class IDirectSoundBuffer;
  explicit IDirectSoundNotify(IDirectSoundBuffer* buffer) : buffer_(buffer) {}
  // Holds one counted reference, taken by QueryInterface before construction and given back in
  // Release.
  IDirectSoundBuffer* buffer_ = nullptr;
};

// A primary or secondary buffer, created by IDirectSound8 with one reference that belongs to the
// caller. The destructor is private, so it goes away only through Release.
class IDirectSoundBuffer {
 public:
  ULONG AddRef();
  ULONG Release();
  HRESULT QueryInterface(REFIID iid, void** out);
  HRESULT GetCaps(DSBCAPS* caps);
  HRESULT GetStatus(DWORD* status);
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write);
  HRESULT SetCurrentPosition(DWORD offset);
  // The first two arguments are ignored. A lost buffer refuses with DSERR_BUFFERLOST until Restore
  // succeeds; a primary accepts the call and does nothing.
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags);
  HRESULT Stop();
  // Returns pointers into the live sound data, in two parts when the range wraps past the end; the
  // second part is null and 0 bytes when it does not.
  HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2, DWORD flags);
  HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2);
  HRESULT SetVolume(LONG volume);
  HRESULT GetVolume(LONG* volume);
  HRESULT SetPan(LONG pan);
  HRESULT GetPan(LONG* pan);
  HRESULT SetFrequency(DWORD frequency);
  HRESULT GetFrequency(DWORD* frequency);
  HRESULT SetFormat(const WAVEFORMATEX* format);  // primary buffer only
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written);
  HRESULT Restore();

  // Lets code outside the class, such as SoundLoseBuffer and DuplicateSoundBuffer, reach the
  // state. The buffer keeps ownership.
  platform::SoundBufferImpl* Impl() { return impl_; }

 private:
  friend class IDirectSound8;
  friend class IDirectSoundNotify;
  explicit IDirectSoundBuffer(platform::SoundBufferImpl* impl) : impl_(impl) {}
  ~IDirectSoundBuffer();
  // Owned, and deleted by the destructor after its voice has been unlinked from the mixer.
  platform::SoundBufferImpl* impl_ = nullptr;
  ULONG refs_ = 1;
};
typedef IDirectSoundBuffer IDirectSoundBuffer8;

// The device object: obtained from DirectSoundCreate8, given a cooperative level, then used to
// make buffers. Buffers keep no reference to it, so releasing it does not free them.
class IDirectSound8 {
 public:
  ULONG Release();
  HRESULT SetCooperativeLevel(HWND window, DWORD level);
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void* outer);
  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out);

 private:
  friend HRESULT DirectSoundCreate8(const GUID*, IDirectSound8**, void*);
  IDirectSound8() = default;
  ~IDirectSound8();
  ULONG refs_ = 1;
  // 0 means not set yet, which CreateSoundBuffer refuses; beyond that the levels are all treated
  // alike.
  DWORD level_ = 0;
  // True when this object counts as a user of the SDL device and must give it back in its
  // destructor; false in pull mode.
  bool device_ = false;
};

// The device identifier is ignored. A non-null outer is refused, and on failure *out is null
// whenever out itself was given.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** out, void* outer);

namespace platform {

// A lost buffer, as when another program takes the device: it stops,
// its sound data (shared with its duplicates) becomes silence, it reports
// DSBSTATUS_BUFFERLOST and refuses to play; each Restore answers the
// given results in turn, then DS_OK, which ends the loss.
void SoundLoseBuffer(IDirectSoundBuffer* buffer, const HRESULT* restoreAnswers, int count);
// How many secondary buffers exist now (for leak checks in tests).
int SoundBufferCount();

}  // namespace platform

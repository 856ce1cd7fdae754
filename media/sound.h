// The DirectSound device (g_soundDevice) and its sounds: a CSound is one
// secondary buffer filled from a WaveFile plus duplicates sharing its
// data, so one sound can play several times at once; CStreamingSound
// plays a long wave through a ring of blocks refilled as each is played.
#pragma once

#include <cstdint>

#include "platform/dsound/dsound.h"
#include "media/wave_file.h"

class CSound;
class CStreamingSound;

class CSoundDevice {
 public:
  CSoundDevice() = default;
  ~CSoundDevice();
  CSoundDevice(const CSoundDevice&) = delete;
  CSoundDevice& operator=(const CSoundDevice&) = delete;

  HRESULT Initialize(HWND window, DWORD level, DWORD channels, DWORD frequency, DWORD bits);
  HRESULT SetPrimaryBufferFormat(DWORD channels, DWORD frequency, DWORD bits);
  IDirectSound8* GetDirectSound() const { return device_; }
  void Release();
  // The mixer plays no 3D: the listener is never available.
  HRESULT Get3DListenerInterface(void** listener);
  HRESULT CreateSound(CSound** sound, const char* path, DWORD flags, const GUID& algorithm, DWORD count);
  // From a RIFF WAVE image in memory (copied).
  HRESULT CreateSoundFromImage(CSound** sound, const BYTE* image, ULONG size, DWORD flags, const GUID& algorithm,
                               DWORD count);
  // From raw PCM data of the given format (copied into the buffers).
  HRESULT CreateSoundFromMemory(CSound** sound, BYTE* data, ULONG size, WAVEFORMATEX* format, DWORD flags,
                                const GUID& algorithm, DWORD count);
  HRESULT CreateStreaming(CStreamingSound** sound, const char* path, DWORD flags, const GUID& algorithm,
                          DWORD notifyCount, DWORD notifySize, HANDLE notifyEvent);

 private:
  HRESULT SoundFromWave(CSound** sound, WaveFile* wave, HRESULT openResult, DWORD flags, const GUID& algorithm,
                        DWORD count);
  HRESULT MakeBuffers(WaveFile* wave, DWORD flags, const GUID& algorithm, DWORD count, IDirectSoundBuffer** buffers,
                      HRESULT* success);

  IDirectSound8* device_ = nullptr;
};

extern CSoundDevice g_soundDevice;

class CSound {
 public:
  // Takes the buffer array (heap, count entries) and the wave; fills
  // buffer 0 and rewinds every buffer.
  CSound(IDirectSoundBuffer** buffers, DWORD bufferSize, DWORD count, WaveFile* wave);
  virtual ~CSound();
  CSound(const CSound&) = delete;
  CSound& operator=(const CSound&) = delete;

  HRESULT Play(DWORD priority, DWORD flags, LONG index);
  HRESULT Stop(LONG index);
  HRESULT Reset();
  bool IsPlaying(LONG index);
  IDirectSoundBuffer* GetBuffer(DWORD i) const;
  // Each answers the first failure of the buffers it set (0 when all took it).
  HRESULT SetVolume(float volume, LONG index);
  HRESULT SetPan(LONG pan, LONG index);
  HRESULT SetFrequency(LONG frequency, LONG index);
  DWORD GetFrequency() const;
  HRESULT Get3DBufferInterface(DWORD i, void** out);
  int CountPlaying();
  HRESULT StopFirstPlaying();
  DWORD BufferCount() const { return count_; }

  HRESULT FillBufferWithSound(IDirectSoundBuffer* buffer, bool repeat);
  HRESULT RestoreBuffer(IDirectSoundBuffer* buffer, bool* restored);

  // The random pick among busy buffers (the C library's rand by default).
  static void SetRandom(int (*random)());
  // Linear level 0..1 to hundredths of a decibel.
  static LONG LinearToLevel(float volume);

 protected:
  IDirectSoundBuffer** buffers_ = nullptr;
  DWORD bufferSize_ = 0;
  DWORD count_ = 0;
  WaveFile* wave_ = nullptr;
};

class CStreamingSound : public CSound {
 public:
  CStreamingSound(IDirectSoundBuffer* buffer, DWORD bufferSize, WaveFile* wave, DWORD notifySize);
  // Refills the block that was just played and counts what has played;
  // stops the sound once all the wave's data has been heard.
  HRESULT HandleWaveStreamNotification(bool loop);
  HRESULT Reset();

 private:
  DWORD nextWriteOffset_ = 0;
  DWORD played_ = 0;
  DWORD lastPlayPosition_ = 0;
  DWORD notifySize_ = 0;
  bool filledWithSilence_ = false;
};

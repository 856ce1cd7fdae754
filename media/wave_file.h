// WaveFile: RIFF WAVE data read through the multimedia I/O calls from a
// file, from a "WAVE" or "WAV" resource of the executable, or from caller
// memory; and written as a new file (RIFF "WAVE" form, "fmt ", a "fact"
// chunk of 0 and "data").
#pragma once

#include <cstdio>

#include "base/data_report.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/mmsystem.h"

class WaveFile {
 public:
  static constexpr DWORD kRead = 1;
  static constexpr DWORD kWrite = 2;

  WaveFile() = default;
  ~WaveFile();
  WaveFile(const WaveFile&) = delete;
  WaveFile& operator=(const WaveFile&) = delete;

  // Reading: format is ignored. Writing: format is the one to write.
  HRESULT Open(const char* path, const WAVEFORMATEX* format, DWORD mode);
  // Writing into a file the caller opened, from where it stands (written
  // at Close, through its descriptor); it stays open and the caller's.
  HRESULT Create(FILE* file, const WAVEFORMATEX* format);
  // A RIFF WAVE image in memory (copied).
  HRESULT OpenFromImage(const BYTE* image, ULONG size);
  // Caller memory holding raw sample data of the given format (read only;
  // the memory and the format stay the caller's).
  HRESULT OpenFromMemory(BYTE* data, ULONG size, WAVEFORMATEX* format, DWORD mode);
  HRESULT Close();
  // Reads at most the rest of the data chunk.
  HRESULT Read(BYTE* buffer, DWORD size, DWORD* read);
  HRESULT Write(UINT size, const BYTE* data, UINT* wrote);
  // Back to the start of the sample data.
  HRESULT ResetFile();
  DWORD GetSize() const { return size_; }
  WAVEFORMATEX* GetFormat() const { return format_; }

 private:
  void Begin(DWORD mode);
  HRESULT ReadHeaders();
  HRESULT ReadMMIO();
  HRESULT WriteMMIO(const WAVEFORMATEX* format);
  HRESULT StartWriting(const WAVEFORMATEX* format);
  void Release();

  WAVEFORMATEX* format_ = nullptr;
  HMMIO mmio_ = nullptr;
  MMCKINFO data_ = {};
  MMCKINFO riff_ = {};
  DWORD size_ = 0;
  MMIOINFO info_ = {};
  DWORD mode_ = 0;
  bool fromMemory_ = false;
  BYTE* memoryStart_ = nullptr;
  BYTE* memoryCurrent_ = nullptr;
  ULONG memorySize_ = 0;
  BYTE* resourceCopy_ = nullptr;  // a resource's bytes, owned while open
};

// Why a sound file that did not make a sound is damaged, for its data
// report: what OpenProblem says when it does not read; cut short when it
// breaks off in its header or a chunk runs past its end; else not the
// expected format (no RIFF WAVE, or no sound the device plays). *detail
// goes with it (none for a file that does not read).
DataProblem WaveFileProblem(const char* path, const char** detail);

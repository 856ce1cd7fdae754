// The multimedia calls the sound code makes: buffered file I/O with RIFF
// chunk navigation (over files resolved like every game path, or over a
// memory block; a new file is also written through a descriptor the caller
// opened: no name, FOURCC_DOS, the descriptor in adwInfo[0]), executable
// resources (none here unless a test registers them), and the one-shot
// multimedia timer.
#pragma once

#include <cstdint>
#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END for mmioSeek

#include "platform/win32/win32_types.h"

typedef DWORD FOURCC;
typedef uintptr_t DWORD_PTR;
constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
  return FOURCC(uint8_t(a)) | (FOURCC(uint8_t(b)) << 8) | (FOURCC(uint8_t(c)) << 16) | (FOURCC(uint8_t(d)) << 24);
}
constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');
constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');
constexpr FOURCC FOURCC_DOS = mmioFOURCC('D', 'O', 'S', ' ');

typedef struct MMIO_* HMMIO;
typedef UINT MMRESULT;

enum : DWORD {
  MMIO_READ = 0x0,
  MMIO_WRITE = 0x1,
  MMIO_READWRITE = 0x2,
  MMIO_CREATE = 0x1000,
  MMIO_ALLOCBUF = 0x10000,
  MMIO_DIRTY = 0x10000000,
  MMIO_FINDCHUNK = 0x10,
  MMIO_FINDRIFF = 0x20,
  MMIO_FINDLIST = 0x40,
  MMIO_CREATERIFF = 0x20,
  MMIO_CREATELIST = 0x40,
};

enum : MMRESULT {
  MMSYSERR_NOERROR = 0,
  MMSYSERR_INVALHANDLE = 5,
  MMSYSERR_INVALPARAM = 11,
  MMIOERR_FILENOTFOUND = 257,
  MMIOERR_OUTOFMEMORY = 258,
  MMIOERR_CANNOTOPEN = 259,
  MMIOERR_CANNOTCLOSE = 260,
  MMIOERR_CANNOTREAD = 261,
  MMIOERR_CANNOTWRITE = 262,
  MMIOERR_CANNOTSEEK = 263,
  MMIOERR_CANNOTEXPAND = 264,
  MMIOERR_CHUNKNOTFOUND = 265,
};

struct MMCKINFO {
  FOURCC ckid;
  DWORD cksize;
  FOURCC fccType;
  DWORD dwDataOffset;
  DWORD dwFlags;
};

// The state of an open file as the byte-wise readers see it: the window
// [pchNext, pchEndRead) of the I/O buffer may be consumed directly, and
// mmioAdvance refills it from the file position lDiskOffset.
struct MMIOINFO {
  DWORD dwFlags;
  FOURCC fccIOProc;
  void* pIOProc;
  UINT wErrorRet;
  void* htask;
  LONG cchBuffer;
  char* pchBuffer;
  char* pchNext;
  char* pchEndRead;
  char* pchEndWrite;
  LONG lBufOffset;
  LONG lDiskOffset;
  DWORD adwInfo[3];
  DWORD dwReserved1;
  DWORD dwReserved2;
  HMMIO hmmio;
};

HMMIO mmioOpenA(LPSTR name, MMIOINFO* info, DWORD flags);
MMRESULT mmioClose(HMMIO file, UINT flags);
LONG mmioRead(HMMIO file, char* buffer, LONG count);
LONG mmioWrite(HMMIO file, const char* buffer, LONG count);
LONG mmioSeek(HMMIO file, LONG offset, int origin);
MMRESULT mmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags);
MMRESULT mmioAscend(HMMIO file, MMCKINFO* chunk, UINT flags);
MMRESULT mmioCreateChunk(HMMIO file, MMCKINFO* chunk, UINT flags);
MMRESULT mmioGetInfo(HMMIO file, MMIOINFO* info, UINT flags);
MMRESULT mmioSetInfo(HMMIO file, const MMIOINFO* info, UINT flags);
MMRESULT mmioAdvance(HMMIO file, MMIOINFO* info, UINT flags);

// Executable resources.
typedef struct HRSRC__* HRSRC;
typedef void* HGLOBAL;
typedef HINSTANCE HMODULE;
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

// The one-shot multimedia timer: the callback runs on the timer's thread.
typedef void (*LPTIMECALLBACK)(UINT id, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);
enum : UINT { TIME_ONESHOT = 0, TIME_PERIODIC = 1, TIMERR_NOERROR = 0, TIMERR_NOCANDO = 97 };
MMRESULT timeSetEvent(UINT delayMs, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT event);
MMRESULT timeKillEvent(UINT id);

namespace platform {

// Registers a resource of the executable (name and type compared without
// regard to case); the bytes are copied. Clearing drops them all.
void RegisterResource(const char* name, const char* type, const void* bytes, size_t size);
void ClearResources();

}  // namespace platform

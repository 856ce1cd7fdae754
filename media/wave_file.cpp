// RIFF WAVE reading and writing over the multimedia I/O calls. The
// reader trusts nothing in the file: chunk sizes are checked against the
// form by the chunk navigation, the format chunk must hold what it claims
// and describe a format that holds together, and the sample data is read
// only up to the data chunk's end.
#include "media/wave_file.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/memory.h"
#include "platform/files/data_limits.h"
#include "platform/files/regular_file.h"

namespace {

// Reads and writes RIFF WAVE sounds and tells why a sound file is damaged. Every successful open
// goes through Begin, which drops the previous sound; files, resources and images then share
// ReadHeaders, and both ways of writing share StartWriting. Caller memory uses no mmio_ at all and
// is walked with memoryCurrent_. data_ carries state between calls: while reading, its cksize is
// the number of bytes still unread; while writing, it is the open chunk that Close must end.
constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kFact = mmioFOURCC('f', 'a', 'c', 't');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
constexpr DWORD kPcmFormatBytes = 16;

// The format block is checked once, here, so that nothing above divides
// by a block alignment of 0 or steps through samples of a size the block
// does not hold. PCM must describe itself exactly; another format's sample
// size and byte rate belong to its codec, so only its channels, rate and
// block alignment must be non-zero.
bool SoundFormat(const WAVEFORMATEX& f) {
  if (f.nChannels == 0 || f.nSamplesPerSec == 0 || f.nBlockAlign == 0) return false;
  if (f.wFormatTag != WAVE_FORMAT_PCM) return true;
  if (f.nChannels > 2 || (f.wBitsPerSample != 8 && f.wBitsPerSample != 16)) return false;
  // 16-bit stereo gives 2 * 16 / 8 = 4 bytes per block.
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  // Widened to 64 bits because the product can pass 32: a block of 4 at a rate of 0x40000000 would
  // wrap to 0 and match a byte rate of 0.
  return uint64_t(f.nAvgBytesPerSec) == uint64_t(f.nBlockAlign) * f.nSamplesPerSec;
}

}  // namespace

WaveFile::~WaveFile() {
  Close();
  // format_ is owned here unless OpenFromMemory borrowed it from the caller.
  if (!fromMemory_) SafeFree(format_);
}

void WaveFile::Release() {
  // The stream is closed before the copy is freed, since a memory stream reads from that copy.
  // format_ and size_ are left alone, so they can still be asked for after Close.
  if (mmio_ != nullptr) mmioClose(mmio_, 0);
  mmio_ = nullptr;
  SafeFree(resourceCopy_);
  resourceCopy_ = nullptr;
}

// Closes what was open and forgets its format.
void WaveFile::Begin(DWORD mode) {
  // Must run before mode_ changes: Close looks at the old mode to decide whether chunks have to be
  // ended.
  Close();
  if (!fromMemory_) SafeFree(format_);
  format_ = nullptr;
  fromMemory_ = false;
  mode_ = mode;
  size_ = 0;
}

HRESULT WaveFile::Open(const char* path, const WAVEFORMATEX* format, DWORD mode) {
  // Refused before Begin, so a bad path or mode leaves the current sound open.
  if (path == nullptr || (mode != kRead && mode != kWrite)) return E_INVALIDARG;
  Begin(mode);
  if (mode == kWrite) {
    if (format == nullptr) return E_INVALIDARG;
    mmio_ = mmioOpenA(const_cast<LPSTR>(path), nullptr, MMIO_ALLOCBUF | MMIO_READWRITE | MMIO_CREATE);
    return StartWriting(format);
  }
  mmio_ = mmioOpenA(const_cast<LPSTR>(path), nullptr, MMIO_ALLOCBUF | MMIO_READ);
  // A path that does not open as a file is tried as a resource name, first of type "WAVE", then
  // "WAV".
  if (mmio_ == nullptr) {
    HRSRC resource = FindResourceA(nullptr, path, "WAVE");
    if (resource == nullptr) resource = FindResourceA(nullptr, path, "WAV");
    if (resource == nullptr) return E_FAIL;
    const DWORD size = SizeofResource(nullptr, resource);
    return OpenFromImage(static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource))), size);
  }
  return ReadHeaders();
}

HRESULT WaveFile::Create(FILE* file, const WAVEFORMATEX* format) {
  Begin(kWrite);
  if (file == nullptr || format == nullptr) return E_INVALIDARG;
  // What the stream holds goes first; the sound follows it.
  if (std::fflush(file) != 0) return E_FAIL;
  MMIOINFO info = {};
  info.fccIOProc = FOURCC_DOS;
  // With no path given, mmioOpenA works on the already open descriptor passed in adwInfo[0].
  info.adwInfo[0] = DWORD(fileno(file));
  mmio_ = mmioOpenA(nullptr, &info, MMIO_ALLOCBUF | MMIO_READWRITE | MMIO_CREATE);
  return StartWriting(format);
}

HRESULT WaveFile::StartWriting(const WAVEFORMATEX* format) {
  if (mmio_ == nullptr) return E_FAIL;
  // The order makes the file's layout: WriteMMIO writes the headers, then ResetFile opens the data
  // chunk. A failure goes to Release, not Close, so half-made chunks are not ended.
  if (FAILED(WriteMMIO(format)) || FAILED(ResetFile())) {
    Release();
    return E_FAIL;
  }
  return 0;
}

HRESULT WaveFile::OpenFromImage(const BYTE* image, ULONG size) {
  Begin(kRead);
  // The upper limit is there because cchBuffer is a signed LONG.
  if (image == nullptr || size == 0 || size > 0x7FFFFFFF) return E_FAIL;
  resourceCopy_ = static_cast<BYTE*>(SafeMalloc(size));
  if (resourceCopy_ == nullptr) return E_FAIL;
  std::memcpy(resourceCopy_, image, size);
  MMIOINFO memory = {};
  memory.fccIOProc = FOURCC_MEM;
  memory.cchBuffer = LONG(size);
  memory.pchBuffer = reinterpret_cast<char*>(resourceCopy_);
  mmio_ = mmioOpenA(nullptr, &memory, MMIO_ALLOCBUF | MMIO_READ);
  if (mmio_ == nullptr) {
    Release();
    return E_FAIL;
  }
  return ReadHeaders();
}

HRESULT WaveFile::ReadHeaders() {
  if (FAILED(ReadMMIO()) || FAILED(ResetFile())) {
    Release();
    // ReadMMIO may have stored a format before the failure; it is dropped so that GetFormat
    // answers null.
    SafeFree(format_);
    format_ = nullptr;
    return E_FAIL;
  }
  return 0;
}

HRESULT WaveFile::OpenFromMemory(BYTE* data, ULONG size, WAVEFORMATEX* format, DWORD mode) {
  if (mode != kRead || format == nullptr || (data == nullptr && size != 0)) return E_INVALIDARG;
  Begin(mode);
  // Set after Begin, which clears both fields. fromMemory_ keeps the borrowed format from being
  // freed.
  format_ = format;
  fromMemory_ = true;
  memoryStart_ = memoryCurrent_ = data;
  memorySize_ = size;
  size_ = size;
  return 0;
}

HRESULT WaveFile::ReadMMIO() {
  if (mmioDescend(mmio_, &riff_, nullptr, 0) != MMSYSERR_NOERROR) return E_FAIL;
  if (riff_.ckid != FOURCC_RIFF || riff_.fccType != kWave) return E_FAIL;
  MMCKINFO chunk = {};
  chunk.ckid = kFmt;
  if (mmioDescend(mmio_, &chunk, &riff_, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return E_FAIL;
  // A PCM chunk may stop after 16 bytes, before cbSize, so only that much is required and cbSize
  // is set to 0 by hand.
  if (chunk.cksize < kPcmFormatBytes) return E_FAIL;
  uint8_t pcm[kPcmFormatBytes];
  if (mmioRead(mmio_, reinterpret_cast<char*>(pcm), LONG(kPcmFormatBytes)) != LONG(kPcmFormatBytes)) return E_FAIL;
  WAVEFORMATEX head;
  std::memcpy(&head, pcm, kPcmFormatBytes);
  head.cbSize = 0;
  if (head.wFormatTag != WAVE_FORMAT_PCM) {
    // Other formats carry their extra bytes, which must lie inside the chunk.
    uint16_t extra = 0;
    if (chunk.cksize < kPcmFormatBytes + 2) return E_FAIL;
    if (mmioRead(mmio_, reinterpret_cast<char*>(&extra), 2) != 2) return E_FAIL;
    // With 32 extra bytes the chunk must hold at least 16 + 2 + 32 = 50.
    if (chunk.cksize < kPcmFormatBytes + 2 + extra) return E_FAIL;
    head.cbSize = extra;
  }
  if (!SoundFormat(head)) return E_FAIL;
  // The extra bytes sit directly behind the structure, where format_ + 1 points.
  format_ = static_cast<WAVEFORMATEX*>(SafeMalloc(sizeof(WAVEFORMATEX) + head.cbSize));
  if (format_ == nullptr) return E_FAIL;
  std::memcpy(format_, &head, sizeof(WAVEFORMATEX));
  if (head.cbSize != 0 &&
      mmioRead(mmio_, reinterpret_cast<char*>(format_ + 1), LONG(head.cbSize)) != LONG(head.cbSize))
    return E_FAIL;
  if (mmioAscend(mmio_, &chunk, 0) != MMSYSERR_NOERROR) return E_FAIL;
  return 0;
}

HRESULT WaveFile::WriteMMIO(const WAVEFORMATEX* format) {
  riff_ = {};
  riff_.fccType = kWave;
  if (mmioCreateChunk(mmio_, &riff_, MMIO_CREATERIFF) != MMSYSERR_NOERROR) return E_FAIL;
  MMCKINFO chunk = {};
  chunk.ckid = kFmt;
  // PCM is written without cbSize. Another format with a cbSize of 32 takes 18 + 32 = 50 bytes,
  // the size ReadMMIO expects.
  const DWORD formatBytes =
      format->wFormatTag == WAVE_FORMAT_PCM ? kPcmFormatBytes : DWORD(sizeof(WAVEFORMATEX)) + format->cbSize;
  chunk.cksize = formatBytes;
  if (mmioCreateChunk(mmio_, &chunk, 0) != MMSYSERR_NOERROR) return E_FAIL;
  if (mmioWrite(mmio_, reinterpret_cast<const char*>(format), LONG(formatBytes)) != LONG(formatBytes)) return E_FAIL;
  if (mmioAscend(mmio_, &chunk, 0) != MMSYSERR_NOERROR) return E_FAIL;
  MMCKINFO fact = {};
  fact.ckid = kFact;
  fact.cksize = 0;
  if (mmioCreateChunk(mmio_, &fact, 0) != MMSYSERR_NOERROR) return E_FAIL;
  const DWORD zero = 0;
  if (mmioWrite(mmio_, reinterpret_cast<const char*>(&zero), 4) != 4) return E_FAIL;
  if (mmioAscend(mmio_, &fact, 0) != MMSYSERR_NOERROR) return E_FAIL;
  return 0;
}

HRESULT WaveFile::ResetFile() {
  if (fromMemory_) {
    memoryCurrent_ = memoryStart_;
    return 0;
  }
  if (mmio_ == nullptr) return CO_E_NOTINITIALIZED;
  if (mode_ == kRead) {
    // dwDataOffset points at the form type, and 4 more skips it: in a file that starts with RIFF,
    // 8 + 4 = 12. The search for the data chunk thus starts at the first chunk each time.
    if (mmioSeek(mmio_, LONG(riff_.dwDataOffset + 4), SEEK_SET) == -1) return E_FAIL;
    data_ = {};
    data_.ckid = kData;
    if (mmioDescend(mmio_, &data_, &riff_, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return E_FAIL;
    // size_ keeps the full length, while Read counts data_.cksize down.
    size_ = data_.cksize;
  } else {
    data_ = {};
    data_.ckid = kData;
    // Left open on purpose: what Write adds lands inside this chunk until Close ends it.
    if (mmioCreateChunk(mmio_, &data_, 0) != MMSYSERR_NOERROR) return E_FAIL;
  }
  return mmioGetInfo(mmio_, &info_, 0) == MMSYSERR_NOERROR ? 0 : E_FAIL;
}

HRESULT WaveFile::Read(BYTE* buffer, DWORD size, DWORD* read) {
  if (read != nullptr) *read = 0;
  if (buffer == nullptr || read == nullptr) return E_INVALIDARG;
  if (fromMemory_) {
    const ULONG left = ULONG(memoryStart_ + memorySize_ - memoryCurrent_);
    // With 40 bytes left, a request for 64 gives 40 and the next one succeeds with 0.
    const DWORD n = size < left ? size : left;
    if (n != 0) std::memcpy(buffer, memoryCurrent_, n);
    memoryCurrent_ += n;
    *read = n;
    return 0;
  }
  if (mmio_ == nullptr || mode_ != kRead) return CO_E_NOTINITIALIZED;
  if (mmioGetInfo(mmio_, &info_, 0) != MMSYSERR_NOERROR) return E_FAIL;
  DWORD wanted = size < data_.cksize ? size : data_.cksize;
  // Taken off before copying, so a read that fails midway still uses up its share.
  data_.cksize -= wanted;
  DWORD done = 0;
  while (done < wanted) {
    // The I/O buffer is used up; mmioAdvance refills it and resets the pointers.
    if (info_.pchNext == info_.pchEndRead) {
      if (mmioAdvance(mmio_, &info_, MMIO_READ) != MMSYSERR_NOERROR) return E_FAIL;
      if (info_.pchNext == info_.pchEndRead) return E_FAIL;  // the file ended early
    }
    DWORD n = DWORD(info_.pchEndRead - info_.pchNext);
    if (n > wanted - done) n = wanted - done;
    std::memcpy(buffer + done, info_.pchNext, n);
    info_.pchNext += n;
    done += n;
  }
  // Hands the moved pchNext back to the stream; without this the next Read would fetch the same
  // bytes again.
  if (mmioSetInfo(mmio_, &info_, 0) != MMSYSERR_NOERROR) return E_FAIL;
  *read = done;
  return 0;
}

HRESULT WaveFile::Write(UINT size, const BYTE* data, UINT* wrote) {
  if (wrote != nullptr) *wrote = 0;
  if (mmio_ == nullptr || mode_ != kWrite) return CO_E_NOTINITIALIZED;
  if (data == nullptr && size != 0) return E_INVALIDARG;
  // A short write counts as a failure, and *wrote stays 0.
  if (mmioWrite(mmio_, reinterpret_cast<const char*>(data), LONG(size)) != LONG(size)) return E_FAIL;
  if (wrote != nullptr) *wrote = size;
  return 0;
}

HRESULT WaveFile::Close() {
  HRESULT result = 0;
  if (mmio_ != nullptr && mode_ == kWrite) {
    // Inner chunk first, then the form around it; ascending is what puts the final sizes into
    // their headers. The stream is closed even if this fails, and mmio_ is cleared so that Release
    // does not close it twice.
    if (mmioAscend(mmio_, &data_, 0) != MMSYSERR_NOERROR || mmioAscend(mmio_, &riff_, 0) != MMSYSERR_NOERROR)
      result = E_FAIL;
    if (mmioClose(mmio_, 0) != MMSYSERR_NOERROR) result = E_FAIL;
    mmio_ = nullptr;
  }
  Release();
  return result;
}

DataProblem WaveFileProblem(const char* path, const char** detail) {
  *detail = nullptr;
  std::vector<uint8_t> bytes;
  platform::FileProblem unread = platform::FileProblem::kNone;
  if (path == nullptr || !platform::ReadRegularFile(path, platform::DataFileLimit(path), &bytes, &unread))
    return OpenProblem(path);
  // Little-endian, without a bounds check: callers make sure that at + 4 bytes exist.
  const auto word = [&](size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
  };
  if (bytes.empty()) {
    *detail = "empty";
    return DataProblem::kCutShort;
  }
  static const char kRiff[] = "RIFF";
  // Only the bytes present are compared, so a file holding just "RI" counts as cut short, not as
  // another format.
  const size_t head = bytes.size() < 4 ? bytes.size() : 4;
  if (std::memcmp(bytes.data(), kRiff, head) != 0 || (bytes.size() >= 12 && word(8) != kWave)) {
    *detail = "not a WAV sound";
    return DataProblem::kNotFormat;
  }
  if (bytes.size() < 12) {
    *detail = "shorter than its header";
    return DataProblem::kCutShort;
  }
  // Walks the chunks after the 12-byte header. Odd sizes are padded: a chunk of 5 bytes at 12 puts
  // the next at 12 + 8 + 5 + 1 = 26. Comparing with the bytes left avoids adding an unchecked
  // size. If all chunks fit, the file is whole but unusable.
  for (size_t at = 12; at < bytes.size();) {
    if (bytes.size() - at < 8 || word(at + 4) > bytes.size() - at - 8) {
      *detail = "it ends before its sound does";
      return DataProblem::kCutShort;
    }
    at += 8 + word(at + 4) + (word(at + 4) & 1);
  }
  *detail = "not a sound the game plays";
  return DataProblem::kNotFormat;
}

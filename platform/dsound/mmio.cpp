// Multimedia file I/O over whole-file buffers: a file opened for reading
// is read into memory at open (sound files are small), so reads, seeks
// and the byte-wise buffer window never touch the disk again; a file
// opened for writing is built in memory and written out at close (to the
// named file, or through a descriptor the caller opened and keeps). Chunk
// navigation refuses any chunk that runs past its parent or the file, so
// a forged size can never make a reader ask for more than is there.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dsound/mmsystem.h"
#include "platform/files/data_limits.h"
#include "platform/files/regular_file.h"
#include "platform/win32/path_resolver.h"

struct MMIO_ {
  std::vector<uint8_t> owned;     // file contents, or what is being written
  const uint8_t* bytes = nullptr;  // what reads see (owned or caller memory)
  size_t size = 0;
  size_t pos = 0;
  bool writing = false;
  std::string path;  // where a written file goes at close
  int descriptor = -1;  // or the caller's open file it goes into (left open)
};

namespace {

// How much of the buffer the byte-wise readers see per advance.
constexpr size_t kWindow = 16384;

uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
  if (v.size() < at + 4) v.resize(at + 4);
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(value >> (8 * i));
}

void Refresh(MMIO_* f) {
  if (f->writing) {
    f->bytes = f->owned.data();
    f->size = f->owned.size();
  }
}

// A sound is read whole, and only from a regular file within the limit of
// its kind: a pipe in the data tree is refused at once instead of holding
// the game.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  platform::FileProblem problem;
  return platform::ReadRegularFile(path, platform::DataFileLimit(path), out, &problem);
}

void SetWindow(MMIO_* f, MMIOINFO* info) {
  char* base = reinterpret_cast<char*>(const_cast<uint8_t*>(f->bytes));
  const size_t end = f->pos + kWindow < f->size ? f->pos + kWindow : f->size;
  info->pchBuffer = base;
  info->cchBuffer = LONG(kWindow);
  info->pchNext = base + f->pos;
  info->pchEndRead = f->writing ? base + f->pos : base + end;
  info->pchEndWrite = base + f->pos;
  info->lBufOffset = LONG(f->pos);
  info->lDiskOffset = LONG(end);
  info->hmmio = f;
}

struct Resource {
  std::string name, type;
  std::vector<uint8_t> bytes;
};
std::vector<Resource*>& Resources() {
  static std::vector<Resource*> resources;
  return resources;
}

}  // namespace

HMMIO mmioOpenA(LPSTR name, MMIOINFO* info, DWORD flags) {
  MMIO_* f = new MMIO_();
  f->writing = (flags & (MMIO_WRITE | MMIO_READWRITE)) != 0;
  if (info != nullptr && info->fccIOProc == FOURCC_MEM) {
    if (f->writing || (info->pchBuffer == nullptr && info->cchBuffer != 0) || info->cchBuffer < 0) {
      info->wErrorRet = MMSYSERR_INVALPARAM;
      delete f;
      return nullptr;
    }
    f->bytes = reinterpret_cast<const uint8_t*>(info->pchBuffer);
    f->size = size_t(info->cchBuffer);
    return f;
  }
  if (name == nullptr && info != nullptr && info->fccIOProc == FOURCC_DOS) {
    // A file the caller opened, given by its descriptor: only written.
    if (!f->writing || !(flags & MMIO_CREATE) || int(info->adwInfo[0]) < 0) {
      info->wErrorRet = MMSYSERR_INVALPARAM;
      delete f;
      return nullptr;
    }
    f->descriptor = int(info->adwInfo[0]);
    Refresh(f);
    return f;
  }
  const platform::ResolvedPath resolved = platform::ResolvePath(name);
  MMRESULT error = MMSYSERR_NOERROR;
  if (f->writing) {
    if (!(flags & MMIO_CREATE) || (resolved.status != platform::PathStatus::kFound &&
                                   resolved.status != platform::PathStatus::kMissingLeaf)) {
      error = MMIOERR_CANNOTOPEN;
    }
    f->path = resolved.path;
  } else if (resolved.status != platform::PathStatus::kFound) {
    error = MMIOERR_FILENOTFOUND;
  } else if (!ReadWholeFile(resolved.path, &f->owned)) {
    error = MMIOERR_CANNOTOPEN;
  }
  if (error != MMSYSERR_NOERROR) {
    if (info != nullptr) info->wErrorRet = error;
    delete f;
    return nullptr;
  }
  Refresh(f);
  if (!f->writing) {
    f->bytes = f->owned.data();
    f->size = f->owned.size();
  }
  return f;
}

MMRESULT mmioClose(HMMIO f, UINT) {
  if (f == nullptr) return MMSYSERR_INVALHANDLE;
  MMRESULT result = MMSYSERR_NOERROR;
  if (f->writing && f->descriptor >= 0) {
    // Written through the caller's descriptor, which stays open: closing
    // any descriptor of a file drops the process's record locks on it.
    for (size_t done = 0; done < f->owned.size();) {
      const ssize_t wrote = write(f->descriptor, f->owned.data() + done, f->owned.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        result = MMIOERR_CANNOTWRITE;
        break;
      }
      done += size_t(wrote);
    }
  } else if (f->writing) {
    FILE* file = std::fopen(f->path.c_str(), "wb");
    if (file == nullptr) {
      result = MMIOERR_CANNOTWRITE;
    } else {
      if (!f->owned.empty() && std::fwrite(f->owned.data(), 1, f->owned.size(), file) != f->owned.size())
        result = MMIOERR_CANNOTWRITE;
      if (std::fclose(file) != 0) result = MMIOERR_CANNOTWRITE;
    }
  }
  delete f;
  return result;
}

LONG mmioRead(HMMIO f, char* buffer, LONG count) {
  if (f == nullptr || count < 0 || (buffer == nullptr && count > 0)) return -1;
  const size_t left = f->pos < f->size ? f->size - f->pos : 0;
  const size_t n = size_t(count) < left ? size_t(count) : left;
  if (n != 0) std::memcpy(buffer, f->bytes + f->pos, n);
  f->pos += n;
  return LONG(n);
}

LONG mmioWrite(HMMIO f, const char* buffer, LONG count) {
  if (f == nullptr || !f->writing || count < 0 || (buffer == nullptr && count > 0)) return -1;
  if (f->owned.size() < f->pos + size_t(count)) f->owned.resize(f->pos + size_t(count));
  if (count != 0) std::memcpy(f->owned.data() + f->pos, buffer, size_t(count));
  f->pos += size_t(count);
  Refresh(f);
  return count;
}

LONG mmioSeek(HMMIO f, LONG offset, int origin) {
  if (f == nullptr) return -1;
  int64_t base = 0;
  if (origin == SEEK_CUR) base = int64_t(f->pos);
  else if (origin == SEEK_END) base = int64_t(f->size);
  else if (origin != SEEK_SET) return -1;
  const int64_t target = base + offset;
  if (target < 0 || target > 0x7FFFFFFF || (!f->writing && target > int64_t(f->size))) return -1;
  f->pos = size_t(target);
  return LONG(target);
}

MMRESULT mmioDescend(HMMIO f, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags) {
  if (f == nullptr || chunk == nullptr) return MMSYSERR_INVALPARAM;
  uint64_t end = f->size;
  if (parent != nullptr) {
    const uint64_t parentEnd = uint64_t(parent->dwDataOffset) + parent->cksize;
    if (parentEnd < end) end = parentEnd;
  }
  const FOURCC wanted = chunk->ckid;
  const FOURCC wantedType = chunk->fccType;
  uint64_t pos = f->pos;
  for (;;) {
    if (pos + 8 > end) return MMIOERR_CHUNKNOTFOUND;
    const FOURCC id = ReadU32(f->bytes + pos);
    const DWORD size = ReadU32(f->bytes + pos + 4);
    const uint64_t data = pos + 8;
    if (data + size > end) return MMIOERR_CHUNKNOTFOUND;  // runs past its parent or the file
    // A "RIFF" or "LIST" chunk too small for its form type is no form; a
    // search passes over it like any other chunk it does not want.
    const bool form = (id == FOURCC_RIFF || id == FOURCC_LIST) && size >= 4;
    const FOURCC type = form ? ReadU32(f->bytes + data) : 0;
    bool match = true;
    if (flags & MMIO_FINDCHUNK) match = id == wanted;
    else if (flags & MMIO_FINDRIFF) match = form && id == FOURCC_RIFF && type == wantedType;
    else if (flags & MMIO_FINDLIST) match = form && id == FOURCC_LIST && type == wantedType;
    else if (!form && (id == FOURCC_RIFF || id == FOURCC_LIST)) return MMIOERR_CHUNKNOTFOUND;
    if (match) {
      chunk->ckid = id;
      chunk->cksize = size;
      chunk->fccType = type;
      chunk->dwDataOffset = DWORD(data);
      chunk->dwFlags = 0;
      f->pos = size_t(data + (form ? 4 : 0));
      return MMSYSERR_NOERROR;
    }
    pos = data + size + (size & 1);  // odd chunks carry a pad byte
  }
}

MMRESULT mmioAscend(HMMIO f, MMCKINFO* chunk, UINT) {
  if (f == nullptr || chunk == nullptr) return MMSYSERR_INVALPARAM;
  if (chunk->dwFlags & MMIO_DIRTY) {
    if (!f->writing || f->pos < chunk->dwDataOffset) return MMIOERR_CANNOTWRITE;
    const DWORD size = DWORD(f->pos - chunk->dwDataOffset);
    PutU32(f->owned, chunk->dwDataOffset - 4, size);
    chunk->cksize = size;
    chunk->dwFlags &= ~DWORD(MMIO_DIRTY);
    if (size & 1) {
      const char pad = 0;
      mmioWrite(f, &pad, 1);
    }
    Refresh(f);
    return MMSYSERR_NOERROR;
  }
  const uint64_t after = uint64_t(chunk->dwDataOffset) + chunk->cksize + (chunk->cksize & 1);
  f->pos = size_t(after < f->size ? after : f->size);
  return MMSYSERR_NOERROR;
}

MMRESULT mmioCreateChunk(HMMIO f, MMCKINFO* chunk, UINT flags) {
  if (f == nullptr || chunk == nullptr || !f->writing) return MMIOERR_CANNOTWRITE;
  const bool form = (flags & (MMIO_CREATERIFF | MMIO_CREATELIST)) != 0;
  if (flags & MMIO_CREATERIFF) chunk->ckid = FOURCC_RIFF;
  if (flags & MMIO_CREATELIST) chunk->ckid = FOURCC_LIST;
  uint8_t header[12];
  for (int i = 0; i < 4; ++i) {
    header[i] = uint8_t(chunk->ckid >> (8 * i));
    header[4 + i] = uint8_t(chunk->cksize >> (8 * i));
    header[8 + i] = uint8_t(chunk->fccType >> (8 * i));
  }
  const LONG length = form ? 12 : 8;
  if (mmioWrite(f, reinterpret_cast<const char*>(header), length) != length) return MMIOERR_CANNOTWRITE;
  chunk->dwDataOffset = DWORD(f->pos - (form ? 4 : 0));
  chunk->dwFlags = MMIO_DIRTY;
  return MMSYSERR_NOERROR;
}

MMRESULT mmioGetInfo(HMMIO f, MMIOINFO* info, UINT) {
  if (f == nullptr || info == nullptr) return MMSYSERR_INVALPARAM;
  std::memset(info, 0, sizeof(*info));
  info->dwFlags = f->writing ? MMIO_WRITE : MMIO_READ;
  SetWindow(f, info);
  return MMSYSERR_NOERROR;
}

MMRESULT mmioSetInfo(HMMIO f, const MMIOINFO* info, UINT) {
  if (f == nullptr || info == nullptr) return MMSYSERR_INVALPARAM;
  const char* base = reinterpret_cast<const char*>(f->bytes);
  if (info->pchNext < base || info->pchNext > base + f->size) return MMSYSERR_INVALPARAM;
  f->pos = size_t(info->pchNext - base);
  return MMSYSERR_NOERROR;
}

MMRESULT mmioAdvance(HMMIO f, MMIOINFO* info, UINT flags) {
  if (f == nullptr || info == nullptr) return MMSYSERR_INVALPARAM;
  if (flags & MMIO_WRITE) return MMIOERR_CANNOTWRITE;  // writers use mmioWrite here
  if (mmioSetInfo(f, info, 0) != MMSYSERR_NOERROR) return MMIOERR_CANNOTREAD;
  SetWindow(f, info);
  return MMSYSERR_NOERROR;
}

// --- resources ---------------------------------------------------------------

HRSRC FindResourceA(HMODULE, LPCSTR name, LPCSTR type) {
  if (name == nullptr || type == nullptr) return nullptr;
  for (Resource* r : Resources())
    if (strcasecmp(r->name.c_str(), name) == 0 && strcasecmp(r->type.c_str(), type) == 0)
      return reinterpret_cast<HRSRC>(r);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

LPVOID LockResource(HGLOBAL data) {
  return data ? static_cast<void*>(static_cast<Resource*>(data)->bytes.data()) : nullptr;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  return resource ? DWORD(reinterpret_cast<Resource*>(resource)->bytes.size()) : 0;
}

namespace platform {

void RegisterResource(const char* name, const char* type, const void* bytes, size_t size) {
  Resource* r = new Resource();
  r->name = name;
  r->type = type;
  r->bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
  Resources().push_back(r);
}

void ClearResources() {
  for (Resource* r : Resources()) delete r;
  Resources().clear();
}

}  // namespace platform

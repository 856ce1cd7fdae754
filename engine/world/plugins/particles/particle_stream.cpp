// The atomic's emitter sub-chunk: a header word (version << 24 | count),
// then per emitter five words, the classes inline as four 0x25 chunks
// (particle table, emitter table, particle class, emitter class), and what
// each of the emitter class's callback records streams. Every read is
// bounded by the sub-chunk; a count, a size or an id that does not hold
// fails the atomic's read, and whatever was taken is given back.
#include <cstring>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/plugins/particles/particle_internal.h"

namespace {

// Reads, writes and measures the emitter list that an atomic carries in a file. Reading hands a
// byte budget, `left`, down by pointer: the word and chunk readers test it before touching the
// stream and lower it afterwards, so inline chunks and class callbacks draw on one bound. A failed
// step returns false or null, which travels up until the atomic's read returns null. Writing and
// sizing walk the same ring and have to agree with the reader on layout and callback order. The
// version being read lives in this one global, set for the length of a read so that callbacks can
// ask for it.
uint32_t g_readVersion = kParticleStreamVersion;

constexpr int64_t kEmitterRecordBytes = 20;

// Returns false so that a failed check can raise the error and leave in one statement.
bool Bad() {
  ErrorRaise(kPluginIdCore, kErrorBadChunk);
  return false;
}

// Zero or fewer bytes succeed without touching the stream; cast to unsigned, a negative count
// would become a huge skip.
bool Skip(Stream* stream, int64_t bytes) { return bytes <= 0 || StreamSkip(stream, uint64_t(bytes)) != nullptr; }

// A 0x25 table chunk; `fileId` is the id the file gives it.
ParticlePropertyTable* ReadTable(Stream* stream, int64_t* left, uint32_t* fileId) {
  uint32_t length = 0;
  if (!particles::ReadChunkHeader(stream, left, kChunkParticleTable, &length)) return nullptr;
  *left -= length;
  // The caller's budget has now paid for the whole chunk, so `body` alone bounds the reads inside
  // it and a bad table cannot run on into the next chunk.
  int64_t body = length;
  uint32_t head[2];
  if (!particles::ReadWords(stream, &body, head, 2)) return nullptr;
  *fileId = head[0];
  const uint32_t count = head[1];
  // An entry takes an id word and a size word. A 40-byte chunk has 32 bytes after its head, so it
  // can hold at most 4 entries. The count is tested while unsigned, before the cast below could
  // turn a large one negative.
  if (count > uint32_t(kParticleMaxTableEntries) || int64_t(count) * 8 > body) {
    Bad();
    return nullptr;
  }
  const auto n = static_cast<int32_t>(count);
  uint32_t* ids = particles::ScratchIds(n);
  uint32_t* sizes = ids != nullptr ? particles::ScratchSizes(n) : nullptr;
  // `sizes` is also null when the ids could not be had, so one test covers both. Skipping what
  // remains of the body leaves the stream at the next chunk, in step with the budget already
  // charged.
  if (sizes == nullptr || !particles::ReadWords(stream, &body, ids, n) ||
      !particles::ReadWords(stream, &body, sizes, n) || !Skip(stream, body))
    return nullptr;
  // This may answer with an equal table already known, whose own id need not be the file's. That
  // is why the file's id goes back separately for matching the class chunks.
  return ParticlePropertyTableCreate(n, ids, sizes);
}

// A 0x25 class chunk: its class id and its table's id.
bool ReadClass(Stream* stream, int64_t* left, uint32_t words[2]) {
  uint32_t length = 0;
  if (!particles::ReadChunkHeader(stream, left, kChunkParticleTable, &length)) return false;
  *left -= length;
  int64_t body = length;
  // A body under 8 bytes fails in ReadWords; a longer one has its tail stepped over.
  return particles::ReadWords(stream, &body, words, 2) && Skip(stream, body);
}

// The table a class chunk names: one of the two read with it (the one in
// its own place first, as two tables may share an id), else a known one.
ParticlePropertyTable* ResolveTable(uint32_t id, ParticlePropertyTable* own, uint32_t ownId,
                                    ParticlePropertyTable* other, uint32_t otherId) {
  if (own != nullptr && id == ownId) return own;
  if (other != nullptr && id == otherId) return other;
  // No reference to a table found this way is released here; the class made over it takes its own.
  return ParticlePropertyTableFindById(id);
}

// Holds the references taken while reading the inline chunks and drops them on every way out of
// ReadEmitter. After success the emitter has its own reference on each class, and each class on
// its table, so they survive this. After a failure part way the later members are still null,
// which the destroy calls must accept.
struct Inline {
  ParticlePropertyTable* particleTable = nullptr;
  ParticlePropertyTable* emitterTable = nullptr;
  ParticleClass* particleClass = nullptr;
  ParticleEmitterClass* emitterClass = nullptr;
  ~Inline() {
    ParticleEmitterClassDestroy(emitterClass);
    ParticleClassDestroy(particleClass);
    ParticlePropertyTableDestroy(emitterTable);
    ParticlePropertyTableDestroy(particleTable);
  }
};

// Results go into `in` as soon as they are had, so a false return at any step leaves them for its
// destructor.
bool ReadInline(Stream* stream, int64_t* left, uint32_t emitterClassId, uint32_t particleClassId, Inline* in) {
  uint32_t particleTableId = 0, emitterTableId = 0;
  if ((in->particleTable = ReadTable(stream, left, &particleTableId)) == nullptr) return false;
  if ((in->emitterTable = ReadTable(stream, left, &emitterTableId)) == nullptr) return false;
  uint32_t particleWords[2], emitterWords[2];
  if (!ReadClass(stream, left, particleWords) || !ReadClass(stream, left, emitterWords)) return false;
  // The record names its classes; the chunks must describe the same ones.
  if (particleWords[0] != particleClassId || emitterWords[0] != emitterClassId) return Bad();
  // Both tables have to be read before either class can be resolved, since a class may name the
  // table read in the other's place.
  ParticlePropertyTable* pt =
      ResolveTable(particleWords[1], in->particleTable, particleTableId, in->emitterTable, emitterTableId);
  ParticlePropertyTable* et =
      ResolveTable(emitterWords[1], in->emitterTable, emitterTableId, in->particleTable, particleTableId);
  if (pt == nullptr || et == nullptr) return Bad();
  if ((in->particleClass = ParticleClassCreate(particleClassId, pt)) == nullptr) return false;
  return (in->emitterClass = ParticleEmitterClassCreate(emitterClassId, et)) != nullptr;
}

bool ReadEmitter(Stream* stream, int64_t* left, Atomic* atomic, uint64_t* memory) {
  // On success the atomic owns the new emitter. On failure this one is gone, but those added
  // before it stay with the atomic.
  uint32_t w[5];
  if (!particles::ReadWords(stream, left, w, 5)) return false;
  const uint32_t emitterClassId = w[0], flags = w[1], particleClassId = w[2], maxParticles = w[3];
  if (maxParticles > uint32_t(kParticleMaxParticles)) return Bad();
  // Lives to the end of the function, so the classes outlast the emitter's creation, its read
  // callbacks and its destruction on failure.
  Inline in;
  ParticleEmitterClass* ec = nullptr;
  ParticleClass* pc = nullptr;
  // Only the value 1 announces inline chunks; with any other value the classes must already be
  // known by id.
  if (w[4] == 1) {
    if (!ReadInline(stream, left, emitterClassId, particleClassId, &in)) return false;
    ec = in.emitterClass;
    pc = in.particleClass;
  } else {
    ec = ParticleEmitterClassFind(emitterClassId);
    pc = ParticleClassFind(particleClassId);
    // A class nothing supplies leaves the emitter without behaviour.
    if (ec == nullptr || pc == nullptr) return Bad();
  }
  // Emitters whose classes stream nothing take 20 bytes of a file each:
  // their memory is bounded by the read, not by the file's size.
  *memory += ParticleEmitterMemorySize(ec);
  // The sum runs over the whole atomic and is tested before anything is created. With emitters of
  // 4096 bytes, 8192 of them reach the limit of 33554432 exactly and pass; the next one fails.
  if (*memory > uint64_t(kParticleMaxReadMemory)) return Bad();
  ParticleEmitter* e = ParticleEmitterCreate(ec, pc, maxParticles);
  if (e == nullptr) return false;
  // Set after the create slots have run, so the file's flags replace what creation left, and
  // before the read slots, which may look at the flags and the atomic.
  e->flags = flags | kParticleEmitterFromStream;
  e->atomic = atomic;
  for (int32_t i = 0; i < ec->callbackCount; ++i) {
    const ParticleEmitterStreamRead read = ec->callbacks[i].read;
    // A read slot lowers `left` by what it takes and answers with the same stream; any other
    // answer is a failure.
    if (read != nullptr && read(stream, left, e) != stream) {
      // The emitter is not in the atomic's list yet, so it is destroyed here. Adding it earlier
      // would leave the atomic holding a dead pointer.
      ParticleEmitterDestroy(e);
      return false;
    }
  }
  ParticleEmitterAtomicAdd(atomic, e);
  return true;
}

// Two head words, then an id and a size per entry: 3 entries make 32 bytes after the chunk header.
int64_t TableChunkSize(const ParticlePropertyTable* t) { return kChunkHeaderSize + 8 + 8 * int64_t(t->count); }
constexpr int64_t kClassChunkSize = kChunkHeaderSize + 8;

// Must count exactly what WriteEmitter puts out. With 3 particle properties and 2 emitter blocks
// that is 20 + 32 + 24 + 2 * 8 = 92 bytes plus four chunk headers, before the callbacks' parts.
int64_t EmitterSize(const ParticleEmitter* e) {
  const ParticleEmitterClass* ec = e->emitterClass;
  int64_t size = kEmitterRecordBytes + TableChunkSize(e->particleClass->table) + TableChunkSize(ec->table) +
                 2 * kClassChunkSize;
  for (int32_t i = 0; i < ec->callbackCount; ++i)
    if (ec->callbacks[i].size != nullptr) {
      const int32_t part = ec->callbacks[i].size(e);
      // A negative part means the size cannot be told, and the whole atomic's size becomes -1.
      if (part < 0) return -1;
      size += part;
    }
  return size;
}

bool WriteTable(Stream* stream, const ParticlePropertyTable* t) {
  const int64_t length = TableChunkSize(t) - kChunkHeaderSize;
  const uint32_t head[2] = {t->id, static_cast<uint32_t>(t->count)};
  return StreamWriteChunkHeader(stream, kChunkParticleTable, uint32_t(length), kChunkWriteVersion,
                                kChunkWriteBuild) != nullptr &&
         particles::WriteWords(stream, head, 2) && particles::WriteWords(stream, t->ids, t->count) &&
         particles::WriteWords(stream, t->sizes, t->count);
}

bool WriteClass(Stream* stream, uint32_t id, const ParticlePropertyTable* t) {
  // The table id repeats the one WriteTable put in the table chunk; ReadInline pairs the two by
  // it.
  const uint32_t words[2] = {id, t->id};
  return StreamWriteChunkHeader(stream, kChunkParticleTable, 8, kChunkWriteVersion, kChunkWriteBuild) != nullptr &&
         particles::WriteWords(stream, words, 2);
}

bool WriteEmitter(Stream* stream, const ParticleEmitter* e) {
  const ParticleEmitterClass* ec = e->emitterClass;
  const ParticleClass* pc = e->particleClass;
  // The closing 1 says that the classes follow inline. They are written again for each emitter,
  // even when several share a class.
  const uint32_t words[5] = {ec->id, e->flags, pc->id, e->maxParticles, 1};
  if (!particles::WriteWords(stream, words, 5) || !WriteTable(stream, pc->table) || !WriteTable(stream, ec->table) ||
      !WriteClass(stream, pc->id, pc->table) || !WriteClass(stream, ec->id, ec->table))
    return false;
  // Slots run in record order, as in ReadEmitter; another order would hand a read slot some other
  // slot's bytes.
  for (int32_t i = 0; i < ec->callbackCount; ++i) {
    const ParticleEmitterStreamWrite write = ec->callbacks[i].write;
    if (write != nullptr && write(stream, e) != stream) return false;
  }
  return true;
}

}  // namespace

namespace particles {

void SetReadVersion(uint32_t version) { g_readVersion = version; }

bool ReadWords(Stream* stream, int64_t* left, uint32_t* out, int32_t count) {
  const int64_t bytes = 4 * int64_t(count);
  // A negative count is refused first, as its negative size would pass the budget test. The
  // product is 64-bit, so a large count cannot wrap.
  if (count < 0 || bytes > *left) return Bad();
  if (count == 0) return true;
  const uint8_t* at = StreamTake(stream, size_t(bytes));
  uint8_t small[64];
  if (at == nullptr) {
    // Not held in a buffer: read in pieces.
    for (int32_t done = 0; done < count;) {
      // The local buffer holds 16 words, so 40 words come as 16, 16 and 8.
      const int32_t n = count - done < 16 ? count - done : 16;
      if (StreamRead(stream, small, size_t(4 * n)) != size_t(4 * n)) {
        ErrorRaise(kPluginIdCore, kErrorShortRead);
        return false;
      }
      for (int32_t i = 0; i < n; ++i) out[done + i] = GetU32(small + 4 * i);
      done += n;
    }
  } else {
    for (int32_t i = 0; i < count; ++i) out[i] = GetU32(at + 4 * i);
  }
  *left -= bytes;
  return true;
}

bool ReadFloats(Stream* stream, int64_t* left, float* out, int32_t count) {
  static_assert(sizeof(float) == sizeof(uint32_t), "floats are words");
  uint32_t words[16];
  for (int32_t done = 0; done < count;) {
    const int32_t n = count - done < 16 ? count - done : 16;
    // Each group is charged separately. With 20 floats wanted and 64 bytes left, the first 16 are
    // stored and the second group fails, so `out` may be partly filled on a false return.
    if (!ReadWords(stream, left, words, n)) return false;
    std::memcpy(out + done, words, sizeof(uint32_t) * size_t(n));
    done += n;
  }
  return true;
}

bool ReadChunkHeader(Stream* stream, int64_t* left, uint32_t type, uint32_t* length) {
  ChunkHeaderInfo info;
  if (*left < int64_t(kChunkHeaderSize)) return Bad();
  if (StreamReadChunkHeaderInfo(stream, &info) == nullptr) return false;
  *left -= kChunkHeaderSize;
  // Only the header has been charged at this point. The body must fit in what remains, and the
  // caller subtracts `length` itself.
  if (info.type != type || int64_t(info.length) > *left) return Bad();
  *length = info.length;
  return true;
}

bool WriteWords(Stream* stream, const uint32_t* words, int32_t count) {
  uint8_t bytes[64];
  for (int32_t done = 0; done < count;) {
    const int32_t n = count - done < 16 ? count - done : 16;
    for (int32_t i = 0; i < n; ++i) PutU32(bytes + 4 * i, words[done + i]);
    if (StreamWrite(stream, bytes, size_t(4 * n)) == nullptr) return false;
    done += n;
  }
  return true;
}

bool WriteFloats(Stream* stream, const float* values, int32_t count) {
  uint32_t words[16];
  for (int32_t done = 0; done < count;) {
    const int32_t n = count - done < 16 ? count - done : 16;
    std::memcpy(words, values + done, sizeof(uint32_t) * size_t(n));
    if (!WriteWords(stream, words, n)) return false;
    done += n;
  }
  return true;
}

Stream* ReadAtomicEmitters(Stream* stream, int32_t length, void* object, int32_t, int32_t) {
  auto* atomic = static_cast<Atomic*>(object);
  int64_t left = length;
  uint32_t header = 0;
  if (!ReadWords(stream, &left, &header, 1)) return nullptr;
  const uint32_t version = header >> 24;
  const uint32_t count = header & 0xFFFFFFu;
  // A header of 0x03000002 means version 3 and 2 emitters, which need at least 40 more bytes. This
  // bounds the loop before any emitter is made; versions below the current one are accepted.
  if (version > kParticleStreamVersion || int64_t(count) > left / kEmitterRecordBytes) {
    Bad();
    return nullptr;
  }
  g_readVersion = version;
  bool ok = true;
  uint64_t memory = 0;
  for (uint32_t i = 0; i < count && ok; ++i) ok = ReadEmitter(stream, &left, atomic, &memory);
  // Put back before the result is tested, so a failed read does not leave an old version behind.
  g_readVersion = kParticleStreamVersion;
  if (!ok) return nullptr;
  // An atomic whose list is empty keeps the render callback it had.
  if (count > 0) atomic->renderCallback = ParticleEmitterAtomicRender;
  return stream;
}

Stream* WriteAtomicEmitters(Stream* stream, int32_t, const void* object, int32_t, int32_t) {
  const ParticleEmitter* first = ParticleEmitterAtomicGetEmitters(static_cast<const Atomic*>(object));
  uint32_t count = 0;
  if (first != nullptr) {
    // The count goes into the header ahead of the emitters, so the ring is walked once to count
    // and again to write. It has no null end: each walk stops on coming back to `first`.
    const ParticleEmitter* e = first;
    do {
      ++count;
      e = e->next;
    } while (e != first);
  }
  const uint32_t header = kParticleStreamVersion << 24 | count;
  if (!WriteWords(stream, &header, 1)) return nullptr;
  if (first == nullptr) return stream;
  const ParticleEmitter* e = first;
  do {
    if (!WriteEmitter(stream, e)) return nullptr;
    e = e->next;
  } while (e != first);
  return stream;
}

int32_t SizeAtomicEmitters(const void* object, int32_t, int32_t) {
  const ParticleEmitter* first = ParticleEmitterAtomicGetEmitters(static_cast<const Atomic*>(object));
  // No emitters gives 0, not the 4 bytes of the header word that the sum below starts from.
  if (first == nullptr) return 0;
  int64_t size = 4;
  const ParticleEmitter* e = first;
  do {
    const int64_t one = EmitterSize(e);
    if (one < 0) return -1;
    size += one;
    e = e->next;
  } while (e != first);
  // Summed in 64 bits, so a total too large for the return type is seen and answered with -1
  // instead of wrapping.
  return size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

}  // namespace particles

// Read slots get no version argument, so this is how they learn which layout to expect.
uint32_t ParticleStreamReadVersion() { return g_readVersion; }

// Binary chunks: the 12-byte little-endian header {type, body length,
// library stamp} that every engine file is made of, the search for a chunk
// of a type, and the small common chunks (string, matrix). An object in a
// stream is a chunk of its own type holding a struct chunk (1), its
// children's chunks, then its extension chunk (3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/stream.h"

// Chunk types, with the name a dump shows and whether the body is made of
// further chunks. One table: the container test, the dumper and the tests
// read it.
#define ENGINE_CHUNK_TYPES(X)     \
  X(0x01, Struct, false)           \
  X(0x02, String, false)           \
  X(0x03, Extension, false)        \
  X(0x05, Camera, true)            \
  X(0x06, Texture, true)           \
  X(0x07, Material, true)          \
  X(0x08, MaterialList, true)      \
  X(0x09, WorldSector, true)       \
  X(0x0A, PlaneSection, true)      \
  X(0x0B, World, true)             \
  X(0x0C, Spline, false)           \
  X(0x0D, Matrix, false)           \
  X(0x0E, FrameList, true)         \
  X(0x0F, Geometry, true)          \
  X(0x10, Clump, true)             \
  X(0x12, Light, true)             \
  X(0x13, UnicodeString, false)    \
  X(0x14, Atomic, true)            \
  X(0x15, TextureNative, false)    \
  X(0x16, TextureDictionary, false) \
  X(0x18, Image, false)            \
  X(0x1A, GeometryList, true)      \
  X(0x1B, Animation, false)        \
  X(0x23, ImageDictionary, false)  \
  X(0x25, ParticleTable, false)    \
  X(0x2B, UVAnimDictionary, false) \
  X(0x2C, CollisionTree, false)

enum ChunkType : uint32_t {
#define ENGINE_CHUNK_ENUM(id, name, container) kChunk##name = id,
  ENGINE_CHUNK_TYPES(ENGINE_CHUNK_ENUM)
#undef ENGINE_CHUNK_ENUM
};

enum : uint32_t {
  kChunkHeaderSize = 12,
  kChunkVersionMin = 0x35000,
  kChunkVersionMax = 0x37002,
  kChunkWriteVersion = 0x37002,
  kChunkWriteBuild = 0x65,
};

// A chunk's header as it stands in a file: 12 bytes, little-endian. The
// stamp packs the version and build (LibraryStampMake).
struct ChunkHeader {
  uint32_t type = 0;
  uint32_t length = 0;  // of the body, the header not included
  uint32_t stamp = 0;
};
static_assert(sizeof(ChunkHeader) == kChunkHeaderSize, "a chunk header is three words");

struct ChunkHeaderInfo {
  uint32_t type = 0;
  uint32_t length = 0;
  uint32_t version = 0;
  uint32_t build = 0;
  uint32_t isContainer = 0;
};

// The container types: 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 18, 20, 26. (The
// extension chunk 3 also holds chunks, but its body belongs to the plug-in
// registries.)
int32_t ChunkTypeIsContainer(uint32_t type);
// The table's name, or null for a type it does not list.
const char* ChunkTypeName(uint32_t type);

uint32_t LibraryStampMake(uint32_t version, uint32_t build);
void LibraryStampDecode(uint32_t stamp, uint32_t* version, uint32_t* build);
bool ChunkVersionAccepted(uint32_t version);
// True when a chunk header's 12 bytes are as the engine writes them: a
// chunk number of 24 bits (the engine's and its plug-ins') and a version
// it reads. Bytes that are no chunk at all (a file of another kind, random
// bytes) seldom pass.
bool ChunkHeaderIsEngines(const uint8_t* header);

int32_t StreamReadChunkHeader(Stream* stream, uint32_t* type, uint32_t* length, uint32_t* version, uint32_t* build);
Stream* StreamReadChunkHeaderInfo(Stream* stream, ChunkHeaderInfo* info);
// The next header's three words as they stand (nothing decoded), for
// readers that need only the type and length; null at a short read.
Stream* StreamReadChunkHeaderWords(Stream* stream, ChunkHeader* header);
Stream* StreamWriteChunkHeader(Stream* stream, uint32_t type, uint32_t length, uint32_t version, uint32_t build);
// Reads headers, skipping bodies, until one of the type; the stream is left
// at that chunk's body.
int32_t StreamFindChunk(Stream* stream, uint32_t type, uint32_t* length, uint32_t* version);

// String chunks (type 2; type 19 holds 16-bit characters of which the low
// byte is kept). The body is the text, its zero, and zeros up to a
// multiple of 4.
uint32_t StringStreamGetSize(const char* text);
const char* StringStreamWrite(const char* text, Stream* stream);
// Into the caller's buffer of `capacity` bytes (a longer text raises
// 0x8000001E and is skipped), or, with a null buffer, into a block from
// the memory functions that the caller frees. The text always ends in a
// zero.
char* StringStreamRead(char* buffer, size_t capacity, Stream* stream);

// The matrix chunk (type 13): a struct chunk of 52 bytes: right, up, at and
// position (12 floats), then the matrix flags & 3. The maths module writes
// its matrices through these.
struct MatrixChunkData {
  float right[3] = {};
  float up[3] = {};
  float at[3] = {};
  float pos[3] = {};
  uint32_t flags = 0;
};
Stream* MatrixChunkWrite(Stream* stream, const MatrixChunkData* data);
// With the stream at the matrix chunk's body.
Stream* MatrixChunkRead(Stream* stream, MatrixChunkData* data);

// Little-endian helpers for writers and readers of chunk bodies.
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline float GetF32(const uint8_t* p) {
  const uint32_t bits = GetU32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
inline void PutF32(uint8_t* p, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  PutU32(p, bits);
}

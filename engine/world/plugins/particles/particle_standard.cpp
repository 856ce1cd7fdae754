// The standard callback records every new class gets: the emitter's
// create, destroy, copy, stream part, time step, next emission, emission
// and before-render, and the particle update that ages, drops and packs a
// batch, moves and sizes its particles and writes them into the drawing
// atomic's arrays. Every callback touches only the blocks its emitter's
// class has.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/core/vector.h"
#include "engine/world/chunk_reader.h"
#include "engine/world/plugins/particles/particle_internal.h"
#include "engine/world/plugins/quad_batch/quad_batch.h"

namespace {

constexpr float kPi = 3.1415927f;
// About 1/2^32, so it maps the whole range of a 32-bit random value onto 0 to 1.
constexpr float kRandomScale = 2.3283064e-10f;

// The template argument must match the layout of the block asked for, as the cast is unchecked.
// Null means the emitter's class lacks the block, which is why the callers test the result.
template <typename T>
T* Block(const ParticleEmitter* e, uint32_t id) {
  return static_cast<T*>(ParticleEmitterGetBlock(e, id));
}

// Uniform in base - variation to base + variation, advancing the state by one draw. With state 1
// the draw is about 0.257, so a base of 10 and a variation of 4 give 10 + (0.514 - 1) * 4, about
// 8.06.
float Vary(uint32_t* state, float base, float variation) {
  const float r = ParticleRandomUnit(ParticleRandomNext(state));
  return base + (2.0f * r - 1.0f) * variation;
}

// --- Life cycle ---

ParticleEmitter* Create(ParticleEmitter* e, void*) {
  // Added to the flags already set, not in place of them.
  e->flags |= kParticleEmitterCreateFlags;
  if (auto* s = Block<ParticleEmitterStandard>(e, kParticleBlockStandard)) {
    // The random sequence starts from the same state in each new emitter, so equal emitters
    // produce equal particles until a stream read or a copy replaces the state.
    s->randomState = 1;
    s->flags = 0;
    s->scale[0] = s->scale[1] = 1.0f;
    std::memset(s->colour, 255, sizeof s->colour);
    std::memset(s->texCoords, 0, sizeof s->texCoords);
    // The first rectangle is the whole texture: (0, 0) to (1, 1).
    s->texCoords[2] = s->texCoords[3] = 1.0f;
    // Set without releasing anything: the block counts as fresh here. Destroy, CopyEmitter and
    // ReadStandardBlock test this pointer, so it has to be null before any of them runs.
    s->texture = nullptr;
    s->world = MatrixIdentityValue();
  }
  return e;
}

ParticleEmitter* Destroy(ParticleEmitter* e, void*) {
  // Every texture the block holds is a counted reference (read, or taken
  // by a copy).
  if (auto* s = Block<ParticleEmitterStandard>(e, kParticleBlockStandard)) {
    if (s->texture != nullptr) TextureDestroy(s->texture);
    // Cleared so that a second pass over the block does not give up the same reference twice.
    s->texture = nullptr;
  }
  return e;
}

// A raw byte copy of one block, done only when both classes have it. Pointers inside the block are
// copied as they stand, so the caller must settle the ownership of what they refer to.
template <typename T>
void CopyBlock(ParticleEmitter* copy, const ParticleEmitter* source, uint32_t id) {
  T* to = Block<T>(copy, id);
  const T* from = Block<T>(source, id);
  if (to != nullptr && from != nullptr) std::memcpy(static_cast<void*>(to), from, sizeof(T));
}

struct Words4 { uint32_t w[4]; };
struct Words8 { uint32_t w[8]; };
struct Words16 { uint32_t w[16]; };

ParticleEmitter* CopyEmitter(ParticleEmitter* copy, const ParticleEmitter* source) {
  if (auto* s = Block<ParticleEmitterStandard>(copy, kParticleBlockStandard)) {
    // The copy's own reference must go before the byte copy overwrites the pointer, or it would
    // leak.
    if (s->texture != nullptr) TextureDestroy(s->texture);
    CopyBlock<ParticleEmitterStandard>(copy, source, kParticleBlockStandard);
    // The pointer is now the source's, so the copy counts a reference of its own; Destroy will
    // later release one for each of the two emitters.
    if (s->texture != nullptr) ++s->texture->refCount;
  }
  CopyBlock<Words16>(copy, source, kParticleBlockVectors);
  CopyBlock<Words16>(copy, source, kParticleBlockPairs);
  CopyBlock<ParticleEmitterFrameBlock>(copy, source, kParticleBlockFrame);
  CopyBlock<Words8>(copy, source, kParticleBlockSizes);
  CopyBlock<Words4>(copy, source, kParticleBlockWords);
  // The words, not the drawing: the drawing atomic and its arrays belong
  // to the source alone.
  ParticleDrawBlock* to = ParticleEmitterGetDraw(copy);
  // Copied field by field because drawing, arrays, capacity and count must keep the copy's own
  // values.
  const ParticleDrawBlock* from = ParticleEmitterGetDraw(source);
  if (to != nullptr && from != nullptr) {
    to->reserved[0] = from->reserved[0];
    to->reserved[1] = from->reserved[1];
    to->sourceBlend = from->sourceBlend;
    to->destinationBlend = from->destinationBlend;
    to->active = from->active;
    to->flags = from->flags;
    to->arrayFlags = from->arrayFlags;
  }
  return copy;
}

// --- Updates ---

ParticleEmitter* TimeStep(ParticleEmitter* e, void* data) {
  // The callback's data is the step in seconds, as a float.
  const float dt = *static_cast<const float*>(data);
  auto* s = Block<ParticleEmitterStandard>(e, kParticleBlockStandard);
  if (s == nullptr) return e;
  s->time += dt;
  // Emit and ParticleStandardUpdate read this cached matrix instead of the frame, so it must be
  // refreshed here first. Without an atomic or a frame the last matrix stays in use.
  if (e->atomic != nullptr && e->atomic->object.frame != nullptr)
    s->world = *FrameGetWorldMatrix(e->atomic->object.frame);
  const ParticleDrawBlock* d = ParticleEmitterGetDraw(e);
  if (d == nullptr || (d->flags & kParticleDrawRotateSprites) == 0) return e;
  QuadBatchRecord* record = QuadBatchAtomicGetRecord(d->drawing);
  if (record == nullptr) return e;
  // The whole batch of sprites shares one rotation angle, kept in the quad batch record and not in
  // the particles.
  float angle = record->rotation + dt * s->rotationSpeed;
  // One turn at most is taken off or added, which keeps the angle within -pi to pi as long as a
  // step turns by no more than a full turn. For example 3.1 + 0.1 = 3.2 becomes about -3.083.
  if (angle > kPi) {
    angle -= 2.0f * kPi;
  } else if (angle < -kPi) {
    angle += 2.0f * kPi;
  }
  record->rotation = angle;
  // The flag marks the record as changed along with the new angle.
  record->flags |= kQuadBatchChanged;
  return e;
}

// Draws the time of the next emission once the current one is due. Emit tests the same field, so
// within a step this belongs after Emit: moving the time ahead first would make Emit skip the
// emission.
ParticleEmitter* NextEmission(ParticleEmitter* e, void*) {
  auto* s = Block<ParticleEmitterStandard>(e, kParticleBlockStandard);
  if (s == nullptr || s->time < s->nextEmission) return e;
  // Counted from the present time, not from the time that was due, so a long step delays later
  // emissions instead of causing a burst to catch up. At time 2.0, a period of 0.5 with a
  // variation of 0.1 gives 2.4 to 2.6.
  s->nextEmission = s->time + s->period + (2.0f * ParticleRandomUnit(ParticleRandomNext(&s->randomState)) - 1.0f) *
                                              s->periodVariation;
  return e;
}

// Multiplies a row vector by the matrix: x, y and z weigh right, up and at. A point also takes the
// translation; a direction must not, or velocities would depend on where the emitter stands. The
// input is copied first, so out may be the same array as in.
void Transform(float out[3], const float in[3], const Matrix& m, bool point) {
  const Vector3 v{in[0], in[1], in[2]};
  Vector3 r = VectorAdd(VectorAdd(VectorScale(m.right, v.x), VectorScale(m.up, v.y)), VectorScale(m.at, v.z));
  if (point) r = VectorAdd(r, m.pos);
  out[0] = r.x;
  out[1] = r.y;
  out[2] = r.z;
}

// Adds one emission's particles to the front batch, or to a batch newly taken when the front one
// lacks room for all of them; an emission is not split between batches. Nothing due, nothing
// wanted or no room left returns the emitter unchanged, while failing to get a batch returns null.
ParticleEmitter* Emit(ParticleEmitter* e, void*) {
  auto* s = Block<ParticleEmitterStandard>(e, kParticleBlockStandard);
  if (s == nullptr || s->time < s->nextEmission) return e;
  const float wanted = Vary(&s->randomState, float(s->perEmission), float(s->countVariation));
  // Written as a negation so that a NaN also ends here. A negative or fractional count below one
  // emits nothing.
  if (!(wanted >= 1.0f)) return e;
  // Clamped while still a float, because converting a float too large for the integer type is
  // undefined. The fraction is dropped: 8.06 gives 8 particles.
  int64_t count = wanted >= float(kParticleMaxParticles) ? int64_t(kParticleMaxParticles) : int64_t(wanted);
  // Limits the count to what the emitter may still hold over all its batches. The difference is
  // taken in 64 bits and may be zero or negative, which the test below catches.
  const int64_t room = int64_t(e->maxParticles) - ParticleEmitterCountParticles(e);
  if (count > room) count = room;
  if (count < 1) return e;
  ParticleBatch* batch = e->batches;
  if (batch == nullptr || batch->capacity - batch->live < count) batch = ParticleEmitterTakeBatch(e);
  if (batch == nullptr) return nullptr;
  const ParticleOffsets& o = *ParticleGetOffsets(e);
  uint8_t* data = ParticleBatchGetData(batch);
  const Matrix& m = s->world;
  for (int64_t k = 0; k < count; ++k) {
    // The first free slot follows the live particles, which the update keeps packed at the front
    // of the batch.
    uint8_t* p = data + size_t(batch->live) * size_t(batch->stride);
    // Slots are reused after particles die, so old contents must go. The zeroes also matter as
    // values: the age starts at 0 and the size change at none.
    std::memset(p, 0, size_t(batch->stride));
    if (o.particle[kParticlePropLife] >= 0) {
      auto* l = reinterpret_cast<float*>(p + o.particle[kParticlePropLife]);
      const float lifetime = Vary(&s->randomState, s->lifetime, s->lifetimeVariation);
      // Life block as floats: [1] is the age, [2] the lifetime, [3] its reciprocal, which the
      // update multiplies by the age. A lifetime of 2 stores 0.5. With zero or less, the
      // reciprocal is 0 and the next update drops the particle, since age 0 is not below the
      // lifetime.
      l[2] = lifetime;
      l[3] = lifetime > 0.0f ? 1.0f / lifetime : 0.0f;
    }
    if (o.particle[kParticlePropVelocity] >= 0) {
      float d[3];
      for (int i = 0; i < 3; ++i) d[i] = Vary(&s->randomState, s->direction[i], s->directionVariation[i]);
      const float length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      const float speed = Vary(&s->randomState, s->speed, s->speedVariation);
      // The varied direction is scaled to the drawn speed, whatever its own length. A zero
      // direction cannot be normalised and leaves the velocity at zero.
      if (length2 > 0.0f) {
        const float scale = speed / std::sqrt(length2);
        for (float& c : d) c *= scale;
      }
      // The speed is applied before the transform, so any scale in the emitter's matrix also
      // scales the velocity.
      Transform(reinterpret_cast<float*>(p + o.particle[kParticlePropVelocity]), d, m, false);
    }
    if (o.particle[kParticlePropPosition] >= 0) {
      float at[3];
      for (int i = 0; i < 3; ++i) at[i] = Vary(&s->randomState, s->position[i], s->positionVariation[i]);
      Transform(reinterpret_cast<float*>(p + o.particle[kParticlePropPosition]), at, m, true);
    }
    if (o.particle[kParticlePropColour] >= 0) std::memcpy(p + o.particle[kParticlePropColour], s->colour, 4);
    if (o.particle[kParticlePropTexCoords] >= 0)
      std::memcpy(p + o.particle[kParticlePropTexCoords], s->texCoords, 4 * sizeof(float));
    if (o.particle[kParticlePropSize] >= 0) {
      auto* size = reinterpret_cast<float*>(p + o.particle[kParticlePropSize]);
      // Entries 0 and 1 are the starting size, 4 and 5 the current one. Entries 2 and 3, the
      // change over the whole life, stay zero from the clearing above, so the size is constant
      // unless something else fills them.
      size[0] = size[4] = s->scale[0];
      size[1] = size[5] = s->scale[1];
    }
    if (o.particle[kParticlePropOrientation] >= 0) {
      auto* r = reinterpret_cast<float*>(p + o.particle[kParticlePropOrientation]);
      const Vector3 rows[3] = {m.right, m.up, m.at};
      for (int i = 0; i < 3; ++i) {
        r[3 * i] = rows[i].x;
        r[3 * i + 1] = rows[i].y;
        r[3 * i + 2] = rows[i].z;
      }
    }
    // Counted only once the particle is complete; the slot address at the top of the loop depends
    // on it.
    ++batch->live;
  }
  s->lastEmission = s->time;
  return e;
}

// Passes the render on to the drawing atomic's own callback. An inactive block, a missing drawing
// or an emitter without particles is not an error and returns the emitter; null comes only from
// that callback's failure.
ParticleEmitter* BeforeRender(ParticleEmitter* e, void*) {
  const ParticleDrawBlock* d = ParticleEmitterGetDraw(e);
  if (d == nullptr || d->active == 0 || d->drawing == nullptr || d->drawing->renderCallback == nullptr) return e;
  if (ParticleEmitterCountParticles(e) < 1) return e;
  return d->drawing->renderCallback(d->drawing) != nullptr ? e : nullptr;
}

// --- Stream part ---

bool ReadTexture(Stream* stream, int64_t* left, Texture** out) {
  uint32_t length = 0;
  // The header must be of the texture type and its length must fit in what is left, so the
  // subtraction below cannot go negative.
  if (!particles::ReadChunkHeader(stream, left, kChunkTexture, &length)) return false;
  *left -= length;
  // A texture that cannot be found leaves the emitter without one.
  return world_chunks::ReadTextureBody(stream, length, out);
}

bool ReadStandardBlock(Stream* stream, int64_t* left, ParticleEmitterStandard* s) {
  using particles::ReadFloats;
  using particles::ReadWords;
  uint32_t w[2];
  // The reads below must keep the order in which WriteStandardBlock writes. A failure part way
  // leaves the fields already read in place, and the caller gets false.
  if (!ReadWords(stream, left, w, 2)) return false;
  s->randomState = w[0];
  s->flags = w[1];
  if (!ReadFloats(stream, left, s->force, 3) || !ReadFloats(stream, left, s->position, 3) ||
      !ReadFloats(stream, left, s->positionVariation, 3) || !ReadFloats(stream, left, &s->period, 1) ||
      !ReadFloats(stream, left, &s->periodVariation, 1) || !ReadWords(stream, left, w, 2))
    return false;
  s->perEmission = static_cast<int32_t>(w[0]);
  s->countVariation = static_cast<int32_t>(w[1]);
  float f[4];
  if (!ReadFloats(stream, left, f, 4)) return false;
  s->speed = f[0];
  s->speedVariation = f[1];
  s->lifetime = f[2];
  s->lifetimeVariation = f[3];
  // The word after the scales stands in the colour's place; the packed
  // colour after it is the one kept.
  uint32_t colour[2];
  if (!ReadFloats(stream, left, s->direction, 3) || !ReadFloats(stream, left, s->directionVariation, 3) ||
      !ReadFloats(stream, left, s->scale, 2) || !ReadWords(stream, left, colour, 2) ||
      !ReadFloats(stream, left, s->texCoords, 8) || !ReadWords(stream, left, w, 1))
    return false;
  // Unpacked from the highest byte down, the reverse of the writer's packing: 0x11223344 gives
  // 0x11, 0x22, 0x33, 0x44 on any byte order.
  s->colour[0] = uint8_t(colour[1] >> 24);
  s->colour[1] = uint8_t(colour[1] >> 16);
  s->colour[2] = uint8_t(colour[1] >> 8);
  s->colour[3] = uint8_t(colour[1]);
  if (w[0] != 0) {
    Texture* texture = nullptr;
    if (!ReadTexture(stream, left, &texture)) return false;
    // The old reference is released only after the new texture was read, so a failed read keeps
    // the emitter's texture. A zero word in the stream leaves the present texture alone.
    if (s->texture != nullptr) TextureDestroy(s->texture);
    s->texture = texture;
  }
  // Streams before version 3 end without this word; reading it there would take the next block's
  // first word. The field then keeps its value.
  if (ParticleStreamReadVersion() >= 3 && !ReadFloats(stream, left, &s->rotationSpeed, 1)) return false;
  return true;
}

bool ReadFrameBlock(Stream* stream, int64_t* left, ParticleEmitterFrameBlock* b) {
  uint32_t length = 0;
  if (!particles::ReadChunkHeader(stream, left, kChunkMatrix, &length)) return false;
  *left -= length;
  // Holds the matrix reader to its own chunk. The previous limit is put back below whether or not
  // the read worked.
  const uint64_t previous = StreamLimit(stream, length);
  const uint64_t start = stream->offset;
  MatrixChunkData data;
  const bool read = MatrixChunkRead(stream, &data) != nullptr;
  StreamRestoreLimit(stream, previous);
  const uint64_t consumed = stream->offset - start;
  // The size test must precede the subtraction, which is unsigned and would wrap. Skipping the
  // unread rest puts the stream exactly behind the chunk, where the floats follow.
  if (!read || consumed > length || StreamSkip(stream, length - consumed) == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return false;
  }
  Matrix& m = b->matrix;
  m.right = {data.right[0], data.right[1], data.right[2]};
  m.up = {data.up[0], data.up[1], data.up[2]};
  m.at = {data.at[0], data.at[1], data.at[2]};
  m.pos = {data.pos[0], data.pos[1], data.pos[2]};
  m.flags = data.flags;
  return particles::ReadFloats(stream, left, &b->vectors[0][0], 12) && particles::ReadWords(stream, left, &b->word, 1);
}

Stream* ReadPart(Stream* stream, int64_t* left, ParticleEmitter* e) {
  using particles::ReadFloats;
  using particles::ReadWords;
  // The stream carries no tags for the blocks: the emitter's class alone decides which are read,
  // so it must have the same blocks as the class that wrote the part. The order here must match
  // WritePart.
  if (auto* s = Block<ParticleEmitterStandard>(e, kParticleBlockStandard))
    if (!ReadStandardBlock(stream, left, s)) return nullptr;
  if (auto* b = Block<float>(e, kParticleBlockVectors))
    if (!ReadFloats(stream, left, b, 16)) return nullptr;
  if (auto* b = Block<float>(e, kParticleBlockPairs))
    if (!ReadFloats(stream, left, b, 16)) return nullptr;
  if (auto* b = Block<ParticleEmitterFrameBlock>(e, kParticleBlockFrame))
    if (!ReadFrameBlock(stream, left, b)) return nullptr;
  if (auto* b = Block<float>(e, kParticleBlockSizes))
    if (!ReadFloats(stream, left, b, 8)) return nullptr;
  if (auto* b = Block<uint32_t>(e, kParticleBlockWords))
    if (!ReadWords(stream, left, b, 4)) return nullptr;
  if (ParticleDrawBlock* d = ParticleEmitterGetDraw(e)) {
    uint32_t w[5];
    // Only the five settings are stored; the drawing atomic, its arrays and their capacity are not
    // in the stream.
    if (!ReadWords(stream, left, w, 5)) return nullptr;
    d->sourceBlend = w[0];
    d->destinationBlend = w[1];
    d->active = w[2];
    d->flags = w[3];
    d->arrayFlags = w[4];
  }
  return stream;
}

bool WriteStandardBlock(Stream* stream, const ParticleEmitterStandard* s) {
  using particles::WriteFloats;
  using particles::WriteWords;
  const uint32_t head[2] = {s->randomState, s->flags};
  const uint32_t counts[2] = {static_cast<uint32_t>(s->perEmission), static_cast<uint32_t>(s->countVariation)};
  const float motion[4] = {s->speed, s->speedVariation, s->lifetime, s->lifetimeVariation};
  const uint8_t* c = s->colour;
  // The colour goes out twice, first as its four bytes in memory and then packed with the first
  // byte highest. The reader keeps the second word.
  const uint32_t colour[2] = {GetU32(c), uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3]};
  const uint32_t hasTexture = s->texture != nullptr ? 1 : 0;
  // Writes the layout with the rotation speed at its end, which the reader expects from version 3
  // on. The texture follows its flag word directly, so it stands before the rotation speed.
  return WriteWords(stream, head, 2) && WriteFloats(stream, s->force, 3) && WriteFloats(stream, s->position, 3) &&
         WriteFloats(stream, s->positionVariation, 3) && WriteFloats(stream, &s->period, 1) &&
         WriteFloats(stream, &s->periodVariation, 1) && WriteWords(stream, counts, 2) &&
         WriteFloats(stream, motion, 4) && WriteFloats(stream, s->direction, 3) &&
         WriteFloats(stream, s->directionVariation, 3) && WriteFloats(stream, s->scale, 2) &&
         WriteWords(stream, colour, 2) && WriteFloats(stream, s->texCoords, 8) && WriteWords(stream, &hasTexture, 1) &&
         (s->texture == nullptr || TextureStreamWrite(s->texture, stream) != nullptr) &&
         WriteFloats(stream, &s->rotationSpeed, 1);
}

Stream* WritePart(Stream* stream, const ParticleEmitter* e) {
  using particles::WriteFloats;
  using particles::WriteWords;
  if (const auto* s = Block<ParticleEmitterStandard>(e, kParticleBlockStandard))
    if (!WriteStandardBlock(stream, s)) return nullptr;
  if (const auto* b = Block<float>(e, kParticleBlockVectors))
    if (!WriteFloats(stream, b, 16)) return nullptr;
  if (const auto* b = Block<float>(e, kParticleBlockPairs))
    if (!WriteFloats(stream, b, 16)) return nullptr;
  if (const auto* b = Block<ParticleEmitterFrameBlock>(e, kParticleBlockFrame)) {
    MatrixChunkData data;
    const Matrix& m = b->matrix;
    // Moves the four rows into the chunk's plain float arrays, the reverse of what ReadFrameBlock
    // does.
    const Vector3* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
    float* out[4] = {data.right, data.up, data.at, data.pos};
    for (int r = 0; r < 4; ++r) {
      out[r][0] = rows[r]->x;
      out[r][1] = rows[r]->y;
      out[r][2] = rows[r]->z;
    }
    data.flags = m.flags;
    if (MatrixChunkWrite(stream, &data) == nullptr || !WriteFloats(stream, &b->vectors[0][0], 12) ||
        !WriteWords(stream, &b->word, 1))
      return nullptr;
  }
  if (const auto* b = Block<float>(e, kParticleBlockSizes))
    if (!WriteFloats(stream, b, 8)) return nullptr;
  if (const auto* b = Block<uint32_t>(e, kParticleBlockWords))
    if (!WriteWords(stream, b, 4)) return nullptr;
  if (const ParticleDrawBlock* d = ParticleEmitterGetDraw(e)) {
    const uint32_t w[5] = {d->sourceBlend, d->destinationBlend, d->active, d->flags, d->arrayFlags};
    if (!WriteWords(stream, w, 5)) return nullptr;
  }
  return stream;
}

// Must give exactly the bytes WritePart produces, so a change to either needs the other. The
// standard block is 39 words, 156 bytes; a texture adds 12 bytes and its own size. The frame
// block's 128 are 52 for twelve floats and a word, and 76 for the matrix chunk. A sum too large
// for the result gives -1.
int32_t PartSize(const ParticleEmitter* e) {
  int64_t size = 0;
  if (const auto* s = Block<ParticleEmitterStandard>(e, kParticleBlockStandard))
    size += s->texture == nullptr ? 156 : 168 + int64_t(TextureStreamGetSize(s->texture));
  if (Block<float>(e, kParticleBlockVectors) != nullptr) size += 64;
  if (Block<float>(e, kParticleBlockPairs) != nullptr) size += 64;
  if (Block<float>(e, kParticleBlockFrame) != nullptr) size += 128;
  if (Block<float>(e, kParticleBlockSizes) != nullptr) size += 32;
  if (Block<float>(e, kParticleBlockWords) != nullptr) size += 16;
  if (ParticleEmitterGetDraw(e) != nullptr) size += 20;
  return size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

// Filled by position, so the order must follow the fields of the structure.
const ParticleEmitterCallbacks kStandardEmitter = {
    Emit, TimeStep, NextEmission, BeforeRender, nullptr, Create, Destroy, ReadPart, WritePart, PartSize, CopyEmitter,
};
const ParticleCallbacks kStandardParticle = {ParticleStandardUpdate, nullptr, nullptr, {}};

// Writes `bytes` of `from` to item `index` of the array.
inline void Put(const ParticleDrawArray& a, int32_t index, const void* from, size_t bytes) {
  std::memcpy(a.base + size_t(index) * size_t(a.stride), from, bytes);
}

}  // namespace

// A linear congruential step that relies on unsigned wrap-around at 2^32. State 1 becomes
// 196314165 + 907633515 = 1103947680, which ParticleRandomUnit turns into about 0.257.
uint32_t ParticleRandomNext(uint32_t* state) {
  *state = *state * 196314165u + 907633515u;
  return *state;
}

// Both ends can occur: the highest values round up to 2^32 when converted to float and give
// exactly 1.
float ParticleRandomUnit(uint32_t value) { return float(value) * kRandomScale; }

const ParticleEmitterCallbacks* ParticleStandardEmitterCallbacks() { return &kStandardEmitter; }
const ParticleCallbacks* ParticleStandardParticleCallbacks() { return &kStandardParticle; }

namespace {

// Where the update writes one kind of item: the array's next free entry
// and its stride; null for none.
struct Out {
  uint8_t* at = nullptr;
  size_t stride = 0;
  uint8_t* item(int32_t w) const { return at + size_t(w) * stride; }
};

}  // namespace

// Updates one batch in a single pass: drops particles whose time is up, packs the rest, ages,
// moves and sizes them and copies them into the drawing arrays. Without a life block there is no
// age to judge by, and the batch comes back untouched.
ParticleBatch* ParticleStandardUpdate(ParticleBatch* batch, ParticleEmitter* e, void* stepSeconds) {
  const float dt = *static_cast<const float*>(stepSeconds);
  const ParticleOffsets& o = *ParticleGetOffsets(e);
  const int32_t life = o.particle[kParticlePropLife];
  if (life < 0) return batch;
  const int32_t pos = o.particle[kParticlePropPosition];
  const int32_t vel = o.particle[kParticlePropVelocity];
  const int32_t size = o.particle[kParticlePropSize];
  const int32_t orient = o.particle[kParticlePropOrientation];
  const int32_t colour = o.particle[kParticlePropColour];
  const int32_t rect = o.particle[kParticlePropTexCoords];
  const int32_t extra = o.particle[kParticlePropData];

  float force[3] = {0, 0, 0};
  Vector3 origin{0, 0, 0};
  if (const auto* s = Block<ParticleEmitterStandard>(e, kParticleBlockStandard)) {
    std::memcpy(force, s->force, sizeof force);
    origin = s->world.pos;
  }
  // The arrays this update writes (only for what the particles carry), and
  // where this batch's items start in them: after the batches in front.
  ParticleDrawBlock* d = ParticleEmitterGetDraw(e);
  Out out[kParticleDrawArrayKinds];
  int32_t capacity = 0;
  if (d != nullptr) {
    capacity = d->capacity;
    // One entry for each array kind, in the order of the out entries named below. Matrices are
    // possible for any particle, since an identity stands in for what it does not carry.
    const bool has[kParticleDrawArrayKinds] = {pos >= 0, true, size >= 0, colour >= 0, rect >= 0, extra >= 0};
    for (int32_t k = 0; k < kParticleDrawArrayKinds; ++k)
      if (has[k] && (d->arrayFlags & kParticleDrawArrayFlags[k]) != 0 && d->arrays[k].base != nullptr)
        out[k] = Out{d->arrays[k].base, size_t(d->arrays[k].stride)};
  }
  const Out& positions = out[0];
  const Out& matrices = out[1];
  const Out& sizes = out[2];
  const Out& colours = out[3];
  const Out& rects = out[4];
  const Out& data4 = out[5];
  // Property 4 fills at most its array's item.
  const size_t data4Bytes = size_t(o.particleSize[kParticlePropData]) < data4.stride
                                ? size_t(o.particleSize[kParticlePropData])
                                : data4.stride;
  int32_t first = 0;
  // With 30 and 20 live particles in the batches ahead, this batch starts at item 50. The batches
  // must therefore be updated in list order, so that those ahead already have their final counts
  // for this step.
  for (const ParticleBatch* b = e->batches; b != nullptr && b != batch; b = b->next) first += b->live;

  const size_t stride = size_t(batch->stride);
  uint8_t* data = ParticleBatchGetData(batch);
  const int32_t live = batch->live;
  auto alive = [&](int32_t i) {
    const auto* l = reinterpret_cast<const float*>(data + size_t(i) * stride + life);
    // Judged by the age before this step is added. A particle at 0.95 of a 1.0 lifetime with a
    // step of 0.1 reaches 1.05, is still drawn once, and goes in the next update.
    return l[1] < l[2];
  };
  // The drawing atomic's radius grows to the farthest written position.
  const bool tracksRadius = pos >= 0 && (positions.at != nullptr || matrices.at != nullptr);
  int32_t kept = 0;
  float farthest2 = 0.0f;
  bool wrotePosition = false;
  for (int32_t i = 0; i < live;) {
    if (!alive(i)) {
      ++i;
      continue;
    }
    // A run of kept particles moves down over the dropped ones at once.
    int32_t end = i + 1;
    while (end < live && alive(end)) ++end;
    // Source and target may overlap, hence memmove. With slots kept, dropped, kept, kept, dropped,
    // the run at 2 and 3 moves to 1 and 2 and three particles remain. Targets lie below the run's
    // end, so slots not yet tested are never overwritten.
    if (kept != i) std::memmove(data + size_t(kept) * stride, data + size_t(i) * stride, size_t(end - i) * stride);
    const int32_t runStart = kept, runEnd = kept + (end - i);
    for (; kept < runEnd; ++kept) {
      uint8_t* p = data + size_t(kept) * stride;
      float lifeBlock[4];
      std::memcpy(lifeBlock, p + life, sizeof lifeBlock);
      const float age = lifeBlock[1] + dt;
      std::memcpy(p + life + 4, &age, sizeof age);
      float t = age * lifeBlock[3];
      // The last step may carry the age past the lifetime; without the clamp the size would
      // overshoot its end value.
      if (t > 1.0f) t = 1.0f;
      const bool x = pos >= 0;
      // Worked in locals: the particle's blocks and the arrays could all
      // overlap as far as the compiler knows.
      float position[3] = {0, 0, 0};
      if (x) std::memcpy(position, p + pos, sizeof position);
      if (vel >= 0) {
        float velocity[3];
        std::memcpy(velocity, p + vel, sizeof velocity);
        // The velocity is advanced first and the position then uses the new velocity. The force
        // acts directly as an acceleration, with no mass.
        velocity[0] += dt * force[0];
        velocity[1] += dt * force[1];
        velocity[2] += dt * force[2];
        std::memcpy(p + vel, velocity, sizeof velocity);
        if (x) {
          position[0] += dt * velocity[0];
          position[1] += dt * velocity[1];
          position[2] += dt * velocity[2];
          std::memcpy(p + pos, position, sizeof position);
        }
      }
      float current[2] = {0, 0};
      if (size >= 0) {
        float z[4];
        std::memcpy(z, p + size, sizeof z);
        // Start plus change times the share of life spent: a start of 1 and a change of 2 give 2
        // at half the life.
        current[0] = z[0] + t * z[2];
        current[1] = z[1] + t * z[3];
        std::memcpy(p + size + 16, current, sizeof current);
      }
      const int32_t w = first + kept;
      // Past the arrays' end the particle is still aged, moved and kept, just not written out.
      // Without a draw block the capacity is 0 and each particle leaves here.
      if (w >= capacity) continue;
      if (positions.at != nullptr) std::memcpy(positions.item(w), position, 12);
      if (matrices.at != nullptr) {
        // The particle's orientation (or none), its position as the
        // translation.
        Matrix m = MatrixIdentityValue();
        // The flags that came with the identity would no longer fit once the rows or the position
        // are replaced.
        m.flags = 0;
        if (orient >= 0) {
          const auto* r = reinterpret_cast<const float*>(p + orient);
          m.right = {r[0], r[1], r[2]};
          m.up = {r[3], r[4], r[5]};
          m.at = {r[6], r[7], r[8]};
        }
        if (x) m.pos = {position[0], position[1], position[2]};
        std::memcpy(matrices.item(w), &m, sizeof m);
      }
      if (sizes.at != nullptr) std::memcpy(sizes.item(w), current, 8);
      if (colours.at != nullptr) std::memcpy(colours.item(w), p + colour, 4);
      if (rects.at != nullptr) std::memcpy(rects.item(w), p + rect, 16);
      if (data4.at != nullptr) std::memcpy(data4.item(w), p + extra, data4Bytes);
    }
    // The farthest written position of the run, in a loop of its own so
    // that the running maximum stays in a register.
    if (tracksRadius) {
      // Counts only particles that fitted in the arrays. The bound may lie below runStart, or even
      // below zero, and then the loop does not run.
      const int32_t writtenEnd = std::min(runEnd, capacity - first);
      for (int32_t k = runStart; k < writtenEnd; ++k) {
        float x[3];
        std::memcpy(x, data + size_t(k) * stride + pos, sizeof x);
        const float dx = x[0] - origin.x, dy = x[1] - origin.y, dz = x[2] - origin.z;
        farthest2 = std::max(farthest2, dx * dx + dy * dy + dz * dz);
      }
      wrotePosition = wrotePosition || writtenEnd > runStart;
    }
    i = end;
  }
  // The slots from here on are free again, and Emit fills them next.
  batch->live = kept;
  if (d != nullptr) {
    // Each batch stores the total up to and including itself, so the count covers the whole list
    // once the last batch is done. With 90 in front, 20 kept and room for 100, it is 100.
    int32_t count = first + kept;
    if (count > capacity) count = capacity;
    d->count = count;
    if (Atomic* drawing = d->drawing) {
      if (wrotePosition) {
        const float radius = std::sqrt(farthest2);
        // Compared as squares in the loop, with one root taken here. The radius only grows, so one
        // batch cannot shrink what another needs.
        if (radius > drawing->boundingSphere.radius) drawing->boundingSphere.radius = radius;
      }
      if (QuadBatchRecord* record = QuadBatchAtomicGetRecord(drawing)) {
        record->numItems = count;
        record->flags |= kQuadBatchChanged;
      }
    }
  }
  return batch;
}

// The UV animation plug-in: its module (the two key schemes and the
// dictionary schema's list), the key schemes' maths and key stream,
// dictionaries and their chunk, reference-counted animations, and the
// material extension with its stream, copy, time steps and matrix update.
#include "engine/world/plugins/uv_anim/uv_anim.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/material.h"
#include "engine/world/plugins/material_effects/material_effects.h"

// The two null fields are the list of loaded dictionaries and the current one. ModuleOpen resets
// both, dictionary reads push onto the list, and material reads look names up in the current one.
UVAnimSchema UVAnimDictSchema = {"UVAnim", kChunkUVAnimDictionary, kChunkUVAnimEntry, kUVAnimDictionaryVersion,
                                 nullptr, nullptr};

namespace {

// Per-material state. A filled slot owns its interpolator and one reference on the animation it
// plays; the matrices are owned too, and are shared by all slots that drive them.
struct UVAnimExtension {
  Matrix* uvMatrices[2];
  AnimInterpolator* interpolators[kUVAnimSlots];
};

// Byte offset of the extension inside a material, negative while the plug-in is not attached. The
// public material functions test it before they touch the extension.
int32_t g_offset = -1;

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kRadiansToDegrees = 57.295776f;

enum : int64_t {
  // Four leading bytes, the name field without a terminator, then one 32-bit matrix index for each
  // possible node.
  kKeyStreamHeadBytes = 4 + kUVAnimNameLength + 4 * kUVAnimMaxNodes,
  // Offset of the link within a stored key: 4 bytes of time and 6 * 4 bytes of values come before
  // it, 28 in all.
  kKeyRecordBytes = 28,
  // The fewest bytes one dictionary entry takes: its chunk header, the
  // animation head and the key stream head.
  kSmallestEntryBytes = 12 + 20 + 68,
  kStructChunkBytes = 12,
};

// Plain pointer arithmetic with no check, so g_offset must be valid here. It also drops const,
// which lets the read-only callers share it.
UVAnimExtension* Extension(const Material* material) {
  return reinterpret_cast<UVAnimExtension*>(reinterpret_cast<uint8_t*>(const_cast<Material*>(material)) + g_offset);
}

// Custom data may be read as UVAnimCustomData only when this holds. Null is accepted and answers
// false.
bool IsUVScheme(const Animation* a) {
  return a != nullptr && (a->scheme->id == int32_t(kUVAnimAffineScheme) || a->scheme->id == int32_t(kUVAnimParamScheme));
}

float Lerp(float a, float b, float f) { return a + (b - a) * f; }

// Turns the shorter way round. From 3.0 to -3.0 the plain difference is -6.0, which becomes about
// 0.283, so halfway gives about 3.14 instead of 0. The correction is a single turn and the result
// is not wrapped again.
float WrappedAngle(float a, float b, float f) {
  float d = b - a;
  if (d < -kPi) d += kTwoPi;
  if (d > kPi) d -= kTwoPi;
  return a + d * f;
}

void BlendValues(float* out, const float* a, const float* b, float f, bool wrapped) {
  // Results are gathered here first, so out may be the same record as a or b; the angle below
  // still needs the untouched a[0] and b[0].
  float v[6];
  for (int k = 0; k < 6; ++k) v[k] = Lerp(a[k], b[k], f);
  if (wrapped) v[0] = WrappedAngle(a[0], b[0], f);
  std::memcpy(out, v, sizeof v);
}

void Interpolate(void* out, void* keyA, void* keyB, float time, bool wrapped) {
  const auto* a = static_cast<const UVAnimKeyFrame*>(keyA);
  const auto* b = static_cast<const UVAnimKeyFrame*>(keyB);
  // The key times turn the absolute time into a blend factor between the two keys.
  const float f = KeyFrameFactor(time, a->head.time, b->head.time);
  BlendValues(static_cast<UVAnimInterpFrame*>(out)->uv, a->uv, b->uv, f, wrapped);
}

// Param values have no add or subtract of their own. These stand in for them and leave the output
// record as it was.
void DoNothingAdd(void*, void*, void*) {}
void DoNothingSubtract(void*, void*) {}

// Both schemes share record sizes and stream functions and differ only in their maths. The file
// key size is given separately because a key in memory holds a pointer to its previous key, while
// the file stores a 32-bit index.
InterpolatorScheme Scheme(int32_t id) {
  const bool affine = id == int32_t(kUVAnimAffineScheme);
  InterpolatorScheme s;
  s.id = id;
  s.interpolatedKeySize = sizeof(UVAnimInterpFrame);
  s.keyFrameSize = sizeof(UVAnimKeyFrame);
  s.apply = affine ? UVAnimAffineApply : UVAnimParamApply;
  s.blend = affine ? UVAnimAffineBlend : UVAnimParamBlend;
  s.interpolate = affine ? UVAnimAffineInterpolate : UVAnimParamInterpolate;
  s.add = affine ? UVAnimAffineAdd : DoNothingAdd;
  s.mulInverse = affine ? UVAnimAffineSubtract : DoNothingSubtract;
  s.streamRead = UVAnimKeyStreamRead;
  s.streamWrite = UVAnimKeyStreamWrite;
  s.streamGetSize = UVAnimKeyStreamGetSize;
  s.customDataSize = sizeof(UVAnimCustomData);
  s.fileInterpolatedKeySize = kUVAnimFileKeySize;
  s.fileKeyFrameSize = kUVAnimFileKeySize;
  return s;
}

// Both schemes have to be registered before an animation can be created or read with them; a
// refusal of either makes the open answer null.
void* ModuleOpen(void* instance, int32_t, int32_t) {
  UVAnimDictSchema.dictionaries = nullptr;
  UVAnimDictSchema.current = nullptr;
  const InterpolatorScheme affine = Scheme(kUVAnimAffineScheme), param = Scheme(kUVAnimParamScheme);
  if (!InterpolatorSchemeRegister(&affine) || !InterpolatorSchemeRegister(&param)) return nullptr;
  return instance;
}

// The loop ends because destroying a dictionary unlinks it, which moves the list head on.
// Animations that a material still references outlive their dictionary.
void* ModuleClose(void* instance, int32_t, int32_t) {
  while (UVAnimDictSchema.dictionaries != nullptr) UVAnimDictionaryDestroy(UVAnimDictSchema.dictionaries);
  UVAnimDictSchema.current = nullptr;
  return instance;
}

// Chunk reading bounded by `left` bytes: a search never walks past them.
bool FindChunk(Stream* stream, uint32_t type, int64_t* left, ChunkHeaderInfo* info) {
  // With 20 bytes left, an unwanted chunk of length 8 costs 12 for its header and 8 for its body.
  // That leaves 0, so the next round stops before reading a header.
  for (;;) {
    if (*left < kStructChunkBytes || StreamReadChunkHeaderInfo(stream, info) == nullptr) break;
    *left -= kStructChunkBytes;
    // A length beyond the remaining bytes ends the search before anything is skipped.
    if (info->length > *left) break;
    // On a match `left` has paid for the header but not for the body; the caller subtracts the
    // body as it consumes it.
    if (info->type == type) return true;
    if (StreamSkip(stream, info->length) == nullptr) return false;
    *left -= info->length;
  }
  ErrorRaise(kPluginIdCore, kErrorBadChunk);
  return false;
}

bool ReadExactly(Stream* stream, void* out, size_t n) {
  if (StreamRead(stream, out, n) == n) return true;
  ErrorRaise(kPluginIdCore, kErrorShortRead);
  return false;
}

// Returns a null stream so that a reader can raise the error and leave in one statement.
Stream* Bad() {
  ErrorRaise(kPluginIdCore, kErrorBadChunk);
  return nullptr;
}

// ---- The material extension ----

void ReleaseSlot(UVAnimExtension* ext, int32_t slot) {
  AnimInterpolator* interpolator = ext->interpolators[slot];
  if (interpolator == nullptr) return;
  // The animation is reached through the interpolator, so its reference must be dropped before the
  // interpolator is destroyed.
  UVAnimRelease(interpolator->currentAnimation);
  AnimInterpolatorDestroy(interpolator);
  ext->interpolators[slot] = nullptr;
}

// Leaves every pointer null, so it can be called again on the same extension, as the failure paths
// of Copy and the later Destruct do.
void Clear(UVAnimExtension* ext) {
  for (Matrix*& m : ext->uvMatrices) {
    if (m != nullptr) MatrixDestroy(m);
    m = nullptr;
  }
  for (int32_t slot = 0; slot < kUVAnimSlots; ++slot) ReleaseSlot(ext, slot);
}

// Matrix i exists exactly when some node of some slot's animation drives it.
bool SyncMatrices(UVAnimExtension* ext) {
  // The needs of all slots are collected before anything changes, since two slots may drive the
  // same matrix and emptying one must not take it from the other.
  bool needed[2] = {false, false};
  for (AnimInterpolator* interpolator : ext->interpolators) {
    if (interpolator == nullptr) continue;
    const UVAnimCustomData* custom = UVAnimGetCustomData(interpolator->currentAnimation);
    for (int32_t i = 0; i < interpolator->numNodes && i < kUVAnimMaxNodes; ++i)
      if (custom->nodeToUVMatrix[i] < 2) needed[custom->nodeToUVMatrix[i]] = true;
  }
  for (int32_t i = 0; i < 2; ++i) {
    // A matrix that exists and is still needed is kept as it is. If a creation fails, a matrix
    // already made stays in the extension for Clear to free.
    if (needed[i] && ext->uvMatrices[i] == nullptr) {
      ext->uvMatrices[i] = MatrixCreate();
      if (ext->uvMatrices[i] == nullptr) return false;
    } else if (!needed[i] && ext->uvMatrices[i] != nullptr) {
      MatrixDestroy(ext->uvMatrices[i]);
      ext->uvMatrices[i] = nullptr;
    }
  }
  return true;
}

// Plays `animation` in the slot; the caller's reference passes to the
// slot only on success.
bool PlayInSlot(UVAnimExtension* ext, int32_t slot, Animation* animation) {
  // The upper limit keeps node indexes inside the node-to-matrix table.
  const int32_t nodes = AnimationGetNumNodes(animation);
  if (nodes < 1 || nodes > kUVAnimMaxNodes) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return false;
  }
  // The new interpolator is complete before the old one goes, so a failure leaves the slot playing
  // what it played before.
  AnimInterpolator* interpolator = AnimInterpolatorCreate(nodes, sizeof(UVAnimInterpFrame));
  if (interpolator == nullptr) return false;
  if (!AnimInterpolatorSetAnimation(interpolator, animation)) {
    AnimInterpolatorDestroy(interpolator);
    return false;
  }
  // Replaying the slot's own animation works because the caller already holds an extra reference:
  // a count of 1 was raised to 2 and drops back to 1 here, so the animation is not destroyed.
  ReleaseSlot(ext, slot);
  ext->interpolators[slot] = interpolator;
  return true;
}

// Material memory is not assumed to be zero; Clear would follow stray pointers if the extension
// were not emptied first.
void* Construct(void* object, int32_t, int32_t) {
  *Extension(static_cast<Material*>(object)) = UVAnimExtension{};
  return object;
}

void* Destruct(void* object, int32_t, int32_t) {
  Clear(Extension(static_cast<Material*>(object)));
  return object;
}

// The copy shares the animations by reference but gets interpolators and matrices of its own. The
// source's playing position is not carried over. On failure the destination is left with no
// animations.
void* Copy(void* destination, const void* source, int32_t, int32_t) {
  UVAnimExtension* to = Extension(static_cast<Material*>(destination));
  const UVAnimExtension* from = Extension(static_cast<const Material*>(source));
  Clear(to);
  for (int32_t slot = 0; slot < kUVAnimSlots; ++slot) {
    if (from->interpolators[slot] == nullptr) continue;
    Animation* animation = UVAnimAddRef(from->interpolators[slot]->currentAnimation);
    if (!PlayInSlot(to, slot, animation)) {
      UVAnimRelease(animation);
      Clear(to);
      return nullptr;
    }
  }
  if (!SyncMatrices(to)) {
    Clear(to);
    return nullptr;
  }
  return destination;
}

// Bit n stands for slot n. Write stores names in the same ascending order and Read relies on it.
uint32_t SlotMask(const UVAnimExtension* ext) {
  uint32_t mask = 0;
  for (int32_t slot = 0; slot < kUVAnimSlots; ++slot)
    if (ext->interpolators[slot] != nullptr) mask |= 1u << slot;
  return mask;
}

int32_t PopCount(uint32_t mask) {
  int32_t n = 0;
  // Each pass clears the lowest set bit: 1010 becomes 1000, then 0, which counts two.
  for (; mask != 0; mask &= mask - 1) ++n;
  return n;
}

// The struct chunk holds a slot mask and then one fixed-length name per set bit. The animations
// themselves are not in the material's stream, so the dictionary must be read and made current
// before its materials are read.
Stream* Read(Stream* stream, int32_t length, void* object, int32_t, int32_t) {
  UVAnimExtension* ext = Extension(static_cast<Material*>(object));
  // A second chunk on one material replaces the first.
  Clear(ext);
  int64_t left = length;
  ChunkHeaderInfo info;
  if (!FindChunk(stream, kChunkStruct, &left, &info)) return nullptr;
  uint8_t word[4];
  if (info.length < 4 || !ReadExactly(stream, word, 4)) return info.length < 4 ? Bad() : nullptr;
  const uint32_t mask = GetU32(word);
  // The length must fit the mask exactly: a mask of 5 has bits 0 and 2 set and calls for two names
  // after the 4 mask bytes.
  if (mask > 0xFF || info.length != 4 + uint32_t(kUVAnimNameLength) * uint32_t(PopCount(mask))) return Bad();
  for (int32_t slot = 0; slot < kUVAnimSlots; ++slot) {
    if ((mask & (1u << slot)) == 0) continue;
    // The extra zero byte terminates a name that fills its whole field.
    char name[kUVAnimNameLength + 1] = {};
    if (!ReadExactly(stream, name, kUVAnimNameLength)) return nullptr;
    Animation* animation = nullptr;
    if (UVAnimDictSchema.current != nullptr)
      animation = UVAnimAddRef(UVAnimDictionaryFindByName(UVAnimDictSchema.current, name));
    // Either way one reference is now held for the slot: AddRef took it on a found animation, and
    // a default one starts with a count of 1. A name that is not found is therefore no error.
    if (animation == nullptr) animation = UVAnimCreateDefault(name);
    if (animation == nullptr) return nullptr;
    if (!PlayInSlot(ext, slot, animation)) {
      UVAnimRelease(animation);
      // Slots filled so far stay in the extension, where Destruct or a later Clear releases them.
      return nullptr;
    }
  }
  return SyncMatrices(ext) ? stream : nullptr;
}

// Must agree byte for byte with what Write produces. With no slot filled it answers 0, not the 16
// bytes of a struct chunk with an empty mask.
int32_t GetSize(const void* object, int32_t, int32_t) {
  const int32_t n = PopCount(SlotMask(Extension(static_cast<const Material*>(object))));
  return n == 0 ? 0 : int32_t(kStructChunkBytes) + 4 + kUVAnimNameLength * n;
}

Stream* Write(Stream* stream, int32_t, const void* object, int32_t, int32_t) {
  const UVAnimExtension* ext = Extension(static_cast<const Material*>(object));
  const uint32_t mask = SlotMask(ext);
  if (StreamWriteChunkHeader(stream, kChunkStruct, 4 + uint32_t(kUVAnimNameLength) * uint32_t(PopCount(mask)),
                             kChunkWriteVersion, kChunkWriteBuild) == nullptr)
    return nullptr;
  uint8_t word[4];
  PutU32(word, mask);
  if (StreamWrite(stream, word, 4) == nullptr) return nullptr;
  for (int32_t slot = 0; slot < kUVAnimSlots; ++slot) {
    if (ext->interpolators[slot] == nullptr) continue;
    char name[kUVAnimNameLength] = {};
    // strncpy pads the rest of the field with zeros and leaves a name of full length without a
    // terminator; Read supplies one.
    std::strncpy(name, UVAnimGetCustomData(ext->interpolators[slot]->currentAnimation)->name, sizeof name);
    if (StreamWrite(stream, name, sizeof name) == nullptr) return nullptr;
  }
  return stream;
}

// Run when the engine terminates. The offset belongs to that engine session, and resetting it
// makes the public material functions decline until the next attach.
void ForgetOffsets() { g_offset = -1; }

}  // namespace

// Returns 1 on success and 0 at the first registration that fails. The stream callbacks come last
// because they attach to the material extension registered just before.
int32_t UVAnimPluginAttach() {
  if (EngineRegisterTermCallback(ForgetOffsets) == 0) return 0;
  if (EngineRegisterPlugin(0, kPluginIdUVAnim, ModuleOpen, ModuleClose) < 0) return 0;
  g_offset = MaterialRegisterPlugin(sizeof(UVAnimExtension), kPluginIdUVAnim, Construct, Destruct, Copy);
  if (g_offset < 0) return 0;
  return MaterialRegisterPluginStream(kPluginIdUVAnim, Read, Write, GetSize) >= 0 ? 1 : 0;
}

// ---- Key schemes ----

void UVAnimAffineApply(void* matrix, void* record) {
  // Affine values are the matrix entries themselves: right x and y, up x and y, then the offset.
  // An unchanged texture is 1, 0, 0, 1, 0, 0.
  const float* v = static_cast<const UVAnimInterpFrame*>(record)->uv;
  Matrix m{};
  m.right = Vector3{v[0], v[1], 0.0f};
  m.up = Vector3{v[2], v[3], 0.0f};
  m.at = Vector3{0.0f, 0.0f, 1.0f};
  m.pos = Vector3{v[4], v[5], 0.0f};
  // Never flagged identity: the matrix update would skip it.
  m.flags = 0;
  *static_cast<Matrix*>(matrix) = m;
}

void UVAnimParamApply(void* matrix, void* record) {
  // Param values are an angle in radians, the x and y scales, a skew and the x and y offset.
  const float* v = static_cast<const UVAnimInterpFrame*>(record)->uv;
  Matrix m{};
  m.right = Vector3{v[1], v[3], 0.0f};
  m.up = Vector3{0.0f, v[2], 0.0f};
  m.at = Vector3{0.0f, 0.0f, 0.0f};
  m.pos = Vector3{v[4], v[5], 0.0f};
  m.flags = 0;
  // The turn goes about the middle of the texture square: the centre is moved to the origin, the
  // rotation applied, and the centre moved back. All three are post-concatenated, so they act
  // after scale, skew and offset.
  const Vector3 toOrigin{-0.5f, -0.5f, 0.0f}, back{0.5f, 0.5f, 0.0f}, axis{0.0f, 0.0f, 1.0f};
  MatrixTranslate(&m, &toOrigin, kCombinePostConcat);
  MatrixRotate(&m, &axis, v[0] * kRadiansToDegrees, kCombinePostConcat);
  MatrixTranslate(&m, &back, kCombinePostConcat);
  // Cleared a second time so that no flag set by the three calls above reaches the caller's
  // matrix.
  m.flags = 0;
  *static_cast<Matrix*>(matrix) = m;
}

void UVAnimAffineBlend(void* out, void* a, void* b, float f) {
  BlendValues(static_cast<UVAnimInterpFrame*>(out)->uv, static_cast<UVAnimInterpFrame*>(a)->uv,
              static_cast<UVAnimInterpFrame*>(b)->uv, f, false);
}

// Differs from the affine blend in treating value 0 as an angle that takes the shorter way round.
void UVAnimParamBlend(void* out, void* a, void* b, float f) {
  BlendValues(static_cast<UVAnimInterpFrame*>(out)->uv, static_cast<UVAnimInterpFrame*>(a)->uv,
              static_cast<UVAnimInterpFrame*>(b)->uv, f, true);
}

void UVAnimAffineInterpolate(void* out, void* keyA, void* keyB, float time, void*) {
  Interpolate(out, keyA, keyB, time, false);
}

void UVAnimParamInterpolate(void* out, void* keyA, void* keyB, float time, void*) {
  Interpolate(out, keyA, keyB, time, true);
}

// Multiplies the 2 x 2 parts, a's on the left and b's on the right, but simply sums the offsets
// without transforming them. The local array lets out be the same record as a or b.
void UVAnimAffineAdd(void* out, void* a, void* b) {
  const float* x = static_cast<const UVAnimInterpFrame*>(a)->uv;
  const float* y = static_cast<const UVAnimInterpFrame*>(b)->uv;
  const float v[6] = {y[0] * x[0] + y[2] * x[1], y[1] * x[0] + y[3] * x[1], y[2] * x[3] + y[0] * x[2],
                      y[3] * x[3] + y[1] * x[2], x[4] + y[4],                 x[5] + y[5]};
  std::memcpy(static_cast<UVAnimInterpFrame*>(out)->uv, v, sizeof v);
}

void UVAnimAffineSubtract(void* out, void* a) {
  float* o = static_cast<UVAnimInterpFrame*>(out)->uv;
  const float* x = static_cast<const UVAnimInterpFrame*>(a)->uv;
  // With a determinant of 0 there is no inverse, so the 2 x 2 part stays as it was and only the
  // offsets are subtracted. Otherwise this undoes an add whose second operand was a: 6, 0, 0, 6
  // less 2, 0, 0, 2 gives 3, 0, 0, 3.
  const float det = x[0] * x[3] - x[1] * x[2];
  if (det != 0.0f) {
    // out's 2 x 2 times the inverse of a's.
    const float i00 = x[3] / det, i01 = -x[1] / det, i10 = -x[2] / det, i11 = x[0] / det;
    const float m00 = o[0] * i00 + o[1] * i10, m01 = o[0] * i01 + o[1] * i11;
    const float m10 = o[2] * i00 + o[3] * i10, m11 = o[2] * i01 + o[3] * i11;
    o[0] = m00;
    o[1] = m01;
    o[2] = m10;
    o[3] = m11;
  }
  o[4] -= x[4];
  o[5] -= x[5];
}

// The animation arrives with its keys and custom data already allocated; this fills them in. Null
// means a short read, a link out of range or too many nodes, and the animation itself is not freed
// here.
Animation* UVAnimKeyStreamRead(Stream* stream, Animation* animation) {
  uint8_t head[kKeyStreamHeadBytes];
  if (StreamRead(stream, head, sizeof head) != sizeof head) return nullptr;
  auto* custom = new (animation->customData) UVAnimCustomData();
  // The first four bytes of the head are passed over; the writer stores zeros there.
  std::memcpy(custom->name, head + 4, kUVAnimNameLength);
  custom->name[kUVAnimNameLength] = '\0';
  for (int32_t i = 0; i < kUVAnimMaxNodes; ++i) custom->nodeToUVMatrix[i] = GetU32(head + 4 + kUVAnimNameLength + 4 * i);
  // This first reference belongs to whoever asked for the read, and the dictionary reader hands it
  // to its dictionary.
  custom->refCount = 1;
  const int32_t count = animation->numKeyFrames;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t b[kUVAnimFileKeySize];
    if (StreamRead(stream, b, sizeof b) != sizeof b) return nullptr;
    // Links are key indexes.
    const uint32_t previous = GetU32(b + kKeyRecordBytes);
    // With 10 keys, links 0 to 9 pass and 10 is refused. The comparison is unsigned, so an index
    // stored as -1 is refused as well.
    if (previous >= static_cast<uint32_t>(count)) return nullptr;
    auto* key = reinterpret_cast<UVAnimKeyFrame*>(AnimationKeyFrame(animation, i));
    key->head.time = GetF32(b);
    for (int k = 0; k < 6; ++k) key->uv[k] = GetF32(b + 4 + 4 * k);
    // Only the address is taken, so a link may point to a key that has not been read yet.
    key->head.previous = AnimationKeyFrame(animation, static_cast<int32_t>(previous));
  }
  // The node-to-matrix table has room for eight nodes.
  if (AnimationGetNumNodes(animation) > kUVAnimMaxNodes) return nullptr;
  return animation;
}

bool UVAnimKeyStreamWrite(const Animation* animation, Stream* stream) {
  const UVAnimCustomData* custom = UVAnimGetCustomData(animation);
  uint8_t head[kKeyStreamHeadBytes] = {};
  if (custom != nullptr) {
    std::strncpy(reinterpret_cast<char*>(head + 4), custom->name, kUVAnimNameLength);
    for (int32_t i = 0; i < kUVAnimMaxNodes; ++i) PutU32(head + 4 + kUVAnimNameLength + 4 * i, custom->nodeToUVMatrix[i]);
  }
  if (StreamWrite(stream, head, sizeof head) == nullptr) return false;
  // Links are pointers in memory and indexes in the file. The distance from the first key divided
  // by the key size gives the index, so a link three key sizes past the start is written as 3.
  const auto* first = static_cast<const uint8_t*>(animation->keyFrames);
  for (int32_t i = 0; i < animation->numKeyFrames; ++i) {
    const auto* key = reinterpret_cast<const UVAnimKeyFrame*>(AnimationKeyFrame(animation, i));
    // A start key with no previous key links to itself.
    const int64_t index = key->head.previous != nullptr
                              ? (reinterpret_cast<const uint8_t*>(key->head.previous) - first) /
                                    static_cast<int64_t>(sizeof(UVAnimKeyFrame))
                              : i;
    uint8_t b[kUVAnimFileKeySize];
    PutF32(b, key->head.time);
    for (int k = 0; k < 6; ++k) PutF32(b + 4 + 4 * k, key->uv[k]);
    PutU32(b + kKeyRecordBytes, static_cast<uint32_t>(index));
    if (StreamWrite(stream, b, sizeof b) == nullptr) return false;
  }
  return true;
}

// Has to match the bytes UVAnimKeyStreamWrite puts out: one head and one fixed-size record per
// key.
int32_t UVAnimKeyStreamGetSize(const Animation* animation) {
  return static_cast<int32_t>(kKeyStreamHeadBytes) + animation->numKeyFrames * kUVAnimFileKeySize;
}

// Goes from a matrix to the six values of a key: affine takes the entries directly, param
// separates out an angle first. An unknown scheme answers false and leaves out untouched.
bool UVAnimKeyFromMatrix(int32_t schemeId, float out[6], const Matrix* matrix) {
  if (schemeId == int32_t(kUVAnimAffineScheme)) {
    const float v[6] = {matrix->right.x, matrix->right.y, matrix->up.x, matrix->up.y, matrix->pos.x, matrix->pos.y};
    std::memcpy(out, v, sizeof v);
    return true;
  }
  if (schemeId != int32_t(kUVAnimParamScheme)) return false;
  // The angle is in radians, as the param keys store it. For right (0, 1) and up (-1, 0) it is
  // atan2(1, 0), about 1.571, a quarter turn.
  const float angle = std::atan2(-matrix->up.x, matrix->right.x);
  // The turn is undone on a copy, about the same (0.5, 0.5) centre that UVAnimParamApply uses;
  // scales, skew and offset are then read from what remains.
  Matrix m = *matrix;
  m.flags = 0;
  const Vector3 toOrigin{-0.5f, -0.5f, 0.0f}, back{0.5f, 0.5f, 0.0f}, axis{0.0f, 0.0f, 1.0f};
  MatrixTranslate(&m, &toOrigin, kCombinePostConcat);
  MatrixRotate(&m, &axis, -angle * kRadiansToDegrees, kCombinePostConcat);
  MatrixTranslate(&m, &back, kCombinePostConcat);
  const float v[6] = {angle, m.right.x, m.up.y, m.right.y, m.pos.x, m.pos.y};
  std::memcpy(out, v, sizeof v);
  return true;
}

// ---- Animations and dictionaries ----

UVAnimCustomData* UVAnimGetCustomData(const Animation* animation) {
  return IsUVScheme(animation) ? static_cast<UVAnimCustomData*>(animation->customData) : nullptr;
}

// Hands its argument back, null included, so it can wrap a lookup directly. Animations of other
// schemes pass through uncounted.
Animation* UVAnimAddRef(Animation* animation) {
  if (UVAnimCustomData* custom = UVAnimGetCustomData(animation)) ++custom->refCount;
  return animation;
}

// The holder of the last reference destroys the animation. One of another scheme is left alone, so
// its owner must destroy it by other means.
void UVAnimRelease(Animation* animation) {
  UVAnimCustomData* custom = UVAnimGetCustomData(animation);
  if (custom == nullptr) return;
  if (custom->refCount > 1) {
    --custom->refCount;
    return;
  }
  AnimationDestroy(animation);
}

// Stands in for an animation that no dictionary supplies: two identity keys at times 0 and 1, both
// linked to key 0, so the texture stays still. It keeps the requested name, so writing the
// material stores that name again. The caller gets the single reference.
Animation* UVAnimCreateDefault(const char* name) {
  Animation* animation = AnimationCreate(kUVAnimAffineScheme, 2, 0, 1.0f);
  if (animation == nullptr) return nullptr;
  auto* custom = new (animation->customData) UVAnimCustomData();
  std::strncpy(custom->name, name, kUVAnimNameLength);
  custom->refCount = 1;
  const Matrix identity = MatrixIdentityValue();
  for (int32_t i = 0; i < 2; ++i) {
    auto* key = reinterpret_cast<UVAnimKeyFrame*>(AnimationKeyFrame(animation, i));
    key->head.time = static_cast<float>(i);
    key->head.previous = AnimationKeyFrame(animation, 0);
    UVAnimKeyFromMatrix(kUVAnimAffineScheme, key->uv, &identity);
  }
  return animation;
}

// Takes no ownership and does not add the dictionary to the list. Null means that later material
// reads fall back to default animations.
UVAnimDictionary* UVAnimDictionarySetCurrent(UVAnimSchema* schema, UVAnimDictionary* dictionary) {
  schema->current = dictionary;
  return dictionary;
}

UVAnimDictionary* UVAnimDictionaryGetCurrent(UVAnimSchema* schema) { return schema->current; }

namespace {

void Unlink(UVAnimDictionary* dictionary) {
  // Walking the links rather than the nodes lets the head be removed the same way as a later
  // entry.
  for (UVAnimDictionary** at = &UVAnimDictSchema.dictionaries; *at != nullptr; at = &(*at)->next) {
    if (*at == dictionary) {
      *at = dictionary->next;
      break;
    }
  }
  // Without this, material reads would go on searching a freed dictionary.
  if (UVAnimDictSchema.current == dictionary) UVAnimDictSchema.current = nullptr;
}

}  // namespace

int32_t UVAnimDictionaryDestroy(UVAnimDictionary* dictionary) {
  if (dictionary == nullptr) return 1;
  Unlink(dictionary);
  // numAnimations counts only the entries stored so far, so this also serves a dictionary whose
  // read stopped halfway. Each animation loses just the dictionary's reference.
  for (int32_t i = 0; i < dictionary->numAnimations; ++i) UVAnimRelease(dictionary->animations[i]);
  if (dictionary->animations != nullptr) EngineFree(dictionary->animations);
  EngineFree(dictionary);
  return 1;
}

// Compares names exactly, case included. When names repeat, the earliest entry wins.
Animation* UVAnimDictionaryFindByName(const UVAnimDictionary* dictionary, const char* name) {
  if (dictionary == nullptr || name == nullptr) return nullptr;
  for (int32_t i = 0; i < dictionary->numAnimations; ++i) {
    const UVAnimCustomData* custom = UVAnimGetCustomData(dictionary->animations[i]);
    if (custom != nullptr && std::strcmp(custom->name, name) == 0) return dictionary->animations[i];
  }
  return nullptr;
}

UVAnimDictionary* UVAnimDictionaryStreamRead(UVAnimSchema* schema, Stream* stream) {
  const uint64_t bound = StreamReadBound(stream);
  // Limits the search to the bytes the stream can still give, capped at INT32_MAX.
  int64_t left = bound > uint64_t(INT32_MAX) ? INT32_MAX : static_cast<int64_t>(bound);
  ChunkHeaderInfo info;
  if (!FindChunk(stream, kChunkStruct, &left, &info)) return nullptr;
  // There is no reader for the older dictionary form.
  if (info.version < schema->version || info.length != 4) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return nullptr;
  }
  uint8_t word[4];
  if (!ReadExactly(stream, word, 4)) return nullptr;
  left -= 4;
  const uint32_t count = GetU32(word);
  // Rejects a count the stream cannot hold before memory is allocated for it. At 100 bytes an
  // entry at the least, a count of 50 needs 5000 bytes; the 64-bit product cannot overflow for a
  // 32-bit count.
  if (int64_t(count) * kSmallestEntryBytes > left) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return nullptr;
  }
  auto* dictionary =
      static_cast<UVAnimDictionary*>(EngineCalloc(1, sizeof(UVAnimDictionary), kUVAnimMemoryHint));
  if (dictionary == nullptr) {
    ErrorRaise(kUVAnimDictionaryErrorId, kErrorOutOfMemory);
    return nullptr;
  }
  // Linked before it is filled, so every failure below can go through UVAnimDictionaryDestroy,
  // which unlinks and frees it.
  dictionary->next = schema->dictionaries;
  schema->dictionaries = dictionary;
  if (count > 0) {
    dictionary->animations = static_cast<Animation**>(EngineCalloc(count, sizeof(Animation*), kUVAnimMemoryHint));
    if (dictionary->animations == nullptr) {
      ErrorRaise(kUVAnimDictionaryErrorId, kErrorOutOfMemory);
      UVAnimDictionaryDestroy(dictionary);
      return nullptr;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    bool ok = FindChunk(stream, schema->entryChunk, &left, &info);
    Animation* animation = nullptr;
    if (ok) {
      // The animation reader is held to this entry's chunk, and the former limit is put back
      // before the result is judged, so success and failure both leave it restored.
      const uint64_t previous = StreamLimit(stream, info.length);
      const uint64_t before = stream->offset;
      animation = AnimationStreamRead(stream);
      StreamRestoreLimit(stream, previous);
      const uint64_t consumed = stream->offset - before;
      // Only UV animations, each within its own chunk.
      ok = animation != nullptr && IsUVScheme(animation) && consumed <= info.length &&
           StreamSkip(stream, info.length - consumed) != nullptr;
      if (!ok && animation != nullptr) {
        // UVAnimRelease ignores animations of other schemes, so those have to be destroyed
        // directly.
        if (IsUVScheme(animation)) UVAnimRelease(animation);
        else AnimationDestroy(animation);
        ErrorRaise(kPluginIdCore, kErrorBadChunk);
      }
      left -= info.length;
    }
    if (!ok) {
      UVAnimDictionaryDestroy(dictionary);
      return nullptr;
    }
    // The reference set by the key stream reader passes to the dictionary here, and the count
    // grows only once the entry is valid.
    dictionary->animations[dictionary->numAnimations++] = animation;
  }
  return dictionary;
}

// ---- Materials ----

Material* UVAnimMaterialAddTime(Material* material, float step) {
  if (g_offset < 0 || material == nullptr) return material;
  for (AnimInterpolator* interpolator : Extension(material)->interpolators)
    if (interpolator != nullptr) AnimInterpolatorAddTime(interpolator, step);
  return material;
}

Material* UVAnimMaterialApplyUpdate(Material* material) {
  if (g_offset < 0 || material == nullptr) return material;
  UVAnimExtension* ext = Extension(material);
  // Keys are multiplied onto these matrices below; without the reset each update would pile up on
  // the one before.
  for (Matrix* m : ext->uvMatrices)
    if (m != nullptr) MatrixSetIdentity(m);
  for (AnimInterpolator* interpolator : ext->interpolators) {
    if (interpolator == nullptr) continue;
    const UVAnimCustomData* custom = UVAnimGetCustomData(interpolator->currentAnimation);
    for (int32_t i = 0; i < interpolator->numNodes && i < kUVAnimMaxNodes; ++i) {
      const uint32_t target = custom->nodeToUVMatrix[i];
      // An index of 2 or more marks a node that drives no matrix.
      if (target >= 2 || ext->uvMatrices[target] == nullptr) continue;
      Matrix key;
      interpolator->apply(&key, AnimInterpolatorNode(interpolator, i));
      // Pre-concatenation puts this key in front of what earlier nodes and slots have gathered, so
      // slot and node order affects the result.
      MatrixTransform(ext->uvMatrices[target], &key, kCombinePreConcat);
    }
  }
  // A material without a texture-coordinate-transform pass takes them
  // nowhere (the setter answers null and changes nothing).
  MaterialEffectsSetUvTransformMatrices(material, ext->uvMatrices[0], ext->uvMatrices[1]);
  return material;
}

int32_t UVAnimMaterialHasAnims(const Material* material) {
  if (g_offset < 0 || material == nullptr) return 0;
  for (const AnimInterpolator* interpolator : Extension(material)->interpolators)
    if (interpolator != nullptr) return 1;
  return 0;
}

// The pointer is borrowed, and null when no node drives that matrix. A later change of animation
// may destroy the matrix.
const Matrix* UVAnimMaterialGetMatrix(const Material* material, int32_t i) {
  if (g_offset < 0 || material == nullptr || i < 0 || i > 1) return nullptr;
  return Extension(material)->uvMatrices[i];
}

// Also borrowed: putting another animation in the slot destroys this interpolator.
AnimInterpolator* UVAnimMaterialGetInterpolator(const Material* material, int32_t slot) {
  if (g_offset < 0 || material == nullptr || slot < 0 || slot >= kUVAnimSlots) return nullptr;
  return Extension(material)->interpolators[slot];
}

Material* UVAnimMaterialSetAnimation(Material* material, int32_t slot, Animation* animation) {
  if (g_offset < 0 || material == nullptr || slot < 0 || slot >= kUVAnimSlots || !IsUVScheme(animation)) {
    ErrorRaise(kPluginIdUVAnim, kErrorBadArgument);
    return nullptr;
  }
  UVAnimExtension* ext = Extension(material);
  // The slot takes a reference of its own and the caller keeps theirs. It is taken before
  // PlayInSlot releases the old animation, which may be this very one.
  UVAnimAddRef(animation);
  if (!PlayInSlot(ext, slot, animation)) {
    UVAnimRelease(animation);
    return nullptr;
  }
  // The new animation may drive other matrices than the old one, so the set is brought into line
  // before the next update.
  return SyncMatrices(ext) ? material : nullptr;
}

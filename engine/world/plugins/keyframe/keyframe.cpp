// Keyframe schemes, animations with their chunk, and the interpolator's
// forward walk, backward step and wrap.
#include "engine/world/plugins/keyframe/keyframe.h"

#include <cmath>
#include <cstring>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"

namespace {

// Rows are handed out by address: InterpolatorSchemeFind returns a pointer into this table and
// each Animation keeps it in `scheme`. Rows must therefore not move while an animation uses them.
InterpolatorScheme g_schemes[kMaxInterpolatorSchemes];
int32_t g_numSchemes = 0;

// After this many whole durations taken off one by one, the rest goes in
// one step: a huge step against a short animation must still end.
enum : int32_t { kWrapSteps = 16 };
// No animation block may ask for more than this.
constexpr uint64_t kMostAnimationBytes = uint64_t(256) << 20;

// Compared field by field because a byte compare would also see padding between the ints and the
// pointers. A field added to InterpolatorScheme must be added here too, or rows that differ only
// in it would count as the same.
bool SameRow(const InterpolatorScheme& a, const InterpolatorScheme& b) {
  return a.id == b.id && a.interpolatedKeySize == b.interpolatedKeySize && a.keyFrameSize == b.keyFrameSize &&
         a.apply == b.apply && a.blend == b.blend && a.interpolate == b.interpolate && a.add == b.add &&
         a.mulInverse == b.mulInverse && a.streamRead == b.streamRead && a.streamWrite == b.streamWrite &&
         a.streamGetSize == b.streamGetSize && a.customDataSize == b.customDataSize &&
         a.fileInterpolatedKeySize == b.fileInterpolatedKeySize && a.fileKeyFrameSize == b.fileKeyFrameSize;
}

// `key` must point into this animation's block; nothing here checks it. With 48-byte keys, a key
// 144 bytes past the base has index 3.
int32_t KeyIndex(const Animation* animation, const void* key) {
  const auto* base = static_cast<const uint8_t*>(animation->keyFrames);
  return static_cast<int32_t>((static_cast<const uint8_t*>(key) - base) / animation->scheme->keyFrameSize);
}

// One past the last key, the bound for the forward walk and the link checks. The count is widened
// to 64 bits before the multiply so that a large block cannot overflow an int.
void* KeyEnd(const Animation* animation) {
  return static_cast<uint8_t*>(animation->keyFrames) +
         static_cast<int64_t>(animation->numKeyFrames) * animation->scheme->keyFrameSize;
}

// The stride is currentInterpKeyFrameSize, so the address of record i changes when an animation of
// another scheme is set.
InterpFrameHeader* Node(AnimInterpolator* interpolator, int32_t i) {
  return static_cast<InterpFrameHeader*>(AnimInterpolatorNode(interpolator, i));
}

// Needs each node's key pair and currentTime to be settled first, as it reads both and changes
// neither.
void InterpolateAll(AnimInterpolator* interpolator) {
  Animation* animation = interpolator->currentAnimation;
  for (int32_t i = 0; i < interpolator->numNodes; ++i) {
    InterpFrameHeader* node = Node(interpolator, i);
    interpolator->interpolate(node, node->keyFrame1, node->keyFrame2, interpolator->currentTime,
                              animation->customData);
  }
}

// A callback that answers null is dropped.
void Call(AnimInterpolator* interpolator, AnimInterpolatorCallback* callback, void* data) {
  // The slot may be cleared after the callback returns, so the callback must leave the
  // interpolator alive.
  if (*callback != nullptr && (*callback)(interpolator, data) == nullptr) *callback = nullptr;
}

// Whole durations taken off one by one, the last few in one step.
float WrapDown(float time, float duration, float timed, bool* timedDue) {
  int32_t steps = 0;
  // A time equal to the duration is kept, not turned into 0: with duration 2, a time of 5 goes to
  // 3 and then 1, while 4 stops at 2.
  while (time > duration) {
    if (++steps > kWrapSteps) {
      // fmod gives 0 for an exact multiple, where the subtraction would have stopped at the
      // duration; the next line keeps the two ways in agreement.
      time = std::fmod(time, duration);
      if (time == 0.0f) time = duration;
      break;
    }
    time -= duration;
    // After a wrap, playback has run again from 0 to at least `time`, so a timed point at or below
    // it was passed.
    if (timed <= time) *timedDue = true;
  }
  return time;
}

// The backward counterpart of WrapDown: with duration 2, a time of -3 goes to -1 and then 1. A
// time that is already 0 or more comes back unchanged.
float WrapUp(float time, float duration) {
  int32_t steps = 0;
  while (time < 0.0f) {
    if (++steps > kWrapSteps) {
      time = std::fmod(time, duration);
      // fmod keeps the sign of its first argument, so a negative remainder still needs one
      // duration added.
      if (time < 0.0f) time += duration;
      break;
    }
    time += duration;
  }
  return time;
}

// The wrap divides by the duration and counts on each step making progress, so a zero, negative,
// NaN or infinite duration makes the time functions leave the state as it is.
bool Usable(const AnimInterpolator* interpolator) {
  const Animation* animation = interpolator->currentAnimation;
  return animation != nullptr && animation->duration > 0.0f && std::isfinite(animation->duration);
}

}  // namespace

bool InterpolatorSchemeRegister(const InterpolatorScheme* scheme) {
  for (int32_t i = 0; i < g_numSchemes; ++i) {
    if (g_schemes[i].id != scheme->id) continue;
    // Only the first row with this id matters, since ids in the table are unique.
    if (SameRow(g_schemes[i], *scheme)) return true;
    ErrorRaise(kPluginIdKeyFrame, kKeyFrameErrorDuplicateScheme);
    return false;
  }
  if (g_numSchemes >= static_cast<int32_t>(kMaxInterpolatorSchemes)) {
    ErrorRaise(kPluginIdKeyFrame, kKeyFrameErrorSchemeTableFull);
    return false;
  }
  g_schemes[g_numSchemes++] = *scheme;
  return true;
}

InterpolatorScheme* InterpolatorSchemeFind(int32_t id) {
  for (int32_t i = 0; i < g_numSchemes; ++i)
    if (g_schemes[i].id == id) return &g_schemes[i];
  return nullptr;
}

// Animations still hold pointers to these rows, so none may be used once the table has been
// emptied.
void InterpolatorSchemeTableReset() {
  for (InterpolatorScheme& row : g_schemes) row = InterpolatorScheme();
  g_numSchemes = 0;
}

Animation* AnimationCreate(int32_t schemeId, int32_t numKeyFrames, int32_t flags, float duration) {
  InterpolatorScheme* scheme = InterpolatorSchemeFind(schemeId);
  if (scheme == nullptr) {
    ErrorRaise(kPluginIdKeyFrame, kKeyFrameErrorUnknownScheme);
    return nullptr;
  }
  // Written as a negated comparison so that a NaN duration is refused as well.
  if (numKeyFrames < 0 || !(duration > 0.0f) || !std::isfinite(duration)) {
    ErrorRaise(kPluginIdKeyFrame, kErrorBadArgument);
    return nullptr;
  }
  // The arithmetic is done in 64 bits so the size limit is tested against the true total, not a
  // wrapped one.
  const uint64_t keyBytes = uint64_t(numKeyFrames) * uint64_t(scheme->keyFrameSize);
  const uint64_t bytes = sizeof(Animation) + keyBytes + uint64_t(scheme->customDataSize);
  void* block = bytes <= kMostAnimationBytes ? EngineCalloc(1, bytes, kAnimationMemoryHint) : nullptr;
  if (block == nullptr) {
    ErrorRaise(kPluginIdKeyFrame, kErrorOutOfMemory);
    return nullptr;
  }
  auto* animation = static_cast<Animation*>(block);
  animation->scheme = scheme;
  animation->numKeyFrames = numKeyFrames;
  animation->flags = flags;
  animation->duration = duration;
  // Header, keys and custom data share one allocation, which is why AnimationDestroy frees a
  // single block. With 10 keys of 48 bytes, the custom data begins 480 bytes after keyFrames.
  animation->keyFrames = animation + 1;
  animation->customData =
      scheme->customDataSize != 0 ? static_cast<uint8_t*>(animation->keyFrames) + keyBytes : nullptr;
  return animation;
}

int32_t AnimationDestroy(Animation* animation) {
  if (animation != nullptr) EngineFree(animation);
  return 1;
}

int32_t AnimationGetNumNodes(const Animation* animation) {
  const KeyFrameHeader* first = AnimationKeyFrame(animation, 0);
  // Starts at 1 because key 0 may link to itself. With 3 nodes, keys 1 and 2 are start keys and
  // key 3 is node 0's second key, the first to link back to key 0, so the answer is 3.
  for (int32_t i = 1; i < animation->numKeyFrames; ++i)
    if (AnimationKeyFrame(animation, i)->previous == first) return i;
  return 0;
}

bool AnimationKeysValid(const Animation* animation) {
  const int32_t count = animation->numKeyFrames;
  const int32_t n = count > 1 ? AnimationGetNumNodes(animation) : 0;
  // Every node needs a start key and a second key, so n nodes take at least 2n keys.
  if (n < 1 || int64_t(2) * n > count) return false;
  const uint8_t* begin = static_cast<const uint8_t*>(animation->keyFrames);
  const uint8_t* end = static_cast<const uint8_t*>(KeyEnd(animation));
  const int32_t size = animation->scheme->keyFrameSize;
  // Each link must name a key of this animation, on a key boundary.
  auto indexOf = [&](const KeyFrameHeader* key) -> int64_t {
    const auto* at = reinterpret_cast<const uint8_t*>(key);
    if (at < begin || at >= end || (at - begin) % size != 0) return -1;
    return (at - begin) / size;
  };
  // owner[k]: the node key k belongs to; last[j]: node j's latest key.
  auto* owner = static_cast<int32_t*>(EngineMalloc(sizeof(int32_t) * (uint64_t(count) + uint64_t(n)), kAnimationMemoryHint));
  if (owner == nullptr) {
    ErrorRaise(kPluginIdKeyFrame, kErrorOutOfMemory);
    return false;
  }
  // Both arrays lie in one allocation, so freeing `owner` releases `last` too.
  int32_t* last = owner + count;
  bool ok = true;
  for (int32_t i = 0; ok && i < count; ++i) {
    const KeyFrameHeader* key = AnimationKeyFrame(animation, i);
    if (!std::isfinite(key->time)) {
      ok = false;
    } else if (i < n) {
      // A start key's link is never followed; it may name itself or an
      // earlier key, or nothing.
      const int64_t link = key->previous != nullptr ? indexOf(key->previous) : i;
      ok = link >= 0 && link <= i;
      owner[i] = i;
      last[i] = i;
    } else {
      const int64_t link = key->previous != nullptr ? indexOf(key->previous) : -1;
      if (link < 0 || link >= i) {
        ok = false;
      } else {
        const int32_t node = owner[link];
        // Second keys must link exactly n back. Later keys must follow their node's latest key, so
        // a chain can't fork. With n = 2, key 2 links to 0 and key 3 to 1; key 4 may link to 2 or
        // 3, but not to 0, which key 2 already follows. Equal times along a node are accepted.
        ok = (i < 2 * n ? link == i - n : last[node] == link) &&
             key->time >= AnimationKeyFrame(animation, static_cast<int32_t>(link))->time;
        owner[i] = node;
        last[node] = i;
      }
    }
  }
  EngineFree(owner);
  return ok;
}

Animation* AnimationStreamRead(Stream* stream) {
  uint8_t header[kAnimationHeaderBytes];
  if (StreamRead(stream, header, sizeof header) != sizeof header) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return nullptr;
  }
  // Another version answers null without raising an error, unlike the refusals below.
  if (GetU32(header) != kAnimationChunkVersion) return nullptr;
  const int32_t schemeId = static_cast<int32_t>(GetU32(header + 4));
  const int32_t count = static_cast<int32_t>(GetU32(header + 8));
  const int32_t flags = static_cast<int32_t>(GetU32(header + 12));
  const float duration = GetF32(header + 16);
  InterpolatorScheme* scheme = InterpolatorSchemeFind(schemeId);
  if (scheme == nullptr) {
    ErrorRaise(kPluginIdKeyFrame, kKeyFrameErrorUnknownScheme);
    return nullptr;
  }
  // At least two keys; no more than the body can hold; a duration the
  // walk can wrap by.
  const uint64_t fileKey = scheme->fileKeyFrameSize > 0 ? uint64_t(scheme->fileKeyFrameSize) : 1;
  // Testing the count against the bytes left comes before the allocation, so a false count can't
  // ask for a large block: 100 keys at 36 bytes need 3600 bytes in the stream. A count above the
  // int range has become negative and fails the first test.
  if (count < 2 || uint64_t(count) * fileKey > StreamReadBound(stream) || !(duration > 0.0f) ||
      !std::isfinite(duration)) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return nullptr;
  }
  Animation* animation = AnimationCreate(schemeId, count, flags, duration);
  if (animation == nullptr) return nullptr;
  if (scheme->streamRead(stream, animation) == nullptr) {
    AnimationDestroy(animation);
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return nullptr;
  }
  // Runs before the animation is handed out because the walk follows `previous` links without
  // checking them.
  if (!AnimationKeysValid(animation)) {
    AnimationDestroy(animation);
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return nullptr;
  }
  return animation;
}

Animation* AnimationReadFile(const char* path) {
  Stream* stream = StreamOpen(kStreamFileName, kStreamRead, path);
  if (stream == nullptr) return nullptr;
  Animation* animation = nullptr;
  uint32_t length = 0, version = 0;
  if (StreamFindChunk(stream, kChunkAnimation, &length, &version)) {
    // Limits reads to this chunk's length, which is also what AnimationStreamRead measures the key
    // count against. The earlier limit is put back whether or not the read worked.
    const uint64_t previous = StreamLimit(stream, length);
    animation = AnimationStreamRead(stream);
    StreamRestoreLimit(stream, previous);
  }
  StreamClose(stream, nullptr);
  return animation;
}

// Counts the chunk's body only. AnimationStreamWrite states this size before writing any key, so a
// scheme's streamGetSize must agree exactly with what its streamWrite puts out.
int32_t AnimationStreamGetSize(const Animation* animation) {
  return kAnimationHeaderBytes + animation->scheme->streamGetSize(animation);
}

bool AnimationStreamWrite(const Animation* animation, Stream* stream) {
  const int32_t size = AnimationStreamGetSize(animation);
  if (StreamWriteChunkHeader(stream, kChunkAnimation, static_cast<uint32_t>(size), kChunkWriteVersion,
                             kChunkWriteBuild) == nullptr)
    return false;
  uint8_t header[kAnimationHeaderBytes];
  PutU32(header, kAnimationChunkVersion);
  PutU32(header + 4, static_cast<uint32_t>(animation->scheme->id));
  PutU32(header + 8, static_cast<uint32_t>(animation->numKeyFrames));
  PutU32(header + 12, static_cast<uint32_t>(animation->flags));
  PutF32(header + 16, animation->duration);
  if (StreamWrite(stream, header, sizeof header) == nullptr) return false;
  return animation->scheme->streamWrite(animation, stream);
}

AnimInterpolator* AnimInterpolatorCreate(int32_t numNodes, int32_t maxInterpKeyFrameSize) {
  if (numNodes < 0 || maxInterpKeyFrameSize < static_cast<int32_t>(sizeof(InterpFrameHeader))) {
    ErrorRaise(kPluginIdKeyFrame, kErrorBadArgument);
    return nullptr;
  }
  // Node records follow the struct in the same block, with room for the largest record size. A
  // scheme with smaller records packs them closer and leaves the tail unused.
  const uint64_t bytes = sizeof(AnimInterpolator) + uint64_t(numNodes) * uint64_t(maxInterpKeyFrameSize);
  void* block = bytes <= kMostAnimationBytes ? EngineCalloc(1, bytes, kAnimationMemoryHint) : nullptr;
  if (block == nullptr) {
    ErrorRaise(kPluginIdKeyFrame, kErrorOutOfMemory);
    return nullptr;
  }
  auto* interpolator = static_cast<AnimInterpolator*>(block);
  // Playback starts at 0, so a timed point of -1 is never crossed by a plain forward step.
  interpolator->timedCallbackTime = -1.0f;
  interpolator->maxInterpKeyFrameSize = maxInterpKeyFrameSize;
  interpolator->currentInterpKeyFrameSize = maxInterpKeyFrameSize;
  interpolator->currentAnimKeyFrameSize = -1;
  interpolator->numNodes = numNodes;
  interpolator->parent = interpolator;
  return interpolator;
}

void AnimInterpolatorDestroy(AnimInterpolator* interpolator) {
  if (interpolator != nullptr) EngineFree(interpolator);
}

bool AnimInterpolatorSetAnimation(AnimInterpolator* interpolator, Animation* animation) {
  const int32_t n = interpolator->numNodes;
  // Everything is checked before the first write, so a refusal leaves the interpolator playing
  // what it had.
  if (animation == nullptr || AnimationGetNumNodes(animation) != n || int64_t(2) * n > animation->numKeyFrames ||
      animation->scheme->interpolatedKeySize > interpolator->maxInterpKeyFrameSize) {
    ErrorRaise(kPluginIdKeyFrame, kErrorBadArgument);
    return false;
  }
  const InterpolatorScheme* scheme = animation->scheme;
  interpolator->currentAnimation = animation;
  interpolator->currentTime = 0.0f;
  // Must be set before the loops below, since Node uses it as the stride.
  interpolator->currentInterpKeyFrameSize = scheme->interpolatedKeySize;
  interpolator->currentAnimKeyFrameSize = scheme->keyFrameSize;
  interpolator->apply = scheme->apply;
  interpolator->blend = scheme->blend;
  interpolator->interpolate = scheme->interpolate;
  interpolator->add = scheme->add;
  for (int32_t i = 0; i < n; ++i)
    interpolator->interpolate(Node(interpolator, i), AnimationKeyFrame(animation, i),
                              AnimationKeyFrame(animation, n + i), 0.0f, animation->customData);
  // Filled after the interpolate calls, so the pair stands even if a scheme's callback writes the
  // head of the record.
  for (int32_t i = 0; i < n; ++i) {
    InterpFrameHeader* node = Node(interpolator, i);
    node->keyFrame1 = AnimationKeyFrame(animation, i);
    node->keyFrame2 = AnimationKeyFrame(animation, n + i);
  }
  // With exactly two keys per node this is already the end of the keys, and the walk has nothing
  // to take. The callbacks and their data are left alone, so they survive the restarts made by the
  // time functions.
  interpolator->nextFrame = AnimationKeyFrame(animation, 2 * n);
  return true;
}

void AnimInterpolatorSetLoopCallback(AnimInterpolator* interpolator, AnimInterpolatorCallback callback, void* data) {
  interpolator->loopCallback = callback;
  interpolator->loopCallbackData = data;
}

// Moves the time, wraps it if it passed the end, advances key pairs until they surround it, then
// interpolates every node. A step of 0 does nothing at all, not even a new interpolation.
bool AnimInterpolatorAddTime(AnimInterpolator* interpolator, float dt) {
  if (!(dt > 0.0f) || !std::isfinite(dt) || !Usable(interpolator)) return true;
  Animation* animation = interpolator->currentAnimation;
  const float duration = animation->duration;
  const float timed = interpolator->timedCallbackTime;
  const float old = interpolator->currentTime;
  bool timedDue = old < timed && old + dt >= timed;
  bool looped = false;
  interpolator->currentTime = old + dt;
  if (interpolator->currentTime > duration) {
    looped = true;
    const float reduced = WrapDown(interpolator->currentTime, duration, timed, &timedDue);
    // The walk only goes forward, so a wrap starts again from the start keys. This call sets the
    // time to 0, hence the reduced time is stored after it: with duration 2, going from 1.5 by 1
    // gives 2.5 and then 0.5.
    AnimInterpolatorSetAnimation(interpolator, animation);
    interpolator->currentTime = reduced;
  }
  // Null is the mark AnimInterpolatorSubTime leaves when it has moved pairs back and the walk's
  // position is lost. The pairs are rebuilt from the start keys and walked up to the kept time.
  if (interpolator->nextFrame == nullptr) {
    const float kept = interpolator->currentTime;
    AnimInterpolatorSetAnimation(interpolator, animation);
    interpolator->currentTime = kept;
  }
  const int32_t n = interpolator->numNodes;
  const int32_t keySize = animation->scheme->keyFrameSize;
  void* end = KeyEnd(animation);
  int32_t search = 0;
  while (interpolator->nextFrame < end) {
    auto* next = static_cast<KeyFrameHeader*>(interpolator->nextFrame);
    // A key is due once the time reaches the key it follows. For a node with keys at 0, 1 and 2, a
    // time of 1.2 takes the key at 2, and the pair becomes 1 and 2. Because the walk stops at the
    // first key not yet due, the order of the keys matters.
    if (!(next->previous->time <= interpolator->currentTime)) break;
    // The node whose later key the next key follows, searched on from
    // where the last search stopped; the keys' order makes this one step
    // in the usual case. Checked keys always find their node, but the
    // search is bounded to n steps whatever the keys say.
    int32_t found = -1;
    for (int32_t step = 0; step < n; ++step) {
      const int32_t i = (search + step) % n;
      if (Node(interpolator, i)->keyFrame2 == next->previous) {
        found = i;
        break;
      }
    }
    if (found < 0) break;
    InterpFrameHeader* node = Node(interpolator, found);
    node->keyFrame1 = node->keyFrame2;
    node->keyFrame2 = next;
    search = found;
    interpolator->nextFrame = reinterpret_cast<uint8_t*>(next) + keySize;
  }
  InterpolateAll(interpolator);
  // Callbacks run last, when time, pairs and node values agree. The loop callback runs once per
  // call, however many durations were wrapped.
  if (timedDue) Call(interpolator, &interpolator->timedCallback, interpolator->timedCallbackData);
  if (looped) Call(interpolator, &interpolator->loopCallback, interpolator->loopCallbackData);
  return true;
}

bool AnimInterpolatorSubTime(AnimInterpolator* interpolator, float dt) {
  // Unlike AnimInterpolatorAddTime, a step of 0 is let through and interpolates the nodes again.
  if (!(dt >= 0.0f) || !std::isfinite(dt) || !Usable(interpolator)) return true;
  Animation* animation = interpolator->currentAnimation;
  const float timed = interpolator->timedCallbackTime;
  const float old = interpolator->currentTime;
  bool timedDue = old > timed && old - dt <= timed;
  bool looped = false;
  const float time = old - dt;
  if (time >= 0.0f) {
    interpolator->currentTime = time;
    const int32_t n = interpolator->numNodes;
    for (int32_t i = 0; i < n; ++i) {
      InterpFrameHeader* node = Node(interpolator, i);
      // A start key's link is never followed: the step back stops there.
      while (time < node->keyFrame1->time && KeyIndex(animation, node->keyFrame1) >= n) {
        node->keyFrame2 = node->keyFrame1;
        node->keyFrame1 = node->keyFrame1->previous;
      }
      interpolator->interpolate(node, node->keyFrame1, node->keyFrame2, time, animation->customData);
    }
    interpolator->nextFrame = nullptr;
  } else {
    // Going below 0 continues from the end: with duration 2, stepping from 0.25 back by 0.5 gives
    // -0.25 and then 1.75, reached by a restart and a forward walk. If the wrapped time is 0,
    // AnimInterpolatorAddTime returns at once and the time-0 values from
    // AnimInterpolatorSetAnimation stand.
    const float wrapped = WrapUp(time, animation->duration);
    AnimInterpolatorSetAnimation(interpolator, animation);
    AnimInterpolatorAddTime(interpolator, wrapped);
    looped = true;
    // The step back from the end down to `wrapped` passes a timed point above it, such as 1.9 when
    // wrapped is 1.75.
    if (wrapped < timed) timedDue = true;
  }
  if (timedDue) Call(interpolator, &interpolator->timedCallback, interpolator->timedCallbackData);
  if (looped) Call(interpolator, &interpolator->loopCallback, interpolator->loopCallbackData);
  return true;
}

// Done as a relative step, so times outside the animation wrap and callbacks can run as in normal
// playback. Setting the time it already has does nothing.
bool AnimInterpolatorSetCurrentTime(AnimInterpolator* interpolator, float time) {
  if (!std::isfinite(time)) return true;
  const float difference = time - interpolator->currentTime;
  if (difference < 0.0f) return AnimInterpolatorSubTime(interpolator, -difference);
  return AnimInterpolatorAddTime(interpolator, difference);
}

// Copies the whole records, key pointers included, so the destination's pairs then point into the
// source's animation. The destination's own animation, time and nextFrame stay as they were. The
// two must be different interpolators, as memcpy does not allow overlap.
bool AnimInterpolatorCopyNodes(AnimInterpolator* destination, const AnimInterpolator* source) {
  const int32_t n = destination->numNodes < source->numNodes ? destination->numNodes : source->numNodes;
  // Each side steps by its own record size, so only the smaller size is copied; more would run
  // into the next record.
  const int32_t size = destination->currentInterpKeyFrameSize < source->currentInterpKeyFrameSize
                           ? destination->currentInterpKeyFrameSize
                           : source->currentInterpKeyFrameSize;
  auto* from = const_cast<AnimInterpolator*>(source);
  for (int32_t i = 0; i < n; ++i)
    std::memcpy(AnimInterpolatorNode(destination, i), AnimInterpolatorNode(from, i), static_cast<size_t>(size));
  return true;
}

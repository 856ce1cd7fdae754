// Keyframe animation: the table of keyframe schemes (a key layout with its
// callbacks), animations (a block of keyframes of one scheme with a
// duration, read from and written to animation chunks 0x1B), and
// interpolators, which play an animation over n nodes by walking its
// keyframes forward with one moving pointer, keeping for each node the pair
// of keys around the current time and the node's interpolated value.
//
// Key order (what the walk relies on): keys 0..n-1 are the nodes' start
// keys, keys n..2n-1 their second keys in the same node order, and every
// later key follows in the order the walk takes them (by the time of the
// key it follows), linking back to its node's previous key. Our writers
// link each start key to itself.
#pragma once

#include <cstdint>

struct Stream;
struct Animation;
struct AnimInterpolator;

enum : uint32_t {
  kPluginIdKeyFrame = 0x1B7,
  kKeyFrameErrorDuplicateScheme = 0,
  kKeyFrameErrorSchemeTableFull = 1,
  kKeyFrameErrorUnknownScheme = 2,
  kAnimationMemoryHint = 0x3001B,
  kAnimationChunkVersion = 0x100,
  kAnimationHeaderBytes = 20,
  kMaxInterpolatorSchemes = 16,
};

// The head of every keyframe of every scheme.
struct KeyFrameHeader {
  KeyFrameHeader* previous;  // the same node's key before this one
  float time;
};

// The head of every node record of an interpolator.
struct InterpFrameHeader {
  KeyFrameHeader* keyFrame1;
  KeyFrameHeader* keyFrame2;
};

typedef void (*KeyFrameApplyCallback)(void* matrix, void* record);
typedef void (*KeyFrameBlendCallback)(void* out, void* a, void* b, float weight);
typedef void (*KeyFrameInterpolateCallback)(void* out, void* keyA, void* keyB, float time, void* customData);
typedef void (*KeyFrameAddCallback)(void* out, void* a, void* b);
typedef void (*KeyFrameMulInverseCallback)(void* a, void* b);
// Fills the animation's keys from the stream; null on failure.
typedef Animation* (*KeyFrameStreamReadCallback)(Stream* stream, Animation* animation);
typedef bool (*KeyFrameStreamWriteCallback)(const Animation* animation, Stream* stream);
typedef int32_t (*KeyFrameStreamGetSizeCallback)(const Animation* animation);

typedef AnimInterpolator* (*AnimInterpolatorCallback)(AnimInterpolator* interpolator, void* data);

// One row of the scheme table. Sizes in memory come from the scheme's
// structures; the file sizes are what streams carry for the same records.
struct InterpolatorScheme {
  int32_t id = 0;
  int32_t interpolatedKeySize = 0;  // bytes of one node record in memory
  int32_t keyFrameSize = 0;         // bytes of one keyframe in memory
  KeyFrameApplyCallback apply = nullptr;
  KeyFrameBlendCallback blend = nullptr;
  KeyFrameInterpolateCallback interpolate = nullptr;
  KeyFrameAddCallback add = nullptr;
  KeyFrameMulInverseCallback mulInverse = nullptr;
  KeyFrameStreamReadCallback streamRead = nullptr;
  KeyFrameStreamWriteCallback streamWrite = nullptr;
  KeyFrameStreamGetSizeCallback streamGetSize = nullptr;
  int32_t customDataSize = 0;
  int32_t fileInterpolatedKeySize = 0;  // a node record as files state it
  int32_t fileKeyFrameSize = 0;         // the fewest bytes one keyframe takes in a stream
};

struct Animation {
  InterpolatorScheme* scheme;
  int32_t numKeyFrames;
  int32_t flags;
  float duration;
  void* keyFrames;
  void* customData;
};

struct AnimInterpolator {
  Animation* currentAnimation;
  float currentTime;
  void* nextFrame;
  AnimInterpolatorCallback timedCallback;
  void* timedCallbackData;
  float timedCallbackTime;
  AnimInterpolatorCallback loopCallback;
  void* loopCallbackData;
  int32_t maxInterpKeyFrameSize;
  int32_t currentInterpKeyFrameSize;
  int32_t currentAnimKeyFrameSize;
  int32_t numNodes;
  int32_t reserved[2];
  AnimInterpolator* parent;
  KeyFrameApplyCallback apply;
  KeyFrameBlendCallback blend;
  KeyFrameInterpolateCallback interpolate;
  KeyFrameAddCallback add;
};

// Registers a copy of the row. Registering a row equal to one already held
// succeeds (a second engine cycle in one process); another row with a used
// id fails with {0x1B7, 0}, a full table with {0x1B7, 1}.
bool InterpolatorSchemeRegister(const InterpolatorScheme* scheme);
InterpolatorScheme* InterpolatorSchemeFind(int32_t id);
// Empties the table (the engine's termination does this).
void InterpolatorSchemeTableReset();

// Durations must be finite and above 0, and the count at least 0.
Animation* AnimationCreate(int32_t schemeId, int32_t numKeyFrames, int32_t flags, float duration);
int32_t AnimationDestroy(Animation* animation);
// The index of the first key from index 1 on that links to key 0; 0 when
// none does.
int32_t AnimationGetNumNodes(const Animation* animation);
// Key i of the animation.
inline KeyFrameHeader* AnimationKeyFrame(const Animation* animation, int32_t i) {
  return reinterpret_cast<KeyFrameHeader*>(static_cast<uint8_t*>(animation->keyFrames) +
                                           static_cast<int64_t>(i) * animation->scheme->keyFrameSize);
}
// Whether the keys are in the order the walk needs (see the top of this
// file), each link inside the animation and times never falling along a
// node's keys. The readers refuse animations that fail it.
bool AnimationKeysValid(const Animation* animation);

// The body of an animation chunk at the stream's position.
Animation* AnimationStreamRead(Stream* stream);
Animation* AnimationReadFile(const char* path);
bool AnimationStreamWrite(const Animation* animation, Stream* stream);
int32_t AnimationStreamGetSize(const Animation* animation);

AnimInterpolator* AnimInterpolatorCreate(int32_t numNodes, int32_t maxInterpKeyFrameSize);
void AnimInterpolatorDestroy(AnimInterpolator* interpolator);
// Node record i at the current record size.
inline void* AnimInterpolatorNode(AnimInterpolator* interpolator, int32_t i) {
  return reinterpret_cast<uint8_t*>(interpolator + 1) +
         static_cast<int64_t>(i) * interpolator->currentInterpKeyFrameSize;
}
// Refuses (false, 0x80000003) a null animation, one of another node count
// or with fewer than two keys per node, and a scheme whose node record is
// larger than the interpolator's.
bool AnimInterpolatorSetAnimation(AnimInterpolator* interpolator, Animation* animation);
void AnimInterpolatorSetLoopCallback(AnimInterpolator* interpolator, AnimInterpolatorCallback callback, void* data);
bool AnimInterpolatorAddTime(AnimInterpolator* interpolator, float dt);
bool AnimInterpolatorSubTime(AnimInterpolator* interpolator, float dt);
bool AnimInterpolatorSetCurrentTime(AnimInterpolator* interpolator, float time);
bool AnimInterpolatorCopyNodes(AnimInterpolator* destination, const AnimInterpolator* source);

// The factor of `time` between two key times: (time - t1) / (t2 - t1), or,
// for keys of equal time, 1 once time reaches t2 and 0 before.
inline float KeyFrameFactor(float time, float t1, float t2) {
  if (t2 <= t1) return time >= t2 ? 1.0f : 0.0f;
  return (time - t1) / (t2 - t1);
}

// UV animation: named keyframe animations of two 2D texture-transform key
// schemes (0x1C0, an affine 2 x 2 matrix and a translation; 0x1C1, an
// angle, two scales, a skew and a translation about the texture's centre),
// kept in "UVAnim" dictionaries read from chunk 0x2B; and on materials up
// to eight interpolators playing them, which each frame rebuild the
// material's two UV transform matrices.
#pragma once

#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/world/plugins/keyframe/keyframe.h"

struct Material;
struct Stream;

enum : uint32_t {
  kPluginIdUVAnim = 0x135,
  kUVAnimDictionaryErrorId = 447,
  kUVAnimMemoryHint = 0x30135,
  kUVAnimAffineScheme = 0x1C0,
  kUVAnimParamScheme = 0x1C1,
  kChunkUVAnimEntry = 0x1B,
  kUVAnimDictionaryVersion = 0x36000,
};

enum : int32_t {
  kUVAnimFileKeySize = 32,
  kUVAnimNameLength = 32,
  kUVAnimMaxNodes = 8,
  kUVAnimSlots = 8,
};

// A UV key and node record in memory: the six values of either scheme
// (0x1C0: m00 m01 m10 m11 tx ty; 0x1C1: angle scaleU scaleV skew tx ty).
struct UVAnimKeyFrame {
  KeyFrameHeader head;
  float uv[6];
};
struct UVAnimInterpFrame {
  InterpFrameHeader head;
  float uv[6];
};

// Every UV animation's custom data, inside the animation's own block.
struct UVAnimCustomData {
  char name[kUVAnimNameLength + 1];  // a 32-character name keeps all 32, ended here
  uint32_t nodeToUVMatrix[kUVAnimMaxNodes];  // 0 or 1: the material matrix the node drives; 2 or more: none
  uint32_t refCount;  // materials, dictionaries and copies holding it
};

struct UVAnimDictionary {
  UVAnimDictionary* next;  // in the schema's list
  Animation** animations;
  int32_t numAnimations;
};

// The "UVAnim" dictionary schema: its chunk types, version, the list of
// dictionaries and the current one, which material reads look names up in.
struct UVAnimSchema {
  const char* name;
  uint32_t dictionaryChunk;
  uint32_t entryChunk;
  uint32_t version;
  UVAnimDictionary* dictionaries;
  UVAnimDictionary* current;
};
extern UVAnimSchema UVAnimDictSchema;

int32_t UVAnimPluginAttach();

// The body of a 0x2B chunk at the stream's position (bounded by the
// stream's limit). The dictionary joins the schema's list; null on failure
// with nothing left behind.
UVAnimDictionary* UVAnimDictionaryStreamRead(UVAnimSchema* schema, Stream* stream);
UVAnimDictionary* UVAnimDictionarySetCurrent(UVAnimSchema* schema, UVAnimDictionary* dictionary);
UVAnimDictionary* UVAnimDictionaryGetCurrent(UVAnimSchema* schema);
int32_t UVAnimDictionaryDestroy(UVAnimDictionary* dictionary);
Animation* UVAnimDictionaryFindByName(const UVAnimDictionary* dictionary, const char* name);

UVAnimCustomData* UVAnimGetCustomData(const Animation* animation);
// Takes one more reference; releasing the last destroys the animation.
Animation* UVAnimAddRef(Animation* animation);
void UVAnimRelease(Animation* animation);
// A scheme-0x1C0 animation of two identity keys one second apart named
// `name`, its nodes driving matrix 0 (the stand-in for a name no
// dictionary holds).
Animation* UVAnimCreateDefault(const char* name);
// The six key values of `schemeId` that give the matrix.
bool UVAnimKeyFromMatrix(int32_t schemeId, float out[6], const Matrix* matrix);

Material* UVAnimMaterialAddTime(Material* material, float step);
Material* UVAnimMaterialApplyUpdate(Material* material);
int32_t UVAnimMaterialHasAnims(const Material* material);
// The material's UV matrix 0 or 1 (null when it has none) and the
// interpolator of slot 0 to 7 (null when unused).
const Matrix* UVAnimMaterialGetMatrix(const Material* material, int32_t i);
AnimInterpolator* UVAnimMaterialGetInterpolator(const Material* material, int32_t slot);
// For tools that author materials: plays the animation in the slot
// (taking a reference), replacing what was there.
Material* UVAnimMaterialSetAnimation(Material* material, int32_t slot, Animation* animation);

// The schemes' callbacks.
void UVAnimAffineApply(void* matrix, void* record);
void UVAnimParamApply(void* matrix, void* record);
void UVAnimAffineBlend(void* out, void* a, void* b, float f);
void UVAnimParamBlend(void* out, void* a, void* b, float f);
void UVAnimAffineInterpolate(void* out, void* keyA, void* keyB, float time, void* customData);
void UVAnimParamInterpolate(void* out, void* keyA, void* keyB, float time, void* customData);
void UVAnimAffineAdd(void* out, void* a, void* b);
void UVAnimAffineSubtract(void* out, void* a);
Animation* UVAnimKeyStreamRead(Stream* stream, Animation* animation);
bool UVAnimKeyStreamWrite(const Animation* animation, Stream* stream);
int32_t UVAnimKeyStreamGetSize(const Animation* animation);

// ModelLibrary: the game's cache of 3D models. A model is a clump read once
// from a ".MDL" file under the model folder and then shared by name;
// asking again gives the same clump, or a copy when asked for one. Beside
// the cache it offers the few clump operations the town and its scene use
// on models: position, extents, atomics and their flags, the animation
// hierarchy and the first camera, and a list of keyframe animations. The
// library destroys a clump only when asked (DestroyModel): otherwise the
// worlds the models are added to own them.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct AnimHierarchy;
struct AnimInterpolator;
struct Animation;
struct Atomic;
struct Camera;
struct Texture;
struct Clump;
struct FrameObject;
struct World;

class ModelLibrary {
 public:
  static constexpr int32_t kSlots = 256;
  static constexpr int32_t kMaxAnimations = 100;

  // An axis-aligned box.
  struct Box {
    Vector3 inf{0, 0, 0};
    Vector3 sup{0, 0, 0};
  };

  explicit ModelLibrary(const char* root);
  ModelLibrary(const ModelLibrary&) = delete;
  ModelLibrary& operator=(const ModelLibrary&) = delete;

  // The folder, without trailing backslashes.
  void SetRoot(const char* directory);
  void GetRoot(char* buffer, int32_t capacity) const;
  const char* Root() const { return root_; }
  // The world models go into when a caller asks for it.
  void SetWorld(World* world) { world_ = world; }
  World* GetWorld() const { return world_; }

  // The model of that name: loaded from "ROOT\NAME" with its extension
  // forced to "MDL" on first use; later asks give the same clump unless
  // `copyIfLoaded` or `addToWorld` asks for a copy. Null when nothing loads.
  Clump* LoadModel(const char* name, void* unused, bool addToWorld, uint32_t unusedWord, bool copyIfLoaded);
  // Forgets every name and clump (the clumps themselves stay).
  void FreeNames();
  // Forgets every slot holding the clump, before its owner destroys it, so
  // that a later ask loads the file again.
  void ForgetClump(const Clump* clump);

  int32_t FindSlotByName(const char* name) const;
  int32_t FindSlotByClump(const Clump* clump) const;
  bool IsCopy(const Clump* clump) const;
  // The clump held under the name, or null; the name of a held clump, or
  // null.
  Clump* GetModel(const char* name) const;
  const char* GetModelName(const Clump* clump) const;
  // Every slot holding the clump takes a copy of the name; returns -1.
  int32_t RenameModel(const Clump* clump, const char* name);
  // The last slot holding the clump is emptied and the clump destroyed
  // (it leaves its world first); a clump not held is left alone.
  void DestroyModel(Clump* clump);
  int32_t CountAtomics(Clump* clump) const;
  const char* SlotName(int32_t slot) const { return slot >= 0 && slot < kSlots ? names_[slot] : nullptr; }
  Clump* SlotClump(int32_t slot) const { return slot >= 0 && slot < kSlots ? clumps_[slot] : nullptr; }

  // The clump frame's position, in a vector the next call overwrites; null
  // for a null clump.
  const Vector3* GetModelPosition(Clump* clump);
  // Extents of the box of the clump's last atomic with morph targets.
  float GetModelWidth(Clump* clump);
  float GetModelHeight(Clump* clump);
  float GetModelDepth(Clump* clump);
  // The box of the clump's last atomic with morph targets into `box`
  // (zeroed first), in world space when asked. The choice stays for the
  // extent queries that follow.
  void ComputeModelBox(Clump* clump, Box* box, bool worldSpace);
  // The clump frame's modelling matrix becomes a pure translation.
  void SetModelPosition(Clump* clump, float x, float y, float z);
  void SetModelPosition(Clump* clump, const Vector3& position) {
    SetModelPosition(clump, position.x, position.y, position.z);
  }
  // The matrix becomes a turn of `angle` degrees about the frame's up
  // axis, then moves to (x, y, z).
  void SetModelYawPosition(Clump* clump, float angle, float x, float y, float z);
  // A turn about world y by angles.y, then world x by angles.x, then world
  // z by angles.z (degrees), then the move to `position`.
  void SetModelOrientation(Clump* clump, const Vector3& position, const Vector3& angles);
  // Moves the frame after its present transform; scales before it.
  void TranslateModel(Clump* clump, float x, float y, float z);
  void ScaleModel(Clump* clump, float x, float y, float z);
  // The 16 values (right, up, at, position, each with a fourth word that
  // is not kept) become the frame's modelling matrix.
  void SetModelMatrix(Clump* clump, const float* values);
  // Turns of `angle` degrees about the frame's own right, up or at axis,
  // through its position; `absolute` replaces the present turn.
  void RotateModelAboutRight(Clump* clump, float angle, bool absolute);
  void RotateModelAboutUp(Clump* clump, float angle, bool absolute);
  void RotateModelAboutAt(Clump* clump, float angle, bool absolute);
  // The model-space bounding-sphere radius of the clump's last atomic; 0
  // without atomics.
  float GetModelRadius(Clump* clump);
  // Keeps the position, drops the rotation.
  void ClearModelRotation(Clump* clump);
  // Turns the frame so that its at axis points at `point`, its right
  // axis level (world up x at); nothing when the point is the position or
  // straight above or below it.
  void AimModelAt(Clump* clump, const Vector3& point);
  // Flag 0x20 of every atomic's geometry.
  void SetGeometryFlag20(Clump* clump, bool on);
  // Every material takes the colour; the geometries then modulate by it.
  void SetMaterialColour(Clump* clump, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
  // The same on one atomic's geometry, which also takes flag 0x20.
  void SetMaterialColour(Atomic* atomic, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
  // The atomic's world bounding sphere against the current camera's
  // frustum: with `partly` anything not wholly outside counts, else only
  // wholly inside. False without a camera.
  bool IsAtomicVisible(Atomic* atomic, bool partly);
  // Draws a held clump, culling back faces, when its first atomic is at
  // least partly visible.
  void RenderIfVisible(Clump* clump);
  // Object `a` moves to where `b` is: a's frame leaves its parent and
  // takes b's world matrix. Each keeps a frame of its own, so that the
  // owner of each can destroy it once.
  void ReplaceFrame(FrameObject* a, FrameObject* b);
  // Every material takes the colour and the texture (null clears it).
  void SetMaterialColourAndTexture(Clump* clump, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                                   Texture* texture);
  // Every material showing "sign_pizza" (any case) takes "sign_radio" of
  // the current texture dictionary; nothing changes when it has none.
  void SwapSignTextures(Clump* clump);
  // Bit 0 of every atomic's flags byte.
  void SetAtomicTestFlag(Clump* clump, bool on);
  // Every material's alpha; the geometries then modulate by the material
  // colour. Modulating scales each material's r, g, b by colour / 255.
  void SetMaterialAlpha(Clump* clump, uint8_t alpha);
  void ModulateMaterialColour(Clump* clump, uint8_t red, uint8_t green, uint8_t blue);
  // Prelit vertex colours: SetVertexColours moves each colour's red into
  // its alpha, then sets red, green and blue; SetVertexAlpha sets the
  // alphas of every atomic's geometry, SetModelVertexAlpha of the first
  // atomic's only. The changed colours are flagged for the driver.
  void SetVertexColours(Clump* clump, uint8_t red, uint8_t green, uint8_t blue);
  void SetVertexAlpha(Clump* clump, uint8_t alpha);
  void SetModelVertexAlpha(Clump* clump, uint8_t alpha);
  // Morph-target interpolation of every atomic with more than one target:
  // back to targets 0 -> 1 at position 0, or on by a x b seconds, wrapping
  // round the targets both ways.
  void ResetMorphTargets(Clump* clump);
  void AdvanceMorphTargets(Clump* clump, float a, float b);
  // The index-th atomic in the clump's atomic order; index 0 of a held
  // clump is looked up once and kept.
  Atomic* GetAtomic(Clump* clump, int32_t index);
  void SetAtomicFlags(Clump* clump, uint32_t flags);
  void OrAtomicFlags(Clump* clump, uint32_t flags);
  void ClearAtomicFlags(Clump* clump, uint32_t flags);
  // The first hierarchy on the frames below the clump's root frame, depth
  // first; null when none.
  AnimHierarchy* FindAnimHierarchy(Clump* clump);
  Camera* GetFirstCamera(Clump* clump);

  // Keyframe animations read from "ROOT\NAME", at most 100; false when the
  // list is full or the file gives none.
  bool LoadAnimation(const char* name);
  void DestroyAnimations();
  // Plays animation `index` on the clump's hierarchy (FindAnimHierarchy):
  // every skinned atomic takes the hierarchy, the frames are attached and
  // their matrices updated. -1 detaches the frames; an index without an
  // animation, or a clump without a hierarchy, does nothing.
  void SetAnimation(Clump* clump, int32_t index);
  // Moves the clump's animation and updates the matrices.
  void AddAnimationTime(Clump* clump, float dt);
  void SetAnimationTime(Clump* clump, float t);
  // 0 without a hierarchy or an animation.
  float GetAnimationTime(Clump* clump);
  float GetAnimationDuration(Clump* clump);
  void SetAnimationLoopCallback(Clump* clump, AnimInterpolator* (*callback)(AnimInterpolator*, void*), void* data);
  int32_t GetAnimationCount() const { return animationCount_; }
  Animation* GetAnimation(int32_t i) const {
    return i >= 0 && i < animationCount_ ? animations_[i] : nullptr;
  }

 private:
  // The box of the clump's last atomic with morph targets into `box`.
  void ComputeBox(Clump* clump, Box* box);
  void RotateModelAbout(Clump* clump, const Vector3& axis, float angle, bool absolute);

  World* world_ = nullptr;
  char* names_[kSlots] = {};
  Clump* clumps_[kSlots] = {};
  Atomic* firstAtomics_[kSlots] = {};
  uint8_t copied_[kSlots] = {};
  char root_[128] = {};
  Vector3 position_{0, 0, 0};
  Box width_, height_, depth_;
  bool worldSpace_ = false;
  int32_t animationCount_ = 0;
  Animation* animations_[kMaxAnimations] = {};
};

extern ModelLibrary g_modelLibrary;

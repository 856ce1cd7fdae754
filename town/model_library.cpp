// The model cache, its clump queries and its list of keyframe animations.
// Boxes are taken over the first morph target's positions, in model space
// or (once a box computation asked for it) in world space, atomic by atomic
// in the clump's order, each atomic's box replacing the one before.
#include "town/model_library.h"

#include "base/data_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/engine_instance.h"
#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "engine/world/plugins/keyframe/keyframe.h"
#include "engine/world/plugins/skin/skin.h"
#include "engine/world/world.h"
#include "town/camera_manager.h"

// Constructed before main, which works because the constructor's body only stores the directory
// text and calls nothing in the engine.
ModelLibrary g_modelLibrary("MODELS");

namespace {

// The engine's cull-mode render state.
constexpr int32_t kRenderStateCull = 20;

// The text comes from malloc and must go back through std::free, as the slot names do. Null when
// memory runs out.
char* CopyText(const char* text) {
  const size_t n = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy != nullptr) std::memcpy(copy, text, n + 1);
  return copy;
}

// The next link is read before the visit, so a visitor may unlink the atomic it is given. An empty
// ring points back at its own head and is not entered. The clump itself must not be null.
template <typename Visit>
void ForAtomics(Clump* clump, Visit visit) {
  for (RingLink* l = clump->atomics.next; l != &clump->atomics;) {
    RingLink* next = l->next;
    visit(RingOwner<Atomic>(l, offsetof(Atomic, inClumpLink)));
    l = next;
  }
}

// Depth first: a child is tested, then everything below it, then its next sibling. The frame
// passed in is not tested itself.
AnimHierarchy* FindHierarchyBelow(Frame* frame) {
  for (Frame* child = frame->child; child != nullptr; child = child->next) {
    if (AnimHierarchy* h = FrameGetAnimHierarchy(child)) return h;
    if (AnimHierarchy* h = FindHierarchyBelow(child)) return h;
  }
  return nullptr;
}

}  // namespace

ModelLibrary::ModelLibrary(const char* root) { SetRoot(root); }

// Trailing backslashes are taken off because the loaders add one of their own. An empty root makes
// LoadModel use the name as the whole path.
void ModelLibrary::SetRoot(const char* directory) {
  if (directory == nullptr) directory = "";
  std::snprintf(root_, sizeof root_, "%s", directory);
  size_t n = std::strlen(root_);
  while (n > 0 && root_[n - 1] == '\\') root_[--n] = '\0';
}

void ModelLibrary::GetRoot(char* buffer, int32_t capacity) const {
  if (buffer != nullptr && capacity > 0) std::snprintf(buffer, size_t(capacity), "%s", root_);
}

// Case matters, and the lowest slot wins. Clones are stored under the same name as the model they
// came from, so several slots may match.
int32_t ModelLibrary::FindSlotByName(const char* name) const {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < kSlots; ++i)
    if (names_[i] != nullptr && std::strcmp(names_[i], name) == 0) return i;
  return -1;
}

// A slot is in use exactly when its name is not null, which is why the name is tested along with
// the clump.
int32_t ModelLibrary::FindSlotByClump(const Clump* clump) const {
  if (clump == nullptr) return -1;
  for (int32_t i = 0; i < kSlots; ++i)
    if (names_[i] != nullptr && clumps_[i] == clump) return i;
  return -1;
}

// True only for a clump that LoadModel made by cloning; one that is in no slot counts as no copy.
bool ModelLibrary::IsCopy(const Clump* clump) const {
  const int32_t slot = FindSlotByClump(clump);
  return slot >= 0 && copied_[slot] != 0;
}

Clump* ModelLibrary::GetModel(const char* name) const {
  const int32_t slot = FindSlotByName(name);
  return slot >= 0 ? clumps_[slot] : nullptr;
}

// The text belongs to the slot: renaming, forgetting or destroying the model frees it.
const char* ModelLibrary::GetModelName(const Clump* clump) const {
  const int32_t slot = FindSlotByClump(clump);
  return slot >= 0 ? names_[slot] : nullptr;
}

// Renames each slot that holds the clump. Unless another slot still has the old name, LoadModel
// will read the file again when asked for it.
int32_t ModelLibrary::RenameModel(const Clump* clump, const char* name) {
  if (clump == nullptr || name == nullptr) return -1;
  for (int32_t i = 0; i < kSlots; ++i) {
    if (names_[i] == nullptr || clumps_[i] != clump) continue;
    // A failed copy keeps the old name rather than leaving a held clump
    // nameless.
    if (char* copy = CopyText(name)) {
      std::free(names_[i]);
      names_[i] = copy;
    }
  }
  return -1;
}

// Destroys only a clump that the table knows. Clones under the same name have slots of their own
// and stay.
void ModelLibrary::DestroyModel(Clump* clump) {
  if (clump == nullptr) return;
  for (int32_t i = kSlots - 1; i >= 0; --i) {
    if (names_[i] == nullptr || clumps_[i] != clump) continue;
    std::free(names_[i]);
    names_[i] = nullptr;
    clumps_[i] = nullptr;
    firstAtomics_[i] = nullptr;
    copied_[i] = 0;
    // The slot is already empty here, so no lookup can return the clump once it is gone.
    ClumpDestroy(clump);
    return;
  }
}

int32_t ModelLibrary::CountAtomics(Clump* clump) const { return clump != nullptr ? ClumpCountAtomics(clump) : 0; }

// Finds the model by name or reads it from its file, then records it in a free slot. The second
// and fourth parameters are not used. Null means the file or the clone failed, and a file that
// failed has been reported.
Clump* ModelLibrary::LoadModel(const char* name, void*, bool addToWorld, uint32_t, bool copyIfLoaded) {
  if (name == nullptr) return nullptr;
  Clump* clump = nullptr;
  bool copied = false;
  const int32_t found = FindSlotByName(name);
  if (found >= 0) {
    // Each such caller gets the same clump, so moving, recolouring or destroying it shows for all
    // of them.
    if (!addToWorld && !copyIfLoaded) return clumps_[found];
    // A model wanted in the world, or asked for as a copy, gets a clump of its own with its own
    // slot.
    clump = ClumpClone(clumps_[found]);
    copied = true;
  } else {
    char path[512];
    if (root_[0] == '\0')
      std::snprintf(path, sizeof path, "%s", name);
    else
      std::snprintf(path, sizeof path, "%s\\%s", root_, name);
    // The extension is always the capital "MDL", whatever was asked for.
    const size_t n = std::strlen(path);
    // The last three characters are overwritten whatever they are, so the name needs a
    // three-letter extension: with root "MODELS", "cars\Taxi.mdl" opens "MODELS\cars\Taxi.MDL".
    // The slot keeps the name as it was asked for, and later lookups must spell it that way.
    if (n >= 3) std::memcpy(path + n - 3, "MDL", 3);
    if (Stream* stream = StreamOpen(kStreamFileName, kStreamRead, path)) {
      uint32_t length = 0;
      // Looking for the chunk first lets the report tell a file that holds no model from one that
      // breaks off.
      const bool hasClump = StreamFindChunk(stream, kChunkClump, &length, nullptr) != 0;
      if (hasClump) clump = ClumpStreamRead(stream);
      StreamClose(stream, nullptr);
      if (clump == nullptr)
        ReportDataProblem(path, hasClump ? DataProblem::kCutShort : DataProblem::kNotFormat,
                          hasClump ? "its model does not read whole" : "it holds no model", "that model is not seen");
    } else {
      ReportDataProblem(path, OpenProblem(path), nullptr, "that model is not seen");
    }
  }
  if (clump == nullptr) return nullptr;
  // With no free slot, or no memory for the name, the clump is still returned but not recorded.
  // DestroyModel then ignores it, and the caller has to destroy it.
  for (int32_t i = 0; i < kSlots; ++i) {
    if (names_[i] != nullptr) continue;
    names_[i] = CopyText(name);
    if (names_[i] == nullptr) break;
    clumps_[i] = clump;
    copied_[i] = copied ? 1 : 0;
    // Kept for RenderIfVisible and GetAtomic; null when the clump has no atomics.
    firstAtomics_[i] = clump->atomics.next != &clump->atomics
                           ? RingOwner<Atomic>(clump->atomics.next, offsetof(Atomic, inClumpLink))
                           : nullptr;
    break;
  }
  // Without a world the clump is returned all the same, just not added anywhere.
  if (addToWorld && world_ != nullptr) WorldAddClump(world_, clump);
  ResetMorphTargets(clump);
  return clump;
}

// Sets each morphing atomic to the start of the move from target 0 to target 1. A geometry with a
// single target has nothing to blend and is passed over.
void ModelLibrary::ResetMorphTargets(Clump* clump) {
  if (clump == nullptr) return;
  ForAtomics(clump, [](Atomic* atomic) {
    const Geometry* g = atomic->geometry;
    if (g == nullptr || g->numMorphTargets <= 1) return;
    AtomicInterpolator& in = atomic->interpolator;
    in.startMorphTarget = 0;
    in.endMorphTarget = 1;
    in.position = 0.0f;
    if ((in.flags & 4u) == 0) {
      in.flags |= kInterpolatorDirty;
      if (atomic->object.frame != nullptr) FrameMarkDirty(atomic->object.frame);
    }
  });
}

// Moves the blend on by a * b. With three targets, a time of 0.5, position 0.4 and step 0.7 the
// position becomes 1.1; two targets are passed, which leaves 0.1 between target 2 and target 0.
void ModelLibrary::AdvanceMorphTargets(Clump* clump, float a, float b) {
  if (clump == nullptr) return;
  const float step = a * b;
  // An infinite or NaN step would turn the position into NaN, and no later step could bring it
  // back.
  if (!std::isfinite(step)) return;
  ForAtomics(clump, [step](Atomic* atomic) {
    const Geometry* g = atomic->geometry;
    if (g == nullptr || g->numMorphTargets <= 1) return;
    const int32_t n = g->numMorphTargets;
    AtomicInterpolator& in = atomic->interpolator;
    // A target time of zero or less would never bring the position back
    // into range.
    if (!(in.time > 0.0f)) return;
    in.position += step;
    // Whole cycles first, so that a long step does not loop target by
    // target.
    const float cycle = in.time * float(n);
    // A full cycle ends on the same pair of targets, so dropping whole cycles changes nothing but
    // the number of loops below.
    if (in.position > cycle || in.position < -cycle) in.position = std::fmod(in.position, cycle);
    while (in.position > in.time) {
      in.position -= in.time;
      in.startMorphTarget = int16_t((in.startMorphTarget + 1) % n);
      in.endMorphTarget = int16_t((in.endMorphTarget + 1) % n);
    }
    // Negative steps play backwards, taking both targets back together.
    while (in.position < 0.0f) {
      in.position += in.time;
      // Adding n before the 1 is taken away keeps the remainder from going negative at target 0.
      in.startMorphTarget = int16_t((in.startMorphTarget + n - 1) % n);
      in.endMorphTarget = int16_t((in.endMorphTarget + n - 1) % n);
    }
    in.flags |= kInterpolatorDirty;
    if (atomic->object.frame != nullptr) FrameMarkDirty(atomic->object.frame);
  });
}

// Empties the table without destroying a clump; whoever owns the clumps still has to do that.
void ModelLibrary::FreeNames() {
  for (int32_t i = 0; i < kSlots; ++i) {
    std::free(names_[i]);
    names_[i] = nullptr;
    clumps_[i] = nullptr;
    firstAtomics_[i] = nullptr;
    copied_[i] = 0;
  }
}

// Drops the clump from each slot that holds it but leaves it alive, for owners that destroy it
// themselves, as CarModelLibrary does. The name is not tested here because freeing a null pointer
// does nothing.
void ModelLibrary::ForgetClump(const Clump* clump) {
  if (clump == nullptr) return;
  for (int32_t i = 0; i < kSlots; ++i) {
    if (clumps_[i] != clump) continue;
    std::free(names_[i]);
    names_[i] = nullptr;
    clumps_[i] = nullptr;
    firstAtomics_[i] = nullptr;
    copied_[i] = 0;
  }
}

// The position is relative to the parent frame. The pointer leads to one member shared by all
// clumps, so the next call overwrites it; copy the value to keep it.
const Vector3* ModelLibrary::GetModelPosition(Clump* clump) {
  if (clump == nullptr || clump->frame == nullptr) return nullptr;
  position_ = clump->frame->modelling.pos;
  return &position_;
}

// Leaves the box untouched when the clump is null or no atomic has vertices, so callers that need
// a fresh answer must reset it first. The box pointer must not be null.
void ModelLibrary::ComputeBox(Clump* clump, Box* box) {
  if (clump == nullptr) return;
  const bool worldSpace = worldSpace_;
  std::vector<Vector3> moved;
  ForAtomics(clump, [box, worldSpace, &moved](Atomic* atomic) {
    const Geometry* g = atomic->geometry;
    if (g == nullptr || g->numMorphTargets < 1 || g->morphTargets == nullptr) return;
    const Vector3* v = g->morphTargets[0].vertices;
    if (v == nullptr || g->numVertices < 1) return;
    if (worldSpace && atomic->object.frame != nullptr) {
      // One buffer serves all the atomics; the geometry's own vertices are not changed.
      moved.resize(size_t(g->numVertices));
      VectorTransformPoints(moved.data(), v, g->numVertices, FrameGetWorldMatrix(atomic->object.frame));
      v = moved.data();
    }
    Box b;
    // Starting from the first vertex rather than from zero keeps the origin out of the box when
    // the model lies away from it.
    b.inf = b.sup = v[0];
    for (int32_t i = 1; i < g->numVertices; ++i) {
      b.inf.x = v[i].x < b.inf.x ? v[i].x : b.inf.x;
      b.inf.y = v[i].y < b.inf.y ? v[i].y : b.inf.y;
      b.inf.z = v[i].z < b.inf.z ? v[i].z : b.inf.z;
      b.sup.x = v[i].x > b.sup.x ? v[i].x : b.sup.x;
      b.sup.y = v[i].y > b.sup.y ? v[i].y : b.sup.y;
      b.sup.z = v[i].z > b.sup.z ? v[i].z : b.sup.z;
    }
    *box = b;
  });
}

void ModelLibrary::ComputeModelBox(Clump* clump, Box* box, bool worldSpace) {
  // The choice outlasts this call, even one with a null box: GetModelWidth, GetModelHeight and
  // GetModelDepth measure in the space that was last asked for here.
  worldSpace_ = worldSpace;
  if (box == nullptr) return;
  *box = Box();
  ComputeBox(clump, box);
}

// The translation replaces the whole matrix, so rotation and scale are lost too.
// ClearModelRotation relies on that; to move a turned model and keep its turn, use TranslateModel.
void ModelLibrary::SetModelPosition(Clump* clump, float x, float y, float z) {
  if (clump == nullptr || clump->frame == nullptr) return;
  const Vector3 position{x, y, z};
  MatrixTranslate(&clump->frame->modelling, &position, kCombineReplace);
  FrameMarkDirty(clump->frame);
}

void ModelLibrary::TranslateModel(Clump* clump, float x, float y, float z) {
  if (clump == nullptr || clump->frame == nullptr) return;
  const Vector3 t{x, y, z};
  // Applied after the present transform, so the move follows the parent's axes however the model
  // is turned.
  FrameTranslate(clump->frame, &t, kCombinePostConcat);
}

// Applied before the present transform: the model grows along its own axes and its position stays.
// Calls add up, so scaling by 2 twice gives 4.
void ModelLibrary::ScaleModel(Clump* clump, float x, float y, float z) {
  if (clump == nullptr || clump->frame == nullptr) return;
  const Vector3 scale{x, y, z};
  FrameScale(clump->frame, &scale, kCombinePreConcat);
}

// Reads four rows of four floats and skips the last of each row (3, 7, 11 and 15), so values must
// reach at least index 14.
void ModelLibrary::SetModelMatrix(Clump* clump, const float* values) {
  if (clump == nullptr || clump->frame == nullptr || values == nullptr) return;
  Matrix& m = clump->frame->modelling;
  m.right = Vector3{values[0], values[1], values[2]};
  m.up = Vector3{values[4], values[5], values[6]};
  m.at = Vector3{values[8], values[9], values[10]};
  m.pos = Vector3{values[12], values[13], values[14]};
  // The rows were written directly, so the matrix has to be marked changed and the frame dirty by
  // hand.
  MatrixMarkChanged(&m);
  FrameMarkDirty(clump->frame);
}

void ModelLibrary::SetModelYawPosition(Clump* clump, float angle, float x, float y, float z) {
  if (clump == nullptr || clump->frame == nullptr) return;
  // Copied because the rotation below overwrites the matrix it comes from. The turn is about the
  // model's present up axis, so a tilted model keeps its tilt axis.
  const Vector3 up = clump->frame->modelling.up;
  const Vector3 position{x, y, z};
  FrameRotate(clump->frame, &up, angle, kCombineReplace);
  FrameTranslate(clump->frame, &position, kCombinePostConcat);
}

// Builds the transform afresh, turning about y, then x, then z, and moving last. Turns do not
// commute, so another order gives another pose, and a move before them would be swung round the
// origin.
void ModelLibrary::SetModelOrientation(Clump* clump, const Vector3& position, const Vector3& angles) {
  if (clump == nullptr || clump->frame == nullptr) return;
  const Vector3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  FrameRotate(clump->frame, &y, angles.y, kCombineReplace);
  FrameRotate(clump->frame, &x, angles.x, kCombinePostConcat);
  FrameRotate(clump->frame, &z, angles.z, kCombinePostConcat);
  FrameTranslate(clump->frame, &position, kCombinePostConcat);
}

void ModelLibrary::RotateModelAbout(Clump* clump, const Vector3& axis, float angle, bool absolute) {
  if (clump == nullptr || clump->frame == nullptr) return;
  // A turn in the frame's own space comes before its present transform,
  // which leaves the position where it is.
  if (absolute) ClearModelRotation(clump);
  FrameRotate(clump->frame, &axis, angle, kCombinePreConcat);
}

void ModelLibrary::RotateModelAboutRight(Clump* clump, float angle, bool absolute) {
  RotateModelAbout(clump, Vector3{1, 0, 0}, angle, absolute);
}

void ModelLibrary::RotateModelAboutUp(Clump* clump, float angle, bool absolute) {
  RotateModelAbout(clump, Vector3{0, 1, 0}, angle, absolute);
}

void ModelLibrary::RotateModelAboutAt(Clump* clump, float angle, bool absolute) {
  RotateModelAbout(clump, Vector3{0, 0, 1}, angle, absolute);
}

// The last atomic in the ring answers for the whole clump. Its sphere is the local one, so a scale
// on the frame is not counted. A clump without atomics gives 0.
float ModelLibrary::GetModelRadius(Clump* clump) {
  if (clump == nullptr) return 0.0f;
  Atomic* last = nullptr;
  ForAtomics(clump, [&last](Atomic* atomic) { last = atomic; });
  if (last == nullptr) return 0.0f;
  // The sphere is worked out again only when marked stale; clearing the mark lets later calls use
  // the stored one.
  if ((last->interpolator.flags & kInterpolatorSphereStale) != 0) {
    AtomicUpdateLocalBoundingSphere(last);
    last->interpolator.flags &= ~uint32_t(kInterpolatorSphereStale);
  }
  return last->boundingSphere.radius;
}

void ModelLibrary::ClearModelRotation(Clump* clump) {
  if (clump == nullptr || clump->frame == nullptr) return;
  // Taken by value, since SetModelPosition overwrites the matrix it is read from.
  const Vector3 p = clump->frame->modelling.pos;
  SetModelPosition(clump, p.x, p.y, p.z);
}

// Turns the model so that its at axis points to a position given in the parent's space. From the
// origin towards (3, 0, 4) the length is 5, at is (0.6, 0, 0.8), right is (0.8, 0, -0.6) and up
// comes out as (0, 1, 0). The axes are unit length, so an earlier scale is lost.
void ModelLibrary::AimModelAt(Clump* clump, const Vector3& point) {
  if (clump == nullptr || clump->frame == nullptr) return;
  Matrix& m = clump->frame->modelling;
  Vector3 at{point.x - m.pos.x, point.y - m.pos.y, point.z - m.pos.z};
  const float length = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
  // right = (0, 1, 0) x at = (at.z, 0, -at.x): zero when at is vertical.
  const float level = std::sqrt(at.x * at.x + at.z * at.z);
  // A point at the model's own position, or straight above or below it, gives no usable right
  // axis, and the model keeps its pose. The negated tests also turn NaN away.
  if (!(length > 0.0f) || !(level > 1e-6f * length) || !std::isfinite(length)) return;
  at = Vector3{at.x / length, at.y / length, at.z / length};
  const float flat = std::sqrt(at.x * at.x + at.z * at.z);
  // Dividing by flat makes right unit length even when at is tilted; up, the cross product of at
  // and right, is then unit length too.
  const Vector3 right{at.z / flat, 0.0f, -at.x / flat};
  m.at = at;
  m.right = right;
  m.up = Vector3{at.y * right.z - at.z * right.y, at.z * right.x - at.x * right.z, at.x * right.y - at.y * right.x};
  MatrixMarkChanged(&m);
  FrameMarkDirty(clump->frame);
}

// The flag sits on the geometry, so other atomics that use the same geometry change with it.
void ModelLibrary::SetGeometryFlag20(Clump* clump, bool on) {
  if (clump == nullptr) return;
  ForAtomics(clump, [on](Atomic* atomic) {
    if (atomic->geometry == nullptr) return;
    if (on)
      atomic->geometry->flags |= 0x20u;
    else
      atomic->geometry->flags &= ~0x20u;
  });
}

void ModelLibrary::SetMaterialColour(Clump* clump, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  if (clump == nullptr) return;
  ForAtomics(clump, [=](Atomic* atomic) {
    Geometry* g = atomic->geometry;
    if (g == nullptr) return;
    for (int32_t i = 0; i < g->materials.count; ++i) {
      if (Material* material = g->materials.materials[i]) {
        material->color.red = red;
        material->color.green = green;
        material->color.blue = blue;
        material->color.alpha = alpha;
      }
    }
    // The flag goes with the colour: it has the geometry drawn with its material colours
    // modulating it.
    g->flags |= kGeometryModulateMaterialColor;
  });
}

void ModelLibrary::SetMaterialColour(Atomic* atomic, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  if (atomic == nullptr || atomic->geometry == nullptr) return;
  Geometry* g = atomic->geometry;
  for (int32_t i = 0; i < g->materials.count; ++i) {
    if (Material* material = g->materials.materials[i]) material->color = MaterialColor{red, green, blue, alpha};
  }
  // Sets the bit that SetGeometryFlag20 switches as well, which the version for a whole clump
  // leaves alone.
  g->flags |= kGeometryModulateMaterialColor | 0x20u;
}

// Tests the atomic's world sphere against the current camera, so the answer depends on which
// camera is current. With partly, any answer but 0 will do; without it only 2 counts. No camera
// means not visible.
bool ModelLibrary::IsAtomicVisible(Atomic* atomic, bool partly) {
  Camera* camera = g_cameraManager.GetCurrentCamera();
  if (atomic == nullptr || camera == nullptr) return false;
  const Sphere* sphere = AtomicGetWorldBoundingSphere(atomic);
  if (sphere == nullptr) return false;
  const int32_t answer = CameraFrustumTestSphere(camera, sphere);
  return partly ? answer != 0 : answer == 2;
}

// Draws only clumps that the table knows, and lets the first atomic's sphere decide for the whole
// clump. A clump without atomics is not drawn.
void ModelLibrary::RenderIfVisible(Clump* clump) {
  const int32_t slot = FindSlotByClump(clump);
  if (slot < 0 || !IsAtomicVisible(firstAtomics_[slot], true)) return;
  // The cull state is not put back afterwards, so whatever is drawn next inherits it.
  if (g_engineInstance != nullptr && g_engineInstance->deviceBlock.renderStateSet != nullptr)
    g_engineInstance->deviceBlock.renderStateSet(kRenderStateCull, reinterpret_cast<void*>(intptr_t{1}));
  ClumpRender(clump);
}

// Puts a where b stands in the world. It is a single copy of the place: a does not follow when b
// moves later.
void ModelLibrary::ReplaceFrame(FrameObject* a, FrameObject* b) {
  if (a == nullptr || b == nullptr || a == b || b->frame == nullptr) return;
  // Sharing b's frame would leave two owners to destroy it: a keeps a
  // frame of its own and only takes b's place.
  const Matrix place = *FrameGetWorldMatrix(b->frame);
  Frame* frame = a->frame;
  if (frame == nullptr) {
    frame = FrameCreate();
    if (frame == nullptr) return;
    ObjectSetFrame(a, frame);
  } else if (frame == b->frame) {
    return;
  }
  // The copied matrix is already in world space; under a parent, the parent's transform would be
  // applied on top of it.
  if (frame->parent != nullptr) FrameRemoveChild(frame);
  frame->modelling = place;
  FrameMarkDirty(frame);
}

namespace {

// Runs the change on each vertex's own prelit colour, so it can use the old value. A geometry
// without such colours is passed over.
template <typename Change>
void ChangePrelit(Geometry* g, Change change) {
  if (g == nullptr || g->preLitColors == nullptr) return;
  for (int32_t i = 0; i < g->numVertices; ++i) change(g->preLitColors[i]);
  GeometryLock(g, kGeometryLockPrelit);
}

}  // namespace

void ModelLibrary::SetVertexColours(Clump* clump, uint8_t red, uint8_t green, uint8_t blue) {
  if (clump == nullptr) return;
  ForAtomics(clump, [=](Atomic* atomic) {
    ChangePrelit(atomic->geometry, [=](MaterialColor& c) {
      // The old red is saved in alpha before red is overwritten, so the order matters. Setting
      // black on a vertex with red 200 leaves alpha at 200; a second call would put the new red,
      // 0, there.
      c.alpha = c.red;
      c.red = red;
      c.green = green;
      c.blue = blue;
    });
  });
}

void ModelLibrary::SetVertexAlpha(Clump* clump, uint8_t alpha) {
  if (clump == nullptr) return;
  ForAtomics(clump, [alpha](Atomic* atomic) {
    ChangePrelit(atomic->geometry, [alpha](MaterialColor& c) { c.alpha = alpha; });
  });
}

// Changes the first atomic only, where SetVertexAlpha changes them all.
void ModelLibrary::SetModelVertexAlpha(Clump* clump, uint8_t alpha) {
  Atomic* first = GetAtomic(clump, 0);
  if (first != nullptr) ChangePrelit(first->geometry, [alpha](MaterialColor& c) { c.alpha = alpha; });
}

// Sets colour and texture together but leaves the geometry's modulate flag as it is, unlike
// SetMaterialColour.
void ModelLibrary::SetMaterialColourAndTexture(Clump* clump, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                                               Texture* texture) {
  if (clump == nullptr) return;
  ForAtomics(clump, [=](Atomic* atomic) {
    Geometry* g = atomic->geometry;
    if (g == nullptr) return;
    for (int32_t i = 0; i < g->materials.count; ++i) {
      Material* material = g->materials.materials[i];
      if (material == nullptr) continue;
      material->color = MaterialColor{red, green, blue, alpha};
      MaterialSetTexture(material, texture);
    }
  });
}

// Looks the replacement up in the current texture dictionary, so the dictionary that holds
// "sign_radio" must be current when this is called.
void ModelLibrary::SwapSignTextures(Clump* clump) {
  if (clump == nullptr) return;
  TextureDictionary* dictionary = TextureDictionaryGetCurrent();
  Texture* radio = dictionary != nullptr ? TextureDictionaryFindTexture(dictionary, "sign_radio") : nullptr;
  // Without the replacement the signs keep what they show rather than
  // losing their texture.
  if (radio == nullptr) return;
  ForAtomics(clump, [radio](Atomic* atomic) {
    Geometry* g = atomic->geometry;
    if (g == nullptr) return;
    for (int32_t i = 0; i < g->materials.count; ++i) {
      Material* material = g->materials.materials[i];
      if (material != nullptr && material->texture != nullptr && strcasecmp(material->texture->name, "sign_pizza") == 0)
        MaterialSetTexture(material, radio);
    }
  });
}

void ModelLibrary::SetAtomicTestFlag(Clump* clump, bool on) {
  if (on)
    OrAtomicFlags(clump, 1);
  else
    ClearAtomicFlags(clump, 1);
}

void ModelLibrary::SetMaterialAlpha(Clump* clump, uint8_t alpha) {
  if (clump == nullptr) return;
  ForAtomics(clump, [alpha](Atomic* atomic) {
    Geometry* g = atomic->geometry;
    if (g == nullptr) return;
    for (int32_t i = 0; i < g->materials.count; ++i)
      if (g->materials.materials[i] != nullptr) g->materials.materials[i]->color.alpha = alpha;
    // Red, green and blue keep their values, and with this flag they take part in the drawing
    // along with alpha.
    g->flags |= kGeometryModulateMaterialColor;
  });
}

// Scales what is there, so calls add up and cannot be undone: 255 keeps a channel, while 128 turns
// 200 into 200 * 128 / 255 = 100, rounded down.
void ModelLibrary::ModulateMaterialColour(Clump* clump, uint8_t red, uint8_t green, uint8_t blue) {
  if (clump == nullptr) return;
  // A material shared by several atomics is scaled once.
  std::vector<Material*> done;
  ForAtomics(clump, [&](Atomic* atomic) {
    Geometry* g = atomic->geometry;
    if (g == nullptr) return;
    for (int32_t i = 0; i < g->materials.count; ++i) {
      Material* material = g->materials.materials[i];
      if (material == nullptr || std::find(done.begin(), done.end(), material) != done.end()) continue;
      done.push_back(material);
      MaterialColor& c = material->color;
      c.red = uint8_t(c.red * red / 255);
      c.green = uint8_t(c.green * green / 255);
      c.blue = uint8_t(c.blue * blue / 255);
    }
  });
}

// Measures along x in the space last chosen through ComputeModelBox. The box is reset first, so no
// earlier model's size shows through.
float ModelLibrary::GetModelWidth(Clump* clump) {
  width_ = Box();
  ComputeBox(clump, &width_);
  return width_.sup.x - width_.inf.x;
}

float ModelLibrary::GetModelHeight(Clump* clump) {
  ComputeBox(clump, &height_);
  return height_.sup.y - height_.inf.y;
}

float ModelLibrary::GetModelDepth(Clump* clump) {
  ComputeBox(clump, &depth_);
  return depth_.sup.z - depth_.inf.z;
}

// Index 0 of a known clump comes from the slot's stored pointer; everything else walks the ring.
// An index past the end gives null.
Atomic* ModelLibrary::GetAtomic(Clump* clump, int32_t index) {
  if (clump == nullptr || index < 0) return nullptr;
  if (index == 0) {
    const int32_t slot = FindSlotByClump(clump);
    if (slot >= 0) {
      // Fills in the pointer for a clump that had no atomics when it was loaded and has since been
      // given one.
      if (firstAtomics_[slot] == nullptr && clump->atomics.next != &clump->atomics)
        firstAtomics_[slot] = RingOwner<Atomic>(clump->atomics.next, offsetof(Atomic, inClumpLink));
      return firstAtomics_[slot];
    }
  }
  int32_t i = 0;
  for (RingLink* l = clump->atomics.next; l != &clump->atomics; l = l->next, ++i)
    if (i == index) return RingOwner<Atomic>(l, offsetof(Atomic, inClumpLink));
  return nullptr;
}

// Replaces the whole flag byte, where OrAtomicFlags and ClearAtomicFlags touch only the bits
// named. Only the low eight bits of flags are used.
void ModelLibrary::SetAtomicFlags(Clump* clump, uint32_t flags) {
  if (clump != nullptr) ForAtomics(clump, [flags](Atomic* a) { a->object.header.flags = uint8_t(flags); });
}

void ModelLibrary::OrAtomicFlags(Clump* clump, uint32_t flags) {
  if (clump != nullptr) ForAtomics(clump, [flags](Atomic* a) { a->object.header.flags |= uint8_t(flags); });
}

void ModelLibrary::ClearAtomicFlags(Clump* clump, uint32_t flags) {
  if (clump != nullptr)
    ForAtomics(clump, [flags](Atomic* a) { a->object.header.flags &= uint8_t(~uint8_t(flags)); });
}

// Only frames below the clump's root frame are searched; the first hierarchy found depth first is
// taken.
AnimHierarchy* ModelLibrary::FindAnimHierarchy(Clump* clump) {
  if (clump == nullptr || clump->frame == nullptr) return nullptr;
  return FindHierarchyBelow(clump->frame);
}

Camera* ModelLibrary::GetFirstCamera(Clump* clump) {
  if (clump == nullptr || clump->cameras.next == &clump->cameras) return nullptr;
  // A camera's clump link is an extension reached from the camera; walk
  // the ring through the engine's own visitor instead of its layout.
  Camera* first = nullptr;
  ClumpForAllCameras(
      clump,
      [](Camera* camera, void* data) -> Camera* {
        *static_cast<Camera**>(data) = camera;
        // Returning null ends the walk, so the first camera is the one that stays.
        return nullptr;
      },
      &first);
  return first;
}

// Appends to the list, so an animation's index for SetAnimation is its place in the loading order.
// A failed file takes no index, which moves the later ones down by one; a full list refuses before
// reading.
bool ModelLibrary::LoadAnimation(const char* name) {
  if (name == nullptr || animationCount_ >= kMaxAnimations) return false;
  char path[512];
  std::snprintf(path, sizeof path, "%s\\%s", root_, name);
  std::fprintf(stderr, "Loading animation file %s\n", path);
  Animation* animation = AnimationReadFile(path);
  if (animation == nullptr) {
    std::fprintf(stderr, " Failed!\n");
    return false;
  }
  animations_[animationCount_++] = animation;
  return true;
}

// Indices start again at 0 afterwards, so those kept from earlier loads no longer fit.
void ModelLibrary::DestroyAnimations() {
  for (int32_t i = 0; i < animationCount_; ++i) {
    AnimationDestroy(animations_[i]);
    animations_[i] = nullptr;
  }
  animationCount_ = 0;
}

// Starts an animation on the clump's hierarchy. The order is: tie the skins to the hierarchy, set
// the flags, hand the animation over, attach the frames, then update the matrices.
void ModelLibrary::SetAnimation(Clump* clump, int32_t index) {
  AnimHierarchy* hierarchy = FindAnimHierarchy(clump);
  if (hierarchy == nullptr) return;
  if (index == -1) {
    // Only the link to the frames is cut; the interpolator keeps its animation and time.
    AnimHierarchyDetachFrames(hierarchy);
    return;
  }
  Animation* animation = GetAnimation(index);
  if (animation == nullptr || hierarchy->interpolator == nullptr) return;
  ForAtomics(clump, [hierarchy](Atomic* atomic) {
    const Skin* skin = atomic->geometry != nullptr ? SkinGeometryGetSkin(atomic->geometry) : nullptr;
    if (skin != nullptr) {
      SkinAtomicSetHierarchy(atomic, hierarchy);
      std::fprintf(stderr, "Geometry contains %d bones\n", int(skin->boneCount));
    } else {
      std::fprintf(stderr, "Geometry contains no skin\n");
    }
  });
  // Set before the update below, which is to fill both kinds of matrices.
  hierarchy->flags |= kHierarchyUpdateModellingMatrices | kHierarchyUpdateWorldMatrices;
  // An animation whose nodes do not fit the hierarchy is refused by the
  // interpolator; the frames then stay as they are.
  if (!AnimInterpolatorSetAnimation(hierarchy->interpolator, animation)) return;
  AnimHierarchyAttachFrames(hierarchy);
  // Poses the model at once instead of waiting for the first AddAnimationTime.
  AnimHierarchyUpdateMatrices(hierarchy);
}

namespace {

// The clump's hierarchy when it has an interpolator playing an animation.
AnimHierarchy* Playing(ModelLibrary* library, Clump* clump) {
  // The functions for time and duration go through here, so a clump without a skeleton or an
  // animation is ignored rather than read through null.
  AnimHierarchy* hierarchy = library->FindAnimHierarchy(clump);
  if (hierarchy == nullptr || hierarchy->interpolator == nullptr ||
      hierarchy->interpolator->currentAnimation == nullptr)
    return nullptr;
  return hierarchy;
}

}  // namespace

void ModelLibrary::AddAnimationTime(Clump* clump, float dt) {
  if (AnimHierarchy* hierarchy = Playing(this, clump)) {
    AnimInterpolatorAddTime(hierarchy->interpolator, dt);
    // Adding time moves only the interpolator; without this update the model would keep its old
    // pose.
    AnimHierarchyUpdateMatrices(hierarchy);
  }
}

// Jumps to a time, where AddAnimationTime moves on from the present one.
void ModelLibrary::SetAnimationTime(Clump* clump, float t) {
  if (AnimHierarchy* hierarchy = Playing(this, clump)) {
    AnimInterpolatorSetCurrentTime(hierarchy->interpolator, t);
    AnimHierarchyUpdateMatrices(hierarchy);
  }
}

// 0 may mean the animation's start or that none is playing.
float ModelLibrary::GetAnimationTime(Clump* clump) {
  AnimHierarchy* hierarchy = Playing(this, clump);
  return hierarchy != nullptr ? hierarchy->interpolator->currentTime : 0.0f;
}

float ModelLibrary::GetAnimationDuration(Clump* clump) {
  AnimHierarchy* hierarchy = Playing(this, clump);
  // 0 when nothing plays, so check it before dividing by it.
  return hierarchy != nullptr ? hierarchy->interpolator->currentAnimation->duration : 0.0f;
}

void ModelLibrary::SetAnimationLoopCallback(Clump* clump, AnimInterpolator* (*callback)(AnimInterpolator*, void*),
                                            void* data) {
  AnimHierarchy* hierarchy = FindAnimHierarchy(clump);
  // Asks for an interpolator but not for an animation, so the callback can be set before
  // SetAnimation is called.
  if (hierarchy != nullptr && hierarchy->interpolator != nullptr)
    AnimInterpolatorSetLoopCallback(hierarchy->interpolator, callback, data);
}

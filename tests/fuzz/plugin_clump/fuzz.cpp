// Any bytes as a clump chunk read with every plug-in attached (frame
// hierarchies, skins, collision trees on its geometry): a clump that reads
// has its hierarchies attached and updated, its skins blended in both
// forms (which must agree), a line and a sphere queried against its
// atomics, its UV-animated materials stepped and their user data read,
// and is cloned and destroyed.
#include <cmath>
#include <vector>

#include "engine/world/clump.h"
#include "engine/world/plugins/collision/collision.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "engine/world/plugins/skin/skin_blend.h"
#include "engine/world/plugins/user_data/user_data.h"
#include "engine/world/plugins/uv_anim/uv_anim.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

namespace {

// Reads one clump from the input, then works on it in order: hierarchies are attached and updated,
// dirty frames synced, each atomic exercised, a copy made and destroyed, and last the clump itself
// destroyed. UpdateHierarchies and Exercise are callbacks the engine's walkers run over frames and
// atomics. Only the engine, started once, outlives an input.
CollisionTriangle* Keep(CollisionPrimitive*, CollisionTriangle* triangle, float, void*) { return triangle; }

// Passes itself to FrameForAllChildren, so the walk reaches the whole subtree, a parent's
// hierarchy being updated before its children's.
Frame* UpdateHierarchies(Frame* frame, void* data) {
  if (AnimHierarchy* h = FrameGetAnimHierarchy(frame)) {
    AnimHierarchyAttachFrames(h);
    AnimHierarchyUpdateMatrices(h);
  }
  FrameForAllChildren(frame, UpdateHierarchies, data);
  return frame;
}

Atomic* Exercise(Atomic* atomic, void*) {
  Geometry* geometry = atomic->geometry;
  if (geometry == nullptr) return atomic;
  if (const Skin* skin = SkinGeometryGetSkin(geometry)) {
    // The blends take one position per skin vertex, so the two counts must agree and the first
    // morph target must hold positions. Its normals may be null and are passed on as they are.
    if (skin->numVertices == geometry->numVertices && geometry->numMorphTargets > 0 &&
        geometry->morphTargets[0].vertices != nullptr) {
      std::vector<Matrix> palette(kSkinMaxBones);
      SkinComputeBoneMatrices(skin, nullptr, nullptr, palette.data());
      // Six floats per vertex match the stride of 24 bytes: 10 vertices take 60 floats, 240 bytes.
      // Both buffers start at zero, so floats that neither blend writes compare equal.
      std::vector<float> scalar(6 * size_t(skin->numVertices)), sse(scalar.size());
      const Vector3* normals = geometry->morphTargets[0].normals;
      SkinBlend(skin, palette.data(), geometry->morphTargets[0].vertices, normals,
                reinterpret_cast<uint8_t*>(scalar.data()), 24, kSkinBlendScalar);
      SkinBlend(skin, palette.data(), geometry->morphTargets[0].vertices, normals,
                reinterpret_cast<uint8_t*>(sse.data()), 24, kSkinBlendSSE);
      // The tolerance is relative above 1 and absolute below: 50 allows 5e-5, 0.01 allows 1e-6.
      // Equality is tested first because equal infinities differ by NaN, which would fail the last
      // test.
      for (size_t i = 0; i < scalar.size(); ++i)
        fuzzkit::Check(scalar[i] == sse[i] || (std::isnan(scalar[i]) && std::isnan(sse[i])) ||
                       std::fabs(scalar[i] - sse[i]) <= 1e-6f * std::fmax(1.0f, std::fabs(scalar[i])));
    }
  }
  for (int32_t i = 0; i < geometry->materials.count; ++i) {
    Material* material = geometry->materials.materials[i];
    UVAnimMaterialAddTime(material, 0.4f);
    UVAnimMaterialApplyUpdate(material);
    for (int32_t k = 0; k < UserDataObjectGetArrayCount(kUserDataMaterial, material); ++k) {
      const UserDataArray* array = UserDataMaterialGetArray(material, k);
      for (int32_t e = 0; e < UserDataArrayGetNumElements(array); ++e) UserDataArrayGetElement(array, e);
    }
  }
  CollisionPrimitive queries[] = {CollisionPrimitiveLine(Vector3{-10, -10, -10}, Vector3{10, 10, 10}),
                                  CollisionPrimitiveSphere(Sphere{{0, 0, 0}, 5})};
  for (CollisionPrimitive& q : queries) AtomicForAllTriangleIntersections(atomic, &q, Keep, nullptr);
  return atomic;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pluginfuzz::EngineStarted();
  Stream* stream = fuzzkit::OpenMemory(data, size);
  fuzzkit::Check(stream != nullptr);
  uint32_t type, length, version, build;
  Clump* clump = nullptr;
  if (StreamReadChunkHeader(stream, &type, &length, &version, &build)) {
    // The type is not checked, so a chunk of any type reaches the clump reader, held to the length
    // its header declares.
    const uint64_t previous = StreamLimit(stream, length);
    clump = ClumpStreamRead(stream);
    StreamRestoreLimit(stream, previous);
  }
  StreamClose(stream, nullptr);
  if (clump != nullptr) {
    if (clump->frame != nullptr) UpdateHierarchies(clump->frame, nullptr);
    FrameHierarchySyncDirty();
    ClumpForAllAtomics(clump, Exercise, nullptr);
    if (Clump* copy = ClumpClone(clump)) ClumpDestroy(copy);
    ClumpDestroy(clump);
  }
  FrameHierarchySyncDirty();
  fuzzkit::ClearError();
  return 0;
}

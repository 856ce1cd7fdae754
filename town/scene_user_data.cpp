// Names and surface codes from the user-data arrays that the modelling
// tool exported with the scene. Null strings and empty arrays count as
// absent.
#include "town/scene_user_data.h"

#include <cstring>

#include "engine/world/clump.h"
#include "engine/world/plugins/user_data/user_data.h"

namespace {

constexpr size_t kLongestString = 127;

// `most` limits the whole of `out`, not this object's share: with most = 8 and 6 strings already
// collected, at most 2 more are taken here. An empty string is kept and uses up a place.
void TakeStrings(UserDataOwner owner, const void* object, int32_t most, std::vector<std::string>* out) {
  const int32_t arrays = UserDataObjectGetArrayCount(owner, object);
  for (int32_t a = 0; a < arrays && int32_t(out->size()) < most; ++a) {
    const UserDataArray* array = UserDataObjectGetArray(owner, object, a);
    if (array == nullptr || array->format != kUserDataString) continue;
    const int32_t n = UserDataArrayGetNumElements(array);
    for (int32_t i = 0; i < n && int32_t(out->size()) < most; ++i) {
      const char* text = UserDataArrayGetString(array, i);
      if (text != nullptr) out->emplace_back(text, strnlen(text, kLongestString));
    }
  }
}

// A child's own strings come before those of its descendants, and both before its next sibling's.
// The frame passed in is not read itself, so strings on the clump's root frame are left out.
void TakeFrameStrings(Frame* frame, int32_t most, std::vector<std::string>* out) {
  for (Frame* child = frame->child; child != nullptr && int32_t(out->size()) < most; child = child->next) {
    TakeStrings(kUserDataFrame, child, most, out);
    TakeFrameStrings(child, most, out);
  }
}

}  // namespace

int32_t CollectUserStrings(Clump* clump, int32_t most, std::vector<std::string>* out) {
  out->clear();
  if (clump == nullptr || most <= 0) return 0;
  // The atomics form a ring through the clump's own link, so coming back to that link ends the
  // walk; an empty ring ends at once.
  for (RingLink* l = clump->atomics.next; l != &clump->atomics && int32_t(out->size()) < most; l = l->next) {
    const Atomic* atomic = RingOwner<Atomic>(l, offsetof(Atomic, inClumpLink));
    if (atomic->geometry != nullptr) TakeStrings(kUserDataGeometry, atomic->geometry, most, out);
  }
  if (clump->frame != nullptr) TakeFrameStrings(clump->frame, most, out);
  return int32_t(out->size());
}

bool ReadMaterialCode(const Material* material, int32_t* code) {
  if (material == nullptr || UserDataObjectGetArrayCount(kUserDataMaterial, material) < 1) return false;
  const UserDataArray* first = UserDataObjectGetArray(kUserDataMaterial, material, 0);
  // The order of the tests matters: strcmp runs only once the name is known not to be null. On
  // failure *code keeps the caller's value.
  if (first == nullptr || first->format != kUserDataInt || first->name == nullptr ||
      std::strcmp(first->name, "maxMatID") != 0 || UserDataArrayGetNumElements(first) < 1)
    return false;
  *code = UserDataArrayGetInt(first, 0);
  return true;
}

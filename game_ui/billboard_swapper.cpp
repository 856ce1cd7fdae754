// The billboard swapper over the engine's clumps, materials and textures.
#include "game_ui/billboard_swapper.h"

#include <strings.h>

#include <cstring>

#include "engine/core/texture.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "base/platform.h"

namespace {

bool NamesBillboard(const Texture* texture) {
  if (texture == nullptr) return false;
  // The buffer is one byte longer than the engine's field and zeroed, so a name that fills the
  // field still ends in a terminator.
  char name[sizeof texture->name + 1] = {};
  std::memcpy(name, texture->name, sizeof texture->name);
  return strcasestr(name, "billboard") != nullptr;
}

// Callback for ClumpForAllAtomics: returning the atomic continues the walk, null ends it. The
// result goes out through data, which stays untouched when nothing matches.
Atomic* FindBillboardMaterial(Atomic* atomic, void* data) {
  Material** found = static_cast<Material**>(data);
  const Geometry* geometry = atomic != nullptr ? atomic->geometry : nullptr;
  if (geometry == nullptr) return atomic;
  const MaterialList& list = geometry->materials;
  for (int32_t i = 0; i < list.count; ++i) {
    Material* material = MaterialListGet(&list, i);
    if (material != nullptr && NamesBillboard(material->texture)) {
      *found = material;
      return nullptr;  // the first one: stop
    }
  }
  return atomic;
}

}  // namespace

BillboardSwapper* BillboardSwapper::Instance() {
  static BillboardSwapper swapper;
  return &swapper;
}

void BillboardSwapper::Release() { Instance()->Clear(); }

void BillboardSwapper::Init() {
  if (initialised_) return;
  for (Entry& e : entries_) e = Entry{};
  count_ = 0;
  applied_ = false;
  // The platform wraps the loaded texture; the engine's own is found by
  // name in the dictionary it went into.
  posterWrapper_ = g_platform != nullptr ? g_platform->LoadTexture(-1, kPosterName, nullptr, false) : nullptr;
  TextureDictionary* current = posterWrapper_ != nullptr ? TextureDictionaryGetCurrent() : nullptr;
  poster_ = current != nullptr ? TextureDictionaryFindTexture(current, kPosterName) : nullptr;
  // Set even when the poster did not load: clumps can then still register, and Apply does nothing.
  initialised_ = true;
}

void BillboardSwapper::AddClump(Clump* clump) {
  if (!initialised_ || count_ >= kMostClumps || clump == nullptr) return;
  Material* material = nullptr;
  ClumpForAllAtomics(clump, FindBillboardMaterial, &material);
  if (material == nullptr) return;
  // Clear gives these two references back, one through MaterialDestroy and one through
  // TextureDestroy. The texture cannot be null here, because NamesBillboard refuses a null one.
  ++material->refCount;
  ++material->texture->refCount;
  Entry& e = entries_[count_++];
  e.clump = clump;
  e.material = material;
  e.former = material->texture;
}

void BillboardSwapper::Apply() {
  if (!initialised_ || applied_ || poster_ == nullptr) return;
  for (int32_t i = 0; i < count_; ++i) MaterialSetTexture(entries_[i].material, poster_);
  applied_ = true;
}

void BillboardSwapper::Restore() {
  if (!initialised_ || !applied_) return;
  for (int32_t i = 0; i < count_; ++i) MaterialSetTexture(entries_[i].material, entries_[i].former);
  applied_ = false;
}

void BillboardSwapper::Clear() {
  if (!initialised_) return;
  // Must run before the references are dropped and the poster is released, while the materials and
  // former textures are still held. It does nothing if the poster is not on.
  Restore();
  for (int32_t i = 0; i < count_; ++i) {
    TextureDestroy(entries_[i].former);
    MaterialDestroy(entries_[i].material);
    entries_[i] = Entry{};
  }
  count_ = 0;
  // The poster goes last, when the registered materials have their former textures back. Clearing
  // initialised_ below lets Init load it again.
  if (posterWrapper_ != nullptr && g_platform != nullptr) g_platform->ReleaseTexture(posterWrapper_);
  posterWrapper_ = nullptr;
  poster_ = nullptr;
  initialised_ = false;
}

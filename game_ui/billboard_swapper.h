// BillboardSwapper: the poster on the town's billboards while a poster
// campaign runs. The town's scene hands over each billboard clump as it
// loads (AddClump) and clears them before its worlds go (Clear); the
// campaigns put the poster on (Apply) and take it off (Restore). Each
// registered clump keeps one material, the first whose texture's name
// contains "billboard", with a reference on it and on its own texture, so
// the former texture can always be put back.
#pragma once

#include <cstdint>

#include "game/game_services.h"

class CPlatformTexture;
struct Material;
struct Texture;

class BillboardSwapper : public IBillboards {
 public:
  static constexpr int32_t kMostClumps = 10;
  static constexpr const char* kPosterName = "billboard03";

  // The one swapper, made on first use.
  static BillboardSwapper* Instance();
  // Clear at exit (while the engine is still open).
  static void Release();

  // Once: the entries emptied and the poster loaded through the platform
  // into the current texture dictionary.
  void Init();
  // Registers the clump's billboard material; nothing before Init, past
  // ten clumps, or for a clump that has no such material.
  void AddClump(Clump* clump) override;
  // Both do nothing when already done; Apply does nothing without a
  // poster.
  void Apply() override;
  void Restore() override;
  // Restores, lets go of every entry and of the poster; Init is needed
  // again before anything registers.
  void Clear() override;

  bool IsInitialised() const { return initialised_; }
  bool IsApplied() const { return applied_; }
  int32_t GetCount() const { return count_; }
  Material* GetMaterial(int32_t i) const { return i >= 0 && i < count_ ? entries_[i].material : nullptr; }
  Texture* GetFormerTexture(int32_t i) const { return i >= 0 && i < count_ ? entries_[i].former : nullptr; }
  Texture* GetPoster() const { return poster_; }

 private:
  struct Entry {
    Clump* clump = nullptr;
    Material* material = nullptr;
    Texture* former = nullptr;
  };
  int32_t count_ = 0;
  bool applied_ = false;
  bool initialised_ = false;
  CPlatformTexture* posterWrapper_ = nullptr;
  Texture* poster_ = nullptr;
  Entry entries_[kMostClumps];
};

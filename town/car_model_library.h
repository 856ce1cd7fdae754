// CarModelLibrary: the town's car models and the type descriptors that
// place them. Eleven slots load "cars\<name>.mdl" through the model
// library, shared by name; slots 1 to 10 are scaled to 0.8 (the ambulance
// in slot 0 never drives). The base clumps are in no world and are the
// library's to destroy; the copies the cars drive belong to world 2.
#pragma once

#include <cstdint>

struct Clump;
class ModelLibrary;

class CarModelLibrary {
 public:
  static constexpr int kSlots = 11;
  // Every name in slot order; the last four are never loaded.
  static const char* const kModelNames[15];

  struct CarDescriptor {
    float offset[3] = {0.0f, 0.0f, 0.0f};
    float angle = 0.0f;  // degrees about y
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float spare[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  };

  explicit CarModelLibrary(ModelLibrary* models) : models_(models) {}
  ~CarModelLibrary();
  CarModelLibrary(const CarModelLibrary&) = delete;
  CarModelLibrary& operator=(const CarModelLibrary&) = delete;

  // Loads the slots' models; the number loaded. A model that does not load
  // is reported and leaves its slot empty.
  int32_t Load();
  // A copy of the slot's model for one car to drive (ClumpClone); null
  // when the slot has no model or the copy fails.
  Clump* SpawnCar(int32_t slot) const;
  Clump* GetModel(int32_t slot) const { return slot >= 0 && slot < kSlots ? slots_[slot] : nullptr; }
  const CarDescriptor& GetDescriptor(int32_t slot) const { return descriptors_[slot >= 0 && slot < kSlots ? slot : 0]; }
  int32_t GetSpareWord() const { return spare_; }
  void SetSpareWord(int32_t value) { spare_ = value; }

 private:
  ModelLibrary* models_;
  Clump* slots_[kSlots] = {};
  CarDescriptor descriptors_[kSlots];
  int32_t spare_ = 0;
};

/*
 * Loads the car models through the shared model library and releases them at the end. Load sets
 * the scales and fills the slots, and the destructor empties them while the engine still runs.
 */
#include "town/car_model_library.h"

#include <cstdio>

#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "engine/core/image.h"
#include "engine/world/clump.h"
#include "town/model_library.h"

const char* const CarModelLibrary::kModelNames[15] = {
    "Ambulance", "Blue_car",   "Blue_van", "Bus",       "Darkpink_car", "Darkred_car", "Green_lorry", "Orange_lorry",
    "Pink_van",  "Police_car", "Purple_car", "Red_lorry", "Taxi",       "White_van",   "Yellow_car"};

CarModelLibrary::~CarModelLibrary() {
  // After the engine has closed the clumps went with it.
  if (EngineGetState() != kEngineStateStarted) return;
  for (Clump*& clump : slots_) {
    if (clump == nullptr) continue;
    // Forgotten first, so that the model library keeps no pointer to a destroyed clump.
    if (models_ != nullptr) models_->ForgetClump(clump);
    ClumpDestroy(clump);
    clump = nullptr;
  }
}

int32_t CarModelLibrary::Load() {
  for (int32_t slot = 1; slot < kSlots; ++slot)
    for (float& s : descriptors_[slot].scale) s = 0.8f;
  if (models_ == nullptr) return 0;
  ImageSetPath("textures\\");
  int32_t loaded = 0;
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    char name[64];
    std::snprintf(name, sizeof name, "%s\\%s.mdl", "cars", kModelNames[slot]);
    // With both flags false, a name already loaded gives back the same clump instead of a copy.
    slots_[slot] = models_->LoadModel(name, nullptr, false, 0, false);
    if (slots_[slot] != nullptr) ++loaded;
  }
  return loaded;
}

// User data is not read by this build yet: no clump carries a name and no
// material a surface code.
#include "town/scene_user_data.h"

int32_t CollectUserStrings(Clump*, int32_t, std::vector<std::string>* out) {
  if (out != nullptr) out->clear();
  return 0;
}

bool ReadMaterialCode(const Material*, int32_t*) { return false; }

// The property list as tables by number and by name.
#include "script_vm/object_properties.h"

namespace {

struct Row {
  const char* name;
  uint32_t number;
  const char* programName;
};

constexpr Row kRows[] = {
#define OBJECT_PROPERTY(name, number, programName) {#name, number, programName},
#include "script_vm/object_property_list.h"
#undef OBJECT_PROPERTY
};

// Lookups by number index the list directly, so its row i must be number i.
constexpr bool NumberedInOrder() {
  for (uint32_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i)
    if (kRows[i].number != i) return false;
  return true;
}
static_assert(NumberedInOrder(), "object_property_list.h: row i is property i");

constexpr uint32_t kCount = sizeof kRows / sizeof kRows[0];

}  // namespace

const char* ObjectPropertySourceName(uint32_t id) { return id < kCount ? kRows[id].name : nullptr; }

const char* ObjectPropertyProgramName(uint32_t id) { return id < kCount ? kRows[id].programName : nullptr; }

bool FindObjectProperty(std::string_view name, uint32_t* id) {
  for (const Row& row : kRows)
    if (name == row.name) {
      *id = row.number;
      return true;
    }
  return false;
}

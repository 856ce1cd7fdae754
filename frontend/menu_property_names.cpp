// The property-name table: the program's own names, from the property list.
#include "frontend/menu_property_names.h"

#include "script_vm/object_properties.h"

// Turns property numbers into names that are never null, and tests membership of the marked set,
// whose last range has no upper end, so unknown large numbers belong to it too.
const char* MenuPropertyName(uint32_t id) {
  const char* name = ObjectPropertyProgramName(id);
  return name != nullptr ? name : "EPLatformRROR - UNKNOWN PROPERTY";
}

bool IsMarkedProperty(uint32_t id) {
  return id == PROPERTY_NUMBER || id == PROPERTY_OVERLAPTEST || id == PROPERTY_ALPHA || id == PROPERTY_RENDERCENTREX ||
         id == PROPERTY_RENDERCENTREY || (id >= PROPERTY_TEXT && id <= PROPERTY_FOCUS) || id == PROPERTY_ENABLED ||
         id >= PROPERTY_TEXTURE;
}

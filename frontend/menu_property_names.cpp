// The property-name table: the program's own names, indexed by number.
#include "frontend/menu_property_names.h"

namespace {

constexpr const char* kUnknown = "EPLatformRROR - UNKNOWN PROPERTY";

// Numbers 0-44; null where the number has no name.
constexpr const char* kNames[] = {
    nullptr,         "X1",         "Y1",         "X2",         "Y2",       "Z",
    "WIDTH",         "HEIGHT",     nullptr,      nullptr,      nullptr,    "RED",
    "GREEN",         "BLUE",       "ALPHA",      "RENDERALPHA", "RENDERX1", "RENDERY1",
    "RENDERX2",      "RENDERY2",   nullptr,      nullptr,      "U1",       "U2",
    "V1",            "V2",         "FONTID",     "FONTSTYLE",  "ROTATIONANGLE", "PIVOTX",
    "PIVOTY",        "TEXT",       nullptr,      nullptr,      nullptr,    nullptr,
    nullptr,         nullptr,      nullptr,      "HILIGHTED",  "SELECTED", "VISIBLE",
    "ENABLED",       "MOUSEENBALED", "TEXTURE",
};
constexpr uint32_t kNamed = sizeof kNames / sizeof kNames[0];

constexpr const char* kCustom[] = {
    "ObjectPropertyCustom0",  "ObjectPropertyCustom1",  "ObjectPropertyCustom2",  "ObjectPropertyCustom3",
    "ObjectPropertyCustom4",  "ObjectPropertyCustom5",  "ObjectPropertyCustom6",  "ObjectPropertyCustom7",
    "ObjectPropertyCustom8",  "ObjectPropertyCustom9",  "ObjectPropertyCustom10", "ObjectPropertyCustom11",
    "ObjectPropertyCustom12", "ObjectPropertyCustom13", "ObjectPropertyCustom14", "ObjectPropertyCustom15",
};
constexpr uint32_t kFirstCustom = 45;

}  // namespace

const char* MenuPropertyName(uint32_t id) {
  if (id < kNamed) return kNames[id] != nullptr ? kNames[id] : kUnknown;
  if (id - kFirstCustom < sizeof kCustom / sizeof kCustom[0]) return kCustom[id - kFirstCustom];
  return kUnknown;
}

bool IsMarkedProperty(uint32_t id) {
  return id == 0 || id == 10 || id == 14 || id == 20 || id == 21 || (id >= 31 && id <= 38) || id == 42 || id >= 44;
}
